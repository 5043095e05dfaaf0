// The backend's widget classes on real widgets: ZunCell's measurement and allocation, the hit
// test of ZunFixed and ZunCanvas, and what ZunFixed draws (read back from its render nodes).

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/testing.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_geometry::Rect;
using zun_geometry::Rgba;

// Builds each backend widget on its own, drives GTK's measure, allocate, hit test and snapshot
// steps by hand, and checks the numbers that come back. The cell tests put children into a cell
// with gtk_widget_set_parent, give them rectangles or install callbacks, then measure or allocate
// and read back the children's bounds. Drawing needs a mapped widget, so the snapshot tests go
// through a derived fixture that shows a real window first. Type registration is permanent within
// a process, so the name clash is tried in a child process.
class WidgetClasses : public testing::GtkTest {};

// A plain child whose minimum size is its size request.
GtkWidget* sized_child(int width, int height) {
  GtkWidget* child = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(child, width, height);
  return child;
}

// Measures and allocates an unparented widget at that size.
void allocate(GtkWidget* widget, int width, int height) {
  // GTK expects a widget to be measured before it is allocated and warns otherwise, so the results
  // are thrown away but the calls must stay. The height is measured for the width about to be
  // given, in the order a parent would use; the baseline of -1 means none.
  int ignored = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &ignored, nullptr, nullptr, nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width, &ignored, nullptr, nullptr, nullptr);
  gtk_widget_allocate(widget, width, height, -1, nullptr);
}

// Compared exactly, field by field. That works because the expected values are small whole
// numbers, which the floats of a graphene rectangle hold without loss.
struct Box {
  double x, y, width, height;
  friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x << ", " << b.y << ", " << b.width << " x " << b.height << ")";
}

// Gives the child's bounds in the ancestor's coordinates. A failed computation is recorded with
// EXPECT because ASSERT cannot be used in a function that returns a value.
Box bounds_in(GtkWidget* child, GtkWidget* ancestor) {
  graphene_rect_t r;
  EXPECT_TRUE(gtk_widget_compute_bounds(child, ancestor, &r));
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Returns the minimum width and minimum height, both measured with no size given for the other
// direction. The start values of -1 differ from each size the tests expect, so an untouched result
// would show.
std::pair<int, int> measured(GtkWidget* widget) {
  int width = -1;
  int height = -1;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr, nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &height, nullptr, nullptr, nullptr);
  return {width, height};
}

TEST_F(WidgetClasses, ACellPlacesEachChildAtItsRectangleAndAtLeastAtItsMinimum) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row is one child of the same cell. A size of 10.5 becomes 11 and 20.4 becomes 20; a
  // rectangle of 5 x 5 around a child that needs 30 x 40 gives 30 x 40 at the same origin.
  struct Case {
    const char* what;
    std::optional<Rect> rect;
    int min_width, min_height;
    Box expected;
  } cases[] = {
      {"halves round away from zero", Rect{3, 4, 10.5, 20.4}, 0, 0, {3, 4, 11, 20}},
      {"a NaN size gives the minimum", Rect{5, 6, nan, nan}, 7, 8, {5, 6, 7, 8}},
      {"no rectangle: the origin at the minimum", std::nullopt, 9, 4, {0, 0, 9, 4}},
      {"a larger minimum is not clipped", Rect{1, 1, 5, 5}, 30, 40, {1, 1, 30, 40}},
  };
  // A new widget has a floating reference and here no parent to take it, so the test sinks it and
  // owns the cell until the unref at the end.
  GtkWidget* cell = GTK_WIDGET(g_object_ref_sink(zun_cell_new(false)));
  std::vector<GtkWidget*> children;
  for (const Case& c : cases) {
    GtkWidget* child = sized_child(c.min_width, c.min_height);
    gtk_widget_set_parent(child, cell);
    // The row without a rectangle is parented but never placed, which is how a child comes to lie
    // at the origin.
    if (c.rect) cell_place_child(cell, child, *c.rect);
    children.push_back(child);
  }
  allocate(cell, 200, 100);
  for (std::size_t i = 0; i < children.size(); ++i)
    EXPECT_EQ(bounds_in(children[i], cell), cases[i].expected) << cases[i].what;

  // Forgetting a child drops its rectangle and unparents it.
  GtkWidget* forgotten = GTK_WIDGET(g_object_ref(children[0]));
  // The extra reference taken just before is needed: unparenting drops the one the parent held,
  // and the two checks that follow still use the widget.
  cell_forget_child(cell, forgotten);
  EXPECT_EQ(cell_child_rect(cell, forgotten), std::nullopt);
  EXPECT_EQ(gtk_widget_get_parent(forgotten), nullptr);
  g_object_unref(forgotten);
  g_object_unref(cell);
}

