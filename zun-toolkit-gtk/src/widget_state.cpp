#include <functional>

#include <zun_process/ffi_guard.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

using zun_spec::widget_table_new;

namespace {

GQuark marker_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-widget-tables");
  return quark;
}

// The marker's destroy notify: runs as the widget is finalised (its data is the widget's own
// address). After this thread's storage was torn down it does nothing.
void on_widget_finalized(gpointer widget) {
  zun_process::ffi_guard([widget] { zun_spec::run_widget_finalized_hooks(widget); });
}

void attach_marker(zun_spec::WidgetKey widget) {
  GObject* object = G_OBJECT(const_cast<void*>(widget));
  if (g_object_get_qdata(object, marker_quark()) != nullptr) return;
  g_object_set_qdata_full(object, marker_quark(), object, on_widget_finalized);
}

template <class V>
zun_spec::RemovalHandler<V> handler(void (*f)(V)) {
  return std::make_shared<std::function<void(V)>>(f);
}

template <class Group>
Group& group() {
  install_widget_lifetime_marker();
  return zun_spec::per_thread<Group>();
}

}  // namespace

void install_widget_lifetime_marker() {
  zun_spec::install_widget_tracker(attach_marker);
}

BackendWidgetState::BackendWidgetState()
    : button_looks(widget_table_new<ButtonLook>()),
      button_icons(widget_table_new<ButtonIconPart>()),
      color_bindings(widget_table_new<ColorBinding>()),
      focus_set_up(widget_table_new<bool>()),
      scale_data(widget_table_new<ScaleData>()),
      image_contents(widget_table_new<ImageContent>()),
      overflow_visible(widget_table_new<bool>()),
      surface_styles(widget_table_new<SurfaceEntry>(handler(remove_surface_provider))),
      input_states(widget_table_new<std::shared_ptr<InputState>>()),
      split_pane_slots(widget_table_new<ChildSlot>()),
      split_records(widget_table_new<std::shared_ptr<SplitRecord>>()),
      inspector_records(widget_table_new<std::shared_ptr<InspectorRecord>>()),
      inspector_pane_slots(widget_table_new<ChildSlot>()),
      context_menus(widget_table_new<SharedCallable>()),
      drag_nodes(widget_table_new<NodeId>()),
      fixed_layout_nodes(widget_table_new<NodeId>()),
      widget_set(widget_table_new<NoValue>()),
      special_key_widgets(widget_table_new<NoValue>()),
      deferred_calls(widget_table_new<SharedCallable>()) {}

HeaderBarGroup::HeaderBarGroup()
    : items(widget_table_new<HeaderBarItems>(handler(header_bar_release),
                                             zun_spec::OnFinalize::kDropValue)),
      header_bars(widget_table_new<GRef<AdwHeaderBar>>()) {}

MenuGroup::MenuGroup()
    : context_popovers(widget_table_new<GRef<GtkWidget>>(handler(release_context_popover),
                                                         zun_spec::OnFinalize::kDropValue)),
      context_gestures(widget_table_new<NoValue>()),
      row_popovers(widget_table_new<std::vector<GRef<GtkWidget>>>(
          handler(release_row_popovers), zun_spec::OnFinalize::kDropValue)),
      button_menus(widget_table_new<std::shared_ptr<zun_core::tree::MenuProvider>>()) {}

NavContainerGroup::NavContainerGroup()
    : containers(widget_table_new<std::shared_ptr<NavContainerRecord>>()),
      menu_labels(widget_table_new<NavMenuLabels>()),
      menus(widget_table_new<std::shared_ptr<NavMenuRecord>>(handler(release_nav_menu),
                                                             zun_spec::OnFinalize::kDropValue)) {}

