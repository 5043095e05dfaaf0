// Child attachment, detachment, placement and removal on real widgets, and shown covers.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun_core::NativeEvent;
using zun_core::tree::NodeTransform;
using zun_geometry::Rect;

using Event = testing::WidgetTest::Event;

// Runs the backend's child handling on live GTK widgets: attaching, placing, transforming and
// removing them, and laying out shown covers. Most tests build widgets through the fixture, attach
// them, place them, and then read the result back from GTK or from the backend's own widget
// tables. Attachment comes before placement, because the parent decides whether a rectangle
// becomes a position, an allocation or a mere size request. Where GTK acts only in a later frame,
// the test shows the widget and waits for the expected state. Events sent by widgets carry the
// node number given on creation, which is how a test tells them apart.
std::pair<int, int> size_request(GtkWidget* widget) {
  int w = 0;
  int h = 0;
  gtk_widget_get_size_request(widget, &w, &h);
  return {w, h};
}

// Transforms are compared by their printed form, so an expected one must be built from the same
// steps in the same order. The string belongs to the caller and is freed once copied; a null
// transform prints as "none".
std::string transform_text(GskTransform* t) {
  char* text = gsk_transform_to_string(t);
  std::string out = text;
  g_free(text);
  return out;
}

std::string child_transform(GtkWidget* fixed, GtkWidget* child) {
  return transform_text(gtk_fixed_get_child_transform(GTK_FIXED(fixed), child));
}

class Placement : public testing::WidgetTest {
 protected:
  // Tests that look at events or at recorded nodes pass a number of their own; the others share
  // node 1.
  GRef<GtkWidget> make(std::string_view kind, std::any props, std::uint64_t node = 1) {
    return GRef<GtkWidget>::adopt(create_widget(backend_, kind, props, node));
  }
  static GRef<GtkWidget> own(GtkWidget* floating) { return GRef<GtkWidget>::adopt(floating); }

  // Its renderer table is empty, so the tests here use built-in kinds only.
  GtkBackend backend_{register_renderers({})};
};

// --- attach and detach ---

TEST_F(Placement, ChildrenJoinAndLeaveTheContainerThatHoldsThem) {
  GRef<GtkWidget> container = make("zun.container", ContainerProps{});
  GRef<GtkWidget> scroll = make("zun.scroll", ScrollProps{});
  GRef<GtkWidget> cell = own(zun_cell_new(false));
  GRef<GtkWidget> expander = own(gtk_expander_new("More"));
  GRef<GtkWidget> button = own(gtk_button_new());
  // Children of a scroll view land in this inner layout and not in the view itself, while a plain
  // container is its own content.
  GtkWidget* scrolled = content_widget(scroll.get());
  ASSERT_TRUE(GTK_IS_FIXED(scrolled)) << "a scroll view's content is its fixed layout";
  EXPECT_EQ(content_widget(container.get()), container.get());

  struct Case {
    const char* name;
    GtkWidget* parent;
    GtkWidget* holder;  // where the child lands
  };
  for (const Case& c :
       {Case{"fixed", container.get(), container.get()}, Case{"scroll", scroll.get(), scrolled},
        Case{"cell", cell.get(), cell.get()}, Case{"expander", expander.get(), expander.get()}}) {
    SCOPED_TRACE(c.name);
    GRef<GtkWidget> child = own(gtk_label_new("x"));
    attach_child(c.parent, child.get(), 0);
    // An expander keeps its child inside a box of its own, so the child's GTK parent is not the
    // expander and the expander has to be asked.
    if (GTK_IS_EXPANDER(c.holder))
      EXPECT_EQ(gtk_expander_get_child(GTK_EXPANDER(c.holder)), child.get());
    else
      EXPECT_EQ(gtk_widget_get_parent(child.get()), c.holder);
    detach_child(c.parent, child.get());
    EXPECT_EQ(gtk_widget_get_parent(child.get()), nullptr);
    detach_child(c.parent, child.get());  // a child it no longer holds is left alone
  }

  GRef<GtkWidget> loose = own(gtk_label_new("x"));
  attach_child(button.get(), loose.get(), 0);
  EXPECT_EQ(gtk_widget_get_parent(loose.get()), nullptr) << "a button takes no children";
  GRef<GtkWidget> held = own(gtk_label_new("held"));
  GRef<GtkWidget> other = own(gtk_label_new("other"));
  attach_child(expander.get(), held.get(), 0);
  // An expander has a single child slot. Detaching a widget that is not in it must not empty it,
  // or the held label would vanish.
  detach_child(expander.get(), other.get());
  EXPECT_EQ(gtk_expander_get_child(GTK_EXPANDER(expander.get())), held.get());
}

