// The painter replaying paint lists onto image surfaces, probed by pixel: the records and their
// pending state, text, images from the image table, clips, blend groups, shadows and their blur,
// and the same list on a PDF (rendered back with pdftoppm) and an image surface.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>
#include <zun_spec/paint.hpp>
#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/painter.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

// Builds paint lists in memory, replays them through paint_tree onto small cairo image surfaces
// and checks single pixels, covered areas or ink boxes. List packs the records, Surface owns the
// canvas and reads it back, and EXPECT_PIXEL compares the two within a tolerance. A list is
// replayed strictly in order, because gradients, fonts, offsets and stroke styles wait for a later
// record. The blur functions and the image table are also tested directly. The last tests send one
// list both to an image surface and through a PDF, and compare the results.
constexpr double kRed = 0xffff0000u;
constexpr double kGreen = 0xff00ff00u;
constexpr double kBlue = 0xff0000ffu;
constexpr double kBlack = 0xff000000u;
constexpr double kWhite = 0xffffffffu;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The order is alpha, red, green, blue, premultiplied as cairo stores it. A new ARGB32 surface
// starts out fully transparent, so this is also the value of a pixel nothing has touched.
constexpr Argb kClear{0, 0, 0, 0};
constexpr Argb kOpaqueRed{255, 255, 0, 0};
constexpr Argb kOpaqueGreen{255, 0, 255, 0};
constexpr Argb kOpaqueBlue{255, 0, 0, 255};
constexpr Argb kOpaqueBlack{255, 0, 0, 0};
constexpr Argb kOpaqueWhite{255, 255, 255, 255};

// A paint list built record by record: the opcode, then up to eight arguments (the rest 0).
struct List {
  // Nine numbers to a record, the opcode first. Nothing marks where a record begins, so a record
  // of any other length would shift all that follow it.
  std::vector<double> records;
  // Records hold no index into this list, so texts are matched to the records that take one by
  // order alone. A stroke style without dashes therefore still passes an empty text.
  std::vector<std::string> texts;

  List& add(double opcode, std::initializer_list<double> arguments = {}) {
    records.push_back(opcode);
    std::vector<double> fields(arguments);
    // Pads with zeros, and would cut a ninth argument off, so the record length holds whatever the
    // caller passes. Bare calls such as add(8) rely on this padding.
    fields.resize(8, 0.0);
    records.insert(records.end(), fields.begin(), fields.end());
    return *this;
  }
  List& add(double opcode, std::initializer_list<double> arguments, std::string text) {
    texts.push_back(std::move(text));
    return add(opcode, arguments);
  }
  // A filled rectangle in a colour.
  List& rect(double x, double y, double w, double h, double color) {
    // Opcode 0 is the filled rectangle. Its colour is the eighth argument, as in the other shape
    // records here, and a double holds every 32-bit colour exactly.
    return add(0, {x, y, w, h, 0, 0, 0, color});
  }
};

// An ARGB32 image surface and its context.
class Surface {
 public:
  Surface(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr_(cairo_create(surface_)) {}
  // Takes over the caller's reference: the destructor releases it, so the caller must not destroy
  // the surface as well.
  explicit Surface(cairo_surface_t* adopted) : surface_(adopted), cr_(cairo_create(surface_)) {}
  ~Surface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // A copy would hold the same two pointers and release them a second time.
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  cairo_t* cr() const { return cr_; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }

  // The resolution is the number of device pixels per unit for parts that must be rasterised, such
  // as shadows. It does not scale the drawing itself.
  void paint(const List& list, double resolution = 1.0) {
    paint_tree(cr_, list.records, list.texts, resolution);
  }

  // The pixel, premultiplied, as alpha, red, green, blue.
  Argb pixel(int x, int y) const {
    // Cairo requires a flush before its pixel memory is read directly, as drawing may still be
    // pending.
    cairo_surface_flush(surface_);
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    // ARGB32 is a 32-bit integer in the machine's byte order. Copied whole into an integer, it has
    // alpha in the top byte on any machine, which reading byte by byte would not give.
    std::uint32_t value;
    std::memcpy(&value, row + 4 * x, 4);
    return argb_of_packed(value);
  }

  // The sum of every pixel's alpha, in whole pixels.
  double covered_area() const {
    // Antialiased edge pixels count by their alpha, so a half covered pixel adds about 0.5. The
    // sum equals the geometric area only for opaque paint.
    double sum = 0.0;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        sum += pixel(x, y)[0] / 255.0;
    return sum;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

std::string argb_text(const Argb& c) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", c[0], c[1], c[2], c[3]);
  return text;
}

// The tolerance applies to each channel separately and is inclusive, so 0 asks for equality.
bool near(const Argb& a, const Argb& b, int tolerance) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// Ends in an open stream, so a test can append its own message. The coordinates are evaluated more
// than once and must have no side effects. An expected value written with braces needs parentheses
// around it, because the preprocessor splits arguments at its commas.
#define EXPECT_PIXEL(surface, x, y, expected, tolerance)         \
  EXPECT_PRED3(near, (surface).pixel(x, y), expected, tolerance) \
      << "pixel (" << (x) << ", " << (y) << ") is " << argb_text((surface).pixel(x, y))

class Painter : public testing::GtkTest {};

// --- records and their pending state ---

TEST_F(Painter, ATrailingPartialRecordIsIgnored) {
  List list;
  list.rect(0, 0, 10, 10, kRed).rect(20, 20, 10, 10, kRed);
  Surface s(40, 40);
  // Seventeen numbers: the second record lacks its colour, which lies just past the span.
  paint_tree(s.cr(), std::span<const double>(list.records).first(17), list.texts, 1.0);
  EXPECT_PIXEL(s, 5, 5, kOpaqueRed, 0);
  EXPECT_PIXEL(s, 25, 25, kClear, 0);
}

TEST_F(Painter, AnOpcodeOutsideTheTableDrawsNothing) {
  List list;
  // 25 is the highest opcode the tests here draw with, so 26 tries the number just past it, while
  // -1 and 1e12 try values that make no valid index. Each of these records must still use up its
  // nine numbers, or the blue rectangle would be read from the wrong place.
  list.add(26, {0, 0, 10, 10, 0, 0, 1, kRed})
      .add(99, {0, 0, 10, 10, 0, 0, 1, kRed})
      .add(-1, {0, 0, 10, 10, 0, 0, 1, kRed})
      .add(1e12, {0, 0, 10, 10, 0, 0, 1, kRed})
      .rect(20, 0, 10, 10, kBlue);
  Surface s(40, 20);
  s.paint(list);
  EXPECT_PIXEL(s, 5, 5, kClear, 0);
  EXPECT_PIXEL(s, 25, 5, kOpaqueBlue, 0);
}

TEST_F(Painter, AnUnmatchedRestoreDoesNothing) {
  List list;
  // Two saves meet three restores. The first two undo the shift by 10 and the third finds no save
  // of the list's own. The rectangle therefore starts at the caller's x = 20; had the shift
  // stayed, it would cover pixel 32.
  list.add(8).add(10, {1, 0, 0, 1, 10, 0}).add(8).add(9).add(9).add(9).rect(0, 0, 5, 5, kRed);
  Surface s(40, 10);
  // Gives a surplus restore something to pop. If the replay passed it on to cairo, the translation
  // by 20 below would be lost and the matrix check would fail.
  cairo_save(s.cr());
  cairo_translate(s.cr(), 20, 0);
  s.paint(list);
  EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS);
  cairo_matrix_t m;
  cairo_get_matrix(s.cr(), &m);
  EXPECT_EQ(m.x0, 20.0) << "the third restore left the caller's state alone";
  EXPECT_EQ(m.xx, 1.0);
  EXPECT_PIXEL(s, 22, 2, kOpaqueRed, 0);
  EXPECT_PIXEL(s, 32, 2, kClear, 0);
  cairo_restore(s.cr());
  EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS);
}

