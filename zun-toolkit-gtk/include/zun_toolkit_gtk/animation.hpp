#pragma once

// Property animations of widgets: when the framework changes a widget's opacity, frame,
// transform or background under a transition, the widget moves from what it shows now to the
// new value on its own frame clock instead of jumping there.
//
// Everything the animator keeps between frames is one WidgetAnimation record per widget, in the
// animation table (a WidgetTable without removal handler; a record goes when its widget is
// discarded). Each record has four channels; a channel is pending from the change that sets it
// until its first sample, running from then on (its start time is that sample's frame time, so
// an animation and its delay start at the first frame after the change), and idle once a sample
// has yielded its target, or when a change without transition replaced it. One frame-tick
// callback per widget (animation_tick) samples every channel of the record on each frame and
// applies the values; it goes when no channel is left running.
//
// The record also keeps the frame and the transform last given to or shown by the widget: a
// widget's first placement is never animated (there is nothing to start from), and a change of a
// quarter pixel or less in every component of the frame is applied at once.

#include <cstdint>
#include <optional>

#include <gtk/gtk.h>

#include <zun_core/frames.hpp>
#include <zun_core/node_transform.hpp>
#include <zun_geometry/color.hpp>
#include <zun_geometry/rect.hpp>
#include <zun_spec/animation.hpp>
#include <zun_spec/paint.hpp>
#include <zun_spec/theme.hpp>
#include <zun_spec/widget_table.hpp>

namespace zun_toolkit_gtk {

using zun_spec::animation::AnimationTiming;

// A channel's state: idle (nothing to animate), pending (set, not sampled yet) or running.
enum class ChannelState : std::uint8_t { kIdle = 0, kPending = 1, kRunning = 2 };

template <class T>
struct AnimationChannel {
  ChannelState state = ChannelState::kIdle;
  std::int64_t start_time = 0;  // frame-clock microseconds of the first sample, while running
  AnimationTiming timing{};
  T from{};
  T to{};
};

// A transform with the widget size its anchor is taken of.
struct SizedTransform {
  zun_core::tree::NodeTransform transform;
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const SizedTransform&, const SizedTransform&) = default;
};

// The background channel: from and to as resolved colours, and the target as the framework gave
// it (a theme role stays a role), which the last sample yields.
struct BackgroundChannel : AnimationChannel<zun_geometry::Rgba> {
  std::optional<zun_spec::theme::Color> target;
};

struct WidgetAnimation {
  std::optional<zun_geometry::Rect> last_frame;  // none until the first placement
  AnimationChannel<double> opacity;
  AnimationChannel<SizedTransform> transform;  // the size is the target's
  AnimationChannel<zun_geometry::Rect> frame;
  BackgroundChannel background;
  zun_core::tree::NodeTransform last_transform;  // where the next transform animation starts
  bool ticking = false;  // a frame-tick callback is installed and has not finished
};

// What one sample of a record yields: a value for each channel that was not idle, and whether
// some channel still runs afterwards.
struct AnimationSample {
  std::optional<double> opacity;
  std::optional<SizedTransform> transform;
  std::optional<zun_geometry::Rect> frame;
  // A literal colour while running; the target colour itself on the last sample.
  std::optional<zun_spec::theme::Color> background;
  bool running = false;
};

struct AnimationTable {
  zun_spec::WidgetTable<WidgetAnimation> records = zun_spec::widget_table_new<WidgetAnimation>();
};

// The thread's animation table, made on first use.
AnimationTable& animation_table();

// --- the record's operations (each takes the widget's record, or a default one, and puts it
// back) ---

// Marks the record as ticking; true when it was not, and the caller then installs one frame-tick
// callback on the widget.
bool animation_entry_start(GtkWidget* widget);
// The opacity channel becomes pending, from the current opacity to the target.
void animation_set_opacity(GtkWidget* widget, double current, double target,
                           const AnimationTiming& timing);
