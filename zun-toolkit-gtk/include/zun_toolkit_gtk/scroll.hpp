#pragma once

// Scrolling: the reports of scroll positions and phases, wheel steps, and scroll glides with
// their tickets.
//
// A glide (an animated scroll of a scrolled window toward a list row or a rectangle) stores a new
// ticket for its window when it starts; each of its frame callbacks goes on only while the
// window's current ticket is its own. Taking the ticket out ends the glide: a vertical scroll key
// pressed on the window, a button press, a scroll or a touch on it do that, so the user's input
// wins over a running glide. A glide gives up after kGlideFrameLimit frames.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_toolkit_gtk::scroll {

// How long after a user's scroll key the window counts as scrolled by the user.
inline constexpr std::int64_t kUserScrollGraceUs = 250000;

// Home, Up, Down, Page Up, Page Down, End and their keypad twins.
bool is_vertical_scroll_key(guint keyval) noexcept;

// Starts a glide: stores a new ticket (from a per-thread counter that only grows) for the
// window, replacing an earlier glide's, and answers it.
std::uint64_t begin_glide(GtkWidget* scrolled_window);

// Whether the glide with this ticket still owns the window.
bool glide_current(GtkWidget* scrolled_window, std::uint64_t ticket);

// Takes the window's ticket out, if any: its glide stops at its next frame, where it is.
void end_glide(GtkWidget* scrolled_window);

// For a vertical scroll key pressed on the window: takes the window's ticket out (ending its
// glide) and answers the user-scroll deadline, the monotonic time plus kUserScrollGraceUs, for
// the window's scroll state. None, and nothing changed, for any other key.
std::optional<std::int64_t> end_glide_for_key(GtkWidget* scrolled_window, guint keyval);

// Once per widget: a capture-phase controller that ends the widget's glide on a button press, a
// scroll or a touch begin.
void end_glides_on_input(GtkWidget* scrolled_window);

// --- easing ---

inline constexpr std::int64_t kGlideDurationUs = 250000;
inline constexpr std::uint32_t kGlideFrameLimit = 240;
// The frame at which a glide that is not done yet logs why.
inline constexpr std::uint32_t kGlideWarnFrame = 60;

// The glide's progress t in 0..1 at the frame time; 1 at once when not animated.
double glide_progress(std::int64_t frame_time_us, std::int64_t start_us, bool animated) noexcept;
// The cubic ease-out: start + (target - start) * (1 - (1 - t)^3).
double ease_out(double start, double target, double t) noexcept;
// The target clamped to lower..max(lower, upper - page size): where the adjustment can be.
double reachable(GtkAdjustment* adjustment, double target);
// The adjustment's value lies within half a pixel of the reachable target.
bool at_rest(GtkAdjustment* adjustment, double target);

// What a glide's frame answers: go on at the next frame, or stop (the tick callback is removed).
enum class GlideStep : std::uint8_t { Continue, Stop };

// --- rectangle glides ---

// A rectangle in the scrolled content's coordinates.
struct RevealRect {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// The value that brings [near, far] into a page at the value: the far edge shows, and the near
// edge wins when the span is larger than the page.
double reveal_target(double value, double page_size, double near, double far) noexcept;

// A glide of both adjustments that brings a rectangle into view. Waits (at most 10 frames) while
// the content asks for more height or width than the adjustments have yet.
class RectGlide {
 public:
  RectGlide(GtkWidget* scrolled_window, std::uint64_t ticket, GtkWidget* content, RevealRect rect,
            bool animated);
  // One frame at the frame clock's time.
  GlideStep tick(std::int64_t frame_time_us);
  std::optional<double> settled_target() const { return settled_; }