TEST_F(Painter, AGradientWaitsForTheNextDrawingRecordAndGoesWithIt) {
  List list;
  // The sixth argument picks the kind: 0 linear, 1 radial, 2 conic. The first four are fractions
  // of the shape's bounds, so 0,0 to 1,0 runs from left to right. The save that follows draws
  // nothing and so must not use the gradient up.
  list.add(14, {0, 0, 1, 0, 2, 0}, "0,ffff0000 1,ff0000ff")
      .add(8)
      .rect(0, 0, 100, 10, kWhite)
      .rect(0, 20, 100, 10, kGreen);
  Surface s(100, 30);
  s.paint(list);
  // The centre of pixel 1 lies at 1.5 of 100, so red is still about 251 and blue about 4. The far
  // end mirrors this, and the limits of 240 and 15 leave room for rounding.
  const Argb left = s.pixel(1, 5);
  const Argb right = s.pixel(98, 5);
  EXPECT_GT(left[1], 240);
  EXPECT_LT(left[3], 15);
  EXPECT_GT(right[3], 240);
  EXPECT_LT(right[1], 15);
  EXPECT_PIXEL(s, 50, 25, kOpaqueGreen, 0) << "the second rectangle is in its own colour";
}

TEST_F(Painter, RadialAndConicGradientsFollowTheShapesBounds) {
  List list;
  // A radial gradient centred in a wide box: elliptical, red in the middle, blue at the rim.
  list.add(14, {0.5, 0.5, 0.5, 0, 0, 1}, "0,ffff0000 1,ff0000ff").rect(0, 0, 100, 20, kWhite);
  // A conic one from red at 0 degrees round to blue.
  list.add(14, {0.5, 0.5, 0, 0, 0, 2}, "0,ffff0000 1,ff0000ff").rect(0, 30, 40, 40, kWhite);
  Surface s(100, 70);
  s.paint(list);
  // The pixel's centre is half a unit off the middle both ways: 0.5/50 across and 0.5/10 down,
  // together about 0.05 of the radius. Red is then near 242, just above the limit.
  EXPECT_GT(s.pixel(50, 10)[1], 240);
  EXPECT_GT(s.pixel(1, 10)[3], 200) << "the rim follows the box's width";
  // The centre is at (20, 50) and angles grow clockwise, since y points down. This pixel lies
  // about 5 degrees past the start and the next one about 2 degrees before it, on either side of
  // the jump from blue to red.
  EXPECT_GT(s.pixel(38, 51)[1], 230) << "just past 0 degrees";
  EXPECT_GT(s.pixel(38, 49)[3], 230) << "just before 360 degrees";
}

TEST_F(Painter, OffsetsRepeatTheNextDrawingRecordUpToTheirCount) {
  List list;
  // Record 20 sets the count and record 21 carries the pairs. With a count of 3 the pairs 0,0 and
  // 20,0 and 40,0 are used, the first being the shape's own place.
  list.add(20, {3})
      .add(21, {0, 0, 20, 0, 40, 0, 60, 0})
      .rect(0, 0, 10, 10, kRed)
      .rect(0, 20, 10, 10, kBlue);
  Surface s(80, 30);
  s.paint(list);
  for (int x : {5, 25, 45})
    EXPECT_PIXEL(s, x, 5, kOpaqueRed, 0);
  EXPECT_PIXEL(s, 65, 5, kClear, 0) << "the fourth point is past the count";
  EXPECT_PIXEL(s, 5, 25, kOpaqueBlue, 0);
  EXPECT_PIXEL(s, 25, 25, kClear, 0) << "the record after is painted once";
}

TEST_F(Painter, StrokeStylesLastForOneStroke) {
  List list;
  // The dashes "4 4" paint x from 0 to 4, skip 4 to 8 and paint 8 to 12, which is why pixels 2, 6
  // and 10 are probed. In the second style the first argument, 1, asks for round caps.
  list.add(18, {0, 0, 10, 0}, "4 4")
      .add(6, {0, 5, 40, 5, 0, 0, 2, kBlack})
      .add(6, {0, 15, 40, 15, 0, 0, 2, kBlack})
      .add(18, {1, 0, 10, 0}, "")
      .add(6, {10, 25, 30, 25, 0, 0, 6, kBlack})
      .add(6, {10, 35, 30, 35, 0, 0, 6, kBlack});
  Surface s(40, 40);
  s.paint(list);
  EXPECT_PIXEL(s, 2, 5, kOpaqueBlack, 0);
  EXPECT_PIXEL(s, 6, 5, kClear, 0) << "a gap of the dashes";
  EXPECT_PIXEL(s, 10, 5, kOpaqueBlack, 0);
  EXPECT_PIXEL(s, 6, 15, kOpaqueBlack, 0) << "the next line is solid";
  // The line starts at x = 10 and is 6 wide, so its round cap reaches back 3 units to x = 7 and
  // covers pixel 8.
  EXPECT_GT(s.pixel(8, 25)[0], 200) << "a round cap reaches past the end";
  EXPECT_PIXEL(s, 8, 35, kClear, 0) << "the next line has butt caps";
}