TEST_F(WidgetClasses, ACellMeasuresItsHeightFromItsCallbackOrItsRectangles) {
  GtkWidget* cell = GTK_WIDGET(g_object_ref_sink(zun_cell_new(false)));
  EXPECT_EQ(measured(cell), std::make_pair(0, 0)) << "no rectangles, no callback";
  GtkWidget* a = sized_child(0, 0);
  GtkWidget* b = sized_child(0, 0);
  gtk_widget_set_parent(a, cell);
  gtk_widget_set_parent(b, cell);
  // The bottom edges are 10 + 20.2 = 30.2 and 0 + 12 = 12, so the height is 30.2 rounded up to 31.
  // The second rectangle reaches to x = 580, yet the measured width stays 0: a cell asks for no
  // width on account of its rectangles.
  cell_place_child(cell, a, Rect{0, 10, 50, 20.2});
  cell_place_child(cell, b, Rect{80, 0, 500, 12});
  EXPECT_EQ(measured(cell), std::make_pair(0, 31)) << "the lowest bottom edge, rounded up";

  double answer = 0;
  // The height callback reads the local variable by reference, so the loop changes the answer
  // without installing a new callback.
  cell_set_size_callbacks(
      cell, nullptr,
      std::make_shared<std::function<double(GtkWidget*)>>([&](GtkWidget*) { return answer; }));
  // A positive answer wins over the rectangles and is rounded up, 44.1 to 45. Zero and negative
  // answers count as no answer, and the height falls back to the 31 of the rectangles.
  for (double a : {44.1, 0.0, -5.0}) {
    answer = a;
    // GTK caches measurements, so without this the next call could return the height from the
    // previous answer.
    gtk_widget_queue_resize(cell);
    EXPECT_EQ(measured(cell).second, a > 0 ? 45 : 31) << "callback answer " << a;
  }
  g_object_unref(cell);
}

TEST_F(WidgetClasses, TheWidthCallbackHearsEachNewWidthAboveZeroOnce) {
  GtkWidget* cell = GTK_WIDGET(g_object_ref_sink(zun_cell_new(false)));
  GtkWidget* child = sized_child(0, 0);
  gtk_widget_set_parent(child, cell);
  std::vector<int> widths;
  bool flag_inside = false;
  // Kept in a shared pointer because the same callback is installed a second time at the end of
  // the test.
  auto on_width = std::make_shared<std::function<void(GtkWidget*, int)>>([&](GtkWidget* c, int w) {
    widths.push_back(w);
    // Read during the call, since the flag is expected to be false again once the allocation is
    // over.
    flag_inside = cell_in_width_callback(c);
    // The callback lays out the row: its rectangles are used by this very allocation.
    cell_place_child(c, child, Rect{0, 0, static_cast<double>(w) / 2, 10});
  });
  cell_set_size_callbacks(cell, on_width, nullptr);
  EXPECT_TRUE(widths.empty()) << "a cell not yet allocated reports nothing at once";
  for (int w : {100, 100, 0, 120, 120})
    allocate(cell, w, 30);
  // Of the widths 100, 100, 0, 120, 120 only the first 100 and the first 120 are reported: repeats
  // and zero add nothing.
  EXPECT_EQ(widths, (std::vector<int>{100, 120}));
  EXPECT_TRUE(flag_inside);
  EXPECT_FALSE(cell_in_width_callback(cell));
  // Half of 120 is 60, so the child already has the rectangle that the callback set during the
  // last allocation that reported a width.
  EXPECT_EQ(bounds_in(child, cell), (Box{0, 0, 60, 10}));

  // Installed on a cell that has a width, the callback hears it at once.
  cell_set_size_callbacks(cell, on_width, nullptr);
  // The cell was last allocated 120 wide, and installing the callback again reports that width
  // although it was heard before.
  EXPECT_EQ(widths, (std::vector<int>{100, 120, 120}));
  g_object_unref(cell);
}