 private:
  GtkWidget* window_;  // the tick callback's own widget: alive while it runs
  std::uint64_t ticket_;
  GtkWidget* content_;  // may be null; checked through the window's child
  RevealRect rect_;
  bool animated_;
  std::optional<double> vertical_target_;
  std::optional<double> horizontal_target_;
  std::uint32_t content_waits_ = 0;
  std::optional<double> settled_;
  std::optional<std::int64_t> start_time_;
  double start_vertical_ = 0.0;
  double start_horizontal_ = 0.0;
  std::uint32_t frames_ = 0;
};

// Starts a glide of the scrolled window toward the rectangle with a new ticket (replacing any
// glide in progress), animated over kGlideDurationUs or set at the next frame. Nothing for
// anything but a GtkScrolledWindow.
void glide_to_rect(GtkWidget* scrolled_window, bool animated, const RevealRect& rect);

// --- row glides ---

// A row the list has laid out: its index, its top relative to the viewport, and its height.
struct MeasuredRow {
  std::uint64_t row = 0;
  double y = 0.0;
  double height = 0.0;
};

// What a row glide reads of its list; the list module implements it for its list views.
class RowGlideList {
 public:
  virtual ~RowGlideList() = default;
  // The rows of the model.
  virtual std::uint64_t row_count() = 0;
  // The list is still laying out (a change waits, or its two layout generations differ).
  virtual bool laying_out() = 0;
  // The generation of the list's layout; a cached target is good for one generation.
  virtual std::uint64_t layout_generation() = 0;
  // The row's geometry when the list has it bound and measured.
  virtual std::optional<MeasuredRow> measured_row(std::uint64_t row) = 0;
  // Whether every row has the same height, so that an estimated position is exact.
  virtual bool uniform_row_heights() = 0;
  // The list's own scroll to a row; answers whether it took the request.
  virtual bool scroll_to_row(std::uint64_t row) = 0;
  // What covers the top of a row placed at the start (a pinned header's height), else 0.
  virtual double row_offset(std::uint64_t row) = 0;
  // Runs once when a glide toward this list finished at rest.
  virtual void glide_finished() = 0;
};

// Where a row glide places its row in the viewport.
enum class RowAlignment : std::uint8_t { Nearest = 0, Start = 1, Centre = 2, End = 3 };

// A glide of the vertical adjustment toward a list row, or to the end without one.
class RowGlide {
 public:
  RowGlide(GtkWidget* scrolled_window, std::uint64_t ticket, std::shared_ptr<RowGlideList> list,
           std::optional<std::uint64_t> target_row, RowAlignment alignment, bool animated);
  GlideStep tick(std::int64_t frame_time_us);
  std::optional<double> settled_target() const { return settled_; }
  std::uint32_t frames() const { return frames_; }

 private:
  struct Target {
    double value = 0.0;
    bool exact = false;
  };
  std::optional<Target> aim(GtkAdjustment* adjustment, std::uint64_t rows);

  GtkWidget* window_;
  std::uint64_t ticket_;
  std::shared_ptr<RowGlideList> list_;
  std::optional<std::uint64_t> target_row_;
  RowAlignment alignment_;
  bool animated_;
  std::optional<std::pair<std::uint64_t, Target>> cached_;  // (generation, target)
  bool scroll_requested_ = false;
  bool bottom_corrected_ = false;
  std::optional<double> settled_;
  std::optional<std::int64_t> start_time_;
  double start_vertical_ = 0.0;
  std::uint32_t frames_ = 0;
};

// Starts a glide of the scrolled window toward the list row (to the end without one), replacing
// any glide in progress for it. Answers false, starting nothing, for anything but a
// GtkScrolledWindow.
bool glide_to_row(GtkWidget* scrolled_window, std::shared_ptr<RowGlideList> list,
                  std::optional<std::uint64_t> target_row, RowAlignment alignment, bool animated);

// --- wheel steps ---

// A scroll delta in pixels: wheel steps are scaled by the page size to the power 2/3, surface
// deltas are taken as they are.
double scroll_step_pixels(double delta, GdkScrollUnit unit, double page_size) noexcept;

// Moves the adjustment by the scroll delta (see scroll_step_pixels; the adjustment clamps) and
// answers the change when the value moved by more than the f64 epsilon, else none.
std::optional<double> step_adjustment(GtkAdjustment* adjustment, double delta, GdkScrollUnit unit);

// --- scroll positions and phases ---

// Reports the scrolled window's position to the node: a change of either adjustment's value
// sends ScrollPosition (vertical and horizontal value) at the next frame, at most once a frame.
// The handlers hold the window weakly.
void watch_adjustment(GtkWidget* scrolled_window, std::uint64_t node);

// The phase of a widget's scrolling.
enum class Phase : std::uint8_t { Idle = 0, Scrolling = 1, Decelerating = 2 };

// The phase reporting of one scrollable widget, shared by its handlers: each input below moves
// the phase, and each change of phase is reported to the node as ScrollPhase (1 began, 2
// decelerating, 0 ended).
class ScrollPhases : public std::enable_shared_from_this<ScrollPhases> {
 public:
  // The wheel's quiet time after which scrolling ends, and the deceleration's.
  static constexpr std::uint32_t kWheelEndMs = 150;
  static constexpr std::uint32_t kDecelerationEndMs = 100;

