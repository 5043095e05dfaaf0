// Menus and actions: menu models, accelerators, the menu bar, context menus, row menus and
// popup buttons.

#include <algorithm>
#include <any>
#include <cctype>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/symbols.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/dialogs.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/menus.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk {

using zun_core::menu::MenuRole;
using zun_core::menu::Shortcut;
using Item = MenuEntry::Item;
using Submenu = MenuEntry::Submenu;
using Separator = MenuEntry::Separator;

namespace {

// Sends to kNoTarget, so no element is addressed and the id alone tells the receiver what was
// chosen. Menu items, the preferences action and plain toolbar buttons all end here.
void send_command(std::uint64_t action_id) {
  dispatch_native_event(zun_core::kNoTarget, zun_core::MenuCommand{action_id});
}

// The bare name, for use inside an action map: id 42 gives "a42". A menu item needs the prefixed
// form from detailed_action instead.
std::string action_name(std::uint64_t action_id) {
  return "a" + std::to_string(action_id);
}

// Joins the group prefix and the bare name, so the result resolves only where a group holding the
// action is inserted under kMenuActionPrefix.
std::string detailed_action(std::uint64_t action_id) {
  return std::string(kMenuActionPrefix) + "." + action_name(action_id);
}

// A built-in symbol by its index; none for an index that names none.
std::optional<zun_spec::BuiltinSymbol> symbol_of(std::uint32_t index) {
  // Checked before the narrowing cast, which would otherwise wrap: 256 would become 0 and pick an
  // unrelated symbol.
  if (index > 0xFF) return std::nullopt;
  return zun_spec::symbols::symbol_from_index(static_cast<std::uint8_t>(index));
}

// The file of a named image: its SVG vector, else its image file.
std::optional<std::filesystem::path> image_file(std::string_view name) {
  std::optional<std::filesystem::path> file = zun_spec::assets::find_vector(name);
  return file ? file : zun_spec::assets::find_image(name);
}

// The icon of a menu icon: a built-in symbol by its theme icon when the icon theme has it, else by
// its SVG file; an image by its SVG vector, else its image file. None when nothing is found.
GRef<GIcon> menu_icon(const zun_core::menu::MenuIcon& icon) {
  std::optional<std::filesystem::path> file;
  if (const auto* symbol = std::get_if<std::uint32_t>(&icon)) {
    std::optional<zun_spec::BuiltinSymbol> s = symbol_of(*symbol);
    if (!s) return {};
    if (std::optional<std::string> name = zun_toolkit_gtk::symbol_icon_name(*s))
      return GRef<GIcon>::adopt(g_themed_icon_new(name->c_str()));
    file = zun_spec::assets::find_vector(zun_spec::symbols::symbol_icon_name(*s));
  } else if (const auto* image = std::get_if<std::string>(&icon)) {
    file = image_file(*image);
  }
  if (!file) return {};
  GFile* gfile = g_file_new_for_path(file->c_str());
  GRef<GIcon> made = GRef<GIcon>::adopt(g_file_icon_new(gfile));
  // The file icon holds its own reference to the file, so the local one is released here.
  g_object_unref(gfile);
  return made;
}

// A title given by the application wins over the role's text. With neither a title nor a role the
// label stays empty.
std::string item_label(const Item& item) {
  if (!item.title.empty() || item.role == MenuRole::None) return item.title;
  return role_default_label(item.role);
}

// Adds two things that are tied only by name: an action in the map, which carries state and
// behaviour, and a menu item in the section, which carries the looks. Adding an action under a
// name already in the map replaces it, so entries that share an id also share the enabled and
// checked state of the last one added.
void append_action_item(GMenu* section, const Item& item, GActionMap* actions) {
  const std::uint64_t id = item.action_id;
  const std::string name = action_name(id);
  // A checked value of 2 means an item without a mark, so its action has no state. Otherwise the
  // action holds a boolean, true for 1 and false for 0, and the menu draws the mark from it.
  GSimpleAction* action =
      item.checked == 2 ? g_simple_action_new(name.c_str(), nullptr)
                        : g_simple_action_new_stateful(name.c_str(), nullptr,
                                                       g_variant_new_boolean(item.checked == 1));
  g_simple_action_set_enabled(action, item.enabled);
  if (item.checked != 2) {
    // GTK never toggles a check item by itself: its mark changes when the framework rebuilds
    // the menu.
    connect_signal(action, "change-state", [](GSimpleAction*, GVariant*) {});
  }
  connect_signal(action, "activate", [id](GSimpleAction*, GVariant*) { send_command(id); });
  g_action_map_add_action(actions, G_ACTION(action));
  g_object_unref(action);

  // The item finds its action by this name when the menu is shown, so the label and icon can be
  // set without touching the action.
  GMenuItem* menu_item = g_menu_item_new(item_label(item).c_str(), detailed_action(id).c_str());
  if (item.shortcut)
    g_menu_item_set_attribute_value(menu_item, "accel",
                                    g_variant_new_string(accelerator_text(*item.shortcut).c_str()));
  if (GRef<GIcon> icon = menu_icon(item.icon)) {
    // A serialized icon comes with a full reference that must be released after use, unlike the
    // floating string variant above, which the menu item takes over. An icon that cannot be
    // serialized is left out and the item keeps its label.
    if (GVariant* serialized = g_icon_serialize(icon.get())) {
      g_menu_item_set_attribute_value(menu_item, "icon", serialized);
      g_variant_unref(serialized);
    }
  }
  // Appending copies the item's attributes into the section, so nothing set on menu_item after
  // this line would show.
  g_menu_append_item(section, menu_item);
  g_object_unref(menu_item);
}

// An item the application has no handler for yet (the standard About item of the Help menu):
// shown, but insensitive, through a disabled action under the id 0 that no handler ever gets. A
// Help menu is thus never an empty popover.
void append_unhandled_item(GMenu* section, const Item& item, GActionMap* actions) {
  // The name is "a0". It cannot clash with a working item, because build_menu_model calls
  // append_action_item only for ids other than 0. Looking it up first lets several such items
  // share one action.
  const std::string name = action_name(0);
  if (g_action_map_lookup_action(actions, name.c_str()) == nullptr) {
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, FALSE);
    g_action_map_add_action(actions, G_ACTION(action));
    g_object_unref(action);
  }
  g_menu_append(section, item_label(item).c_str(), detailed_action(0).c_str());
}