TEST_F(WidgetClasses, AFillCellMeasuresNothingAndHandsEveryChildTheWholeAllocation) {
  GtkWidget* cell = GTK_WIDGET(g_object_ref_sink(zun_cell_new(true)));
  EXPECT_EQ(gtk_widget_get_overflow(cell), GTK_OVERFLOW_HIDDEN);
  GtkWidget* small = sized_child(10, 10);
  // Wider than the 300 the cell will get, to show that a child's minimum holds in fill mode too.
  GtkWidget* large = sized_child(500, 20);
  gtk_widget_set_parent(small, cell);
  gtk_widget_set_parent(large, cell);
  cell_place_child(cell, small, Rect{5, 5, 1, 1});  // ignored in fill mode
  std::vector<std::pair<int, int>> sizes;
  cell_set_allocate_callback(cell, std::make_shared<std::function<void(int, int)>>(
                                       [&](int w, int h) { sizes.emplace_back(w, h); }));
  // Zero in both directions although one child needs 500 x 20: a fill cell does not pass its
  // children's minimum sizes on to its parent.
  EXPECT_EQ(measured(cell), std::make_pair(0, 0));
  allocate(cell, 300, 200);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{300, 200}}));
  EXPECT_EQ(bounds_in(small, cell), (Box{0, 0, 300, 200}));
  // The height is the cell's 200, but the width stays at the child's minimum of 500. The 200
  // pixels beyond the cell are cut off by the hidden overflow checked above.
  EXPECT_EQ(bounds_in(large, cell), (Box{0, 0, 500, 200}));
  g_object_unref(cell);
}

TEST_F(WidgetClasses, ADisposedCellLetsGoOfItsChildren) {
  GtkWidget* cell = GTK_WIDGET(g_object_ref_sink(zun_cell_new(false)));
  // The test holds its own reference so that the child outlives the cell and its parent can still
  // be asked for.
  GtkWidget* child = GTK_WIDGET(g_object_ref_sink(sized_child(1, 1)));
  gtk_widget_set_parent(child, cell);
  // This is the last reference, so it runs the cell's disposal with the child still attached.
  g_object_unref(cell);
  EXPECT_EQ(gtk_widget_get_parent(child), nullptr);
  g_object_unref(child);
}

TEST_F(WidgetClasses, OnlyTheBackendsOwnCellsAreCells) {
  GtkWidget* cell = GTK_WIDGET(g_object_ref_sink(zun_cell_new(false)));
  GtkWidget* box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
  EXPECT_TRUE(is_zun_cell(cell));
  EXPECT_FALSE(is_zun_cell(box));
  EXPECT_FALSE(is_zun_cell(nullptr));
  EXPECT_EQ(g_type_name(G_OBJECT_TYPE(cell)), std::string("ZunCell"));
  // Asking for the type again gives the same type and does not try to register the name twice.
  EXPECT_EQ(ZunCell::register_type(), ZunCell::register_type());
  // A cell is one of the backend's classes but has no hit test state; the fixed and canvas widgets
  // tested below do.
  EXPECT_EQ(input::hit_test_state(cell), nullptr);
  EXPECT_EQ(input::hit_test_state(box), nullptr);
  g_object_unref(box);
  g_object_unref(cell);
}

// The class's own hit test (gtk_widget_contains answers false for any unmapped widget).
bool contains(GtkWidget* widget, double x, double y) {
  return GTK_WIDGET_GET_CLASS(widget)->contains(widget, x, y) != FALSE;
}

