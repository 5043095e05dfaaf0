// Property animations of widgets on their frame clocks, the read-back of what a widget presents,
// and the framework's one-shot frame requests.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <zun_core/thread_state.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/animation.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk {

using zun_core::tree::NodeTransform;
using zun_geometry::Rect;
using zun_geometry::Rgba;
using zun_spec::theme::Color;
namespace tree = zun_core::tree;
namespace frames = zun_core::frames;

namespace {

// Linear, and progress is not limited here: from 10 to 20, 0.25 gives 12.5 and 1.1 gives 21. The
// opacity tick clamps its result for that reason.
double mix(double from, double to, double progress) {
  return from + progress * (to - from);
}

Rect mix(const Rect& from, const Rect& to, double p) {
  return Rect{mix(from.x, to.x, p), mix(from.y, to.y, p), mix(from.width, to.width, p),
              mix(from.height, to.height, p)};
}

Rgba mix(const Rgba& from, const Rgba& to, double p) {
  return Rgba{mix(from.red, to.red, p), mix(from.green, to.green, p), mix(from.blue, to.blue, p),
              mix(from.alpha, to.alpha, p)};
}

// The anchor is the target's from the first sample on: only the moving parts are mixed.
SizedTransform mix(const SizedTransform& from, const SizedTransform& to, double p) {
  // Copying the target also brings its width and height, so only the five fields assigned below
  // move between the two ends.
  SizedTransform out = to;
  out.transform.translate_x = mix(from.transform.translate_x, to.transform.translate_x, p);
  out.transform.translate_y = mix(from.transform.translate_y, to.transform.translate_y, p);
  out.transform.scale_x = mix(from.transform.scale_x, to.transform.scale_x, p);
  out.transform.scale_y = mix(from.transform.scale_y, to.transform.scale_y, p);
  out.transform.rotation = mix(from.transform.rotation, to.transform.rotation, p);
  return out;
}

// Advances one channel to the frame time: its value, or none for an idle channel. The finished
// flag tells the caller that this sample yielded the target.
template <class T>
std::optional<T> sample_channel(AnimationChannel<T>& channel, std::int64_t frame_time,
                                bool* finished) {
  *finished = false;
  if (channel.state == ChannelState::kIdle) return std::nullopt;
  double elapsed = 0.0;
  // The clock starts at the first frame that samples the channel, not at the call that set it, so
  // a wait before that frame does not eat into the animation. This first sample is taken at
  // elapsed 0.
  if (channel.state == ChannelState::kPending) {
    channel.state = ChannelState::kRunning;
    channel.start_time = frame_time;
  } else {
    // Frame times are microseconds and the timing is asked in seconds: a start of 5,000,000 and a
    // frame at 5,250,000 give 0.25.
    elapsed = static_cast<double>(frame_time - channel.start_time) / 1e6;
  }
  const zun_spec::animation::AnimationSample at = channel.timing.progress_at(elapsed);
  if (at.finished) {
    // Going idle here makes the next sample of this channel yield none. The target is returned as
    // stored instead of through mix, so the end value carries no rounding.
    channel.state = ChannelState::kIdle;
    *finished = true;
    return channel.to;
  }
  return mix(channel.from, channel.to, at.progress);
}

// Every component of b within a quarter pixel of a's; a NaN difference is more.
bool within_quarter_pixel(const Rect& a, const Rect& b) {
  // The limit itself still counts as near: 10.0 and 10.25 match, 10.0 and 10.5 do not.
  const auto near = [](double x, double y) { return std::fabs(x - y) <= 0.25; };
  return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

const zun_spec::WidgetTable<WidgetAnimation>& records() {
  return animation_table().records;
}

// No user data is passed because the tick finds its state in the table by widget. The callback id
// is dropped too, so an installed tick ends by its own return value or along with the widget.
void add_animation_tick(GtkWidget* widget) {
  gtk_widget_add_tick_callback(widget, animation_tick, nullptr, nullptr);
}

// Starts the widget's tick unless one is installed.
void start_ticking(GtkWidget* widget) {
  if (animation_entry_start(widget)) add_animation_tick(widget);
}

// Null both for a widget without a parent and for one whose parent is some other container.
GtkFixed* fixed_parent(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  return parent != nullptr && GTK_IS_FIXED(parent) ? GTK_FIXED(parent) : nullptr;
}

std::optional<zun_spec::paint::Paint> surface_background(GtkWidget* widget) {
  std::optional<SurfaceEntry> entry =
      zun_spec::widget_table_get(backend_widget_state().surface_styles, widget);
  if (!entry) return std::nullopt;
  return entry->style.background;
}

// The plain colour of a background, when it is one.
const Color* plain_color(const std::optional<zun_spec::paint::Paint>& background) {
  // The pointer leads into the optional that was passed in, so that optional must outlive it.
  // Callers keep the background in a named variable and do not pass a temporary.
  return background ? std::get_if<Color>(&*background) : nullptr;
}

}  // namespace

// Every access to the records passes through here, so the lifetime marker is in place before an
// entry can be made. The walk in any_animation_running depends on it, since it uses the keys as
// live widgets.
AnimationTable& animation_table() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<AnimationTable>();
}

