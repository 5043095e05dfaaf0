// A "zun.canvas" in a real window draws its commands through the painter: a snapshot of the
// window shows a rounded rectangle with its shadow, a gradient, text and an image from the image
// table where they were drawn, and new commands redraw it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_spec/paint.hpp>
#include <zun_spec/props.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/capture.hpp>
#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace paint = zun_spec::paint;
using zun_geometry::Rect;
using zun_spec::theme::Color;

// A snapshot's pixels.
struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<guchar> pixels;  // B, G, R, A bytes, premultiplied
  int origin_x = 0;            // where the canvas starts
  int origin_y = 0;

  // The pixel at (x, y) of the canvas.
  std::array<int, 4> at(int x, int y) const {
    // Rows are packed with no padding. With a width of 220 and an origin of (0, 0), pixel (50, 40)
    // starts at byte (40 * 220 + 50) * 4 = 35400. There is no bounds check, so callers must know
    // that the snapshot is large enough.
    const guchar* p =
        pixels.data() + (static_cast<std::size_t>(y + origin_y) * width + x + origin_x) * 4;
    // Reverses the stored bytes: index 0 is alpha, then red, green and blue, the order close_to's
    // callers write.
    return {p[3], p[2], p[1], p[0]};
  }
};

// Gives nullopt when the capture fails or its bytes do not decode. The origin stays (0, 0) until
// the caller sets it.
std::optional<Snapshot> snapshot(GtkWidget* widget) {
  zun_core::tree::BytesOrError png = snapshot_widget_png(widget);
  if (!png.ok()) return std::nullopt;
  GBytes* bytes = g_bytes_new(png.value().data(), png.value().size());
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  if (texture == nullptr) return std::nullopt;
  Snapshot s{gdk_texture_get_width(texture), gdk_texture_get_height(texture), {}};
  s.pixels.resize(static_cast<std::size_t>(s.width) * s.height * 4);
  // The stride of width * 4 is what makes the rows contiguous, as at() assumes.
  gdk_texture_download(texture, s.pixels.data(), static_cast<gsize>(s.width) * 4);
  g_object_unref(texture);
  return s;
}

// The tolerance is per channel and inclusive: 0x20 (32) with a tolerance of 2 accepts 30 to 34.
bool close_to(const std::array<int, 4>& argb, std::array<int, 4> expected, int tolerance) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(argb[i] - expected[i]) > tolerance) return false;
  return true;
}

Color rgb(double r, double g, double b) {
  return Color(zun_geometry::Rgba{r, g, b, 1.0});
}

constexpr std::uint64_t kImageKey = 0xfeedface12345678ull;

// A green 8 x 8 image held under the key.
void hold_green_image() {
  GRef<GdkPixbuf> pixbuf =
      GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8));
  // The fill value is read as RGBA, so this is opaque green. A new pixbuf's memory is not cleared,
  // so the fill has to cover it.
  gdk_pixbuf_fill(pixbuf.get(), 0x00ff00ffu);
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get()));
  // Both references are moved into the entry, so the texture has to be made from the pixbuf before
  // this.
  insert_image(kImageKey, ImageEntry{std::move(texture), std::move(pixbuf),
                                     ImageInfo{8, 8, 1, ImageFormat::Unknown, true}});
}

std::vector<paint::DrawCommand> commands(Color card) {
  std::vector<paint::DrawCommand> out;
  // The shadow precedes the fill it belongs to. The card covers x 10 to 90 and y 10 to 70, its
  // shadow x 16 to 96 and y 16 to 76, so (93, 40) and (50, 73) show the shadow alone.
  out.emplace_back(paint::Shadow{rgb(0, 0, 0), {6, 6}, 0.0});
  out.emplace_back(paint::Fill{paint::RoundedRectangle{{10, 10, 80, 60}, 10}, card});
  // A default Shadow replaces the black one before the gradient, text and image follow.
  out.emplace_back(paint::Shadow{});
  out.emplace_back(paint::Fill{paint::Rectangle{{110, 10, 80, 60}},
                               paint::Gradient{paint::LinearGradient{
                                   {{0, rgb(1, 0, 0)}, {1, rgb(0, 0, 1)}}, {0, 0}, {1, 0}}}});
  out.emplace_back(paint::DrawText{"Zun", {10, 100}, 28, rgb(0, 0, 0)});
  out.emplace_back(paint::DrawImage{std::nullopt, {110, 90, 40, 40}, 1.0, kImageKey});
  return out;
}