TEST_F(WidgetClasses, SurfacesHitTestWithInsetsThatFollowTheTextDirection) {
  // The points belong to a 100 x 50 widget with insets of 2 at the top, 8 leading, 3 at the bottom
  // and 0 trailing. Left to right, x may run from -8 to 100; right to left the leading side is on
  // the right, so it runs from 0 to 108. y runs from -2 to 53. The edges themselves count as
  // inside.
  struct Case {
    GtkTextDirection direction;
    double x, y;
    bool inside;
  } cases[] = {
      {GTK_TEXT_DIR_LTR, -8, 10, true},  {GTK_TEXT_DIR_LTR, -8.5, 10, false},
      {GTK_TEXT_DIR_LTR, 100, 10, true}, {GTK_TEXT_DIR_LTR, 101, 10, false},
      {GTK_TEXT_DIR_RTL, 108, 10, true}, {GTK_TEXT_DIR_RTL, 108.5, 10, false},
      {GTK_TEXT_DIR_RTL, -1, 10, false}, {GTK_TEXT_DIR_RTL, 0, 10, true},
      {GTK_TEXT_DIR_LTR, 50, -2, true},  {GTK_TEXT_DIR_LTR, 50, -2.5, false},
      {GTK_TEXT_DIR_LTR, 50, 53, true},  {GTK_TEXT_DIR_LTR, 50, 53.5, false},
  };
  for (GtkWidget* widget : {zun_fixed_new(), zun_canvas_new()}) {
    g_object_ref_sink(widget);
    allocate(widget, 100, 50);
    // This points at the widget's live state, so what is written through it takes effect at the
    // next hit test.
    HitTestState* hit = input::hit_test_state(widget);
    ASSERT_NE(hit, nullptr);
    *hit = HitTestState{2, 8, 3, 0, false};
    // The whole table is run first with the target flag off, so points that lie inside the bounds
    // must be refused as well.
    for (const Case& c : cases) {
      gtk_widget_set_direction(widget, c.direction);
      EXPECT_FALSE(contains(widget, c.x, c.y)) << "not targetable: never hit";
    }
    hit->targetable = true;
    for (const Case& c : cases) {
      gtk_widget_set_direction(widget, c.direction);
      EXPECT_EQ(contains(widget, c.x, c.y), c.inside)
          << G_OBJECT_TYPE_NAME(widget) << (c.direction == GTK_TEXT_DIR_RTL ? " rtl " : " ltr ")
          << c.x << ", " << c.y;
    }
    g_object_unref(widget);
  }
}

// The render nodes a snapshot made, depth first, containers left out.
void flatten(GskRenderNode* node, std::vector<GskRenderNode*>& out) {
  // The collected pointers are borrowed from the tree and hold no references. Node types without a
  // case of their own are listed as they are and not searched for children.
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
        flatten(gsk_container_node_get_child(node, i), out);
      return;
    case GSK_ROUNDED_CLIP_NODE:
      // The clip goes into the list ahead of its content, so a test can check both the clip and
      // what is drawn within it.
      out.push_back(node);
      flatten(gsk_rounded_clip_node_get_child(node), out);
      return;
    // Transforms are left out too, so that a child's offset does not change the list a test
    // compares.
    case GSK_TRANSFORM_NODE:
      flatten(gsk_transform_node_get_child(node), out);
      return;
    default:
      out.push_back(node);
  }
}

