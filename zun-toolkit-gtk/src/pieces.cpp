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
  zun_spec::placeholder::warn_missing_renderer(kind, kToolkitName);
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

zun_spec::PieceSize measure_piece_widget(const zun_spec::RendererRegistry& registry,
                                         zun_spec::RendererContext& context, GtkWidget* widget,
                                         std::string_view kind,
                                         const zun_spec::SizeProposal& proposal) {
  if (const zun_spec::RendererRecord* record = registry.find(kind);
      record != nullptr && record->measure != nullptr) {
    return record->measure(context, widget, proposal);
  }
  int request_w = -1;
  int request_h = -1;
  gtk_widget_get_size_request(widget, &request_w, &request_h);
  gtk_widget_set_size_request(widget, -1, -1);
  int natural_w = 0;
  int natural_h = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_w, nullptr, nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural_h, nullptr, nullptr);
  gtk_widget_set_size_request(widget, request_w, request_h);
  return {static_cast<double>(natural_w), static_cast<double>(natural_h)};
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
