// Window snapshots: widgets rendered into PNG bytes.

#include <optional>
#include <string>
#include <utility>

#include <adwaita.h>

#include <zun_spec/capture.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/capture.hpp>
#include <zun_toolkit_gtk/theme.hpp>

namespace zun_toolkit_gtk {

namespace tree = zun_core::tree;

namespace {

tree::BytesOrError failure(const char* text) {
  return zun::Err(std::string(text));
}

// What shows under the transparent areas of a scaled capture.
GdkRGBA window_background() {
  if (is_dark()) return GdkRGBA{34.0f / 255.0f, 34.0f / 255.0f, 38.0f / 255.0f, 1.0f};
  return GdkRGBA{250.0f / 255.0f, 250.0f / 255.0f, 251.0f / 255.0f, 1.0f};
}

}  // namespace

tree::BytesOrError snapshot_widget_png(GtkWidget* widget) {
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  if (width <= 0 || height <= 0) return failure("zero-size window");

  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  g_object_unref(paintable);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return failure("empty render node");

  std::optional<graphene_rect_t> viewport;
  if (std::optional<double> scale = zun_spec::capture_scale_from_env()) {
    const auto s = static_cast<float>(*scale);
    GtkSnapshot* scaled = gtk_snapshot_new();
    gtk_snapshot_scale(scaled, s, s);
    const GdkRGBA background = window_background();
    graphene_rect_t area;
    graphene_rect_init(&area, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    gtk_snapshot_append_color(scaled, &background, &area);
    gtk_snapshot_append_node(scaled, node);
    gsk_render_node_unref(node);
    node = gtk_snapshot_free_to_node(scaled);
    if (node == nullptr) return failure("empty render node");
    viewport.emplace();
    graphene_rect_init(&*viewport, 0.0f, 0.0f, static_cast<float>(width) * s,
                       static_cast<float>(height) * s);
  }

  GtkNative* native = gtk_widget_get_native(widget);
  GskRenderer* renderer = native != nullptr ? gtk_native_get_renderer(native) : nullptr;
  if (renderer == nullptr) {
    gsk_render_node_unref(node);
    return failure(native == nullptr ? "no native" : "no renderer");
  }
  GdkTexture* texture =
      gsk_renderer_render_texture(renderer, node, viewport ? &*viewport : nullptr);
  gsk_render_node_unref(node);
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
  tree::Bytes bytes(data, data + size);
  g_bytes_unref(png);
  return zun::Ok(std::move(bytes));
}

// --- the backend's snapshot operations ---

tree::BytesOrError GtkBackend::snapshot_window_png(tree::ElementTree&) {
  if (!content_root) return failure("no window");
  return snapshot_widget_png(content_root.get());
}

tree::BytesOrError GtkBackend::snapshot_root_png(tree::ElementTree&) {
  if (!content_root) return failure("no window");
  GtkRoot* root = gtk_widget_get_root(content_root.get());
  if (root == nullptr) return failure("no window root");
  return snapshot_widget_png(GTK_WIDGET(root));
}

}  // namespace zun_toolkit_gtk
