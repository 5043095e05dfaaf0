#pragma once

// Gesture state of nodes and the framework's own gesture recognisers.
//
// Every node with gestures enabled owns one GestureState, kept per node id (the wire form of the
// node key) in the thread's framework context and dropped when the tree removes the node. The
// state records which kinds the node handles and which the framework recognises for it (the
// toolkit recognises the rest natively), the press, tap and drag progress of the recognisers, the
// drag axis lock, and two velocity trackers (drags and pans).
//
// The event pump routes pointer input to the node that handles it and runs one recogniser action
// on that node's state: press_action, tap_action or drag_action. An action emits an ordered list
// of outputs, events for the node or timer requests; collect_outputs turns the requests into
// GestureTimer tasks on the local executor (a long press after 500 ms, a held-back single tap
// after 300 ms) and answers the events. A node that does not keep its taps or drags hands them
// on to the nearest enclosing node that takes them (bubble_unclaimed).
//
// The map of states is one guarded cell: the read-only operations take it shared, the others
// exclusively, and nothing is delivered while it is held. An action only touches the state and
// its output list; an action that calls another gesture operation breaks that rule and panics.
//
// Times are seconds on the framework clock (zun_spec::elapsed_seconds), which the pump reads when
// it dispatches a gesture event; points, translations and velocities are in the node's
// coordinates, velocities in units per second.

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_geometry/rect.hpp>
#include <zun_reactive/future.hpp>
#include <zun_reactive/sleep.hpp>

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

// --- thresholds ---

inline constexpr double kDoubleTapWindow = 0.3;     // seconds between the taps of a pair
inline constexpr double kDoubleTapDistance = 40.0;  // between the taps of a pair
inline constexpr double kLongPressCancel = 10.0;    // a press moved this far is no long press
inline constexpr double kPressSlop = 5.0;           // movement a drag may start with
inline constexpr double kAxisDecision = 3.0;        // movement that decides an axis lock
inline constexpr double kTapSuppression = 0.3;      // taps swallowed after a long press
inline constexpr double kSampleWindow = 0.2;        // velocity samples kept
inline constexpr double kVelocityWindow = 0.1;      // samples the velocity is taken from
inline constexpr double kMinVelocitySpan = 0.001;   // shorter spans give no velocity
inline constexpr std::uint32_t kLongPressMs = 500;
inline constexpr std::uint32_t kTapTimerMs = 300;

// --- the state ---

using zun_geometry::Point;
using Velocity = Point;

// One velocity sample: for drags the pointer position, for pans the accumulated pan offset.
struct VelocitySample {
  double time = 0.0;
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const VelocitySample&, const VelocitySample&) = default;
};

// A single tap held back while a double tap is still possible.
struct PendingTap {
  Point point;
  double time = 0.0;
  std::uint64_t token = 0;
  friend bool operator==(const PendingTap&, const PendingTap&) = default;
};

// The previous tap, for double taps when single taps are not held back.
struct LastTap {
  Point point;
  double time = 0.0;
  friend bool operator==(const LastTap&, const LastTap&) = default;
};

// Axis-lock decisions of a drag.
inline constexpr std::uint64_t kDragNone = 0;
inline constexpr std::uint64_t kDragUndecided = 1;  // the began update is kept
inline constexpr std::uint64_t kDragAccepted = 2;
inline constexpr std::uint64_t kDragRejected = 3;

// Drag axes.
inline constexpr std::uint8_t kAxisHorizontal = 0;
inline constexpr std::uint8_t kAxisVertical = 1;
inline constexpr std::uint8_t kAxisFree = 2;

struct GestureState {
  std::optional<Point> press;  // where the current press went down; present while it is down
  std::optional<PendingTap> pending_tap;
  std::optional<LastTap> last_tap;
  std::uint64_t drag_decision = kDragNone;
  Point kept_began_point;
  Point kept_began_translation;
  double last_release_time = 0.0;
  double suppress_taps_until = 0.0;    // taps earlier than this are dropped (after a long press)
  std::uint64_t long_press_token = 0;  // of the armed long-press timer; 0: none armed
  std::uint64_t next_token = 0;        // incremented before use: the first token is 1
  // Kinds the framework recognises for this node (the toolkit recognises the others).
  bool recognise_press = false;
  bool recognise_long_press = false;
  bool recognise_double_tap = false;
  bool recognise_touches = false;
  // Handlers the node has.
  bool has_tap = false;
  bool has_double_tap = false;
  bool has_drag = false;
  bool long_press_cancelled = false;  // the press moved too far for a long press
  bool long_press_fired = false;      // a long press was delivered for the current press
  std::uint8_t drag_axis = kAxisFree;
  // Fling velocities reported by the toolkit, used once at the end of a drag or pan.
  std::optional<Velocity> drag_override;
  std::optional<Velocity> pan_override;
  std::deque<VelocitySample> drag_samples;  // of the last 0.2 s
  std::deque<VelocitySample> pan_samples;
  Point pan_offset;  // pan deltas accumulated since the pan began
  Velocity drag_velocity;
  Velocity pan_velocity;
  // The last gesture-state update the toolkit reported for the node.
  std::optional<NativeEvent> last_recorded;
};

// --- outputs ---

// Timer kinds.
inline constexpr std::uint64_t kLongPressTimer = 0;
inline constexpr std::uint64_t kPendingTapTimer = 1;

// A request to start a timer; the token tells a stale timer from the current one.
struct TimerRequest {
  std::uint64_t kind = kLongPressTimer;
  std::uint64_t token = 0;
  friend bool operator==(const TimerRequest&, const TimerRequest&) = default;
};