// --- the record's operations ---

bool animation_entry_start(GtkWidget* widget) {
  // True only for the call that turns the flag on. Three channels started before the next frame
  // therefore share one tick; the flag is cleared again by animation_sample.
  return zun_spec::widget_table_update(records(), widget, [](WidgetAnimation& record) {
    return !std::exchange(record.ticking, true);
  });
}

void animation_set_opacity(GtkWidget* widget, double current, double target,
                           const AnimationTiming& timing) {
  zun_spec::widget_table_update(records(), widget, [&](WidgetAnimation& record) {
    // The start time of 0 is a placeholder that sample_channel replaces when it leaves the pending
    // state. Replacing the whole channel also discards an animation that was under way.
    record.opacity = AnimationChannel<double>{ChannelState::kPending, 0, timing, current, target};
  });
}

void animation_set_transform(GtkWidget* widget, const NodeTransform& target, double width,
                             double height, const AnimationTiming& timing) {
  zun_spec::widget_table_update(records(), widget, [&](WidgetAnimation& record) {
    // The start is the last transform applied or sampled, so a new target given halfway continues
    // from where the widget stands. Both ends carry the same new size.
    record.transform = AnimationChannel<SizedTransform>{
        ChannelState::kPending, 0, timing, SizedTransform{record.last_transform, width, height},
        SizedTransform{target, width, height}};
  });
}

void animation_set_transform_now(GtkWidget* widget, const NodeTransform& target) {
  zun_spec::widget_table_update(records(), widget, [&](WidgetAnimation& record) {
    // The value is remembered as the start of a later transition, and the idle state keeps a tick
    // that is still installed from overwriting it.
    record.last_transform = target;
    record.transform.state = ChannelState::kIdle;
  });
}

bool animation_set_frame(GtkWidget* widget, const Rect& frame,
                         const std::optional<AnimationTiming>& timing) {
  return zun_spec::widget_table_update(records(), widget, [&](WidgetAnimation& record) {
    // A first placement has no earlier frame to start from and is never animated. Moves of at most
    // a quarter pixel in each component, such as a width going from 100 to 100.2, are applied
    // directly as well.
    const bool animate =
        record.last_frame && timing && !within_quarter_pixel(*record.last_frame, frame);
    if (animate) {
      // last_frame is left alone here: it holds what is presented, not the target, and moves on
      // only as samples are taken.
      record.frame =
          AnimationChannel<Rect>{ChannelState::kPending, 0, *timing, *record.last_frame, frame};
      return true;
    }
    // False tells the caller to place the widget itself. The frame is recorded first, so that the
    // next change has a start.
    record.last_frame = frame;
    record.frame.state = ChannelState::kIdle;
    return false;
  });
}

void animation_set_background(GtkWidget* widget, BackgroundChannel channel) {
  zun_spec::widget_table_update(
      records(), widget, [&](WidgetAnimation& record) { record.background = std::move(channel); });
}

