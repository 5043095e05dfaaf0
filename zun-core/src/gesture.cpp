// Gesture state of nodes, velocity tracking, the recogniser actions, their timers and the routing
// of unclaimed outputs.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/event_pump.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::gesture {
namespace {

using StateMap = std::unordered_map<std::uint64_t, GestureState>;

zun::GuardedCell<StateMap>& states() {
  return tree::thread_block<GestureBlock>().states;
}

// Runs f on the node's state, created when absent, while the map is held exclusively.
template <class F>
auto change(std::uint64_t node, F&& f) {
  auto held = states().write();
  return f((*held)[node]);
}

// Reads the node's state (none when absent) while the map is held shared.
template <class F, class Absent>
auto inspect(std::uint64_t node, F&& f, Absent absent) {
  auto held = states().read();
  auto it = held->find(node);
  if (it == held->end()) return absent;
  return f(it->second);
}

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Whether a translation fits the locked axis.
bool fits_axis(std::uint8_t axis, double dx, double dy) {
  if (axis == kAxisHorizontal) return std::abs(dy) <= std::abs(dx);
  return std::abs(dy) >= std::abs(dx);
}

bool wants_press_events(const GestureState& s) {
  return s.recognise_press || s.recognise_long_press;
}

void emit(std::vector<GestureOutput>& out, NativeEvent event) {
  out.emplace_back(std::move(event));
}

void emit_touch(std::vector<GestureOutput>& out, double x, double y, std::uint8_t phase) {
  TouchPoint touch;
  touch.x = x;
  touch.y = y;
  touch.id = 0;
  touch.pressure = 1.0;
  touch.phase = phase;
  emit(out, Touches{{touch}});
}

void arm_long_press(GestureState& s, std::vector<GestureOutput>& out) {
  s.long_press_token = ++s.next_token;
  out.emplace_back(TimerRequest{kLongPressTimer, s.long_press_token});
}

// The release of a press (by a press event or the end of a drag).
void release(GestureState& s, double time) {
  s.press.reset();
  s.long_press_token = 0;
  s.last_release_time = time;
  if (s.long_press_fired) s.suppress_taps_until = time + kTapSuppression;
}

// One tracker update on the given fields; shared by the drag and pan trackers.
void track(std::deque<VelocitySample>& samples, std::optional<Velocity>& override_slot,
           Velocity& velocity_out, std::uint8_t phase, double time, Point sample_point) {
  samples.push_back(VelocitySample{time, sample_point.x, sample_point.y});
  while (samples.size() > 1 && time - samples.front().time > kSampleWindow)
    samples.pop_front();
  std::optional<Velocity> taken = std::exchange(override_slot, std::nullopt);
  if (phase == kPhaseEnded && taken) {
    velocity_out = *taken;
    return;
  }
  const VelocitySample* first = nullptr;
  const VelocitySample* last = nullptr;
  for (const VelocitySample& s : samples) {
    if (time - s.time > kVelocityWindow) continue;
    if (!first) first = &s;
    last = &s;
  }
  velocity_out = Velocity{};
  if (!first) return;
  const double dt = last->time - first->time;
  if (!(dt >= kMinVelocitySpan)) return;
  velocity_out = Velocity{(last->x - first->x) / dt, (last->y - first->y) / dt};
}

template <class E>
E translated(E event, double dx, double dy) {
  event.x += dx;
  event.y += dy;
  return event;
}

}  // namespace

const char* kind_name(GestureKind kind) {
  switch (kind) {
    case GestureKind::kTap:
      return "Tap";
    case GestureKind::kLongPress:
      return "LongPress";
    case GestureKind::kDoubleTap:
      return "DoubleTap";
    case GestureKind::kPress:
      return "Press";
    case GestureKind::kTouches:
      return "Touches";
    case GestureKind::kDrag:
      return "Drag";
    case GestureKind::kHover:
      return "Hover";
    case GestureKind::kPinch:
      return "Pinch";
    case GestureKind::kRotate:
      return "Rotate";
    case GestureKind::kPan:
      return "Pan";
  }
  return "Unknown";
}

std::optional<GestureKind> interaction_kind(const NativeEvent& event) {
  if (std::holds_alternative<Tap>(event)) return GestureKind::kTap;
  if (std::holds_alternative<LongPress>(event)) return GestureKind::kLongPress;
  if (std::holds_alternative<DoubleTap>(event)) return GestureKind::kDoubleTap;
  if (std::holds_alternative<PressChanged>(event)) return GestureKind::kPress;
  if (std::holds_alternative<Touches>(event)) return GestureKind::kTouches;
  if (std::holds_alternative<Drag>(event)) return GestureKind::kDrag;
  if (std::holds_alternative<Hover>(event)) return GestureKind::kHover;
  if (std::holds_alternative<Pinch>(event)) return GestureKind::kPinch;
  if (std::holds_alternative<Rotate>(event)) return GestureKind::kRotate;
  if (std::holds_alternative<Scroll>(event)) return GestureKind::kPan;
  return std::nullopt;
}

