// Navigation views: a "zun.nav" node in style 1. Its first page shows as it is; every later page
// slides in under a header bar without title buttons, whose back button lets the user go back.
// The user's back goes to the "zun.nav" node as a system back from a navigation view; the
// framework's pop and pop blocked reach the view with the container's guard raised, so nothing
// comes back. While a page slides, the backend is not idle.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <adwaita.h>

#include <zun_core/native_event.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/idle.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"
#include "nav_internal.hpp"

namespace zun_toolkit_gtk {

using zun_spec::widget_table_get;

namespace {

// The living navigation views of this thread.
std::vector<GRef<GtkWidget>> navigation_views() {
  // The records are copied out first: no widget reference is taken or dropped under the borrow.
  std::vector<std::shared_ptr<NavContainerRecord>> records =
      zun_spec::widget_table_with(nav_container_group().containers, [](const auto& map) {
        std::vector<std::shared_ptr<NavContainerRecord>> out;
        for (const auto& [widget, record] : map) {
          if (record && record->kind == NavContainerKind::NavigationView) out.push_back(record);
        }
        return out;
      });
  std::vector<GRef<GtkWidget>> views;
  for (const std::shared_ptr<NavContainerRecord>& record : records) {
    if (GRef<GtkWidget> view = record->navigation.view.upgrade()) views.push_back(std::move(view));
  }
  return views;
}

// The backend's idle probe: whether any navigation view slides a page now.
bool any_navigation_transition() {
  for (const GRef<GtkWidget>& widget : navigation_views()) {
    std::optional<compat::NavigationView> view = compat::NavigationView::from(widget.get());
    if (view && view->transition_running()) return true;
  }
  return false;
}

// Whether the wrapper still wraps the child inside the view: a page that left the view, or whose
// child was detached, reports no more sizes.
bool wrapper_in_view(GtkWidget* child, GtkWidget* wrapper, GtkWidget* view) {
  std::optional<WeakRef<GtkWidget>> recorded = widget_table_get(nav_page_group().wrappers, child);
  if (!recorded) return false;
  GRef<GtkWidget> alive = recorded->upgrade();
  return alive.get() == wrapper && gtk_widget_is_ancestor(wrapper, view);
}

}  // namespace

void on_navigation_popped(const SharedFlag& guard, std::uint64_t node) {
  if (*guard) return;
  dispatch_native_event(node, zun_core::SystemBack{1});
}

namespace nav_detail {

GtkWidget* create_navigation_view(std::uint64_t node, NavContainerRecord& record) {
  set_navigation_transition_probe(&any_navigation_transition);
  compat::NavigationView view = compat::NavigationView::create();
  record.kind = NavContainerKind::NavigationView;
  record.navigation.view = WeakRef<GtkWidget>(view.widget());
  record.navigation.node = node;
  view.connect_popped(
      [guard = record.guard, node](GtkWidget*) { on_navigation_popped(guard, node); });
  return view.widget();
}

void navigation_view_attach(GtkWidget* container, NavContainerRecord& record, GtkWidget* child,
                            std::uint64_t node) {
  std::optional<compat::NavigationView> view = compat::NavigationView::from(container);
  if (!view) return;
  GtkWidget* content = child;
  if (!record.pages.empty()) {
    GtkWidget* wrapper = wrap_page(child);
    report_cell_sizes(wrapper, [node, weak_child = WeakRef<GtkWidget>(child),
                                weak_wrapper = WeakRef<GtkWidget>(wrapper),
                                weak_view = WeakRef<GtkWidget>(container)](int width, int height) {
      GRef<GtkWidget> c = weak_child.upgrade();
      GRef<GtkWidget> w = weak_wrapper.upgrade();
      GRef<GtkWidget> v = weak_view.upgrade();
      if (c && w && v && wrapper_in_view(c.get(), w.get(), v.get())) send_size(node, width, height);
    });
    zun_spec::widget_table_insert(nav_page_group().wrappers, child, WeakRef<GtkWidget>(wrapper));
    GtkWidget* header = adw_header_bar_new();
    adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(header), FALSE);
    adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(header), FALSE);
    compat::ToolbarView bars = compat::ToolbarView::create();
    bars.add_top_bar(header);
    bars.set_content(wrapper);
    content = bars.widget();
  }
  compat::NavigationPage page = compat::NavigationPage::create(content, page_title(child));
  // Owned from here on, so that a page the view does not take is not left floating.
  GRef<GObject> page_ref = GRef<GObject>::adopt(G_OBJECT(g_object_ref_sink(page.widget())));
  {
    GuardScope guard(record.guard);
    view->push(page);
  }
  record.pages.push_back(NavPageEntry{GRef<GtkWidget>::retain(child), node, std::move(page_ref)});
}

void navigation_view_detach(GtkWidget* child) {
  std::optional<WeakRef<GtkWidget>> wrapper =
      zun_spec::widget_table_take(nav_page_group().wrappers, child);
  if (!wrapper) return;
  if (GRef<GtkWidget> cell = wrapper->upgrade()) cell_forget_child(cell.get(), child);
}

std::optional<std::pair<int, int>> navigation_page_size(GtkWidget* child) {
  std::optional<WeakRef<GtkWidget>> wrapper = widget_table_get(nav_page_group().wrappers, child);
  if (!wrapper) return std::nullopt;
  GRef<GtkWidget> cell = wrapper->upgrade();
  if (!cell) return std::nullopt;
  const int width = gtk_widget_get_width(cell.get());
  const int height = gtk_widget_get_height(cell.get());
  if (width < 1 || height < 1) return std::nullopt;
  return std::pair<int, int>{width, height};
}

void navigation_view_pop(GtkWidget* container, NavContainerRecord& record) {
  if (record.kind != NavContainerKind::NavigationView) return;
  std::optional<compat::NavigationView> view = compat::NavigationView::from(container);
  if (!view) return;
  GuardScope guard(record.guard);
  view->pop();
}

void navigation_view_block_pop(NavContainerRecord& record, bool blocked) {
  if (record.kind != NavContainerKind::NavigationView || record.pages.empty()) return;
  GObject* last = record.pages.back().page.get();
  if (std::optional<compat::NavigationPage> page =
          compat::NavigationPage::from(last != nullptr ? GTK_WIDGET(last) : nullptr))
    page->set_can_pop(!blocked);
}

GRef<GtkWidget> navigation_view_listing(GtkWidget* child) {
  for (GRef<GtkWidget>& view : navigation_views()) {
    std::shared_ptr<NavContainerRecord> record = nav_container(view.get());
    if (record && std::any_of(record->pages.begin(), record->pages.end(),
                              [child](const NavPageEntry& e) { return e.child.get() == child; }))
      return std::move(view);
  }
  return {};
}

}  // namespace nav_detail

}  // namespace zun_toolkit_gtk