// Depth first, in order.
template <class F>
void for_each_item(const std::vector<MenuEntry>& entries, F&& f) {
  // Separators are passed over, and a submenu is not reported itself, only the items inside it.
  // The callable is handed down by reference, so what it collects carries over between levels.
  for (const MenuEntry& entry : entries) {
    if (const auto* item = std::get_if<Item>(&entry.value))
      f(*item);
    else if (const auto* sub = std::get_if<Submenu>(&entry.value))
      for_each_item(sub->children, f);
  }
}

// A new action group holding the actions of the entries' model.
std::pair<GRef<GSimpleActionGroup>, GRef<GMenu>> group_and_model(
    const std::vector<MenuEntry>& entries) {
  // The model refers to its actions by name only and does not keep them alive. The caller must
  // insert the group on the widget that shows the model, or on one of its ancestors, or the items
  // stay insensitive.
  GRef<GSimpleActionGroup> group = GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
  GRef<GMenu> model = build_menu_model(entries, G_ACTION_MAP(group.get()));
  return {std::move(group), std::move(model)};
}

// A popover menu of the entries on the widget: the group inserted on it, the popover attached to
// it, without an arrow.
GtkWidget* menu_popover_on(GtkWidget* widget, const std::vector<MenuEntry>& entries) {
  // Both references are local: the widget keeps the group and the popover keeps the model after
  // this returns. A widget has one group per prefix, so inserting this one replaces a menu group
  // put there before.
  auto [group, model] = group_and_model(entries);
  gtk_widget_insert_action_group(widget, kMenuActionPrefix, G_ACTION_GROUP(group.get()));
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model.get()));
  attach_popover(popover, widget);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  return popover;
}

// The first Preferences item with an action id, depth first.
std::uint64_t preferences_action_id(const std::vector<MenuEntry>& entries) {
  // Zero stands for "none found" and doubles as the test that keeps the first match, since the
  // walk itself has no early stop and visits the remaining items too.
  std::uint64_t found = 0;
  for_each_item(entries, [&found](const Item& item) {
    if (found == 0 && item.role == MenuRole::Preferences && item.action_id != 0)
      found = item.action_id;
  });
  return found;
}

// Lives in the application's own action map, outside the menu group, so it is reached as
// "app.preferences".
constexpr const char* kPreferencesAction = "preferences";

void install_preferences_action(GtkApplication* application, std::uint64_t id) {
  if (id == 0) {
    // A stale action would send an id the new bar no longer has.
    g_action_map_remove_action(G_ACTION_MAP(application), kPreferencesAction);
    return;
  }
  GSimpleAction* action = g_simple_action_new(kPreferencesAction, nullptr);
  connect_signal(action, "activate", [id](GSimpleAction*, GVariant*) { send_command(id); });
  // An action of the same name is replaced, so the id captured above is that of the newest menu
  // bar.
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
}

