// SVG images: loading files into ZunSvgPaintable (sizes, tint, drawing) and decoding SVG bytes
// into pixbufs.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_toolkit_gtk/vector.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using testing::GtkTest;

// The log target under which the SVG code reports; the captured warnings are filtered by it, so
// messages from elsewhere don't count.
constexpr const char* kTarget = "zun_toolkit_gtk::vector";

// SVG files in a fresh directory.
class SvgFiles : public GtkTest {
 protected:
  std::string write(const std::string& name, const std::string& document) {
    return scratch_.file(name, document).string();
  }

  zun::testing::ScratchDir scratch_;
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  // A view without ownership: the text must outlive its use. A temporary string in the same call
  // expression does, since it lives until that expression ends.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string kWide = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
                          R"(<rect width="200" height="100" fill="black"/></svg>)";

// The premultiplied ARGB pixel at (x, y) of the paintable drawn at that size.
std::uint32_t drawn_pixel(GdkPaintable* paintable, int width, int height, int x, int y) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  // Frees the snapshot and hands over its node, which is null when nothing was drawn. The new
  // surface then stays transparent and the pixel reads as 0.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  if (node != nullptr) gsk_render_node_draw(node, cr);
  cairo_destroy(cr);
  // Pending drawing must be flushed before the pixel memory is read directly.
  cairo_surface_flush(surface);
  const auto* data = cairo_image_surface_get_data(surface);
  std::uint32_t pixel = 0;
  // The stride is in bytes and may exceed width x 4, so rows are stepped by it. Cairo stores each
  // pixel as a 32-bit number in native byte order, so 0xFF000000 is opaque black on any machine.
  std::memcpy(&pixel, data + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
  cairo_surface_destroy(surface);
  if (node != nullptr) gsk_render_node_unref(node);
  return pixel;
}

TEST_F(SvgFiles, LoadingScalesTheLargerSideToTheTarget) {
  const std::string path = write("wide.svg", kWide);
  // The larger side, 200, becomes 48, a factor of 0.24, so the height is 100 x 0.24 = 24.
  GRef<GdkPaintable> scaled = vector::load_svg(path, std::nullopt, true, 48.0);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(scaled.get()), 48);
  EXPECT_EQ(gdk_paintable_get_intrinsic_height(scaled.get()), 24);
  EXPECT_DOUBLE_EQ(gdk_paintable_get_intrinsic_aspect_ratio(scaled.get()), 2.0);
  // Just the size is promised to be fixed. The contents are not, because the tint can be replaced
  // later.
  EXPECT_EQ(gdk_paintable_get_flags(scaled.get()), GDK_PAINTABLE_STATIC_SIZE);

  // With the flag off, the target of 48 is ignored and the document's own size counts.
  GRef<GdkPaintable> unscaled = vector::load_svg(path, std::nullopt, false, 48.0);
  ASSERT_TRUE(unscaled);
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(unscaled.get()), 200);
  EXPECT_EQ(gdk_paintable_get_intrinsic_height(unscaled.get()), 100);
  EXPECT_TRUE(vector::paintable_has_source(unscaled.get(), path));
  EXPECT_FALSE(vector::paintable_has_source(unscaled.get(), path + "x"));
}

TEST_F(SvgFiles, AViewBoxGivesTheSizeAndNoSizeLoadsNothingSilently) {
  const std::string boxed =
      write("boxed.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 10"></svg>)");
  GRef<GdkPaintable> paintable = vector::load_svg(boxed, std::nullopt, false, 0.0);
  ASSERT_TRUE(paintable);
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(paintable.get()), 30);

  zun::log::Capture capture;
  const std::string sizeless =
      write("sizeless.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"></svg>)");
  // No width, height or viewBox leaves nothing to scale. The result is empty, as for a broken
  // file, but nothing is logged.
  EXPECT_FALSE(vector::load_svg(sizeless, std::nullopt, false, 0.0));
  EXPECT_TRUE(capture.records().empty());

  // Unreadable input is reported; a path that is not UTF-8 or holds a NUL is refused outright.
  EXPECT_FALSE(vector::load_svg(write("broken.svg", "<svg"), std::nullopt, false, 0.0));
  EXPECT_EQ(capture.messages(zun::log::Level::Warn, kTarget).size(), 1u);
  // The explicit length keeps the NUL inside the string; without it the path would end after "a".
  EXPECT_FALSE(vector::load_svg(std::string("a\0b", 3), std::nullopt, false, 0.0));
  EXPECT_FALSE(vector::load_svg("\xff.svg", std::nullopt, false, 0.0));
  // Still the one warning from the broken file, so the two refused paths added none.
  EXPECT_EQ(capture.messages(zun::log::Level::Warn, kTarget).size(), 1u);
}

