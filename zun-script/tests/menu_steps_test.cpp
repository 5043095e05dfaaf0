// The menu family's steps against a tree over the recording fake backend: which action a menu,
// context-menu or toolbar step runs, what the toolbar's handlers receive, and the refusals that
// run nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/text.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/navigation_search.hpp>
#include <zun_core/standard_commands.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>
#include <zun_script/executor.hpp>
#include <zun_script/localized.hpp>
#include <zun_script/menu_search.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_spec/toolbar.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::NativeEvent;
using zun_core::menu::MenuEntry;
using zun_core::menu::MenuRole;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using zun_script::testing::expect_reply;
using zun_script::testing::failure;
using zun_script::testing::run;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;
namespace toolbar = zun_core::toolbar;
using Texts = std::vector<std::string>;

// An action of 0 marks an item that has no zun action, which the steps refuse as native.
MenuEntry item(std::string title, std::uint64_t action, std::optional<std::string> id = {},
               MenuRole role = MenuRole::None, bool enabled = true) {
  MenuEntry::Item i;
  i.title = std::move(title);
  i.id = std::move(id);
  i.action_id = action;
  i.role = role;
  i.enabled = enabled;
  return MenuEntry::item(std::move(i));
}

// An installed tree and the application's actions, each logging its name when it runs.
struct App {
  // The harness comes before the derived fixtures' own members and is installed by this base
  // constructor, so their constructors can already add nodes and register actions.
  TreeHarness h;
  // Names in the order the actions ran; a repeated run adds a repeated name.
  Texts ran;

  App() { h.install(); }

  // The action keeps a pointer to this object, so the App has to stay in place for as long as the
  // action may run. The name is copied into it, and the returned id is what a menu item or toolbar
  // button carries.
  std::uint64_t action(std::string name) {
    return zun_core::menu::register_action(
        zun::make_shared_fn([this, name] { ran.push_back(name); }));
  }
};

// The application menu: File and Edit both hold a "Save"; File holds a native item and a
// disabled one; Edit holds the copy role under a label of its own and an item without a label;
// the View menu's title is the text of the key "view_menu".
struct MenuApp : App {
  MenuApp() {
    static const zun_localization::Catalog kCatalogs[] = {
        {"en", "view_menu = View\nsave_label = Save\n"},
    };
    // From here "view_menu" resolves to "View" and "save_label" to "Save", which lets the cases
    // seek items and path titles by message key.
    zun_localization::set_app_catalogs("en", kCatalogs);
    zun_localization::locale_signal().set("en");
    // Each entry serves a case below: the two "Save" items make a bare label ambiguous, "Print
    // Natively" has action 0, "Export" is disabled, and Zoom inside View gives a path of two
    // titles.
    zun_core::menu::replace_menu_entries({
        MenuEntry::submenu("File",
                           {
                               item("Save", action("file save"), "file_save"),
                               MenuEntry::separator(),
                               item("Print Natively", 0),
                               item("Export", action("export"), {}, MenuRole::None, false),
                           }),
        MenuEntry::submenu("Edit",
                           {
                               item("Save", action("edit save")),
                               item("Duplicate Text", action("copy"), {}, MenuRole::Copy),
                               item("", action("unlabelled")),
                           }),
        MenuEntry::submenu("View", {MenuEntry::submenu("Zoom", {item("In", action("zoom in"))})}),
    });
  }
};

// Takes the label and path first because most cases need just those; the step itself is filled in
// the order id, item, key, path.
steps::Menu menu(std::optional<std::string> item, std::optional<std::vector<std::string>> path = {},
                 std::optional<std::string> key = {}, std::optional<std::string> id = {}) {
  return steps::Menu{std::move(id), std::move(item), std::move(key), std::move(path)};
}

