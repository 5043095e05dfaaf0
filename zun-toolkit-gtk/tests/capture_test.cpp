// Window snapshots on real windows: the PNG the tree's snapshot operation hands the autodrive
// and the automation host, at the window's size or scaled, and the answers when there is nothing
// to capture.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/tree.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/capture.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::tree::ElementTreeOps;

// A decoded PNG: its size and the colour of its centre pixel as 0xRRGGBB.
struct Image {
  int width = 0;
  int height = 0;
  std::uint32_t centre = 0;
};

Image decode(const std::vector<std::uint8_t>& png) {
  GBytes* bytes = g_bytes_new(png.data(), png.size());
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  if (texture == nullptr) {
    ADD_FAILURE() << "not a PNG";
    return {};
  }
  Image image{gdk_texture_get_width(texture), gdk_texture_get_height(texture), 0};
  const auto stride = static_cast<gsize>(image.width) * 4;
  std::vector<guchar> pixels(stride * static_cast<gsize>(image.height));
  gdk_texture_download(texture, pixels.data(), stride);
  g_object_unref(texture);
  // GDK's memory format here is premultiplied B, G, R, A bytes (little-endian ARGB32).
  const guchar* p = pixels.data() + stride * static_cast<gsize>(image.height / 2) +
                    static_cast<gsize>(image.width / 2) * 4;
  image.centre = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  return image;
}

class WindowSnapshot : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, ".zun-test-red { background: #ff0000; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_add_css_class(content_, "zun-test-red");
  }
  void TearDown() override {
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
  }

  // The content in a window of that size, once GTK has allocated it.
  void show(int width, int height) {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_set_child(GTK_WINDOW(window_), content_);
    gtk_window_present(GTK_WINDOW(window_));
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(content_) == width; }));
    backend_->content_root = GRef<GtkWidget>::retain(content_);
  }

  std::shared_ptr<GtkBackend> backend_ =
      std::make_shared<GtkBackend>(zun_spec::register_renderers({}));
  GtkWidget* content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* window_ = nullptr;
  ElementTreeOps ops_{zun_core::tree::new_tree(backend_, retain_widget(content_), 320, 200)};
};

TEST_F(WindowSnapshot, TheWindowIsCapturedAtItsSizeOrScaled) {
  show(320, 200);
  zun::testing::ScopedEnv env;
  struct Case {
    const char* scale;  // ZUN_CAPTURE_SCALE; null: unset
    int width;
    int height;
  };
  for (const Case& c : {Case{nullptr, 320, 200}, Case{"2", 640, 400}, Case{"9", 320, 200}}) {
    if (c.scale != nullptr) env.set("ZUN_CAPTURE_SCALE", c.scale);
    zun_core::tree::BytesOrError png = ops_.snapshot_window_png();
    ASSERT_TRUE(png.ok()) << png.error();
    const Image image = decode(png.value());
    EXPECT_EQ(image.width, c.width) << (c.scale ? c.scale : "unscaled");
    EXPECT_EQ(image.height, c.height) << (c.scale ? c.scale : "unscaled");
    EXPECT_EQ(image.centre, 0xff0000u) << "the window's content is drawn";
  }
}

TEST_F(WindowSnapshot, TheRootHoldsTheWholeWindow) {
  show(320, 200);
  zun_core::tree::BytesOrError png = ops_.snapshot_root_png();
  ASSERT_TRUE(png.ok()) << png.error();
  const Image image = decode(png.value());
  EXPECT_GE(image.width, 320);
  EXPECT_GE(image.height, 200);
}

TEST_F(WindowSnapshot, NothingToCaptureIsAnErrorText) {
  EXPECT_EQ(ops_.snapshot_window_png().error(), "no window");
  EXPECT_EQ(ops_.snapshot_root_png().error(), "no window");
  backend_->content_root = GRef<GtkWidget>::retain(content_);
  EXPECT_EQ(ops_.snapshot_window_png().error(), "zero-size window") << "never shown";
  EXPECT_EQ(ops_.snapshot_root_png().error(), "no window root");
}

}  // namespace
}  // namespace zun_toolkit_gtk