// Advances the four channels to one frame time and writes sampled transforms and frames back to
// the record, which is what lets a retargeted animation start from the presented value.
AnimationSample animation_sample(WidgetAnimation& record, std::int64_t frame_time) {
  AnimationSample sample;
  bool finished = false;
  sample.opacity = sample_channel(record.opacity, frame_time, &finished);
  if (std::optional<SizedTransform> t = sample_channel(record.transform, frame_time, &finished)) {
    record.last_transform = t->transform;
    sample.transform = std::move(t);
  }
  if (std::optional<Rect> f = sample_channel(record.frame, frame_time, &finished)) {
    record.last_frame = *f;
    sample.frame = f;
  }
  if (std::optional<Rgba> c = sample_channel(record.background, frame_time, &finished)) {
    // sample_channel resets the flag on entry, so here it speaks of the background alone. The last
    // sample hands out the colour as it was given, not its resolved components.
    if (finished && record.background.target)
      sample.background = *record.background.target;
    else
      sample.background = Color(*c);
  }
  // Read after sampling, so a channel that ended in this frame already counts as idle. The final
  // sample thus carries the target values together with running set to false.
  sample.running = record.opacity.state != ChannelState::kIdle ||
                   record.transform.state != ChannelState::kIdle ||
                   record.frame.state != ChannelState::kIdle ||
                   record.background.state != ChannelState::kIdle;
  // This flag and the return value of animation_tick must agree: the tick is removed exactly when
  // the flag is cleared, and the next start_ticking then installs a new one.
  record.ticking = sample.running;
  return sample;
}

std::optional<AnimationSample> animation_sample_at(GtkWidget* widget, std::int64_t frame_time) {
  return zun_spec::widget_table_with_mut(records(), widget, [frame_time](WidgetAnimation& record) {
    return animation_sample(record, frame_time);
  });
}

gboolean animation_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
  return zun_process::ffi_guard([widget, clock]() -> gboolean {
    // The sample is copied out of the table first, so the widget calls below run outside the table
    // access.
    std::optional<AnimationSample> sample =
        animation_sample_at(widget, gdk_frame_clock_get_frame_time(clock));
    if (!sample) return G_SOURCE_REMOVE;
    if (sample->opacity) gtk_widget_set_opacity(widget, std::clamp(*sample->opacity, 0.0, 1.0));
    // Outside a GtkFixed the frame and transform channels still advance and finish, but nothing is
    // applied from them.
    if (GtkFixed* fixed = fixed_parent(widget)) {
      // widget_frame_readback takes the translation from this table, so each sample must be stored
      // as well as shown.
      if (sample->transform)
        zun_spec::widget_table_insert(widget_transforms().transforms, widget,
                                      sample->transform->transform);
      if (sample->frame) place_fixed_child(fixed, widget, *sample->frame);
      if (sample->transform) {
        set_fixed_child_transform(fixed, widget, sample->transform->transform,
                                  sample->transform->width, sample->transform->height);
      }
    }
    if (sample->background)
      set_node_background(widget, zun_spec::paint::Paint(*sample->background));
    return sample->running ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  });
}

// --- the changes ---

bool transition_counts(GtkWidget* widget, const std::optional<AnimationTiming>& transition) {
  // A delay alone is enough: 100 ms of delay with no duration counts, while zero for both does
  // not. For a missing or unmapped widget the change is applied at once.
  return transition && (transition->delay_ms != 0 || transition->duration_ms != 0) &&
         widget != nullptr && gtk_widget_get_mapped(widget);
}

void animate_opacity(GtkWidget* widget, double opacity,
                     const std::optional<AnimationTiming>& transition) {
  if (widget == nullptr) return;
  if (transition_counts(widget, transition)) {
    // The start is the opacity the widget has now, which during a running animation is the last
    // sample.
    animation_set_opacity(widget, gtk_widget_get_opacity(widget), opacity, *transition);
    start_ticking(widget);
    return;
  }
  // Without stopping the channel, a running tick would replace the opacity set below at its next
  // frame. The tick may stay installed for the other channels, and otherwise removes itself at its
  // next run.
  zun_spec::widget_table_with_mut(records(), widget, [](WidgetAnimation& record) {
    record.opacity.state = ChannelState::kIdle;
  });
  gtk_widget_set_opacity(widget, opacity);
}

void animate_frame(GtkFixed* fixed, GtkWidget* widget, const Rect& frame,
                   const std::optional<AnimationTiming>& transition) {
  // animation_set_frame is called even when nothing should animate, because it also records the
  // frame and stops a running channel. An empty timing asks for just that.
  const std::optional<AnimationTiming> timing =
      transition_counts(widget, transition) ? transition : std::nullopt;
  if (!animation_set_frame(widget, frame, timing)) {
    place_fixed_child(fixed, widget, frame);
    return;
  }
  start_ticking(widget);
}