// Looks only at the view's direct children, not deeper, and gives the first header bar, or null
// when there is none.
GtkWidget* header_bar_in(const compat::ToolbarView& view) {
  for (GtkWidget* c = gtk_widget_get_first_child(view.widget()); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (ADW_IS_HEADER_BAR(c)) return c;
  }
  return nullptr;
}

}  // namespace

// The title is looked up on each call, and a menu model copies it, so a menu keeps the wording
// that applied when it was built.
std::string role_default_label(MenuRole role) {
  if (role == MenuRole::None) return {};
  return zun_localization::tr(zun_core::menu::role_title_key(role));
}

// The names already include their group, so they go into a menu item as they are, without
// kMenuActionPrefix. They serve items with no action id of their own. An empty result tells
// build_menu_model that the role has no ready-made action.
std::string_view role_builtin_action(MenuRole role) {
  switch (role) {
    case MenuRole::Cut:
      return "clipboard.cut";
    case MenuRole::Copy:
      return "clipboard.copy";
    case MenuRole::Paste:
      return "clipboard.paste";
    case MenuRole::SelectAll:
      return "selection.select-all";
    case MenuRole::Undo:
      return "text.undo";
    case MenuRole::Redo:
      return "text.redo";
    case MenuRole::Quit:
      return "app.quit";
    case MenuRole::Minimize:
      return "window.minimize";
    case MenuRole::Close:
      return "window.close";
    default:
      return {};
  }
}

// Turns the flat entry list into sections, since a menu model has no separator element and GTK
// draws the dividing line between sections. Cut, Copy, Separator, Paste becomes a section of two
// items followed by a section of one. Actions are added to the caller's map on the way, while the
// items only name them.
GRef<GMenu> build_menu_model(const std::vector<MenuEntry>& entries, GActionMap* actions) {
  GRef<GMenu> root = GRef<GMenu>::adopt(g_menu_new());
  GRef<GMenu> section = GRef<GMenu>::adopt(g_menu_new());
  auto close_section = [&] {
    // Skipping an empty section makes leading, trailing and doubled separators harmless: Cut,
    // Separator, Separator, Paste still gives two sections.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
    g_menu_append_section(root.get(), nullptr, G_MENU_MODEL(section.get()));
    section = GRef<GMenu>::adopt(g_menu_new());
  };
  for (const MenuEntry& entry : entries) {
    if (std::holds_alternative<Separator>(entry.value)) {
      close_section();
    } else if (const auto* sub = std::get_if<Submenu>(&entry.value)) {
      // Submenus get the same action map, so one group inserted on a widget serves every level of
      // the menu.
      GRef<GMenu> children = build_menu_model(sub->children, actions);
      g_menu_append_submenu(section.get(), sub->title.c_str(), G_MENU_MODEL(children.get()));
    } else if (const auto* item = std::get_if<Item>(&entry.value)) {
      // The order decides who handles the item: an application id comes first, even for a role
      // such as Copy, then the role's ready-made action. About is shown disabled. Any other item
      // without an id is left out of the menu.
      if (item->action_id != 0) {
        append_action_item(section.get(), *item, actions);
      } else if (std::string_view builtin = role_builtin_action(item->role); !builtin.empty()) {
        g_menu_append(section.get(), item_label(*item).c_str(), std::string(builtin).c_str());
      } else if (item->role == MenuRole::About) {
        append_unhandled_item(section.get(), *item, actions);
      }
    }
  }
  // No separator follows the last group of items, so it has to be closed here or it would be lost.
  close_section();
  return root;
}

// Writes the shortcut in the syntax gtk_accelerator_parse reads: modifiers in angle brackets, then
// a key name. Primary and Shift with "S" give "<Primary><Shift>s", and Primary with "+" gives
// "<Primary>plus". The same text is shown in the menu and bound to the action.
std::string accelerator_text(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.primary) text += "<Primary>";
  if (shortcut.shift) text += "<Shift>";
  if (shortcut.alt) text += "<Alt>";
  if (shortcut.control) text += "<Control>";
  const std::string& key = shortcut.key;
  if (key == "Enter" || key == "Return") return text + "Return";
  if (key == "Space") return text + "space";
  if (key == "Delete" || key == "Backspace") return text + "Delete";
  std::size_t length = 0;
  // The decoded length is compared with the whole key to tell a single character from a name. "é"
  // is one character in two bytes and goes on, while "F5" decodes only its first byte and is used
  // as written.
  const std::optional<char32_t> c = zun::utf8::decode(key, 0, length);
  if (!c || length != key.size()) return text + key;  // several characters, or none
  // The ASCII test comes first because std::isalnum is defined only for values that fit an
  // unsigned char.
  if (*c < 0x80 && std::isalnum(static_cast<unsigned char>(*c)))
    return text + static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  // Punctuation needs its key name, since the bare character is not one: "," becomes "comma".
  if (const char* name = gdk_keyval_name(gdk_unicode_to_keyval(*c))) return text + name;
  std::string lowered;
  zun::utf8::append(lowered, static_cast<char32_t>(g_unichar_tolower(*c)));
  return text + lowered;
}