// --- configuration and queries ---

void configure_kind(std::uint64_t node, std::uint8_t kind, bool recognise_here) {
  change(node, [&](GestureState& s) {
    switch (static_cast<GestureKind>(kind)) {
      case GestureKind::kTap:
        s.has_tap = true;
        break;
      case GestureKind::kLongPress:
        s.recognise_long_press = recognise_here;
        break;
      case GestureKind::kDoubleTap:
        s.has_double_tap = true;
        s.recognise_double_tap = recognise_here;
        break;
      case GestureKind::kPress:
        s.recognise_press = recognise_here;
        break;
      case GestureKind::kTouches:
        s.recognise_touches = recognise_here;
        break;
      case GestureKind::kDrag:
        s.has_drag = true;
        break;
      default:
        break;  // no state of their own
    }
  });
}

void enable(std::uint64_t node, GestureKind kind, bool recognise_here) {
  configure_kind(node, static_cast<std::uint8_t>(kind), recognise_here);
}

void store_drag_axis(std::uint64_t node, std::uint8_t axis) {
  change(node, [&](GestureState& s) { s.drag_axis = axis; });
}

void set_axis(std::uint64_t node, std::uint8_t axis, std::uint64_t, std::uint64_t) {
  store_drag_axis(node, axis);
}

bool has_state(std::uint64_t node) {
  return states().read()->contains(node);
}

bool keeps_events(std::uint64_t node, bool drag_family) {
  return inspect(
      node,
      [&](const GestureState& s) {
        if (drag_family) {
          if (s.recognise_press || s.recognise_long_press || s.recognise_touches) return s.has_drag;
          return true;
        }
        if (s.recognise_press || s.recognise_long_press) return s.has_tap || s.has_double_tap;
        return true;
      },
      true);
}

void with_state(std::uint64_t node, zun::UniqueFunction<void(GestureState&)> callback) {
  change(node, [&](GestureState& s) { callback.call_once(s); });
}

void set_fling_velocity(std::uint64_t node, std::uint8_t kind, Velocity velocity) {
  change(node, [&](GestureState& s) {
    if (kind == static_cast<std::uint8_t>(GestureKind::kPan))
      s.pan_override = velocity;
    else
      s.drag_override = velocity;
  });
}

void track_pan_state(GestureState& s, std::uint8_t phase, double dx, double dy, double time) {
  if (phase == kPhaseBegan) {
    s.pan_samples.clear();
    s.pan_override.reset();
    s.pan_offset = Point{};
  }
  s.pan_offset.x += dx;
  s.pan_offset.y += dy;
  track(s.pan_samples, s.pan_override, s.pan_velocity, phase, time, s.pan_offset);
}

void track_drag_state(GestureState& s, std::uint8_t phase,
                      std::optional<Velocity> override_velocity, double time, Point point) {
  if (phase == kPhaseBegan) {
    s.drag_samples.clear();
    s.drag_override.reset();
  }
  if (override_velocity) s.drag_override = override_velocity;
  track(s.drag_samples, s.drag_override, s.drag_velocity, phase, time, point);
}

void track_pan(std::uint64_t node, std::uint8_t phase, double dx, double dy, double time) {
  change(node, [&](GestureState& s) { track_pan_state(s, phase, dx, dy, time); });
}

void track_drag(std::uint64_t node, std::uint8_t phase, std::optional<Velocity> override_velocity,
                double time, Point point) {
  change(node,
         [&](GestureState& s) { track_drag_state(s, phase, override_velocity, time, point); });
}

Velocity velocity(std::uint64_t node, std::uint8_t kind) {
  return inspect(
      node,
      [&](const GestureState& s) {
        return kind == static_cast<std::uint8_t>(GestureKind::kPan) ? s.pan_velocity
                                                                    : s.drag_velocity;
      },
      Velocity{});
}

void remove_state(std::uint64_t node) {
  GestureBlock* block = tree::thread_block_try<GestureBlock>();
  if (!block) return;
  std::optional<GestureState> gone;
  auto held = block->states.write();
  if (auto it = held->find(node); it != held->end()) {
    gone = std::move(it->second);
    held->erase(it);
  }
}

void forget_node(std::uint64_t node) {
  remove_state(node);
}

void record_event(std::uint64_t node, const NativeEvent& event) {
  change(node, [&](GestureState& s) { s.last_recorded = event; });
}

bool tap_recognise(std::uint64_t node, double, double, double) {
  return has_state(node);
}

// --- recogniser actions ---