TEST_F(Placement, ASplitPutsEachChildInItsPlace) {
  GRef<GtkWidget> split = make("zun.split", SplitProps{}, 10);
  // This is the backend's own record and not a copy: attaching and detaching change it, and an
  // entry pushed by the test below is seen by detach_child.
  SplitRecord& record =
      *widget_table_get(backend_widget_state().split_records, split.get()).value();
  GtkWidget* start = record.places[0].get();
  GtkWidget* end = record.places[1].get();

  // Without a recorded place: position 1 is the end place, any other the start.
  struct Case {
    std::uint64_t position;
    GtkWidget* place;
  };
  for (Case c : {Case{0, start}, Case{1, end}, Case{2, start}}) {
    GRef<GtkWidget> child = own(gtk_label_new("x"));
    attach_child(split.get(), child.get(), c.position);
    EXPECT_EQ(gtk_widget_get_parent(child.get()), c.place) << c.position;
    detach_child(split.get(), child.get());
    EXPECT_EQ(gtk_widget_get_parent(child.get()), nullptr) << "it leaves the place it is in";
  }
  // The list must not keep entries of children that have left, since an entry also holds a
  // reference to its widget.
  EXPECT_TRUE(record.children.empty());

  // A pane goes to its recorded place whatever its position.
  GRef<GtkWidget> pane = make("zun.split_pane", SplitPaneProps{1}, 11);
  GRef<GtkWidget> first = own(gtk_label_new("first"));
  attach_child(split.get(), pane.get(), 0);
  attach_child(split.get(), first.get(), 0);
  // Position 0 alone would mean the start place; the pane's recorded slot 1 wins.
  EXPECT_EQ(gtk_widget_get_parent(pane.get()), end);
  ASSERT_EQ(record.children.size(), 2u);
  // Entries follow the order of attachment. The pane brings its node 11 and slot 1, while a bare
  // label has no node and is listed with 0.
  EXPECT_EQ(record.children[0].node, 11u);
  EXPECT_EQ(record.children[0].slot, 1);
  EXPECT_EQ(record.children[1].node, 0u);

  // Every entry of the pane's node goes with it; the others stay.
  record.children.push_back(PaneChild{11, 1, GRef<GtkWidget>::retain(pane.get())});
  detach_child(split.get(), pane.get());
  EXPECT_EQ(gtk_widget_get_parent(pane.get()), nullptr);
  ASSERT_EQ(record.children.size(), 1u);
  EXPECT_EQ(record.children[0].widget.get(), first.get());
}

TEST_F(Placement, AnInspectorTellsItsChildrenTheirSizesOnceAttached) {
  GRef<GtkWidget> inspector = make("zun.inspector", InspectorProps{150.0, true}, 20);
  InspectorRecord& record =
      *widget_table_get(backend_widget_state().inspector_records, inspector.get()).value();
  GRef<GtkWidget> main = make("zun.inspector_pane", InspectorPaneProps{0}, 21);
  GRef<GtkWidget> side = make("zun.inspector_pane", InspectorPaneProps{1}, 22);
  // Attached in the opposite order on purpose: the side pane has position 0 and the main one
  // position 1, yet each goes to the place its props name.
  attach_child(inspector.get(), side.get(), 0);
  attach_child(inspector.get(), main.get(), 1);
  EXPECT_EQ(gtk_widget_get_parent(side.get()), record.places[1].get());
  EXPECT_EQ(gtk_widget_get_parent(main.get()), record.places[0].get());
  show(inspector.get(), 601, 300);
  ASSERT_TRUE(wait_until([&] {
    const int pane = gtk_widget_get_width(record.places[1].get());
    const double width = gtk_widget_get_width(inspector.get());
    const double height = gtk_widget_get_height(inspector.get());
    // Several sizes may be sent while the window settles, so only the latest event of a node
    // counts.
    const auto last = [&](std::uint64_t node) {
      std::optional<NativeEvent> found;
      for (const Event& e : events_)
        if (e.first == node) found = e.second;
      return found;
    };
    // The side pane is told its place's width and the main pane the rest less one. With a pane 150
    // wide in 601, the main pane would get 601 - 151 = 450.
    return pane > 0 && last(22) == NativeEvent(zun_core::SizeChanged{double(pane), height}) &&
           last(21) == NativeEvent(zun_core::SizeChanged{width - (pane + 1), height});
  }));
}

// --- placement ---