// Matches Control with X, C, V or A and nothing else. Bound on the application, these could take
// the keys from a focused text field. "<Primary>c" matches, while "<Primary><Shift>c" and
// "<Primary>z" do not. Text that fails to parse does not match either.
bool is_text_edit_accelerator(const std::string& accelerator) {
  guint key = 0;
  GdkModifierType modifiers{};
  if (!gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers)) return false;
  // Compared for equality, not as a bit test, so a further modifier makes it a different shortcut.
  if (modifiers != GDK_CONTROL_MASK) return false;
  const guint lower = gdk_keyval_to_lower(key);
  return lower == GDK_KEY_x || lower == GDK_KEY_c || lower == GDK_KEY_v || lower == GDK_KEY_a;
}

// Returns the detailed names of the actions it bound. set_menu_bar keeps them, because clearing
// the keys later needs the names and the old entries are gone by then.
std::vector<std::string> register_menu_accelerators(GtkApplication* application,
                                                    const std::vector<MenuEntry>& entries) {
  std::vector<std::string> registered;
  for_each_item(entries, [&](const Item& item) {
    if (item.action_id == 0 || !item.shortcut) return;
    const std::string accelerator = accelerator_text(*item.shortcut);
    if (is_text_edit_accelerator(accelerator)) return;  // the focused widget's own
    const std::string action = detailed_action(item.action_id);
    // The list ends with null, as GTK requires, and replaces all keys the action had. When several
    // items share an id, the last one with a registered shortcut sets the key.
    const char* const accels[] = {accelerator.c_str(), nullptr};
    gtk_application_set_accels_for_action(application, action.c_str(), accels);
    registered.push_back(action);
  });
  return registered;
}

// Works in a fixed order: find the application, publish the new action group, swap the
// accelerators and the preferences action, then replace the visible bar. Each call replaces the
// bar of the call before.
void set_menu_bar(GtkBackend& backend, std::vector<MenuEntry> entries) {
  std::vector<MenuEntry> arranged = zun_core::menu::assemble_menu_bar(1, std::move(entries));
  GtkWidget* root_widget = backend.content_root.get();
  // The content root may be missing or not yet placed in a window. GTK_IS_WINDOW is false for
  // null, so both cases end with a null application, and the call returns before the backend is
  // changed.
  GtkRoot* root = root_widget != nullptr ? gtk_widget_get_root(root_widget) : nullptr;
  GtkApplication* application =
      GTK_IS_WINDOW(root) ? gtk_window_get_application(GTK_WINDOW(root)) : nullptr;
  if (application == nullptr) return;

  auto [group, model] = group_and_model(arranged);
  // Stored before the windows are served, because install_menu_group reads the group from the
  // backend.
  backend.menu_bar_group = std::move(group);
  install_menu_group(backend, GTK_WINDOW(root));
  // Accelerators resolve through the active window, so the other recorded windows need the group
  // as well.
  for (const GRef<GtkWindow>& window : recorded_windows())
    install_menu_group(backend, window.get());

  // The previous bar's accelerators go first; the application's own (app.quit) stay.
  const char* const none[] = {nullptr};
  for (const std::string& action : backend.menu_bar_accelerators)
    gtk_application_set_accels_for_action(application, action.c_str(), none);
  // Must follow the clearing loop: an action id used in both bars would otherwise lose the key it
  // has just been given.
  backend.menu_bar_accelerators = register_menu_accelerators(application, arranged);
  install_preferences_action(application, preferences_action_id(arranged));

  std::optional<compat::ToolbarView> view =
      compat::ToolbarView::nearest(gtk_widget_get_parent(root_widget));
  // Without a toolbar view there is no place for a visible bar, but the actions and accelerators
  // set up above still work.
  if (!view) return;
  // The exchange empties the backend's field and keeps the old bar referenced until the view has
  // let go of it.
  if (GRef<GtkWidget> old = std::exchange(backend.menu_bar, {})) view->remove(old.get());
  GtkWidget* bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model.get()));
  backend.menu_bar = GRef<GtkWidget>::retain(bar);
  view->add_top_bar_after(bar, header_bar_in(*view));
}

