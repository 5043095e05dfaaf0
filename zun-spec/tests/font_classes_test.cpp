/*
 * Checks the small conversions around fonts: numeric weights to weight classes and back, face
 * style names, and text alignments packed into one number. Each test feeds fixed values to
 * stateless calls and compares the results, so the order of the tests does not matter. The tables
 * concentrate on the points where rounding or clamping changes the answer.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include <zun_spec/font_classes.hpp>

namespace zun_spec {
namespace {

TEST(FontClasses, WeightsRoundToTheirClass) {
  struct Case {
    std::uint16_t weight;
    std::uint8_t weight_class;
  };
  // Class n stands for weight (n + 1) * 100 and halves go up: 149 is nearest to 100 and stays in
  // class 0, while 150 moves to class 1. Both ends saturate, so 0 gives class 0 and 65535 gives
  // class 8.
  const Case cases[] = {{0, 0},   {100, 0}, {149, 0}, {150, 1}, {449, 3},  {450, 4},
                        {849, 7}, {850, 8}, {900, 8}, {950, 8}, {65535, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(font_weight_index(c.weight), c.weight_class) << c.weight;

  EXPECT_EQ(font_weight_value(Font{}), std::nullopt);
  EXPECT_EQ(font_weight_value(Font{std::nullopt, 0, false}), 100);
  EXPECT_EQ(font_weight_value(Font{"Sans", 8, true}), 900);
}

TEST(FontClasses, FaceStyleNames) {
  EXPECT_EQ(fonts::face_style_name(0, false), "Ultra Light");
  EXPECT_EQ(fonts::face_style_name(1, false), "Thin");
  EXPECT_EQ(fonts::face_style_name(3, true), "Regular Italic");
  EXPECT_EQ(fonts::face_style_name(5, false), "Semibold");
  EXPECT_EQ(fonts::face_style_name(8, true), "Black Italic");
  EXPECT_EQ(fonts::face_style_name(kWeightUnset, false), "Regular");
}

TEST(FontClasses, TextAlignmentUnpacksAndPacks) {
  using fonts::HorizontalAlignment;
  using fonts::TextAlignment;
  using fonts::VerticalAlignment;
  struct Case {
    double value;
    TextAlignment want;
  };
  const Case cases[] = {
      {6, {HorizontalAlignment::Centre, VerticalAlignment::Baseline}},
      {5.5, {HorizontalAlignment::Centre, VerticalAlignment::Baseline}},  // halves away from 0
      {-3, {HorizontalAlignment::Start, VerticalAlignment::Top}},
      {15, {HorizontalAlignment::End, VerticalAlignment::Bottom}},
      {std::numeric_limits<double>::quiet_NaN(), {}},
      {std::numeric_limits<double>::infinity(),
       {HorizontalAlignment::End, VerticalAlignment::Bottom}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fonts::unpack_text_alignment(c.value), c.want) << c.value;
  // Packing must undo unpacking for 0 to 11; values outside that range are clamped first, as 15 is
  // above.
  for (int v = 0; v < 12; ++v)
    EXPECT_EQ(fonts::unpack_text_alignment(v).packed(), v);
}

}  // namespace
}  // namespace zun_spec