  ScrollPhases(std::uint64_t node, std::shared_ptr<LoopClock> clock);
  ~ScrollPhases();

  void scroll_begin();  // a touchpad or touch gesture starts
  void scroll();        // a scroll step (ignored inside a gesture)
  void scroll_end();    // the gesture ends; deceleration may follow
  void decelerate(double velocity_x, double velocity_y);
  void touch_begin();
  void touch_end();  // a touch ended or was cancelled
  void scrollbar_released();
  void value_changed();

  Phase phase() const { return phase_; }

 private:
  void enter(Phase phase);
  void restart_timer(std::uint32_t delay_ms);
  void cancel_timer();
  void end();

  std::uint64_t node_;
  std::shared_ptr<LoopClock> clock_;
  std::uint32_t end_timer_ = 0;
  Phase phase_ = Phase::Idle;
  bool gesture_active_ = false;
  bool touch_active_ = false;
  bool deceleration_expected_ = false;
};

// Gives a scrollable widget the report of its scrolling phases (began, decelerating, ended): a
// kinetic scroll controller on both axes in the capture phase, touches on the widget, button
// releases on its scrollbars and its adjustments' value changes drive the phases. A scrolled
// window's glides also end on the user's input.
void attach_scroll_controller(GtkWidget* widget, std::uint64_t node,
                              std::shared_ptr<LoopClock> clock = main_loop_clock());

// What a scroll watch tells its window's owner: a scroll of the pointer's wheel or touchpad that
// the window can still follow in that direction (it is not at that end yet).
using ScrollWatchHandler = std::function<void()>;

// Watches a scrolled window built by the shell: its vertical scroll events are checked against
// the ends of the vertical adjustment (a scroll up is followed while the value is more than half
// a pixel below the lower end, a scroll down while it is more than half a pixel short of the
// last page) and each one that can still move is passed to the handler. A touch on the window, a
// button press on its vertical scrollbar or a vertical scroll key ends the window's glide. The
// events go on to the window.
void attach_scroll_watch(GtkWidget* scrolled_window, ScrollWatchHandler on_scroll);

}  // namespace zun_toolkit_gtk::scroll

namespace zun_toolkit_gtk {

// Brings the rectangle (x, y, width, height) into view in a GtkScrolledWindow: at once (both
// adjustments set so that the far edge shows, the near edge winning when the rectangle is larger
// than the page) or as a glide; nothing for any other widget.
void scroll_reveal(GtkWidget* widget, double x, double y, double width, double height,
                   bool animated);

// The "scroll" handler of a scroll area: moves the vertical adjustment by dy (see
// scroll::step_adjustment) and calls the change callback with the change when it moved. The
// event is consumed.
gboolean forward_scroll_to_adjustment(GtkAdjustment* adjustment, double dy, GdkScrollUnit unit,
                                      const std::function<void(double change)>& on_change);

// Reports "pullrefresh:begin" (a ControlValue) to the node when the GtkScrolledWindow is pulled
// past its top edge; nothing for any other widget.
void watch_edge_overshot(GtkWidget* widget, std::uint64_t node);

// The name of the event a pull past the top edge sends.
inline constexpr const char* kPullRefreshEvent = "pullrefresh:begin";

}  // namespace zun_toolkit_gtk
