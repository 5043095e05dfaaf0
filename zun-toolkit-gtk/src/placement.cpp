// Child attachment, detachment and placement, the removal of dead widgets, and the shown covers.

#include <algorithm>
#include <cmath>

#include <adwaita.h>

#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/animation.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

namespace zun_toolkit_gtk {

using zun_core::tree::NodeTransform;
using zun_geometry::Rect;
using zun_spec::widget_table_get;
using zun_spec::widget_table_insert;

namespace {

// A size request for GTK: at most the int range, NaN as 0, and never negative: GTK refuses
// requests below -1 (which itself means "none").
int request(double whole) {
  return std::max(zun::sat_cast<int>(whole), 0);
}

// Rounded half away from zero.
int rounded(double value) {
  return request(std::round(value));
}

// The split or inspector whose place cell that is: place cell -> paned -> wrapper.
GtkWidget* two_place_container_of(GtkWidget* place) {
  GtkWidget* paned = place != nullptr ? gtk_widget_get_parent(place) : nullptr;
  return paned != nullptr && GTK_IS_PANED(paned) ? gtk_widget_get_parent(paned) : nullptr;
}

// Attaches to a place of a split or an inspector: the child's recorded place, else the end
// place for position 1 and the start place otherwise.
template <class Record>
void attach_to_place(Record& record, const zun_spec::WidgetTable<ChildSlot>& slots,
                     GtkWidget* child, std::uint64_t position) {
  const std::optional<ChildSlot> recorded = widget_table_get(slots, child);
  const std::uint8_t slot = recorded ? (recorded->slot == 1 ? 1 : 0) : (position == 1 ? 1 : 0);
  gtk_widget_set_parent(child, record.places[slot].get());
  record.children.push_back(
      PaneChild{recorded ? recorded->node : 0, slot, GRef<GtkWidget>::retain(child)});
}

// Takes the matching entries out of a child list. They are released by the caller after the
// list is no longer borrowed: releasing may finalise a widget, which runs the widget-removed hooks.
template <class Pred>
std::vector<PaneChild> take_children(std::vector<PaneChild>& children, Pred matches) {
  std::vector<PaneChild> removed;
  for (PaneChild& c : children) {
    if (matches(c)) removed.push_back(std::move(c));
  }
  std::erase_if(children, [](const PaneChild& c) { return !c.widget; });
  return removed;
}

// Takes the child out of its place and out of the child list, together with every other entry
// of its node. It leaves the place that holds it (a child without a recorded place may sit in
// either), and an unrecorded child (node 0) takes only its own entries along.
template <class Record>
void detach_from_place(Record& record, const zun_spec::WidgetTable<ChildSlot>& slots,
                       GtkWidget* child) {
  const ChildSlot recorded = widget_table_get(slots, child).value_or(ChildSlot{});
  GtkWidget* place = record.places[recorded.slot == 1 ? 1 : 0].get();
  for (const GRef<GtkWidget>& p : record.places) {
    if (gtk_widget_get_parent(child) == p.get()) place = p.get();
  }
  cell_forget_child(place, child);
  take_children(record.children, [&](const PaneChild& c) {
    return recorded.node != 0 ? c.node == recorded.node : c.widget.get() == child;
  });
}

// A dead widget leaves the child list of the split or inspector whose place held it.
void forget_pane_child(GtkWidget* place, GtkWidget* widget) {
  GtkWidget* container = two_place_container_of(place);
  if (container == nullptr) return;
  const auto same = [widget](const PaneChild& c) { return c.widget.get() == widget; };
  if (auto split = widget_table_get(backend_widget_state().split_records, container))
    take_children((*split)->children, same);
  else if (auto inspector = widget_table_get(backend_widget_state().inspector_records, container))
    take_children((*inspector)->children, same);
}

void record_origin(GtkWidget* widget, double x, double y) {
  widget_table_insert(child_origins().origins, widget,
                      std::array<float, 2>{static_cast<float>(x), static_cast<float>(y)});
}

}  // namespace

GtkWidget* content_widget(GtkWidget* widget) {
  if (!GTK_IS_SCROLLED_WINDOW(widget)) return widget;
  GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
  if (child == nullptr) return widget;
  if (GTK_IS_VIEWPORT(child)) {
    if (GtkWidget* inner = gtk_viewport_get_child(GTK_VIEWPORT(child))) return inner;
  }
  return child;
}

void propagate_visible_overflow(GtkWidget* child) {
  const zun_spec::WidgetTable<bool>& marks = backend_widget_state().overflow_visible;
  if (widget_table_get(marks, child) != true) return;
  for (GtkWidget* a = gtk_widget_get_parent(child); a != nullptr; a = gtk_widget_get_parent(a)) {
    const std::optional<bool> mark = widget_table_get(marks, a);
    if (!mark || *mark) return;
    widget_table_insert(marks, a, true);
    gtk_widget_set_overflow(a, GTK_OVERFLOW_VISIBLE);
  }
}

// --- attach and detach ---

void attach_child(GtkWidget* parent, GtkWidget* child, std::uint64_t position) {
  if (parent == nullptr || child == nullptr) return;
  if (GTK_IS_EXPANDER(parent)) {
    gtk_expander_set_child(GTK_EXPANDER(parent), child);
    return;
  }
  // A sheet's dialog is built around its content root when the first child arrives.
  if (std::shared_ptr<SheetWindow> sheet = shell::sheet_of_content(parent))
    shell::build_sheet(sheet);
  // A navigation menu gives its items to the nearest tabs or view stack above it.
  if (std::optional<NavMenuLabels> labels =
          widget_table_get(nav_container_group().menu_labels, child))
    apply_nav_menu_labels(parent, *labels);
  if (nav_container_attach(parent, child, position)) {
    queue_page_sizes(parent);
    return;
  }
  BackendWidgetState& state = backend_widget_state();
  if (auto split = widget_table_get(state.split_records, parent)) {
    attach_to_place(**split, state.split_pane_slots, child, position);
    return;
  }
  if (auto inspector = widget_table_get(state.inspector_records, parent)) {
    attach_to_place(**inspector, state.inspector_pane_slots, child, position);
    queue_inspector_sizes(parent);
    return;
  }
  GtkWidget* content = content_widget(parent);
  if (GTK_IS_FIXED(content)) {
    gtk_fixed_put(GTK_FIXED(content), child, 0.0, 0.0);
    propagate_visible_overflow(child);
  } else if (is_zun_cell(content)) {
    gtk_widget_set_parent(child, content);
  }
}

void detach_child(GtkWidget* parent, GtkWidget* child) {
  if (parent == nullptr || child == nullptr) return;
  if (GTK_IS_EXPANDER(parent)) {
    if (gtk_expander_get_child(GTK_EXPANDER(parent)) == child)
      gtk_expander_set_child(GTK_EXPANDER(parent), nullptr);
    return;
  }
  if (nav_container_detach(parent, child)) return;
  BackendWidgetState& state = backend_widget_state();
  if (auto split = widget_table_get(state.split_records, parent)) {
    detach_from_place(**split, state.split_pane_slots, child);
    return;
  }
  if (auto inspector = widget_table_get(state.inspector_records, parent)) {
    detach_from_place(**inspector, state.inspector_pane_slots, child);
    return;
  }
  GtkWidget* content = content_widget(parent);
  if (GTK_IS_FIXED(content)) {
    if (gtk_widget_get_parent(child) == content) gtk_fixed_remove(GTK_FIXED(content), child);
  } else if (is_zun_cell(content)) {
    cell_forget_child(content, child);
  }
}

// --- removal ---

void remove_widget(GtkBackend& backend, GtkWidget* widget) {
  if (widget == nullptr) return;
  // Kept alive to the end: leaving its parent may drop the last reference but this one.
  GRef<GtkWidget> hold = GRef<GtkWidget>::retain(widget);
  zun_spec::widget_table_take(list_item_rows().records, widget);

  std::vector<GRef<GtkWindow>> hosted;
  std::erase_if(backend.hosting_windows, [&](GtkBackend::HostingWindow& h) {
    if (h.widget != widget) return false;
    hosted.push_back(std::move(h.window));
    return true;
  });
  for (const GRef<GtkWindow>& window : hosted) {
    zun_spec::run_widget_removed_hooks(window.get());
    gtk_window_destroy(window.get());
  }

  // A page whose node died leaves its container (a tab closes with it), while the page tables
  // still know it.
  forget_nav_page(widget);
  // Taken out before the widget's hooks (which would drop it unseen) and released after them.
  std::optional<std::shared_ptr<ListState>> list =
      zun_spec::widget_table_take(list_group().lists, widget);
  zun_spec::run_widget_removed_hooks(widget);
  if (list && *list) release_list_state(**list);

  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr) return;
  if (ADW_IS_VIEW_STACK(parent)) {
    adw_view_stack_remove(ADW_VIEW_STACK(parent), widget);
  } else if (GTK_IS_FIXED(parent)) {
    gtk_fixed_remove(GTK_FIXED(parent), widget);
  } else if (is_zun_cell(parent)) {
    cell_forget_child(parent, widget);
    forget_pane_child(parent, widget);
  }
}

