// The menu family: menu, context_menu and toolbar run the commands a user picks from the
// application's menus, an element's context menu and the window's toolbar, through the
// framework's action registry and toolbar service. No native menu is opened. A step that fails
// has run no action.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/navigation_search.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/localized.hpp>
#include <zun_script/menu_search.hpp>
#include <zun_script/services.hpp>

#include "families.hpp"

namespace zun_script {

namespace menu = zun_core::menu;

namespace {

// The walk of find_menu_items, with the path titles resolved once.
struct MenuSearch {
  // These three refer to the caller's optionals, so a search must not outlive the find_menu_items
  // call that builds it.
  const std::optional<std::string>& label;
  const std::optional<std::string>& key;
  const std::optional<std::string>& id;
  // Per given path title: as written, and its text as a message key.
  std::vector<std::pair<std::string, std::string>> titles;
  // Titles of the submenus around the entry being visited, outermost first. An item's own title is
  // not part of it.
  std::vector<std::string> path;
  std::vector<MenuMatch> matches;

  // An ID decides alone, and label and key are then ignored. Without one, either an equal title or
  // the key of the item's standard role is enough, so a standard item is found by its key whatever
  // title it shows.
  bool item_matches(const menu::MenuEntry::Item& item) const {
    if (id) return item.id && *item.id == *id;
    if (label && !item.title.empty() && item.title == *label) return true;
    // Items without a role are ruled out before the role's key is asked for, so a key can reach
    // them only through the label.
    return key && item.role != menu::MenuRole::None && menu::role_title_key(item.role) == *key;
  }

  // Compares the given titles with the innermost part of the current path, so a caller may leave
  // out the outer menus. With no titles given the loop does not run and every place matches.
  bool path_matches() const {
    if (path.size() < titles.size()) return false;
    // The size check above keeps this unsigned subtraction from wrapping. With path File, Export,
    // Image and titles Export, Image, skip is 1 and File is not compared.
    const std::size_t skip = path.size() - titles.size();
    for (std::size_t i = 0; i < titles.size(); ++i) {
      const std::string& title = path[skip + i];
      if (title != titles[i].first && title != titles[i].second) return false;
    }
    return true;
  }

