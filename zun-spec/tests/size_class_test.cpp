// The size-class table: which class a width or height falls in, the step words, and the debug
// form messages print.

#include <cmath>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include <zun_spec/size_class.hpp>

namespace {

using zun_spec::HeightClass;
using zun_spec::SizeClass;
using zun_spec::WidthClass;

// A break belongs to the class above it: 599.99 is still Compact and 600 is already Medium. NaN
// compares false with every break, so a plain chain of less-than tests would drop it into the
// largest class; the expected answer is Compact, as for negative widths.
TEST(SizeClass, EachBreakBeginsTheNextClass) {
  const struct {
    double width;
    WidthClass expected;
  } widths[] = {
      {0, WidthClass::Compact},   {599.99, WidthClass::Compact},  {600, WidthClass::Medium},
      {839, WidthClass::Medium},  {840, WidthClass::Expanded},    {1199.5, WidthClass::Expanded},
      {1200, WidthClass::Large},  {1600, WidthClass::ExtraLarge}, {1e9, WidthClass::ExtraLarge},
      {NAN, WidthClass::Compact}, {-5, WidthClass::Compact},
  };
  for (const auto& c : widths)
    EXPECT_EQ(zun_spec::width_class_of(c.width), c.expected) << c.width;
  // Heights have their own breaks, 480 and 900, and stop at Expanded.
  const struct {
    double height;
    HeightClass expected;
  } heights[] = {
      {479, HeightClass::Compact},  {480, HeightClass::Medium},  {899, HeightClass::Medium},
      {900, HeightClass::Expanded}, {NAN, HeightClass::Compact},
  };
  for (const auto& c : heights)
    EXPECT_EQ(zun_spec::height_class_of(c.height), c.expected) << c.height;
}

TEST(SizeClass, OnlyTheExactLowerCaseWordsAreRead) {
  // An empty optional means the word must be refused. "large" and "extra-large" name widths but no
  // height, and nothing is trimmed or folded: a capital, an underscore or a leading space is
  // enough to refuse a word.
  const struct {
    std::string_view word;
    std::optional<WidthClass> width;
    std::optional<HeightClass> height;
  } cases[] = {
      {"compact", WidthClass::Compact, HeightClass::Compact},
      {"medium", WidthClass::Medium, HeightClass::Medium},
      {"expanded", WidthClass::Expanded, HeightClass::Expanded},
      {"large", WidthClass::Large, std::nullopt},
      {"extra-large", WidthClass::ExtraLarge, std::nullopt},
      {"Compact", std::nullopt, std::nullopt},
      {"extra_large", std::nullopt, std::nullopt},
      {"auto", std::nullopt, std::nullopt},
      {" medium", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  // Both readers get each word, so a word that is valid for one axis is also checked against the
  // other.
  for (const auto& c : cases) {
    EXPECT_EQ(zun_spec::width_class_from_word(c.word), c.width) << c.word;
    EXPECT_EQ(zun_spec::height_class_from_word(c.word), c.height) << c.word;
  }
  // ExtraLarge is number 4, so 5 is one past the last width class. Heights have fewer classes and
  // already run out at 3.
  EXPECT_EQ(zun_spec::width_class_from_number(4), WidthClass::ExtraLarge);
  EXPECT_EQ(zun_spec::width_class_from_number(5), std::nullopt);
  EXPECT_EQ(zun_spec::height_class_from_number(3), std::nullopt);
}

TEST(SizeClass, TheDebugForm) {
  // The form names the type and both fields, width first. The optional overload wraps that same
  // text in Some(...) and prints None when it is empty.
  EXPECT_EQ(zun_spec::debug_string(SizeClass{WidthClass::Expanded, HeightClass::Medium}),
            "SizeClass { width: Expanded, height: Medium }");
  EXPECT_EQ(zun_spec::debug_string(
                std::optional<SizeClass>(SizeClass{WidthClass::ExtraLarge, HeightClass::Compact})),
            "Some(SizeClass { width: ExtraLarge, height: Compact })");
  EXPECT_EQ(zun_spec::debug_string(std::optional<SizeClass>()), "None");
}

}  // namespace
