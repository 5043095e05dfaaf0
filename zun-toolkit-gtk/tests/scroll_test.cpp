// Scrolling: the easing and the limits of glides toward rectangles and list rows (over a fake
// list), wheel steps, the phases of scrolling on a fake clock, position reports per frame,
// reveals and the pull past the top edge.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "fake_clock.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using scroll::GlideStep;

// --- easing and wheel steps (no widgets) ---

TEST(GlideEasing, FollowsTheCubicEaseOutOverItsDuration) {
  struct Case {
    std::int64_t elapsed_us;
    bool animated;
    double expected;  // for a glide from 100 to 300
  };
  // A glide lasts 250000 us. Halfway, t is 0.5 and the ease gives 1 - 0.5^3 = 0.875 of the 200 px,
  // so 275. Times before the start count as the start, times past the duration as the end, and a
  // glide without animation is at its end with no time elapsed.
  for (const Case& c :
       {Case{0, true, 100.0}, Case{125000, true, 100.0 + 0.875 * 200.0}, Case{250000, true, 300.0},
        Case{400000, true, 300.0}, Case{-5000, true, 100.0}, Case{0, false, 300.0}}) {
    const double t = scroll::glide_progress(1'000'000 + c.elapsed_us, 1'000'000, c.animated);
    EXPECT_DOUBLE_EQ(scroll::ease_out(100.0, 300.0, t), c.expected)
        << "after " << c.elapsed_us << " us, animated " << c.animated;
  }
}

TEST(WheelSteps, ScaleByThePageSizeToThePowerTwoThirds) {
  struct Case {
    double delta;
    GdkScrollUnit unit;
    double page;
    double expected;
  };
  // 512^(2/3) is 64 and 27^(2/3) is 9, so two wheel steps up on the small page give -18. Surface
  // deltas are already pixels and ignore the page. The power is not exact in floating point, hence
  // the tolerance.
  for (const Case& c : {Case{1.0, GDK_SCROLL_UNIT_WHEEL, 512.0, 64.0},
                        Case{-2.0, GDK_SCROLL_UNIT_WHEEL, 27.0, -18.0},
                        Case{1.0, GDK_SCROLL_UNIT_SURFACE, 512.0, 1.0},
                        Case{-7.5, GDK_SCROLL_UNIT_SURFACE, 512.0, -7.5}})
    EXPECT_NEAR(scroll::scroll_step_pixels(c.delta, c.unit, c.page), c.expected, 1e-9)
        << c.delta << " on a page of " << c.page;
}

// Holds one strong reference to each window it makes and drops it in TearDown. These windows are
// never shown, so the glide tests call tick with times of their own choosing.
class Scrolling : public testing::WidgetTest {
 protected:
  // An unmapped scrolled window whose vertical adjustment spans 0..upper with the page.
  GtkWidget* window(double upper = 2000.0, double page = 100.0, double value = 0.0) {
    GtkWidget* w = GTK_WIDGET(g_object_ref_sink(gtk_scrolled_window_new()));
    windows_owned_.push_back(w);
    // The largest value an adjustment takes is upper minus page size, 1900 with the defaults; many
    // expectations below rest on that limit. The horizontal range equals its page, so that axis
    // stays at 0.
    gtk_adjustment_configure(vertical(w), value, 0.0, upper, 10.0, page, page);
    gtk_adjustment_configure(horizontal(w), 0.0, 0.0, 100.0, 10.0, 100.0, 100.0);
    return w;
  }
  static GtkAdjustment* vertical(GtkWidget* w) {
    return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
  }
  static GtkAdjustment* horizontal(GtkWidget* w) {
    return gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(w));
  }
  // Tells only that some glide holds the window, not which one; glide_current compares the ticket
  // number as well.
  static bool has_ticket(GtkWidget* w) {
    return zun_spec::widget_table_contains(glide_tickets().tickets, w);
  }
  void TearDown() override {
    for (GtkWidget* w : windows_owned_)
      g_object_unref(w);
    testing::WidgetTest::TearDown();
  }
  std::vector<GtkWidget*> windows_owned_;
};