TEST_F(Placement, AWidgetOutsideALayoutOnlyGetsASizeRequest) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double given;
    int placed;     // place_widget: rounded half away from zero
    int requested;  // set_widget_size_request: rounded up
  };
  // 10.4 shows the two roundings apart: placed as 10, requested as 11. NaN and negative sizes
  // become 0, and 3e10 stops at the largest int, since converting a double that does not fit into
  // an int is undefined in C++.
  const Case cases[] = {{10.5, 11, 11},
                        {10.4, 10, 11},
                        {10.2, 10, 11},
                        {kNaN, 0, 0},
                        {3e10, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
                        {-3e10, 0, 0}};  // GTK refuses requests below -1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    GRef<GtkWidget> w = own(gtk_label_new("x"));
    // The same widget goes through both functions, so the second check also shows that a new
    // request replaces the old one.
    place_widget(w.get(), Rect{5.0, 5.0, c.given, c.given}, std::nullopt);
    EXPECT_EQ(size_request(w.get()), std::pair(c.placed, c.placed));
    set_widget_size_request(w.get(), c.given, c.given);
    EXPECT_EQ(size_request(w.get()), std::pair(c.requested, c.requested));
  }

  GRef<GtkWidget> page = make("zun.nav_page", NavPageProps{"Page"});
  place_widget(page.get(), Rect{0, 0, 50, 50}, std::nullopt);
  EXPECT_EQ(size_request(page.get()), std::pair(-1, -1)) << "its container sizes a page";

  // Only a scrolled window's content takes the content size.
  GRef<GtkWidget> scroll = make("zun.scroll", ScrollProps{});
  // Here the size is rounded to the nearest whole number and not up: 300.5 gives 301 but 1200.4
  // gives 1200.
  set_size_request(scroll.get(), 300.5, 1200.4);
  EXPECT_EQ(size_request(content_widget(scroll.get())), std::pair(301, 1200));
  EXPECT_EQ(size_request(scroll.get()), std::pair(-1, -1));
  GRef<GtkWidget> label = own(gtk_label_new("x"));
  // A label has no inner content to size, so the call leaves its request unset.
  set_size_request(label.get(), 30, 30);
  EXPECT_EQ(size_request(label.get()), std::pair(-1, -1));
}

TEST_F(Placement, ChildrenOfLayoutsArePlacedAtTheirRectangles) {
  GRef<GtkWidget> fixed = make("zun.container", ContainerProps{});
  GRef<GtkWidget> child = own(gtk_label_new("x"));
  attach_child(fixed.get(), child.get(), 0);
  // The width 80.6 is rounded to 81 and the height -4 is raised to 0 before the layout allocates
  // them; both are checked once the widget is shown.
  place_widget(child.get(), Rect{12.0, 30.0, 80.6, -4.0}, std::nullopt);
  EXPECT_EQ(child_transform(fixed.get(), child.get()), "translate(12, 30)");
  // The origin is kept apart from the GTK transform, because a later transform has to be built
  // around it again.
  EXPECT_EQ(widget_table_get(child_origins().origins, child.get()),
            (std::array<float, 2>{12.0f, 30.0f}));
  EXPECT_EQ(size_request(child.get()), std::pair(-1, -1)) << "the fixed layout allocates it";
  show(fixed.get());
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(child.get()) == 81; }));
  EXPECT_EQ(gtk_widget_get_height(child.get()), 0) << "a negative size counts as 0";

  GRef<GtkWidget> cell = own(zun_cell_new(false));
  GRef<GtkWidget> inner = own(gtk_label_new("y"));
  attach_child(cell.get(), inner.get(), 0);
  place_widget(inner.get(), Rect{3.0, 4.0, 50.0, 20.0}, std::nullopt);
  // The cell remembers the rectangle at once; the allocation follows only when the cell is laid
  // out, hence the wait below.
  EXPECT_EQ(cell_child_rect(cell.get(), inner.get()), (Rect{3.0, 4.0, 50.0, 20.0}));
  EXPECT_EQ(size_request(inner.get()), std::pair(-1, -1)) << "the cell allocates it";
  show(cell.get());
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(inner.get()) == 50; }));
  graphene_rect_t bounds;
  // The bounds are relative to the cell, so they show the position the child was really given.
  ASSERT_TRUE(gtk_widget_compute_bounds(inner.get(), cell.get(), &bounds));
  EXPECT_EQ(bounds.origin.x, 3.0f);
  EXPECT_EQ(bounds.origin.y, 4.0f);
}

