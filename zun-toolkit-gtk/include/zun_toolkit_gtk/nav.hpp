#pragma once

// Navigation containers and navigation menus. A "zun.nav" node becomes tabs (a tab bar over a tab
// view), a view stack (a view switcher over the stack), a navigation view (pages pushed and
// popped, later ones under a header bar with a back button) or three columns (sidebar, middle and
// content cells in two paneds). Its first native child, the navigation menu, stays out of view
// (tabs, stacks) and its items title the tabs and stack pages; the other children are its pages,
// each a "zun.nav_page" root that the container wraps and tells its size. What the user does with
// the container (select, close, move or add a tab, switch a stack page) goes to the framework;
// what the framework asks (select a page, reorder the pages, show the middle column or the tab
// bar, toggle the sidebar) is done with the container's guard raised, so nothing comes back.
//
// A "zun.nav_menu" is a sidebar list box whose rows show the menu's items (icons, trailing texts,
// section headings, row menus) and follow item and selection updates.
//
// Tabs send their requests as named control values to the "zun.nav" node: "zun:tab-close" (the
// page's id, 0) when the user closes a tab, which stays until the framework removes the page's
// node; "zun:tab-move" (the page's id, its new position); "zun:tab-new" ("", 0) from the new-tab
// button.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// A size in logical pixels.
using PageSize = std::pair<double, double>;

// --- creation ---

// The widget of a "zun.nav" node, registered in the navigation container registry: tabs when
// the props carry tab options, else by style (0 columns, 1 navigation view, 2 and up view stack).
GtkWidget* create_nav(const zun_spec::NavProps& props, std::uint64_t node);

// A navigation view's "popped" (the user went back): unless the guard is raised, a system back
// from a navigation view (SystemBack 1) to the "zun.nav" node.
void on_navigation_popped(const SharedFlag& guard, std::uint64_t node);

// The widget of a "zun.nav_menu" node: a scrolled window holding the menu's list box, with its
// labels and its record registered.
GtkWidget* create_nav_menu(const zun_spec::NavMenuProps& props, std::uint64_t node);

// The registry entry of a navigation container widget, if it is one.
std::shared_ptr<NavContainerRecord> nav_container(GtkWidget* widget);

// --- attach, detach and sizes ---

// Attaches a child to a navigation container: the menu (position 0) to the hidden box or hidden
// stack page, a page into a new tab, stack page or its column. False when the parent is no
// navigation container.
bool nav_container_attach(GtkWidget* container, GtkWidget* child, std::uint64_t position);
// Takes a child out of a navigation container (a tab is closed with it). False when the parent
// is no navigation container; a child it does not list still counts as handled.
bool nav_container_detach(GtkWidget* container, GtkWidget* child);
// A dead page leaves the navigation container that holds it, if any.
void forget_nav_page(GtkWidget* page);

// Gives the menu's labels to the nearest tabs or view stack container at or above the start
// widget: tab ids and titles, or stack page titles and icons.
void apply_nav_menu_labels(GtkWidget* start, const NavMenuLabels& labels);

// Tells every page of the container its size (size changed events). The area is the container's
// allocated content (the given size only for a navigation view); nothing is sent while it is
// empty. queue_page_sizes does it once the main loop is idle.
void report_page_sizes(GtkWidget* container, std::optional<PageSize> size = std::nullopt);
void queue_page_sizes(GtkWidget* container, std::optional<PageSize> size = std::nullopt);

// The nodes of the pages of a columns container shown in that column, in page order.
std::vector<std::uint64_t> column_page_nodes(GtkWidget* container, zun_spec::ColumnSlot slot);
// A column cell was allocated: every page in that column is told the cell's size.
void on_column_cell_size(GtkWidget* container, zun_spec::ColumnSlot slot, int width, int height);

// --- framework commands ---

// Shows or hides the tab bar of a tabs container; other kinds are left alone.
void set_tab_bar_visible(GtkWidget* container, bool visible);
// Puts the pages in the order of the indexes (into the current page list; others are skipped);
// a tabs container's tabs move to match.
void reorder_nav_pages(GtkWidget* container, const std::vector<std::uint64_t>& indexes);
// Select page (tabs, view stack) and middle shown (columns); pop and pop blocked (the last page's
// back button hides) act on a navigation view. A command for another kind of container does
// nothing.
void apply_nav_command(GtkWidget* container, const zun_spec::NavUpdate& command);
// Hides or shows the sidebar of a columns container (shown again at its width) and reports the
// page sizes; false for any other widget.
bool toggle_sidebar(GtkWidget* container);

// The "zun.nav" change records: NavTabsUpdate and NavUpdate.
void update_nav(GtkWidget* container, const std::any& update);

// --- navigation menus ---

// Replaces the menu's items. With changed rows only those rows are updated in place when they
// all can be; otherwise the rows are built again and the selection set again (none: no row).
void update_nav_menu_items(GtkWidget* menu, std::vector<zun_spec::NavMenuItem> items,
                           const std::optional<std::vector<std::uint64_t>>& changed_rows,
                           std::optional<std::uint64_t> selected);
// Selects the menu's row at the index (none, or an index past the rows: no row) without
// reporting it.
void select_nav_menu_row(GtkWidget* menu, std::optional<std::uint64_t> index);
// The "zun.nav_menu" change record: new items (whose titles go to the container again) or a
// selection.
void update_nav_menu(GtkWidget* menu, const std::any& update);

// The number of items the menu shows; none for a widget that is no navigation menu.
std::optional<std::size_t> nav_menu_item_count(GtkWidget* menu);
// Builds the content of every navigation menu's icon rows again, so that their icons take the
// current theme's colours.
void refresh_nav_menu_rows();

}  // namespace zun_toolkit_gtk
