// The pointer gestures' decisions fed recorded sequences: the pan's axis lock, the raw pointers'
// ids, taps and double taps, the press highlight sliding off and the scroll steps.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_toolkit_gtk/gesture_logic.hpp>

namespace zun_toolkit_gtk::input {
namespace {

using zun_core::DoubleTap;
using zun_core::Drag;
using zun_core::Fling;
using zun_core::NativeEvent;
using zun_core::PressChanged;
using zun_core::Tap;
using zun_core::TouchPoint;

constexpr std::uint8_t kHorizontal = zun_core::gesture::kAxisHorizontal;
constexpr std::uint8_t kVertical = zun_core::gesture::kAxisVertical;
constexpr std::uint8_t kFree = zun_core::gesture::kAxisFree;

// A locked axis is decided by comparing the two offsets. A move of 2, 2 is about 2.8 px long and
// still too short; 3, 4 is mainly vertical, so the horizontal pan refuses and the vertical one
// claims. The equal offsets -4, 4 go to the horizontal pan, so a tie claims there, and the sign
// plays no part.
TEST(PanLogic, TheFirstMovementDecidesALockedAxis) {
  struct Case {
    std::uint8_t axis;
    double dx;
    double dy;
    SequenceAction action;
    PanPhase phase;
    // A drag holds the current point, the offset from the press and a phase: 0 begins, 1 moves, 2
    // ends. The begin is held back until the axis is decided, so a claim sends two drags at once:
    // the press at 10, 20 and then 10 + 4, 20 + 3 = 14, 23.
    std::vector<NativeEvent> events;
  } cases[] = {
      {kHorizontal, 2, 2, SequenceAction::kNone, PanPhase::kAwaitingAxis, {}},
      {kHorizontal, 3, 4, SequenceAction::kDeny, PanPhase::kRefused, {}},
      {kHorizontal,
       4,
       3,
       SequenceAction::kClaim,
       PanPhase::kPanning,
       {Drag{10, 20, 0, 0, 0}, Drag{14, 23, 4, 3, 1}}},
      {kHorizontal,
       -4,
       4,
       SequenceAction::kClaim,
       PanPhase::kPanning,
       {Drag{10, 20, 0, 0, 0}, Drag{6, 24, -4, 4, 1}}},
      {kVertical, 4, 3, SequenceAction::kDeny, PanPhase::kRefused, {}},
      {kVertical,
       3,
       4,
       SequenceAction::kClaim,
       PanPhase::kPanning,
       {Drag{10, 20, 0, 0, 0}, Drag{13, 24, 3, 4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.axis) + ": " + std::to_string(c.dx) + ", " +
                 std::to_string(c.dy));
    // A new state for each case, so that one case's decision cannot carry over into the next.
    PanState state;
    state.axis = c.axis;
    EXPECT_EQ(pan_begin(state, 10, 20), PanStep{}) << "a locked axis sends nothing at first";
    PanStep step = pan_update(state, c.dx, c.dy);
    EXPECT_EQ(step.sequence, c.action);
    EXPECT_EQ(step.events, c.events);
    EXPECT_EQ(state.phase, c.phase);
  }
}

TEST(PanLogic, ARefusedPanStaysRefusedAndEndsSilently) {
  PanState state;
  state.axis = kHorizontal;
  pan_begin(state, 0, 0);
  ASSERT_EQ(pan_update(state, 1, 10).sequence, SequenceAction::kDeny);
  // 40, 0 is plainly horizontal and would be claimed if the axis were judged again.
  EXPECT_EQ(pan_update(state, 40, 0), PanStep{}) << "no second decision";
  EXPECT_EQ(pan_end(state, 40, 0, Velocity{100, 0}), PanStep{});
  EXPECT_EQ(state.phase, PanPhase::kIdle);
  // The next press decides afresh.
  pan_begin(state, 0, 0);
  // The same state is used again, so beginning a pan after a refused one must lead to a new
  // decision.
  EXPECT_EQ(pan_update(state, 10, 1).sequence, SequenceAction::kClaim);
}

TEST(PanLogic, AFreePanBeginsAtOnceAndEndsWithItsFling) {
  PanState state;
  state.axis = kFree;
  PanStep begin = pan_begin(state, 5, 5);
  // With no axis to wait for, the begin goes out with the press itself.
  EXPECT_EQ(begin.events, (std::vector<NativeEvent>{Drag{5, 5, 0, 0, 0}}));
  PanStep small = pan_update(state, 1, 1);
  EXPECT_EQ(small.sequence, SequenceAction::kNone) << "not claimed below 3 px";
  // Claiming the sequence and sending drags are separate: a free pan reports its movement before
  // it claims.
  EXPECT_EQ(small.events, (std::vector<NativeEvent>{Drag{6, 6, 1, 1, 1}}));
  // Offsets count from the press and not from the last update, so this is a move of exactly 3 px,
  // which is enough.
  EXPECT_EQ(pan_update(state, 0, 3).sequence, SequenceAction::kClaim);
  EXPECT_EQ(pan_update(state, 0, 8).sequence, SequenceAction::kNone) << "claimed once";
  PanStep end = pan_end(state, 0, 9, Velocity{0, 250});
  // The fling comes before the closing drag, and the comparison checks that order. The end point
  // is the press plus the last offset: 5 + 0 and 5 + 9.
  EXPECT_EQ(end.events,
            (std::vector<NativeEvent>{Fling{0, 250, kFlingPanKind}, Drag{5, 14, 0, 9, 2}}));
  EXPECT_EQ(pan_update(state, 0, 20), PanStep{}) << "an ended pan ignores updates";

  // Without a velocity, or with the fling suppressed, the pan only ends.
  pan_begin(state, 0, 0);
  EXPECT_EQ(pan_end(state, 2, 0, std::nullopt).events,
            (std::vector<NativeEvent>{Drag{2, 0, 2, 0, 2}}));
  pan_begin(state, 0, 0);
  // Raised while the pan is already running, so pan_end has to read the flag itself.
  state.fling_suppressed = true;
  EXPECT_EQ(pan_end(state, 2, 0, Velocity{9, 9}).events,
            (std::vector<NativeEvent>{Drag{2, 0, 2, 0, 2}}));
}

TEST(PanLogic, APanStillWaitingForItsAxisEndsWithoutEvents) {
  PanState state;
  state.axis = kVertical;
  pan_begin(state, 0, 0);
  pan_update(state, 1, 1);
  // No begin was sent while the axis was open, so neither an end nor a fling may follow, even with
  // a velocity at hand.
  EXPECT_EQ(pan_end(state, 1, 1, Velocity{5, 5}), PanStep{});
}

// --- raw pointers ---

PointerSample finger(int which, std::uint8_t phase, double x, double y = 0.0) {
  // Only the addresses matter: they stand for the identity of a touch sequence. The array is
  // static so that the same finger has the same address in each call; which must be 0, 1 or 2.
  static const int sequences[3] = {};
  PointerSample sample;
  sample.touch = true;
  sample.sequence = &sequences[which];
  sample.phase = phase;
  sample.x = x;
  sample.y = y;
  sample.kind = 0;
  return sample;
}

TouchPoint point(std::uint64_t id, std::uint8_t phase, double x, double y = 0.0) {
  // Full pressure is expected because finger leaves the reading at its default.
  return TouchPoint{x, y, id, 1.0, phase, 0};
}

TEST(PointerLogic, PointersGetTheSmallestFreeIdAndRecordsListTheOthersAsStationary) {
  std::vector<TrackedPointer> pointers;
  // The pointer that changed comes first in a record, then the others with phase 2 at their last
  // position. The other phases used here are 0 for down, 1 for move, 3 for up and 4 for cancelled.
  EXPECT_EQ(track_pointer(pointers, finger(0, 0, 10))->touches,
            (std::vector<TouchPoint>{point(0, 0, 10)}));
  EXPECT_EQ(track_pointer(pointers, finger(1, 0, 50))->touches,
            (std::vector<TouchPoint>{point(1, 0, 50), point(0, 2, 10)}))
      << "a second finger gets id 1";
  EXPECT_EQ(track_pointer(pointers, finger(1, 1, 55))->touches,
            (std::vector<TouchPoint>{point(1, 1, 55), point(0, 2, 10)}));
  // A lifted pointer is listed one last time, at the point where it lifted, and its id is free
  // afterwards.
  EXPECT_EQ(track_pointer(pointers, finger(0, 3, 12))->touches,
            (std::vector<TouchPoint>{point(0, 3, 12), point(1, 2, 55)}));
  EXPECT_EQ(track_pointer(pointers, finger(2, 0, 90))->touches,
            (std::vector<TouchPoint>{point(0, 0, 90), point(1, 2, 55)}))
      << "after the first lifts a new finger gets id 0";

  // A repeated down and a move of an unknown pointer are ignored.
  EXPECT_EQ(track_pointer(pointers, finger(2, 0, 91)), std::nullopt);
  // Finger 0 has lifted, so its sequence is unknown by now. The repeated down at 91 must also
  // leave no trace: the cancel below still reports that pointer at 90.
  EXPECT_EQ(track_pointer(pointers, finger(0, 1, 5)), std::nullopt);

  // Cancelling ends every active pointer once.
  EXPECT_EQ(cancel_pointers(pointers)->touches,
            (std::vector<TouchPoint>{point(0, 4, 90), point(1, 4, 55)}));
  // The list is emptied by the cancel, which is why a second one has nothing to report.
  EXPECT_TRUE(pointers.empty());
  EXPECT_EQ(cancel_pointers(pointers), std::nullopt);
}

TEST(PointerLogic, PressureIsClampedAndAMissingReadingCountsAsFull) {
  // NAN is the missing reading. It compares false with both limits, so clamping alone would not
  // reliably turn it into 1.
  for (const auto& [reading, expected] :
       std::vector<std::pair<double, double>>{{0.5, 0.5}, {2.0, 1.0}, {-1.0, 0.0}, {NAN, 1.0}}) {
    // Each reading needs an empty list: a second down of the same pointer would be ignored and
    // give no record.
    std::vector<TrackedPointer> pointers;
    PointerSample sample;
    sample.pressure = reading;
    sample.kind = 2;
    std::optional<zun_core::Touches> record = track_pointer(pointers, sample);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->touches.at(0).pressure, expected) << reading;
    EXPECT_EQ(record->touches.at(0).flags, 2) << "the pointer kind rides along";
  }
}

// --- taps ---

struct Clicks {
  // Plays the part of the code around the tap functions: it keeps their state, collects what they
  // send and holds a flag in place of a real timer. The first of the kinds asks for taps, the
  // second for double taps.
  explicit Clicks(TapKinds tap_kinds) : kinds(tap_kinds) {}

