// Screenshots and pixel samples of a real GTK window over the loopback socket: the host waits
// for the toolkit's next painted frame, then takes the window's picture, which its PNG reader
// reads.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/scoped_env.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/png.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_spec/base64.hpp>
#include <zun_spec/props.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

#include "gtk_host_test.hpp"

namespace {

using nlohmann::json;
using zun_automation_gtk::round_trip;
using zun_core::tree::ElementTreeOps;
using zun_core::tree::NodeId;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;

// Puts up a 400 by 300 window with a teal ground and one fixed-size button, then checks pictures
// of it against those known sizes and colours. One test sends screenshot and sample_pixel steps
// over the socket and compares the two answers with each other; the other calls snapshot_window
// directly at two capture scales. SetUp hands the finished tree to install_tree, and both ways of
// taking a picture work on that installed tree. It then waits until GTK has given the content its
// width, because the expected numbers rest on a window that has been laid out.
class CaptureOnGtk : public zun_automation_gtk::GtkHostTest {
 protected:
  void SetUp() override {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, ".zun-test-teal { background: #008080; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider, so the style stays in force after this
    // one is given up.
    g_object_unref(css);
    auto backend = zun_toolkit_gtk::register_renderers({});
    GtkWidget* root = gtk_fixed_new();
    gtk_widget_add_css_class(root, "zun-test-teal");
    // The window's content, as the shell names it for the pictures of the main window.
    backend->content_root = zun_toolkit_gtk::GRef<GtkWidget>::retain(root);
    auto ops = std::make_unique<ElementTreeOps>(
        zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(root), 400, 300));
    // The button is 120 by 30 in the top left corner of the content, which puts its centre at (60,
    // 15). The screenshot test reads that point, so a change of size here must be made there too.
    swatch_ = ops->create_node(
        "zun.button", zun_spec::ButtonProps{"Swatch"}, zun_core::testing::fixed_size(120, 30),
        zun_core::tree::LayoutProps{}, true, false, zun_reactive::root_owner());
    ops->append_child(ops->tree.first_root(), swatch_);
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window_), root);
    gtk_window_present(GTK_WINDOW(window_));
    // Layout runs while ops still owns the tree; the move into install_tree below leaves ops null.
    ops->layout_if_needed();
    zun_core::tree::install_tree(std::move(ops));
    // This works on the installed tree, so it has to follow install_tree. The name is the id that
    // the sample_pixel steps look up.
    zun_core::tree::set_node_accessibility(swatch_, "swatch");
    // Presenting a window does not size its widgets at once; that happens as the main loop runs.
    // Without the wait the width could still be 0 when a test asks for a picture.
    ASSERT_TRUE(
        zun_toolkit_gtk::testing::wait_for([root] { return gtk_widget_get_width(root) == 400; }));
  }

  void TearDown() override {
    zun_core::tree::install_tree(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  NodeId swatch_;
  GtkWidget* window_ = nullptr;
};

TEST_F(CaptureOnGtk, ScreenshotsAndPixelSamplesReadThePaintedWindow) {
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  std::optional<zun_script::png::Pixel> centre;  // of the swatch, in the screenshot
  // Both ways of taking the screenshot must answer ok, but only the in-process picture is decoded
  // and measured.
  for (bool in_process : {true, false}) {
    const json shot = round_trip(
        client, json{{"op", "screenshot"}, {"name", "main"}, {"in_process", in_process}});
    EXPECT_EQ(shot["ok"], true) << shot.dump();
    if (!in_process) continue;
    ASSERT_TRUE(shot.contains("png_base64")) << shot.dump();
    std::optional<std::vector<std::uint8_t>> png =
        zun_spec::base64_decode(shot["png_base64"].get<std::string>());
    ASSERT_TRUE(png);
    auto image = zun_script::png::read_png(*png);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image.value().width, 400u);
    EXPECT_EQ(image.value().height, 300u);
    // Half of 120 by half of 30: the middle of the button at a scale of 1.
    auto pixel = zun_script::png::sample_png_pixel(image.value(), 60, 15);
    ASSERT_TRUE(pixel.ok()) << pixel.error();
    centre = pixel.value();
  }
  // Filled by the in-process pass alone; the colour below is made from it, so the test stops here
  // if that pass left nothing.
  ASSERT_TRUE(centre);

  // The sample reads the same picture: the swatch's centre has the screenshot's colour.
  const std::string color =
      fmt::format("#{:02x}{:02x}{:02x}", centre->red, centre->green, centre->blue);
  // In this step x and y are fractions of the node, not pixels: 0.5 and 0.5 of 120 by 30 is again
  // (60, 15). The colour is sent as two hex digits a channel, so red 0, green 128, blue 128 would
  // be "#008080".
  const json sample = round_trip(
      client,
      json{{"op", "sample_pixel"}, {"id", "swatch"}, {"x", 0.5}, {"y", 0.5}, {"color", color}});
  EXPECT_EQ(sample["ok"], true) << sample.dump();
  EXPECT_FALSE(sample.contains("data")) << "the pixel was read: " << sample.dump();

  // A bad colour is refused before the toolkit is asked anything.
  const json bad = round_trip(
      client,
      json{{"op", "sample_pixel"}, {"id", "swatch"}, {"x", 0.5}, {"y", 0.5}, {"color", "ffffff0"}});
  // The text lacks the leading # and has seven digits. Sending it again could not help, hence the
  // reply is not retryable.
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["error"], "sample_pixel: \"ffffff0\" is not #rrggbb");
  EXPECT_EQ(bad["retryable"], false);
}

TEST_F(CaptureOnGtk, TheHostReadsTheToolkitsWindowPicture) {
  zun::testing::ScopedEnv env;
  for (const char* scale : {"1", "2"}) {
    // Set before each snapshot, so that the same window is pictured once at each scale.
    env.set("ZUN_CAPTURE_SCALE", scale);
    const zun_core::tree::BytesOrError png =
        zun_core::tree::snapshot_window(zun_core::tree::first_root());
    ASSERT_TRUE(png.ok()) << png.error();
    auto image = zun_script::png::read_png(png.value());
    ASSERT_TRUE(image.ok()) << image.error();
    // At "2" the picture is 800 by 600 and the sampled point moves from (300, 250) to (600, 500),
    // the same spot in the window.
    const std::uint64_t factor = scale[0] == '2' ? 2 : 1;
    EXPECT_EQ(image.value().width, 400 * factor);
    EXPECT_EQ(image.value().height, 300 * factor);
    // Far from the button in the top left corner: the content's own background.
    auto pixel = zun_script::png::sample_png_pixel(image.value(), 300 * factor, 250 * factor);
    ASSERT_TRUE(pixel.ok()) << pixel.error();
    // 0x80 in green and blue is the #008080 of the style sheet, and 255 is full opacity.
    EXPECT_EQ(pixel.value(), (zun_script::png::Pixel{0, 0x80, 0x80, 255})) << scale;
  }
}

}  // namespace