void press_action(GestureState& s, bool pressed, double x, double y, double time,
                  std::vector<GestureOutput>& out) {
  if (pressed) {
    s.press = Point{x, y};
    s.long_press_cancelled = false;
    s.long_press_fired = false;
    if (s.recognise_long_press) arm_long_press(s, out);
    emit(out, PressChanged{x, y, true});
    return;
  }
  if (!s.press) return;  // a release without a press emits nothing
  release(s, time);
  emit(out, PressChanged{x, y, false});
}

void tap_action(GestureState& s, double x, double y, double time, std::vector<GestureOutput>& out) {
  // The tap that ends a long press is swallowed.
  if (time < s.suppress_taps_until) {
    s.suppress_taps_until = 0.0;
    return;
  }
  // A tap with no press seen: the press and release it stands for.
  if (s.recognise_press && !s.press && time - s.last_release_time > kDoubleTapWindow) {
    emit(out, PressChanged{x, y, true});
    emit(out, PressChanged{x, y, false});
    s.last_release_time = time;
  }
  const Point here{x, y};
  if (s.recognise_double_tap && s.has_double_tap) {
    if (s.has_tap) {
      // Single taps are held back until the double-tap window has passed.
      std::optional<PendingTap> pending = std::exchange(s.pending_tap, std::nullopt);
      if (pending && time - pending->time <= kDoubleTapWindow &&
          distance(pending->point, here) <= kDoubleTapDistance) {
        emit(out, DoubleTap{x, y});
        return;
      }
      if (pending) emit(out, Tap{pending->point.x, pending->point.y});
      s.pending_tap = PendingTap{here, time, ++s.next_token};
      out.emplace_back(TimerRequest{kPendingTapTimer, s.pending_tap->token});
      return;
    }
    std::optional<LastTap> last = std::exchange(s.last_tap, std::nullopt);
    if (last && time - last->time <= kDoubleTapWindow &&
        distance(last->point, here) <= kDoubleTapDistance)
      emit(out, DoubleTap{x, y});
    else
      s.last_tap = LastTap{here, time};
    emit(out, Tap{x, y});
    return;
  }
  emit(out, Tap{x, y});
}

void drag_action(GestureState& s, const Drag& drag, double time, std::vector<GestureOutput>& out) {
  const double d = std::hypot(drag.dx, drag.dy);
  const bool free_axis = s.drag_axis != kAxisHorizontal && s.drag_axis != kAxisVertical;
  const bool fits = fits_axis(s.drag_axis, drag.dx, drag.dy);
  const Drag kept_began{s.kept_began_point.x, s.kept_began_point.y, s.kept_began_translation.x,
                        s.kept_began_translation.y, kPhaseBegan};

  if (drag.phase == kPhaseBegan) {
    if (wants_press_events(s)) {
      const Point down{drag.x - drag.dx, drag.y - drag.dy};
      s.press = down;
      s.long_press_cancelled = d > kPressSlop;
      s.long_press_fired = false;
      if (s.recognise_press) emit(out, PressChanged{down.x, down.y, true});
      if (d <= kPressSlop && s.recognise_long_press) arm_long_press(s, out);
    }
    if (s.recognise_touches) emit_touch(out, drag.x, drag.y, 0);
    if (free_axis) {
      emit(out, drag);
    } else if (d >= kAxisDecision) {
      s.drag_decision = fits ? kDragAccepted : kDragRejected;
      if (fits) emit(out, drag);
    } else {
      s.drag_decision = kDragUndecided;
      s.kept_began_point = Point{drag.x, drag.y};
      s.kept_began_translation = Point{drag.dx, drag.dy};
    }
    return;
  }

  if (drag.phase == kPhaseChanged) {
    if (d > kLongPressCancel && !s.long_press_cancelled && wants_press_events(s)) {
      s.long_press_cancelled = true;
      s.long_press_token = 0;  // the pending long press is cancelled
    }
    if (s.recognise_touches) emit_touch(out, drag.x, drag.y, 1);
    if (free_axis || s.drag_decision == kDragAccepted) {
      emit(out, drag);
    } else if (s.drag_decision == kDragUndecided && d >= kAxisDecision) {
      if (fits) {
        s.drag_decision = kDragAccepted;
        emit(out, kept_began);
        emit(out, drag);
      } else {
        s.drag_decision = kDragRejected;
      }
    }
    return;
  }

  // Ended (any other phase byte, which the outputs keep).
  if (wants_press_events(s) && s.press) {
    release(s, time);
    if (s.recognise_press) emit(out, PressChanged{drag.x, drag.y, false});
  }
  if (s.recognise_touches) emit_touch(out, drag.x, drag.y, 3);
  if (free_axis) {
    emit(out, drag);
    return;
  }
  const std::uint64_t decision = std::exchange(s.drag_decision, kDragNone);
  if (decision == kDragAccepted) {
    emit(out, drag);
  } else if (decision == kDragUndecided && d >= kAxisDecision && fits) {
    emit(out, kept_began);
    emit(out, drag);
  }
}

