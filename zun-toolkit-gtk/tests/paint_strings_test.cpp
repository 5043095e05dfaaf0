// The paint-list texts read into numbers: what each format keeps, skips and stops at.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_toolkit_gtk/paint_strings.hpp>

namespace zun_toolkit_gtk {
namespace {

// Feeds short texts to four parsers and compares the parsed values exactly, so each table also
// serves as a definition of its format. Point lists and path text recover from a bad token and
// read on, while gradient stops and dashes keep only what came before it. Empty text gives an
// empty list in all four.
TEST(PaintStrings, PointsSkipTokensThatAreNotTwoNumbers) {
  struct Case {
    std::string text;
    std::vector<PaintPoint> points;
  } cases[] = {
      {"1,2 3.5,-4", {{1, 2}, {3.5, -4}}},
      {"1,2 x,3 4 5,6", {{1, 2}, {5, 6}}},
      {"1,2,3 4,5", {{4, 5}}},  // the first comma splits "2,3", which is no number
      {"1,2  3,4", {{1, 2}, {3, 4}}},
      {"1e2,2 nan,1 inf,2 1,", {{100, 2}}},
      {"", {}},
      {"+1,2", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_points(c.text), c.points) << c.text;
}

TEST(PaintStrings, PathTextSkipsUnknownTokensAndIncompleteCommands) {
  using V = PathVerb;
  struct Case {
    std::string text;
    std::vector<PathCommand> commands;
  } cases[] = {
      {"M 0 0 L 10 0 Q 10 10 0 10 Z",
       {{V::Move, {{{0, 0}}}},
        {V::Line, {{{10, 0}}}},
        {V::Quad, {{{10, 10}, {0, 10}}}},
        {V::Close, {}}}},
      {"C 1 2 3 4 5 6", {{V::Cubic, {{{1, 2}, {3, 4}, {5, 6}}}}}},
      {"M 0 0 L 10 x L 5 5", {{V::Move, {{{0, 0}}}}, {V::Line, {{{5, 5}}}}}},
      {"M 1 L 2 2", {{V::Line, {{{2, 2}}}}}},  // M stops at "L", which is read next
      {"X 1 2 m 3 4 MM 5 6 Z", {{V::Close, {}}}},
      {"L 1", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_path_text(c.text), c.commands) << c.text;
}

// Colours are hexadecimal ARGB. Without alpha digits the alpha is 0, so "ff0000" reads as {0, 255,
// 0, 0}. One leading plus is accepted, a second is not. The valid "1,ff" after "1,zz" is lost
// because reading has already stopped.
TEST(PaintStrings, GradientStopsEndAtTheFirstBadItem) {
  struct Case {
    std::string text;
    std::vector<ArgbStop> stops;
  } cases[] = {
      {"0,ffff0000 0.5,+8000ff00 1,ff0000ff",
       {{0, {255, 255, 0, 0}}, {0.5, {128, 0, 255, 0}}, {1, {255, 0, 0, 255}}}},
      {"0,ff0000 1,zz 1,ff", {{0, {0, 255, 0, 0}}}},
      {"0,1ffffffff 1,ff", {}},  // more than 32 bits
      {"x,ff 1,ff", {}},
      {"0,-1", {}},
      {"0,++ff", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_gradient_stops(c.text), c.stops) << c.text;
}

TEST(PaintStrings, DashesEndAtTheFirstTokenThatIsNoNumber) {
  EXPECT_EQ(parse_dashes("4 2.5 1"), (std::vector<double>{4, 2.5, 1}));
  EXPECT_EQ(parse_dashes("4 x 1"), (std::vector<double>{4}));
  // Two spaces enclose an empty token, which is no number, so the list ends after 4. Point lists
  // differ: "1,2  3,4" skips the empty token and keeps both points.
  EXPECT_EQ(parse_dashes("4  1"), (std::vector<double>{4}));
  EXPECT_EQ(parse_dashes("-1 2"), (std::vector<double>{-1, 2}));
  EXPECT_EQ(parse_dashes(""), (std::vector<double>{}));
}

}  // namespace
}  // namespace zun_toolkit_gtk
