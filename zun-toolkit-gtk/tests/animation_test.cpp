// Property animations on real widgets and their frame clocks: the records' rules, what the
// sampler yields, what a shown window presents frame by frame, frame requests, and the idle
// answer.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_spec/theme.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/animation.hpp>
#include <zun_toolkit_gtk/idle.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::tree::NodeTransform;
using zun_geometry::Rect;
using zun_geometry::Rgba;
using zun_spec::theme::Color;
using zun_spec::theme::ThemeRole;

// Checks property animations at two depths. Some tests work on animation records directly: a
// setter stores a request in the table under a widget, and animation_sample is then given invented
// frame times, so the results are exact and need no window. Others show real widgets, request
// changes, let the frame clock run until is_idle() and read back what was presented. A channel
// goes from idle to pending on a request, takes its start time from the first sample and is idle
// again after the last one. The final tests cover frame requests and scrolling's part in the idle
// answer.
AnimationTiming timing(std::uint32_t duration_ms, std::uint32_t delay_ms = 0) {
  AnimationTiming t;
  t.duration_ms = duration_ms;
  t.delay_ms = delay_ms;
  return t;
}

constexpr std::int64_t kMs = 1000;            // frame-clock microseconds
constexpr double kOpacityStep = 1.0 / 255.0;  // GTK keeps opacities in bytes

// Returns a copy, or nullopt for a widget without a record. Sampling the copy leaves the table as
// it was, so a test that wants a later setter to see the result has to insert the copy back.
std::optional<WidgetAnimation> record_of(GtkWidget* widget) {
  return zun_spec::widget_table_get(animation_table().records, widget);
}

// A widget that is only a key of the tables.
class Key {
 public:
  // A new label has a floating reference; sinking it makes an owned one for the GRef to hold.
  Key() : widget_(GRef<GtkWidget>::adopt(g_object_ref_sink(gtk_label_new("")))) {}
  // The hooks run in the destructor body, while widget_ still keeps the label alive. A label made
  // later can get the same address, and an entry left under it would read as the new label's own.
  ~Key() { zun_spec::run_widget_removed_hooks(widget_.get()); }
  GtkWidget* get() const { return widget_.get(); }

 private:
  GRef<GtkWidget> widget_;
};

class Animation : public testing::WidgetTest {
 protected:
  // A shown window whose toolbar view's content is a fixed layout.
  GtkWidget* fixed_in_window() {
    compat::ToolbarView view = compat::ToolbarView::create();
    GtkWidget* bar = gtk_label_new("bar");
    // The bar takes at least 30 pixels above the content, so positions in the window and in the
    // content differ in y. A child placed at y 10 would read 40 or more if it were measured from
    // the top of the bar.
    gtk_widget_set_size_request(bar, -1, 30);
    view.add_top_bar(bar);
    GtkWidget* fixed = gtk_fixed_new();
    view.set_content(fixed);
    show(view.widget(), 400, 300);
    return fixed;
  }

  // A child of the fixed layout, placed (its first placement) and mapped.
  GtkWidget* placed_child(GtkWidget* fixed, const Rect& at) {
    GtkWidget* child = gtk_fixed_new();
    gtk_fixed_put(GTK_FIXED(fixed), child, 0, 0);
    place_widget(child, at, std::nullopt);
    // Opacity changes on an unmapped widget are applied at once, so tests of fades need the child
    // mapped first. This is EXPECT and not ASSERT because the function returns a value.
    EXPECT_TRUE(wait_until([child] { return gtk_widget_get_mapped(child); }));
    return child;
  }
};

