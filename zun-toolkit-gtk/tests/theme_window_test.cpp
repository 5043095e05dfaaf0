// A theme change in a real application window: a styled container, a tinted button and a label in
// a role colour follow the switch to the dark style after one appearance refresh.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_geometry/color.hpp>
#include <zun_spec/theme.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_geometry::Rgba;
using zun_spec::theme::Color;

// The colour the widget shows at a point, rendered as it is styled now.
Rgba pixel_at(GtkWidget* widget, int x, int y) {
  // The size is read at the moment of the call, so the widget must have been laid out already; the
  // test waits for that before it samples.
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  // A widget paintable draws the widget as it looks now, without reading the screen, so other
  // windows on top don't matter.
  GRef<GdkPaintable> paintable = GRef<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  // This call uses up the snapshot and answers null if nothing was drawn. A widget without content
  // then reads as a default Rgba instead of crashing the renderer.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return {};
  // The renderer belongs to the window around the widget, so the widget must be in a realised
  // window.
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
  // Fixing the bounds to the widget's own box makes pixel (x, y) of the texture point (x, y) of
  // the widget. Without them the texture would cover just the node's bounds, which may start
  // elsewhere.
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GRef<GdkTexture> texture =
      GRef<GdkTexture>::adopt(gsk_renderer_render_texture(renderer, node, &bounds));
  // The node is owned here. It is released after the rendering; the texture doesn't depend on it
  // any more.
  gsk_render_node_unref(node);
  // Four bytes a pixel and no padding. In a widget 400 wide a row is 1600 bytes, so the point (60,
  // 30) starts at 30 * 1600 + 60 * 4 = 48240.
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::vector<guchar> data(stride * static_cast<std::size_t>(height));
  gdk_texture_download(texture.get(), data.data(), stride);
  // Cairo's ARGB32 in memory order on a little-endian machine: blue, green, red, alpha.
  const guchar* p =
      data.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
  // The channels are premultiplied by alpha, so half-transparent white would read as about 0.5.
  // The colours this test looks for are opaque, where it makes no difference.
  return Rgba{p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, p[3] / 255.0};
}

// The tolerance lets a channel be two 8-bit steps off, enough for rounding in the renderer: 0.1 *
// 255 = 25.5 may come back as 25 or 26. Alpha is not compared.
bool near(const Rgba& a, const Rgba& b, double tolerance = 2.5 / 255.0) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

Rgba rgba_of(const GdkRGBA& c) {
  return Rgba{c.red, c.green, c.blue, c.alpha};
}

// The three colours sampled in one go, kept so that the dark look can be compared with the light
// one after the switch.
struct Shown {
  Rgba surface;
  Rgba button;
  Rgba label;
};

using ThemeWindowInChild = zun::testing::ChildProcessTest;