TEST_F(Scrolling, AWheelStepMovesTheAdjustmentAndReportsOnlyARealChange) {
  GtkWidget* w = window(10000.0, 512.0);
  std::optional<double> change = scroll::step_adjustment(vertical(w), 1.0, GDK_SCROLL_UNIT_WHEEL);
  ASSERT_TRUE(change.has_value());
  EXPECT_NEAR(*change, 64.0, 1e-9);
  // Five steps up ask for -320 px, but only 64 px lie above. The reported change is the distance
  // really moved, not the one asked for.
  change = scroll::step_adjustment(vertical(w), -5.0, GDK_SCROLL_UNIT_WHEEL);
  ASSERT_TRUE(change.has_value());
  EXPECT_NEAR(*change, -64.0, 1e-9) << "the adjustment stops at its lower end";
  EXPECT_EQ(scroll::step_adjustment(vertical(w), -1.0, GDK_SCROLL_UNIT_WHEEL), std::nullopt)
      << "at the top a step up changes nothing";

  int calls = 0;
  EXPECT_TRUE(forward_scroll_to_adjustment(vertical(w), -1.0, GDK_SCROLL_UNIT_SURFACE,
                                           [&](double) { ++calls; }));
  EXPECT_EQ(calls, 0) << "the event is consumed but no change is reported";
}

// --- rectangle glides ---

TEST_F(Scrolling, ARectangleGlideEasesTowardItsTargetAndEndsAtRest) {
  GtkWidget* w = window();
  const std::uint64_t ticket = scroll::begin_glide(w);
  // The rectangle is given by its edges, left, top, right and bottom, not by a size. Its bottom at
  // 1050 less the page of 100 makes the target 950.
  scroll::RectGlide glide(w, ticket, nullptr, scroll::RevealRect{0, 1000, 50, 1050}, true);
  // The glide's time runs from its first tick, so the start may be any number; that first tick
  // leaves the value where it was.
  const std::int64_t start = 5'000'000;
  EXPECT_EQ(glide.tick(start), GlideStep::Continue);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 0.0);
  EXPECT_EQ(glide.tick(start + 125000), GlideStep::Continue);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 0.875 * 950.0)
      << "the bottom of the rectangle comes to the bottom of the page";
  EXPECT_EQ(glide.tick(start + 250000), GlideStep::Stop);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 950.0);
  EXPECT_FALSE(has_ticket(w)) << "a glide at rest gives its window up";
}

TEST_F(Scrolling, AGlideThatCannotComeToRestGivesUpAfter240Frames) {
  GtkWidget* w = window();
  // Something keeps moving the value back (a list that measures its rows again and again).
  connect_signal(vertical(w), "value-changed", [](GtkAdjustment* a) {
    // Setting the value here emits the signal again, but 400 is not above 500, so the nesting ends
    // after one level. Each jump to 950 thus lands at 400 and the glide never finds itself at its
    // target.
    if (gtk_adjustment_get_value(a) > 500.0) gtk_adjustment_set_value(a, 400.0);
  });
  const std::uint64_t ticket = scroll::begin_glide(w);
  scroll::RectGlide glide(w, ticket, nullptr, scroll::RevealRect{0, 1000, 50, 1050}, false);
  // The limit counts ticks, not time: a glide without animation, which would otherwise stop on
  // arrival, is still allowed all 240 before it gives up.
  for (int frame = 1; frame <= 240; ++frame)
    ASSERT_EQ(glide.tick(frame * 16667), GlideStep::Continue) << "frame " << frame;
  EXPECT_TRUE(has_ticket(w));
  EXPECT_EQ(glide.tick(241 * 16667), GlideStep::Stop);
  EXPECT_FALSE(has_ticket(w)) << "the 241st frame removes the ticket";
}

TEST_F(Scrolling, AGlideStopsOnceItsTicketIsGoneOrReplaced) {
  GtkWidget* w = window();
  const std::uint64_t ticket = scroll::begin_glide(w);
  scroll::RectGlide glide(w, ticket, nullptr, scroll::RevealRect{0, 1000, 50, 1050}, true);
  ASSERT_EQ(glide.tick(0), GlideStep::Continue);
  ASSERT_EQ(glide.tick(100000), GlideStep::Continue);
  // At 100000 us t is 0.4, so the glide is at 0.784 of its way, about 745 px. A tick at 150000 us
  // would move it further if it still held the window.
  const double value = gtk_adjustment_get_value(vertical(w));
  // A second begin_glide replaces the window's ticket. The older glide finds on its next tick that
  // its number is no longer current, so it must stop without writing the value or removing the
  // newer ticket.
  const std::uint64_t newer = scroll::begin_glide(w);
  EXPECT_EQ(glide.tick(150000), GlideStep::Stop);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), value) << "the value stays where it was";
  EXPECT_TRUE(scroll::glide_current(w, newer)) << "the newer glide keeps the window";
  // Takes only the window, so it drops the ticket that is current, whichever glide it belongs to.
  scroll::end_glide(w);
  EXPECT_FALSE(has_ticket(w));
}