TEST_F(Animation, AFrameAnimatesOnlyFromAPlacementByMoreThanAQuarterPixel) {
  struct Case {
    const char* what;
    Rect to;
    bool timed;
    bool animates;
  };
  const Rect start{10, 20, 100, 50};
  // The limit itself does not animate: 10.25 - 10 is exactly 0.25 in binary, which is not more
  // than a quarter. A NaN difference compares false with every number, so that case pins down that
  // it counts as a move.
  const Case cases[] = {
      {"0.2 px in x", {10.2, 20, 100, 50}, true, false},
      {"0.25 px in every component", {10.25, 20.25, 100.25, 49.75}, true, false},
      {"0.3 px in x", {10.3, 20, 100, 50}, true, true},
      {"0.3 px in height", {10, 20, 100, 50.3}, true, true},
      {"a NaN component", {std::numeric_limits<double>::quiet_NaN(), 20, 100, 50}, true, true},
      {"far, without timing", {300, 20, 100, 50}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Key key;
    // Timing is passed here too, yet nothing animates, because there is no earlier frame to start
    // from. The call still stores the frame, which the second placement is then measured against.
    EXPECT_FALSE(animation_set_frame(key.get(), start, timing(200))) << "a first placement";
    ASSERT_TRUE(record_of(key.get()));
    EXPECT_EQ(record_of(key.get())->last_frame, start);

    const std::optional<AnimationTiming> t = c.timed ? std::optional(timing(200)) : std::nullopt;
    EXPECT_EQ(animation_set_frame(key.get(), c.to, t), c.animates);
    const WidgetAnimation after = *record_of(key.get());
    if (c.animates) {
      EXPECT_EQ(after.frame.state, ChannelState::kPending);
      EXPECT_EQ(after.frame.from, start);
      EXPECT_EQ(after.last_frame, start) << "the last frame stays until a sample";
    } else {
      EXPECT_EQ(after.frame.state, ChannelState::kIdle);
      // The new frame is stored even when it is too near to animate: after the first case the
      // record holds x 10.2, not 10.
      EXPECT_EQ(after.last_frame, c.to);
    }
  }
}

TEST_F(Animation, TwoTransitionsInOneFrameStartOneTick) {
  Key key;
  // The result tells the caller whether it has to start a tick. The second call finds one already
  // marked as running and returns false, so two transitions in a frame share it.
  EXPECT_TRUE(animation_entry_start(key.get()));
  EXPECT_FALSE(animation_entry_start(key.get()));
  WidgetAnimation record = *record_of(key.get());
  EXPECT_TRUE(record.ticking);
  // Once every channel is over, the next transition starts a tick again.
  animation_sample(record, 0);
  EXPECT_FALSE(record.ticking);
  zun_spec::widget_table_insert(animation_table().records, key.get(), record);
  EXPECT_TRUE(animation_entry_start(key.get()));
}

TEST_F(Animation, TheLastBackgroundSampleIsTheTargetColourItself) {
  const Color role = zun_spec::theme::Color::Role{ThemeRole::Label, 0.5};
  WidgetAnimation record;
  record.background.state = ChannelState::kPending;
  record.background.timing = timing(100);
  record.background.from = Rgba{0, 0, 0, 1};
  record.background.to = Rgba{1, 1, 1, 1};
  // The mixing runs between the plain colours from and to, while target is a different value on
  // purpose: the last sample then shows which of the two it yields.
  record.background.target = role;

  // The start time is arbitrary. The pending channel takes it from the first sample, so only the
  // distances of 50, 100 and 200 ms count.
  const std::int64_t t0 = 5000 * kMs;
  EXPECT_EQ(animation_sample(record, t0).background, Color(Rgba{0, 0, 0, 1}));
  const AnimationSample half = animation_sample(record, t0 + 50 * kMs);
  EXPECT_EQ(half.background, Color(Rgba{0.5, 0.5, 0.5, 1}));
  EXPECT_TRUE(half.running);
  const AnimationSample last = animation_sample(record, t0 + 100 * kMs);
  EXPECT_EQ(last.background, role) << "a role stays a role";
  EXPECT_FALSE(last.running);
  EXPECT_EQ(record.background.state, ChannelState::kIdle);
  EXPECT_FALSE(animation_sample(record, t0 + 200 * kMs).background) << "idle yields nothing";
}

TEST_F(Animation, ATransformStartsFromTheLastOneAndTakesTheTargetsAnchorAtOnce) {
  Key key;
  NodeTransform target;
  target.translate_x = 100;
  target.scale_x = 3;
  target.anchor_x = 0;
  target.anchor_y = 1;
  // No transform was set before, so the animation starts from the identity: translation goes from
  // 0 to 100 and scale from 1 to 3, which gives 50 and 2 at half time. 40 and 20 are the size that
  // travels with the transform.
  animation_set_transform(key.get(), target, 40, 20, timing(100));
  WidgetAnimation record = *record_of(key.get());
  const std::int64_t t0 = 9000 * kMs;

  const AnimationSample first = animation_sample(record, t0);
  ASSERT_TRUE(first.transform);
  // Only the anchor is taken from the target in the first sample; translation and scale are still
  // those of the identity.
  NodeTransform identity_at_anchor;
  identity_at_anchor.anchor_x = 0;
  identity_at_anchor.anchor_y = 1;
  EXPECT_EQ(first.transform->transform, identity_at_anchor);
  EXPECT_EQ(first.transform->width, 40);
  const AnimationSample half = animation_sample(record, t0 + 50 * kMs);
  EXPECT_NEAR(half.transform->transform.translate_x, 50, 1e-9);
  EXPECT_NEAR(half.transform->transform.scale_x, 2, 1e-9);
  EXPECT_EQ(record.last_transform, half.transform->transform) << "the last transform follows";
  EXPECT_EQ(animation_sample(record, t0 + 100 * kMs).transform->transform, target);

  // The next animation starts where this one ended.
  zun_spec::widget_table_insert(animation_table().records, key.get(), record);
  // The samples changed a local copy, so it is the insert above that lets this call see where the
  // animation ended. It now runs from target back to the identity.
  animation_set_transform(key.get(), NodeTransform{}, 40, 20, timing(100));
  EXPECT_EQ(record_of(key.get())->transform.from.transform, target);
}

TEST_F(Animation, ADelayCountsFromTheFirstFrameAfterTheRequest) {
  WidgetAnimation record;
  // 100 ms of delay come before 100 ms of fading. At 90 ms the value is still 0, at 150 ms it is
  // (150 - 100) / 100 = 0.5, and at 200 ms the fade is over.
  record.opacity = AnimationChannel<double>{ChannelState::kPending, 0, timing(100, 100), 0.0, 1.0};
  // Were the delay counted from an earlier time near zero, the whole 200 ms would have passed by
  // now and the first sample would already give 1.
  const std::int64_t first_frame = 70000 * kMs;  // long after any request time
  EXPECT_EQ(animation_sample(record, first_frame).opacity, 0.0);
  EXPECT_EQ(animation_sample(record, first_frame + 90 * kMs).opacity, 0.0) << "still delayed";
  EXPECT_NEAR(*animation_sample(record, first_frame + 150 * kMs).opacity, 0.5, 1e-9);
  const AnimationSample last = animation_sample(record, first_frame + 200 * kMs);
  EXPECT_EQ(last.opacity, 1.0);
  EXPECT_FALSE(last.running);
}

TEST_F(Animation, AContainerFadesInAndSlidesOnTheFrameClock) {
  GtkWidget* fixed = fixed_in_window();
  GtkWidget* child = placed_child(fixed, Rect{0, 10, 50, 40});
  animate_opacity(child, 0.0, std::nullopt);
  ASSERT_TRUE(is_idle());

  struct Frame {
    std::int64_t time;
    double opacity;
    double x;
  };
  std::vector<Frame> frames;
  const auto record_frame = [&] {
    PresentedState shown = widget_frame_readback(child);
    // A missing frame is recorded as x -1, which fails the check below that x is above 0 if it
    // happens during the fade.
    frames.push_back({gdk_frame_clock_get_frame_time(gtk_widget_get_frame_clock(child)),
                      shown.opacity, shown.frame ? shown.frame->x : -1.0});
  };
  // The unary plus turns the lambda without captures into the plain function pointer GTK takes;
  // the capturing closure travels through the data pointer.
  const guint watch = gtk_widget_add_tick_callback(
      fixed,
      +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        (*static_cast<decltype(record_frame)*>(data))();
        return G_SOURCE_CONTINUE;
      },
      const_cast<void*>(static_cast<const void*>(&record_frame)), nullptr);

  const AnimationTiming fade = timing(200);
  animate_opacity(child, 1.0, fade);
  place_widget(child, Rect{100, 10, 50, 40}, fade);
  EXPECT_FALSE(is_idle()) << "a mapped widget animates";
  // The main loop has not run since the two requests, so no frame can have sampled them yet.
  EXPECT_EQ(gtk_widget_get_opacity(child), 0.0) << "nothing moves before the first frame";
  ASSERT_TRUE(wait_until([] { return is_idle(); }));
  gtk_widget_remove_tick_callback(fixed, watch);
  // The watch may have run before the last sample of its frame, so the end state is recorded once
  // more by hand.
  record_frame();

  std::vector<Frame> between;
  for (const Frame& f : frames) {
    if (f.opacity > 0.0 && f.opacity < 1.0) between.push_back(f);
  }
  ASSERT_GE(between.size(), 2u) << "frames inside the 200 ms";
  for (std::size_t i = 0; i < between.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(between[i].x, 0.0);
    EXPECT_LT(between[i].x, 100.0);
    // Both channels have the same timing, so x has to be 100 times the opacity: 0.25 goes with 25.
    // One byte step of opacity is about 0.39 pixels here, which the tolerance of 1 covers.
    EXPECT_NEAR(between[i].x, between[i].opacity * 100.0, 1.0) << "one clock for both";
    if (i > 0) {
      EXPECT_GE(between[i].opacity, between[i - 1].opacity);
    }
  }
  EXPECT_EQ(frames.back().opacity, 1.0);
  EXPECT_EQ(frames.back().x, 100.0);
  const PresentedState end = widget_frame_readback(child);
  ASSERT_TRUE(end.frame);
  EXPECT_EQ(*end.frame, (Rect{100, 10, 50, 40})) << "relative to the toolbar view's content";
  EXPECT_TRUE(end.mapped);
  EXPECT_FALSE(record_of(child)->ticking);
}

