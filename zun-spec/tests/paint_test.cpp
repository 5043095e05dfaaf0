/*
 * Checks how drawing commands are flattened into a list of numbers with a side list of strings.
 * Each record takes nine doubles with the opcode first, and records() cuts the flat list back into
 * such rows for comparison. Styles, gradients and fonts become records of their own placed before
 * the shape or text they apply to, so the order of records matters as much as their content.
 * Geometry travels as text, or as numbers in a separate coordinate list if the caller passes one.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_spec/paint.hpp>

namespace zun_spec::paint {
namespace {

using theme::Color;
using zun_geometry::Rgba;
using Record = std::vector<double>;

const Color kRed = Rgba{1, 0, 0, 1};
// Colours are packed as alpha, red, green, blue with one byte each; a double holds any 32-bit
// value exactly.
constexpr double kPackedRed = 4294901760.0;  // ff ff 00 00
constexpr double kWhite = 4294967295.0;

std::vector<Record> records(const PaintList& list) {
  // A remainder would mean a record of the wrong length, which shifts the ones behind it; the loop
  // below ignores an incomplete tail.
  EXPECT_EQ(list.records.size() % 9, 0u);
  std::vector<Record> out;
  for (std::size_t i = 0; i + 9 <= list.records.size(); i += 9)
    out.emplace_back(list.records.begin() + i, list.records.begin() + i + 9);
  return out;
}

std::vector<double> opcodes(const PaintList& list) {
  std::vector<double> ops;
  for (const Record& r : records(list))
    ops.push_back(r[0]);
  return ops;
}

Path square_path() {
  return Path{{MoveTo{{0, 0}}, LineTo{{10.5, 0}}, ClosePath{}}, FillRule::NonZero};
}

TEST(PaintList, ShapesBecomeTheirRecords) {
  zun::testing::ScopedEnv env;
  // The Background role used below is expected to come out white, so the theme must not be picked
  // by the environment.
  env.unset("ZUN_THEME");
  EXPECT_TRUE(encode_commands({}).records.empty());
  EXPECT_TRUE(encode_commands({}).texts.empty());

  const Rect r{10, 20, 30, 40};
  StrokeStyle thin;
  thin.line_width = 2;
  const PaintList list = encode_commands({
      Fill{Rectangle{r}, kRed},
      Fill{RoundedRectangle{r, 5}, kRed},
      Fill{Ellipse{r}, kRed},
      Fill{Arc{r, 90, 180}, kRed},  // always stroked, width 0 when filled
      Stroke{Rectangle{r}, thin, kRed},
      Stroke{RoundedRectangle{r, 5}, thin, kRed},
      Stroke{Ellipse{r}, thin, kRed},
      Stroke{Line{{1, 2}, {3, 4}}, thin, Color::Role{theme::ThemeRole::Background}},
      Save{},
      Restore{},
      Transform{{2, 0, 0, 2, 5, 6}},
      Blend{BlendMode::Erase},
  });
  // For these shapes slots 1 to 4 hold the geometry, 5 and 6 the corner radius or the arc's
  // angles, 7 the line width and 8 the colour. The line stores its two end points instead of a
  // position and size.
  const std::vector<Record> want = {
      {0, 10, 20, 30, 40, 0, 0, 0, kPackedRed},
      {2, 10, 20, 30, 40, 5, 0, 0, kPackedRed},
      {3, 10, 20, 30, 40, 0, 0, 0, kPackedRed},
      {5, 10, 20, 30, 40, 90, 180, 0, kPackedRed},
      {1, 10, 20, 30, 40, 0, 0, 2, kPackedRed},
      {13, 10, 20, 30, 40, 5, 0, 2, kPackedRed},
      {4, 10, 20, 30, 40, 0, 0, 2, kPackedRed},
      {6, 1, 2, 3, 4, 0, 0, 2, kWhite},
      {8, 0, 0, 0, 0, 0, 0, 0, 0},
      {9, 0, 0, 0, 0, 0, 0, 0, 0},
      {10, 2, 0, 0, 2, 5, 6, 0, 0},
      {25, 7, 0, 0, 0, 0, 0, 0, 0},
  };
  EXPECT_EQ(records(list), want);
  EXPECT_TRUE(list.texts.empty());

  // Channels are truncated bytes; 0.5 gives 7f.
  const PaintList half = encode_commands({Fill{Rectangle{r}, Rgba{0.5, 2, -1, 0.5}}});
  // Channels are clamped before they are scaled: 2 becomes ff and -1 becomes 00, while 0.5 * 255 =
  // 127.5 is cut to 7f.
  EXPECT_EQ(records(half)[0][8], double(0x7f7fff00u));
}

TEST(PaintList, StrokeStylesGradientsAndRepeats) {
  StrokeStyle dashed;
  dashed.line_width = 3;
  dashed.dashes = {4, 2};
  dashed.dash_offset = 1;
  dashed.cap = LineCap::Round;
  StrokeStyle limited;
  // One value that differs from the defaults is enough to produce a style record; the plain
  // StrokeStyle{} in the list below produces none.
  limited.miter_limit = 4;
  const Rect r{0, 0, 8, 8};
  const Gradient gradient =
      LinearGradient{{{0, kRed}, {0.25, Rgba{0, 0, 1, 0.5}}}, {0, 0}, {1, 0.5}};

  PaintList list = encode_commands({
      Stroke{Rectangle{r}, StrokeStyle{}, kRed},
      Stroke{Rectangle{r}, dashed, kRed},
      Stroke{Rectangle{r}, limited, kRed},
      Fill{Ellipse{r}, gradient},
      Fill{Ellipse{r}, Gradient{ConicGradient{{{1, kRed}}, {0.5, 0.5}, 45}}},
  });
  const std::vector<Record> rec = records(list);
  EXPECT_EQ(opcodes(list), (std::vector<double>{1, 18, 1, 18, 1, 14, 3, 14, 3}));
  // A style record holds cap, join, miter limit, dash offset and number of dashes. The dash
  // lengths themselves go into the texts as "4 2".
  EXPECT_EQ(rec[1], (Record{18, 1, 0, 10, 1, 2, 0, 0, 0}));
  EXPECT_EQ(rec[3], (Record{18, 0, 0, 4, 0, 0, 0, 0, 0}));
  // The linear gradient stores its start and end points and then its two stops. The conic one
  // stores centre and angle, has its single stop counted in the same slot 5, and is told apart by
  // the 2 in slot 6.
  EXPECT_EQ(rec[5], (Record{14, 0, 0, 1, 0.5, 2, 0, 0, 0}));
  // The shape after a gradient carries white as its colour, since the gradient supplies the real
  // ones.
  EXPECT_EQ(rec[6][8], kWhite);
  EXPECT_EQ(rec[7], (Record{14, 0.5, 0.5, 45, 0, 1, 2, 0, 0}));
  // The order follows the records: dashes, the empty dash list of the miter style, then the stops
  // as offset and hex colour. Half-transparent blue is 7f0000ff.
  EXPECT_EQ(list.texts,
            (std::vector<std::string>{"4 2", "", "0,ffff0000 0.25,7f0000ff", "1,ffff0000"}));

  // Nine offsets: a header and three chunks, the last holding one; the style, then the shape.
  std::vector<Point> offsets;
  for (int i = 1; i <= 9; ++i)
    offsets.push_back({double(i), double(-i)});
  list = encode_commands(
      {Repeat{Rectangle{r}, kRed, dashed, offsets}, Repeat{Rectangle{r}, kRed, std::nullopt, {}}});
  // Each chunk has room for four points, so nine offsets need three. The second Repeat has no
  // offsets and leaves no record at all.
  EXPECT_EQ(records(list), (std::vector<Record>{
                               {20, 9, 0, 0, 0, 0, 0, 0, 0},
                               {21, 1, -1, 2, -2, 3, -3, 4, -4},
                               {21, 5, -5, 6, -6, 7, -7, 8, -8},
                               {21, 9, -9, 0, 0, 0, 0, 0, 0},
                               {18, 1, 0, 10, 1, 2, 0, 0, 0},
                               {1, 0, 0, 8, 8, 0, 0, 3, kPackedRed},
                           }));
  list = encode_commands({Repeat{Ellipse{r}, gradient, std::nullopt, {{1, 1}}}});
  // With a gradient the paint record comes even before the repeat header; the shape is again last.
  EXPECT_EQ(opcodes(list), (std::vector<double>{14, 20, 21, 3}));
}

TEST(PaintList, TextsFontsImagesShadowsAndClips) {
  const PaintList list = encode_commands({
      DrawText{"plain",
               {1, 2},
               14,
               kRed,
               fonts::TextAlignment{fonts::HorizontalAlignment::Centre,
                                    fonts::VerticalAlignment::Baseline},
               Font{}},
      DrawText{"a\x1e"
               "b",
               {0, 0},
               9,
               kRed,
               {},
               Font{"Fam\x1fily\x1e", 6, true}},
      DrawText{"w", {0, 0}, 9, kRed, {}, Font{std::nullopt, 0, false}},
      DrawImage{Rect{1, 2, 3, 4}, Rect{5, 6, 7, 8}, 0.5, 0xfff8000000000001ull},
      DrawImage{std::nullopt, Rect{5, 6, 7, 8}, 1, 42},
      Shadow{std::nullopt, {3, 4}, 5},
      Shadow{kRed, {3, 4}, -5},
      Clip{Arc{Rect{1, 2, 3, 4}, 0, 90}},
      Clip{Line{{5, 1}, {2, 7}}},
      Clip{RoundedRectangle{Rect{1, 2, 3, 4}, 2}},
      Clip{Ellipse{Rect{1, 2, 3, 4}}},
  });
  const std::vector<Record> rec = records(list);
  // A font record (19) precedes its text (7), and the first text has none because its font is
  // entirely unset. An image with a source rectangle gets an extra record (23) before the image
  // itself (22).
  EXPECT_EQ(opcodes(list),
            (std::vector<double>{7, 19, 7, 19, 7, 23, 22, 22, 24, 24, 17, 17, 17, 17}));
  // Slot 5 is the font size and slot 6 the packed alignment, where centre and baseline give 6.
  EXPECT_EQ(rec[0], (Record{7, 1, 2, 0, 0, 14, 6, 0, kPackedRed}));
  // Weight class 6 is written as the weight 700, followed by 1 for italic.
  EXPECT_EQ(rec[1], (Record{19, 700, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rec[3], (Record{19, 100, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rec[5], (Record{23, 1, 2, 3, 4, 0, 0, 0, 0}));
  // The image id travels as the raw bits of a double. This one is a NaN pattern, which never
  // equals itself, so the bits are compared instead of the values.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(rec[6][6]), 0xfff8000000000001ull);  // bit for bit
  EXPECT_EQ(rec[6][5], 0.5);
  // The id 42 read as the bits of a double is 42 times the smallest subnormal number.
  EXPECT_EQ(rec[7][6], 42 * std::numeric_limits<double>::denorm_min());
  // A shadow without a colour is written as all zeros, dropping its offset and blur. In the next
  // record a negative blur has become 0.
  EXPECT_EQ(rec[8], (Record{24, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rec[9], (Record{24, 3, 4, 0, 0, 0, 0, 0, kPackedRed}));
  // An arc clips to its whole rectangle, not to the wedge.
  EXPECT_EQ(rec[10], (Record{17, 1, 2, 3, 4, 0, 0, 0, 0}));
  // A line clips to its bounding box: the points (5, 1) and (2, 7) give position (2, 1) and size 3
  // by 6.
  EXPECT_EQ(rec[11], (Record{17, 2, 1, 3, 6, 0, 0, 0, 0}));
  // Slot 6 names the kind of clip: 0 rectangle, 1 rounded rectangle with its radius in slot 5, 2
  // ellipse.
  EXPECT_EQ(rec[12], (Record{17, 1, 2, 3, 4, 2, 1, 0, 0}));
  EXPECT_EQ(rec[13], (Record{17, 1, 2, 3, 4, 0, 2, 0, 0}));
  // The separators \x1e and \x1f in the family name become spaces, while the same character in the
  // drawn text is kept.
  EXPECT_EQ(list.texts, (std::vector<std::string>{"plain", "Fam ily ",
                                                  "a\x1e"
                                                  "b",
                                                  "", "w"}));
}

TEST(PaintList, GeometryAsTextOrCoordinates) {
  Path even_odd = square_path();
  even_odd.fill_rule = FillRule::EvenOdd;
  // Chosen for the number format: at most six decimals without trailing zeros. 0.0000005 rounds up
  // to 0.000001, -1e-7 must print as 0 and not -0, and 1e10 switches to exponent form.
  const Polygon numbers{{{2.0, -0.25}, {1e-7, -1e-7}, {1.5, 0.0000005}, {-3.1234564, 1e10}}};
  const Path curves{
      {MoveTo{{1, 2}}, QuadTo{{3, 4}, {5, 6}}, CubicTo{{7, 8}, {9, 10}, {11, 12}}, ClosePath{}}};
  const std::vector<DrawCommand> commands = {
      Fill{square_path(), kRed},
      Stroke{curves, StrokeStyle{}, kRed},
      Fill{numbers, kRed},
      Clip{even_odd},
      Clip{Polygon{{{1, 1}, {2, 2}}}},
      Fill{Polygon{}, kRed},
  };

  const PaintList text = encode_commands(commands);
  EXPECT_EQ(text.texts, (std::vector<std::string>{
                            "M 0 0 L 10.5 0 Z",
                            "M 1 2 Q 3 4 5 6 C 7 8 9 10 11 12 Z",
                            "2,-0.25 0,0 1.5,0.000001 -3.123456,1e+10",
                            "M 0 0 L 10.5 0 Z",
                            "1,1 2,2",
                            "",
                        }));
  const std::vector<Record> rec = records(text);
  EXPECT_EQ(rec[0][2], 0);  // start and count stay 0 without a coordinate list
  EXPECT_EQ(rec[0][3], 0);
  EXPECT_EQ(rec[3][5], 1);  // even-odd clip path
  EXPECT_EQ(rec[3][6], 3);
  EXPECT_EQ(rec[4][6], 4);

  // Keys: the same geometry gives the same key, a different fill rule or shape another; all
  // fit 53 bits and none is 0.
  EXPECT_EQ(rec[0][1], records(encode_commands({Fill{square_path(), kRed}}))[0][1]);
  EXPECT_NE(rec[0][1], rec[3][1]);
  EXPECT_NE(rec[0][1], rec[1][1]);
  for (const Record& r : rec) {
    EXPECT_GE(r[1], 1);
    // The limit is 2 to the power 53, up to which a double holds each whole number exactly, so a
    // key is not rounded on its way through a record.
    EXPECT_LT(r[1], 9007199254740992.0);
    EXPECT_EQ(r[1], std::floor(r[1]));
  }

  std::vector<double> coordinates{99};  // appended after what is there
  const PaintList listed = encode_commands_with(commands, &coordinates);
  // Six text entries remain but are empty, so text positions are the same in both modes.
  EXPECT_EQ(listed.texts, std::vector<std::string>(6));
  const std::vector<Record> at = records(listed);
  EXPECT_EQ(at[0][1], rec[0][1]);
  // The start is 1 because of the 99 already there. The count is 7: a kind and two coordinates
  // each for move and line, and a lone kind for close.
  EXPECT_EQ((Record{at[0][2], at[0][3]}), (Record{1, 7}));
  EXPECT_EQ(std::vector<double>(coordinates.begin() + 1, coordinates.begin() + 8),
            (std::vector<double>{0, 0, 0, 1, 10.5, 0, 4}));
  // Starts where the square ended. Move takes 3 numbers, the quadratic 5, the cubic 7 and close 1,
  // together 16.
  EXPECT_EQ((Record{at[1][2], at[1][3]}), (Record{8, 16}));
  EXPECT_EQ(coordinates[8 + 3], 2);   // the quadratic's kind
  EXPECT_EQ(coordinates[8 + 8], 3);   // the cubic's kind
  EXPECT_EQ(coordinates[8 + 15], 4);  // close
  // A polygon stores bare coordinates without kinds, two points being four numbers. The empty
  // polygon after it adds nothing, so these are the last four in the list.
  EXPECT_EQ((Record{at[4][2], at[4][3]}), (Record{double(coordinates.size() - 4), 4}));
  EXPECT_EQ((Record{at[5][2], at[5][3]}), (Record{double(coordinates.size()), 0}));
}

TEST(PaintList, ShapeBounds) {
  const Rect r{1, 2, 3, 4};
  EXPECT_EQ(shape_bounds(Rectangle{r}), r);
  EXPECT_EQ(shape_bounds(RoundedRectangle{r, 9}), r);
  EXPECT_EQ(shape_bounds(Ellipse{r}), r);
  EXPECT_EQ(shape_bounds(Arc{r, 10, 20}), r);
  // The end points may come in any order; the result still has a positive width and height.
  EXPECT_EQ(shape_bounds(Line{{5, 1}, {2, 7}}), (Rect{2, 1, 3, 6}));
  EXPECT_EQ(shape_bounds(Polygon{}), Rect{});
  // x runs from -1 to 3 and y from 0 to 8, which gives a size of 4 by 8.
  EXPECT_EQ(shape_bounds(Polygon{{{3, 4}, {-1, 8}, {2, 0}}}), (Rect{-1, 0, 4, 8}));
  const Path curve{{MoveTo{{0, 0}}, QuadTo{{5, -5}, {10, 0}}, ClosePath{}}};
  EXPECT_EQ(shape_bounds(curve), (Rect{0, -5, 10, 5}));  // control points count
  // A path that only closes has no points, so it gets the same empty rectangle as a polygon
  // without points.
  EXPECT_EQ(shape_bounds(Path{{ClosePath{}}}), Rect{});
}

}  // namespace
}  // namespace zun_spec::paint