class Canvas : public testing::WidgetTest {
 protected:
  GtkBackend backend_{zun_spec::register_renderers({})};
};

TEST_F(Canvas, DrawsItsCommandsAndRedrawsWhenTheyChange) {
  hold_green_image();
  GtkWidget* canvas = create_widget(backend_, "zun.canvas", zun_spec::CanvasProps{}, 5);
  gtk_widget_set_size_request(canvas, 220, 150);
  replace_draw_state(canvas, commands(rgb(0x20 / 255.0, 0x60 / 255.0, 0xc0 / 255.0)), 220, 150);
  GtkWidget* window = show(canvas, 220, 150);

  // The window's snapshot, read at the canvas's coordinates.
  std::optional<Snapshot> s;
  // Each poll takes a new snapshot and leaves it in s, so the checks after a successful wait read
  // the very frame in which the card matched.
  auto card_is = [&](std::array<int, 4> expected) {
    return wait_until([&] {
      const graphene_point_t corner = GRAPHENE_POINT_INIT(0, 0);
      graphene_point_t origin;
      // The window's snapshot can hold more than the canvas, so the canvas's corner is translated
      // into window coordinates on each poll.
      if (!gtk_widget_compute_point(canvas, window, &corner, &origin)) return false;
      s = snapshot(window);
      if (!s) return false;
      s->origin_x = static_cast<int>(origin.x);
      s->origin_y = static_cast<int>(origin.y);
      // Guards at(): the furthest pixels read below are x = 188 and y = 134.
      return s->width >= s->origin_x + 200 && s->height >= s->origin_y + 140 &&
             close_to(s->at(50, 40), expected, 2);
    });
  };
  ASSERT_TRUE(card_is({255, 0x20, 0x60, 0xc0})) << "the rounded rectangle";
  EXPECT_TRUE(close_to(s->at(93, 40), {255, 0, 0, 0}, 2)) << "its shadow, offset by 6";
  EXPECT_TRUE(close_to(s->at(50, 73), {255, 0, 0, 0}, 2)) << "its shadow, offset by 6";
  // The corner's arc is centred on (20, 20) with radius 10. Pixel (11, 11) is about 12 away, so it
  // lies outside the card.
  EXPECT_FALSE(close_to(s->at(11, 11), {255, 0x20, 0x60, 0xc0}, 40)) << "a rounded corner";
  // The gradient runs from x = 110 to 190. At 112 it is about 3% along, nearly pure red; at 188
  // about 97%, nearly pure blue.
  const std::array<int, 4> left = s->at(112, 40);
  const std::array<int, 4> right = s->at(188, 40);
  EXPECT_GT(left[1], 230);
  EXPECT_LT(left[3], 25);
  EXPECT_GT(right[3], 230);
  EXPECT_LT(right[1], 25);
  // Counts near-black pixels in the text's area, since exact glyph shapes depend on the font.
  int dark = 0;
  for (int y = 100; y < 135; ++y)
    for (int x = 10; x < 80; ++x)
      if (close_to(s->at(x, y), {255, 0, 0, 0}, 40)) ++dark;
  EXPECT_GT(dark, 60) << "the text's ink";
  EXPECT_TRUE(close_to(s->at(130, 110), {255, 0, 255, 0}, 2)) << "the held image";

  // Same shapes with another card colour, so a match can only come from a new drawing.
  replace_draw_state(canvas, commands(rgb(0xc0 / 255.0, 0x20 / 255.0, 0x20 / 255.0)), 220, 150);
  EXPECT_TRUE(card_is({255, 0xc0, 0x20, 0x20})) << "redrawn with the new commands";
}

}  // namespace
}  // namespace zun_toolkit_gtk