// Does nothing until a menu bar has been set. Calling it again for a window swaps the group under
// the same prefix, so the window moves on to the newest bar's actions.
void install_menu_group(const GtkBackend& backend, GtkWindow* window) {
  if (backend.menu_bar_group && window != nullptr)
    gtk_widget_insert_action_group(GTK_WIDGET(window), kMenuActionPrefix,
                                   G_ACTION_GROUP(backend.menu_bar_group.get()));
}

// --- context menus ---

void add_press_gestures(GtkWidget* widget, PressPopover popover_of) {
  auto open = [popover_of = std::move(popover_of)](GtkGesture* gesture, double x, double y) {
    // The widget is read from the gesture, not captured, so the handlers hold no reference to the
    // widget that owns them.
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    GRef<GtkWidget> popover = popover_of(w, x, y);
    // No popover means no menu for this press, and the tap state below is left alone so the
    // release can still count as a tap.
    if (!popover) return;
    // The press opened a menu: its release is no tap.
    if (std::optional<std::shared_ptr<InputState>> input =
            zun_spec::widget_table_get(backend_widget_state().input_states, w))
      (*input)->tap.tap_cancelled = true;
    // The popover points at the press position, not at the whole widget as a popup button's menu
    // does.
    popup_at_rect(GTK_POPOVER(popover.get()), press_rectangle(x, y), GTK_POS_BOTTOM);
  };
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
  connect_signal(click, "pressed", [open](GtkGestureClick* g, int, double x, double y) {
    open(GTK_GESTURE(g), x, y);
  });
  // The widget takes ownership of the controller, so there is no unref here or for the long press
  // below.
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
  GtkGesture* long_press = gtk_gesture_long_press_new();
  connect_signal(long_press, "pressed", [open](GtkGestureLongPress* g, double x, double y) {
    open(GTK_GESTURE(g), x, y);
  });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(long_press));
}

// Chooses the menu at the moment of the press. A press handler builds its entries for this
// position and gets a fresh popover. Otherwise the popover stored by show_context_menu is used, or
// nothing when there is none.
GRef<GtkWidget> context_press_popover(GtkWidget* widget, double x, double y) {
  if (std::optional<std::shared_ptr<zun_core::tree::MenuProvider>> handler =
          zun_spec::widget_table_get(backend_widget_state().context_menus, widget)) {
    // A registered handler settles the matter: if it has no entries function or returns no
    // entries, nothing opens, and the stored popover is not tried.
    if (!*handler || !(*handler)->entries) return {};
    std::vector<MenuEntry> entries = (*handler)->entries(x, y);
    if (entries.empty()) return {};
    return GRef<GtkWidget>::retain(GTK_WIDGET(new_popover_menu(widget, entries)));
  }
  return zun_spec::widget_table_get(menu_group().context_popovers, widget).value_or(nullptr);
}

void install_context_press(GtkWidget* widget) {
  MenuGroup& menus = menu_group();
  // The table serves as a set of widgets already equipped. A second pair of gestures would answer
  // the same press twice.
  if (zun_spec::widget_table_contains(menus.context_gestures, widget)) return;
  zun_spec::widget_table_insert(menus.context_gestures, widget, zun_spec::NoValue{});
  input::make_targetable(widget);
  add_press_gestures(widget, context_press_popover);
}

// Holding the reference by value keeps the popover alive until detach_popover has returned. An
// empty reference is ignored.
void release_context_popover(GRef<GtkWidget> popover) {
  if (popover) detach_popover(popover.get());
}

void release_row_popovers(std::vector<GRef<GtkWidget>> popovers) {
  for (const GRef<GtkWidget>& popover : popovers) {
    if (popover) detach_popover(popover.get());
  }
}

void show_context_menu(GtkWidget* widget, const std::vector<MenuEntry>& entries) {
  MenuGroup& menus = menu_group();
  // Runs before the check for empty entries, so calling with no entries takes the stored menu
  // away. The gestures stay on the widget and open nothing unless a press handler is registered.
  zun_spec::widget_table_take(menus.context_popovers, widget);
  if (entries.empty()) return;
  // The newest menu wins over a press handler given earlier.
  zun_spec::widget_table_take(backend_widget_state().context_menus, widget);
  // This popover is built once and opened again on later presses, so it goes without the detach on
  // close that new_popover_menu sets up.
  GtkWidget* popover = menu_popover_on(widget, entries);
  zun_spec::widget_table_insert(menus.context_popovers, widget, GRef<GtkWidget>::retain(popover));
  // One pair of press gestures per widget; they open whichever menu is the newest.
  install_context_press(widget);
}

