// The pointer gestures' decisions, free of GTK.

#include <algorithm>
#include <cmath>

#include <zun_spec/input.hpp>
#include <zun_toolkit_gtk/gesture_logic.hpp>

namespace zun_toolkit_gtk::input {

namespace {

using zun_core::Drag;
using zun_core::Tap;

// A held-back tap goes out at once (the timer that held it is removed).
void flush_pending(TapState& state, TapStep& step) {
  // With no tap held back there is no timer to stop, so the step is left untouched.
  if (!state.pending) return;
  step.cancel_timer = true;
  step.events.push_back({GestureKind::kTap, *state.pending});
  state.pending.reset();
}

Drag drag_at(const PanState& state, double dx, double dy, std::uint8_t phase) {
  return Drag{state.start_x + dx, state.start_y + dy, dx, dy, phase};
}

}  // namespace

// --- taps ---

TapStep tap_pressed(TapState& state, TapKinds kinds, int n_press, double x, double y) {
  TapStep step;
  state.press_x = x;
  state.press_y = y;
  // Both marks belong to one press. Left set, a pan or long press that swallowed its own release
  // would swallow the next tap too.
  state.tap_cancelled = false;
  state.long_press_fired = false;
  // The second press of a pair withdraws the held tap at once. If this waited for the release, the
  // timer could run out while the button is down and send a tap ahead of the double tap.
  if (n_press % 2 == 0 && kinds.double_tap && state.pending) {
    step.cancel_timer = true;
    state.pending.reset();
  }
  return step;
}

// Parity of n_press decides. With both kinds wanted, a triple click holds a tap at release 1,
// sends a double tap at release 2, and holds a new tap at release 3. With taps alone, each of the
// three releases sends a tap.
TapStep tap_released(TapState& state, TapKinds kinds, int n_press, double x, double y) {
  TapStep step;
  if (state.tap_cancelled) return step;
  if (state.long_press_fired) {
    state.long_press_fired = false;
    return step;
  }
  if (n_press < 1 || n_press % 2 == 1) {
    if (!kinds.tap) return step;
    // An older tap still held belongs to an earlier click, so it goes out before the new one takes
    // its place. The step may then ask for both a cancel and a start of the timer.
    flush_pending(state, step);
    const Tap tap{state.press_x, state.press_y};
    if (kinds.double_tap) {
      state.pending = tap;
      step.start_timer = true;
    } else {
      step.events.push_back({GestureKind::kTap, tap});
    }
    return step;
  }
  if (kinds.double_tap) {
    if (state.pending) {
      step.cancel_timer = true;
      state.pending.reset();
    }
    step.events.push_back({GestureKind::kDoubleTap, zun_core::DoubleTap{x, y}});
  } else if (kinds.tap) {
    flush_pending(state, step);
    step.events.push_back({GestureKind::kTap, Tap{x, y}});
  }
  return step;
}

TapStep tap_timer_fired(TapState& state) {
  TapStep step;
  if (state.pending) {
    step.events.push_back({GestureKind::kTap, *state.pending});
    state.pending.reset();
  }
  return step;
}

// --- press highlight ---

std::optional<zun_core::PressChanged> press_begin(PressState& state, double x, double y) {
  // The start point is the base for the offsets that later calls pass in, so it moves even when
  // the press is already reported and no event comes out.
  state.start_x = state.last_x = x;
  state.start_y = state.last_y = y;
  if (state.pressed) return std::nullopt;
  state.pressed = true;
  return zun_core::PressChanged{x, y, true};
}

std::optional<zun_core::PressChanged> press_update(PressState& state, double dx, double dy,
                                                   bool contains) {
  if (!state.pressed) return std::nullopt;
  const double x = state.start_x + dx;
  const double y = state.start_y + dy;
  // The last point inside the widget is kept for press_cancel, which gets no position of its own.
  if (contains) {
    state.last_x = x;
    state.last_y = y;
    return std::nullopt;
  }
  // Leaving the widget ends the highlight for good: coming back inside finds pressed false, and so
  // does press_end, so one press reports one release.
  state.pressed = false;
  return zun_core::PressChanged{x, y, false};
}

std::optional<zun_core::PressChanged> press_end(PressState& state, double dx, double dy) {
  if (!state.pressed) return std::nullopt;
  state.pressed = false;
  return zun_core::PressChanged{state.start_x + dx, state.start_y + dy, false};
}

std::optional<zun_core::PressChanged> press_cancel(PressState& state) {
  if (!state.pressed) return std::nullopt;
  state.pressed = false;
  return zun_core::PressChanged{state.last_x, state.last_y, false};
}

// --- pan ---

PanStep pan_begin(PanState& state, double x, double y) {
  PanStep step;
  state.start_x = x;
  state.start_y = y;
  state.velocity_known = false;
  state.fling_suppressed = false;
  // A free pan has no axis to wait for and reports its start at once. A pan bound to an axis stays
  // silent until pan_update has seen enough movement to judge the direction.
  if (state.axis == zun_core::gesture::kAxisFree) {
    state.phase = PanPhase::kFreeBegun;
    step.events.push_back(Drag{x, y, 0.0, 0.0, zun_core::kPhaseBegan});
  } else {
    state.phase = PanPhase::kAwaitingAxis;
  }
  return step;
}

PanStep pan_update(PanState& state, double dx, double dy) {
  PanStep step;
  const double moved = std::hypot(dx, dy);
  switch (state.phase) {
    case PanPhase::kAwaitingAxis: {
      if (moved < kPanDecision) return step;
      // A tie counts as along the axis for both directions: an offset of (10, 10) passes as
      // horizontal and as vertical, while (6, 8) passes as vertical alone.
      const bool along = state.axis == zun_core::gesture::kAxisHorizontal
                             ? std::abs(dx) >= std::abs(dy)
                             : std::abs(dy) >= std::abs(dx);
      if (!along) {
        state.phase = PanPhase::kRefused;
        step.sequence = SequenceAction::kDeny;
        return step;
      }
      state.phase = PanPhase::kPanning;
      step.sequence = SequenceAction::kClaim;
      // The start was held back while the axis was open, so it is sent now with a zero offset,
      // followed by the whole offset so far. The receiver thus sees a start before the first
      // change and loses no distance.
      step.events.push_back(Drag{state.start_x, state.start_y, 0.0, 0.0, zun_core::kPhaseBegan});
      step.events.push_back(drag_at(state, dx, dy, zun_core::kPhaseChanged));
      return step;
    }
    case PanPhase::kFreeBegun:
      // Changes of a free pan flow from the first movement, but the sequence is claimed only past
      // the threshold, so a slightly shaky click can still count as a tap.
      if (moved >= kPanDecision) {
        state.phase = PanPhase::kPanning;
        step.sequence = SequenceAction::kClaim;
      }
      step.events.push_back(drag_at(state, dx, dy, zun_core::kPhaseChanged));
      return step;
    case PanPhase::kPanning:
      step.events.push_back(drag_at(state, dx, dy, zun_core::kPhaseChanged));
      return step;
    case PanPhase::kIdle:
    case PanPhase::kRefused:
      return step;
  }
  return step;
}

PanStep pan_end(PanState& state, double dx, double dy, std::optional<Velocity> velocity) {
  PanStep step;
  const PanPhase was = state.phase;
  state.phase = PanPhase::kIdle;
  // Only a pan that began reports its end; one still waiting for its axis, or refused, sent
  // nothing to end.
  if (was != PanPhase::kFreeBegun && was != PanPhase::kPanning) return step;
  state.velocity_known = velocity.has_value();
  // The fling precedes the end of the drag, so a receiver gets the velocity while the pan is still
  // open.
  if (velocity && !state.fling_suppressed)
    step.events.push_back(zun_core::Fling{velocity->x, velocity->y, kFlingPanKind});
  step.events.push_back(drag_at(state, dx, dy, zun_core::kPhaseEnded));
  return step;
}

// --- raw pointers ---

std::optional<zun_core::Touches> track_pointer(std::vector<TrackedPointer>& pointers,
                                               const PointerSample& sample) {
  auto same = [&sample](const TrackedPointer& p) {
    return p.touch == sample.touch && p.sequence == sample.sequence;
  };
  auto it = std::find_if(pointers.begin(), pointers.end(), same);
  if (sample.phase == 0) {
    // A second start for a pointer already tracked is dropped, so no pointer can hold two ids.
    if (it != pointers.end()) return std::nullopt;
    // The smallest id not in use; the list stays ordered by id.
    std::uint64_t id = 0;
    auto at = pointers.begin();
    // The first gap in the ordered ids is taken. With 0 and 2 in use, the loop stops at 2 with id
    // 1, and the insertion before it keeps the order.
    while (at != pointers.end() && at->last.id == id) {
      ++id;
      ++at;
    }
    TrackedPointer added;
    added.touch = sample.touch;
    added.sequence = sample.sequence;
    added.last.id = id;
    it = pointers.insert(at, added);
  } else if (it == pointers.end()) {
    // Moves and releases of a pointer that never started are ignored, such as mouse motion with no
    // button down.
    return std::nullopt;
  }
  zun_core::TouchPoint& own = it->last;
  own.x = sample.x;
  own.y = sample.y;
  own.pressure = zun_spec::PointerEvent{}.with_pressure(sample.pressure).pressure;
  own.phase = sample.phase;
  own.flags = sample.kind;

  zun_core::Touches record;
  record.touches.push_back(own);
  for (const TrackedPointer& p : pointers) {
    if (&p == &*it) continue;
    zun_core::TouchPoint other = p.last;
    // The other pointers did not cause this event, so their copies go out with phase 2; the stored
    // phase is unchanged.
    other.phase = 2;
    record.touches.push_back(other);
  }
  // Ended and cancelled pointers (phases 3 and 4) leave the list only after the record has copied
  // them, which frees their ids for the next start.
  pointers.erase(std::remove_if(pointers.begin(), pointers.end(),
                                [](const TrackedPointer& p) { return p.last.phase >= 3; }),
                 pointers.end());
  return record;
}

std::optional<zun_core::Touches> cancel_pointers(std::vector<TrackedPointer>& pointers) {
  if (pointers.empty()) return std::nullopt;
  zun_core::Touches record;
  for (const TrackedPointer& p : pointers) {
    zun_core::TouchPoint point = p.last;
    point.phase = 4;
    record.touches.push_back(point);
  }
  // Emptying the list makes a repeated cancel return nothing, and later moves of these pointers
  // are ignored.
  pointers.clear();
  return record;
}

// --- scrolling ---

std::optional<zun_core::Scroll> scroll_step(double dx, double dy, bool wheel_units,
                                            bool horizontal_only) {
  // Equal amounts count as vertical: (3, 3) is refused, (4, 3) is taken.
  if (horizontal_only && std::abs(dy) >= std::abs(dx)) return std::nullopt;
  // Both signs are flipped, and wheel steps are scaled up: one wheel step of 1 becomes -40, while
  // a surface scroll of 12 becomes -12.
  const double factor = wheel_units ? -40.0 : -1.0;
  return zun_core::Scroll{dx * factor, dy * factor, 0.0, 0.0, zun_core::kPhaseChanged};
}

}  // namespace zun_toolkit_gtk::input
