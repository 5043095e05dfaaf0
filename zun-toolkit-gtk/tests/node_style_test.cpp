// Node styles as CSS declarations: backgrounds and gradients, corner radii, shadows and borders.

#include <string>

#include <gtest/gtest.h>

#include <zun_spec/props.hpp>
#include <zun_toolkit_gtk/node_style.hpp>

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;

const theme::Color kBlack(zun_geometry::Rgba{0.0, 0.0, 0.0, 1.0});
const theme::Color kHalfRed(zun_geometry::Rgba{1.0, 0.0, 0.0, 0.5});

TEST(NodeStyleCss, StylesBecomeDeclarationsInTheirOrder) {
  SurfaceStyle rounded;
  rounded.corner_radius = 8.0;
  rounded.corner_mask = kCornerTopLeft | kCornerTopRight;

  SurfaceStyle vertical;
  vertical.background = paint::Paint(paint::Gradient(
      paint::LinearGradient{{{0.0, kBlack}, {1.0, kHalfRed}}, {0.5, 0.0}, {0.5, 1.0}}));

  SurfaceStyle degenerate;
  degenerate.background = paint::Paint(paint::Gradient(
      paint::LinearGradient{{{0.0, kBlack}, {1.0, kHalfRed}}, {0.3, 0.3}, {0.3, 0.3}}));

  SurfaceStyle radial;
  radial.background = paint::Paint(paint::Gradient(paint::RadialGradient{{}, {0.5, 0.5}, 0.5}));

  SurfaceStyle shadowed;
  shadowed.background = paint::Paint(kHalfRed);
  shadowed.shadow = SurfaceShadow{kBlack, 6.0, 0.0, 2.0};
  shadowed.border = SurfaceBorder{kBlack, 1.0};

  struct Case {
    const char* name;
    SurfaceStyle style;
    bool emit_border;
    std::string css;
  };
  const Case cases[] = {
      {"corners outside the mask stay square", rounded, true, "border-radius: 8px 8px 0px 0px;"},
      {"a vertical linear gradient", vertical, true,
       "background-image: linear-gradient(180.0000deg, rgba(0,0,0,1) 0.0000%, "
       "rgba(255,0,0,0.5) 100.0000%);"},
      {"a gradient without length paints its last colour", degenerate, true,
       "background-image: linear-gradient(rgba(255,0,0,0.5), rgba(255,0,0,0.5));"},
      {"a radial gradient without stops", radial, true, "background-image: none;"},
      {"the shadow comes before the border", shadowed, true,
       "background-color: rgba(255,0,0,0.5);box-shadow: 0px 2px 6px rgba(0,0,0,1), inset 0 0 0 "
       "1px rgba(0,0,0,1);"},
      {"a self-drawn border is left out", shadowed, false,
       "background-color: rgba(255,0,0,0.5);box-shadow: 0px 2px 6px rgba(0,0,0,1);"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(style_css(c.style, c.emit_border, 200.0, 100.0), c.css) << c.name;
}

}  // namespace
}  // namespace zun_toolkit_gtk