// A path is compared with the innermost enclosing titles, so both {"view_menu", "Zoom"} and
// {"Zoom"} reach View, Zoom, In. A key can match in two ways: "zun_copy" finds the item with the
// copy role although its label is "Duplicate Text", while "save_label" stands for the text "Save",
// which the path then narrows to the File menu.
TEST(MenuStep, FindsItemsByLabelIdKeyAndPath) {
  on_fresh_thread([] {
    MenuApp app;
    struct Case {
      const char* name;
      steps::Menu step;
      const char* runs;
    };
    const std::vector<Case> cases{
        {"a path picks one of two", menu("Save", Texts{"Edit"}), "edit save"},
        {"by declared id", menu({}, {}, {}, "file_save"), "file save"},
        {"a path given as a message key", menu("In", Texts{"view_menu", "Zoom"}), "zoom in"},
        {"only the innermost titles count", menu("In", Texts{"Zoom"}), "zoom in"},
        {"a key finds its role whatever the label", menu({}, {}, "zun_copy"), "copy"},
        {"a key's text is the label sought", menu({}, Texts{"File"}, "save_label"), "file save"},
    };
    for (const Case& c : cases) {
      // Cleared per case so that the comparison below also catches a step that runs a second
      // action.
      app.ran.clear();
      expect_reply(run(c.step), Response::success(), c.name);
      EXPECT_EQ(app.ran, Texts{c.runs}) << c.name;
    }
  });
}

// The flag beside each expected message is true where the menu might yet change, such as a missing
// or disabled item, and false where the step itself cannot work: an ambiguous label, nothing to
// seek, or a native item.
TEST(MenuStep, RefusalsRunNothing) {
  on_fresh_thread([] {
    MenuApp app;
    struct Case {
      const char* name;
      steps::Menu step;
      Response reply;
    };
    // Two cases are easy to misread. The empty label finds nothing although the Edit menu does
    // hold an item with an empty title. The path {"App", "File"} fails for "Save" because the item
    // has one enclosing title and the path asks for two.
    const std::vector<Case> cases{
        {"ambiguous label", menu("Save"),
         failure("menu: \"Save\" is ambiguous \u2014 disambiguate with path: "
                 "[\"File \u25B8 Save\", \"Edit \u25B8 Save\"]",
                 false)},
        {"only a path", menu({}, Texts{"File"}),
         failure("menu: needs `id:`, `item:` or `key:`", false)},
        {"an empty label never matches", menu(""), failure("menu: no item \"\"", true)},
        {"the path must match", menu("In", Texts{"File"}), failure("menu: no item \"In\"", true)},
        {"a path deeper than the item", menu("Save", Texts{"App", "File"}),
         failure("menu: no item \"Save\"", true)},
        {"unknown id", menu({}, {}, {}, "gone"), failure("menu: no item id \"gone\"", true)},
        {"native item", menu("Print Natively"),
         failure("menu: \"Print Natively\" runs a native selector (no zun action) \u2014 not "
                 "invokable from zunscript",
                 false)},
        {"disabled item", menu("Export"), failure("menu: \"Export\" is disabled", true)},
        {"a key of no item and no registered command", menu({}, {}, "zun_about"),
         failure("menu: no item " +
                     zun::debug_quote(zun_script::localized_expectation("zun_about", std::nullopt)),
                 true)},
    };
    for (const Case& c : cases)
      expect_reply(run(c.step), c.reply, c.name);
    // Nothing is cleared between the cases, so one check at the end covers them all.
    EXPECT_TRUE(app.ran.empty());
  });
}

// When no menu item answers to a key, the step falls back to the handler registered for that
// standard command. Neither About nor Preferences is in the menu, and a handler is set for About
// alone, so the first key succeeds and the second is reported as a missing item.
TEST(MenuStep, AStandardCommandRunsWithoutAMenuItem) {
  on_fresh_thread([] {
    MenuApp app;
    // The handler refers to the local app, which outlives the step that runs it.
    zun_core::standard_commands::set_handler(
        zun_core::standard_commands::Command::About,
        zun::make_shared_fn([&app] { app.ran.push_back("about"); }));
    expect_reply(run(menu({}, {}, "zun_about")), Response::success(), "about");
    EXPECT_EQ(app.ran, Texts{"about"});
    expect_reply(run(menu({}, {}, "zun_preferences")),
                 failure("menu: no item " + zun::debug_quote(zun_script::localized_expectation(
                                                "zun_preferences", std::nullopt)),
                         true),
                 "no preferences handler");
  });
}

