/*
 * Checks colour parsing, text output, contrast and colour space conversion against worked values.
 * Parsed and formatted colours are compared exactly, while results that pass through OKLab
 * arithmetic are compared channel by channel within a tolerance. Channels run from 0 to 1, so
 * expected 8-bit colours are first divided by 255.
 */
#include <cmath>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include <zun_geometry/color.hpp>

namespace zun_geometry {
namespace {

// Only the three colour channels are divided by 255. Alpha is passed as a fraction already, which
// is why the "#ff880080" case hands in 128.0 / 255.0.
Rgba bytes(double r, double g, double b, double a = 1.0) {
  return Rgba{r / 255.0, g / 255.0, b / 255.0, a};
}

// The tolerance is in channel units: 1.5 / 255.0 allows one and a half 8-bit steps per channel.
void expect_near(const Rgba& got, const Rgba& want, double tolerance) {
  EXPECT_NEAR(got.red, want.red, tolerance);
  EXPECT_NEAR(got.green, want.green, tolerance);
  EXPECT_NEAR(got.blue, want.blue, tolerance);
  EXPECT_NEAR(got.alpha, want.alpha, tolerance);
}

TEST(ColorParse, HexAndNumberForms) {
  struct Case {
    std::string_view text;
    std::optional<Rgba> want;
  };
  const Case cases[] = {
      {"#f80", Rgba{1.0, 8.0 / 15.0, 0.0, 1.0}},
      {"f80", Rgba{1.0, 8.0 / 15.0, 0.0, 1.0}},
      {"#f808", Rgba{1.0, 8.0 / 15.0, 0.0, 8.0 / 15.0}},
      {"#ff880080", bytes(255, 136, 0, 128.0 / 255.0)},
      {"  #FF8800\t", bytes(255, 136, 0)},
      {"1 0.5 0", Rgba{1.0, 0.5, 0.0, 1.0}},
      {"2 -1 0.5 0.25", Rgba{1.0, 0.0, 0.5, 0.25}},  // clamped
      {"+0.5  1e-1\u3000.25", Rgba{0.5, 0.1, 0.25, 1.0}},
      {"#1234567", std::nullopt},
      {"#", std::nullopt},
      {"#g00", std::nullopt},
      {"#1 0.5 0", std::nullopt},
      {"1 2", std::nullopt},
      {"1 2 3 4 5", std::nullopt},
      {"inf 0 0", std::nullopt},
      {"+-1 0 0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Rgba::parse(c.text), c.want) << c.text;
}

TEST(ColorText, HexAndTextForms) {
  struct Case {
    Rgba color;
    std::string_view hex;
  };
  // Channels are clamped before scaling, so 1.2 gives ff and -0.3 gives 00, and NaN counts as 0.
  // The alpha pair is left out when the clamped alpha is 1, as for 1.5.
  const Case cases[] = {
      {Rgba{1, 0.5, 0, 1}, "#ff8000"},  // 127.5 rounds away from zero
      {Rgba{0, 0, 0, 0.5}, "#00000080"},  {Rgba{1.2, -0.3, 0.2, 1.5}, "#ff0033"},
      {Rgba{0, 0, 0, -0.5}, "#00000000"}, {Rgba{std::nan(""), 1, 1, std::nan("")}, "#00ffff00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.color.to_hex(), c.hex);

  // The extra parentheses are needed because braces do not shield commas from the macro's argument
  // splitting.
  EXPECT_EQ((Rgba{1, 0.5, 0, 1}).to_text(), "1 0.5 0 1");
  // Text output neither clamps nor uses an exponent. As parsing does clamp, only colours with
  // channels from 0 to 1 can read back equal, and the loop below keeps to those.
  EXPECT_EQ((Rgba{1e-7, 0.1, 1e20, -2}).to_text(), "0.0000001 0.1 100000000000000000000 -2");
  // The text form reads back to the very same colour.
  for (const Rgba& c : {Rgba{0.1, 0.2, 0.3, 0.4}, Rgba{1.0 / 3.0, 2.0 / 255.0, 1e-9, 1},
                        Rgba{0.7071067811865476, 0, 1, 0.999}})
    EXPECT_EQ(Rgba::parse(c.to_text()), c) << c.to_text();
}

TEST(ColorMath, TextColorForBackground) {
  const Rgba black{0, 0, 0, 1};
  const Rgba white{1, 1, 1, 1};
  // Red has luminance 0.2126, so black gives (0.2126 + 0.05) / 0.05 = 5.25 and white gives 1.05 /
  // 0.2626 = 4.0.
  EXPECT_EQ(text_color_for_background(Rgba{1, 0, 0, 1}), black);  // 5.25 against 4.0
  EXPECT_EQ(text_color_for_background(Rgba{0, 0, 1, 1}), white);  // 8.59 against 2.44
  EXPECT_EQ(text_color_for_background(Rgba{1, 1, 1, 0}), black);  // alpha plays no part
  EXPECT_EQ(text_color_for_background(bytes(28, 28, 30)), white);
}

TEST(ColorMath, ContrastRatios) {
  const Rgba black{0, 0, 0, 1};
  const Rgba white{1, 1, 1, 1};
  EXPECT_DOUBLE_EQ(contrast_ratio(black, white), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(white, black), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(bytes(10, 102, 255), bytes(10, 102, 255)), 1.0);
  EXPECT_NEAR(contrast_ratio(bytes(10, 102, 255), white), 4.82, 0.01);
}

TEST(ColorMath, EnsureContrastLightensOnDarkAndKeepsReadableColours) {
  const Rgba accent = bytes(10, 102, 255, 0.75);
  // A colour that already reaches 4.5 must come back exactly as it was, alpha included.
  EXPECT_EQ(ensure_contrast(accent, Rgba{1, 1, 1, 1}), accent);  // 4.82 already
  Rgba lighter = ensure_contrast(accent, TINT_DARK_BACKGROUND);
  EXPECT_GE(contrast_ratio(lighter, TINT_DARK_BACKGROUND), 4.5);
  expect_near(lighter, bytes(58, 128, 255, 0.75), 1.5 / 255.0);
}

TEST(ColorMath, OklchKeepsLightnessAndHueWhileChromaShrinksIntoGamut) {
  // A chroma of 1.0 lies far outside sRGB, so the conversion has to reduce it. The checks below
  // allow that loss but hold lightness and hue, the latter turned from radians into degrees.
  Rgba c = oklch_to_rgba(0.7, 1.0, 30.0);
  Oklab lab = rgba_to_oklab(c);
  EXPECT_NEAR(lab.l, 0.7, 1e-3);
  EXPECT_NEAR(std::atan2(lab.b, lab.a) * 57.29577951308232, 30.0, 0.5);
  EXPECT_LT(std::hypot(lab.a, lab.b), 1.0);
  // A negative chroma must give grey, not a colour of the opposite hue.
  Rgba grey = oklch_to_rgba(0.5, -0.3, 120.0);
  EXPECT_NEAR(grey.red, grey.green, 1e-6);
  EXPECT_NEAR(grey.green, grey.blue, 1e-6);
  // Round trip inside the gamut.
  expect_near(oklab_to_rgba(rgba_to_oklab(bytes(51, 102, 153)), 1.0), bytes(51, 102, 153), 1e-6);
}

TEST(ColorSpec, SingleAndPairedTints) {
  std::optional<LightDark> single = parse_color_spec("#336699");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->light, (Rgba{0.2, 0.4, 0.6, 1.0}));
  EXPECT_GE(contrast_ratio(single->dark, TINT_DARK_BACKGROUND), 4.5);
  // The derived dark tint may overshoot the 4.5 it needs, here to 4.68.
  EXPECT_NEAR(contrast_ratio(single->dark, TINT_DARK_BACKGROUND), 4.68, 0.01);
  expect_near(single->dark, bytes(86, 138, 191), 1.5 / 255.0);

  // In a pair the dark colour is taken as written: #445566 is not lightened, although its contrast
  // on the dark background is below 4.5.
  EXPECT_EQ(parse_color_spec(" #112233 / #445566 "),
            (LightDark{bytes(0x11, 0x22, 0x33), bytes(0x44, 0x55, 0x66)}));
  // The alpha digits are accepted but dropped; both expected colours are opaque.
  EXPECT_EQ(parse_color_spec("#11223380/#44556680"),
            (LightDark{bytes(0x11, 0x22, 0x33), bytes(0x44, 0x55, 0x66)}));
  // Specs are stricter than Rgba::parse: each colour needs its own "#", and the number form is
  // refused.
  for (std::string_view refused : {"336699", "#112233/445566", "#112233/", "/#112233",
                                   "#112233/#445566/#778899", "", "1 0.5 0"})
    EXPECT_FALSE(parse_color_spec(refused)) << refused;
}

}  // namespace
}  // namespace zun_geometry