// The layout pass's rectangle holds even where GTK would give a child more: a label is allocated
// the height it is placed at although its own minimum is higher, and it is still measured at its
// own natural size afterwards. A fixed layout that is not the backend's only takes the size as a
// least size (a size request).
TEST_F(Placement, AFixedLayoutGivesEachChildExactlyItsPlacedSize) {
  GRef<GtkWidget> root = make("zun.container", ContainerProps{});
  GRef<GtkWidget> label = make("zun.label", LabelProps{{}, "A label of some length"});
  attach_child(root.get(), label.get(), 0);
  int least = 0;
  int natural_width = 0;
  // Both sizes are taken before any placement, as the figures to compare with later.
  gtk_widget_measure(label.get(), GTK_ORIENTATION_VERTICAL, -1, &least, nullptr, nullptr, nullptr);
  gtk_widget_measure(label.get(), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_width, nullptr,
                     nullptr);
  // Leaves room to go two below the minimum and still have a positive height; with a smaller
  // minimum the test would prove nothing.
  ASSERT_GT(least, 2);
  const int below = least - 2;
  place_widget(label.get(), Rect{4.0, 6.0, 40.0, static_cast<double>(below)}, std::nullopt);
  show(root.get());
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(label.get()) == 40; }));
  EXPECT_EQ(gtk_widget_get_height(label.get()), below);
  int measured = 0;
  gtk_widget_measure(label.get(), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &measured, nullptr,
                     nullptr);
  EXPECT_EQ(measured, natural_width) << "no size request hides its natural width";
  int spanned = 0;
  // The child starts at 4 and is 40 wide, so the layout needs 4 + 40 = 44, whatever the label's
  // natural width.
  gtk_widget_measure(root.get(), GTK_ORIENTATION_HORIZONTAL, -1, &spanned, nullptr, nullptr,
                     nullptr);
  EXPECT_EQ(spanned, 44) << "the layout spans its children at their placed sizes";

  // Placed again at a new size, it is laid out again at that size.
  place_widget(label.get(), Rect{4.0, 6.0, 70.0, 30.0}, std::nullopt);
  // The root is already on screen, so the new size shows up only if the placement itself asks for
  // another layout.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(label.get()) == 70; }));
  EXPECT_EQ(gtk_widget_get_height(label.get()), 30);

  GRef<GtkWidget> plain = own(gtk_fixed_new());
  GRef<GtkWidget> other = own(gtk_label_new("x"));
  attach_child(plain.get(), other.get(), 0);
  // Goes through the size request, rounded to the nearest: 50.4 gives 50 and 20.5 gives 21.
  place_widget(other.get(), Rect{0.0, 0.0, 50.4, 20.5}, std::nullopt);
  EXPECT_EQ(size_request(other.get()), std::pair(50, 21));
}

TEST_F(Placement, AGradientFollowsTheShapeItIsPlacedAt) {
  const theme::Color black(zun_geometry::Rgba{0, 0, 0, 1});
  const theme::Color white(zun_geometry::Rgba{1, 1, 1, 1});
  SurfaceStyle diagonal;
  // The end points are fractions of the shape, so the line from corner to corner has another slope
  // at 200 by 100 than in a square.
  diagonal.background = paint::Paint(
      paint::Gradient(paint::LinearGradient{{{0.0, black}, {1.0, white}}, {0.0, 0.0}, {1.0, 1.0}}));
  SurfaceStyle plain;
  plain.background = paint::Paint(black);
  GRef<GtkWidget> parent = own(gtk_fixed_new());
  GRef<GtkWidget> sloped =
      make("zun.container", ContainerProps{ContainerSurface::Custom, diagonal});
  GRef<GtkWidget> flat = make("zun.container", ContainerProps{ContainerSurface::Custom, plain});
  // Both are attached and placed alike, so a difference in their entries can come only from the
  // background.
  for (GtkWidget* w : {sloped.get(), flat.get()}) {
    attach_child(parent.get(), w, 0);
    place_widget(w, Rect{0, 0, 200, 100}, std::nullopt);
  }
  const auto entry = [](GtkWidget* w) {
    return widget_table_get(backend_widget_state().surface_styles, w).value();
  };
  // The entry records the size its style was made for; 0 by 0 means it was never made for a
  // particular size.
  EXPECT_EQ(std::pair(entry(sloped.get()).width, entry(sloped.get()).height),
            std::pair(200.0, 100.0))
      << "made again for its size";
  EXPECT_EQ(std::pair(entry(flat.get()).width, entry(flat.get()).height), std::pair(0.0, 0.0))
      << "a plain colour does not depend on the size";
}