TEST_F(Scrolling, AnInstantRevealSetsBothAxesAtOnceAndOtherWidgetsAreLeftAlone) {
  GtkWidget* w = window();
  // Here the rectangle is x, y, width and height in content coordinates, unlike the edges of
  // RevealRect. Its bottom is 1000 + 50, which again gives 950, and the value is set within the
  // call, before any tick.
  scroll_reveal(w, 0.0, 1000.0, 50.0, 50.0, false);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 950.0);
  scroll_reveal(w, 0.0, 100.0, 50.0, 500.0, false);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 100.0)
      << "a rectangle taller than the page shows its top";
  EXPECT_TRUE(has_ticket(w)) << "the settling glide runs at the next frame";

  // A label is no scrolled window: both calls must return without starting a glide or leaving a
  // ticket.
  GtkWidget* label = GTK_WIDGET(g_object_ref_sink(gtk_label_new("x")));
  scroll_reveal(label, 0.0, 100.0, 10.0, 10.0, true);
  watch_edge_overshot(label, 3);
  EXPECT_FALSE(has_ticket(label));
  g_object_unref(label);
}

// --- row glides over a fake list ---

// A list as a row glide sees it: rows of a fixed height, the ones in `measured` laid out.
class FakeList final : public scroll::RowGlideList {
 public:
  std::uint64_t rows = 0;
  double row_height = 50.0;
  std::vector<std::uint64_t> measured;  // rows with geometry
  double viewport_value = 0.0;          // the value the measured geometry is relative to
  bool uniform = true;
  bool busy = false;
  // The answer scroll_to_row gives; true makes the glide wait for the list's layout instead of
  // moving the value itself.
  bool accept_scroll = false;
  double offset = 0.0;
  // Each row asked for through scroll_to_row, in order, including requests the list refuses.
  std::vector<std::uint64_t> scrolls;
  int finished = 0;

  std::uint64_t row_count() override { return rows; }
  bool laying_out() override { return busy; }
  std::uint64_t layout_generation() override { return generation; }
  // The position is relative to the viewport, as a laid-out row would report it: row 10 with
  // viewport_value 800 is at 500 - 800 = -300. Rows not in `measured` give nullopt, which leaves
  // the glide to compute or estimate their place.
  std::optional<scroll::MeasuredRow> measured_row(std::uint64_t row) override {
    for (std::uint64_t m : measured)
      if (m == row)
        return scroll::MeasuredRow{row, static_cast<double>(row) * row_height - viewport_value,
                                   row_height};
    return std::nullopt;
  }
  // With uniform heights the place of an unmeasured row counts as exact; without them it is only
  // an estimate.
  bool uniform_row_heights() override { return uniform; }
  bool scroll_to_row(std::uint64_t row) override {
    scrolls.push_back(row);
    return accept_scroll;
  }
  double row_offset(std::uint64_t) override { return offset; }
  void glide_finished() override { ++finished; }
  // Raised by a test to show the glide that a new layout has been done.
  std::uint64_t generation = 1;
};

struct RowGlideRun {
  GlideStep step;
  double value;
};

TEST_F(Scrolling, ARowGlideOverAnEmptyListEndsAtOnce) {
  GtkWidget* w = window();
  auto list = std::make_shared<FakeList>();
  // With no rows there is no last row to fall back on, so the first tick gives up the ticket
  // without calling glide_finished.
  scroll::RowGlide glide(w, scroll::begin_glide(w), list, 3, scroll::RowAlignment::Start, true);
  EXPECT_EQ(glide.tick(0), GlideStep::Stop);
  EXPECT_FALSE(has_ticket(w));
  EXPECT_EQ(list->finished, 0) << "no glide reached a row";
}