TEST(MenuSearch, PlacesJoinThePathAndTheLabel) {
  on_fresh_thread([] {
    MenuApp app;
    // The second argument is the label sought and the third, used further down, the message key.
    // Matches come back in menu order, File before Edit, and the indices below rely on that.
    const std::vector<zun_script::MenuMatch> saves = zun_script::find_menu_items(
        zun_core::menu::app_menu(), std::string("Save"), std::nullopt, std::nullopt, std::nullopt);
    // Fatal on purpose: the lines below index into the result.
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].path, Texts{"File"});
    EXPECT_EQ(zun_script::menu_match_place(saves[1]), "Edit \u25B8 Save");
    // A top-level item has no path; the role's key matches items of any label.
    const std::vector<zun_script::MenuMatch> top =
        zun_script::find_menu_items({item("Quit Now", 7, {}, MenuRole::Quit)}, std::nullopt,
                                    std::string("zun_quit"), std::nullopt, std::nullopt);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].action_id, 7u);
    EXPECT_TRUE(top[0].path.empty());
    EXPECT_EQ(zun_script::menu_match_place(top[0]), "Quit Now");
  });
}

// --- context menus ---

// A panel with a context menu and a child without one; a label outside.
struct ContextApp : App {
  NodeId panel, child, outside;
  // The child hangs below the panel and has no menu of its own, while "outside" hangs directly
  // below the root, so nothing on its way up has a menu.
  ContextApp() {
    panel = h.add(h.root(), "zun.container", "panel");
    child = h.add(panel, "zun.label", "child");
    outside = h.add(h.root(), "zun.label", "outside");
    zun_core::tree::set_node_accessibility(panel, "panel");
    zun_core::tree::set_node_accessibility(child, "child");
    zun_core::tree::set_node_accessibility(outside, "outside");
    // One entry for each outcome: "Rename" can be found by label or by id, the two "Copy Link"
    // items are ambiguous, "Reveal" has action 0 and "Delete" is disabled.
    h.ops.context_menu_fn(panel, zun_core::tree::fixed_menu_provider({
                                     item("Rename", action("rename"), "rename_item"),
                                     item("Copy Link", action("copy link")),
                                     item("Copy Link", action("copy link again")),
                                     item("Reveal", 0),
                                     item("Delete", action("delete"), {}, MenuRole::None, false),
                                 }));
  }
};

// The label comes before the item id here, the reverse of their order in the step. The step's last
// two fields stay empty, so no case in this file uses them.
steps::ContextMenu context(std::string id, std::optional<std::string> item,
                           std::optional<std::string> item_id = {}, bool if_present = false) {
  return steps::ContextMenu{std::move(id), if_present, std::move(item_id), std::move(item), {}, {}};
}

// The step looks for a menu on the named element and then on its ancestors, so "child" is served
// by the panel's menu.
TEST(ContextMenuStep, UsesTheNearestMenuAndRefusesWhatItCannotRun) {
  on_fresh_thread([] {
    ContextApp app;
    expect_reply(run(context("child", "Rename")), Response::success(), "the ancestor's menu");
    expect_reply(run(context("panel", {}, "rename_item")), Response::success(), "by item id");
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(app.ran, (Texts{"rename", "rename"}));
    // Drops the two successful runs, so that the check at the end sees just what a refusal might
    // have run.
    app.ran.clear();

    struct Case {
      const char* name;
      steps::ContextMenu step;
      Response reply;
    };
    // Messages quote the element the step named, not the one that holds the menu: the first case
    // says "child" although the panel's menu was searched.
    const std::vector<Case> cases{
        {"no item", context("child", "X"), failure("context_menu \"child\": no item \"X\"", true)},
        {"no menu on the way up", context("outside", "Rename"),
         failure("context_menu \"outside\": the element has no menu", true)},
        {"nothing sought", context("panel", {}),
         failure("context_menu: needs `item_id:`, `item:` or `key:`", false)},
        {"ambiguous", context("panel", "Copy Link"),
         failure("context_menu \"panel\": \"Copy Link\" is ambiguous; add a path", false)},
        {"native", context("panel", "Reveal"),
         failure("context_menu \"panel\": \"Reveal\" runs a native command (no zun action)",
                 false)},
        {"disabled", context("panel", "Delete"),
         failure("context_menu \"panel\": \"Delete\" is disabled", true)},
        {"absent", context("nobody", "Rename"), failure("no element \"nobody\"", true)},
    };
    for (const Case& c : cases)
      expect_reply(run(c.step), c.reply, c.name);
    EXPECT_TRUE(app.ran.empty());
  });
}