TEST_F(Placement, ATransformTurnsAChildAboutItsAnchorAtItsOrigin) {
  GRef<GtkWidget> fixed = make("zun.container", ContainerProps{});
  GRef<GtkWidget> child = own(gtk_label_new("x"));
  attach_child(fixed.get(), child.get(), 0);
  place_widget(child.get(), Rect{10.0, 20.0, 100.0, 50.0}, std::nullopt);

  // Besides the position no rotation, scale or anchor steps may be added, or the printed transform
  // would differ.
  set_widget_transform(child.get(), NodeTransform{}, std::nullopt, 100.0, 50.0);
  EXPECT_EQ(child_transform(fixed.get(), child.get()), "translate(10, 20)")
      << "the identity is a plain move to the origin";

  NodeTransform turn;
  turn.rotation = 90.0;
  set_widget_transform(child.get(), turn, std::nullopt, 100.0, 50.0);
  // About the centre (50, 25) of the 100 x 50 child, placed at (10, 20).
  const graphene_point_t to = GRAPHENE_POINT_INIT(60.0f, 45.0f);
  const graphene_point_t back = GRAPHENE_POINT_INIT(-50.0f, -25.0f);
  // Points go through the steps from last to first: back by the anchor, turn, then out to the
  // place. Each call takes over the transform passed to it, so only the final result has to be
  // released.
  GskTransform* expected = gsk_transform_translate(
      gsk_transform_rotate(gsk_transform_translate(nullptr, &to), 90.0f), &back);
  EXPECT_EQ(child_transform(fixed.get(), child.get()), transform_text(expected));
  graphene_point_t corner;
  const graphene_point_t top_left = GRAPHENE_POINT_INIT(0.0f, 0.0f);
  // Traced by hand: (0, 0) moves to (-50, -25), turns by 90 degrees to (25, -50), and lands at (25
  // + 60, -50 + 45) = (85, -5).
  gsk_transform_transform_point(gtk_fixed_get_child_transform(GTK_FIXED(fixed.get()), child.get()),
                                &top_left, &corner);
  EXPECT_FLOAT_EQ(corner.x, 85.0f);  // the top-left corner turns to the top right
  EXPECT_FLOAT_EQ(corner.y, -5.0f);
  gsk_transform_unref(expected);

  // A later placement keeps the transform, about the new origin.
  NodeTransform moved;
  moved.translate_x = 5.0;
  moved.scale_x = 2.0;
  moved.anchor_x = 0.0;
  moved.anchor_y = 0.0;
  set_widget_transform(child.get(), moved, std::nullopt, 100.0, 50.0);
  // Only the rectangle is given here, so the transform must come from what was stored for the
  // child.
  place_widget(child.get(), Rect{40.0, 0.0, 100.0, 50.0}, std::nullopt);
  // The new origin 40 plus the stored translation 5 gives 45. The anchor is at the top left, so it
  // adds nothing and the step back is zero.
  const graphene_point_t at = GRAPHENE_POINT_INIT(45.0f, 0.0f);
  const graphene_point_t none = GRAPHENE_POINT_INIT(-0.0f, -0.0f);
  GskTransform* placed = gsk_transform_translate(
      gsk_transform_scale(gsk_transform_rotate(gsk_transform_translate(nullptr, &at), 0.0f), 2.0f,
                          1.0f),
      &none);
  EXPECT_EQ(child_transform(fixed.get(), child.get()), transform_text(placed));
  gsk_transform_unref(placed);

  GRef<GtkWidget> loose = own(gtk_label_new("x"));
  // A transform needs a parent layout to carry it, so nothing may be stored for a widget without
  // one.
  set_widget_transform(loose.get(), turn, std::nullopt);
  EXPECT_FALSE(widget_table_contains(widget_transforms().transforms, loose.get()))
      << "a widget outside a fixed layout is left alone";
}