TEST_F(Scrolling, ARowGlidePlacesItsRowByAlignment) {
  struct Case {
    scroll::RowAlignment alignment;
    double value;       // the value before the glide
    std::uint64_t row;  // rows are 50 px tall; the page is 100 px
    double offset;      // a pinned header above the row
    double expected;
  };
  using A = scroll::RowAlignment;
  // Row 10 spans 500 to 550. Start gives 500, or 480 below a 20 px header; Centre gives 525 - 50 =
  // 475; End gives 550 - 100 = 450. Nearest moves as little as it can: from 800 the row lies
  // above, so its top is used; from 480 it is already in view; from 0 it lies below, so its bottom
  // is used. Row 39 starts at 1950 and is held to the limit of 1900.
  for (const Case& c : {Case{A::Start, 0, 10, 0, 500}, Case{A::Start, 0, 10, 20, 480},
                        Case{A::Centre, 0, 10, 0, 475}, Case{A::End, 0, 10, 0, 450},
                        Case{A::Nearest, 800, 10, 0, 500}, Case{A::Nearest, 480, 10, 0, 480},
                        Case{A::Nearest, 0, 10, 0, 450}, Case{A::Start, 0, 39, 0, 1900},
                        Case{A::Start, 0, 500, 0, 1900}}) {
    GtkWidget* w = window(2000.0, 100.0, c.value);
    auto list = std::make_shared<FakeList>();
    list->rows = 40;
    list->offset = c.offset;
    list->measured = {c.row < 40 ? c.row : 39};
    // Must equal the window's value, since the row's place is worked out from both. It does not
    // follow the value when the glide moves it, so the geometry holds for a single tick, which is
    // all these glides take.
    list->viewport_value = c.value;
    scroll::RowGlide glide(w, scroll::begin_glide(w), list, c.row, c.alignment, false);
    EXPECT_EQ(glide.tick(0), GlideStep::Stop);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), c.expected)
        << "alignment " << int(c.alignment) << " row " << c.row << " from " << c.value;
    EXPECT_EQ(list->finished, 1) << "the end hook runs once";
  }
}

TEST_F(Scrolling, ARowPastTheEndIsTheLastRowAndNoRowIsTheEnd) {
  GtkWidget* w = window(2000.0, 100.0);
  auto list = std::make_shared<FakeList>();
  list->rows = 40;  // not measured, uniform: row r at r * 50
  scroll::RowGlide past(w, scroll::begin_glide(w), list, 1000, scroll::RowAlignment::End, false);
  EXPECT_EQ(past.tick(0), GlideStep::Stop);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 39 * 50.0 + 50.0 - 100.0);

  // Back to the top, so that the second glide has to reach the end by itself instead of finding
  // the value already there.
  gtk_adjustment_set_value(vertical(w), 0.0);
  scroll::RowGlide end(w, scroll::begin_glide(w), list, std::nullopt, scroll::RowAlignment::Start,
                       false);
  EXPECT_EQ(end.tick(0), GlideStep::Stop);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 1900.0);
  EXPECT_TRUE(list->scrolls.empty()) << "exact positions ask the list for nothing";
}

TEST_F(Scrolling, AnEstimatedRowAsksTheListOnceAndWaitsForItsLayout) {
  GtkWidget* w = window(2000.0, 100.0);
  auto list = std::make_shared<FakeList>();
  list->rows = 40;
  // Unequal heights and no measured row leave only an estimate, so the glide turns to the list
  // rather than easing toward a place that may be wrong.
  list->uniform = false;
  list->accept_scroll = true;
  scroll::RowGlide glide(w, scroll::begin_glide(w), list, 20, scroll::RowAlignment::Start, true);
  EXPECT_EQ(glide.tick(0), GlideStep::Continue);
  EXPECT_EQ(list->scrolls, (std::vector<std::uint64_t>{20}));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 0.0) << "it waits, not moves";

  list->busy = true;  // the list lays out
  EXPECT_EQ(glide.tick(16000), GlideStep::Continue);
  list->busy = false;
  list->measured = {20};
  // The row is now measured, at 20 * 50 = 1000, and the new generation tells the glide that the
  // awaited layout has come. Its easing is timed from the next tick, at 32000 us, not from the
  // first one, so the wait does not shorten the animation.
  ++list->generation;
  EXPECT_EQ(glide.tick(32000), GlideStep::Continue);
  EXPECT_EQ(glide.tick(32000 + 250000), GlideStep::Stop);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vertical(w)), 1000.0);
  EXPECT_EQ(list->scrolls.size(), 1u) << "the list is asked once per glide";
}