// Two polygon cases show more than the shape. The filled one skips "bad" and still makes a
// triangle of the other three points. The stroked one is painted at (20, 20) only because the
// outline is closed from 35,35 back to 5,5. The quarter arc runs clockwise, from the right to the
// bottom.
TEST_F(Painter, ShapesFillAndStrokeTheirOutlines) {
  struct Case {
    const char* what;
    List list;
    std::vector<std::pair<int, int>> painted;
    std::vector<std::pair<int, int>> clear;
  } cases[] = {
      {"rounded rectangle",
       List().add(2, {0, 0, 40, 40, 10, 0, 0, kBlack}),
       {{20, 20}, {5, 20}},
       {{1, 1}}},
      {"radius beyond the half size",
       List().add(2, {0, 0, 40, 20, 100, 0, 0, kBlack}),
       {{20, 10}},
       {{1, 1}, {1, 19}}},
      {"ellipse", List().add(3, {0, 0, 40, 20, 0, 0, 0, kBlack}), {{20, 10}, {2, 10}}, {{3, 2}}},
      {"stroked rectangle", List().add(1, {5, 5, 30, 30, 0, 0, 2, kBlack}), {{5, 20}}, {{20, 20}}},
      {"stroked ellipse", List().add(4, {0, 0, 40, 40, 0, 0, 2, kBlack}), {{20, 0}}, {{20, 20}}},
      {"arc of a quarter from 0 degrees",
       List().add(5, {0, 0, 40, 40, 0, 90, 2, kBlack}),
       {{39, 20}, {20, 39}},
       {{1, 20}, {20, 1}}},
      {"polygon",
       List().add(11, {0, 0, 0, 0, 0, 0, 0, kBlack}, "0,0 40,0 bad 0,40"),
       {{5, 5}},
       {{35, 35}}},
      {"stroked polygon",
       List().add(12, {0, 0, 0, 0, 0, 0, 2, kBlack}, "5,5 35,5 35,35"),
       {{20, 5}, {20, 20}},
       {{30, 10}}},
      {"polygon without points",
       List().add(11, {0, 0, 0, 0, 0, 0, 0, kBlack}, "x,y"),
       {},
       {{1, 1}}},
      {"rounded rectangle stroked",
       List().add(13, {5, 5, 30, 30, 5, 0, 2, kBlack}),
       {{20, 5}},
       {{20, 20}}},
  };
  // Each case needs a surface of its own, as the pixels that must stay clear would otherwise show
  // the shapes before it.
  for (const Case& c : cases) {
    Surface s(40, 40);
    s.paint(c.list);
    for (auto [x, y] : c.painted)
      EXPECT_GT(s.pixel(x, y)[0], 128) << c.what << " at " << x << ", " << y;
    for (auto [x, y] : c.clear)
      EXPECT_LT(s.pixel(x, y)[0], 128) << c.what << " at " << x << ", " << y;
  }
}

// Areas show which tokens were dropped. Without "L 10 x" the second path is a triangle of 50. The
// unknown "Y 3" leaves the third a full square of 100. In the fourth the curve's control points
// lie on its ends, so it is a straight edge.
TEST_F(Painter, PathTextFillsItsArea) {
  struct Case {
    const char* path;
    // 1 selects the even-odd rule, which makes the inner square a hole: 400 - 100 = 300. Both
    // squares run the same way round, so with 0, the winding rule, the inner one stays filled.
    double even_odd;
    double area;
  } cases[] = {
      // A triangle and the parabolic segment over its long side: 50 + 2/3 of 50.
      {"M 0 0 L 10 0 Q 10 10 0 10 Z", 0, 50.0 + 100.0 / 3.0},
      {"M 0 0 L 10 x L 10 10 L 0 10 Z", 0, 50.0},
      {"M 0 0 L 10 0 Y 3 L 10 10 L 0 10 Z", 0, 100.0},
      {"M 0 0 C 0 0 10 0 10 0 L 10 10 L 0 10 Z", 0, 100.0},
      {"M 0 0 L 20 0 L 20 20 L 0 20 Z M 5 5 L 15 5 L 15 15 L 5 15 Z", 0, 400.0},
      {"M 0 0 L 20 0 L 20 20 L 0 20 Z M 5 5 L 15 5 L 15 15 L 5 15 Z", 1, 300.0},
  };
  for (const Case& c : cases) {
    Surface s(20, 20);
    s.paint(List().add(15, {0, 0, 0, 0, 0, c.even_odd, 0, kBlack}, c.path));
    // A tolerance of one pixel absorbs the rounding of the antialiased edges, which adds up along
    // slanted and curved sides.
    EXPECT_NEAR(s.covered_area(), c.area, 1.0) << c.path;
  }
}

TEST_F(Painter, PathBoundsCoverEndPointsOnly) {
  Surface s(1, 1);
  // Bounds are x, y, width and height. The control point 50,50 is left out, so the height is 0
  // although the curve bulges to y = 25. A gradient laid over such a path is scaled to these
  // smaller bounds.
  EXPECT_EQ(path_from_text(s.cr(), "M 0 0 Q 50 50 10 0"), (ShapeBounds{0, 0, 10, 0}));
  EXPECT_EQ(path_from_text(s.cr(), "M 2 3 L 12 0 C 99 99 99 99 5 8 Z"), (ShapeBounds{2, 0, 10, 8}));
  EXPECT_EQ(path_from_text(s.cr(), "Z bad"), ShapeBounds{});
  cairo_new_path(s.cr());
  EXPECT_EQ(path_from_points(s.cr(), "1,2 -3,4"), (ShapeBounds{-3, 2, 4, 2}));
  // A list without a single point answers no bounds at all, whereas path text without points
  // answers empty ones. Callers have to tell the two apart.
  EXPECT_EQ(path_from_points(s.cr(), "none"), std::nullopt);
}

TEST_F(Painter, ClipsLimitWhatFollows) {
  struct Case {
    const char* what;
    // The sixth argument of the clip record is its kind, 0 to 4 in the order of the cases. The
    // fifth depends on the kind: the corner radius for a rounded rectangle, the even-odd flag for
    // a path. In the path fill, record 15, that flag is the sixth argument instead.
    List clip;
    std::pair<int, int> inside;
    std::pair<int, int> outside;
  } cases[] = {
      {"rectangle", List().add(17, {10, 10, 20, 20, 0, 0}), {15, 15}, {5, 5}},
      {"rounded rectangle", List().add(17, {10, 10, 20, 20, 10, 1}), {20, 20}, {11, 11}},
      {"ellipse", List().add(17, {10, 10, 20, 20, 0, 2}), {20, 20}, {11, 11}},
      {"path", List().add(17, {0, 0, 0, 0, 0, 3}, "M 10 10 L 30 10 L 30 30 Z"), {28, 15}, {12, 28}},
      {"even-odd path",
       List().add(17, {0, 0, 0, 0, 1, 3},
                  "M 0 0 L 40 0 L 40 40 L 0 40 Z M 10 10 L 30 10 L 30 30 L 10 30 Z"),
       {5, 5},
       {20, 20}},
      {"polygon", List().add(17, {0, 0, 0, 0, 0, 4}, "10,10 30,10 10,30"), {12, 12}, {28, 28}},
  };
  for (Case& c : cases) {
    Surface s(40, 40);
    c.clip.rect(0, 0, 40, 40, kRed);
    s.paint(c.clip);
    EXPECT_PIXEL(s, c.inside.first, c.inside.second, kOpaqueRed, 0) << c.what;
    EXPECT_PIXEL(s, c.outside.first, c.outside.second, kClear, 0) << c.what;
    // The fill rule belongs to the context, not to the clip. Left at even-odd, it would punch
    // holes into shapes filled later.
    EXPECT_EQ(cairo_get_fill_rule(s.cr()), CAIRO_FILL_RULE_WINDING) << c.what;
  }
}

