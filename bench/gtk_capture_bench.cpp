// The capture path of the automation host's screenshot loops, beside the same rendering done
// directly:
//
//   capture   zun_toolkit_gtk::snapshot_widget_png of a 1280x800 window's content (its paintable
//             snapshot, the window's renderer, PNG encoding)
//   direct    gsk_renderer_render_texture of the same widget's render node and
//             gdk_texture_save_to_png_bytes, with the node made ahead
//
// Needs a display (xvfb-run -a). Prints the median time of each over the rounds and their ratio
// (goal: within 2).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun_toolkit_gtk/capture.hpp>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kRounds = 31;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A window's worth of content: rows of labels, buttons and entries.
GtkWidget* build_content() {
  GtkWidget* grid = gtk_grid_new();
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 6; ++column) {
      const std::string text = "Row " + std::to_string(row) + " item " + std::to_string(column);
      GtkWidget* cell = nullptr;
      switch ((row + column) % 3) {
        case 0:
          cell = gtk_label_new(text.c_str());
          break;
        case 1:
          cell = gtk_button_new_with_label(text.c_str());
          break;
        default:
          cell = gtk_entry_new();
          gtk_editable_set_text(GTK_EDITABLE(cell), text.c_str());
          break;
      }
      gtk_widget_set_hexpand(cell, TRUE);
      gtk_grid_attach(GTK_GRID(grid), cell, column, row, 1, 1);
    }
  }
  return grid;
}

}  // namespace

int main() {
  gtk_init();
  adw_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GtkWidget* content = build_content();
  gtk_window_set_child(GTK_WINDOW(window), content);
  gtk_window_present(GTK_WINDOW(window));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gtk_widget_get_width(content) != kWidth && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  if (gtk_widget_get_width(content) != kWidth) {
    std::fprintf(stderr, "the window was not allocated at %dx%d\n", kWidth, kHeight);
    return 1;
  }
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(content));

  std::vector<double> capture;
  std::vector<double> direct;
  std::size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    zun_core::tree::BytesOrError png = zun_toolkit_gtk::snapshot_widget_png(content);
    capture.push_back(seconds_since(start));
    if (!png.ok()) {
      std::fprintf(stderr, "capture failed: %s\n", png.error().c_str());
      return 1;
    }
    bytes = png.value().size();

    GdkPaintable* paintable = gtk_widget_paintable_new(content);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, kWidth, kHeight);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    start = std::chrono::steady_clock::now();
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    GBytes* direct_png = gdk_texture_save_to_png_bytes(texture);
    direct.push_back(seconds_since(start));
    g_bytes_unref(direct_png);
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }

  const double c = median(capture) * 1e3;
  const double d = median(direct) * 1e3;
  std::printf("window %dx%d, rounds %d, PNG %zu bytes\n", kWidth, kHeight, kRounds, bytes);
  std::printf("capture  %8.3f ms (median)\n", c);
  std::printf("direct   %8.3f ms (median)\n", d);
  std::printf("ratio capture / direct: %.2f (goal: within 2)\n", c / d);
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