// --- placement ---

void place_widget(GtkWidget* widget, const Rect& rect,
                  const std::optional<zun_core::tree::Transition>& transition) {
  if (widget == nullptr) return;
  if (zun_spec::widget_table_contains(nav_page_group().roots, widget)) return;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent != nullptr && is_zun_cell(parent)) {
    record_origin(widget, rect.x, rect.y);
    cell_place_child(parent, widget, rect);
    return;
  }
  // A navigation container (three columns excepted, whose cells report their own sizes) tells
  // its pages their sizes once it is placed.
  const std::shared_ptr<NavContainerRecord> nav = nav_container(widget);
  const bool report = nav && nav->kind != NavContainerKind::Columns;
  if (parent != nullptr && GTK_IS_FIXED(parent)) {
    place_fixed_child_animated(GTK_FIXED(parent), widget, rect, report ? std::nullopt : transition);
  } else {
    gtk_widget_set_size_request(widget, rounded(rect.width), rounded(rect.height));
    resize_node_style(widget, rect.width, rect.height);
  }
  if (report)
    queue_page_sizes(widget, PageSize{static_cast<double>(rounded(rect.width)),
                                      static_cast<double>(rounded(rect.height))});
}

void place_fixed_child(GtkFixed* fixed, GtkWidget* child, const Rect& rect) {
  record_origin(child, rect.x, rect.y);
  gtk_fixed_move(fixed, child, rect.x, rect.y);
  if (std::optional<NodeTransform> transform =
          widget_table_get(widget_transforms().transforms, child);
      transform && !transform->is_identity()) {
    set_fixed_child_transform(fixed, child, *transform, rect.width, rect.height);
  }
  size_fixed_child(child, rounded(rect.width), rounded(rect.height));
  resize_node_style(child, rect.width, rect.height);
}