TEST_F(Placement, AShadowShowsThroughItsMarkedAncestorsUpToAnOpenOne) {
  // outer (open) > middle (clips) > inner (clips) > shadowed child
  GRef<GtkWidget> outer = own(gtk_fixed_new());
  GRef<GtkWidget> middle = own(gtk_fixed_new());
  GRef<GtkWidget> inner = own(gtk_fixed_new());
  GRef<GtkWidget> child = own(gtk_fixed_new());
  const WidgetTable<bool>& marks = backend_widget_state().overflow_visible;
  // True marks a widget that lets its children draw outside its bounds, false one that clips them.
  // A widget without an entry is unknown to the walk.
  widget_table_insert(marks, outer.get(), true);
  widget_table_insert(marks, middle.get(), false);
  widget_table_insert(marks, inner.get(), false);
  widget_table_insert(marks, child.get(), true);
  gtk_widget_set_overflow(outer.get(), GTK_OVERFLOW_HIDDEN);  // not touched: already marked open
  // The chain is joined from the top down, so the ancestors are all in place when the shadowed
  // child arrives and starts the walk.
  attach_child(outer.get(), middle.get(), 0);
  attach_child(middle.get(), inner.get(), 0);
  EXPECT_EQ(widget_table_get(marks, middle.get()), false) << "a clipping child opens nothing";
  attach_child(inner.get(), child.get(), 0);
  // Attaching the open child turned both clipping ancestors from false to true and opened their
  // GTK overflow as well.
  for (GtkWidget* w : {inner.get(), middle.get()}) {
    EXPECT_EQ(widget_table_get(marks, w), true);
    EXPECT_EQ(gtk_widget_get_overflow(w), GTK_OVERFLOW_VISIBLE);
  }
  // The walk stops at the first ancestor already marked true and leaves it untouched. Were outer
  // processed too, its overflow would now be visible.
  EXPECT_EQ(gtk_widget_get_overflow(outer.get()), GTK_OVERFLOW_HIDDEN);

  // An unmarked ancestor ends the walk.
  GRef<GtkWidget> top = own(gtk_fixed_new());
  GRef<GtkWidget> plain = own(gtk_fixed_new());
  GRef<GtkWidget> shadowed = own(gtk_fixed_new());
  widget_table_insert(marks, top.get(), false);
  widget_table_insert(marks, shadowed.get(), true);
  attach_child(top.get(), plain.get(), 0);
  attach_child(plain.get(), shadowed.get(), 0);
  // The walk from the shadowed child meets plain, which has no entry, and ends there, so top above
  // it goes on clipping.
  EXPECT_EQ(widget_table_get(marks, top.get()), false);
}

TEST_F(Placement, ASheetsDialogIsBuiltWhenItsContentGetsItsFirstChild) {
  GtkWindow* parent = GTK_WINDOW(gtk_window_new());
  windows_.push_back(GTK_WIDGET(parent));
  // Gives the parent window the node number 5, under which it is told that it is active again once
  // the sheet closes.
  register_window_record(parent, 5);
  auto sheet = std::make_shared<SheetWindow>();
  *sheet->title.write() = "Settings";
  sheet->default_size = {500.0, 300.0};
  sheet->node = 77;
  // An ordinary fixed layout: nothing about the widget itself says that it belongs to a sheet.
  sheet->content_root = GRef<GtkWidget>::adopt(gtk_fixed_new());
  sheet->parent = GRef<GtkWindow>::retain(parent);
  sheet->build_mode = 1;
  // Has to come before the first child: attach_child is handed only the content root, so the sheet
  // must already be registered to be found from it.
  add_sheet_window(sheet);

  GRef<GtkWidget> child = own(gtk_label_new("first"));
  attach_child(sheet->content_root.get(), child.get(), 0);
  EXPECT_EQ(gtk_widget_get_parent(child.get()), sheet->content_root.get());
  // The dialog is there as soon as attach_child returns; presenting it happens later, in the main
  // loop.
  GRef<GtkWidget> dialog = *sheet->dialog.read();
  ASSERT_TRUE(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.get())), "Settings");
  std::optional<compat::ToolbarView> chrome =
      compat::ToolbarView::nearest(gtk_widget_get_parent(sheet->content_root.get()));
  ASSERT_TRUE(chrome) << "the content sits in a toolbar view";
  EXPECT_TRUE(ADW_IS_HEADER_BAR(gtk_widget_get_first_child(chrome->widget())));

  GRef<GtkWidget> second = own(gtk_label_new("second"));
  attach_child(sheet->content_root.get(), second.get(), 1);
  // Compares the widget itself: a second build would have replaced the dialog and torn the content
  // out of the first one.
  EXPECT_EQ(sheet->dialog.read()->get(), dialog.get()) << "built once";

  ASSERT_TRUE(wait_until([&] { return sheet->presented; }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog.get())), parent);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(GTK_WINDOW(dialog.get()), &width, &height);
  // The sheet asks for 500 by 300: the width is raised to 640, and the height grows by the header
  // bar, whose size depends on the theme and is therefore not fixed here.
  EXPECT_EQ(width, 640) << "at least 640 wide";
  EXPECT_GT(height, 300) << "the header bar above the content";
  ASSERT_TRUE(wait_until([&] {
    return std::any_of(events_.begin(), events_.end(), [](const Event& e) {
      return e.first == 77 && std::holds_alternative<zun_core::SizeChanged>(e.second);
    });
  })) << "the content tells its size";

  // Drops the events sent while the sheet opened, so that the list below holds only those of
  // closing.
  take_events();
  compat::Dialog::from(dialog.get())->close();
  EXPECT_TRUE(sheet->closed);
  EXPECT_TRUE(sheet_windows().empty());
  // The order matters: the sheet loses its active state, then the parent gains it, and the request
  // to close comes last.
  EXPECT_EQ(take_events(), (std::vector<Event>{{77, zun_core::WindowActiveChanged{false}},
                                               {5, zun_core::WindowActiveChanged{true}},
                                               {77, zun_core::CloseRequested{}}}));
}