// With if_present set, absence counts as success only when the backend is idle, since an element
// may still appear during a transition. Until then the step fails with a message about settling.
// The option does not skip an element that is there: the last step runs "rename" as usual.
TEST(ContextMenuStep, IfPresentSkipsAnAbsentElementOnceSettled) {
  on_fresh_thread([] {
    ContextApp app;
    app.h.backend->idle = false;
    expect_reply(run(context("nobody", "Rename", {}, true)),
                 failure("ui transitions still settling", true), "settling");
    app.h.backend->idle = true;
    expect_reply(run(context("nobody", "Rename", {}, true)), Response::success(), "absent");
    expect_reply(run(context("child", "Rename", {}, true)), Response::success(), "present");
    EXPECT_EQ(app.ran, Texts{"rename"});
  });
}

// --- the toolbar ---

// A window toolbar whose item handlers log the events they get: a segmented item of three
// segments, a toggle, a search field, a button (its command a menu action), a disabled item and
// one without a command.
struct ToolbarApp : App {
  // The command and event of each delivery, in order. Presses of the plain button go to `ran`
  // instead, because its command is a registered menu action.
  std::vector<std::pair<std::uint64_t, toolbar::ItemEvent>> events;
  std::uint64_t segments_command = 0, toggle_command = 0, search_command = 0, button_command = 0;

  // The handled commands use the fixed numbers 101 to 103, so expected events can name them
  // directly; the button's id comes from the action registry.
  ToolbarApp() {
    static const zun_localization::Catalog kCatalogs[] = {
        {"en", "find_prompt = Find { $what }\n"},
    };
    zun_localization::set_app_catalogs("en", kCatalogs);
    zun_localization::locale_signal().set("en");
    segments_command = handled(101);
    toggle_command = handled(102);
    search_command = handled(103);
    button_command = action("button pressed");
    auto make = [](std::string id, zun_spec::ToolbarItem::Control control, std::uint64_t command,
                   bool enabled = true) {
      zun_spec::ToolbarItem i;
      i.id = std::move(id);
      i.control = std::move(control);
      i.command = command;
      i.enabled = enabled;
      return i;
    };
    // Three segments make 0 to 2 the valid indices.
    zun_spec::ToolbarItem::Segmented segmented;
    segmented.segments = {{"One", {}}, {"Two", {}}, {"Three", {}}};
    // The disabled item shares its command with "b", so a press that got through would show up in
    // `ran`. Command 0 stands for an item without a command.
    toolbar::declare_toolbar(toolbar::ToolbarOwner{toolbar::ToolbarPlacement::kWindow, h.root()},
                             {make("seg", segmented, segments_command),
                              make("t", zun_spec::ToolbarItem::Toggle{}, toggle_command),
                              make("find", zun_spec::ToolbarItem::TextField{}, search_command),
                              make("b", zun_spec::ToolbarItem::Button{}, button_command),
                              make("off", zun_spec::ToolbarItem::Button{}, button_command, false),
                              make("none", zun_spec::ToolbarItem::Button{}, 0)});
  }