// Makes a popover for a single showing: it detaches itself from the widget after it closes, so
// menus built on each press or click do not pile up.
GtkPopoverMenu* new_popover_menu(GtkWidget* widget, const std::vector<MenuEntry>& entries) {
  GtkWidget* popover = menu_popover_on(widget, entries);
  connect_signal(popover, "closed", [](GtkPopover* p) {
    // Detaching waits for the loop to be idle, because "closed" is emitted while the popover is
    // still at work. The retained reference keeps it valid until then and goes away with the
    // callable.
    idle_once([keep = GRef<GtkWidget>::retain(GTK_WIDGET(p))] { detach_popover(keep.get()); },
              kPriorityIdle);
  });
  return GTK_POPOVER_MENU(popover);
}

// Drops the record of all row popovers of the list in one step. The row gestures hold only weak
// references, so they do not keep a popover alive.
void release_row_menus(GtkWidget* list_box) {
  zun_spec::widget_table_take(menu_group().row_popovers, list_box);
}

void add_row_menu(GtkWidget* list_box, GtkWidget* row_content,
                  const std::vector<MenuEntry>& entries) {
  if (entries.empty()) return;
  // A widget that cannot be a target is passed over when GTK picks what lies under the pointer,
  // and its gestures would not see a press that lands on it.
  gtk_widget_set_can_target(row_content, TRUE);
  GtkWidget* popover = menu_popover_on(row_content, entries);
  // Filed under the list box, not the row, so that release_row_menus can find the popovers of
  // every row with one lookup.
  zun_spec::widget_table_update(menu_group().row_popovers, list_box,
                                [popover](std::vector<GRef<GtkWidget>>& popovers) {
                                  popovers.push_back(GRef<GtkWidget>::retain(popover));
                                });
  add_press_gestures(
      row_content, [weak = WeakRef<GtkWidget>(popover)](GtkWidget* w, double, double) {
        // The popover may be gone or detached while the row still has its gestures. It is opened
        // only if it is alive and still a child of this row. Otherwise the empty result makes the
        // press do nothing.
        GRef<GtkWidget> alive = weak.upgrade();
        return alive && gtk_widget_get_parent(alive.get()) == w ? alive : GRef<GtkWidget>();
      });
}

// --- popup buttons ---

void set_button_menu(GtkWidget* widget, std::shared_ptr<zun_core::tree::MenuProvider> provider) {
  if (!GTK_IS_BUTTON(widget)) return;  // the provider is dropped
  MenuGroup& menus = menu_group();
  // Must be read before the insert below, after which the widget is always in the table.
  const bool connected = zun_spec::widget_table_contains(menus.button_menus, widget);
  zun_spec::widget_table_insert(menus.button_menus, widget, std::move(provider));
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE,
                                 -1);
  // One click handler per button is enough. It looks the provider up on each click, so a
  // replacement takes effect without connecting again.
  if (connected) return;
  connect_signal(widget, "clicked", [](GtkButton* button) {
    GtkWidget* w = GTK_WIDGET(button);
    std::shared_ptr<zun_core::tree::MenuProvider> menu =
        zun_spec::widget_table_get(menu_group().button_menus, w).value_or(nullptr);
    if (!menu || !menu->entries) return;
    const int width = gtk_widget_get_width(w);
    const int height = gtk_widget_get_height(w);
    // A click handler gets no position, so the provider is given the button's centre: 80 by 30
    // gives (40, 15). Dividing by 2.0 keeps the half of an odd size.
    std::vector<MenuEntry> entries = menu->entries(width / 2.0, height / 2.0);
    if (entries.empty()) return;
    // Entries and popover are made anew for each click, so the menu shows the state at that time.
    GtkPopoverMenu* popover = new_popover_menu(w, entries);
    popup_at_rect(GTK_POPOVER(popover), GdkRectangle{0, 0, width, height}, GTK_POS_BOTTOM);
  });
}

// --- toolbar items ---