void fire_timer(GestureState& s, std::uint64_t kind, std::uint64_t token,
                std::vector<GestureOutput>& out) {
  if (kind == kPendingTapTimer) {
    if (s.pending_tap && s.pending_tap->token == token) {
      const Point at = s.pending_tap->point;
      s.pending_tap.reset();
      emit(out, Tap{at.x, at.y});
    }
    return;
  }
  if (kind == kLongPressTimer && token != 0 && token == s.long_press_token &&
      !s.long_press_cancelled && s.press) {
    s.long_press_token = 0;
    s.long_press_fired = true;
    emit(out, LongPress{s.press->x, s.press->y});
  }
}

// --- running actions and routing their outputs ---

NodeEvents collect_outputs(std::uint64_t node, Action action) {
  std::vector<GestureOutput> outputs;
  with_state(node, [&](GestureState& s) { action.call_once(s, outputs); });
  NodeEvents events;
  for (GestureOutput& output : outputs) {
    if (auto* event = std::get_if<NativeEvent>(&output)) {
      events.emplace_back(node, std::move(*event));
    } else {
      // Spawning answers 0 and drops the timer while the executor shuts down.
      present::spawn_local(std::make_unique<GestureTimer>(node, std::get<TimerRequest>(output)));
    }
  }
  return events;
}

NodeEvents bubble_unclaimed(std::uint64_t node, GestureKind kind, NodeEvents outputs, double time) {
  if (kind != GestureKind::kTap && kind != GestureKind::kDrag) return outputs;
  if (keeps_events(node, kind == GestureKind::kDrag)) return outputs;
  // Runs inside the pump, which flushes when it is done.
  std::optional<tree::AncestorOffset> outer =
      tree::gesture_ancestor_offset(tree::NodeId::from_u64(node), kind);
  if (!outer) return outputs;
  const std::uint64_t outer_id = outer->ancestor.to_u64();

  NodeEvents result;
  auto append = [&](NodeEvents more) {
    result.insert(result.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
  };
  for (auto& [target, event] : outputs) {
    if (const auto* tap = std::get_if<Tap>(&event)) {
      const Tap moved = translated(*tap, outer->dx, outer->dy);
      if (tap_recognise(outer_id, time, moved.x, moved.y)) {
        append(bubble_unclaimed(outer_id, GestureKind::kTap,
                                collect_outputs(outer_id,
                                                [moved, time](GestureState& s, auto& out) {
                                                  tap_action(s, moved.x, moved.y, time, out);
                                                }),
                                time));
      } else {
        result.emplace_back(outer_id, moved);
      }
    } else if (const auto* drag = std::get_if<Drag>(&event)) {
      const Drag moved = translated(*drag, outer->dx, outer->dy);
      std::optional<Velocity> carried;
      if (moved.phase == kPhaseEnded)
        carried = velocity(node, static_cast<std::uint8_t>(GestureKind::kDrag));
      track_drag(outer_id, moved.phase, carried, time, Point{moved.x, moved.y});
      append(bubble_unclaimed(
          outer_id, GestureKind::kDrag,
          collect_outputs(outer_id, [moved, time](GestureState& s,
                                                  auto& out) { drag_action(s, moved, time, out); }),
          time));
    } else {
      result.emplace_back(target, std::move(event));
    }
  }
  return result;
}

// --- timers ---

GestureTimer::GestureTimer(std::uint64_t node, TimerRequest request)
    : kind(request.kind),
      token(request.token),
      node(node),
      delay_ms(request.kind == kLongPressTimer ? kLongPressMs : kTapTimerMs),
      sleep(delay_ms) {}

zun_reactive::Poll GestureTimer::poll(zun_reactive::TaskContext& cx) {
  return run_timer(*this, cx);
}

zun_reactive::Poll run_timer(GestureTimer& timer, zun_reactive::TaskContext& cx) {
  if (timer.sleep.poll(cx) == zun_reactive::Poll::kPending) return zun_reactive::Poll::kPending;
  if (!has_state(timer.node)) return zun_reactive::Poll::kReady;  // the node was removed
  const std::uint64_t kind = timer.kind;
  const std::uint64_t token = timer.token;
  NodeEvents events = collect_outputs(
      timer.node, [kind, token](GestureState& s, auto& out) { fire_timer(s, kind, token, out); });
  for (const auto& [target, event] : events) {
    tree::dispatch_to_node(target, event);
    zun_reactive::flush_effects();
  }
  return zun_reactive::Poll::kReady;
}

}  // namespace zun_core::gesture