TEST_F(SvgFiles, TintRecoloursTheShapeAndKeepsTransparency) {
  const std::string path =
      write("glyph.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                         R"(<rect width="10" height="10" fill="black"/></svg>)");
  GRef<GdkPaintable> plain = vector::load_svg(path, std::nullopt, false, 0.0);
  ASSERT_TRUE(plain);
  // Drawn at twice its size, the 10-pixel-wide shape covers x from 0 to 20: x = 5 is inside and x
  // = 30 is outside.
  EXPECT_EQ(drawn_pixel(plain.get(), 40, 20, 5, 5), 0xFF000000u);

  // A white tint on a black shape shows that the colour is replaced. Multiplying the two would
  // leave it black.
  GRef<GdkPaintable> white = vector::load_svg(path, zun_geometry::Rgba{1, 1, 1, 1}, false, 0.0);
  ASSERT_TRUE(white);
  EXPECT_EQ(drawn_pixel(white.get(), 40, 20, 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(drawn_pixel(white.get(), 40, 20, 30, 5), 0u) << "outside the shape";

  // A new tint on the same paintable is drawn from then on.
  vector::set_paintable_tint(white.get(), zun_geometry::Rgba{1, 0, 0, 1});
  EXPECT_EQ(drawn_pixel(white.get(), 40, 20, 5, 5), 0xFFFF0000u);
}

TEST_F(SvgFiles, ASnapshotWithoutAreaDrawsNothing) {
  GRef<GdkPaintable> paintable = vector::load_svg(write("wide.svg", kWide), std::nullopt, false, 0);
  ASSERT_TRUE(paintable);
  // A zero or negative side on either axis must yield no render node at all, not an empty one.
  for (const auto& [width, height] : {std::pair{0.0, 40.0}, {40.0, 0.0}, {-1.0, 40.0}}) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    EXPECT_EQ(node, nullptr) << width << " x " << height;
    if (node != nullptr) gsk_render_node_unref(node);
  }
}

TEST(SvgDecode, TheNarrowSideNeverDropsBelowOnePixel) {
  const std::string tall = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="1000">)"
                           R"(<rect width="10" height="1000" fill="red"/></svg>)";
  // The scale is 16 / 1000, so the width would be 10 x 0.016 = 0.16 and is raised to 1.
  GRef<GdkPixbuf> pixbuf = vector::decode_svg(bytes_of(tall), 16);
  ASSERT_TRUE(pixbuf);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 1);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 16);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
  // The 0.16-pixel-wide column covers its one pixel partly: straight red, partly transparent.
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf.get());
  // Full red beside a partial alpha shows that the pixels are no longer premultiplied; otherwise
  // red could not exceed the alpha.
  EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 0}));
  EXPECT_GT(p[3], 0);
  EXPECT_LT(p[3], 255);

  GRef<GdkPixbuf> wide = vector::decode_svg(bytes_of(kWide), 48);
  ASSERT_TRUE(wide);
  EXPECT_EQ(gdk_pixbuf_get_width(wide.get()), 48);
  EXPECT_EQ(gdk_pixbuf_get_height(wide.get()), 24);
}

TEST(SvgDecode, BadDocumentsGiveNoPixbuf) {
  zun::log::Capture capture;
  EXPECT_FALSE(vector::decode_svg(bytes_of("not svg at all"), 16));
  ASSERT_EQ(capture.messages(zun::log::Level::Warn, kTarget).size(), 1u);
  EXPECT_TRUE(
      capture.messages(zun::log::Level::Warn, kTarget)[0].starts_with("SVG decode failed: "));
  // Clears the first warning, so that the check below sees the second document alone.
  capture.clear();
  EXPECT_FALSE(
      vector::decode_svg(bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg"></svg>)"), 16));
  EXPECT_TRUE(capture.records().empty()) << "a document without a size is not an error";
}

TEST(SvgDecode, PremultipliedPixelsBecomeStraightAlpha) {
  struct Case {
    std::uint32_t argb;
    std::array<std::uint8_t, 4> rgba;
  } cases[] = {
      {0x80800000u, {255, 0, 0, 128}},    // half-transparent pure red
      {0x00000000u, {0, 0, 0, 0}},        // transparent
      {0x40102030u, {64, 128, 191, 64}},  // rounded: (c x 255 + a / 2) / a
      {0x10FF0000u, {255, 0, 0, 16}},     // out-of-range colour is capped at 255
  };
  for (const Case& c : cases) {
    std::uint8_t in[4];
    // Copied as a native 32-bit number, the way Cairo lays out its pixels, while the output is
    // compared byte by byte as red, green, blue, alpha.
    std::memcpy(in, &c.argb, 4);
    std::array<std::uint8_t, 4> out{};
    vector::unpremultiply_row(in, out.data(), 1);
    EXPECT_EQ(out, c.rgba) << std::hex << c.argb;
  }
}

}  // namespace
}  // namespace zun_toolkit_gtk