namespace {

using zun_spec::ToolbarImage;
using ToolbarControl = zun_spec::ToolbarItem;

constexpr int kToolbarIconSize = 20;

// For controls that report a value, such as a text or a chosen segment, along with their command.
// Plain buttons use send_command.
void send_item_event(std::uint64_t command, zun_core::toolbar::ItemEvent event) {
  dispatch_native_event(zun_core::kNoTarget, zun_core::ToolbarItem{command, std::move(event)});
}

// A 20-pixel image of the file; null when there is none or it cannot be loaded.
GtkWidget* icon_image(const std::optional<std::filesystem::path>& file) {
  if (!file) return nullptr;
  GError* error = nullptr;
  // Scales the picture to fit the square and keeps its proportions, so a 40 by 20 image is loaded
  // as 20 by 10.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_file_at_size(file->c_str(), kToolbarIconSize, kToolbarIconSize, &error);
  if (pixbuf == nullptr) {
    // A file that cannot be loaded counts as no image, and the caller falls back to the label.
    g_clear_error(&error);
    return nullptr;
  }
  GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  GtkWidget* image = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
  g_object_unref(texture);
  gtk_image_set_pixel_size(GTK_IMAGE(image), kToolbarIconSize);
  return image;
}

// Shows the picture on a button or menu button: a built-in symbol's theme icon, else (when
// drawn_symbols, for buttons and toggles) the symbol's own image; a named image; else the label.
void show_picture(GtkWidget* button, const std::string& label, const ToolbarImage& picture,
                  bool drawn_symbols) {
  // A GtkMenuButton is not a GtkButton in GTK 4, so every setter below needs a variant for each.
  const bool menu = GTK_IS_MENU_BUTTON(button);
  GtkWidget* child = nullptr;
  if (const auto* index = std::get_if<std::uint8_t>(&picture)) {
    if (std::optional<zun_spec::BuiltinSymbol> symbol = symbol_of(*index)) {
      if (std::optional<std::string> name = zun_toolkit_gtk::symbol_icon_name(*symbol)) {
        if (menu)
          gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), name->c_str());
        else
          gtk_button_set_icon_name(GTK_BUTTON(button), name->c_str());
        return;
      }
      // For segments and menu buttons, a symbol without a theme icon leaves child null and ends up
      // as the text label. Named images are not subject to this flag.
      if (drawn_symbols && !menu)
        child = icon_image(zun_spec::symbols::builtin_symbol_file(*symbol));
    }
  } else if (const auto* name = std::get_if<std::string>(&picture)) {
    child = icon_image(image_file(*name));
  }
  if (menu) {
    if (child != nullptr)
      gtk_menu_button_set_child(GTK_MENU_BUTTON(button), child);
    else
      gtk_menu_button_set_label(GTK_MENU_BUTTON(button), label.c_str());
  } else if (child != nullptr) {
    gtk_button_set_child(GTK_BUTTON(button), child);
  } else {
    gtk_button_set_label(GTK_BUTTON(button), label.c_str());
  }
}

// What buttons, toggles and menu buttons share: picture or label, "flat", the tooltip and the
// sensitivity.
void dress_button(GtkWidget* button, const zun_spec::ToolbarItem& item) {
  show_picture(button, item.label, item.image, true);
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_set_tooltip_text(button, item.second_text.value_or(item.label).c_str());
  gtk_widget_set_sensitive(button, item.enabled);
}

// While the shared flag is true, change handlers stay silent, so values written by the program are
// not sent back as user input. A null flag counts as not updating.
bool is_updating(const SharedFlag& updating) {
  return updating && *updating;
}

GtkWidget* search_field(const zun_spec::ToolbarItem& item, const ToolbarControl::TextField& field,
                        const SharedFlag& updating) {
  GtkWidget* entry = gtk_search_entry_new();
  // The initial text is set before the handlers are connected, so it raises no event.
  gtk_editable_set_text(GTK_EDITABLE(entry), field.text.c_str());
  if (!field.second_text.empty())
    g_object_set(entry, "placeholder-text", field.second_text.c_str(), nullptr);
  gtk_editable_set_max_width_chars(GTK_EDITABLE(entry), 24);
  gtk_widget_set_sensitive(entry, item.enabled);
  // Without a command there is nobody to report to, and the field works but sends nothing.
  if (const std::uint64_t command = item.command; command != 0) {
    connect_signal(entry, "changed", [command, updating](GtkEditable* editable) {
      if (is_updating(updating)) return;
      send_item_event(command, zun_core::toolbar::TextChanged{gtk_editable_get_text(editable)});
    });
    // Activation comes from the user pressing Enter, not from setting the text, so the updating
    // flag is not consulted.
    connect_signal(entry, "activate", [command](GtkSearchEntry* e) {
      send_item_event(command,
                      zun_core::toolbar::Submitted{gtk_editable_get_text(GTK_EDITABLE(e))});
    });
  }
  return entry;
}