TEST_F(Painter, ABlendModeCompositesTheWholeListFromOneGroup) {
  Surface s(40, 10);
  cairo_set_source_rgb(s.cr(), 0, 0, 1);
  cairo_paint(s.cr());
  List list;
  // The blend record comes after the first rectangle, yet that rectangle is part of the group too.
  // In the overlap, multiplying gives red 255 x 128 / 255 = 128, green 128 and blue 128 x 128 /
  // 255 = 64.
  list.rect(0, 0, 20, 10, 0xffff8080u).add(25, {1}).rect(10, 0, 20, 10, 0xff80ff80u);
  s.paint(list);
  EXPECT_PIXEL(s, 5, 5, (Argb{255, 255, 128, 128}), 1);
  EXPECT_PIXEL(s, 15, 5, (Argb{255, 128, 128, 64}), 1) << "multiplied inside the group";
  // Multiplied with the blue page instead, this pixel would lose its red and green and come out as
  // (0, 0, 128).
  EXPECT_PIXEL(s, 25, 5, (Argb{255, 128, 255, 128}), 1)
      << "multiplied onto the empty group, not onto the blue under it";
  EXPECT_PIXEL(s, 35, 5, kOpaqueBlue, 0);
}

TEST_F(Painter, AGroupEndsWithTheSavesItWasLeftWith) {
  Surface s(20, 20);
  cairo_save(s.cr());
  // The list ends with two saves open inside the group. Cairo refuses to pop a group whose saves
  // are not balanced and puts the context into an error state, so the replay has to undo them
  // first.
  s.paint(List().add(25, {2}).add(8).add(10, {2, 0, 0, 2, 0, 0}).add(8).rect(0, 0, 5, 5, kRed));
  EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS);
  cairo_matrix_t m;
  cairo_get_matrix(s.cr(), &m);
  EXPECT_EQ(m.xx, 1.0);
  // A blend mode must not stay behind in the caller's context, where it would change whatever is
  // drawn next.
  EXPECT_EQ(cairo_get_operator(s.cr()), CAIRO_OPERATOR_OVER);
  EXPECT_PIXEL(s, 8, 8, kOpaqueRed, 0) << "painted at twice the size";
  cairo_restore(s.cr());
  EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS);
}

// Records that would put a cairo context into an error state, each followed by a rectangle that
// must still be painted.
TEST_F(Painter, BadNumbersNeverBreakTheContext) {
  // An error in a cairo context is permanent: every later drawing call is silently ignored. The
  // blue rectangle after each case shows this, and its unchanged place also shows that a bad
  // transform was dropped rather than applied.
  struct Case {
    const char* what;
    List list;
  } cases[] = {
      {"a singular transform", List().add(10, {0, 0, 0, 0, 0, 0})},
      {"a transform of NaN", List().add(10, {kNaN, 0, 0, 1, 0, 0})},
      {"an ellipse of no width", List().add(3, {0, 0, 0, 10, 0, 0, 0, kRed})},
      {"a stroked ellipse of no height", List().add(4, {0, 0, 10, 0, 0, 0, 1, kRed})},
      {"a radial gradient over no width",
       List().add(14, {0.5, 0.5, 0.5, 0, 0, 1}, "0,ffff0000").add(0, {0, 0, 0, 10, 0, 0, 0, kRed})},
      {"negative dashes",
       List().add(18, {0, 0, 10, 0}, "-1 2").add(6, {0, 1, 9, 1, 0, 0, 1, kBlack})},
      {"zero dashes", List().add(18, {0, 0, 10, 0}, "0 0").add(6, {0, 1, 9, 1, 0, 0, 1, kBlack})},
      {"NaN stroke numbers",
       List().add(18, {0, 0, kNaN, kNaN}, "").add(6, {0, 1, 9, 1, 0, 0, kNaN, kBlack})},
      {"text of NaN size", List().add(7, {0, 10, 0, 0, kNaN, 0, 0, kBlack}, "x")},
      {"text of negative size", List().add(7, {0, 10, 0, 0, -5, 0, 0, kBlack}, "x")},
      {"text of huge size", List().add(7, {0, 10, 0, 0, 1e300, 0, 0, kBlack}, "x")},
      {"text that is not UTF-8", List().add(7, {0, 10, 0, 0, 10, 0, 0, kBlack}, "\xff\xfe\xc3")},
      {"a font of NaN weight", List().add(19, {kNaN, kNaN}, "\xff").add(7, {0, 10, 0, 0, 10}, "x")},
      {"a rectangle of infinities", List().add(0, {INFINITY, 0, -INFINITY, 10, 0, 0, 0, kRed})},
      {"an arc of NaN angles", List().add(5, {0, 0, 10, 10, kNaN, kNaN, 1, kRed})},
      {"a clip of NaN", List().add(8).add(17, {kNaN, 0, 10, 10}).add(9)},
      {"a shadow of NaN",
       List().add(24, {kNaN, kNaN, kNaN, 0, 0, 0, 0, kBlack}).rect(0, 0, 1, 1, kRed)},
      {"an image of NaN opacity", List().add(22, {0, 0, 10, 10, kNaN, 0})},
      {"a path of non-numbers", List().add(15, {0, 0, 0, 0, 0, 0, 0, kRed}, "M nan nan L inf 0")},
      {"a blend of NaN", List().add(25, {kNaN})},
      {"a source rectangle of NaN",
       List().add(23, {kNaN, kNaN, kNaN, kNaN}).add(22, {0, 0, 5, 5, 1})},
  };
  for (Case& c : cases) {
    Surface s(20, 20);
    // A shadow record of zeros has a colour of alpha 0 and so turns off a shadow the case may have
    // left behind.
    c.list.add(24).rect(10, 10, 5, 5, kBlue);
    s.paint(c.list, 2.0);
    EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS) << c.what;
    EXPECT_PIXEL(s, 12, 12, kOpaqueBlue, 0) << c.what;
  }
}

// --- text ---