TEST_F(Scrolling, TheBottomCorrectionAsksForTheLastRowOnce) {
  GtkWidget* w = window(2000.0, 100.0);
  // The list falls back short of its end by 0.7 px whenever the glide reaches it.
  connect_signal(vertical(w), "value-changed", [](GtkAdjustment* a) {
    // The exact comparison works because the glide sets precisely 2000 - 100. The nested change to
    // 1899.3 does not match, so the handler does not run on without end.
    if (gtk_adjustment_get_value(a) == 1900.0) gtk_adjustment_set_value(a, 1899.3);
  });
  auto list = std::make_shared<FakeList>();
  list->rows = 40;
  list->measured = {39};
  list->viewport_value = 1899.3;
  list->accept_scroll = true;
  scroll::RowGlide glide(w, scroll::begin_glide(w), list, std::nullopt, scroll::RowAlignment::Start,
                         false);
  // The value falls back after each attempt, so the glide goes on; 20 frames stay well below the
  // limit of 240. What matters is that the later frames do not repeat the request.
  for (int frame = 0; frame < 20; ++frame)
    ASSERT_EQ(glide.tick(frame * 16000), GlideStep::Continue);
  EXPECT_EQ(list->scrolls, (std::vector<std::uint64_t>{39})) << "asked once, not again";

  // A gap of more than a pixel is no case for the correction.
  GtkWidget* far = window(2000.0, 100.0);
  connect_signal(vertical(far), "value-changed", [](GtkAdjustment* a) {
    if (gtk_adjustment_get_value(a) == 1900.0) gtk_adjustment_set_value(a, 1898.0);
  });
  // The copy takes over the recorded request as well, so it must be cleared before the check that
  // this glide makes none. Here the gap is 2 px.
  auto other = std::make_shared<FakeList>(*list);
  other->scrolls.clear();
  scroll::RowGlide wide(far, scroll::begin_glide(far), other, std::nullopt,
                        scroll::RowAlignment::Start, false);
  for (int frame = 0; frame < 5; ++frame)
    wide.tick(frame * 16000);
  EXPECT_TRUE(other->scrolls.empty());
}

// --- phases on a fake clock ---

class ScrollPhaseReports : public Scrolling {
 protected:
  // Empties the event queue, so each call returns only the phases sent since the last call. Events
  // of other kinds are dropped.
  std::vector<int> phases() {
    std::vector<int> out;
    for (const auto& [node, event] : take_events())
      if (const auto* p = std::get_if<zun_core::ScrollPhase>(&event)) {
        EXPECT_EQ(node, 7u);
        // The values seen in these tests are 1 for scrolling, 2 for decelerating and 0 for idle.
        out.push_back(p->phase);
      }
    return out;
  }
  // Must stay declared before phases_: members are initialised in the order of declaration, and
  // phases_ is built with this clock.
  std::shared_ptr<testing::FakeClock> clock_ = std::make_shared<testing::FakeClock>();
  std::shared_ptr<scroll::ScrollPhases> phases_ = std::make_shared<scroll::ScrollPhases>(7, clock_);
};

TEST_F(ScrollPhaseReports, WheelStepsBeginOnceAndEnd150MsAfterTheLast) {
  phases_->scroll();
  clock_->advance(100);
  // The second step starts the 150 ms afresh: the phase ends 250 ms after the first step, not 150,
  // and no second 1 is sent.
  phases_->scroll();
  EXPECT_EQ(phases(), (std::vector<int>{1}));
  clock_->advance(149);
  EXPECT_EQ(phases(), (std::vector<int>{}));
  clock_->advance(1);
  EXPECT_EQ(phases(), (std::vector<int>{0}));
  EXPECT_EQ(clock_->pending_timers(), 0u);
}