GtkWidget* segment_buttons(const zun_spec::ToolbarItem& item,
                           const ToolbarControl::Segmented& segmented, const SharedFlag& updating) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(box, "linked");
  GtkToggleButton* first = nullptr;
  for (std::uint64_t index = 0; index < segmented.segments.size(); ++index) {
    const zun_spec::ToolbarSegment& segment = segmented.segments[index];
    GtkWidget* button = gtk_toggle_button_new();
    show_picture(button, segment.label, segment.image, false);
    gtk_widget_set_tooltip_text(button, segment.label.c_str());
    gtk_widget_set_sensitive(button, item.enabled);
    gtk_widget_add_css_class(button, "flat");
    // The first button leads the group and the others join it, which makes GTK keep at most one of
    // them active.
    if (first == nullptr)
      first = GTK_TOGGLE_BUTTON(button);
    else
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), first);
    // An index in "selected" beyond the last segment matches none, and the row starts with no
    // active button.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), index == segmented.selected);
    if (const std::uint64_t command = item.command; command != 0) {
      connect_signal(button, "toggled", [command, index, updating](GtkToggleButton* b) {
        // One choice toggles two buttons. Going from segment 0 to segment 2 switches 0 off and 2
        // on, and only the one now active reports, as SegmentChosen with index 2.
        if (is_updating(updating) || !gtk_toggle_button_get_active(b)) return;
        send_item_event(command, zun_core::toolbar::SegmentChosen{index});
      });
    }
    gtk_box_append(GTK_BOX(box), button);
  }
  return box;
}

}  // namespace

// Builds one widget per item according to its control type. The updating flag is shared with the
// handlers of toggles, text fields and segments, which check it each time they fire. A command of
// 0 leaves a control without handlers.
GtkWidget* build_toolbar_item(const zun_spec::ToolbarItem& item, const SharedFlag& updating) {
  const std::uint64_t command = item.command;
  if (std::holds_alternative<ToolbarControl::Button>(item.control)) {
    GtkWidget* button = gtk_button_new();
    dress_button(button, item);
    if (command != 0)
      connect_signal(button, "clicked", [command](GtkButton*) { send_command(command); });
    return button;
  }
  if (const auto* toggle = std::get_if<ToolbarControl::Toggle>(&item.control)) {
    GtkWidget* button = gtk_toggle_button_new();
    // Set before "toggled" is connected, so the starting state is not reported as a change.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), toggle->on);
    dress_button(button, item);
    if (command != 0) {
      connect_signal(button, "toggled", [command, updating](GtkToggleButton* b) {
        if (is_updating(updating)) return;
        send_item_event(command,
                        zun_core::toolbar::ItemToggled{gtk_toggle_button_get_active(b) != 0});
      });
    }
    return button;
  }
  if (const auto* menu = std::get_if<ToolbarControl::Menu>(&item.control)) {
    GtkWidget* button = gtk_menu_button_new();
    // The entries are stored as std::any. The pointer form of any_cast gives null for another type
    // instead of throwing, and the button then gets an empty menu.
    const auto* entries = std::any_cast<std::vector<MenuEntry>>(&menu->entries);
    auto [group, model] = group_and_model(entries != nullptr ? *entries : std::vector<MenuEntry>{});
    // The group sits on the button itself, so the popover below it finds its actions there. Each
    // entry sends its own id, and the toolbar item's command plays no part.
    gtk_widget_insert_action_group(button, kMenuActionPrefix, G_ACTION_GROUP(group.get()));
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(model.get()));
    dress_button(button, item);
    return button;
  }
  if (const auto* field = std::get_if<ToolbarControl::TextField>(&item.control))
    return search_field(item, *field, updating);
  if (const auto* segmented = std::get_if<ToolbarControl::Segmented>(&item.control))
    return segment_buttons(item, *segmented, updating);
  if (std::holds_alternative<ToolbarControl::Label>(item.control)) {
    GtkWidget* label = gtk_label_new(item.label.c_str());
    gtk_widget_add_css_class(label, "dim-label");
    return label;
  }
  // Reached by any control type not handled above.
  return gtk_separator_new(GTK_ORIENTATION_VERTICAL);
}

// --- the backend's operations of this module ---

void GtkBackend::set_menu_bar(std::vector<MenuEntry> entries) {
  // The qualified name selects the free function. Unqualified, the lookup would stop at this
  // member.
  zun_toolkit_gtk::set_menu_bar(*this, std::move(entries));
}

void GtkBackend::show_context_menu(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                                   zun_core::tree::NodeId, const std::vector<MenuEntry>& entries) {
  // A handle with no GTK widget behind it is ignored.
  if (GtkWidget* w = gtk_widget_of(widget)) zun_toolkit_gtk::show_context_menu(w, entries);
}

void GtkBackend::set_button_menu(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                                 zun_core::tree::NodeId,
                                 std::shared_ptr<zun_core::tree::MenuProvider> provider) {
  if (GtkWidget* w = gtk_widget_of(widget))
    zun_toolkit_gtk::set_button_menu(w, std::move(provider));
}

}  // namespace zun_toolkit_gtk