// Surfaces shown in a real window (only mapped widgets draw), placed by a cell at their sizes.
class FixedSnapshots : public WidgetClasses {
 protected:
  void SetUp() override {
    // GTK itself holds the reference to a toplevel window, which is why TearDown destroys the
    // window and does not unref it. The cell belongs to the window once it is set as its child.
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 200);
    cell_ = zun_cell_new(false);
    gtk_window_set_child(GTK_WINDOW(window_), cell_);
  }
  void TearDown() override { gtk_window_destroy(GTK_WINDOW(window_)); }

  // The cell owns the new surface through the parent link, so the returned pointer is borrowed and
  // lasts as long as the window's content.
  GtkWidget* add_fixed(double width, double height) {
    GtkWidget* fixed = zun_fixed_new();
    gtk_widget_set_parent(fixed, cell_);
    cell_place_child(cell_, fixed, Rect{0, 0, width, height});
    return fixed;
  }
  // Mapping and the first layout come some time after the window is presented; a cell width above
  // zero shows that the layout has run. Surfaces have to be added before this call if they are to
  // be part of it.
  void show() {
    gtk_window_present(GTK_WINDOW(window_));
    ASSERT_TRUE(wait_until(
        [&] { return gtk_widget_get_mapped(window_) && gtk_widget_get_width(cell_) > 0; }));
  }
  // Calls the class's snapshot method directly, so the list holds what the surface itself draws
  // and its children, and a change shows without waiting for a frame. The nodes belong to the tree
  // in node_, so a list is valid only until the next call. A surface that draws nothing yields a
  // null tree and an empty list.
  std::vector<GskRenderNode*> snapshot(GtkWidget* widget) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(widget)->snapshot(widget, snapshot);
    if (node_) gsk_render_node_unref(node_);
    node_ = gtk_snapshot_free_to_node(snapshot);
    std::vector<GskRenderNode*> nodes;
    if (node_) flatten(node_, nodes);
    return nodes;
  }
  ~FixedSnapshots() override {
    if (node_) gsk_render_node_unref(node_);
  }

  static std::vector<GskRenderNodeType> types(const std::vector<GskRenderNode*>& nodes) {
    std::vector<GskRenderNodeType> out;
    for (GskRenderNode* n : nodes)
      out.push_back(gsk_render_node_get_node_type(n));
    return out;
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* cell_ = nullptr;
  // The owned root of the last snapshot, or null when there was none or it drew nothing.
  GskRenderNode* node_ = nullptr;
};

FixedBorder border(double width, CornerRadii radii = {}) {
  return FixedBorder{Rgba{1, 0, 0, 1}, width, radii};
}

FixedGradient gradient(CornerRadii radii) {
  return FixedGradient{zun_spec::paint::ConicGradient{
                           {{0.0, Rgba{1, 0, 0, 1}}, {1.0, Rgba{0, 0, 1, 1}}}, {0.5, 0.5}, 0},
                       radii};
}

TEST_F(FixedSnapshots, TheGradientLiesUnderTheChildrenAndTheBorderOverThem) {
  GtkWidget* outer = add_fixed(40, 30);
  GtkWidget* inner = zun_fixed_new();
  gtk_widget_set_size_request(inner, 10, 10);
  gtk_fixed_put(GTK_FIXED(outer), inner, 0, 0);
  fixed_set_border(inner, border(2));
  // Both the width and one radius are out of range on purpose. Half of the shorter side, 30 / 2 =
  // 15, is the widest the border can be, and -4 must come out as 0.
  fixed_set_border(outer, border(50, {-4, 3, 0, 6}));
  ASSERT_TRUE(input::set_fixed_decorations(outer, gradient({5, -1, 5, 5})));
  show();

  std::vector<GskRenderNode*> nodes = snapshot(outer);
  // The order of the list is the order of drawing: the clip and the gradient painted through
  // Cairo, then the child's border, then the surface's own border on top.
  ASSERT_EQ(types(nodes), (std::vector<GskRenderNodeType>{GSK_ROUNDED_CLIP_NODE, GSK_CAIRO_NODE,
                                                          GSK_BORDER_NODE, GSK_BORDER_NODE}));
  // GSK numbers the corners clockwise from the top left, so the radii 5, -1, 5, 5 put the square
  // corner at the top right.
  const GskRoundedRect* clip = gsk_rounded_clip_node_get_clip(nodes[0]);
  EXPECT_EQ(clip->bounds.size.width, 40);
  EXPECT_EQ(clip->bounds.size.height, 30);
  EXPECT_EQ(clip->corner[0].width, 5);
  EXPECT_EQ(clip->corner[1].width, 0) << "a negative radius is a square corner";

  const float* inner_widths = gsk_border_node_get_widths(nodes[2]);
  EXPECT_EQ(inner_widths[0], 2) << "the child's own border comes first";
  GskRenderNode* outline = nodes[3];
  const float* widths = gsk_border_node_get_widths(outline);
  for (int side = 0; side < 4; ++side)
    EXPECT_EQ(widths[side], 15) << "a border of 50 on 40 x 30 is drawn 15 wide, side " << side;
  // The radii were -4, 3, 0 and 6, which leaves 0 at the top left, 3 at the top right and 6 at the
  // bottom left.
  const GskRoundedRect* rect = gsk_border_node_get_outline(outline);
  EXPECT_EQ(rect->corner[0].width, 0) << "negative radius";
  EXPECT_EQ(rect->corner[1].width, 3);
  EXPECT_EQ(rect->corner[3].height, 6);
  const GdkRGBA* colors = gsk_border_node_get_colors(outline);
  EXPECT_EQ(colors[0].red, 1);
  EXPECT_EQ(colors[0].blue, 0);
}