void size_fixed_child(GtkWidget* child, int width, int height) {
  // The backend's own fixed layouts allocate the child exactly this size; a size request in any
  // other fixed layout is only a least size (GTK gives a child at least its own minimum).
  if (!fixed_set_child_size(gtk_widget_get_parent(child), child, width, height))
    gtk_widget_set_size_request(child, std::max(width, 0), std::max(height, 0));
}

void place_fixed_child_animated(GtkFixed* fixed, GtkWidget* child, const Rect& rect,
                                const std::optional<zun_core::tree::Transition>& transition) {
  animate_frame(fixed, child, rect, transition);
}

void set_fixed_child_transform(GtkFixed* fixed, GtkWidget* child, const NodeTransform& transform,
                               double width, double height) {
  const std::array<float, 2> origin =
      widget_table_get(child_origins().origins, child).value_or(std::array<float, 2>{});
  GskTransform* t = nullptr;
  if (transform.is_identity()) {
    const graphene_point_t at = GRAPHENE_POINT_INIT(origin[0], origin[1]);
    t = gsk_transform_translate(nullptr, &at);
  } else {
    const double w = width > 0.0 ? width : gtk_widget_get_width(child);
    const double h = height > 0.0 ? height : gtk_widget_get_height(child);
    const float px = static_cast<float>(w * transform.anchor_x);
    const float py = static_cast<float>(h * transform.anchor_y);
    const graphene_point_t to =
        GRAPHENE_POINT_INIT(static_cast<float>(origin[0] + px + transform.translate_x),
                            static_cast<float>(origin[1] + py + transform.translate_y));
    const graphene_point_t back = GRAPHENE_POINT_INIT(-px, -py);
    t = gsk_transform_translate(nullptr, &to);
    t = gsk_transform_rotate(t, static_cast<float>(transform.rotation));
    t = gsk_transform_scale(t, static_cast<float>(transform.scale_x),
                            static_cast<float>(transform.scale_y));
    t = gsk_transform_translate(t, &back);
  }
  gtk_fixed_set_child_transform(fixed, child, t);
  gsk_transform_unref(t);
}