  // Returns the number it was given so that registering and storing fit in one assignment. The
  // handler keeps a pointer to this object, which therefore has to stay in place while steps run.
  std::uint64_t handled(std::uint64_t command) {
    toolbar::set_handler(command, std::make_shared<std::function<void(const toolbar::ItemEvent&)>>(
                                      [this, command](const toolbar::ItemEvent& e) {
                                        events.emplace_back(command, e);
                                      }));
    return command;
  }
};

// A step naming just the item; each test then sets the fields that its kind of item needs.
steps::Toolbar bar(std::string item) {
  steps::Toolbar t;
  t.item = std::move(item);
  return t;
}

// A segmented item takes an index, a toggle a state, a text field a text or key with an optional
// submit, and a plain button nothing.
TEST(ToolbarStep, DeliversWhatEachKindOfItemTakes) {
  on_fresh_thread([] {
    ToolbarApp app;
    steps::Toolbar segment = bar("seg");
    segment.index = 2;
    steps::Toolbar off = bar("t");
    off.on = false;
    steps::Toolbar typed = bar("find");
    typed.text = "notes";
    typed.submit = true;
    // Both a text and a key are given: the key wins, so "ignored" must not reach the handler.
    steps::Toolbar keyed = bar("find");
    keyed.text = "ignored";
    keyed.key = "find_prompt";
    keyed.args = zun_script_protocol::Arguments{{"what", "notes"}};
    for (const steps::Toolbar& step : {segment, off, typed, keyed})
      expect_reply(run(step), Response::success(), step.item);
    using Events = std::vector<std::pair<std::uint64_t, toolbar::ItemEvent>>;
    // Four steps give five events, as the submitting one delivers its text change first and then
    // the submission: 1 + 1 + 2 + 1.
    ASSERT_EQ(app.events.size(), 5u);
    EXPECT_EQ(app.events[0], (Events::value_type{101, toolbar::SegmentChosen{2}}));
    EXPECT_EQ(app.events[1], (Events::value_type{102, toolbar::ItemToggled{false}}));
    EXPECT_EQ(app.events[2], (Events::value_type{103, toolbar::TextChanged{"notes"}}));
    EXPECT_EQ(app.events[3], (Events::value_type{103, toolbar::Submitted{"notes"}}));
    const auto* text = std::get_if<toolbar::TextChanged>(&app.events[4].second);
    ASSERT_NE(text, nullptr);
    // Formatting can wrap an inserted argument in invisible isolation marks, so they are stripped
    // before comparing with plain text.
    EXPECT_EQ(zun_localization::strip_isolation_marks(text->text), "Find notes");
    // The toolbar model took the segment and the text.
    for (const zun_spec::ToolbarItem& item : toolbar::items_snapshot()) {
      // The search text is the one from the keyed step, which ran after the typed one and replaced
      // "notes".
      if (item.id == "seg") {
        EXPECT_EQ(std::get<zun_spec::ToolbarItem::Segmented>(item.control).selected, 2u);
      } else if (item.id == "find") {
        EXPECT_EQ(zun_localization::strip_isolation_marks(
                      std::get<zun_spec::ToolbarItem::TextField>(item.control).text),
                  "Find notes");
      }
    }

    expect_reply(run(bar("b")), Response::success(), "a plain press");
    EXPECT_EQ(app.ran, Texts{"button pressed"});
  });
}