TEST_F(Animation, OpacityWithoutACountingTransitionShowsAtOnceAndEndsAFade) {
  GtkWidget* fixed = fixed_in_window();
  GtkWidget* child = placed_child(fixed, Rect{0, 0, 20, 20});

  // A fade during a fade starts from the opacity shown.
  animate_opacity(child, 0.0, std::nullopt);
  animate_opacity(child, 1.0, timing(2000));
  // The long fade makes sure it is still under way when this opacity is reached and the next
  // request interrupts it.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_opacity(child) > 0.02; }));
  const double shown = gtk_widget_get_opacity(child);
  animate_opacity(child, 0.0, timing(2000));
  // No frame runs between reading the opacity and the new request, so the start value can be
  // compared exactly.
  EXPECT_DOUBLE_EQ(record_of(child)->opacity.from, shown);
  EXPECT_EQ(record_of(child)->opacity.state, ChannelState::kPending);

  // Delay and duration 0: at once, and the fade is over.
  animate_opacity(child, 0.4, timing(0, 0));
  EXPECT_NEAR(gtk_widget_get_opacity(child), 0.4, kOpacityStep);
  EXPECT_EQ(record_of(child)->opacity.state, ChannelState::kIdle);
  ASSERT_TRUE(wait_until([] { return is_idle(); }));
  EXPECT_NEAR(gtk_widget_get_opacity(child), 0.4, kOpacityStep);

  // An unmapped widget: at once, finishing its fade.
  animate_opacity(child, 1.0, timing(2000));
  // Hiding the child unmaps it in the middle of the fade to 1.
  gtk_widget_set_visible(child, FALSE);
  EXPECT_TRUE(is_idle()) << "an unmapped widget's fade does not count";
  animate_opacity(child, 0.7, timing(2000));
  // The new value shows although a duration was given. 0.7 * 255 is 178.5, which no byte holds,
  // hence the tolerance of one step.
  EXPECT_NEAR(gtk_widget_get_opacity(child), 0.7, kOpacityStep);
  EXPECT_EQ(record_of(child)->opacity.state, ChannelState::kIdle);

  // A widget without a record gets none from a change at once.
  Key bare;
  // This label was never mapped, so even a timed change is applied at once and leaves nothing to
  // record.
  animate_opacity(bare.get(), 0.5, timing(300));
  EXPECT_FALSE(record_of(bare.get()));
}

