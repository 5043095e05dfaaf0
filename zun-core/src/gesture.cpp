// Gesture state of nodes and the routing of recogniser outputs.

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
#include <zun_reactive/sleep.hpp>

namespace zun_core::gesture {
namespace {

std::uint16_t bit(GestureKind kind) {
  return static_cast<std::uint16_t>(1u << static_cast<std::uint8_t>(kind));
}

// A timer of a recogniser, as a local task: it waits for its delay, then, when the node still
// has gesture state, runs the timer action and delivers its outputs one by one.
class GestureTimer final : public zun_reactive::LocalFuture {
 public:
  GestureTimer(std::uint64_t node, TimerRequest request)
      : node_(node), request_(request), sleep_(request.kind == 0 ? kLongPressMs : kTapTimerMs) {}

  zun_reactive::Poll poll(zun_reactive::TaskContext& cx) override {
    if (sleep_.poll(cx) == zun_reactive::Poll::kPending) return zun_reactive::Poll::kPending;
    if (has_state(node_)) {
      for (auto& [node, event] : collect_outputs(node_, timer_action(request_))) {
        tree::dispatch_to_node(node, event);
        zun_reactive::flush_effects();
      }
    }
    return zun_reactive::Poll::kReady;
  }

 private:
  std::uint64_t node_;
  TimerRequest request_;
  zun_reactive::SleepFuture sleep_;
};

// The node's state taken out of the map, so that no cell is held while a recogniser runs, and
// put back afterwards. A node without state (it declared no gesture and recorded nothing) runs
// the recogniser on a fresh state that is not kept.
template <class F>
void with_state(std::uint64_t node, F&& f) {
  tree::ThreadState& ts = tree::thread_state();
  std::optional<GestureState> state;
  {
    auto states = ts.gestures.states.write();
    if (auto it = states->find(node); it != states->end()) state = std::move(it->second);
  }
  if (!state) {
    GestureState scratch;
    f(scratch);
    return;
  }
  f(*state);
  auto states = ts.gestures.states.write();
  if (auto it = states->find(node); it != states->end()) it->second = std::move(*state);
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

void enable(std::uint64_t node, GestureKind kind, bool recognise_here) {
  auto states = tree::thread_state().gestures.states.write();
  GestureState& state = (*states)[node];
  state.kinds |= bit(kind);
  if (recognise_here) state.recognised |= bit(kind);
}

void remove_state(std::uint64_t node) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return;
  std::optional<GestureState> gone;
  auto states = ts->gestures.states.write();
  if (auto it = states->find(node); it != states->end()) {
    gone = std::move(it->second);
    states->erase(it);
  }
}

void forget_node(std::uint64_t node) {
  remove_state(node);
}

bool has_state(std::uint64_t node) {
  tree::ThreadState* ts = tree::thread_state_try();
  return ts && ts->gestures.states.read()->contains(node);
}

void record_event(std::uint64_t node, const NativeEvent& event) {
  auto states = tree::thread_state().gestures.states.write();
  (*states)[node].last_recorded = event;
}

bool tap_recognise(std::uint64_t node, double, double, double) {
  return has_state(node);
}

NodeEvents collect_outputs(std::uint64_t node, Action action) {
  std::vector<Output> outputs;
  with_state(node, [&](GestureState& state) { action.call_once(state, outputs); });
  NodeEvents events;
  for (Output& output : outputs) {
    if (auto* event = std::get_if<NativeEvent>(&output)) {
      events.emplace_back(node, std::move(*event));
    } else {
      // Spawning answers 0 and drops the timer while the executor shuts down.
      present::spawn_local(std::make_unique<GestureTimer>(node, std::get<TimerRequest>(output)));
    }
  }
  return events;
}

bool claimed(std::uint64_t node, GestureKind kind, const NodeEvents&, double) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return true;
  auto states = ts->gestures.states.read();
  auto it = states->find(node);
  return it != states->end() && it->second.declares(kind);
}

NodeEvents bubble_unclaimed(std::uint64_t node, GestureKind kind, NodeEvents outputs, double time) {
  if (kind != GestureKind::kTap && kind != GestureKind::kDrag) return outputs;
  if (claimed(node, kind, outputs, time)) return outputs;
  tree::NodeId key = tree::NodeId::from_u64(node);
  // Runs inside the pump, which flushes when it is done.
  std::optional<tree::AncestorOffset> outer = tree::gesture_ancestor_offset(key, kind);
  if (!outer) return outputs;
  const std::uint64_t outer_id = outer->ancestor.to_u64();

  NodeEvents result;
  for (auto& [target, event] : outputs) {
    if (const auto* tap = std::get_if<Tap>(&event)) {
      Tap moved = translated(*tap, outer->dx, outer->dy);
      if (tap_recognise(outer_id, time, moved.x, moved.y)) {
        NodeEvents more = bubble_unclaimed(
            outer_id, GestureKind::kTap,
            collect_outputs(outer_id, recognize_tap(time, moved.x, moved.y)), time);
        result.insert(result.end(), more.begin(), more.end());
      } else {
        result.emplace_back(outer_id, moved);
      }
    } else if (const auto* drag = std::get_if<Drag>(&event)) {
      Drag moved = translated(*drag, outer->dx, outer->dy);
      if (moved.phase == kPhaseEnded) end_drag(outer_id);
      NodeEvents more =
          bubble_unclaimed(outer_id, GestureKind::kDrag,
                           collect_outputs(outer_id, recognize_drag(moved, time)), time);
      result.insert(result.end(), more.begin(), more.end());
    } else {
      result.emplace_back(target, std::move(event));
    }
  }
  return result;
}

void end_drag(std::uint64_t) {}

// The recognisers pass their input on as the node's output.
Action recognize_tap(double, double x, double y) {
  return [x, y](GestureState&, std::vector<Output>& out) {
    out.emplace_back(NativeEvent{Tap{x, y}});
  };
}

Action recognize_press(bool pressed, double x, double y, double) {
  return [=](GestureState&, std::vector<Output>& out) {
    out.emplace_back(NativeEvent{PressChanged{x, y, pressed}});
  };
}

Action recognize_drag(const Drag& drag, double) {
  return [drag](GestureState&, std::vector<Output>& out) { out.emplace_back(NativeEvent{drag}); };
}

Action timer_action(const TimerRequest&) {
  return [](GestureState&, std::vector<Output>&) {};
}

}  // namespace zun_core::gesture
