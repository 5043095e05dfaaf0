#include <string>

#include <zun_spec/placeholder.hpp>
#include <zun_toolkit_gtk/pieces.hpp>

namespace zun_toolkit_gtk {

GtkWidget* create_piece_widget(const zun_spec::RendererRegistry& registry,
                               zun_spec::RendererContext& context, std::string_view kind,
                               const std::any& props, std::uint64_t node) {
  if (const zun_spec::RendererRecord* record = registry.find(kind)) {
    auto* widget = static_cast<GtkWidget*>(record->create(context, props, node));
    // A renderer that hands back a floating widget gives up that reference as well.
    if (widget != nullptr && g_object_is_floating(widget)) g_object_ref_sink(widget);
    return widget;
  }
  return placeholder_widget(kind, true);
}

GtkWidget* placeholder_widget(std::string_view kind, bool warn) {
  if (warn) zun_spec::placeholder::warn_missing_renderer(kind, kToolkitName);
  std::string text = zun_spec::placeholder::placeholder_label(kind);
  return GTK_WIDGET(g_object_ref_sink(gtk_label_new(text.c_str())));
}

void update_piece_widget(const zun_spec::RendererRegistry& registry,
                         zun_spec::RendererContext& context, GtkWidget* widget,
                         std::string_view kind, const std::any& props) {
  if (const zun_spec::RendererRecord* record = registry.find(kind)) {
    record->update(context, widget, props);
  }
}

namespace {

// The widget's own margins along one axis, which GTK adds outside its size request.
int margins_along(GtkWidget* widget, GtkOrientation orientation) {
  return orientation == GTK_ORIENTATION_HORIZONTAL
             ? gtk_widget_get_margin_start(widget) + gtk_widget_get_margin_end(widget)
             : gtk_widget_get_margin_top(widget) + gtk_widget_get_margin_bottom(widget);
}

int natural_along(GtkWidget* widget, GtkOrientation orientation) {
  int natural = 0;
  gtk_widget_measure(widget, orientation, -1, nullptr, &natural, nullptr, nullptr);
  return natural;
}

}  // namespace

zun_spec::PieceSize measure_piece_widget(const zun_spec::RendererRegistry& registry,
                                         zun_spec::RendererContext& context, GtkWidget* widget,
                                         std::string_view kind,
                                         const zun_spec::SizeProposal& proposal) {
  if (const zun_spec::RendererRecord* record = registry.find(kind);
      record != nullptr && record->measure != nullptr) {
    return record->measure(context, widget, proposal);
  }
  // A size request raises the widget's minimum, and so its natural size, to at least the
  // request: a natural size above the request (or no request) is the widget's own. Changing the
  // request queues a resize of the window, so it is cleared for the measurement only where it
  // may hide the natural size; GTK offers no way to measure without it.
  int request[2] = {-1, -1};
  gtk_widget_get_size_request(widget, &request[0], &request[1]);
  const GtkOrientation axes[2] = {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL};
  int natural[2] = {0, 0};
  bool hidden = false;
  for (int i = 0; i < 2; ++i) {
    natural[i] = natural_along(widget, axes[i]);
    if (request[i] > 0 && natural[i] - margins_along(widget, axes[i]) <= request[i]) hidden = true;
  }
  if (hidden) {
    gtk_widget_set_size_request(widget, -1, -1);
    for (int i = 0; i < 2; ++i)
      natural[i] = natural_along(widget, axes[i]);
    gtk_widget_set_size_request(widget, request[0], request[1]);
  }
  return {static_cast<double>(natural[0]), static_cast<double>(natural[1])};
}

void unmount_piece_widget(const zun_spec::RendererRegistry& registry,
                          zun_spec::RendererContext& context, GtkWidget* widget,
                          std::string_view kind) {
  if (const zun_spec::RendererRecord* record = registry.find(kind);
      record != nullptr && record->unmount != nullptr) {
    record->unmount(context, widget);
  }
}

}  // namespace zun_toolkit_gtk