TEST_F(Animation, AWidgetOutsideAFixedLayoutFadesButKeepsItsPlace) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* child = gtk_label_new("in a box");
  gtk_box_append(GTK_BOX(box), child);
  show(box);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(child); }));
  // A first placement never animates, so this one only supplies the start for the next call.
  animation_set_frame(child, Rect{0, 0, 10, 10}, std::nullopt);
  ASSERT_TRUE(animation_set_frame(child, Rect{200, 0, 10, 10}, timing(100)));
  animation_set_transform(child, NodeTransform{.translate_x = 40}, 10, 10, timing(100));
  animate_opacity(child, 0.5, timing(100));
  ASSERT_TRUE(wait_until([] { return is_idle(); }));
  EXPECT_NEAR(gtk_widget_get_opacity(child), 0.5, kOpacityStep);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(child, &width, &height);
  // -1 is GTK's value for a size request that is not set.
  EXPECT_EQ(width, -1) << "the frame samples were dropped";
  EXPECT_FALSE(zun_spec::widget_table_contains(widget_transforms().transforms, child));
}

TEST_F(Animation, ABackgroundFadesBetweenPlainColoursOnly) {
  GtkWidget* fixed = fixed_in_window();
  GtkWidget* child = placed_child(fixed, Rect{0, 0, 20, 20});
  const Color red = Rgba{1, 0, 0, 1};
  set_node_background(child, zun_spec::paint::Paint(red));

  // Equal colours do not animate; a theme role resolving elsewhere does, and ends as the role.
  animate_background(child, zun_spec::paint::Paint(Color(Rgba{1, 0, 0, 1})), timing(100));
  EXPECT_TRUE(is_idle());
  const Color role = Color::Role{ThemeRole::Label, std::nullopt};
  // The next step needs two colours that differ once resolved; were the theme's label colour this
  // red, nothing would animate.
  ASSERT_NE(zun_spec::theme::resolve_color(role), (Rgba{1, 0, 0, 1}));
  animate_background(child, zun_spec::paint::Paint(role), timing(100));
  EXPECT_FALSE(is_idle());
  EXPECT_EQ(widget_frame_readback(child).background, zun_spec::paint::Paint(red))
      << "the old colour until the first frame";
  ASSERT_TRUE(wait_until([] { return is_idle(); }));
  EXPECT_EQ(widget_frame_readback(child).background, zun_spec::paint::Paint(role));

  // Without a transition: at once.
  animate_background(child, zun_spec::paint::Paint(red), std::nullopt);
  EXPECT_EQ(widget_frame_readback(child).background, zun_spec::paint::Paint(red));
}

