// Animation frames: subscriptions ticked through the tree's scheduler and the fake backend's
// frame callbacks, their frame information, finishing, pausing, stale ticks, nodes that get a
// native view later, nodes that go, and the backend's tick registry.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core::frames {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A frame a subscription saw, in seconds.
struct Seen {
  std::string who;
  double time = 0.0;
  double delta = 0.0;
  std::optional<double> target;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// An installed tree with the tree's scheduler and a canvas node that owns a widget.
struct Frames {
  TreeHarness h;
  NodeId canvas;
  std::vector<Seen> seen;
  std::size_t fired = 0;  // frame callbacks of the backend fired so far

  Frames() {
    canvas = h.add(h.root(), "zun.canvas", "canvas");
    h.install();
    install_tree_scheduler();
  }
  // A subscription that records its frames and finishes after `frames` of them (0: never).
  std::uint64_t watch(NodeId node, std::string who, int frames = 0) {
    auto count = std::make_shared<int>(0);
    return subscribe(node, [this, who, frames, count](const FrameInfo& info) {
      seen.push_back(
          Seen{who, info.time.count(), info.delta.count(),
               info.target_time ? std::optional(info.target_time->count()) : std::nullopt});
      return frames != 0 && ++*count >= frames;
    });
  }
  std::size_t requests() const { return h.backend->frame_callbacks.size(); }
  int cancels() const { return *h.backend->frame_cancels; }
  // Fires the oldest request not fired yet, as the toolkit's frame clock does.
  void tick(double time, std::optional<double> target = std::nullopt) {
    ASSERT_LT(fired, requests()) << "no tick requested";
    h.backend->frame_callbacks[fired++].call_once(FrameTickArgs{target, time});
  }
};

TEST(Frames, FrameTimesAndDeltas) {
  on_fresh_thread([] {
    Frames f;
    f.watch(f.canvas, "a");
    EXPECT_EQ(f.requests(), 1u);
    f.tick(1.0);
    f.tick(1.5);
    f.tick(1.25);  // the clock went back: the last time stays, delta 0
    f.tick(2.0);
    EXPECT_EQ(
        f.seen,
        (std::vector<Seen>{
            {"a", 1.0, 0.0, {}}, {"a", 1.5, 0.5, {}}, {"a", 1.5, 0.0, {}}, {"a", 2.0, 0.5, {}}}));
    const FramesBlock& block = tree::thread_block<FramesBlock>();
    EXPECT_EQ(block.first_tick_time, 1.0);
    EXPECT_EQ(block.last_tick_time, 2.0);
  });
}

TEST(Frames, TargetTimesThatCannotBeMetAreLeftOut) {
  on_fresh_thread([] {
    Frames f;
    f.watch(f.canvas, "a");
    const double targets[] = {1.0, 1.5, 0.5, -1.0, kInf, kNan};
    for (double target : targets)
      f.tick(1.0, target);
    std::vector<std::optional<double>> got;
    for (const Seen& s : f.seen)
      got.push_back(s.target);
    EXPECT_EQ(got, (std::vector<std::optional<double>>{1.0, 1.5, {}, {}, {}, {}}));
  });
}

TEST(Frames, OneTickPerFrameRunsTheNodesSubscriptionsInOrder) {
  on_fresh_thread([] {
    Frames f;
    NodeId other = f.h.add(f.h.root(), "zun.canvas", "other");
    f.watch(f.canvas, "first");
    f.watch(other, "other");
    f.watch(f.canvas, "second");
    EXPECT_EQ(f.requests(), 2u);  // one per node
    EXPECT_EQ(f.h.backend->texts("request_frame"),
              (std::vector<std::string>{"request_frame(canvas)", "request_frame(other)"}));
    f.tick(1.0);  // the canvas
    EXPECT_EQ(f.seen, (std::vector<Seen>{{"first", 1.0, 0.0, {}}, {"second", 1.0, 0.0, {}}}));
    EXPECT_EQ(f.requests(), 3u);  // the canvas asks for its next frame
  });
}

TEST(Frames, AFinishedSubscriptionIsNotCalledAgainAndTheLastOneStopsTheTicks) {
  on_fresh_thread([] {
    Frames f;
    f.watch(f.canvas, "once", 1);
    f.watch(f.canvas, "twice", 2);
    f.tick(1.0);
    f.tick(2.0);
    EXPECT_EQ(f.seen,
              (std::vector<Seen>{
                  {"once", 1.0, 0.0, {}}, {"twice", 1.0, 0.0, {}}, {"twice", 2.0, 1.0, {}}}));
    EXPECT_EQ(f.requests(), 2u);  // nothing more requested
    EXPECT_EQ(f.cancels(), 0);    // the fired tick needs no cancelling

    // A new subscription starts the ticks again.
    f.watch(f.canvas, "later", 1);
    EXPECT_EQ(f.requests(), 3u);
  });
}

TEST(Frames, AFailingCallbackEndsItsSubscriptionButNotTheOthers) {
  on_fresh_thread([] {
    Frames f;
    subscribe(f.canvas, [](const FrameInfo&) -> bool { throw std::runtime_error("broken"); });
    f.watch(f.canvas, "steady");
    EXPECT_THROW(f.tick(1.0), std::runtime_error);  // the toolkit's guard would log it
    f.tick(2.0);
    EXPECT_EQ(f.seen, (std::vector<Seen>{{"steady", 1.0, 0.0, {}}, {"steady", 2.0, 1.0, {}}}));
  });
}

TEST(Frames, EffectsWrittenInATickRunBeforeTheTickEnds) {
  on_fresh_thread([] {
    Frames f;
    zun_reactive::Signal<int> frame = zun_reactive::create_signal(zun_reactive::root_owner(), 0);
    std::vector<int> effect_runs;
    zun_reactive::create_effect([&] { effect_runs.push_back(frame.get()); });
    zun_reactive::flush_effects();
    subscribe(f.canvas, [&](const FrameInfo&) {
      frame.set(frame.get_untracked() + 1);
      frame.set(frame.get_untracked() + 1);  // one batch: the effect sees both at once
      return false;
    });
    zun_reactive::batch([&] { f.tick(1.0); });  // even inside an outer batch
    EXPECT_EQ(effect_runs, (std::vector<int>{0, 2}));
  });
}

TEST(Frames, PausingCancelsTheTickAndMakesTicksInFlightStale) {
  on_fresh_thread([] {
    Frames f;
    f.watch(f.canvas, "a");
    f.tick(1.0);
    ASSERT_EQ(f.requests(), 2u);
    apply_pause(true);
    EXPECT_EQ(f.cancels(), 1);
    f.tick(2.0);  // arrived anyway: stale, runs nothing, requests nothing
    EXPECT_EQ(f.seen.size(), 1u);
    EXPECT_EQ(f.requests(), 2u);
    EXPECT_TRUE(set_paused(true).empty());  // unchanged

    apply_pause(false);
    EXPECT_EQ(f.requests(), 3u);
    f.tick(5.0);
    EXPECT_EQ(f.seen.back(), (Seen{"a", 5.0, 0.0, {}}));  // starts over after the pause
  });
}

TEST(Frames, ResumingWithoutActiveSubscriptionsRequestsNothing) {
  on_fresh_thread([] {
    Frames f;
    f.watch(f.canvas, "once", 1);
    f.tick(1.0);
    apply_pause(true);
    apply_pause(false);
    EXPECT_EQ(f.requests(), 1u);
    EXPECT_EQ(f.cancels(), 0);
  });
}

TEST(Frames, TickTimesThatAreNoTimesRunNothingAndTheTicksGoOn) {
  on_fresh_thread([] {
    Frames f;
    f.watch(f.canvas, "a");
    for (double time : {-1.0, kNan, kInf, 18446744073709551616.0})
      f.tick(time);
    EXPECT_TRUE(f.seen.empty());
    EXPECT_EQ(f.requests(), 5u);
    f.tick(3.0);
    EXPECT_EQ(f.seen, (std::vector<Seen>{{"a", 3.0, 0.0, {}}}));
  });
}

TEST(Frames, ANodeWithoutAViewTicksOnceItGetsOne) {
  on_fresh_thread([] {
    Frames f;
    NodeId bare = f.h.add(f.h.root(), "zun.layout");
    f.watch(bare, "late");
    EXPECT_EQ(f.requests(), 0u);  // no widget: the tree dropped the tick callback

    tree::with_tree([&](tree::TreeInterface& t) {
      t.adopt_root(bare, f.h.backend->make_widget("adopted"), 100, 100);
    });
    tree::flush_after_tree_call();
    ASSERT_EQ(f.requests(), 1u);
    EXPECT_EQ(f.h.backend->texts("request_frame"),
              (std::vector<std::string>{"request_frame(adopted)"}));
    f.tick(1.0);
    EXPECT_EQ(f.seen, (std::vector<Seen>{{"late", 1.0, 0.0, {}}}));
  });
}

TEST(Frames, ARebuiltWidgetGetsTheTickAgain) {
  on_fresh_thread([] {
    Frames f;
    NodeId label = f.h.add(f.h.root(), "zun.label", "label");
    f.watch(label, "a");
    ASSERT_EQ(f.requests(), 1u);
    f.h.backend->rebuilt_widget = [](std::string_view) { return std::string("selectable"); };
    tree::with_tree([&](tree::TreeInterface& t) { t.set_selectable(label, true); });
    tree::flush_after_tree_call();
    EXPECT_EQ(f.cancels(), 1);  // the old widget's tick
    EXPECT_EQ(f.h.backend->texts("request_frame"),
              (std::vector<std::string>{"request_frame(label)", "request_frame(selectable)"}));
    f.tick(1.0);  // the old request: stale
    f.tick(2.0);
    EXPECT_EQ(f.seen, (std::vector<Seen>{{"a", 2.0, 0.0, {}}}));
  });
}

TEST(Frames, SubscriptionsGoWithTheirNodeOrWindow) {
  on_fresh_thread([] {
    Frames f;
    NodeId box = f.h.add(f.h.root(), "zun.layout");
    NodeId inner = f.h.add(box, "zun.canvas", "inner");
    auto released = std::make_shared<int>(0);
    subscribe(inner, [guard = std::shared_ptr<int>(released.get(), [](int* r) { ++*r; })](
                         const FrameInfo&) { return false; });
    f.watch(f.canvas, "window");
    ASSERT_EQ(f.requests(), 2u);

    tree::remove_node(box);  // the subtree goes; its frames after the tree call
    EXPECT_EQ(*released, 1);
    EXPECT_EQ(f.cancels(), 1);
    EXPECT_FALSE(has_node_frames(inner));

    drop_node_frames(f.canvas);  // as the window code does for a closing window
    EXPECT_EQ(f.cancels(), 2);
    EXPECT_TRUE(tree::thread_block<FramesBlock>().store.read()->subscriptions.empty());
    f.tick(1.0);  // the canvas tick arrives after all: nothing runs
    EXPECT_TRUE(f.seen.empty());
  });
}

TEST(Frames, TheTickRegistryFiresACallbackOnceAndForgetsUnregisteredOnes) {
  on_fresh_thread([] {
    std::vector<double> fired;
    const std::uint64_t first = register_tick_callback(
        [&](const FrameTickArgs& args) { fired.push_back(args.frame_time); });
    const std::uint64_t second =
        register_tick_callback([&](const FrameTickArgs&) { fired.push_back(-1); });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    fire_tick_callback(first, FrameTickArgs{std::nullopt, 0.5});
    fire_tick_callback(first, FrameTickArgs{std::nullopt, 0.75});  // fired already
    unregister_tick_callback(second);
    fire_tick_callback(second, FrameTickArgs{});
    unregister_tick_callback(99);
    EXPECT_EQ(fired, (std::vector<double>{0.5}));
  });
}

TEST(Frames, StaleAndCancelledTicksChangeNothing) {
  on_fresh_thread([] {
    Frames f;
    f.watch(f.canvas, "a");
    EXPECT_TRUE(begin_tick(f.canvas, 7, 1.0).empty());  // another generation
    EXPECT_TRUE(begin_tick(NodeId{1, 99}, 1, 1.0).empty());
    EXPECT_EQ(frame_info(42, 0, 1.0, std::nullopt), std::nullopt);
    finish_subscription(42, 0);
    end_tick(NodeId{1, 99});
    f.tick(1.0);
    EXPECT_EQ(f.seen.size(), 1u);
  });
}

}  // namespace
}  // namespace zun_core::frames
