#pragma once

// Gesture state of nodes, kept per node id (the wire form of the node key) in the thread's
// framework context, and the routing of recogniser outputs: a recogniser action runs on a node's
// state and emits events for the node or timer requests; outputs the node does not claim bubble
// to the next enclosing node that handles the same kind.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>

namespace zun_core::gesture {

// Interaction kinds, as nodes declare them.
enum class GestureKind : std::uint8_t {
  kTap = 0,
  kLongPress = 1,
  kDoubleTap = 2,
  kPress = 3,
  kTouches = 4,
  kDrag = 5,
  kHover = 6,
  kPinch = 7,
  kRotate = 8,
  kPan = 9,
};
inline constexpr std::uint8_t kGestureKindCount = 10;

// "Tap", "LongPress", ...
const char* kind_name(GestureKind kind);

// The interaction kind an event belongs to: the ten interaction events map to kinds 0 to 9 (a
// scroll to the last one); none for every other event.
std::optional<GestureKind> interaction_kind(const NativeEvent& event);

// Timer requests of recognisers: a long press (kind 0) waits 500 ms, a pending tap (kind 1)
// 300 ms; the token tells a stale timer from the current one.
struct TimerRequest {
  std::uint8_t kind = 0;
  std::uint64_t token = 0;
  friend bool operator==(const TimerRequest&, const TimerRequest&) = default;
};
inline constexpr std::uint32_t kLongPressMs = 500;
inline constexpr std::uint32_t kTapTimerMs = 300;

using Output = std::variant<NativeEvent, TimerRequest>;

// A node's recogniser state, created when the node first declares or receives gesture input.
struct GestureState {
  std::uint16_t kinds = 0;       // bit per declared GestureKind
  std::uint16_t recognised = 0;  // bit per kind recognised on this node itself
  std::uint8_t drag_axis = 2;    // 0 horizontal, 1 vertical, 2 free
  std::uint64_t next_token = 0;
  std::optional<NativeEvent> last_recorded;  // the last state update or scroll recorded

  bool declares(GestureKind kind) const { return (kinds >> static_cast<std::uint8_t>(kind)) & 1u; }
};

// A recogniser action: reads and updates the node's state, appends its outputs.
using Action = zun::UniqueFunction<void(GestureState& state, std::vector<Output>& out)>;

// (node id, event) pairs, in delivery order.
using NodeEvents = std::vector<std::pair<std::uint64_t, NativeEvent>>;

// Declares a kind on a node (creating its state).
void enable(std::uint64_t node, GestureKind kind, bool recognise_here);

// Drops the node's gesture state; nothing when it has none or without a framework context.
// Called when the tree removes a node.
void remove_state(std::uint64_t node);
void forget_node(std::uint64_t node);

bool has_state(std::uint64_t node);

// Records a state update or a scroll in the node's gesture state, creating the state.
void record_event(std::uint64_t node, const NativeEvent& event);

// Whether the node's tap recogniser takes a tap: the node has gesture state.
bool tap_recognise(std::uint64_t node, double time, double x, double y);

// Runs one recogniser action on the node's state (a fresh one, not kept, when it has none; no cell
// is held while the action runs) and sorts its outputs: events become pairs for the node, in
// emission order; each timer request starts a timer task on the local executor (dropped when it is
// shutting down).
NodeEvents collect_outputs(std::uint64_t node, Action action);

// Whether the node's recogniser claims its outputs of that kind: the node declared it.
bool claimed(std::uint64_t node, GestureKind kind, const NodeEvents& outputs, double time);

// For taps and drags: outputs the node does not claim go to the next enclosing node that handles
// the kind, translated into its coordinates and run through its recogniser; everything else, and
// everything without such a node, stays as it is.
NodeEvents bubble_unclaimed(std::uint64_t node, GestureKind kind, NodeEvents outputs, double time);

// Ends the node's drag recogniser's current drag.
void end_drag(std::uint64_t node);

// The recogniser actions.
Action recognize_tap(double time, double x, double y);
Action recognize_press(bool pressed, double x, double y, double time);
Action recognize_drag(const Drag& drag, double time);
// What a fired timer makes of the node's state.
Action timer_action(const TimerRequest& request);

}  // namespace zun_core::gesture