void animate_transform(GtkFixed* fixed, GtkWidget* widget, const NodeTransform& transform,
                       double width, double height,
                       const std::optional<AnimationTiming>& transition) {
  // The animated path does not use the given container: animation_tick looks up the parent at each
  // frame and applies the result there.
  if (transition_counts(widget, transition)) {
    animation_set_transform(widget, transform, width, height, *transition);
    start_ticking(widget);
    return;
  }
  animation_set_transform_now(widget, transform);
  zun_spec::widget_table_insert(widget_transforms().transforms, widget, transform);
  set_fixed_child_transform(fixed, widget, transform, width, height);
}

// Only stops the channel and leaves the colour of the last sample in place, so a caller that wants
// another background has to set it afterwards.
void animation_end_background(GtkWidget* widget) {
  zun_spec::widget_table_with_mut(records(), widget, [](WidgetAnimation& record) {
    record.background.state = ChannelState::kIdle;
  });
}

void animate_background(GtkWidget* widget, const std::optional<zun_spec::paint::Paint>& background,
                        const std::optional<AnimationTiming>& transition) {
  if (widget == nullptr) return;
  if (transition_counts(widget, transition)) {
    const std::optional<zun_spec::paint::Paint> current = surface_background(widget);
    const Color* from = plain_color(current);
    const Color* to = plain_color(background);
    // Only two plain colours can be mixed. When either side is missing or another kind of paint,
    // the new background is set directly.
    if (from != nullptr && to != nullptr) {
      const Rgba from_rgba = zun_spec::theme::resolve_color(*from);
      const Rgba to_rgba = zun_spec::theme::resolve_color(*to);
      // Colours are compared after resolving. Two that resolve alike need no animation, yet the
      // new one is still stored by the direct path below.
      if (from_rgba != to_rgba) {
        BackgroundChannel channel;
        channel.state = ChannelState::kPending;
        channel.timing = *transition;
        channel.from = from_rgba;
        channel.to = to_rgba;
        channel.target = *to;
        animation_set_background(widget, std::move(channel));
        start_ticking(widget);
        return;
      }
    }
  }
  animation_end_background(widget);
  set_node_background(widget, background);
}

// --- read-back ---

PresentedState widget_frame_readback(GtkWidget* widget) {
  // Filled step by step: each early return hands back what is known so far. An unmapped widget
  // reports opacity and background but no frame.
  PresentedState state;
  if (widget == nullptr) return state;
  state.opacity = gtk_widget_get_opacity(widget);
  state.mapped = gtk_widget_get_mapped(widget) != 0;
  state.background = surface_background(widget);
  if (!state.mapped) return state;

  // The frame is reported relative to this widget: the content of the nearest toolbar view, or the
  // root when there is none.
  GtkWidget* content = nullptr;
  if (std::optional<compat::ToolbarView> view = compat::ToolbarView::nearest(widget))
    content = view->content();
  if (content == nullptr) {
    GtkRoot* root = gtk_widget_get_root(widget);
    content = root != nullptr ? GTK_WIDGET(root) : nullptr;
  }
  if (content == nullptr) return state;

  const std::optional<WidgetAnimation> record = zun_spec::widget_table_get(records(), widget);
  // While the frame channel is pending or running, the size comes from the last sample, which may
  // be fractional such as 120.5, whereas GTK's own width and height are whole numbers.
  const bool frame_running =
      record && record->frame.state != ChannelState::kIdle && record->last_frame.has_value();
  double width = frame_running ? record->last_frame->width : gtk_widget_get_width(widget);
  double height = frame_running ? record->last_frame->height : gtk_widget_get_height(widget);

  if (GtkFixed* fixed = fixed_parent(widget)) {
    // The placed origin and the transform's translation, from the fixed layout's own origin.
    graphene_point_t at;
    const graphene_point_t zero = GRAPHENE_POINT_INIT(0.0f, 0.0f);
    if (!gtk_widget_compute_point(GTK_WIDGET(fixed), content, &zero, &at)) return state;
    // A widget without a stored origin or transform counts as placed at zero and not moved.
    const std::array<float, 2> origin = zun_spec::widget_table_get(child_origins().origins, widget)
                                            .value_or(std::array<float, 2>{});
    const NodeTransform transform =
        zun_spec::widget_table_get(widget_transforms().transforms, widget)
            .value_or(NodeTransform{});
    // Only the translation enters; scale and rotation do not change the reported frame. With the
    // container at (10, 20), an origin of (5, 5) and a translation of (3, 0), the result starts at
    // (18, 25).
    state.frame = Rect{at.x + origin[0] + transform.translate_x,
                       at.y + origin[1] + transform.translate_y, width, height};
    return state;
  }
  // Under other parents GTK's computed bounds give the position, while the size stays the one
  // chosen above.
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, content, &bounds)) return state;
  state.frame = Rect{bounds.origin.x, bounds.origin.y, width, height};
  return state;
}

