#pragma once

// The pointer gestures' decisions, free of GTK: what a tap, a press highlight, a pan, the raw
// pointers and a scroll make of the steps GTK's controllers report. The controllers' closures
// (gestures.cpp) feed these with the values GTK hands them, apply what comes back to GTK (a timer
// to start or remove, a sequence to claim or deny) and send the events to the node of each
// event's input kind.
//
// The events keep the framework's names: a pan is reported as Drag runs (phase 0 began, 1 changed,
// 2 ended) and the raw pointers as Touches, one record of every active pointer.

#include <cstdint>
#include <optional>
#include <vector>

#include <zun_core/gesture.hpp>
#include <zun_core/native_event.hpp>

namespace zun_toolkit_gtk::input {

using zun_core::gesture::GestureKind;

// An event for the node that installed the kind.
struct KindEvent {
  GestureKind kind = GestureKind::kTap;
  zun_core::NativeEvent event;
  friend bool operator==(const KindEvent&, const KindEvent&) = default;
};

// --- taps ---

// The tap bookkeeping of a widget's click gesture. A single tap is held back for the double-click
// time while the double-tap kind is installed; the caller owns the timer itself.
struct TapState {
  double press_x = 0.0;
  double press_y = 0.0;
  bool tap_cancelled = false;     // the press became something else (a pan): no tap on release
  bool long_press_fired = false;  // a long press was reported for this press
  std::optional<zun_core::Tap> pending;  // the held-back single tap
};

// Which of the two click kinds are installed.
struct TapKinds {
  bool tap = false;
  bool double_tap = false;
};

// What a click step asks for: first remove the pending timer (when cancel_timer), then send the
// events in order, then start a new single-tap timer (when start_timer).
struct TapStep {
  bool cancel_timer = false;
  std::vector<KindEvent> events;
  bool start_timer = false;
  friend bool operator==(const TapStep&, const TapStep&) = default;
};

// "pressed" with the press count: remembers the position; a second press of a double click drops
// the held-back tap.
TapStep tap_pressed(TapState& state, TapKinds kinds, int n_press, double x, double y);
// "released" with the press count.
TapStep tap_released(TapState& state, TapKinds kinds, int n_press, double x, double y);
// The single-tap timer fired: the held-back tap goes out.
TapStep tap_timer_fired(TapState& state);

// --- press highlight ---

struct PressState {
  bool pressed = false;
  double last_x = 0.0;
  double last_y = 0.0;
  double start_x = 0.0;
  double start_y = 0.0;
};

// "drag-begin": pressed at the point (once).
std::optional<zun_core::PressChanged> press_begin(PressState& state, double x, double y);
// "drag-update" with the offset and whether the widget still contains start + offset: the press
// ends where it left the widget.
std::optional<zun_core::PressChanged> press_update(PressState& state, double dx, double dy,
                                                   bool contains);
// "drag-end".
std::optional<zun_core::PressChanged> press_end(PressState& state, double dx, double dy);
// The gesture was cancelled or the widget unmapped: released at the last point.
std::optional<zun_core::PressChanged> press_cancel(PressState& state);

// --- pan ---

// The pan states; the numbers are the framework's.
enum class PanPhase : std::uint8_t {
  kFreeBegun = 0,  // begun on a free axis, not yet claimed
  kPanning = 1,    // claimed
  kIdle = 2,
  kAwaitingAxis = 3,  // begun on a locked axis, waiting for the first movement to decide
  kRefused = 5,       // moved against the locked axis: denied
};

// The drag axis: 0 horizontal, 1 vertical, 2 free (zun_core::gesture::kAxis*).
struct PanState {
  std::uint8_t axis = zun_core::gesture::kAxisFree;
  PanPhase phase = PanPhase::kIdle;
  double start_x = 0.0;
  double start_y = 0.0;
  bool velocity_known = false;
  bool fling_suppressed = false;
};

// What to do with the gesture's current sequence.
enum class SequenceAction : std::uint8_t { kNone, kClaim, kDeny };

struct PanStep {
  SequenceAction sequence = SequenceAction::kNone;
  std::vector<zun_core::NativeEvent> events;  // Drag and Fling, for the pan's node
  friend bool operator==(const PanStep&, const PanStep&) = default;
};

// Movement (in pixels) after which a pan is claimed and a locked axis decided.
inline constexpr double kPanDecision = 3.0;
// The kind byte Fling carries for pans.
inline constexpr std::uint8_t kFlingPanKind = 5;

PanStep pan_begin(PanState& state, double x, double y);
PanStep pan_update(PanState& state, double dx, double dy);
// "drag-end" with the swipe's velocity, when it has one.
struct Velocity {
  double x = 0.0;
  double y = 0.0;
};
PanStep pan_end(PanState& state, double dx, double dy, std::optional<Velocity> velocity);

// --- raw pointers ---

// One pointer event as the legacy controller reads it. A pointer is known by its touch flag and
// its event sequence (null for the mouse); phases are 0 down, 1 moved, 3 up, 4 cancelled.
struct PointerSample {
  bool touch = false;
  const void* sequence = nullptr;
  std::uint8_t phase = 0;
  double x = 0.0;
  double y = 0.0;
  double pressure = 1.0;  // clamped to 0..1; NaN (no pressure axis) is 1
  std::uint8_t kind = 1;  // 0 touch, 1 mouse, 2 pen; carried in TouchPoint::flags
};

struct TrackedPointer {
  bool touch = false;
  const void* sequence = nullptr;
  zun_core::TouchPoint last;  // its id, last position, pressure and kind
};

// Tracks one sample: a new pointer down gets the smallest free id; a repeated down and any other
// phase of an unknown pointer are ignored (none). Answers every active pointer, the sample's own
// first with its phase, the others stationary (phase 2); pointers that went up or were cancelled
// are dropped afterwards.
std::optional<zun_core::Touches> track_pointer(std::vector<TrackedPointer>& pointers,
                                               const PointerSample& sample);
// Every active pointer cancelled (phase 4); the list is emptied. None when no pointer is active.
std::optional<zun_core::Touches> cancel_pointers(std::vector<TrackedPointer>& pointers);

// --- scrolling ---

// A scroll controller step (dx, dy in the controller's units): none when the closure takes only
// horizontal scrolling and the movement is at least as vertical as it is horizontal (the scroll
// goes on to an outer scroller); else Scroll phase 1 with the deltas times -40 for wheel steps
// and times -1 for surface pixels.
std::optional<zun_core::Scroll> scroll_step(double dx, double dy, bool wheel_units,
                                            bool horizontal_only);

}  // namespace zun_toolkit_gtk::input