// The ink box of everything painted: left, top, right, bottom (exclusive).
std::array<int, 4> ink_box(const Surface& s) {
  // Left and top start at the far edges and right and bottom at 0, so the first inked pixel
  // replaces them all. If nothing was painted, left stays greater than right, which the caller can
  // test for.
  std::array<int, 4> box{s.width(), s.height(), 0, 0};
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      // Counts a pixel only from about half coverage, so faint antialiasing does not widen the
      // box.
      if (s.pixel(x, y)[0] < 128) continue;
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x + 1);
      box[3] = std::max(box[3], y + 1);
    }
  }
  return box;
}

TEST_F(Painter, TextAnchoredAtCentreAndBaseline) {
  Surface s(200, 80);
  // The fifth argument is the size and the sixth the anchor: 6 centres the text on x with its
  // baseline on y, 0 starts it at the top left. The letter H is symmetric and does not reach below
  // the baseline, so its ink shows both directly.
  s.paint(List().add(7, {100, 50, 0, 0, 24, 6, 0, kBlack}, "HHH"));
  const std::array<int, 4> box = ink_box(s);
  ASSERT_LT(box[0], box[2]) << "the text was painted";
  EXPECT_NEAR((box[0] + box[2]) / 2.0, 100.0, 1.5) << "centred on x";
  EXPECT_NEAR(box[3], 50, 1) << "capitals stand on the baseline";
  EXPECT_GT(box[3] - box[1], 10) << "at about the size asked";

  Surface top_left(200, 80);
  top_left.paint(List().add(7, {100, 20, 0, 0, 24, 0, 0, kBlack}, "HHH"));
  const std::array<int, 4> start = ink_box(top_left);
  EXPECT_GE(start[0], 100);
  // The ink starts below y = 20 because y is the top of the text line, and the line has space
  // above its capitals.
  EXPECT_GT(start[1], 20);
}

TEST_F(Painter, TextTakesThePendingFontAndItsColourOnly) {
  Surface plain(200, 40);
  plain.paint(List().add(7, {0, 0, 0, 0, 24, 0, 0, kBlack}, "HHHH"));
  Surface bold(200, 40);
  // A gradient before text is dropped without effect.
  bold.paint(List()
                 .add(14, {0, 0, 1, 0, 2, 0}, "0,ffff0000 1,ff0000ff")
                 .add(19, {800, 0}, "")
                 .add(7, {0, 0, 0, 0, 24, 0, 0, kBlack}, "HHHH"));
  const std::array<int, 4> a = ink_box(plain);
  const std::array<int, 4> b = ink_box(bold);
  EXPECT_GT(b[2] - b[0], a[2] - a[0]) << "a heavy face is wider";
  // Black text has no red in any pixel, even a partly covered one, since colours are
  // premultiplied. A gradient that still applied would show red on the left. The assertion stops
  // at the first bad pixel instead of reporting hundreds.
  for (int y = b[1]; y < b[3]; ++y)
    for (int x = b[0]; x < b[2]; ++x)
      ASSERT_EQ(bold.pixel(x, y)[1], 0) << "painted in the record's colour";
}

TEST_F(Painter, FontWeightsByClass) {
  struct Case {
    // Weights fall into classes with limits at the fifties: 449 still counts as 400, 450 already
    // as 500. Zero, negative values and NaN all mean the normal weight, and anything from 850 up,
    // even 1e9, gets the heaviest.
    double weight;
    int pango;
  } cases[] = {
      {800, 900},  {100, 200},  {149, 200}, {150, 100}, {249, 100},
      {250, 300},  {449, 400},  {450, 500}, {700, 700}, {849, 900},
      {850, 1000}, {1e9, 1000}, {0, 400},   {-5, 400},  {kNaN, 400},
  };
  for (const Case& c : cases) {
    PendingFont font{"Serif", c.weight, false};
    FontDescription d = paint_font_description(&font, 12);
    EXPECT_EQ(pango_font_description_get_weight(d.get()), c.pango) << c.weight;
  }
  PendingFont italic{"Serif", 0, true};
  FontDescription d = paint_font_description(&italic, 12.5);
  EXPECT_STREQ(pango_font_description_get_family(d.get()), "Serif");
  EXPECT_EQ(pango_font_description_get_style(d.get()), PANGO_STYLE_ITALIC);
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(d.get()));
  // Pango counts sizes in 1/1024 units, so 12.5 becomes 12800. The size is absolute, so the
  // screen's dpi setting does not scale it as it would a size in points.
  EXPECT_EQ(pango_font_description_get_size(d.get()), 12800);
}

TEST_F(Painter, WithoutAFamilyTextIsInTheInterfaceFont) {
  GtkSettings* settings = gtk_settings_get_default();
  // The setting is shared by the whole process, so the old value is put back at the end. The
  // checks in between are all EXPECT, not ASSERT, so that a failure cannot skip that step. The
  // string is a copy and has to be freed.
  gchar* before = nullptr;
  g_object_get(settings, "gtk-font-name", &before, nullptr);
  g_object_set(settings, "gtk-font-name", "Cantarell Bold 11", nullptr);
  FontDescription family = ui_font_family();
  EXPECT_STREQ(pango_font_description_get_family(family.get()), "Cantarell");
  // "Bold" and "11" in the setting must not come along, or they would override the weight and size
  // a record asks for.
  EXPECT_EQ(pango_font_description_get_set_fields(family.get()), PANGO_FONT_MASK_FAMILY)
      << "the family alone";
  const PendingFont unnamed{"", 0, false};
  // No pending font and a pending font with an empty family must both fall back. The cast gives
  // the two list elements one type, which the loop needs.
  for (const PendingFont* font : {static_cast<const PendingFont*>(nullptr), &unnamed}) {
    FontDescription d = paint_font_description(font, 10);
    EXPECT_STREQ(pango_font_description_get_family(d.get()), "Cantarell");
    EXPECT_EQ(pango_font_description_get_weight(d.get()), PANGO_WEIGHT_NORMAL);
  }
  g_object_set(settings, "gtk-font-name", before, nullptr);
  g_free(before);
}

// --- images ---

// A pixbuf whose left half is red and right half blue, opaque.
GRef<GdkPixbuf> two_colour_pixbuf(int width, int height) {
  GRef<GdkPixbuf> pixbuf =
      GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
  // A new pixbuf's memory is not cleared, so the loop has to write every pixel. Rows are a
  // rowstride apart, which may be more than 4 x width. Bytes run red, green, blue, alpha and are
  // not premultiplied, unlike cairo's.
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + 4 * x;
      const bool left = x < width / 2;
      p[0] = left ? 255 : 0;
      p[1] = 0;
      p[2] = left ? 0 : 255;
      p[3] = 255;
    }
  }
  return pixbuf;
}