// --- removal ---

TEST_F(Placement, ARemovedWidgetLeavesItsParentAndEveryTable) {
  GRef<GtkWidget> fixed = make("zun.container", ContainerProps{});
  SurfaceStyle rounded;
  rounded.corner_radius = 6.0;
  // The shadow gives the container an entry among the overflow marks and the style one among the
  // surface styles; removal has to clear both.
  rounded.shadow = SurfaceShadow{theme::Color(zun_geometry::Rgba{0, 0, 0, 1}), 4.0, 0.0, 1.0};
  GRef<GtkWidget> styled = make("zun.container", ContainerProps{ContainerSurface::Custom, rounded});
  GRef<GtkWidget> label = make("zun.label", LabelProps{{}, "text"});
  attach_child(fixed.get(), styled.get(), 0);
  attach_child(styled.get(), label.get(), 0);
  place_widget(label.get(), Rect{1, 2, 30, 10}, std::nullopt);
  // Placing and then transforming the label gives it an entry in the origin and the transform
  // tables, so there is something to remove from each.
  set_widget_transform(label.get(), NodeTransform{.rotation = 10.0}, std::nullopt);
  // Without these checks the later "not contained" ones would also pass if the entries had never
  // been made.
  ASSERT_TRUE(widget_table_contains(label_group().records, label.get()));
  ASSERT_TRUE(widget_table_contains(backend_widget_state().surface_styles, styled.get()));

  remove_widget(backend_, label.get());
  EXPECT_EQ(gtk_widget_get_parent(label.get()), nullptr);
  EXPECT_FALSE(widget_table_contains(label_group().records, label.get()));
  EXPECT_FALSE(widget_table_contains(child_origins().origins, label.get()));
  EXPECT_FALSE(widget_table_contains(widget_transforms().transforms, label.get()));
  remove_widget(backend_, styled.get());
  EXPECT_EQ(gtk_widget_get_parent(styled.get()), nullptr);
  EXPECT_FALSE(widget_table_contains(backend_widget_state().surface_styles, styled.get()));
  // A left-over entry could be taken for that of a new widget that happens to get the same
  // address.
  EXPECT_FALSE(widget_table_contains(backend_widget_state().overflow_visible, styled.get()));

  // A split's child leaves its place and its child list; the list no longer keeps it alive.
  GRef<GtkWidget> split = make("zun.split", SplitProps{});
  const SplitRecord& record =
      *widget_table_get(backend_widget_state().split_records, split.get()).value();
  // The raw pointer now carries the test's own reference, which has to be dropped by hand below.
  GtkWidget* row = make("zun.list_item", ListItemProps{"row"}).release();
  bool finalized = false;
  // Sets the flag when GTK really frees the row, which a look at the tables alone could not show.
  testing::watch_finalize(row, &finalized);
  attach_child(split.get(), row, 1);
  ASSERT_TRUE(widget_table_contains(list_item_rows().records, row));
  remove_widget(backend_, row);
  EXPECT_TRUE(record.children.empty());
  EXPECT_FALSE(widget_table_contains(list_item_rows().records, row));
  // This must be the last reference. If the split's place or its child list still held one, the
  // row would live on and the flag would stay false.
  g_object_unref(row);
  EXPECT_TRUE(finalized);
}