  TapKinds kinds;
  TapState state;
  std::vector<KindEvent> sent;
  bool timer = false;  // a single-tap timer is pending

  void apply(TapStep step) {
    // Cancelling is handled before starting, so one step may do both and replace a pending timer
    // without tripping the check below.
    if (step.cancel_timer) {
      EXPECT_TRUE(timer) << "only a pending timer is removed";
      timer = false;
    }
    sent.insert(sent.end(), step.events.begin(), step.events.end());
    if (step.start_timer) {
      EXPECT_FALSE(timer) << "one timer at a time";
      timer = true;
    }
  }
  void press(int n, double x = 1, double y = 2) { apply(tap_pressed(state, kinds, n, x, y)); }
  void release(int n, double x = 1, double y = 2) { apply(tap_released(state, kinds, n, x, y)); }
  void fire() {
    // Leaves only fire() when it fails, not the test that called it.
    ASSERT_TRUE(timer);
    // A single-shot timer is gone once it fires, so the flag is cleared before the step is
    // applied; a step that starts a new one then passes the check.
    timer = false;
    apply(tap_timer_fired(state));
  }
};

const KindEvent kTapAt{GestureKind::kTap, Tap{1, 2}};
const KindEvent kDoubleTapAt{GestureKind::kDoubleTap, DoubleTap{1, 2}};

TEST(TapLogic, WithDoubleTapsASingleTapWaitsForTheDoubleClickTime) {
  Clicks c{{true, true}};
  c.press(1);
  c.release(1);
  EXPECT_TRUE(c.sent.empty());
  EXPECT_TRUE(c.timer);
  // Stands for the double-click time running out without a second press.
  c.fire();
  EXPECT_EQ(c.sent, (std::vector<KindEvent>{kTapAt}));
}

TEST(TapLogic, ADoubleClickIsOneDoubleTapAndNoTap) {
  Clicks c{{true, true}};
  c.press(1);
  c.release(1);
  // The number is the click count within a series, so 2 marks the second press of a double click.
  c.press(2);
  EXPECT_FALSE(c.timer) << "the second press drops the held-back tap";
  c.release(2);
  EXPECT_EQ(c.sent, (std::vector<KindEvent>{kDoubleTapAt}));
}

TEST(TapLogic, WithOnlyTapsADoubleClickIsTwoTaps) {
  Clicks c{{true, false}};
  c.press(1);
  c.release(1);
  c.press(2);
  c.release(2);
  // With no double tap to wait for, each release sends its tap at once and no timer is started.
  EXPECT_EQ(c.sent, (std::vector<KindEvent>{kTapAt, kTapAt}));
  EXPECT_FALSE(c.timer);
}

TEST(TapLogic, AHeldBackTapIsFlushedByTheNextOneAndALongPressIsNoTap) {
  Clicks c{{true, true}};
  // Pressed at 5, 5 and not at the default 1, 2, so the event sent later shows which of the two
  // taps was flushed.
  c.press(1, 5, 5);
  c.release(1, 5, 5);
  c.press(1);  // too late for a double click: a new first press
  c.release(1);
  EXPECT_EQ(c.sent, (std::vector<KindEvent>{{GestureKind::kTap, Tap{5, 5}}}));
  // The second tap was held back in its turn, with a timer of its own.
  c.fire();
  EXPECT_EQ(c.sent.size(), 2u);

  c.sent.clear();
  c.press(1);
  // Set between press and release, where a long press would fire. The release must then neither
  // send a tap nor start the timer; the same goes for the flag below.
  c.state.long_press_fired = true;
  c.release(1);
  c.press(1);
  c.state.tap_cancelled = true;  // it became a pan
  c.release(1);
  EXPECT_TRUE(c.sent.empty());
  EXPECT_FALSE(c.timer);
}

// --- press highlight ---

TEST(PressLogic, APressThatSlidesOffEndsWhereItLeftAndNotOnRelease) {
  PressState state;
  EXPECT_EQ(press_begin(state, 10, 10), (PressChanged{10, 10, true}));
  EXPECT_EQ(press_update(state, 5, 0, true), std::nullopt);
  // Offsets count from the press, so the highlight ends at 10 + 50, 10 + 2. That event closes the
  // press, and the later update and release have nothing left to end.
  EXPECT_EQ(press_update(state, 50, 2, false), (PressChanged{60, 12, false}));
  EXPECT_EQ(press_update(state, 0, 0, true), std::nullopt) << "sliding back does not press again";
  EXPECT_EQ(press_end(state, 0, 0), std::nullopt);

  // A press that stays ends on release; a cancel ends at the last point inside.
  press_begin(state, 1, 1);
  EXPECT_EQ(press_end(state, 2, 3), (PressChanged{3, 4, false}));
  press_begin(state, 1, 1);
  press_update(state, 4, 4, true);
  // A cancel brings no position, so the last update inside is used: 1 + 4 on both axes.
  EXPECT_EQ(press_cancel(state), (PressChanged{5, 5, false}));
  EXPECT_EQ(press_cancel(state), std::nullopt);
}

// --- scrolling ---

TEST(ScrollLogic, WheelStepsAreFortyPixelsAndHorizontalOnlyLetsVerticalScrollsGo) {
  // The sign is turned round in each case. A wheel step is multiplied by 40, so 1 becomes -40,
  // while other deltas pass unscaled. With horizontal_only a scroll is taken only when dx is the
  // larger: 2, 2 is let go, and 3, 2 is taken with its vertical part. Negating a zero gives -0.0,
  // which equals 0.0 as a double.
  struct Case {
    double dx;
    double dy;
    bool wheel;
    bool horizontal_only;
    std::optional<zun_core::Scroll> scroll;
  } cases[] = {
      {0, 1, true, false, zun_core::Scroll{-0.0, -40, 0, 0, 1}},
      {0, -1, true, false, zun_core::Scroll{-0.0, 40, 0, 0, 1}},
      {2.5, 3, false, false, zun_core::Scroll{-2.5, -3, 0, 0, 1}},
      {0, 1, true, true, std::nullopt},
      {2, 2, false, true, std::nullopt},
      {3, 2, false, true, zun_core::Scroll{-3, -2, 0, 0, 1}},
      {-1, 0, true, true, zun_core::Scroll{40, -0.0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
    EXPECT_EQ(scroll_step(c.dx, c.dy, c.wheel, c.horizontal_only), c.scroll);
  }
}

}  // namespace
}  // namespace zun_toolkit_gtk::input