TEST_F(FixedSnapshots, AnEmptySurfaceDrawsOnlyItsChildren) {
  GtkWidget* outer = add_fixed(0, 0);
  GtkWidget* inner = zun_fixed_new();
  gtk_widget_set_size_request(inner, 10, 10);
  // At -10 with a size of 10 the child ends exactly at 0, so the outer surface can stay 0 x 0.
  gtk_fixed_put(GTK_FIXED(outer), inner, -10, -10);  // so that it asks no size of its parent
  fixed_set_border(inner, border(3));
  fixed_set_border(outer, border(4));
  input::set_fixed_decorations(outer, gradient({}));
  show();
  // Checked first, because a surface that had been given a size would draw its own border and
  // gradient.
  EXPECT_EQ(gtk_widget_get_width(outer), 0);
  std::vector<GskRenderNode*> nodes = snapshot(outer);
  ASSERT_EQ(types(nodes), (std::vector<GskRenderNodeType>{GSK_BORDER_NODE}));
  EXPECT_EQ(gsk_border_node_get_widths(nodes[0])[0], 3);
}

TEST_F(FixedSnapshots, ABorderNeedsAWidthAndDecorationsNeedASurface) {
  GtkWidget* fixed = add_fixed(40, 30);
  show();
  // A border with no width adds no node at all, the same result as having no border.
  fixed_set_border(fixed, border(0));
  EXPECT_TRUE(snapshot(fixed).empty());
  fixed_set_border(fixed, border(1));
  EXPECT_EQ(types(snapshot(fixed)), std::vector<GskRenderNodeType>{GSK_BORDER_NODE});
  fixed_set_border(fixed, std::nullopt);
  EXPECT_TRUE(snapshot(fixed).empty());

  GtkWidget* canvas = zun_canvas_new();
  gtk_widget_set_parent(canvas, cell_);
  // A canvas does not take these decorations and the call reports that with false. Clearing them
  // on a fixed surface counts as success even when none were set.
  EXPECT_FALSE(input::set_fixed_decorations(canvas, gradient({})));
  EXPECT_TRUE(input::set_fixed_decorations(fixed, std::nullopt));
}

// Registration is once per process, so the refusal is tried in a process of its own.
using WidgetTypesInChild = zun::testing::ChildProcessTest;
TEST_F(WidgetTypesInChild, ANameTakenByAnotherTypeIsRefused) {
  gtk_init();
  // The smallest usable subclass of GtkWidget: it adds no fields and no class setup, as only its
  // name matters here.
  const GTypeInfo info{sizeof(GtkWidgetClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                       sizeof(GtkWidget),      0,       nullptr, nullptr};
  ASSERT_NE(g_type_register_static(GTK_TYPE_WIDGET, "ZunCell", &info, static_cast<GTypeFlags>(0)),
            0u);
  // Tried twice through different entry points, since a failed registration must not leave a state
  // in which the second attempt goes through.
  EXPECT_PANIC(ZunCell::register_type(), "Type ZunCell has already been registered");
  EXPECT_PANIC(zun_cell_new(false), "Type ZunCell has already been registered") << "every time";
  EXPECT_NE(ZunFixed::register_type(), 0u) << "the other classes are not affected";
}

TEST(WidgetTypes, ANameTakenByAnotherTypeIsRefused) {
  // The string has to match the suite and test name above, so renaming one means changing the
  // other.
  EXPECT_EQ(zun::testing::run_child("WidgetTypesInChild.ANameTakenByAnotherTypeIsRefused", {}), 0);
}

TEST(MeshProbe, MeshPatchesPaintOnImageSurfacesHere) {
  EXPECT_TRUE(probe_mesh_rendering());
  EXPECT_TRUE(probe_mesh_rendering()) << "the answer is kept";
}

}  // namespace
}  // namespace zun_toolkit_gtk