// Bad arguments are refused before any handler is called. A disabled toolbar item carries the flag
// false, unlike a disabled menu item, which carries true.
TEST(ToolbarStep, RefusalsDeliverNothing) {
  on_fresh_thread([] {
    ToolbarApp app;
    // One past the end: with three segments the last valid index is 2.
    steps::Toolbar segment3 = bar("seg");
    segment3.index = 3;
    // Asks for a submission without giving a text or key to submit.
    steps::Toolbar submit = bar("find");
    submit.submit = true;
    struct Case {
      const char* name;
      steps::Toolbar step;
      Response reply;
    };
    const std::vector<Case> cases{
        {"segment out of range", segment3,
         failure("toolbar: \"seg\" has 3 segments, asked for 3", false)},
        {"segment not given", bar("seg"),
         failure("toolbar: \"seg\" is segmented \u2014 say `index: <n>`", false)},
        {"toggle without a state", bar("t"),
         failure("toolbar: \"t\" is a toggle \u2014 say `on: true` or `on: false`", false)},
        {"submit without text", submit,
         failure("toolbar: submitting \"find\" needs `text:` (or `key:`)", false)},
        {"disabled", bar("off"), failure("toolbar: \"off\" is disabled", false)},
        {"no command", bar("none"), failure("toolbar: \"none\" has no command", false)},
        {"unknown item", bar("gone"), failure("toolbar: no item \"gone\"", true)},
        {"no navigation search registered", bar("zun::search"),
         failure("toolbar: no item \"zun::search\"", true)},
    };
    for (const Case& c : cases)
      expect_reply(run(c.step), c.reply, c.name);
    EXPECT_TRUE(app.events.empty());
    EXPECT_TRUE(app.ran.empty());
  });
}

// "zun::search" is not among the declared items. Once a navigation search field is registered, the
// step goes to that field as native events on its node, which an observer sees here; without one
// it is an unknown item, as the refusals above show.
TEST(ToolbarStep, TheSearchItemReachesTheNavigationSearchField) {
  on_fresh_thread([] {
    ToolbarApp app;
    const NodeId older = app.h.add(app.h.root(), "zun.search_field", "older");
    const NodeId field = app.h.add(app.h.root(), "zun.search_field", "search");
    // Two fields are registered under the same root to show which one is used and what removing
    // each does.
    zun_core::register_navigation_search(app.h.root(), older);
    zun_core::register_navigation_search(app.h.root(), field);  // the latest wins
    std::vector<std::pair<std::uint64_t, NativeEvent>> posted;
    // The observer refers to the local `posted`, so it has to be taken off again before that list
    // goes out of scope.
    zun_core::tree::set_event_observer(zun_core::tree::EventObserver(
        [&](std::uint64_t node, const NativeEvent& e) { posted.emplace_back(node, e); }));

    steps::Toolbar keyed = bar("zun::search");
    keyed.key = "find_prompt";
    keyed.args = zun_script_protocol::Arguments{{"what", "x"}};
    keyed.on = true;  // ignored there
    expect_reply(run(keyed), Response::success(), "key");
    steps::Toolbar submitted = bar("zun::search");
    submitted.text = "notes";
    submitted.submit = true;
    expect_reply(run(submitted), Response::success(), "submit");
    // The navigation field has nothing to press, so a step without text or key is refused and
    // posts nothing.
    expect_reply(run(bar("zun::search")),
                 failure("toolbar: zun::search rides the navigation surface here, which takes text "
                         "(or key) only",
                         false),
                 "no text");
    zun_core::tree::set_event_observer(std::nullopt);

    // One event from the keyed step, two from the submitted one and none from the refused one.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].first, field.to_u64());
    const auto* changed = std::get_if<zun_core::SearchChanged>(&posted[0].second);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(zun_localization::strip_isolation_marks(changed->text), "Find x");
    // The change comes before the submission, so the field already holds the text when it is
    // submitted.
    EXPECT_EQ(posted[1], (std::pair<std::uint64_t, NativeEvent>{field.to_u64(),
                                                                zun_core::SearchChanged{"notes"}}));
    EXPECT_EQ(posted[2], (std::pair<std::uint64_t, NativeEvent>{
                             field.to_u64(), zun_core::SearchSubmitted{"notes"}}));

    // A removal of an older field leaves the latest registration in place.
    zun_core::remove_navigation_search(app.h.root(), older);
    EXPECT_EQ(zun_core::find_navigation_search(), field);
    // The older field was removed above, so no earlier registration is left to fall back on.
    zun_core::remove_navigation_search(app.h.root(), field);
    EXPECT_EQ(zun_core::find_navigation_search(), std::nullopt);
  });
}

}  // namespace
