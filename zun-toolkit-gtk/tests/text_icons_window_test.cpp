// Text measurement, icons and images in a real window: a line-limited label gets exactly the
// height it was measured at, a button shows a generated symbolic icon, a symbolic SVG picture
// follows the switch to the dark style, and a picture shows an image held in the image table.

#include <string>

#include <gtest/gtest.h>

#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/text_measure.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/vector.hpp>

#include "icon_fixture.hpp"
#include "widgets_internal.hpp"

namespace zun_toolkit_gtk {
namespace {

class TextAndIconsWindow : public testing::IconTest {
 protected:
  void TearDown() override {
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
    IconTest::TearDown();
  }

  // Shows the children in a vertical box of a new window, each at the start of its row.
  void show(std::initializer_list<GtkWidget*> children) {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 600, 500);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    for (GtkWidget* child : children) {
      gtk_widget_set_halign(child, GTK_ALIGN_START);
      gtk_widget_set_valign(child, GTK_ALIGN_START);
      gtk_box_append(GTK_BOX(box), child);
    }
    gtk_window_set_child(GTK_WINDOW(window_), box);
    gtk_window_present(GTK_WINDOW(window_));
    ASSERT_TRUE(wait_until([box] { return gtk_widget_get_width(box) > 0; }));
  }

  GtkWidget* window_ = nullptr;
};

TEST_F(TextAndIconsWindow, LabelsIconsAndPicturesShowAsMeasuredAndThemed) {
  install_theme();
  scratch_.file("vectors/mark.svg", square_svg(16));

  // A label limited to two lines of a text that needs many.
  zun_spec::LabelRecord record;
  record.max_lines = 2;
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "word" + std::to_string(i) + " ";
  GtkWidget* label = widgets::create_label(zun_spec::LabelProps{record, text, {}}, 1);
  const zun_spec::RendererRegistry renderers;
  const zun_core::tree::Size size = measure_label(renderers, label, "zun.label", {200.0, {}});
  // A fixed container gives the label its minimum size: the measured width, and the height the
  // label itself needs at that width.
  gtk_widget_set_size_request(label, static_cast<int>(size.width), -1);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_fixed_put(GTK_FIXED(fixed), label, 0, 0);

  // The thread's icon cache directory, on the private theme's search path.
  ASSERT_TRUE(icon_cache_dir());
  std::filesystem::create_directories(*icon_cache_dir());
  add_to_theme(*icon_cache_dir());
  GtkWidget* button = gtk_button_new();
  set_button_content(GTK_BUTTON(button), "Zoom in", std::string("zun_symbol_zoom_in"), true);

  GtkWidget* symbolic = widgets::create_image(
      zun_spec::ImageProps{"mark", std::nullopt, zun_spec::ImageTintMode::Symbolic});

  const std::string png_path = (scratch_ / "held.png").string();
  write_png(png_path, 6, 3, {0, 0, 255, 255});
  gchar* contents = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(png_path.c_str(), &contents, &length, nullptr));
  const auto decoded = decode_into_table(
      901, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(contents), length));
  g_free(contents);
  ASSERT_TRUE(decoded.ok());
  GtkWidget* held = gtk_picture_new();
  set_picture_image(GTK_PICTURE(held), ImageHandle{901}, std::nullopt, false);

  show({fixed, button, symbolic, held});

  // The label shows two lines, the second ellipsized, at exactly the measured height.
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  EXPECT_EQ(pango_layout_get_line_count(layout), 2);
  EXPECT_TRUE(pango_layout_is_ellipsized(layout));
  EXPECT_EQ(gtk_widget_get_height(label), static_cast<int>(size.height));
  EXPECT_EQ(gtk_widget_get_width(label), static_cast<int>(size.width));

  // The button's icon is the symbol's generated symbolic PNG in the icon cache.
  GtkWidget* image = gtk_button_get_child(GTK_BUTTON(button));
  ASSERT_TRUE(GTK_IS_IMAGE(image));
  EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "zun-zoomin-symbolic");
  ASSERT_TRUE(icon_cache_dir());
  EXPECT_TRUE(std::filesystem::exists(*icon_cache_dir() / "zun-zoomin-symbolic.symbolic.png"));
  EXPECT_STREQ(gtk_widget_get_tooltip_text(button), "Zoom in");
  EXPECT_GT(gtk_widget_get_width(image), 0);

  // The symbolic SVG is drawn in the light style's foreground, then in the dark one's.
  GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(symbolic));
  ASSERT_TRUE(vector::is_svg_paintable(paintable));
  EXPECT_EQ(vector::paintable_tint(paintable), theme_foreground_tint());
  EXPECT_FALSE(is_dark());
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
  EXPECT_TRUE(wait_until([symbolic] {
    return vector::paintable_tint(gtk_picture_get_paintable(GTK_PICTURE(symbolic))) ==
           zun_geometry::Rgba{1, 1, 1, 1};
  }));
  EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(symbolic)), paintable) << "only the tint changed";

  // The held image is the picture's paintable, at its size.
  EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(held)), GDK_PAINTABLE(image_texture(901).get()));
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(gtk_picture_get_paintable(GTK_PICTURE(held))), 6);
  release_image(901);
}

}  // namespace
}  // namespace zun_toolkit_gtk
