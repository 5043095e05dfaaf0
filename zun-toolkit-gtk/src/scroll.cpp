/*
 * Moves scrolled windows in code and tells the rest of the program how they move. A glide is a
 * tick callback that eases the adjustments towards a target frame by frame; it holds a ticket from
 * begin_glide and stops on the first frame whose ticket is no longer current, which is how user
 * input and newer glides cut it off. Position reports, scroll phases and user-scroll watches run
 * the other way: controllers and adjustment signals feed small shared state objects, which send
 * native events or call a handler. Those objects are kept alive by the signal handlers and tick
 * callbacks that capture them.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <zun/log.hpp>
#include <zun_core/native_event.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk::scroll {

namespace {

constexpr const char* kTarget = "zun_toolkit_gtk::scroll";
// At most this many frames a rectangle glide waits for its content's size requests.
constexpr std::uint32_t kContentWaitFrames = 10;

// One watched scrolled window: its node and whether a report waits for the next frame.
struct PositionWatch {
  // Weak, because the handlers holding this watch sit on the window's own adjustments: a strong
  // reference would form a cycle that keeps the window alive.
  WeakRef<GtkWidget> window;
  std::uint64_t node = 0;
  // Set when a report is scheduled and cleared when it runs, so a burst of value changes within
  // one frame costs one event.
  bool pending = false;
};

// Both axes are read when the frame comes, so the event carries the latest values and not those of
// the change that scheduled it. The pending flag is cleared before the dispatch: a scroll caused
// by the event's receiver can then schedule the next report.
gboolean report_position(GtkWidget* widget, GdkFrameClock*, gpointer data) {
  zun_process::ffi_guard([widget, data] {
    PositionWatch& watch = *static_cast<std::shared_ptr<PositionWatch>*>(data)->get();
    watch.pending = false;
    GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(widget);
    const double vertical = gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(window));
    const double horizontal = gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(window));
    dispatch_native_event(watch.node, zun_core::ScrollPosition{vertical, horizontal});
  });
  return G_SOURCE_REMOVE;
}

// Destroy notify of the tick callback. It frees the callback's heap-held share alone; the signal
// handlers keep theirs, so the watch outlives each single report.
void drop_watch_share(gpointer data) {
  zun_process::ffi_guard([data] { delete static_cast<std::shared_ptr<PositionWatch>*>(data); });
}

GtkAdjustment* vertical_of(GtkWidget* window) {
  return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(window));
}
GtkAdjustment* horizontal_of(GtkWidget* window) {
  return gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(window));
}

// The frame callback of a glide: the glide is shared with the callback's data.
template <class Glide>
gboolean glide_frame(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  // Stop stands until tick has returned a step, so a tick that does not complete takes its
  // callback away instead of being called again on the next frame.
  GlideStep step = GlideStep::Stop;
  zun_process::ffi_guard([&] {
    step =
        (*static_cast<std::shared_ptr<Glide>*>(data))->tick(gdk_frame_clock_get_frame_time(clock));
  });
  return step == GlideStep::Continue ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

template <class Glide>
void drop_glide(gpointer data) {
  zun_process::ffi_guard([data] { delete static_cast<std::shared_ptr<Glide>*>(data); });
}

// The callback owns the glide through a heap-held shared pointer, which GTK hands to drop_glide
// when the callback is removed or the widget goes away. A glide can therefore keep plain widget
// pointers: it is ticked only with its window alive.
template <class Glide>
void run_glide(GtkWidget* window, std::shared_ptr<Glide> glide) {
  gtk_widget_add_tick_callback(window, glide_frame<Glide>,
                               new std::shared_ptr<Glide>(std::move(glide)), drop_glide<Glide>);
}

// A glide's frame count is past the limit: it gives the window up.
bool past_frame_limit(GtkWidget* window, std::uint64_t ticket, std::uint32_t frames) {
  // The frame numbered kGlideFrameLimit still runs; the one after it gives up. The ticket is taken
  // out only if it is still this glide's, so a newer glide on the same window is left running.
  if (frames <= kGlideFrameLimit) return false;
  if (glide_current(window, ticket)) end_glide(window);
  return true;
}

void warn_not_at_rest(std::uint32_t frames, double t, double vertical,
                      std::optional<double> horizontal, bool exact, GtkAdjustment* adjustment) {
  ZUN_LOG_WARN(kTarget,
               "scroll glide not at rest after {} frames: t {}, aiming at v {} h {} ({}), v at {} "
               "in {}..{} with page {}",
               frames, t, vertical,
               horizontal ? fmt::format("{}", *horizontal) : std::string("none"),
               exact ? "exact" : "estimated", gtk_adjustment_get_value(adjustment),
               gtk_adjustment_get_lower(adjustment), gtk_adjustment_get_upper(adjustment),
               gtk_adjustment_get_page_size(adjustment));
}

void warn_waiting(std::uint32_t frames) {
  ZUN_LOG_WARN(kTarget, "scroll glide still waiting for its rows' layout after {} frames", frames);
}

// The widget whose size requests a rectangle glide waits for: the scrolled window's child, or
// the child of the viewport GTK put around it.
GtkWidget* content_of(GtkWidget* window) {
  GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(window));
  if (child != nullptr && GTK_IS_VIEWPORT(child))
    child = gtk_viewport_get_child(GTK_VIEWPORT(child));
  return child;
}

// An unset request reads as -1, which the callers' tests for at least 1 skip.
int size_request(GtkWidget* widget, const char* property) {
  int value = -1;
  g_object_get(widget, property, &value, nullptr);
  return value;
}

}  // namespace

// Moves as little as needed to show near..far. With value 100 and page 200, the span 350..400 ends
// past 300, so the target is 200. For the span 350..700, longer than the page, 500 would hide its
// start, so the minimum with near gives 350: the near edge wins. The result is not limited to the
// adjustment's range; see reachable.
double reveal_target(double value, double page_size, double near, double far) noexcept {
  const double target = value + page_size < far ? far - page_size : value;
  return std::min(target, near);
}

// Removes no callback itself: the glide's next tick finds its ticket gone and ends.
// attach_scroll_watch reads the same table to tell whether a glide is running.
void end_glide(GtkWidget* scrolled_window) {
  zun_spec::widget_table_take(glide_tickets().tickets, scrolled_window);
}

// Called at the start of every glide, so the input_watched mark keeps a window from collecting one
// more controller each time.
void end_glides_on_input(GtkWidget* scrolled_window) {
  GlideTickets& glides = glide_tickets();
  if (zun_spec::widget_table_contains(glides.input_watched, scrolled_window)) return;
  zun_spec::widget_table_insert(glides.input_watched, scrolled_window, zun_spec::NoValue{});
  register_scroll_container(scrolled_window);  // its glides keep the UI from settling
  GtkEventController* legacy = gtk_event_controller_legacy_new();
  // The capture phase sees the event on its way down, before a child such as a button can consume
  // it. The handler returns FALSE, so the event still reaches its real receiver.
  gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
  connect_signal(legacy, "event", [](GtkEventControllerLegacy* c, GdkEvent* event) -> gboolean {
    switch (gdk_event_get_event_type(event)) {
      // Pointer motion and keys pass without effect here; scroll keys end a glide through
      // end_glide_for_key in attach_scroll_watch.
      case GDK_BUTTON_PRESS:
      case GDK_SCROLL:
      case GDK_TOUCH_BEGIN:
        end_glide(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c)));
        break;
      default:
        break;
    }
    return FALSE;
  });
  gtk_widget_add_controller(scrolled_window, legacy);
}

// --- easing ---

double glide_progress(std::int64_t frame_time_us, std::int64_t start_us, bool animated) noexcept {
  // Without animation the first moving frame already counts as the last. Otherwise the result runs
  // from 0 at the start frame to 1 once kGlideDurationUs has passed, and stays there for late
  // frames.
  if (!animated) return 1.0;
  const double t =
      static_cast<double>(frame_time_us - start_us) / static_cast<double>(kGlideDurationUs);
  return std::clamp(t, 0.0, 1.0);
}

// Cubic ease-out: fast at first, slow near the end. From 0 to 100, t = 0.5 leaves a rest of 0.5,
// whose cube is 0.125, so the value is 87.5. At t = 1 the result is the target.
double ease_out(double start, double target, double t) noexcept {
  const double rest = 1.0 - t;
  return start + (target - start) * (1.0 - rest * rest * rest);
}

// The last position a value can take is upper minus page: with 0..1000 and page 400, a target of
// 900 becomes 600. Content shorter than the page would put that below lower, and std::clamp
// requires ordered bounds, hence the maximum.
double reachable(GtkAdjustment* adjustment, double target) {
  const double lower = gtk_adjustment_get_lower(adjustment);
  const double last = std::max(
      lower, gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
  return std::clamp(target, lower, last);
}

// Compares with the reachable target, so a glide aimed past the end counts as arrived at the end.
// The half pixel allows for rounding of the value.
bool at_rest(GtkAdjustment* adjustment, double target) {
  return std::abs(gtk_adjustment_get_value(adjustment) - reachable(adjustment, target)) <= 0.5;
}

// --- rectangle glides ---

RectGlide::RectGlide(GtkWidget* scrolled_window, std::uint64_t ticket, GtkWidget* content,
                     RevealRect rect, bool animated)
    : window_(scrolled_window),
      ticket_(ticket),
      content_(content),
      rect_(rect),
      animated_(animated) {}

// Order matters: check the ticket, count the frame, wait for the content's layout, fix the
// targets, then move. A glide whose ticket is stale leaves without touching the table, since the
// entry may belong to a newer glide.
GlideStep RectGlide::tick(std::int64_t frame_time_us) {
  if (!GTK_IS_SCROLLED_WINDOW(window_) || !glide_current(window_, ticket_)) return GlideStep::Stop;
  ++frames_;
  if (past_frame_limit(window_, ticket_, frames_)) return GlideStep::Stop;
  GtkAdjustment* vertical = vertical_of(window_);
  GtkAdjustment* horizontal = horizontal_of(window_);

  // The content still asks for more than the adjustments have: its layout is not through yet.
  GtkWidget* content = content_of(window_);
  // Waits only while the content is the widget seen when the glide began, and for at most
  // kContentWaitFrames frames; after that it goes on with the range it has.
  if (content != nullptr && content == content_ && content_waits_ < kContentWaitFrames) {
    const int height = size_request(content, "height-request");
    const int width = size_request(content, "width-request");
    // An adjustment clamps its value to its range, so moving now would stop short: content
    // requesting 2000 with upper still at 1500 cannot be scrolled to its last part yet. Either
    // axis is enough to wait.
    if ((height >= 1 && height > gtk_adjustment_get_upper(vertical) + 0.5) ||
        (width >= 1 && width > gtk_adjustment_get_upper(horizontal) + 0.5)) {
      ++content_waits_;
      if (frames_ == kGlideWarnFrame) warn_waiting(frames_);
      return GlideStep::Continue;
    }
  }

  // Fixed once, after the wait, because the result depends on the position at that moment. Both
  // targets are set together, so testing the vertical one is enough for both.
  if (!vertical_target_) {
    vertical_target_ =
        reveal_target(gtk_adjustment_get_value(vertical), gtk_adjustment_get_page_size(vertical),
                      rect_.top, rect_.bottom);
    horizontal_target_ =
        reveal_target(gtk_adjustment_get_value(horizontal),
                      gtk_adjustment_get_page_size(horizontal), rect_.left, rect_.right);
  }
  // The clock starts with the first frame that moves, so frames spent waiting do not shorten the
  // animation. That frame has t = 0 when animated and writes the start position back.
  if (!start_time_) {
    start_time_ = frame_time_us;
    start_vertical_ = gtk_adjustment_get_value(vertical);
    start_horizontal_ = gtk_adjustment_get_value(horizontal);
  }
  const double t = glide_progress(frame_time_us, *start_time_, animated_);
  gtk_adjustment_set_value(vertical, ease_out(start_vertical_, *vertical_target_, t));
  gtk_adjustment_set_value(horizontal, ease_out(start_horizontal_, *horizontal_target_, t));
  // If a value does not hold at its target, t stays at 1 and each later frame sets the target
  // again, until it holds or the frame limit ends the glide.
  if (t >= 1.0 && at_rest(vertical, *vertical_target_) &&
      at_rest(horizontal, *horizontal_target_)) {
    end_glide(window_);
    return GlideStep::Stop;
  }
  if (t >= 1.0) settled_ = *vertical_target_;
  if (frames_ == kGlideWarnFrame)
    warn_not_at_rest(frames_, t, *vertical_target_, horizontal_target_, true, vertical);
  return GlideStep::Continue;
}

void glide_to_rect(GtkWidget* scrolled_window, bool animated, const RevealRect& rect) {
  if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window)) return;
  end_glides_on_input(scrolled_window);
  const std::uint64_t ticket = begin_glide(scrolled_window);
  run_glide(scrolled_window,
            std::make_shared<RectGlide>(scrolled_window, ticket, content_of(scrolled_window), rect,
                                        animated));
}

// --- row glides ---

RowGlide::RowGlide(GtkWidget* scrolled_window, std::uint64_t ticket,
                   std::shared_ptr<RowGlideList> list, std::optional<std::uint64_t> target_row,
                   RowAlignment alignment, bool animated)
    : window_(scrolled_window),
      ticket_(ticket),
      list_(std::move(list)),
      target_row_(target_row),
      alignment_(alignment),
      animated_(animated) {}

// Works out where the vertical adjustment should go, in content coordinates. The result is marked
// exact when it rests on a measured row, uniform row heights or the bottom of the range; otherwise
// it is an estimate. No value means the list was asked to bring the row in and the caller must
// wait.
std::optional<RowGlide::Target> RowGlide::aim(GtkAdjustment* adjustment, std::uint64_t rows) {
  const double v = gtk_adjustment_get_value(adjustment);
  const double p = gtk_adjustment_get_page_size(adjustment);
  const double u = gtk_adjustment_get_upper(adjustment);
  const double max = std::max(u - p, 0.0);
  // No target row means the bottom, which the adjustment alone gives.
  if (!target_row_) return Target{max, true};

  // Needs at least one row, or rows - 1 would wrap around; tick leaves on an empty list before it
  // gets here. A target past the end means the last row: 50 in a list of 20 becomes 19.
  const std::uint64_t r = std::min(*target_row_, rows - 1);
  double y = 0.0;
  double h = 0.0;
  bool exact = true;
  if (std::optional<MeasuredRow> measured = list_->measured_row(r)) {
    // The measured y counts from the top of the visible part, so adding the scroll value makes it
    // a content position: 30 at value 500 is 530.
    y = measured->y + v;
    h = measured->height;
  } else {
    // Falls back on the average height: with upper 1000 and 20 rows, each is taken as 50 high and
    // row 5 as starting at 250.
    h = u / static_cast<double>(rows);
    y = static_cast<double>(r) * h;
    exact = list_->uniform_row_heights();
    // The list is asked once per glide. If the row is still unmeasured later, the glide moves by
    // the estimate, and a later layout generation makes it aim again.
    if (!exact && !scroll_requested_) {
      scroll_requested_ = true;
      if (list_->scroll_to_row(r)) return std::nullopt;  // wait for the rows' layout
    }
  }
  const double o = list_->row_offset(r);
  double target = v;
  switch (alignment_) {
    case RowAlignment::Start:
      target = y - o;
      break;
    case RowAlignment::Centre:
      target = y + h / 2.0 - p / 2.0;
      break;
    case RowAlignment::End:
      target = y + h - p;
      break;
    // Keeps the position if the row already shows in full. With v 100, p 400 and o 20, a row at
    // 600 of height 50 ends past 500, so the target is min(580, 250) = 250, its end at the page's
    // end. At height 500 it is min(580, 700) = 580: a row too tall for the page shows its start.
    case RowAlignment::Nearest:
      if (v > y - o)
        target = y - o;
      else if (y + h <= v + p)
        target = v;
      else
        target = std::min(y - o, y + h - p);
      break;
  }
  return Target{std::clamp(target, 0.0, max), exact};
}

GlideStep RowGlide::tick(std::int64_t frame_time_us) {
  if (!GTK_IS_SCROLLED_WINDOW(window_) || !glide_current(window_, ticket_)) return GlideStep::Stop;
  ++frames_;
  if (past_frame_limit(window_, ticket_, frames_)) return GlideStep::Stop;
  // Nothing is measured or moved while the list lays out its rows, but the frame still counts
  // towards the limit.
  if (list_->laying_out()) {
    if (frames_ == kGlideWarnFrame) warn_waiting(frames_);
    return GlideStep::Continue;
  }
  GtkAdjustment* vertical = vertical_of(window_);
  const std::uint64_t rows = list_->row_count();
  // An empty list has nothing to aim at. The glide ends without glide_finished, which is called
  // only on arrival.
  if (rows == 0) {
    end_glide(window_);
    return GlideStep::Stop;
  }

  // Settled a little short of the bottom: the last row is measured again once.
  const double v = gtk_adjustment_get_value(vertical);
  const double p = gtk_adjustment_get_page_size(vertical);
  const double max = std::max(gtk_adjustment_get_upper(vertical) - p, 0.0);
  // Example: settled at 600, range now ending at 600, value 599.2. The gap of 0.8 is too wide for
  // at_rest yet at most a pixel. Dropping the cached target makes the next frame that gets past
  // the layout wait aim anew, and the flag keeps this from repeating.
  if (settled_ && !bottom_corrected_ && std::abs(*settled_ - max) < 1e-9 && max - v >= 0.5 &&
      max - v <= 1.0) {
    std::optional<MeasuredRow> last = list_->measured_row(rows - 1);
    if (last && last->height <= p && list_->scroll_to_row(rows - 1)) {
      bottom_corrected_ = true;
      cached_.reset();
      return GlideStep::Continue;
    }
  }

  const std::uint64_t generation = list_->layout_generation();
  Target target;
  // A target holds as long as the layout generation does. Aiming anew on every frame would work
  // out a Nearest target from a position the glide itself is moving.
  if (cached_ && cached_->first == generation) {
    target = cached_->second;
  } else {
    std::optional<Target> aimed = aim(vertical, rows);
    // Not cached, so the next frame aims again.
    if (!aimed) {
      if (frames_ == kGlideWarnFrame) warn_waiting(frames_);
      return GlideStep::Continue;
    }
    target = *aimed;
    cached_ = std::make_pair(generation, target);
  }

  // The start stays fixed when a new layout changes the target, so only the end of the curve
  // shifts: from 0 at t = 0.5, a target of 400 gives 350, and 480 gives 420.
  if (!start_time_) {
    start_time_ = frame_time_us;
    start_vertical_ = v;
  }
  const double t = glide_progress(frame_time_us, *start_time_, animated_);
  gtk_adjustment_set_value(vertical, ease_out(start_vertical_, target.value, t));
  // An estimate never ends the glide, even at t = 1: it goes on until an exact target is reached,
  // or the ticket or the frame limit stops it.
  if (target.exact && t >= 1.0) {
    if (at_rest(vertical, target.value)) {
      // The ticket goes first, so a glide begun from within glide_finished keeps its own ticket.
      // The local share holds the list through the call.
      std::shared_ptr<RowGlideList> list = list_;
      end_glide(window_);
      list->glide_finished();
      return GlideStep::Stop;
    }
    settled_ = target.value;
  }
  if (frames_ == kGlideWarnFrame)
    warn_not_at_rest(frames_, t, target.value, std::nullopt, target.exact, vertical);
  return GlideStep::Continue;
}

// True means that a glide was started, not that it arrived; false means nothing was touched.
bool glide_to_row(GtkWidget* scrolled_window, std::shared_ptr<RowGlideList> list,
                  std::optional<std::uint64_t> target_row, RowAlignment alignment, bool animated) {
  if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window) || !list) return false;
  end_glides_on_input(scrolled_window);
  const std::uint64_t ticket = begin_glide(scrolled_window);
  run_glide(scrolled_window, std::make_shared<RowGlide>(scrolled_window, ticket, std::move(list),
                                                        target_row, alignment, animated));
  return true;
}

// --- wheel steps ---

double scroll_step_pixels(double delta, GdkScrollUnit unit, double page_size) noexcept {
  // A wheel unit counts notches, turned into pixels by the page size to the power 2/3: with a page
  // of 1000, one notch is about 100 pixels. Other units are passed on unchanged.
  if (unit == GDK_SCROLL_UNIT_WHEEL) return delta * std::pow(page_size, 2.0 / 3.0);
  return delta;
}

// Returns the movement that really took place after clamping: from 950 in a range ending at 1000,
// a step of 100 returns 50. No value means the adjustment stayed where it was.
std::optional<double> step_adjustment(GtkAdjustment* adjustment, double delta, GdkScrollUnit unit) {
  const double before = gtk_adjustment_get_value(adjustment);
  gtk_adjustment_set_value(
      adjustment,
      before + scroll_step_pixels(delta, unit, gtk_adjustment_get_page_size(adjustment)));
  const double change = gtk_adjustment_get_value(adjustment) - before;
  if (std::abs(change) > std::numeric_limits<double>::epsilon()) return change;
  return std::nullopt;
}

// --- scroll positions ---

void watch_adjustment(GtkWidget* scrolled_window, std::uint64_t node) {
  // One watch serves both adjustments, so a diagonal scroll that changes both within a frame still
  // gives one report.
  auto watch = std::make_shared<PositionWatch>(
      PositionWatch{WeakRef<GtkWidget>(scrolled_window), node, false});
  auto changed = [watch](GtkAdjustment*) {
    GRef<GtkWidget> window = watch->window.upgrade();
    if (!window || watch->pending) return;
    watch->pending = true;
    gtk_widget_add_tick_callback(window.get(), report_position,
                                 new std::shared_ptr<PositionWatch>(watch), drop_watch_share);
  };
  GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(scrolled_window);
  connect_signal(gtk_scrolled_window_get_vadjustment(window), "value-changed", changed);
  connect_signal(gtk_scrolled_window_get_hadjustment(window), "value-changed", changed);
}

// --- scroll phases ---

ScrollPhases::ScrollPhases(std::uint64_t node, std::shared_ptr<LoopClock> clock)
    : node_(node), clock_(std::move(clock)) {}

ScrollPhases::~ScrollPhases() {
  cancel_timer();
}

// Sends an event on every call, even for the phase already held, so callers test the phase first.
// The phase is stored before the dispatch, so a nested call sees the new one.
void ScrollPhases::enter(Phase phase) {
  phase_ = phase;
  dispatch_native_event(node_, zun_core::ScrollPhase{static_cast<std::uint8_t>(phase)});
}

// Zero means no timer is running; the id is cleared before the cancel so it cannot be cancelled
// twice.
void ScrollPhases::cancel_timer() {
  if (const std::uint32_t id = std::exchange(end_timer_, 0); id != 0) clock_->cancel_timer(id);
}

// Each call pushes the end further out, so the phase turns idle only after a full delay without
// another restart. The weak pointer keeps the timer from prolonging the object's life, and
// requires that a shared pointer owns it.
void ScrollPhases::restart_timer(std::uint32_t delay_ms) {
  cancel_timer();
  end_timer_ = clock_->start_timer(delay_ms, [weak = weak_from_this()] {
    std::shared_ptr<ScrollPhases> self = weak.lock();
    if (!self) return;
    self->end_timer_ = 0;  // fired: nothing left to cancel
    if (self->phase_ != Phase::Idle) self->enter(Phase::Idle);
  });
}

// Does not test the phase itself; its callers make sure it is not already idle.
void ScrollPhases::end() {
  cancel_timer();
  enter(Phase::Idle);
}

void ScrollPhases::scroll_begin() {
  gesture_active_ = true;
  if (phase_ != Phase::Scrolling) enter(Phase::Scrolling);
}

// Steps inside a gesture are ignored, as scroll_end closes those. A wheel without begin and end
// has no closing signal, so silence for kWheelEndMs ends it.
void ScrollPhases::scroll() {
  if (gesture_active_) return;
  if (phase_ != Phase::Scrolling) enter(Phase::Scrolling);
  restart_timer(kWheelEndMs);
}

void ScrollPhases::scroll_end() {
  gesture_active_ = false;
  deceleration_expected_ = true;
  // GTK may send decelerate right after scroll-end, so the decision is put off to idle time. If
  // decelerate came, it has cleared the flag and this does nothing; otherwise the scroll ends
  // here.
  clock_->post_idle([weak = weak_from_this()] {
    std::shared_ptr<ScrollPhases> self = weak.lock();
    if (!self || !self->deceleration_expected_) return;
    self->deceleration_expected_ = false;
    if (self->phase_ != Phase::Idle) self->end();
  });
}

void ScrollPhases::decelerate(double velocity_x, double velocity_y) {
  deceleration_expected_ = false;
  if (phase_ == Phase::Idle) return;
  // Uses the combined speed: 3 and 4 give 5 and start the deceleration, while 0.6 and 0.6 give
  // about 0.85 and end the scroll at once.
  if (std::hypot(velocity_x, velocity_y) > 1.0) {
    if (phase_ != Phase::Decelerating) enter(Phase::Decelerating);
    restart_timer(kDecelerationEndMs);
  } else {
    end();
  }
}

void ScrollPhases::touch_begin() {
  touch_active_ = true;
}

// The content may coast on after the finger lifts. Each further value change restarts the timer
// through value_changed, so idle follows once the movement has died down.
void ScrollPhases::touch_end() {
  touch_active_ = false;
  if (phase_ != Phase::Scrolling) return;
  enter(Phase::Decelerating);
  restart_timer(kDecelerationEndMs);
}

void ScrollPhases::scrollbar_released() {
  if (phase_ == Phase::Scrolling) end();
}

// A change during a touch is the finger's drag, and one while decelerating prolongs that phase.
// Others are ignored, so a glide on an idle window starts no scroll phase.
void ScrollPhases::value_changed() {
  if (touch_active_) {
    if (phase_ != Phase::Scrolling) enter(Phase::Scrolling);
  } else if (phase_ == Phase::Decelerating) {
    restart_timer(kDecelerationEndMs);
  }
}

void attach_scroll_controller(GtkWidget* widget, std::uint64_t node,
                              std::shared_ptr<LoopClock> clock) {
  if (widget == nullptr) return;
  auto phases = std::make_shared<ScrollPhases>(node, std::move(clock));
  // The kinetic flag is what makes GTK emit decelerate. The scroll handler returns FALSE, so the
  // widget still scrolls by itself.
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
          GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_KINETIC));
  gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
  connect_signal(scroll, "scroll-begin",
                 [phases](GtkEventControllerScroll*) { phases->scroll_begin(); });
  connect_signal(scroll, "scroll", [phases](GtkEventControllerScroll*, double, double) -> gboolean {
    phases->scroll();
    return FALSE;
  });
  connect_signal(scroll, "scroll-end",
                 [phases](GtkEventControllerScroll*) { phases->scroll_end(); });
  connect_signal(scroll, "decelerate", [phases](GtkEventControllerScroll*, double vx, double vy) {
    phases->decelerate(vx, vy);
  });
  gtk_widget_add_controller(widget, scroll);

  GtkEventController* touches = gtk_event_controller_legacy_new();
  connect_signal(touches, "event",
                 [phases](GtkEventControllerLegacy*, GdkEvent* event) -> gboolean {
                   switch (gdk_event_get_event_type(event)) {
                     case GDK_TOUCH_BEGIN:
                       phases->touch_begin();
                       break;
                     case GDK_TOUCH_END:
                     case GDK_TOUCH_CANCEL:
                       phases->touch_end();
                       break;
                     default:
                       break;
                   }
                   return FALSE;
                 });
  gtk_widget_add_controller(widget, touches);

  // Other widgets have no scrollbars or adjustments to follow, so they get the two controllers
  // above and nothing more.
  if (!GTK_IS_SCROLLED_WINDOW(widget)) return;
  GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(widget);
  for (GtkWidget* bar :
       {gtk_scrolled_window_get_vscrollbar(window), gtk_scrolled_window_get_hscrollbar(window)}) {
    if (bar == nullptr) continue;
    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    connect_signal(presses, "event",
                   [phases](GtkEventControllerLegacy*, GdkEvent* event) -> gboolean {
                     if (gdk_event_get_event_type(event) == GDK_BUTTON_RELEASE)
                       phases->scrollbar_released();
                     return FALSE;
                   });
    gtk_widget_add_controller(bar, presses);
  }
  for (GtkAdjustment* adjustment :
       {gtk_scrolled_window_get_vadjustment(window), gtk_scrolled_window_get_hadjustment(window)})
    connect_signal(adjustment, "value-changed",
                   [phases](GtkAdjustment*) { phases->value_changed(); });
}

// --- scroll watches ---

namespace {

// What the handlers of one watched scrolled window share: until when a change of its value counts
// as the user's (after a scroll key), and whether a touch or a scrollbar press is going on.
struct ScrollWatch {
  WeakRef<GtkWidget> window;
  ScrollWatchHandler on_scroll;
  // In g_get_monotonic_time units; zero lies in the past, so no change counts as key-driven before
  // the first scroll key.
  std::int64_t user_deadline_us = 0;
  bool touching = false;
  bool pressing = false;
};

}  // namespace

// Calls on_scroll for movement the user causes and leaves out movement made by code. Wheel scrolls
// are judged before they take effect; touches, scrollbar drags and keys only set state that the
// value-changed handler reads.
void attach_scroll_watch(GtkWidget* scrolled_window, ScrollWatchHandler on_scroll) {
  auto watch = std::make_shared<ScrollWatch>();
  watch->window = WeakRef<GtkWidget>(scrolled_window);
  watch->on_scroll = std::move(on_scroll);
  GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(scrolled_window);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(window);

  // The edge check: a scroll the window can still follow is the user's.
  GtkEventController* controller =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  connect_signal(controller, "scroll",
                 [watch, adjustment = GRef<GtkAdjustment>::retain(adjustment)](
                     GtkEventControllerScroll*, double, double dy) -> gboolean {
                   GtkAdjustment* a = adjustment.get();
                   const double value = gtk_adjustment_get_value(a);
                   const double lower = gtk_adjustment_get_lower(a);
                   const double last = std::max(
                       gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a), lower);
                   // Half a pixel of slack at each edge: at 0.3 above lower, an upward scroll
                   // counts as unable to move and is not reported.
                   const bool can_move =
                       (dy < 0.0 && value > lower + 0.5) || (dy > 0.0 && value < last - 0.5);
                   if (can_move && watch->on_scroll) watch->on_scroll();
                   return FALSE;
                 });
  gtk_widget_add_controller(scrolled_window, controller);

  GtkEventController* touches = gtk_event_controller_legacy_new();
  connect_signal(touches, "event", [watch](GtkEventControllerLegacy*, GdkEvent* event) -> gboolean {
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_TOUCH_BEGIN) watch->touching = true;
    if (type == GDK_TOUCH_END || type == GDK_TOUCH_CANCEL) watch->touching = false;
    return FALSE;
  });
  gtk_widget_add_controller(scrolled_window, touches);

  if (GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(window)) {
    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    connect_signal(presses, "event",
                   [watch](GtkEventControllerLegacy*, GdkEvent* event) -> gboolean {
                     const GdkEventType type = gdk_event_get_event_type(event);
                     if (type == GDK_BUTTON_PRESS) watch->pressing = true;
                     if (type == GDK_BUTTON_RELEASE) watch->pressing = false;
                     return FALSE;
                   });
    gtk_widget_add_controller(bar, presses);
  }

  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect_signal(
      keys, "key-pressed",
      [watch](GtkEventControllerKey* c, guint keyval, guint, GdkModifierType) -> gboolean {
        GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
        if (std::optional<std::int64_t> deadline = end_glide_for_key(w, keyval))
          watch->user_deadline_us = *deadline;
        return FALSE;
      });
  gtk_widget_add_controller(scrolled_window, keys);

  // A value change during a scroll key's grace time (no glide running) or a touch or scrollbar
  // drag is the user's.
  connect_signal(adjustment, "value-changed", [watch](GtkAdjustment*) {
    GRef<GtkWidget> window = watch->window.upgrade();
    if (!window) return;
    // A running glide also changes the value, so a key's grace time counts only with no ticket in
    // the table. Touch and scrollbar drags count in either case.
    const bool by_key = g_get_monotonic_time() < watch->user_deadline_us &&
                        !zun_spec::widget_table_contains(glide_tickets().tickets, window.get());
    if ((by_key || watch->touching || watch->pressing) && watch->on_scroll) watch->on_scroll();
  });
}

}  // namespace zun_toolkit_gtk::scroll

namespace zun_toolkit_gtk {

void scroll_reveal(GtkWidget* widget, double x, double y, double width, double height,
                   bool animated) {
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
  const scroll::RevealRect rect{x, y, x + width, y + height};
  // Jumps at once with the layout as it is. The glide started below then repeats the reveal from
  // the next frames, which covers content whose new size has not reached the adjustments yet.
  if (!animated) {
    GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(widget);
    struct Axis {
      GtkAdjustment* adjustment;
      double near;
      double far;
    };
    for (const Axis& axis :
         {Axis{gtk_scrolled_window_get_vadjustment(window), rect.top, rect.bottom},
          Axis{gtk_scrolled_window_get_hadjustment(window), rect.left, rect.right}}) {
      const double v = gtk_adjustment_get_value(axis.adjustment);
      const double p = gtk_adjustment_get_page_size(axis.adjustment);
      gtk_adjustment_set_value(axis.adjustment, scroll::reveal_target(v, p, axis.near, axis.far));
    }
  }
  scroll::glide_to_rect(widget, animated, rect);
}

gboolean forward_scroll_to_adjustment(GtkAdjustment* adjustment, double dy, GdkScrollUnit unit,
                                      const std::function<void(double change)>& on_change) {
  if (std::optional<double> change = scroll::step_adjustment(adjustment, dy, unit))
    if (on_change) on_change(*change);
  // Reports the event as handled even when nothing moved, so at the edge it does not pass on to an
  // outer scroller.
  return TRUE;
}

void watch_edge_overshot(GtkWidget* widget, std::uint64_t node) {
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
  connect_signal(widget, "edge-overshot", [node](GtkScrolledWindow*, GtkPositionType edge) {
    if (edge != GTK_POS_TOP) return;  // only a pull down past the top asks for a refresh
    // Sent from idle time, after the signal emission is over, so the receiver may change the
    // widgets freely. Only the node id is captured, not the widget.
    idle_once(
        [node] {
          dispatch_native_event(node, zun_core::ControlValue{"", kPullRefreshEvent, 0.0});
        },
        kPriorityIdle);
  });
}

}  // namespace zun_toolkit_gtk