void set_widget_transform(GtkWidget* widget, const NodeTransform& transform,
                          const std::optional<zun_core::tree::Transition>& transition, double width,
                          double height) {
  GtkWidget* parent = widget != nullptr ? gtk_widget_get_parent(widget) : nullptr;
  if (parent == nullptr || !GTK_IS_FIXED(parent)) return;
  animate_transform(GTK_FIXED(parent), widget, transform, width, height, transition);
}

void set_widget_size_request(GtkWidget* widget, double width, double height) {
  if (widget == nullptr) return;
  gtk_widget_set_size_request(widget, request(std::ceil(width)), request(std::ceil(height)));
}

void set_size_request(GtkWidget* widget, double width, double height) {
  if (widget == nullptr) return;
  GtkWidget* content = content_widget(widget);
  if (content == widget) return;
  gtk_widget_set_size_request(content, rounded(width), rounded(height));
}

// --- covers ---

void layout_covers(double width, double height) {
  const double half = std::floor(height / 2.0);
  for (const ShownCover& c : shown_covers()) {
    GtkWidget* cover = c.widget.get();
    const bool half_height = zun_spec::widget_table_contains(cover_group().half_height, cover);
    const double y = half_height ? height - half : 0.0;
    const double h = half_height ? half : height;
    if (GtkWidget* parent = gtk_widget_get_parent(cover); parent != nullptr && GTK_IS_FIXED(parent))
      gtk_fixed_move(GTK_FIXED(parent), cover, 0.0, y);
    size_fixed_child(cover, request(width), request(h));
    dispatch_native_event(c.node, zun_core::SizeChanged{width, h});
  }
}

// --- the backend's entry points ---

void GtkBackend::attach_child(const zun_core::Widget& parent, const zun_core::Widget& child,
                              std::uint64_t position) {
  zun_toolkit_gtk::attach_child(gtk_widget_of(parent), gtk_widget_of(child), position);
}

void GtkBackend::detach_child(zun_core::tree::ElementTree&, const zun_core::Widget& parent,
                              const zun_core::Widget& child) {
  zun_toolkit_gtk::detach_child(gtk_widget_of(parent), gtk_widget_of(child));
}

void GtkBackend::remove_widget(zun_core::tree::ElementTree&, zun_core::Widget widget) {
  zun_toolkit_gtk::remove_widget(*this, gtk_widget_of(widget));
}

void GtkBackend::place_widget(const zun_core::Widget& widget, const zun_core::tree::Rect& rect,
                              const std::optional<zun_core::tree::Transition>& transition) {
  zun_toolkit_gtk::place_widget(gtk_widget_of(widget), rect, transition);
}

void GtkBackend::set_widget_size_request(const zun_core::Widget& widget, double width,
                                         double height) {
  zun_toolkit_gtk::set_widget_size_request(gtk_widget_of(widget), width, height);
}

void GtkBackend::set_size_request(const zun_core::Widget& widget, double width, double height) {
  zun_toolkit_gtk::set_size_request(gtk_widget_of(widget), width, height);
}

void GtkBackend::set_transform(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                               std::shared_ptr<const NodeTransform> transform,
                               const std::optional<zun_core::tree::Transition>& transition,
                               double width, double height) {
  if (transform) set_widget_transform(gtk_widget_of(widget), *transform, transition, width, height);
}

}  // namespace zun_toolkit_gtk