bool any_animation_running() {
  return zun_spec::widget_table_with(
      records(), [](const zun_spec::WidgetMap<WidgetAnimation>& map) {
        // A record whose tick flag is set but whose widget is unmapped does not count as running.
        for (const auto& [key, record] : map) {
          // Entries leave with their widgets (the lifetime marker), so every key is alive.
          if (record.ticking && gtk_widget_get_mapped(GTK_WIDGET(const_cast<void*>(key))))
            return true;
        }
        return false;
      });
}

// --- frame requests ---

namespace {

// One frame request: its id in the framework's tick registry, whether its frame came, and the
// widget whose clock it waits on.
struct FrameRequest {
  std::uint64_t id = 0;
  bool fired = false;
  guint tick = 0;
  WeakRef<GtkWidget> widget;
};

gboolean frame_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  zun_process::ffi_guard([clock, data] {
    // The data is a heap-allocated shared pointer, hence the double dereference. It keeps the
    // request alive for this call even if the handle is already gone.
    FrameRequest& request = **static_cast<std::shared_ptr<FrameRequest>*>(data);
    request.fired = true;
    frames::FrameTickArgs args;
    args.frame_time = static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6;
    // Both the timings and the prediction can be missing; GTK reports an unknown presentation time
    // as 0. The target time then keeps its default.
    if (GdkFrameTimings* timings = gdk_frame_clock_get_current_timings(clock)) {
      const gint64 predicted = gdk_frame_timings_get_predicted_presentation_time(timings);
      if (predicted > 0) args.target_time = static_cast<double>(predicted) / 1e6;
    }
    // A released request is no longer registered: the registry finds nothing to run.
    frames::fire_tick_callback(request.id, args);
  });
  // Removing the tick after its first run is what makes the request one-shot.
  return G_SOURCE_REMOVE;
}

// GTK calls this when the tick is removed or its widget goes away. It frees the tick's share only;
// the request itself lives on while a handle still holds one.
void drop_request_share(gpointer data) {
  zun_process::ffi_guard([data] { delete static_cast<std::shared_ptr<FrameRequest>*>(data); });
}

}  // namespace

frames::FrameHandle request_frame(GtkWidget* widget, frames::TickCallback callback) {
  // Without a widget there is no clock to wait on: the callback is never registered, and the
  // handle returned does nothing.
  if (widget == nullptr) return [] {};
  auto request = std::make_shared<FrameRequest>();
  // Registered before the tick is added, so the id is set by the time frame_tick reads it.
  request->id = frames::register_tick_callback(std::move(callback));
  request->widget = WeakRef<GtkWidget>(widget);
  // The tick gets its own share and the handle below keeps another, so neither depends on how long
  // the other lasts.
  request->tick = gtk_widget_add_tick_callback(
      widget, frame_tick, new std::shared_ptr<FrameRequest>(request), drop_request_share);
  return [request] {
    // The tick stays in place; when it comes it finds nothing registered under the id.
    frames::unregister_tick_callback(request->id);
    request->widget = WeakRef<GtkWidget>();
  };
}

// --- the backend's entry points ---

frames::FrameHandle GtkBackend::request_frame(tree::ElementTree&, const zun_core::Widget& widget,
                                              frames::TickCallback callback) {
  // The qualification is needed: inside the member function the plain name would find the member
  // itself, not the free function.
  return zun_toolkit_gtk::request_frame(gtk_widget_of(widget), std::move(callback));
}

void GtkBackend::set_opacity(tree::ElementTree&, const zun_core::Widget& widget,
                             const std::optional<tree::Transition>& transition, double opacity) {
  // The transition and the opacity change places between the two signatures.
  animate_opacity(gtk_widget_of(widget), opacity, transition);
}

}  // namespace zun_toolkit_gtk