// What a recogniser action or a timer check appends: an event for the node, or a timer request.
using GestureOutput = std::variant<NativeEvent, TimerRequest>;

// A recogniser action: reads and updates the node's state, appends its outputs.
using Action = zun::UniqueFunction<void(GestureState& state, std::vector<GestureOutput>& out)>;

// (node id, event) pairs, in delivery order.
using NodeEvents = std::vector<std::pair<std::uint64_t, NativeEvent>>;

// --- configuration and queries ---
// All of these need the thread's framework context (a broken rule without one). Those that change
// a state create it with the defaults when the node has none.

// Sets the flags of one kind on the node's state: Tap has_tap; LongPress recognise_long_press =
// recognise_here; DoubleTap has_double_tap and recognise_double_tap = recognise_here; Press
// recognise_press = recognise_here; Touches recognise_touches = recognise_here; Drag has_drag.
// Other kinds only create the state.
void configure_kind(std::uint64_t node, std::uint8_t kind, bool recognise_here);
// The tree's enable-gesture operation, which passes false: the toolkit recognises natively.
void enable(std::uint64_t node, GestureKind kind, bool recognise_here);

void store_drag_axis(std::uint64_t node, std::uint8_t axis);
// The tree's drag-axis operation; the two further words are not used by this toolkit.
void set_axis(std::uint64_t node, std::uint8_t axis, std::uint64_t first, std::uint64_t second);

bool has_state(std::uint64_t node);

// Whether the node keeps its events of a family (drag or tap) instead of handing them to an
// enclosing node: true without state, or when the framework recognises none of the family's
// kinds for it; otherwise whether it has a handler for the family.
bool keeps_events(std::uint64_t node, bool drag_family);

// Calls the callback with the node's state while the map is held exclusively.
void with_state(std::uint64_t node, zun::UniqueFunction<void(GestureState& state)> callback);

// Stores a fling velocity for the pan tracker (kind Pan) or the drag tracker (any other kind).
void set_fling_velocity(std::uint64_t node, std::uint8_t kind, Velocity velocity);

// One update of the pan or drag tracker: phase 0 began, 1 changed, 2 ended (any other value is
// handled like changed). A drag update may carry an override velocity.
void track_pan(std::uint64_t node, std::uint8_t phase, double dx, double dy, double time);
void track_drag(std::uint64_t node, std::uint8_t phase, std::optional<Velocity> override_velocity,
                double time, Point point);
// The same on a state.
void track_pan_state(GestureState& state, std::uint8_t phase, double dx, double dy, double time);
void track_drag_state(GestureState& state, std::uint8_t phase,
                      std::optional<Velocity> override_velocity, double time, Point point);

// The last pan velocity (kind Pan) or drag velocity (any other kind); (0, 0) without state.
Velocity velocity(std::uint64_t node, std::uint8_t kind);

// Drops the node's state; nothing when it has none or without a framework context. Called when
// the tree removes a node.
void remove_state(std::uint64_t node);
void forget_node(std::uint64_t node);

// Records a gesture-state update in the node's state, creating it.
void record_event(std::uint64_t node, const NativeEvent& event);

// Whether the node's tap recogniser takes a tap: the node has gesture state.
bool tap_recognise(std::uint64_t node, double time, double x, double y);

// --- recogniser actions and the timer check ---

// A press going down (pressed) or coming up at (x, y).
void press_action(GestureState& state, bool pressed, double x, double y, double time,
                  std::vector<GestureOutput>& out);
// A tap at (x, y).
void tap_action(GestureState& state, double x, double y, double time,
                std::vector<GestureOutput>& out);
// A drag update (phase 0 began, 1 changed, any other value ended).
void drag_action(GestureState& state, const Drag& drag, double time,
                 std::vector<GestureOutput>& out);
// What a fired timer of the kind and token makes of the state.
void fire_timer(GestureState& state, std::uint64_t kind, std::uint64_t token,
                std::vector<GestureOutput>& out);

// Runs one action on the node's state (creating it) and sorts its outputs: events become pairs for
// the node, in emission order; each timer request starts a GestureTimer on the local executor,
// polled once at once (none while the executor shuts down). The caller delivers the pairs.
NodeEvents collect_outputs(std::uint64_t node, Action action);

// For taps and drags of a node that does not keep them: each tap and drag update moves to the
// nearest enclosing node that takes the kind, translated into its coordinates, and runs through
// its recogniser (a tap goes straight to it when it has no state; an ended drag carries the
// velocity of the node it came from), bubbling again from there. Other outputs, and everything
// when there is no such node, stay as they are.
NodeEvents bubble_unclaimed(std::uint64_t node, GestureKind kind, NodeEvents outputs, double time);

// A recogniser's timer as a local task: waits for its delay, then, when the node still has
// gesture state, runs fire_timer on it and delivers the resulting events one by one, draining the
// reactive effects after each.
class GestureTimer final : public zun_reactive::LocalFuture {
 public:
  GestureTimer(std::uint64_t node, TimerRequest request);
  zun_reactive::Poll poll(zun_reactive::TaskContext& cx) override;

  std::uint64_t kind;
  std::uint64_t token;
  std::uint64_t node;
  std::uint32_t delay_ms;
  zun_reactive::SleepFuture sleep;
};

// The body of a GestureTimer.
zun_reactive::Poll run_timer(GestureTimer& timer, zun_reactive::TaskContext& cx);

// Gesture recognisers, by node id.
struct GestureBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, GestureState>> states;
};

}  // namespace zun_core::gesture