TEST_F(Animation, AFrameRequestRunsOnceAtTheNextFrameUnlessReleased) {
  GtkWidget* fixed = fixed_in_window();
  int released_runs = 0;
  std::vector<double> times;
  zun_core::frames::FrameHandle released =
      request_frame(fixed, [&](const zun_core::frames::FrameTickArgs&) { ++released_runs; });
  // Calling the handle releases the request, here before any frame could run it.
  released();
  zun_core::frames::FrameHandle kept = request_frame(
      fixed,
      [&](const zun_core::frames::FrameTickArgs& args) { times.push_back(args.frame_time); });
  ASSERT_TRUE(wait_until([&] { return !times.empty(); }));
  // One more frame passes: the kept request does not run again, the released one never.
  bool later = false;
  // This request serves as a marker: once it has run, a frame after the first one has passed, and
  // a kept request that repeated would have added a second time.
  zun_core::frames::FrameHandle next =
      request_frame(fixed, [&](const zun_core::frames::FrameTickArgs&) { later = true; });
  ASSERT_TRUE(wait_until([&] { return later; }));
  EXPECT_EQ(times.size(), 1u);
  EXPECT_GT(times[0], 0.0);
  EXPECT_EQ(released_runs, 0);
}

TEST_F(Animation, AVisibleGlideKeepsTheUiFromBeingIdle) {
  GtkWidget* scrolled = gtk_scrolled_window_new();
  show(scrolled);
  register_scroll_container(scrolled);
  ASSERT_TRUE(is_idle());
  scroll::begin_glide(scrolled);
  // No animation was requested in this test, so the glide alone has to turn the idle answer to
  // false.
  EXPECT_FALSE(scroll_settled());
  EXPECT_FALSE(is_idle());
  scroll::end_glide_for_key(scrolled, GDK_KEY_Page_Down);
  EXPECT_TRUE(scroll_settled());
  EXPECT_TRUE(is_idle());
}

}  // namespace
}  // namespace zun_toolkit_gtk