TEST_F(ThemeWindowInChild, ADarkSwitchRestylesEveryThemedWidgetOnce) {
  gtk_init();
  install_posters();
  zun_core::tree::claim_ui_thread();
  std::shared_ptr<GtkBackend> backend = register_renderers({});
  zun_spec::AppDescriptor descriptor;
  descriptor.name = "Zun theme test";
  // The light colour comes first. Both pairs lie far apart in their two styles, so a widget that
  // kept its old colour can't pass within the tolerance of near().
  const Color surface_colour(
      zun_geometry::LightDark{Rgba{0.9, 0.9, 0.8, 1.0}, Rgba{0.2, 0.1, 0.3, 1.0}});
  const Color tint(zun_geometry::LightDark{Rgba{0.1, 0.3, 0.8, 1.0}, Rgba{0.6, 0.8, 1.0, 1.0}});
  // Set on the last lines of the callback. An ASSERT in there returns from the lambda alone and
  // the application goes on running, so the check after the run also covers a callback that never
  // started or gave up halfway.
  bool checked = false;

  GRef<AdwApplication> app =
      new_application(backend, descriptor, [&](std::shared_ptr<GtkBackend> b, MainWindow main) {
        auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
            zun_core::tree::new_tree(b, retain_widget(main.content_root), main.content_size.width,
                                     main.content_size.height));
        zun_core::tree::install_tree(std::move(ops));
        AdwStyleManager* manager = adw_style_manager_get_default();
        // Forced before the widgets are made, so they start light even on a dark desktop and the
        // later switch is a real change.
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);

        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        GtkWidget* surface = zun_fixed_new();
        gtk_widget_set_size_request(surface, 120, 60);
        zun_spec::SurfaceStyle style;
        style.background = zun_spec::paint::Paint(surface_colour);
        apply_node_style(surface, style);
        GtkWidget* button = gtk_button_new_with_label("Go");
        gtk_widget_set_size_request(button, 160, 40);
        // Keeps the button at its own width at the left instead of stretching it across the
        // window. The sampled point (10, 20) then lies in its left padding at mid-height, clear of
        // the centred label and the rounded corners.
        gtk_widget_set_halign(button, GTK_ALIGN_START);
        apply_button_style(GTK_BUTTON(button),
                           zun_spec::ButtonStyle{zun_spec::ButtonProminence::Tinted, tint});
        GtkWidget* label = gtk_label_new("Role");
        // Called for its side effect, with the colour ignored: the class on the next line has no
        // rule behind it until the role sheet is installed.
        resolve_role_color(1);  // the role sheet
        gtk_widget_add_css_class(label, "zun-role-1");
        for (GtkWidget* w : {surface, button, label})
          gtk_box_append(GTK_BOX(box), w);
        gtk_window_set_child(GTK_WINDOW(window), box);
        gtk_window_present(GTK_WINDOW(window));

        const auto shown = [&] {
          return Shown{pixel_at(surface, 60, 30), pixel_at(button, 10, 20),
                       rgba_of(compat::widget_color(label))};
        };
        // Nothing can be sampled before the window is mapped and laid out. Waiting for the
        // surface's light colour as well makes sure that the styles are in effect, not just the
        // layout.
        ASSERT_TRUE(testing::wait_for(
            [&] {
              return gtk_widget_get_mapped(button) && gtk_widget_get_width(button) > 0 &&
                     near(pixel_at(surface, 60, 30), Rgba{0.9, 0.9, 0.8, 1.0});
            },
            std::chrono::seconds(10)));
        const Shown light = shown();
        EXPECT_TRUE(near(light.button, Rgba{0.1, 0.3, 0.8, 1.0}));

        // Taken right before the switch, so refreshes caused by starting up and by forcing the
        // light scheme are not counted.
        const std::uint64_t before = appearance_refresh_count();
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
        ASSERT_TRUE(testing::wait_for([&] { return appearance_refresh_count() > before; },
                                      std::chrono::seconds(10)));
        // The new styles show from the next frame on.
        EXPECT_TRUE(testing::wait_for(
            [&] {
              // Samples again at each try, since the refresh changes the styles while the widgets
              // pick them up with a later frame.
              const Shown now = shown();
              return near(now.surface, Rgba{0.2, 0.1, 0.3, 1.0}) &&
                     near(now.button, Rgba{0.6, 0.8, 1.0, 1.0});
            },
            std::chrono::seconds(10)));
        // Lets anything still queued run first, so that a second refresh would show up in the
        // exact count below.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(appearance_refresh_count(), before + 1);

        const Shown dark = shown();
        // Compared with its own light value and not with a fixed colour, because the role's colour
        // is the theme's to choose.
        EXPECT_FALSE(near(dark.label, light.label)) << "the role colour follows the dark style";
        EXPECT_GT(dark.label.red, light.label.red);  // dark text turned light
        EXPECT_TRUE(zun_spec::theme::current_palette().dark);
        // The tint's content keeps its contrast against the dark tint.
        const std::optional<ButtonLook> look =
            zun_spec::widget_table_get(backend_widget_state().button_looks, button);
        // An assertion, since the next line reads through the optional: a button without a stored
        // look must end the callback here.
        ASSERT_TRUE(look);
        // The tint turned from a dark blue into a light one, so content colour chosen for the
        // light style would no longer stand out. 4.5 is the usual minimum contrast for body text.
        EXPECT_GE(zun_geometry::contrast_ratio(look->content_color, Rgba{0.6, 0.8, 1.0, 1.0}), 4.5);
        EXPECT_EQ(surface_style_snapshot(surface), style);  // no style was lost
        checked = true;
        gtk_window_destroy(GTK_WINDOW(window));
        g_application_quit(g_application_get_default());
      });
  // A way out if the callback never quits the application. Its three waits take at most 10 s each,
  // 30 s together, so the 40 s don't cut a slow but working run short.
  timeout_add(40'000, [&] { g_application_quit(G_APPLICATION(app.get())); });
  // g_application_run takes a char**, so the name has to be a writable array; the list ends with a
  // null pointer as argv does.
  char name[] = "zun";
  char* argv[] = {name, nullptr};
  g_application_run(G_APPLICATION(app.get()), 1, argv);
  EXPECT_TRUE(checked);
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(ThemeWindow, ADarkSwitchRestylesEveryThemedWidgetOnce) {
  // GApplication allows one running instance per id, and a second process would hand its
  // activation to the first and leave. The process id keeps test runs at the same time apart.
  const std::string id = "dev.quillarn.zun.tests.theme_" + std::to_string(::getpid());
  EXPECT_EQ(zun::testing::run_child("ThemeWindowInChild.ADarkSwitchRestylesEveryThemedWidgetOnce",
                                    {"ZUN_THEME", "ZUN_APP_ID=" + id}),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