// The transform channel becomes pending, from the last transform to the target.
void animation_set_transform(GtkWidget* widget, const zun_core::tree::NodeTransform& target,
                             double width, double height, const AnimationTiming& timing);
// The last transform becomes the target and the transform channel idle.
void animation_set_transform_now(GtkWidget* widget, const zun_core::tree::NodeTransform& target);
// A new frame: starts a frame animation from the last frame, and answers true, when there is a
// last frame, a timing, and some component moves by more than 0.25; otherwise the frame becomes
// the last frame, the frame channel idle, and the answer is false.
bool animation_set_frame(GtkWidget* widget, const zun_geometry::Rect& frame,
                         const std::optional<AnimationTiming>& timing);
// Replaces the background channel.
void animation_set_background(GtkWidget* widget, BackgroundChannel channel);
// Samples the widget's record at the frame time (microseconds) under an exclusive borrow; none
// for a widget without a record.
std::optional<AnimationSample> animation_sample_at(GtkWidget* widget, std::int64_t frame_time);

// The sampler: advances every channel of the record that is not idle to the frame time and
// answers what they yield. A pending channel starts at this frame (elapsed time 0); a channel
// whose timing is finished yields its target and becomes idle. The frame and the transform
// yielded become the last frame and the last transform.
AnimationSample animation_sample(WidgetAnimation& record, std::int64_t frame_time);

// The frame-tick callback of an animating widget: samples its record at the frame clock's time
// and applies the sample (opacity clamped to 0..1; frame and transform only inside a GtkFixed;
// the background through the widget's surface style). It stays while a channel runs.
gboolean animation_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data);

// --- the changes, as the element tree makes them ---

// Whether a change is animated: a transition is given, its delay or duration is not 0, and the
// widget is mapped.
bool transition_counts(GtkWidget* widget, const std::optional<AnimationTiming>& transition);

// Opacity: fades from the opacity shown now with a counting transition; otherwise ends a running
// fade (creating no record) and sets the opacity at once.
void animate_opacity(GtkWidget* widget, double opacity,
                     const std::optional<AnimationTiming>& transition);
// A frame in a fixed layout: animated as animation_set_frame says, else placed at once.
void animate_frame(GtkFixed* fixed, GtkWidget* widget, const zun_geometry::Rect& frame,
                   const std::optional<AnimationTiming>& transition);
// A transform in a fixed layout: animated from the last transform with a counting transition,
// else applied at once.
void animate_transform(GtkFixed* fixed, GtkWidget* widget,
                       const zun_core::tree::NodeTransform& transform, double width, double height,
                       const std::optional<AnimationTiming>& transition);
// A background: animated with a counting transition when the widget's surface background now and
// the new one are both plain colours whose resolved values differ; otherwise a running background
// animation ends and the new background shows at once.
void animate_background(GtkWidget* widget, const std::optional<zun_spec::paint::Paint>& background,
                        const std::optional<AnimationTiming>& transition);
// Ends a running background animation (creating no record), for a style that replaces the
// whole surface.
void animation_end_background(GtkWidget* widget);

// --- read-back ---

// What a widget presents: its opacity, whether it is mapped, its frame (relative to the content
// of its nearest toolbar view, or to its window's content without one; inside a fixed layout its
// placed origin plus the translation of its transform, and while a frame animation runs the size
// of the frame shown last) and its surface background.
struct PresentedState {
  double opacity = 1.0;
  bool mapped = false;
  std::optional<zun_geometry::Rect> frame;
  std::optional<zun_spec::paint::Paint> background;
};
PresentedState widget_frame_readback(GtkWidget* widget);

// Whether some mapped widget has an animation that is not over.
bool any_animation_running();

// --- frame requests ---

// Runs the callback once at the widget's next frame, with the frame clock's time in seconds (and
// the predicted presentation time when the clock knows it). Calling the handle before then
// cancels it: the frame finds nothing to run.
zun_core::frames::FrameHandle request_frame(GtkWidget* widget,
                                            zun_core::frames::TickCallback callback);

}  // namespace zun_toolkit_gtk
