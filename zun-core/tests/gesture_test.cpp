/*
 * Checks gesture recognition from flags and velocity tracking up to delivery through the event
 * pump. The recogniser tests drive a local GestureState by hand and compare the emitted outputs,
 * turned into text, in order. The remaining tests run on a fresh thread, because there the states
 * sit in a per-thread map keyed by node, and what one test leaves behind would be seen by another.
 * The timer, bubbling and pump tests add a tree harness with queued posters, where a delay passes
 * when the test runs it, so no real waiting is involved.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core::gesture {
namespace {

using testing::on_fresh_thread;
using tree::NodeId;
using Texts = std::vector<std::string>;
using Outputs = std::vector<GestureOutput>;

// The gesture functions take the kind as a raw byte, which is also why a test can hand them 42, a
// value that names no kind.
constexpr std::uint8_t kind_byte(GestureKind kind) {
  return static_cast<std::uint8_t>(kind);
}

// A readable form of outputs: "press(1, 2)", "release(1, 2)", "tap(1, 2)", "double(1, 2)",
// "long(1, 2)", "drag(1, 2; 3, 4; 0)", "touch(1, 2; 3)", "timer long 1", "timer tap 2".
std::string describe(const GestureOutput& output) {
  // A timer request has to be handled first: the std::get below throws for an output that does not
  // hold a NativeEvent.
  if (const auto* t = std::get_if<TimerRequest>(&output))
    return fmt::format("timer {} {}", t->kind == kLongPressTimer ? "long" : "tap", t->token);
  const NativeEvent& e = std::get<NativeEvent>(output);
  // Whole coordinates print without a fraction, so 1.0 appears as "1" in the expected texts.
  if (const auto* p = std::get_if<PressChanged>(&e))
    return fmt::format("{}({}, {})", p->pressed ? "press" : "release", p->x, p->y);
  if (const auto* t = std::get_if<Tap>(&e)) return fmt::format("tap({}, {})", t->x, t->y);
  if (const auto* d = std::get_if<DoubleTap>(&e)) return fmt::format("double({}, {})", d->x, d->y);
  if (const auto* l = std::get_if<LongPress>(&e)) return fmt::format("long({}, {})", l->x, l->y);
  // The phase is a std::uint8_t, which fmt prints as a number and not as a character, hence "0",
  // "1" and "2" at the end of the drag texts.
  if (const auto* d = std::get_if<Drag>(&e))
    return fmt::format("drag({}, {}; {}, {}; {})", d->x, d->y, d->dx, d->dy, d->phase);
  if (const auto* t = std::get_if<Touches>(&e)) {
    // Shows the first touch point and leaves out others; at() throws if the event carries no
    // touches.
    const TouchPoint& p = t->touches.at(0);
    return fmt::format("touch({}, {}; {})", p.x, p.y, p.phase);
  }
  // Events without a form of their own still give a text, so an unexpected one shows up as a
  // failed comparison and is not lost.
  return fmt::format("kind {}", e.index());
}

// Keeps the order of emission, so comparing with a list also checks the order and the number of
// outputs.
Texts texts(const Outputs& outputs) {
  Texts out;
  for (const GestureOutput& o : outputs)
    out.push_back(describe(o));
  return out;
}

// Starts from an empty output list, so the result holds what this one call emitted, while the
// state carries over between calls through s. The tap, drag and fire helpers work the same way.
Texts press(GestureState& s, bool pressed, double x, double y, double t) {
  Outputs out;
  press_action(s, pressed, x, y, t, out);
  return texts(out);
}

Texts tap(GestureState& s, double x, double y, double t) {
  Outputs out;
  tap_action(s, x, y, t, out);
  return texts(out);
}

// The time has a default because most drag tests don't depend on it; it matters where a release
// time is checked, as with the 3.0 passed there.
Texts drag(GestureState& s, double x, double y, double dx, double dy, std::uint8_t phase,
           double t = 1.0) {
  Outputs out;
  drag_action(s, Drag{x, y, dx, dy, phase}, t, out);
  return texts(out);
}

// Plays the part of a timer that has run out. Kind and token are passed freely, so a test can also
// fire a stale token or the wrong kind.
Texts fire(GestureState& s, std::uint64_t kind, std::uint64_t token) {
  Outputs out;
  fire_timer(s, kind, token, out);
  return texts(out);
}

// --- configuration and queries ---

TEST(GestureState, ConfigureKindSetsTheFlagsOfOneKind) {
  struct Case {
    GestureKind kind;
    bool here;
    std::function<bool(const GestureState&)> flag;  // the one flag the call sets
  };
  // The rows passing false look at a has_ flag, which records a handler, and the rows passing true
  // look at a recognise_ flag, which makes the framework do the recognising.
  const Case cases[] = {
      {GestureKind::kTap, false, [](const GestureState& s) { return s.has_tap; }},
      {GestureKind::kLongPress, true, [](const GestureState& s) { return s.recognise_long_press; }},
      {GestureKind::kDoubleTap, false, [](const GestureState& s) { return s.has_double_tap; }},
      {GestureKind::kPress, true, [](const GestureState& s) { return s.recognise_press; }},
      {GestureKind::kTouches, true, [](const GestureState& s) { return s.recognise_touches; }},
      {GestureKind::kDrag, false, [](const GestureState& s) { return s.has_drag; }},
  };
  on_fresh_thread([&] {
    std::uint64_t node = 100;
    for (const Case& c : cases) {
      // A new node per row, 101 to 106, so a flag can't be left over from an earlier row.
      ++node;
      configure_kind(node, kind_byte(c.kind), c.here);
      ASSERT_TRUE(has_state(node));
      GestureState s = tree::thread_block<gesture::GestureBlock>().states.read()->at(node);
      EXPECT_TRUE(c.flag(s)) << kind_name(c.kind);
    }
    // Recognising a double tap needs the flag given; without it only the handler is recorded.
    configure_kind(1, kind_byte(GestureKind::kDoubleTap), true);
    configure_kind(2, kind_byte(GestureKind::kLongPress), false);
    const auto& states = *tree::thread_block<gesture::GestureBlock>().states.read();
    EXPECT_TRUE(states.at(1).recognise_double_tap);
    EXPECT_FALSE(states.at(2).recognise_long_press);
  });
}

TEST(GestureState, KindsWithoutStateOfTheirOwnOnlyCreateTheState) {
  on_fresh_thread([] {
    EXPECT_FALSE(has_state(7));
    configure_kind(7, kind_byte(GestureKind::kPinch), true);
    // An unknown byte is accepted without a panic and sets no flag.
    configure_kind(7, 42, true);  // not a kind at all
    ASSERT_TRUE(has_state(7));
    GestureState s = tree::thread_block<gesture::GestureBlock>().states.read()->at(7);
    EXPECT_FALSE(s.has_tap || s.has_double_tap || s.has_drag || s.recognise_press ||
                 s.recognise_long_press || s.recognise_double_tap || s.recognise_touches);
    EXPECT_EQ(s.drag_axis, kAxisFree);
  });
}

TEST(GestureState, NodesWithoutStateAnswerNeutrally) {
  on_fresh_thread([] {
    EXPECT_FALSE(has_state(5));
    EXPECT_EQ(velocity(5, kind_byte(GestureKind::kDrag)), (Velocity{0, 0}));
    EXPECT_EQ(velocity(5, kind_byte(GestureKind::kPan)), (Velocity{0, 0}));
    EXPECT_TRUE(keeps_events(5, true));
    EXPECT_TRUE(keeps_events(5, false));
    EXPECT_FALSE(has_state(5));  // none of these creates one
    remove_state(5);             // nothing to remove
  });
}

TEST(GestureState, KeepsEventsOnlyWhenTheFrameworkRecognisesNothingOrAHandlerTakesThem) {
  // The rows pin the rule from both sides. A recogniser without a matching handler gives events up
  // (press alone: false), and a matching handler keeps them (press plus double-tap handler: true).
  // Recognising touches counts for the drag family but not for taps: the same setup gives true
  // with drag_family false and false with it true.
  struct Case {
    const char* name;
    std::function<void(GestureState&)> setup;
    bool drag_family;
    bool keeps;
  };
  const Case cases[] = {
      {"plain", [](GestureState&) {}, false, true},
      {"press recognised, no tap handler", [](GestureState& s) { s.recognise_press = true; }, false,
       false},
      {"long press recognised, tap handler",
       [](GestureState& s) { s.recognise_long_press = s.has_tap = true; }, false, true},
      {"press recognised, double-tap handler",
       [](GestureState& s) { s.recognise_press = s.has_double_tap = true; }, false, true},
      {"touches recognised: taps are not affected",
       [](GestureState& s) { s.recognise_touches = true; }, false, true},
      {"touches recognised, no drag handler", [](GestureState& s) { s.recognise_touches = true; },
       true, false},
      {"press recognised, drag handler",
       [](GestureState& s) { s.recognise_press = s.has_drag = true; }, true, true},
      {"only a drag handler", [](GestureState& s) { s.has_drag = true; }, true, true},
  };
  on_fresh_thread([&] {
    std::uint64_t node = 1;
    for (const Case& c : cases) {
      // The node has no state before this call on a fresh thread, so with_state has to create it
      // before running the setup.
      with_state(node, [&](GestureState& s) { c.setup(s); });
      EXPECT_EQ(keeps_events(node, c.drag_family), c.keeps) << c.name;
      ++node;
    }
  });
}

TEST(GestureState, ACallbackThatReentersTheMapPanics) {
  on_fresh_thread([] {
    // The callback runs while the map is borrowed for writing, so code inside it must work on the
    // state it was given and not call functions that look the map up again. A read such as
    // has_state and a write such as configure_kind both panic, with different messages.
    EXPECT_PANIC(with_state(1, [](GestureState&) { has_state(2); }), "already mutably borrowed");
    EXPECT_PANIC(with_state(1, [](GestureState&) { configure_kind(2, 0, false); }),
                 "already borrowed");
    configure_kind(3, 0, false);  // the map is usable again
    EXPECT_TRUE(has_state(3));
  });
}

TEST(GestureState, TheDragAxisComesFromTheAxisOperation) {
  on_fresh_thread([] {
    set_axis(9, kAxisVertical, 11, 12);
    const auto& states = *tree::thread_block<gesture::GestureBlock>().states.read();
    EXPECT_EQ(states.at(9).drag_axis, kAxisVertical);
  });
}

// --- velocity tracking ---

TEST(VelocityTracking, DragVelocities) {
  // Times such as 0.0625 and 0.1875 are exact in binary, and the rows that test a limit start at
  // 0.0, so 0.2 - 0.0 is exactly the literal 0.2 and rounding can't push a sample over the edge.
  struct Update {
    std::uint8_t phase;
    double time;
    double x;
    std::optional<Velocity> fling = std::nullopt;  // reported just before the update
  };
  // The number of samples kept is checked apart from the velocity, because a sample can be kept
  // without counting towards it.
  struct Case {
    const char* name;
    std::vector<Update> updates;
    Velocity expected;
    std::size_t samples;
  };
  // Velocity is distance over time between the first and last sample of the final 0.1 s. With
  // samples at 0, 0.125, 0.1875 and 0.25, that period starts at 0.15, so (14 - 8) / 0.0625 = 96,
  // and the sample at 0 is dropped for being older than 0.2 s, leaving 3. In the discarded fling
  // row, (10 - 5) / 0.0625 = 80. Samples within a millisecond give 0 instead of a huge quotient
  // such as 5 / 0.0005 = 10000.
  const Case cases[] = {
      {"a single sample", {{0, 0.0, 5.0}}, {0, 0}, 1},
      {"samples within a millisecond", {{0, 0.0, 0.0}, {1, 0.0005, 5.0}}, {0, 0}, 2},
      {"a sample 0.25 s old is dropped", {{0, 0.0, 0.0}, {1, 0.25, 10.0}}, {0, 0}, 1},
      {"a sample exactly 0.2 s old stays but does not count",
       {{0, 0.0, 0.0}, {1, 0.2, 10.0}},
       {0, 0},
       2},
      {"a sample exactly 0.1 s old counts", {{0, 0.0, 0.0}, {1, 0.1, 10.0}}, {100, 0}, 2},
      {"first and last of the last 0.1 s",
       {{0, 0.0, 0.0}, {1, 0.125, 4.0}, {1, 0.1875, 8.0}, {1, 0.25, 14.0}},
       {96, 0},
       3},
      {"a fling before the end is used",
       {{0, 0.0, 0.0}, {1, 0.0625, 5.0}, {2, 0.125, 10.0, Velocity{300, -40}}},
       {300, -40},
       3},
      {"a fling before a change is discarded",
       {{0, 0.0, 0.0}, {1, 0.0625, 5.0, Velocity{300, -40}}, {2, 0.125, 10.0}},
       {80, 0},
       3},
      {"the next drag's begin clears a leftover fling",
       {{0, 0.0, 0.0, Velocity{1, 1}}, {2, 0.0625, 5.0}},
       {80, 0},
       2},
  };
  on_fresh_thread([&] {
    std::uint64_t node = 1;
    for (const Case& c : cases) {
      for (const Update& u : c.updates) {
        // The fling has to be stored before the update it belongs to, since that update either
        // uses it (an end) or clears it (a begin or a change).
        if (u.fling) set_fling_velocity(node, kind_byte(GestureKind::kDrag), *u.fling);
        track_drag(node, u.phase, std::nullopt, u.time, Point{u.x, 0.0});
      }
      Velocity v = velocity(node, kind_byte(GestureKind::kDrag));
      EXPECT_DOUBLE_EQ(v.x, c.expected.x) << c.name;
      EXPECT_DOUBLE_EQ(v.y, c.expected.y) << c.name;
      EXPECT_EQ(
          tree::thread_block<gesture::GestureBlock>().states.read()->at(node).drag_samples.size(),
          c.samples)
          << c.name;
      ++node;
    }
  });
}

TEST(VelocityTracking, AnOverrideCarriedByTheEndedUpdateWins) {
  on_fresh_thread([] {
    track_drag(1, kPhaseBegan, std::nullopt, 0.0, Point{0, 0});
    track_drag(1, kPhaseChanged, std::nullopt, 0.0625, Point{5, 0});
    // The samples alone would give (10 - 5) / 0.0625 = 80, so a result of 7, 8 can only come from
    // the override.
    track_drag(1, kPhaseEnded, Velocity{7, 8}, 0.125, Point{10, 0});
    EXPECT_EQ(velocity(1, kind_byte(GestureKind::kDrag)), (Velocity{7, 8}));
    // Nothing stays stored after the end, so the override can't carry over into the next drag.
    EXPECT_FALSE(tree::thread_block<gesture::GestureBlock>().states.read()->at(1).drag_override);
  });
}

TEST(VelocityTracking, PansAccumulateTheirDeltasFromTheirBegin) {
  on_fresh_thread([] {
    const std::uint8_t pan = kind_byte(GestureKind::kPan);
    // Pans report deltas and no position, so the tracker sums them into an offset that it samples
    // like a drag's position.
    track_pan(1, kPhaseBegan, 4.0, 0.0, 0.0);
    track_pan(1, kPhaseChanged, 4.0, 2.0, 0.0625);
    EXPECT_EQ(tree::thread_block<gesture::GestureBlock>().states.read()->at(1).pan_offset,
              (Point{8, 2}));
    // The offset went from (4, 0) to (8, 2) in 0.0625 s: 4 / 0.0625 = 64 and 2 / 0.0625 = 32.
    EXPECT_DOUBLE_EQ(velocity(1, pan).x, 64.0);
    EXPECT_DOUBLE_EQ(velocity(1, pan).y, 32.0);
    EXPECT_EQ(velocity(1, kind_byte(GestureKind::kDrag)), (Velocity{0, 0}));  // its own tracker

    // A pan fling goes to the pan tracker and is used by the pan's end.
    set_fling_velocity(1, pan, Velocity{-5, 5});
    // The end adds no distance, and the samples of the last 0.1 s both sit at (8, 2), so without
    // the fling the velocity would be 0.
    track_pan(1, kPhaseEnded, 0.0, 0.0, 0.125);
    EXPECT_EQ(velocity(1, pan), (Velocity{-5, 5}));

    // The next pan starts from zero.
    track_pan(1, kPhaseBegan, 1.0, 1.0, 1.0);
    // The begin's own delta counts: the offset is reset and then becomes (1, 1), not (9, 3).
    EXPECT_EQ(tree::thread_block<gesture::GestureBlock>().states.read()->at(1).pan_offset,
              (Point{1, 1}));
    EXPECT_EQ(velocity(1, pan), (Velocity{0, 0}));
  });
}

// --- recogniser actions ---

TEST(GestureRecognisers, AReleaseWithoutAPressEmitsNothing) {
  GestureState s;
  s.recognise_press = true;
  EXPECT_TRUE(press(s, false, 1, 2, 1.0).empty());
  EXPECT_EQ(press(s, true, 1, 2, 1.0), Texts{"press(1, 2)"});
  EXPECT_EQ(press(s, false, 3, 4, 1.5), Texts{"release(3, 4)"});
  EXPECT_EQ(s.last_release_time, 1.5);
  // The release before used up the press, so a second one has nothing to end.
  EXPECT_TRUE(press(s, false, 3, 4, 1.6).empty());
}

TEST(GestureRecognisers, TheTapEndingALongPressIsSwallowed) {
  GestureState s;
  s.recognise_long_press = true;
  EXPECT_EQ(press(s, true, 5, 6, 0.5), (Texts{"timer long 1", "press(5, 6)"}));
  // The timer brings back just its kind and token; the position 5, 6 comes from the press kept in
  // the state.
  EXPECT_EQ(fire(s, kLongPressTimer, 1), Texts{"long(5, 6)"});
  EXPECT_TRUE(fire(s, kLongPressTimer, 1).empty());  // fires once
  EXPECT_EQ(press(s, false, 5, 6, 1.0), Texts{"release(5, 6)"});
  // The long press has already been reported, so the tap from lifting the finger must not be
  // reported as well. The next tap passes just 0.05 s later, which shows that a one-time flag
  // decides here and not the elapsed time.
  EXPECT_TRUE(tap(s, 5, 6, 1.2).empty());
  EXPECT_EQ(tap(s, 5, 6, 1.25), Texts{"tap(5, 6)"});  // the swallowed tap cleared the suppression
}

TEST(GestureRecognisers, LongPressTimersFireOnlyForTheCurrentUnmovedPress) {
  GestureState s;
  s.recognise_long_press = true;
  // Arming a long press takes a new token, and a timer counts only if its token is still the
  // current one. Timers therefore need not be stopped: a late one is recognised by its old token.
  press(s, true, 0, 0, 0.0);                          // token 1
  press(s, false, 0, 0, 0.1);                         // released
  EXPECT_TRUE(fire(s, kLongPressTimer, 1).empty());   // the press is up
  press(s, true, 0, 0, 0.2);                          // token 2
  EXPECT_TRUE(fire(s, kLongPressTimer, 1).empty());   // superseded
  EXPECT_TRUE(fire(s, kPendingTapTimer, 2).empty());  // another kind of timer
  EXPECT_EQ(fire(s, kLongPressTimer, 2), Texts{"long(0, 0)"});
  EXPECT_TRUE(s.long_press_fired);
  // Zero means that no long press is armed; a cancelled one leaves the same value.
  EXPECT_EQ(s.long_press_token, 0u);
}

TEST(GestureRecognisers, ATapWithoutAPressSeenStandsForOne) {
  GestureState s;
  s.recognise_press = true;
  // The tap arrived without a preceding press, so a press and a release are made up before it and
  // its time, 2.0, is kept as the release time.
  EXPECT_EQ(tap(s, 1, 1, 2.0), (Texts{"press(1, 1)", "release(1, 1)", "tap(1, 1)"}));
  EXPECT_EQ(s.last_release_time, 2.0);
  EXPECT_EQ(tap(s, 1, 1, 2.25), Texts{"tap(1, 1)"});  // within 0.3 s of that release
}

TEST(GestureRecognisers, ImmediateDoubleTapsPairUpAndAreConsumed) {
  GestureState s;
  s.recognise_double_tap = s.has_double_tap = true;
  // Without a single-tap handler (has_tap is false) nothing has to be held back, so the tap goes
  // out at once.
  EXPECT_EQ(tap(s, 10, 10, 1.0), Texts{"tap(10, 10)"});
  // 39 apart and 0.29 s after the first tap still makes a pair. The double tap comes before the
  // tap that completed it.
  EXPECT_EQ(tap(s, 49, 10, 1.29), (Texts{"double(49, 10)", "tap(49, 10)"}));
  // Same place and 0.21 s later would pair again if the completed pair had not been forgotten.
  EXPECT_EQ(tap(s, 49, 10, 1.5), Texts{"tap(49, 10)"});  // the pair was used up
  EXPECT_EQ(tap(s, 90, 10, 1.6), Texts{"tap(90, 10)"});  // 41 away: no pair
}

TEST(GestureRecognisers, DelayedSingleTapsWaitForTheDoubleTapWindow) {
  GestureState s;
  s.recognise_double_tap = s.has_double_tap = s.has_tap = true;
  // Having both a tap and a double-tap handler is what delays the single tap: a timer is requested
  // in place of the tap.
  EXPECT_EQ(tap(s, 0, 0, 1.0), Texts{"timer tap 1"});
  // 50 apart: the first tap is let out when the second arrives, which is held back in turn.
  EXPECT_EQ(tap(s, 50, 0, 1.1), (Texts{"tap(0, 0)", "timer tap 2"}));
  EXPECT_TRUE(fire(s, kPendingTapTimer, 1).empty());  // consumed by the second tap
  EXPECT_EQ(fire(s, kPendingTapTimer, 2), Texts{"tap(50, 0)"});
  EXPECT_FALSE(s.pending_tap);

  // Two close taps are a double tap; the first one's timer then finds nothing.
  EXPECT_EQ(tap(s, 0, 0, 2.0), Texts{"timer tap 3"});
  // 5 apart and 0.2 s later. Unlike the immediate case, no tap is emitted along with the double
  // tap, and the held one is dropped.
  EXPECT_EQ(tap(s, 3, 4, 2.2), Texts{"double(3, 4)"});
  EXPECT_TRUE(fire(s, kPendingTapTimer, 3).empty());
}

TEST(GestureRecognisers, AVerticalDragWaitsForItsAxisDecision) {
  GestureState s;
  s.drag_axis = kAxisVertical;
  // A movement of 1 is too short to tell the direction, so the begin is held back and nothing is
  // emitted.
  EXPECT_TRUE(drag(s, 10, 11, 0, 1, kPhaseBegan).empty());
  EXPECT_EQ(s.drag_decision, kDragUndecided);
  // With 4 down against 1 sideways the drag is accepted. The held begin goes out first, with its
  // own values, so a handler still sees a begin before the change.
  EXPECT_EQ(drag(s, 11, 14, 1, 4, kPhaseChanged),
            (Texts{"drag(10, 11; 0, 1; 0)", "drag(11, 14; 1, 4; 1)"}));
  EXPECT_EQ(drag(s, 11, 20, 1, 10, kPhaseChanged), Texts{"drag(11, 20; 1, 10; 1)"});
  EXPECT_EQ(drag(s, 11, 20, 1, 10, kPhaseEnded), Texts{"drag(11, 20; 1, 10; 2)"});
  EXPECT_EQ(s.drag_decision, kDragNone);

  // Sideways instead: rejected, and nothing until the next begin.
  EXPECT_TRUE(drag(s, 10, 11, 0, 1, kPhaseBegan).empty());
  EXPECT_TRUE(drag(s, 14, 11, 4, 1, kPhaseChanged).empty());
  EXPECT_EQ(s.drag_decision, kDragRejected);
  // 10 straight down would fit the axis, but a rejection lasts until the drag ends.
  EXPECT_TRUE(drag(s, 10, 20, 0, 10, kPhaseChanged).empty());
  EXPECT_TRUE(drag(s, 10, 20, 0, 10, kPhaseEnded).empty());
  EXPECT_EQ(s.drag_decision, kDragNone);
  EXPECT_EQ(drag(s, 0, 5, 0, 5, kPhaseBegan), Texts{"drag(0, 5; 0, 5; 0)"});  // decided at once
}

TEST(GestureRecognisers, AnUndecidedDragIsDecidedByItsEnd) {
  GestureState s;
  s.drag_axis = kAxisHorizontal;
  drag(s, 1, 0, 1, 0, kPhaseBegan);
  // Any update past the distance can decide, whatever its phase: 5 across against 1 down fits the
  // axis, and the unnamed phase 7 is passed through unchanged.
  EXPECT_EQ(drag(s, 5, 1, 5, 1, 7), (Texts{"drag(1, 0; 1, 0; 0)", "drag(5, 1; 5, 1; 7)"}));
  drag(s, 1, 0, 1, 0, kPhaseBegan);
  // At 2 across the drag ends undecided, and the held begin is dropped together with the end, so
  // the handler never sees half a drag.
  EXPECT_TRUE(drag(s, 2, 0, 2, 0, kPhaseEnded).empty());  // still too short
}

TEST(GestureRecognisers, AFreeDragPassesEveryUpdateAndItsPhase) {
  // The default axis is free, so there is nothing to decide: even a begin that has not moved goes
  // out at once.
  GestureState s;
  EXPECT_EQ(drag(s, 1, 1, 0, 0, kPhaseBegan), Texts{"drag(1, 1; 0, 0; 0)"});
  EXPECT_EQ(drag(s, 2, 1, 1, 0, kPhaseChanged), Texts{"drag(2, 1; 1, 0; 1)"});
  EXPECT_EQ(drag(s, 2, 1, 1, 0, 4), Texts{"drag(2, 1; 1, 0; 4)"});
  EXPECT_EQ(s.drag_decision, kDragNone);
}

TEST(GestureRecognisers, MovingFarCancelsThePendingLongPressEvenOfARejectedDrag) {
  GestureState s;
  s.recognise_long_press = true;
  s.drag_axis = kAxisVertical;
  EXPECT_EQ(drag(s, 10, 11, 0, 1, kPhaseBegan), Texts{"timer long 1"});
  // No press was seen, so the begin supplies one, placed where the finger went down: position
  // minus translation, (10 - 0, 11 - 1).
  EXPECT_EQ(s.press, (Point{10, 10}));
  EXPECT_TRUE(drag(s, 14, 11, 4, 1, kPhaseChanged).empty());  // rejected, 4.1 moved
  EXPECT_FALSE(s.long_press_cancelled);
  // About 11.05 from the press. The distance is checked even though the drag is already rejected;
  // otherwise a long press could fire in the middle of a swipe.
  EXPECT_TRUE(drag(s, 21, 11, 11, 1, kPhaseChanged).empty());
  EXPECT_TRUE(s.long_press_cancelled);
  EXPECT_EQ(s.long_press_token, 0u);
  EXPECT_TRUE(fire(s, kLongPressTimer, 1).empty());
}

TEST(GestureRecognisers, DragsStandForPressesAndTouchesWhenTheFrameworkRecognisesThem) {
  GestureState s;
  s.recognise_press = s.recognise_long_press = s.recognise_touches = true;
  // Begun 5 away from where the press went down: still a long-press candidate.
  EXPECT_EQ(drag(s, 15, 20, 5, 0, kPhaseBegan),
            (Texts{"press(10, 20)", "timer long 1", "touch(15, 20; 0)", "drag(15, 20; 5, 0; 0)"}));
  EXPECT_EQ(drag(s, 16, 20, 6, 0, kPhaseChanged),
            (Texts{"touch(16, 20; 1)", "drag(16, 20; 6, 0; 1)"}));
  // The release and the touch's end are reported before the drag's end. The touch phase is 3 where
  // the drag phase is 2, so the two numberings must not be mixed up.
  EXPECT_EQ(drag(s, 16, 20, 6, 0, kPhaseEnded, 3.0),
            (Texts{"release(16, 20)", "touch(16, 20; 3)", "drag(16, 20; 6, 0; 2)"}));
  EXPECT_EQ(s.last_release_time, 3.0);
  EXPECT_FALSE(s.press);

  // Begun further away: no long press is armed.
  EXPECT_EQ(drag(s, 16, 20, 6, 0, kPhaseBegan),
            (Texts{"press(10, 20)", "touch(16, 20; 0)", "drag(16, 20; 6, 0; 0)"}));
  EXPECT_TRUE(s.long_press_cancelled);
}

// --- timers on the local executor, through the event pump ---

struct GestureHarness : testing::TreeHarness {
  // The delivered events as text, each with the name of the listening node in front, in order of
  // arrival.
  Texts log;
  GestureHarness() {
    testing::install_queue_posters();
    install();
  }
  void listen(NodeId node, std::string name) {
    // The handler captures this, so the harness must stay in place and outlive the deliveries it
    // listens to.
    tree::install_node_handler(node, std::make_shared<std::function<void(const NativeEvent&)>>(
                                         [this, name](const NativeEvent& e) {
                                           log.push_back(name + ": " + describe(e));
                                         }));
    tree::flush_after_tree_call();
  }
  // Lets the pending delays pass and runs the polls they post.
  void let_time_pass() {
    // Delays first: the other way round, the polls they post would still be waiting when this
    // returns.
    testing::run_delayed();
    testing::run_posted();
  }
};

TEST(GestureTimers, ALongPressFiresWhileThePressIsStillDown) {
  on_fresh_thread([] {
    GestureHarness h;
    NodeId button = h.add(h.root(), "zun.label", "label");
    h.ops.enable_gesture(button, GestureKind::kLongPress);
    configure_kind(button.to_u64(), kind_byte(GestureKind::kLongPress), true);
    h.listen(button, "label");

    tree::post_event(button.to_u64(), PressChanged{3, 4, true});
    // The press itself started exactly one delay, of the long-press length.
    EXPECT_EQ(testing::delayed_pending(), std::vector<std::uint32_t>{kLongPressMs});
    h.let_time_pass();
    EXPECT_EQ(h.log, (Texts{"label: press(3, 4)", "label: long(3, 4)"}));

    // Released before the delay: nothing.
    h.log.clear();
    tree::post_event(button.to_u64(), PressChanged{3, 4, true});
    tree::post_event(button.to_u64(), PressChanged{3, 4, false});
    // The second delay still runs out, but it finds the press already up.
    h.let_time_pass();
    EXPECT_EQ(h.log, (Texts{"label: press(3, 4)", "label: release(3, 4)"}));
  });
}

TEST(GestureTimers, AHeldBackTapIsDeliveredWhenNoSecondTapCame) {
  on_fresh_thread([] {
    GestureHarness h;
    NodeId canvas = h.add(h.root(), "zun.canvas", "canvas");
    h.ops.enable_gesture(canvas, GestureKind::kTap);
    h.ops.enable_gesture(canvas, GestureKind::kDoubleTap);
    configure_kind(canvas.to_u64(), kind_byte(GestureKind::kDoubleTap), true);
    h.listen(canvas, "canvas");
    tree::post_event(canvas.to_u64(), Tap{1, 2});
    // The tap is held back, so the handler hears nothing until the delay has passed.
    EXPECT_TRUE(h.log.empty());
    EXPECT_EQ(testing::delayed_pending(), std::vector<std::uint32_t>{kTapTimerMs});
    h.let_time_pass();
    EXPECT_EQ(h.log, Texts{"canvas: tap(1, 2)"});
  });
}

TEST(GestureTimers, ATimerForARemovedNodeDeliversNothing) {
  on_fresh_thread([] {
    GestureHarness h;
    NodeId box = h.add(h.root(), "zun.label", "box");
    configure_kind(box.to_u64(), kind_byte(GestureKind::kLongPress), true);
    h.listen(box, "box");
    tree::post_event(box.to_u64(), PressChanged{1, 1, true});
    // The delay started by the press is still pending here; removing the node takes its state
    // away, so the timer has no press left to report.
    tree::remove_node(box);
    EXPECT_FALSE(has_state(box.to_u64()));
    h.log.clear();
    h.let_time_pass();
    EXPECT_TRUE(h.log.empty());
    EXPECT_EQ(testing::posted_count(), 0u);
  });
}

TEST(GestureTimers, NoTimerStartsWhileTheExecutorShutsDown) {
  on_fresh_thread([] {
    GestureHarness h;
    NodeId box = h.add(h.root(), "zun.label", "box");
    configure_kind(box.to_u64(), kind_byte(GestureKind::kLongPress), true);
    present::shutdown_tasks();
    // The press requests a timer as well as emitting its event. The event is still returned, but
    // once the tasks are shut down the request starts no delay.
    NodeEvents events = collect_outputs(
        box.to_u64(), [](GestureState& s, Outputs& out) { press_action(s, true, 0, 0, 1.0, out); });
    EXPECT_EQ(events.size(), 1u);  // the press itself
    EXPECT_TRUE(testing::delayed_pending().empty());
  });
}

// --- bubbling ---

TEST(GestureBubbling, AnEndedDragCarriesItsVelocityToTheEnclosingDragHandler) {
  on_fresh_thread([] {
    GestureHarness h;
    zun::log::Capture quiet;  // widgetless nodes warn
    // outer(Drag) at (0, 0) [ pad at (10, 20): the framework recognises its presses ]
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId pad = h.add(outer, "zun.canvas", "pad");
    h.add(outer, "zun.label", "sibling");
    h.node(outer).frame = tree::Rect{0, 0, 100, 100};
    h.node(pad).frame = tree::Rect{10, 20, 30, 30};
    h.ops.enable_gesture(outer, GestureKind::kDrag);
    // Recognising presses without a drag handler is enough for this node to give its drags up; it
    // need not recognise touches.
    configure_kind(pad.to_u64(), kind_byte(GestureKind::kPress), true);
    // Set by hand, as no samples were tracked for this node.
    with_state(pad.to_u64(), [](GestureState& s) { s.drag_velocity = Velocity{7, 8}; });

    NodeEvents moved = bubble_unclaimed(
        pad.to_u64(), GestureKind::kDrag,
        {{pad.to_u64(), PressChanged{1, 1, false}}, {pad.to_u64(), Drag{1, 2, 1, 0, kPhaseEnded}}},
        1.0);
    ASSERT_EQ(moved.size(), 2u);
    // The press change stays with its node even though it travelled in the same batch; the drag
    // alone moves on.
    EXPECT_EQ(moved[0], (std::pair{pad.to_u64(), NativeEvent{PressChanged{1, 1, false}}}));
    // The position is converted to the outer node by adding the pad's origin: (1 + 10, 2 + 20) =
    // (11, 22). The translation 1, 0 is a difference and stays as it is.
    EXPECT_EQ(moved[1], (std::pair{outer.to_u64(), NativeEvent{Drag{11, 22, 1, 0, kPhaseEnded}}}));
    // The outer node has seen a single update, which alone would give 0, so the velocity must be
    // handed over with the end.
    EXPECT_EQ(velocity(outer.to_u64(), kind_byte(GestureKind::kDrag)), (Velocity{7, 8}));

    // A node that keeps its drags hands on nothing.
    with_state(pad.to_u64(), [](GestureState& s) { s.has_drag = true; });
    NodeEvents kept = bubble_unclaimed(pad.to_u64(), GestureKind::kDrag,
                                       {{pad.to_u64(), Drag{1, 2, 1, 0, kPhaseChanged}}}, 1.0);
    EXPECT_EQ(kept, (NodeEvents{{pad.to_u64(), Drag{1, 2, 1, 0, kPhaseChanged}}}));
  });
}

TEST(GestureBubbling, ATapGoesStraightToAnEnclosingNodeWithoutState) {
  on_fresh_thread([] {
    GestureHarness h;
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId pad = h.add(outer, "zun.canvas", "pad");
    h.add(outer, "zun.label", "sibling");
    h.node(pad).frame = tree::Rect{5, 5, 10, 10};
    h.tree.gesture_kinds[outer] = {kind_byte(GestureKind::kTap)};  // declared, no state yet
    configure_kind(pad.to_u64(), kind_byte(GestureKind::kPress), true);
    // The tap moves to the outer node with its position shifted by the pad's origin, (1 + 5, 1 +
    // 5) = (6, 6).
    NodeEvents moved =
        bubble_unclaimed(pad.to_u64(), GestureKind::kTap, {{pad.to_u64(), Tap{1, 1}}}, 1.0);
    EXPECT_EQ(moved, (NodeEvents{{outer.to_u64(), Tap{6, 6}}}));
    EXPECT_FALSE(has_state(outer.to_u64()));
  });
}

// --- trackers fed by the event pump ---

TEST(GesturePump, ScrollsDrivePanTrackingAndFlingsReachTheHandlingNode) {
  on_fresh_thread([] {
    GestureHarness h;
    NodeId wrapper = h.add(h.root(), "zun.layout");
    NodeId scroller = h.add(wrapper, "zun.canvas", "scroller");
    h.ops.enable_gesture(wrapper, GestureKind::kPan);
    h.ops.enable_gesture(wrapper, GestureKind::kDrag);
    h.listen(wrapper, "wrapper");
    // The scroller handles no gestures itself, so the scroll is tracked on the enclosing wrapper.
    tree::post_event(scroller.to_u64(), Scroll{3, 4, 0, 0, kPhaseBegan});
    tree::post_event(scroller.to_u64(), Fling{250, -10, kind_byte(GestureKind::kDrag)});
    const auto& states = *tree::thread_block<gesture::GestureBlock>().states.read();
    ASSERT_TRUE(states.contains(wrapper.to_u64()));
    const GestureState& s = states.at(wrapper.to_u64());
    EXPECT_EQ(s.pan_offset, (Point{3, 4}));
    EXPECT_EQ(s.pan_samples.size(), 1u);
    // The fling names the drag kind, so it waits in the drag tracker and leaves the pan samples
    // alone, although a pan is under way.
    EXPECT_EQ(s.drag_override, (Velocity{250, -10}));
    // Tracking belongs to the node that handles the gesture; the one where the events arrived gets
    // no state.
    EXPECT_FALSE(states.contains(scroller.to_u64()));
    EXPECT_EQ(h.log.size(), 1u);  // the scroll; the fling went to its own target
  });
}

}  // namespace
}  // namespace zun_core::gesture