BackendWidgetState& backend_widget_state() {
  return group<BackendWidgetState>();
}
ScrollContainers& scroll_containers() {
  return group<ScrollContainers>();
}
CircularProgress& circular_progress() {
  return group<CircularProgress>();
}
EventControllerWidgets& event_controller_widgets() {
  return group<EventControllerWidgets>();
}
GlideTickets& glide_tickets() {
  return group<GlideTickets>();
}
InputRecords& input_records() {
  return group<InputRecords>();
}
PickerGroup& picker_group() {
  return group<PickerGroup>();
}
HeaderBarGroup& header_bar_group() {
  return group<HeaderBarGroup>();
}
MenuGroup& menu_group() {
  return group<MenuGroup>();
}
CoverGroup& cover_group() {
  return group<CoverGroup>();
}
TextAreaGroup& text_area_group() {
  return group<TextAreaGroup>();
}
NavPageGroup& nav_page_group() {
  return group<NavPageGroup>();
}
NavContainerGroup& nav_container_group() {
  return group<NavContainerGroup>();
}
LabelGroup& label_group() {
  return group<LabelGroup>();
}
ListItemRows& list_item_rows() {
  return group<ListItemRows>();
}
ListGroup& list_group() {
  return group<ListGroup>();
}
ChildOrigins& child_origins() {
  return group<ChildOrigins>();
}
WidgetTransforms& widget_transforms() {
  return group<WidgetTransforms>();
}
DrawingData& drawing_data() {
  return group<DrawingData>();
}

void remove_surface_provider(SurfaceEntry style) {
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && style.provider) {
    gtk_style_context_remove_provider_for_display(display,
                                                  GTK_STYLE_PROVIDER(style.provider.get()));
  }
  // The provider, the style and the weak reference go with the value.
}

void header_bar_release(HeaderBarItems items) {
  for (GtkBox* box : {items.start_box.get(), items.end_box.get()}) {
    if (box == nullptr || !items.header_bar) continue;
    GtkWidget* w = GTK_WIDGET(box);
    if (gtk_widget_get_parent(w) != nullptr &&
        gtk_widget_is_ancestor(w, GTK_WIDGET(items.header_bar.get()))) {
      adw_header_bar_remove(items.header_bar.get(), w);
    }
  }
  // The header bar, the boxes, the item widgets and the suppress share go with the value.
}

void register_scroll_container(GtkWidget* scrolled_window) {
  zun_spec::widget_table_insert(scroll_containers().containers, scrolled_window,
                                WeakRef<GtkWidget>(scrolled_window));
}

bool any_glide_visible() {
  const WidgetTable<std::uint64_t>& tickets = glide_tickets().tickets;
  return zun_spec::widget_table_with(scroll_containers().containers,
                                     [&](const zun_spec::WidgetMap<WeakRef<GtkWidget>>& map) {
                                       for (const auto& [key, weak] : map) {
                                         if (!zun_spec::widget_table_contains(tickets, key))
                                           continue;
                                         GRef<GtkWidget> widget = weak.upgrade();
                                         if (widget && gtk_widget_get_mapped(widget.get()))
                                           return true;
                                       }
                                       return false;
                                     });
}

}  // namespace zun_toolkit_gtk

namespace zun_toolkit_gtk::scroll {

bool is_vertical_scroll_key(guint keyval) noexcept {
  switch (keyval) {
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return true;
    default:
      return false;
  }
}

std::uint64_t begin_glide(GtkWidget* scrolled_window) {
  GlideTickets& glides = glide_tickets();
  std::uint64_t ticket = ++glides.last_ticket;
  zun_spec::widget_table_insert(glides.tickets, scrolled_window, ticket);
  return ticket;
}

bool glide_current(GtkWidget* scrolled_window, std::uint64_t ticket) {
  return zun_spec::widget_table_get(glide_tickets().tickets, scrolled_window) == ticket;
}

std::optional<std::int64_t> end_glide_for_key(GtkWidget* scrolled_window, guint keyval) {
  if (!is_vertical_scroll_key(keyval)) return std::nullopt;
  zun_spec::widget_table_take(glide_tickets().tickets, scrolled_window);
  return g_get_monotonic_time() + kUserScrollGraceUs;
}

}  // namespace zun_toolkit_gtk::scroll
