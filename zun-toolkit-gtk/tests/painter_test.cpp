// Conic gradients: how the stops become parts, and what a filled rectangle looks like.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cairo.h>

#include <gtest/gtest.h>

#include <zun_toolkit_gtk/painter.hpp>

namespace zun_toolkit_gtk {
namespace {

using zun_geometry::Rgba;
using GradientStops = std::vector<zun_spec::paint::GradientStop>;

const Rgba kRed{1, 0, 0, 1};
const Rgba kBlue{0, 0, 1, 1};
constexpr Argb kRedArgb{255, 255, 0, 0};
constexpr Argb kBlueArgb{255, 0, 0, 255};

// The parts' angles, as (start, end) pairs.
std::vector<std::pair<double, double>> angles(const std::vector<ConicPart>& parts) {
  std::vector<std::pair<double, double>> out;
  for (const ConicPart& p : parts)
    out.emplace_back(p.start_degrees, p.end_degrees);
  return out;
}

TEST(ConicSegments, TwoColoursOverTheFullCircleAreOneHundredAndEightyWedgesOfTwoDegrees) {
  std::vector<ConicPart> parts = conic_segments({{0.0, kRed}, {1.0, kBlue}}, 0.0);
  ASSERT_EQ(parts.size(), 180u);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    EXPECT_NEAR(parts[k].start_degrees, 2.0 * k, 1e-9);
    EXPECT_NEAR(parts[k].end_degrees, 2.0 * (k + 1), 1e-9);
  }
  EXPECT_EQ(parts.back().end_degrees, 360.0) << "the last part ends exactly at the span's end";
  EXPECT_EQ(parts.front().start_color, kRedArgb);
  EXPECT_EQ(parts.back().end_color, kBlueArgb);
  // Halfway: 127.5 rounds to 128 on both channels.
  EXPECT_EQ(parts[90].start_color, (Argb{255, 128, 0, 128}));
  EXPECT_EQ(parts[89].end_color, parts[90].start_color);
}

// n parts of `step` degrees each from `first` on.
std::vector<std::pair<double, double>> evenly(double first, int n, double step) {
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < n; ++k)
    out.emplace_back(first + k * step, first + (k + 1) * step);
  return out;
}

TEST(ConicSegments, StopsAreClampedAndHeldOutToBothEnds) {
  std::vector<Argb> red_then_blue(6, kRedArgb);
  red_then_blue.insert(red_then_blue.end(), 6, kBlueArgb);
  struct Case {
    const char* what;
    GradientStops stops;
    double start;
    std::vector<std::pair<double, double>> angles;
    std::vector<Argb> colors;  // each part's start colour
  } cases[] = {
      {"one stop: two equal spans of 30-degree parts",
       {{0.25, kRed}},
       90,
       evenly(90, 12, 30),
       std::vector<Argb>(12, kRedArgb)},
      {"a stop before the previous one adds no span; the last colour holds to the end",
       {{0.5, kRed}, {0.2, kBlue}},
       0,
       evenly(0, 12, 30),
       red_then_blue},
      {"no stops, no parts", {}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ConicPart> parts = conic_segments(c.stops, c.start);
    EXPECT_EQ(angles(parts), c.angles) << c.what;
    std::vector<Argb> colors;
    for (const ConicPart& p : parts)
      colors.push_back(p.start_color);
    EXPECT_EQ(colors, c.colors) << c.what;
  }
  // Offsets outside 0..1 are clamped into it.
  EXPECT_EQ(conic_segments({{-0.5, kRed}, {1.5, kBlue}}, 0),
            conic_segments({{0, kRed}, {1, kBlue}}, 0));
}

// The pixel's (red, blue) bytes.
std::pair<int, int> red_blue_at(cairo_surface_t* surface, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, data + y * cairo_image_surface_get_stride(surface) + x * 4, sizeof pixel);
  return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>(pixel & 0xff)};
}

TEST(ConicFill, TheColourTurnsWithTheAngleAroundTheCentre) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(surface);
  fill_conic_rect(cr, zun_spec::paint::ConicGradient{{{0.0, kRed}, {1.0, kBlue}}, {0.5, 0.5}, 0.0},
                  40, 40);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Just past the start line (pointing right) it is red; opposite, halfway to blue; just before
  // the start line, blue. Positions: the pixel centres at angles of about 3, 180 and 357 degrees.
  auto [r0, b0] = red_blue_at(surface, 38, 21);
  EXPECT_GT(r0, 230);
  EXPECT_LT(b0, 25);
  auto [r1, b1] = red_blue_at(surface, 1, 19);
  EXPECT_NEAR(r1, 128, 12);
  EXPECT_NEAR(b1, 128, 12);
  auto [r2, b2] = red_blue_at(surface, 38, 18);
  EXPECT_LT(r2, 25);
  EXPECT_GT(b2, 230);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace zun_toolkit_gtk