void hold(std::uint64_t key, GRef<GdkPixbuf> pixbuf) {
  // The texture and the sizes are read from the pixbuf before the entry takes it over; after that
  // move the pointer is gone.
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get()));
  const ImageInfo info{static_cast<double>(gdk_pixbuf_get_width(pixbuf.get())),
                       static_cast<double>(gdk_pixbuf_get_height(pixbuf.get())), 1.0,
                       ImageFormat::Unknown, true};
  insert_image(key, ImageEntry{std::move(texture), std::move(pixbuf), info});
}

TEST_F(Painter, ImagesComeFromTheTableByTheirWholeKey) {
  using zun_geometry::Rect;
  using zun_spec::paint::DrawImage;
  using zun_spec::paint::encode_commands;
  // Above 2^53: a key that a conversion to double would round.
  constexpr std::uint64_t kKey = (std::uint64_t{1} << 60) + 3;
  hold(kKey, two_colour_pixbuf(20, 20));
  hold(kKey + 1, two_colour_pixbuf(2, 2));  // the neighbour a rounded key would find
  const Rect kDestination{10, 10, 20, 20};
  struct Case {
    const char* what;
    DrawImage image;
    // Expected values are premultiplied, so red at half opacity has both alpha and red at 128.
    Argb left;   // at (12, 20)
    Argb right;  // at (28, 20)
  } cases[] = {
      {"the whole image at half opacity",
       DrawImage{std::nullopt, kDestination, 0.5, kKey},
       {128, 128, 0, 0},
       {128, 0, 0, 128}},
      {"opacity clamped to 1", DrawImage{std::nullopt, kDestination, 7.0, kKey}, kOpaqueRed,
       kOpaqueBlue},
      {"its right half", DrawImage{Rect{10, 0, 10, 20}, kDestination, 1.0, kKey}, kOpaqueBlue,
       kOpaqueBlue},
      {"a source reaching past the pixbuf", DrawImage{Rect{15, 0, 10, 20}, kDestination, 1.0, kKey},
       kOpaqueBlue, kClear},
      {"a source outside the pixbuf", DrawImage{Rect{20, 0, 4, 4}, kDestination, 1.0, kKey}, kClear,
       kClear},
      {"a source of no width", DrawImage{Rect{0, 0, 0, 4}, kDestination, 1.0, kKey}, kClear,
       kClear},
      {"an unknown key", DrawImage{std::nullopt, kDestination, 1.0, kKey + 2}, kClear, kClear},
      {"no destination", DrawImage{std::nullopt, {10, 10, 0, 20}, 1.0, kKey}, kClear, kClear},
  };
  // The destination spans 10 to 30. With the source 15 to 25 of a pixbuf 20 wide, only its first
  // half has pixels: x = 12 shows blue, and x = 28 maps to about 24 and stays clear. The image is
  // cut off there, not stretched to fill the destination.
  for (const Case& c : cases) {
    // The list comes from the real encoder instead of List, so the way a key is written and the
    // way it is read are tested together.
    const zun_spec::paint::PaintList list = encode_commands({c.image});
    Surface s(40, 40);
    paint_tree(s.cr(), list.records, list.texts, 1.0);
    EXPECT_PIXEL(s, 12, 20, c.left, 2) << c.what;
    EXPECT_PIXEL(s, 28, 20, c.right, 2) << c.what;
    EXPECT_PIXEL(s, 5, 5, kClear, 0) << c.what;
    EXPECT_PIXEL(s, 35, 20, kClear, 0) << c.what;
  }
}

TEST_F(Painter, TheImageTableReplacesWhatAHandleHeld) {
  constexpr std::uint64_t kKey = 77;
  hold(kKey, two_colour_pixbuf(4, 4));
  GWeakRef pixbuf;
  GWeakRef texture;
  {
    // These references must end with the block. The table is then the only holder under test, and
    // the weak references turn null exactly when it lets go.
    GRef<GdkPixbuf> first = image_pixbuf(kKey);
    GRef<GdkTexture> first_texture = image_texture(kKey);
    ASSERT_TRUE(first && first_texture);
    g_weak_ref_init(&pixbuf, first.get());
    g_weak_ref_init(&texture, first_texture.get());
  }
  hold(kKey, two_colour_pixbuf(6, 2));
  EXPECT_EQ(g_weak_ref_get(&pixbuf), nullptr) << "the old pixbuf was released";
  EXPECT_EQ(g_weak_ref_get(&texture), nullptr) << "the old texture was released";
  // A weak reference has to be cleared before its memory goes out of scope, because GObject keeps
  // track of its address.
  g_weak_ref_clear(&pixbuf);
  g_weak_ref_clear(&texture);
  EXPECT_EQ(gdk_pixbuf_get_width(image_pixbuf(kKey).get()), 6);
  EXPECT_EQ(gdk_texture_get_width(image_texture(kKey).get()), 6);
  EXPECT_FALSE(image_pixbuf(kKey + 1000));
  EXPECT_FALSE(image_texture(kKey + 1000));

  GRef<GdkPixbuf> source = two_colour_pixbuf(4, 4);
  insert_image(
      kKey + 1,
      ImageEntry{
          GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(source.get())), {}, ImageInfo{}});
  EXPECT_TRUE(image_texture(kKey + 1));
  EXPECT_FALSE(image_pixbuf(kKey + 1)) << "an entry without a pixbuf";
  Surface s(10, 10);
  // The key travels as the raw bits of the double, not as its numeric value, so keys above 2^53
  // arrive unchanged.
  s.paint(List().add(22, {0, 0, 10, 10, 1, std::bit_cast<double>(kKey + 1)}));
  EXPECT_PIXEL(s, 5, 5, kClear, 0) << "nothing to paint without a pixbuf";
}

// --- shadows ---

TEST_F(Painter, ShadowsUnderTheShape) {
  struct Case {
    const char* what;
    double color;
    double blur;
    double resolution;
    Argb in_shadow;  // at (22, 22): under the offset copy only
    int tolerance;   // a finer raster is scaled down with some filtering at its edges
  } cases[] = {
      {"an unblurred offset copy", kBlack, 0, 1, kOpaqueBlack, 0},
      {"the same at a finer resolution", kBlack, 0, 3, kOpaqueBlack, 2},
      {"alpha 0 turns the shadow off", 0x00ff0000u, 0, 1, kClear, 0},
  };
  for (const Case& c : cases) {
    Surface s(40, 40);
    // The shape covers 10 to 20 and its shadow, moved by 5, covers 15 to 25. So (22, 22) sees the
    // shadow alone, (18, 18) lies in both, and (14, 22) is the last column before the shadow's
    // left edge.
    s.paint(List().add(24, {5, 5, c.blur, 0, 0, 0, 0, c.color}).rect(10, 10, 10, 10, kWhite),
            c.resolution);
    EXPECT_PIXEL(s, 22, 22, c.in_shadow, 0) << c.what;
    EXPECT_PIXEL(s, 12, 12, kOpaqueWhite, 0) << c.what;
    EXPECT_PIXEL(s, 18, 18, kOpaqueWhite, 0) << c.what << ": the shape over its shadow";
    EXPECT_PIXEL(s, 14, 22, kClear, c.tolerance) << c.what << ": a sharp edge";
    EXPECT_PIXEL(s, 8, 8, kClear, 0) << c.what;
  }
}

