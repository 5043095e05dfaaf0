#pragma once

// What the navigation container modules share: the guard scope, the deferred size reports of
// page wrapper cells, page titles, and the navigation view's parts of attach, detach, sizes and
// commands (nav_view.cpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk::nav_detail {

// Raises the guard for the lifetime of the scope.
class GuardScope {
 public:
  explicit GuardScope(const SharedFlag& guard) : guard_(guard) { *guard_ = true; }
  ~GuardScope() { *guard_ = false; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  const SharedFlag& guard_;
};

// Runs the task once on the main loop after layout, while the widget still lives.
void after_layout(GtkWidget* widget, std::function<void(GtkWidget*)> task);

// A size changed event to the node; nothing for node 0 or an empty size.
void send_size(std::uint64_t node, int width, int height);

// A fill cell's allocate callback that reports each new positive size of the cell once the main
// loop is idle (never from inside the allocation, which the framework's layout would re-enter).
void report_cell_sizes(GtkWidget* cell, std::function<void(int, int)> report);

// The title a page shows by default: its own, else "Zun".
std::string page_title(GtkWidget* child);

// A new wrapper cell for a page, holding the child.
GtkWidget* wrap_page(GtkWidget* child);

// --- navigation views ---

// Makes the navigation view of a "zun.nav" node into the record; answers the view.
GtkWidget* create_navigation_view(std::uint64_t node, NavContainerRecord& record);
// Pushes the child as the view's next page: the first one as it is, later ones wrapped under a
// header bar; the page list gets its entry.
void navigation_view_attach(GtkWidget* container, NavContainerRecord& record, GtkWidget* child,
                            std::uint64_t node);
// The child, whose page list entry is gone, leaves its wrapper; its page stays in the view until
// it is popped.
void navigation_view_detach(GtkWidget* child);
// The allocated size of the page's wrapper cell when both sides are at least 1.
std::optional<std::pair<int, int>> navigation_page_size(GtkWidget* child);
// Pop, and pop blocked (the last recorded page may not be popped by the user); nothing for
// another kind of container.
void navigation_view_pop(GtkWidget* container, NavContainerRecord& record);
void navigation_view_block_pop(NavContainerRecord& record, bool blocked);
// The navigation view whose page list holds the child, if any (the child may have left the
// view's widgets already).
GRef<GtkWidget> navigation_view_listing(GtkWidget* child);

}  // namespace zun_toolkit_gtk::nav_detail