  // Visits the entries depth first, so matches come out in menu order. Disabled items and items
  // without an action are collected too, because the callers answer those with their own messages.
  // A submenu is only a place on the path, not a match itself.
  void walk(const std::vector<menu::MenuEntry>& entries) {
    for (const menu::MenuEntry& entry : entries) {
      if (const auto* submenu = std::get_if<menu::MenuEntry::Submenu>(&entry.value)) {
        path.push_back(submenu->title);
        walk(submenu->children);
        // Undoes the push above, so that the entries after this submenu do not appear to lie
        // inside it.
        path.pop_back();
      } else if (const auto* item = std::get_if<menu::MenuEntry::Item>(&entry.value)) {
        if (item_matches(*item) && path_matches())
          matches.push_back(MenuMatch{item->action_id, item->enabled, path, item->title});
      }
    }
  }
};

}  // namespace

std::vector<MenuMatch> find_menu_items(const std::vector<menu::MenuEntry>& entries,
                                       const std::optional<std::string>& label,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& id,
                                       const std::optional<std::vector<std::string>>& path) {
  // The values are positional and must follow the field order of MenuSearch.
  MenuSearch search{label, key, id, {}, {}, {}};
  if (path) {
    for (const std::string& title : *path)
      search.titles.emplace_back(title, localized_expectation(title, std::nullopt));
  }
  search.walk(entries);
  // The move is needed because a member of a local is not moved implicitly on return.
  return std::move(search.matches);
}

// Gives "File ▸ Export ▸ PNG" for the label PNG under File and Export.
std::string menu_match_place(const MenuMatch& match) {
  std::string place;
  for (const std::string& title : match.path) {
    place += title;
    place += " \u25B8 ";
  }
  if (!match.label.empty()) {
    place += match.label;
  } else if (!place.empty()) {
    // Without a label the last separator would dangle, so it is cut off. Its length is taken in
    // bytes, which is what resize counts.
    place.resize(place.size() - std::string_view(" \u25B8 ").size());
  }
  return place;
}

namespace families {

namespace steps = zun_script_protocol::steps;
using zun_core::tree::NodeId;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

// How a message names the item sought: "id" and the quoted ID, else the quoted label.
std::string item_description(const std::optional<std::string>& id,
                             const std::optional<std::string>& label) {
  if (id) return "id " + in_quotes(*id);
  return in_quotes(label.value_or(""));
}

// The label sought: none with an ID; else the item's label; else the key's text.
std::optional<std::string> label_sought(const std::optional<std::string>& id,
                                        const std::optional<std::string>& item,
                                        const std::optional<std::string>& key) {
  // No label is derived next to an ID, which also spares the lookup of the key's text.
  if (id) return std::nullopt;
  if (item) return item;
  if (key) return localized_expectation(*key, std::nullopt);
  return std::nullopt;
}

// The standard command a key names that runs without a menu item, when the application
// registered an action for it; 0 otherwise.
std::uint64_t standard_action_for(std::string_view key) {
  // A key outside the four below, or one whose action is 0, gives 0, which the caller takes as
  // nothing to run.
  const services::StandardActions actions = services::standard_actions();
  if (key == menu::role_title_key(menu::MenuRole::About)) return actions.about;
  if (key == menu::role_title_key(menu::MenuRole::NewWindow)) return actions.new_window;
  if (key == menu::role_title_key(menu::MenuRole::Preferences)) return actions.preferences;
  if (key == menu::role_title_key(menu::MenuRole::CheckForUpdates))
    return actions.check_for_updates;
  return 0;
}

// Looks for exactly one matching item in the application menu and runs its action. The checks go
// from no match to several matches to the state of the single match, and each returns before an
// action runs.
Response run_menu(const steps::Menu& step) {
  if (!step.id && !step.item && !step.key)
    return fail("menu: needs `id:`, `item:` or `key:`", false);
  const std::optional<std::string> label = label_sought(step.id, step.item, step.key);
  const std::vector<MenuMatch> matches =
      find_menu_items(menu::app_menu(), label, step.key, step.id, step.path);
  const std::string what = item_description(step.id, label);
  if (matches.empty()) {
    // The fallback comes only after the menu search, so a matching menu item takes precedence over
    // the registered standard action. It depends on the key alone: it also applies when an ID or a
    // path in the step is what left the search empty.
    if (step.key) {
      if (const std::uint64_t action = standard_action_for(*step.key); action != 0) {
        menu::run_action(action);
        return flushed_success();
      }
    }
    // Retryable, unlike the ambiguous case below, since the item may appear in the menu later.
    return fail(fmt::format("menu: no item {}", what), true);
  }
  // Disabled items count here as well, so one enabled and one disabled item of the same title are
  // still ambiguous.
  if (matches.size() > 1) {
    std::string places;
    for (const MenuMatch& match : matches) {
      if (!places.empty()) places += ", ";
      places += in_quotes(menu_match_place(match));
    }
    return fail(
        fmt::format("menu: {} is ambiguous \u2014 disambiguate with path: [{}]", what, places),
        false);
  }
  const MenuMatch& match = matches.front();
  // Tested before the enabled state, so an item without an action gets the final answer even while
  // it is disabled, rather than a retryable one.
  if (match.action_id == 0)
    return fail(fmt::format("menu: {} runs a native selector (no zun action) \u2014 not "
                            "invokable from zunscript",
                            what),
                false);
  if (!match.enabled) return fail(fmt::format("menu: {} is disabled", what), true);
  menu::run_action(match.action_id);
  return flushed_success();
}

Response run_context_menu(const steps::ContextMenu& step) {
  // This flag excuses a missing element only. Once the element is found, a missing menu or item
  // fails as usual.
  if (step.if_present) {
    // Pending effects run and the UI must be settled before absence is judged, otherwise an
    // element about to appear would be skipped as a success.
    zun_reactive::flush_effects();
    if (StepResult<void> settled = require_settled_ui(); !settled)
      return std::move(settled).error();
    if (!services::find_by_text(step.id)) return Response::success();
  }
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const std::shared_ptr<zun_core::tree::MenuProvider> source =
      services::context_menu_source(node.value());
  // Both the provider and its callback can be empty, and the call to entries below needs both.
  if (!source || !source->entries)
    return fail(fmt::format("context_menu {}: the element has no menu", in_quotes(step.id)), true);
  // Built as a secondary press at the element's centre would build it.
  const zun_script_protocol::Point at = target_point(node.value(), std::nullopt);
  const std::vector<menu::MenuEntry> entries = source->entries(at.x, at.y);
  // Checked after the element and its menu, so a step that lacks both an element and an item name
  // reports the element first.
  if (!step.item_id && !step.item && !step.key)
    return fail("context_menu: needs `item_id:`, `item:` or `key:`", false);
  const std::optional<std::string> label = label_sought(step.item_id, step.item, step.key);
  const std::vector<MenuMatch> matches =
      find_menu_items(entries, label, step.key, step.item_id, step.path);
  const std::string element = in_quotes(step.id);
  const std::string what = item_description(step.item_id, label);
  if (matches.empty()) return fail(fmt::format("context_menu {}: no item {}", element, what), true);
  if (matches.size() > 1)
    return fail(fmt::format("context_menu {}: {} is ambiguous; add a path", element, what), false);
  const MenuMatch& match = matches.front();
  if (match.action_id == 0)
    return fail(
        fmt::format("context_menu {}: {} runs a native command (no zun action)", element, what),
        false);
  if (!match.enabled)
    return fail(fmt::format("context_menu {}: {} is disabled", element, what), true);
  // The action comes from the entries built above for this step, not from a menu on screen.
  menu::run_action(match.action_id);
  return flushed_success();
}

// --- the toolbar ---

Response run_toolbar_item(const steps::Toolbar& step, const zun_spec::ToolbarItem& item,
                          const std::optional<std::string>& text) {
  namespace toolbar = zun_core::toolbar;
  const std::string name = in_quotes(step.item);
  // Not retryable, unlike a disabled menu item.
  if (!item.enabled) return fail(fmt::format("toolbar: {} is disabled", name), false);
  if (item.command == 0) return fail(fmt::format("toolbar: {} has no command", name), false);
  // A toggle needs a stated value, so a plain press is refused. Text also passes this check and is
  // then handled as text below.
  const bool is_toggle = std::holds_alternative<zun_spec::ToolbarItem::Toggle>(item.control);
  if (is_toggle && !step.on && !text)
    return fail(fmt::format("toolbar: {} is a toggle \u2014 say `on: true` or `on: false`", name),
                false);
  // Handled before text and `on`, so a segmented item ignores both and looks only at the index.
  if (const auto* segmented = std::get_if<zun_spec::ToolbarItem::Segmented>(&item.control)) {
    if (!step.index)
      return fail(fmt::format("toolbar: {} is segmented \u2014 say `index: <n>`", name), false);
    const std::size_t segments = segmented->segments.size();
    // The index counts from zero: with 3 segments, 0 to 2 are accepted and 3 is refused.
    if (*step.index >= segments)
      return fail(
          fmt::format("toolbar: {} has {} segments, asked for {}", name, segments, *step.index),
          false);
    toolbar::handle_item_event(item.command, toolbar::SegmentChosen{*step.index});
    return flushed_success();
  }
  if (!text) {
    if (step.submit)
      return fail(fmt::format("toolbar: submitting {} needs `text:` (or `key:`)", name), false);
    if (step.on) {
      // Any item that gets here with `on` receives the toggle event, whatever its control.
      toolbar::handle_item_event(item.command, toolbar::ItemToggled{*step.on});
    } else {
      menu::run_action(item.command);  // a plain press
    }
    return flushed_success();
  }
  // Text takes precedence over `on`, which is not read from here on.
  toolbar::perform_item_action(item.command, toolbar::TextChanged{*text});
  if (step.submit) {
    // Runs the effects of the text change first, so that the submit handler works on their
    // results.
    zun_reactive::flush_effects();
    toolbar::handle_item_event(item.command, toolbar::Submitted{*text});
  }
  return flushed_success();
}

// The item ID that reaches the navigation surface's search field when no toolbar item has it.
constexpr std::string_view kNavigationSearchItem = "zun::search";

Response run_toolbar(const steps::Toolbar& step) {
  std::optional<std::string> text = step.text;
  // A key replaces the step's literal text when both are given.
  if (step.key) text = localized_expectation(*step.key, step.args);
  const std::vector<zun_spec::ToolbarItem> items = zun_core::toolbar::items_snapshot();
  // The first item with the ID is used, even if it then refuses the step.
  for (const zun_spec::ToolbarItem& item : items)
    if (item.id == step.item) return run_toolbar_item(step, item, text);
  // Reached only after the loop found no such item, so a toolbar item with this same ID takes
  // precedence. If there is no search field either, the step ends in the retryable answer below.
  if (step.item == kNavigationSearchItem) {
    if (const std::optional<NodeId> field = zun_core::find_navigation_search()) {
      if (!text)
        return fail(
            "toolbar: zun::search rides the navigation surface here, which takes text (or key) "
            "only",
            false);
      // The change is posted before the submission, and both before the one flush on return.
      zun_core::tree::post_event(field->to_u64(), zun_core::SearchChanged{*text});
      if (step.submit)
        zun_core::tree::post_event(field->to_u64(), zun_core::SearchSubmitted{*text});
      return flushed_success();
    }
  }
  return fail(fmt::format("toolbar: no item {}", in_quotes(step.item)), true);
}

}  // namespace

Response run_menu_step(Step step, std::uint32_t& /*capture_revision*/) {
  return std::visit(
      [&](const auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::Menu>) {
          return run_menu(kind);
        } else if constexpr (std::is_same_v<Kind, steps::ContextMenu>) {
          return run_context_menu(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Toolbar>) {
          return run_toolbar(kind);
        } else {
          // The branch is chosen at compile time for each step type, so a handler is only ever
          // instantiated with its own type and the remaining types end here.
          return unsupported_step(step);
        }
      },
      step);
}

}  // namespace families

}  // namespace zun_script