TEST_F(Painter, AShadowStaysWithItsSaveAndOverShapesToTheEnd) {
  Surface s(60, 20);
  s.paint(List()
              .add(8)
              .add(24, {0, 5, 0, 0, 0, 0, 0, kBlack})
              .rect(0, 0, 10, 10, kWhite)
              .rect(20, 0, 10, 10, kWhite)
              .add(9)
              .rect(40, 0, 10, 10, kWhite));
  // Row 12 is below the shapes, which end at 10, and inside their shadows, which reach from 5 to
  // 15.
  EXPECT_PIXEL(s, 5, 12, kOpaqueBlack, 0);
  EXPECT_PIXEL(s, 25, 12, kOpaqueBlack, 0) << "the shadow lasts until changed";
  EXPECT_PIXEL(s, 45, 12, kClear, 0) << "the restore took it back";
}

TEST_F(Painter, AShadowAboveTheAreaLimitIsSkippedAndTheShapeStillPainted) {
  for (double resolution : {1.0, 200.0}) {
    Surface s(60, 60);
    s.paint(List().add(24, {5, 5, 0, 0, 0, 0, 0, kBlack}).rect(0, 0, 50, 50, kWhite), resolution);
    EXPECT_PIXEL(s, 25, 25, kOpaqueWhite, 0) << resolution;
    // At 200 device pixels per unit the shadow would take 10,000 x 10,000 pixels.
    EXPECT_PIXEL(s, 52, 52, resolution == 1.0 ? kOpaqueBlack : kClear, 0) << resolution;
  }
}

TEST_F(Painter, ABlurredShadowFadesOutwardsAndOnlyWhereTheClipLets) {
  Surface s(80, 80);
  // The clip ends at x = 60, exactly on the shape's right edge, so any shadow on that side would
  // lie outside it. Pixel 62 is near enough to be darkened if the clip were ignored.
  s.paint(List()
              .add(17, {0, 0, 60, 80})
              .add(24, {0, 0, 4, 0, 0, 0, 0, kBlack})
              .rect(20, 20, 40, 40, kWhite));
  const int near_edge = s.pixel(19, 40)[0];
  const int farther = s.pixel(16, 40)[0];
  EXPECT_GT(near_edge, farther);
  EXPECT_GT(farther, 0);
  EXPECT_EQ(s.pixel(5, 40)[0], 0) << "beyond the blur's reach";
  EXPECT_EQ(s.pixel(62, 40)[0], 0) << "beyond the clip";
}

// A stripe one pixel wide down the middle of a 31 x 31 buffer, blurred: along the middle row the
// result is the one-dimensional response to an impulse (the columns stay constant there).
std::vector<int> stripe_response(double deviation) {
  // The stride is one more than the width, so every row has a spare byte. The mark put into the
  // first one shows that the blur does not treat it as a pixel.
  constexpr std::size_t kSide = 31, kStride = 32;
  std::vector<std::uint8_t> buffer(kStride * kSide, 0);
  for (std::size_t y = 0; y < kSide; ++y)
    buffer[y * kStride + 15] = 255;
  buffer[kStride - 1] = 99;  // past the row: never read
  blur_alpha(buffer, kSide, kSide, kStride, deviation);
  EXPECT_EQ(buffer[kStride - 1], 99);
  std::vector<int> row;
  // Row 15 is 15 rows from the top and bottom. The widest blur tested reaches 6, so the zeros
  // outside the buffer cannot weaken this row.
  for (std::size_t x = 0; x < kSide; ++x)
    row.push_back(buffer[15 * kStride + x]);
  return row;
}

std::vector<int> centred(std::vector<int> response) {
  std::vector<int> row(31, 0);
  // Puts the middle of the response at index 15, where the stripe was. Five values, for instance,
  // start at 15 - 2 = 13. The length must be odd to have a middle.
  const std::size_t first = 15 - response.size() / 2;
  std::copy(response.begin(), response.end(), row.begin() + static_cast<std::ptrdiff_t>(first));
  return row;
}

TEST_F(Painter, BlurKernelsMatchTheirImpulseResponses) {
  struct Case {
    const char* what;
    double deviation;
    // A box of width 4 has no middle, so two passes lean opposite ways and a third of width 5
    // follows: the reach is 2 + 1 + 2 = 5 on both sides, hence 11 values. The peak is 14 of 4 x 4
    // x 5 = 80 parts, and 255 x 14 / 80 rounds to 45. Three boxes of width 5 reach 6, with a peak
    // of 255 x 19 / 125, about 39.
    std::vector<int> response;
  } cases[] = {
      {"Gaussian, radius 2", 0.5, {0, 27, 201, 27, 0}},
      {"Gaussian, radius 3", 1.0, {1, 14, 62, 102, 62, 14, 1}},
      {"three boxes of even width 4: (2, 1), (1, 2), (2, 2)",
       2.0,
       {3, 10, 19, 32, 42, 45, 42, 32, 19, 10, 3}},
      {"three boxes of odd width 5", 2.5, {2, 6, 12, 20, 31, 37, 39, 37, 31, 20, 12, 6, 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stripe_response(c.deviation), centred(c.response)) << c.what;

  // The Gaussian's own line convolution.
  const std::vector<std::uint8_t> impulse{0, 0, 0, 255, 0, 0, 0};
  // The results are rounded to the nearest value: 255 x 0.5 = 127.5 becomes 128 and 255 x 0.25 =
  // 63.75 becomes 64.
  const std::vector<float> kernel{0.25f, 0.5f, 0.25f};
  std::vector<std::uint8_t> out(impulse.size());
  convolve_line(impulse, out, kernel);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 64, 128, 64, 0, 0}));
  const std::vector<std::uint8_t> edge{255, 0};
  // The output is given the line's length before the call.
  out.assign(2, 0);
  convolve_line(edge, out, kernel);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{128, 64})) << "outside the line counts as zero";
}