TEST_F(Placement, AWindowHostedByAWidgetGoesWithIt) {
  GRef<GtkWidget> host = own(gtk_label_new("host"));
  GRef<GtkWidget> other = own(gtk_label_new("other"));
  // The test's own references keep these pointers valid after a window is destroyed, so it can
  // still be looked up in the list of toplevels and in the table.
  GRef<GtkWindow> first = GRef<GtkWindow>::retain(GTK_WINDOW(gtk_window_new()));
  GRef<GtkWindow> kept = GRef<GtkWindow>::retain(GTK_WINDOW(gtk_window_new()));
  GRef<GtkWindow> second = GRef<GtkWindow>::retain(GTK_WINDOW(gtk_window_new()));
  // A window entry of its own, to see that the hooks ran for the window before it went.
  widget_table_insert(backend_widget_state().widget_set, first.get(), NoValue{});
  // The window of the other host stands between the two that must go, so removal has to search the
  // whole list and not stop at the first match or skip an entry.
  backend_.hosting_windows = {{first, host.get()}, {kept, other.get()}, {second, host.get()}};

  ASSERT_TRUE(testing::is_toplevel(first.get()));
  remove_widget(backend_, host.get());
  EXPECT_FALSE(testing::is_toplevel(first.get()));
  EXPECT_FALSE(testing::is_toplevel(second.get()));
  EXPECT_TRUE(testing::is_toplevel(kept.get()));
  EXPECT_FALSE(widget_table_contains(backend_widget_state().widget_set, first.get()));
  // Windows of the removed host leave the list as well, or it would keep references to destroyed
  // windows.
  ASSERT_EQ(backend_.hosting_windows.size(), 1u);
  EXPECT_EQ(backend_.hosting_windows[0].window.get(), kept.get());
  // Its host was never removed, so the test has to close this window itself.
  gtk_window_destroy(kept.get());
}

// --- covers ---

TEST_F(Placement, ShownCoversAreLaidOutOverTheWindowContent) {
  GRef<GtkWidget> layer = own(gtk_fixed_new());
  GRef<GtkWidget> half = make("zun.cover", CoverProps{false, CoverDetent::Half}, 31);
  GRef<GtkWidget> full = make("zun.cover", CoverProps{}, 32);
  // Both start 50 down, so a cover that belongs at the top must be moved and not merely left where
  // it is.
  for (GtkWidget* cover : {half.get(), full.get()})
    gtk_fixed_put(GTK_FIXED(layer.get()), cover, 0, 50);
  add_shown_cover(half.get(), 31);
  add_shown_cover(full.get(), 32);

  // An odd height shows the rounding: the half cover is 300 high and starts at 301, and 301 + 300
  // = 601 reaches the bottom edge without a gap.
  layout_covers(400.0, 601.0);
  EXPECT_EQ(child_transform(layer.get(), half.get()), "translate(0, 301)");
  EXPECT_EQ(size_request(half.get()), std::pair(400, 300));
  EXPECT_EQ(child_transform(layer.get(), full.get()), "none") << "moved back to the top";
  EXPECT_EQ(size_request(full.get()), std::pair(400, 601));
  // One size event for each cover, in the order the covers were added.
  EXPECT_EQ(take_events(), (std::vector<Event>{{31, zun_core::SizeChanged{400.0, 300.0}},
                                               {32, zun_core::SizeChanged{400.0, 601.0}}}));

  // Added a second time under the same node; a single removal must still leave no entry of it
  // behind.
  add_shown_cover(half.get(), 31);
  remove_shown_cover(half.get());
  ASSERT_EQ(shown_covers().size(), 1u);
  EXPECT_EQ(shown_covers()[0].widget.get(), full.get());
  // The list of shown covers is reached through a free function and not through the fixture, so
  // the test empties it before it ends.
  remove_shown_cover(full.get());

  // In the backend's own layer a cover's size is its placed size, which the layout pass may have
  // set before: the covers' layout replaces it.
  GRef<GtkWidget> own_layer = own(zun_layout_fixed_new());
  GRef<GtkWidget> placed = make("zun.cover", CoverProps{false, CoverDetent::Half}, 33);
  gtk_fixed_put(GTK_FIXED(own_layer.get()), placed.get(), 0, 0);
  // Sets a size of 100 by 100 first; if it stayed in force, the cover would never reach the height
  // waited for below.
  place_widget(placed.get(), Rect{0, 0, 100, 100}, std::nullopt);
  add_shown_cover(placed.get(), 33);
  layout_covers(400.0, 601.0);
  // GTK allocates no space to an invisible widget, so without this the wait for the height could
  // not succeed.
  gtk_widget_set_visible(placed.get(), TRUE);
  show(own_layer.get(), 400, 601);
  // Half of 601 comes out as 300 again, this time read from the real allocation and not from a
  // size request.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_height(placed.get()) == 300; }));
  EXPECT_EQ(gtk_widget_get_width(placed.get()), 400);
  remove_shown_cover(placed.get());
}

}  // namespace
}  // namespace zun_toolkit_gtk
