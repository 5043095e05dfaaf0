#pragma once

// Menus and actions: the framework's menu entries as GTK menu models with their actions, the
// window's menu bar and the application accelerators, context menus (static ones opened by a
// secondary click or a long press, popover menus on demand, the menus of sidebar rows), popup
// buttons, and the widgets of toolbar items.
//
// Every item with an action id N becomes the action "a{N}" of a GSimpleActionGroup inserted as
// "zunmenu" on the widget that shows the menu (or on the window, for the menu bar); activating it
// sends MenuCommand N to the application (node kNoTarget), and the framework runs the handler of
// that id. Standard items without an action id use GTK's built-in actions ("clipboard.copy",
// "app.quit", ...), so that they act on whatever widget has the focus.
//
// The popovers of menus are parented with attach_popover (dialogs.hpp), so they go with their
// widget.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/menu.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_spec/toolbar.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

class GtkBackend;

using zun_core::menu::MenuEntry;

// The prefix the menu action groups are inserted under.
inline constexpr const char* kMenuActionPrefix = "zunmenu";

// The default label of a standard role, used when an item's label is empty ("Cut", ...; for
// roles beyond Close the framework's localized title); empty for None.
std::string role_default_label(zun_core::menu::MenuRole role);

// GTK's built-in action of a standard role ("clipboard.cut", "app.quit", ...), used for items
// without an action id; empty for roles without one (Delete, About, Preferences, ...).
std::string_view role_builtin_action(zun_core::menu::MenuRole role);

// A new menu model of the entries. Separators close sections (no empty sections: leading,
// repeated and trailing separators make none), submenus are built recursively, items with an
// action id add their action to the action map (stateful for check items, whose state only the
// framework changes, by rebuilding the menu), and items without one use their role's built-in
// action or are left out.
GRef<GMenu> build_menu_model(const std::vector<MenuEntry>& entries, GActionMap* actions);

// The GTK accelerator text of a shortcut: "<Primary>", "<Shift>", "<Alt>", "<Control>" as set,
// then the key ("Enter" and "Return" as "Return", "Space" as "space", "Delete" and "Backspace"
// both as "Delete", a letter or digit lowercased, another single character by its GDK key name,
// anything else unchanged).
std::string accelerator_text(const zun_core::menu::Shortcut& shortcut);

// Whether an accelerator is one of the edit keys a focused text field or web view handles
// itself: Primary with X, C, V or A and nothing else. Application accelerators take their keys
// before the focused widget sees them, so these are never registered as application
// accelerators (the menu still shows them).
bool is_text_edit_accelerator(const std::string& accelerator);

// Sets the application accelerator of every item (depth first) that has an action id and a
// shortcut, the text edit keys excepted; answers the detailed action names it set them for.
std::vector<std::string> register_menu_accelerators(GtkApplication* application,
                                                    const std::vector<MenuEntry>& entries);

// Installs the menu bar of the backend's main window: the entries arranged for this platform,
// their action group inserted on every recorded window (and remembered, for windows shown
// later), their accelerators on the application (those of the previous bar cleared first), the
// application action "preferences" for the first Preferences item with an action id, and the bar
// itself in the window's toolbar view after the header bar. Nothing when the content root is not
// in a window that belongs to an application; without a toolbar view only the bar is missing.
void set_menu_bar(GtkBackend& backend, std::vector<MenuEntry> entries);

// Inserts the backend's current menu bar group (if any) on a window shown later.
void install_menu_group(const GtkBackend& backend, GtkWindow* window);

// --- context menus ---

// What a context press on the widget opens at the point (widget coordinates): a popover parented
// to the widget, or none.
using PressPopover = std::function<GRef<GtkWidget>(GtkWidget* widget, double x, double y)>;

// A secondary click and a long press on the widget open the popover the lookup gives, pointing at
// the press position; a press that opened one is no tap of the widget's click gesture.
void add_press_gestures(GtkWidget* widget, PressPopover popover_of);

// The popover of a context press: the menu the widget's press handler (enable_press_gesture,
// input_hookups.hpp) builds at the point, shown once; else the widget's static context menu.
GRef<GtkWidget> context_press_popover(GtkWidget* widget, double x, double y);

// Makes the widget targetable and gives it the press gestures of context_press_popover, once per
// widget.
void install_context_press(GtkWidget* widget);

// Replaces the widget's static context menu (and a press handler given earlier), opened by a
// secondary click or a long press at the press position; an empty list only removes the old one.
// The popover goes with the widget.
void show_context_menu(GtkWidget* widget, const std::vector<MenuEntry>& entries);

// A new popover menu of the entries parented to the widget, not shown yet; once closed it is
// unparented at the next idle turn.
GtkPopoverMenu* new_popover_menu(GtkWidget* widget, const std::vector<MenuEntry>& entries);

// The menus of a sidebar list's rows: before its rows are refilled, the popovers of the previous
// rows are released; each new row with entries gets its own menu, opened like a static context
// menu on the row's content widget.
void release_row_menus(GtkWidget* list_box);
void add_row_menu(GtkWidget* list_box, GtkWidget* row_content,
                  const std::vector<MenuEntry>& entries);

// Gives a button the menu of the provider: kept for the button, announced as a popup to
// assistive technologies and opened below the button when it is clicked. Any other widget
// drops the provider.
void set_button_menu(GtkWidget* widget, std::shared_ptr<zun_core::tree::MenuProvider> provider);

// --- toolbar items ---

// A new widget (floating) for a toolbar item: a button, toggle button, menu button, search field,
// linked segment buttons, a dimmed label or a vertical separator. Buttons, toggles and menu
// buttons show the item's picture (a built-in symbol's theme icon, else its own image; a named
// image at 20 pixels) or, failing that, its label, and carry the tooltip (the label without
// one). An item with a command sends what the user does to the application: a click as its
// MenuCommand, a toggle's new state, a search field's text as it changes and when Enter is
// pressed, the segment chosen, as ToolbarItem events. While the toolbar's shared updating flag
// is set (its widgets are being brought up to date) toggles, text changes and segment choices
// send nothing; Enter in a search field always does.
GtkWidget* build_toolbar_item(const zun_spec::ToolbarItem& item, const SharedFlag& updating);

}  // namespace zun_toolkit_gtk