TEST_F(Painter, BlurLeavesBuffersItCannotBlur) {
  struct Case {
    const char* what;
    // A buffer needs (height - 1) x stride + width bytes, since the last row may lack its padding.
    // That is 100 for ten rows of stride 10, and 109 for stride 11.
    std::size_t size, width, height, stride;
    double deviation;
  } cases[] = {
      {"no deviation", 100, 10, 10, 10, 0.0},
      {"a negative one", 100, 10, 10, 10, -1.0},
      {"NaN", 100, 10, 10, 10, kNaN},
      {"no width", 100, 0, 10, 10, 1.0},
      {"a buffer one byte short", 99, 10, 10, 10, 1.0},
      {"a stride beyond the buffer", 100, 10, 10, 11, 3.0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(c.size, 0);
    // One bright byte among zeros makes sure that any blur would change the buffer.
    buffer[c.size / 2] = 255;
    const std::vector<std::uint8_t> before = buffer;
    blur_alpha(buffer, c.width, c.height, c.stride, c.deviation);
    EXPECT_EQ(buffer, before) << c.what;
  }
  std::vector<std::uint8_t> exact(91, 0);  // 10 + 9 x 9: the last row ends the buffer
  exact[45] = 255;
  blur_alpha(exact, 10, 10, 9, 1.0);
  EXPECT_NE(exact[45], 255) << "a buffer of exactly the size needed is blurred";
}

// --- PDF and image surfaces alike ---

class PdfAndImage : public Painter {
 protected:
  void SetUp() override {
    pdftoppm_ = g_find_program_in_path("pdftoppm");
    ASSERT_NE(pdftoppm_, nullptr) << "pdftoppm is missing (scripts/install-deps installs "
                                     "poppler-utils)";
  }
  // Runs even when SetUp failed its assertion; g_free accepts the null pointer left in that case.
  void TearDown() override { g_free(pdftoppm_); }

  // The list painted on a PDF page of that size at raster factor 4, rendered back at 72 dpi.
  cairo_surface_t* through_pdf(const List& list, int width, int height) {
    const std::string pdf = dir_.str() + "/page.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    paint_tree(cr, list.records, list.texts, 4.0);
    cairo_show_page(cr);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF to disk, which has to happen before pdftoppm opens the
    // file.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    // Given without an extension because pdftoppm adds ".png" itself. With -singlefile it adds no
    // page number either, so the result is page.png. A PDF point is 1/72 inch, so at 72 dpi one
    // unit becomes one pixel.
    const std::string out = dir_.str() + "/page";
    gchar* argv[] = {pdftoppm_,
                     const_cast<gchar*>("-r"),
                     const_cast<gchar*>("72"),
                     const_cast<gchar*>("-png"),
                     const_cast<gchar*>("-singlefile"),
                     const_cast<gchar*>(pdf.c_str()),
                     const_cast<gchar*>(out.c_str()),
                     nullptr};
    gint status = 0;
    GError* error = nullptr;
    EXPECT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, &status, &error))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    // g_spawn_sync only reports whether the program could be run; its exit status has to be
    // checked separately.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
    // The caller owns the returned surface, which expect_alike hands to a Surface. If the picture
    // cannot be read, cairo returns an error surface of width 0, and the size check there catches
    // it.
    return cairo_image_surface_create_from_png((out + ".png").c_str());
  }

  // The largest and the mean difference of any channel between the two.
  static std::pair<int, double> difference(const Surface& a, const Surface& b) {
    int largest = 0;
    double total = 0.0;
    // Walks the size of the first surface, so the second must be at least as large.
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const Argb p = a.pixel(x, y), q = b.pixel(x, y);
        // Starts at 1 to leave alpha out, which is why the mean divides by three channels.
        for (int i = 1; i < 4; ++i) {
          const int d = std::abs(p[i] - q[i]);
          largest = std::max(largest, d);
          total += d;
        }
      }
    }
    return {largest, total / (3.0 * a.width() * a.height())};
  }

  // The list on a white page, painted on a PDF and rendered back, and on an image surface: alike
  // on average and at the probes within the tolerance.
  void expect_alike(const List& list, std::vector<std::pair<int, int>> probes, int tolerance) {
    // A PDF page comes back on white paper while an untouched image surface is transparent, so
    // both need the same background first. The rectangle takes no text, so the texts still match
    // their records.
    List on_white;
    on_white.rect(0, 0, 100, 100, kWhite);
    on_white.records.insert(on_white.records.end(), list.records.begin(), list.records.end());
    on_white.texts = list.texts;
    Surface image(100, 100);
    image.paint(on_white, 1.0);
    Surface pdf(through_pdf(on_white, 100, 100));
    ASSERT_EQ(pdf.width(), 100);
    ASSERT_EQ(pdf.height(), 100);
    const auto [largest, mean] = difference(image, pdf);
    EXPECT_LT(mean, 2.0);
    for (auto [x, y] : probes) {
      EXPECT_PRED3(near, pdf.pixel(x, y), image.pixel(x, y), tolerance)
          << "at " << x << ", " << y << ": pdf " << argb_text(pdf.pixel(x, y)) << ", image "
          << argb_text(image.pixel(x, y));
    }
    // The largest difference is recorded but not limited, since the two renderers may antialias
    // single edge pixels differently. The mean and the probes decide the test.
    RecordProperty("largest difference", largest);
  }

  gchar* pdftoppm_ = nullptr;
  zun::testing::ScratchDir dir_;
};

TEST_F(PdfAndImage, AShadowBlursAlike) {
  List list;
  list.rect(0, 0, 100, 100, kWhite)
      .add(24, {4, 4, 6, 0, 0, 0, 0, 0x99000000u})
      .add(2, {20, 20, 50, 40, 8, 0, 0, 0xff3366ccu});
  // Poppler draws the page's soft mask a little darker than cairo does; the blur itself is the
  // same at both raster factors, as the image surfaces show.
  expect_alike(list, {{45, 40}, {72, 50}, {45, 63}, {75, 67}, {78, 72}, {18, 18}}, 16);
  Surface factor1(100, 100), factor4(100, 100);
  factor1.paint(list, 1.0);
  factor4.paint(list, 4.0);
  EXPECT_LE(difference(factor1, factor4).first, 8);
  // Without this check two surfaces with no shadow at all would pass as alike. The bare white page
  // would have red at 255 here.
  EXPECT_LT(factor1.pixel(72, 50)[1], 200) << "a shadow was painted";
}

TEST_F(PdfAndImage, AConicGradientPaintsAlike) {
  List list;
  list.add(14, {0.5, 0.5, 0, 0, 0, 2}, "0,ffff0000 0.5,ff00ff00 1,ff0000ff")
      .rect(10, 10, 80, 80, kWhite);
  // The first two probes lie on either side of the seam at 0 degrees, where red meets blue, and
  // none lies on it. The next three are at 90, 180 and 270 degrees, so at 180 the colour is pure
  // green.
  expect_alike(list, {{85, 56}, {85, 44}, {50, 85}, {15, 50}, {50, 15}, {80, 20}}, 8);
}

}  // namespace
}  // namespace zun_toolkit_gtk