TEST_F(ScrollPhaseReports, GesturesEndThroughDecelerationOrAtIdle) {
  // A slow fling ends at once.
  phases_->scroll_begin();
  phases_->scroll();  // inside a gesture: no timer
  phases_->scroll_end();
  // At this speed the phase goes straight from 1 to 0 without a 2. The idle check left by
  // scroll_end still runs afterwards and must not send another 0.
  phases_->decelerate(0.5, 0.5);
  EXPECT_EQ(phases(), (std::vector<int>{1, 0}));
  clock_->run_idle();
  EXPECT_EQ(phases(), (std::vector<int>{})) << "the idle check found the deceleration";

  // A fast one decelerates and ends 100 ms after the movement stops.
  phases_->scroll_begin();
  phases_->scroll_end();
  phases_->decelerate(300.0, 0.0);
  phases_->value_changed();
  clock_->advance(99);
  // One millisecond before the timer would fire, this movement restarts it. After 198 ms in all
  // the phase is still 2, and only the next millisecond ends it.
  phases_->value_changed();
  clock_->advance(99);
  EXPECT_EQ(phases(), (std::vector<int>{1, 2}));
  clock_->advance(1);
  EXPECT_EQ(phases(), (std::vector<int>{0}));

  // No deceleration at all: the idle check ends the phase.
  phases_->scroll_begin();
  phases_->scroll_end();
  clock_->run_idle();
  EXPECT_EQ(phases(), (std::vector<int>{1, 0}));
}

TEST_F(ScrollPhaseReports, TouchesScrollThenDecelerateAndScrollbarReleasesEnd) {
  phases_->touch_begin();
  phases_->value_changed();
  phases_->value_changed();
  // Lifting the finger starts the deceleration by itself, with no speed given; as nothing moves
  // afterwards, it ends 100 ms later.
  phases_->touch_end();
  clock_->advance(100);
  EXPECT_EQ(phases(), (std::vector<int>{1, 2, 0}));

  phases_->scroll();
  phases_->scrollbar_released();
  // Goes well past the 150 ms of the wheel step, so a timer left running would show up as a second
  // 0.
  clock_->advance(500);
  EXPECT_EQ(phases(), (std::vector<int>{1, 0})) << "the release ends it and cancels the timer";
  phases_->scrollbar_released();
  // A deceleration counts only within a phase already begun; from idle even a fast one reports
  // nothing.
  phases_->decelerate(100.0, 100.0);
  EXPECT_EQ(phases(), (std::vector<int>{})) << "idle stays idle";
}

// --- reports from real widgets ---

TEST_F(Scrolling, ManyChangesWithinAFrameGiveOneReport) {
  GtkWidget* scrolled = gtk_scrolled_window_new();
  GtkWidget* content = gtk_drawing_area_new();
  gtk_widget_set_size_request(content, 100, 5000);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), content);
  show(scrolled, 200, 200);
  scroll::watch_adjustment(scrolled, 9);
  GtkAdjustment* a = vertical(scrolled);
  // The range covers the content only once it has been laid out. Values set before that would be
  // cut to the smaller range.
  ASSERT_TRUE(wait_until([a] { return gtk_adjustment_get_upper(a) >= 5000.0; }));
  // Drops what showing and laying out the window may have reported, so that only the changes below
  // are counted.
  take_events();
  // The main loop does not run between these calls, so all ten changes fall before the next frame
  // and only the last value, 100, may be reported.
  for (int i = 1; i <= 10; ++i)
    gtk_adjustment_set_value(a, 10.0 * i);
  int frames = 0;
  gtk_widget_add_tick_callback(
      scrolled,
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &frames, nullptr);
  // Waiting for three frames leaves room for the report to arrive and for a surplus one to show
  // itself.
  ASSERT_TRUE(wait_until([&] { return frames >= 3; }));
  std::vector<zun_core::ScrollPosition> reports;
  for (const auto& [node, event] : take_events())
    if (const auto* p = std::get_if<zun_core::ScrollPosition>(&event)) reports.push_back(*p);
  // The vertical offset comes first in the report.
  EXPECT_EQ(reports, (std::vector<zun_core::ScrollPosition>{{100.0, 0.0}}));
}

TEST_F(Scrolling, APullPastTheTopEdgeAsksForARefresh) {
  GtkWidget* w = window();
  watch_edge_overshot(w, 12);
  // Only the top edge counts: of the two signals, just the second may lead to an event.
  g_signal_emit_by_name(w, "edge-overshot", GTK_POS_BOTTOM);
  g_signal_emit_by_name(w, "edge-overshot", GTK_POS_TOP);
  EXPECT_TRUE(take_events().empty()) << "reported from an idle callback";
  // Turns the main loop until the idle callback has delivered the event.
  ASSERT_TRUE(wait_until([&] { return !events_.empty(); }));
  std::vector<Event> events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, 12u);
  EXPECT_EQ(events[0].second,
            zun_core::NativeEvent(zun_core::ControlValue{"", "pullrefresh:begin", 0.0}));
}

}  // namespace
}  // namespace zun_toolkit_gtk
