#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;
using Texts = std::vector<std::string>;

TEST(RuntimeHooks, ADrainRunsOnALaterTurnAndWaitsForTheEndOfATreeCall) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    TreeHarness h;
    h.install();
    install_launch_hooks();
    auto value = zun_reactive::create_signal(zun_reactive::root_owner(), 0);
    Texts log;
    zun_reactive::create_effect([&] { log.push_back("effect " + std::to_string(value.get())); });
    log.clear();

    value.set(1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(testing::posted_count(), 1u);
    testing::run_posted();
    EXPECT_EQ(log, Texts{"effect 1"});

    // The main loop turns while a tree call holds the tree: the drain waits for its flush.
    bool reentered = false;
    h.backend->on_call = [&](std::string_view op) {
      if (op != "is_dark" || std::exchange(reentered, true)) return;
      value.set(2);
      testing::run_posted();
      EXPECT_EQ(log.size(), 1u);
      log.push_back("operation");
    };
    tree::is_dark();
    EXPECT_EQ(log, (Texts{"effect 1", "operation", "effect 2"}));
  });
}

// A future that completes on its second poll and keeps its waker.
class TwoPolls final : public zun_reactive::LocalFuture {
 public:
  explicit TwoPolls(std::shared_ptr<std::optional<zun_reactive::Waker>> waker)
      : waker_(std::move(waker)) {}
  zun_reactive::Poll poll(zun_reactive::TaskContext& cx) override {
    if (++polls_ == 2) return zun_reactive::Poll::kReady;
    *waker_ = cx.waker;
    return zun_reactive::Poll::kPending;
  }

 private:
  std::shared_ptr<std::optional<zun_reactive::Waker>> waker_;
  int polls_ = 0;
};

TEST(RuntimeHooks, TheLocalSpawnerStartsTasksAndItsHandleCancelsThem) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    install_launch_hooks();
    zun_reactive::LocalSpawner spawner = zun_reactive::local_spawner();
    ASSERT_TRUE(spawner);

    auto waker = std::make_shared<std::optional<zun_reactive::Waker>>();
    zun_reactive::CancelHandle first = (*spawner)(std::make_unique<TwoPolls>(waker));
    ASSERT_TRUE(*waker);  // polled once at once
    const std::uint64_t id = (*waker)->task_id();
    EXPECT_EQ(id, 1u);
    EXPECT_FALSE(present::is_finished(id));
    (*waker)->wake();  // posts the next poll to the UI thread
    EXPECT_FALSE(present::is_finished(id));
    testing::run_posted();
    EXPECT_TRUE(present::is_finished(id));
    first();  // the task is gone already: nothing happens

    auto second_waker = std::make_shared<std::optional<zun_reactive::Waker>>();
    zun_reactive::CancelHandle second = (*spawner)(std::make_unique<TwoPolls>(second_waker));
    EXPECT_EQ((*second_waker)->task_id(), 2u);
    second();
    EXPECT_TRUE(present::is_finished(2));
    (*second_waker)->wake();
    testing::run_posted();  // polling a cancelled task does nothing
    EXPECT_TRUE(present::is_finished(2));

    // Once shutting down, spawning answers task 0 and its handle cancels nothing.
    tree::thread_state().tasks.shutting_down = true;
    auto unpolled = std::make_shared<std::optional<zun_reactive::Waker>>();
    zun_reactive::CancelHandle none = (*spawner)(std::make_unique<TwoPolls>(unpolled));
    EXPECT_FALSE(*unpolled);
    none();
  });
}

// A tree that records the routes handed to it.
struct RouteRecordingTree : tree::ElementTreeOps {
  using ElementTreeOps::ElementTreeOps;
  void op71(std::string_view route) override { published->push_back(std::string(route)); }
  std::shared_ptr<Texts> published = std::make_shared<Texts>();
};

TEST(RuntimeHooks, TheRouteIsPublishedOncePerChange) {
  on_fresh_thread([] {
    auto backend = std::make_shared<testing::FakeBackend>();
    auto tree = std::make_unique<RouteRecordingTree>(
        tree::new_tree(backend, backend->make_widget("root"), 100, 100));
    std::shared_ptr<Texts> published = tree->published;
    tree::install_tree(std::move(tree));
    publish_route_after_drain hook;
    hook();
    hook();  // unchanged: not again
    EXPECT_EQ(*published, Texts{""});
    publish_route_after_drain other;  // each hook compares with what it published itself
    other();
    EXPECT_EQ(published->size(), 2u);
  });
}

TEST(RuntimeHooks, TheRootWindowHandlerTurnsWindowEventsIntoActions) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    TreeHarness h(800, 600);
    h.install();
    install_window_hooks(h.root());

    tree::post_event(h.root().to_u64(), SizeChanged{1300, 700});
    EXPECT_EQ(h.tree.roots.front().width, 1300);
    EXPECT_EQ(h.tree.roots.front().height, 700);
    EXPECT_EQ(ambient::window_record(h.root()).effective.get_untracked(),
              (ambient::SizeClasses{1, 3}));
    tree::post_event(h.root().to_u64(), SizeChanged{599, 479});
    EXPECT_EQ(ambient::window_record(h.root()).effective.get_untracked(),
              (ambient::SizeClasses{0, 0}));

    // Requests reach their signals once registered; before, nothing happens.
    tree::post_event(h.root().to_u64(), UndoRedoRequest{1});
    auto undo = zun_reactive::create_signal(zun_reactive::root_owner(), HistoryCommand::Undo);
    set_history_command_signal(undo);
    tree::post_event(h.root().to_u64(), UndoRedoRequest{1});
    EXPECT_EQ(undo.get_untracked(), HistoryCommand::Redo);

    zun::log::Capture capture;
    tree::post_event(h.root().to_u64(), RouteRequest{"/settings"});
    tree::post_event(h.root().to_u64(), TextChanged{"ignored"});
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].target, "zun_core::nav");
    EXPECT_EQ(capture.records()[0].message, "requested route /settings did not match");
  });
}

TEST(RuntimeHooks, EveryDrainEndsWithALayoutPassWhenOneIsNeeded) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    TreeHarness h(200, 100);
    NodeId label = h.add(h.root(), "zun.label", "label", testing::fixed_size(50, 20));
    h.install();
    install_window_hooks(h.root());
    zun_reactive::flush_effects();
    EXPECT_FALSE(h.tree.needs_layout);
    EXPECT_EQ(h.node(label).frame, (tree::Rect{0, 0, 50, 20}));
    h.backend->clear();
    zun_reactive::flush_effects();  // nothing to lay out
    EXPECT_TRUE(h.backend->texts("place_widget").empty());
  });
}

// A tree that counts its layout passes.
struct LayoutCountingTree : tree::ElementTreeOps {
  using ElementTreeOps::ElementTreeOps;
  void layout_if_needed() override {
    ++*passes;
    ElementTreeOps::layout_if_needed();
  }
  std::shared_ptr<int> passes = std::make_shared<int>(0);
};

TEST(RuntimeHooks, TheWindowHooksAreInstalledOncePerWindowAndGoWithIt) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    auto backend = std::make_shared<testing::FakeBackend>();
    auto owned = std::make_unique<LayoutCountingTree>(
        tree::new_tree(backend, backend->make_widget("root"), 800, 600));
    LayoutCountingTree& t = *owned;
    const NodeId root = t.tree.first_root();
    tree::install_tree(std::move(owned));

    install_window_hooks(root);
    install_window_hooks(root);  // the window is activated again
    EXPECT_EQ(t.handlers(root).size(), 1u);
    zun_reactive::flush_effects();
    EXPECT_EQ(*t.passes, 1);

    // Gone with its window: a drain no longer reaches for the tree.
    remove_window_hooks(root);
    zun_reactive::flush_effects();
    EXPECT_EQ(*t.passes, 1);

    // A new tree installed at a later activation drops the hooks of the old tree's windows; its
    // root (with the same key) gets hooks of its own.
    install_window_hooks(root);
    auto next = std::make_unique<LayoutCountingTree>(
        tree::new_tree(backend, backend->make_widget("root"), 800, 600));
    LayoutCountingTree& second = *next;
    tree::install_tree(std::move(next));
    install_window_hooks(root);
    EXPECT_EQ(second.handlers(root).size(), 1u);
    zun_reactive::flush_effects();
    EXPECT_EQ(*second.passes, 1);
  });
}

TEST(RuntimeHooks, ARemovedAfterDrainHookNoLongerRuns) {
  on_fresh_thread([] {
    int runs = 0;
    std::optional<AfterDrainSubscription> hook;
    hook.emplace(zun::make_shared_fn([&] { ++runs; }));
    zun_reactive::flush_effects();
    EXPECT_EQ(runs, 1);
    AfterDrainSubscription moved = std::move(*hook);
    hook.reset();  // a moved-from subscription removes nothing
    zun_reactive::flush_effects();
    EXPECT_EQ(runs, 2);
    moved.reset();
    zun_reactive::flush_effects();
    EXPECT_EQ(runs, 2);
  });
}

TEST(RuntimeHooks, ASubscriptionThatOutlivesTheRuntimeGoesQuietly) {
  bool ended = false;
  std::thread([&] {
    // Built before the runtime, so destroyed after it at thread exit: its removal must find the
    // runtime gone and do nothing (a panic in a destructor would end the process).
    thread_local std::optional<AfterDrainSubscription> late;
    late.emplace(zun::make_shared_fn([] {}));
    ended = true;
  }).join();
  EXPECT_TRUE(ended);
}

TEST(RuntimeHooks, FrameCallbacksGoToTheNodesWidget) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId canvas = h.add(h.root(), "zun.canvas", "canvas");
    NodeId bare = h.add(h.root(), "zun.layout");
    h.install();
    frames::install_tree_scheduler();
    frames::FrameScheduler scheduler = frames::scheduler();
    ASSERT_TRUE(scheduler);

    std::vector<double> ticks;
    frames::FrameHandle handle = (*scheduler)(
        canvas, [&](const frames::FrameTickArgs& args) { ticks.push_back(args.frame_time); });
    ASSERT_EQ(h.backend->frame_callbacks.size(), 1u);
    h.backend->frame_callbacks[0].call_once(frames::FrameTickArgs{std::nullopt, 1.5});
    EXPECT_EQ(ticks, std::vector<double>{1.5});
    handle();
    EXPECT_EQ(*h.backend->frame_cancels, 1);

    // Without a widget the callback is released and the handle does nothing.
    frames::FrameHandle nothing = (*scheduler)(bare, [&](const frames::FrameTickArgs&) {});
    EXPECT_EQ(h.backend->frame_callbacks.size(), 1u);
    nothing();
    EXPECT_EQ(*h.backend->frame_cancels, 1);
  });
}

}  // namespace
}  // namespace zun_core

namespace zun_core::present {
namespace {

// A future that acts on its own task during a poll, and counts its polls and its destruction.
class SelfActing final : public zun_reactive::LocalFuture {
 public:
  enum class Act { kRepollOnce, kCancel, kRepollThenCancel };
  SelfActing(Act act, std::shared_ptr<int> polls, std::shared_ptr<int> destroyed)
      : act_(act), polls_(std::move(polls)), destroyed_(std::move(destroyed)) {}
  ~SelfActing() override { ++*destroyed_; }
  zun_reactive::Poll poll(zun_reactive::TaskContext& cx) override {
    const std::uint64_t id = cx.waker.task_id();
    EXPECT_FALSE(is_finished(id));  // being polled is not finished
    if (++*polls_ == 1) {
      if (act_ != Act::kCancel) poll_task(id);  // a wake that arrives during the poll
      if (act_ != Act::kRepollOnce) cancel_task(id);
    }
    return zun_reactive::Poll::kPending;
  }

 private:
  Act act_;
  std::shared_ptr<int> polls_;
  std::shared_ptr<int> destroyed_;
};

TEST(LocalTasks, AWakeDuringThePollPollsAgainAndACancelDropsTheFutureAfterIt) {
  testing::on_fresh_thread([] {
    auto polls = std::make_shared<int>(0);
    auto destroyed = std::make_shared<int>(0);
    std::uint64_t id =
        spawn_local(std::make_unique<SelfActing>(SelfActing::Act::kRepollOnce, polls, destroyed));
    EXPECT_EQ(*polls, 2);  // polled again within the same poll_task
    EXPECT_FALSE(is_finished(id));
    EXPECT_FALSE(take_repoll(id));
    cancel_task(id);
    EXPECT_EQ(*destroyed, 1);

    auto cancelled_polls = std::make_shared<int>(0);
    id = spawn_local(
        std::make_unique<SelfActing>(SelfActing::Act::kCancel, cancelled_polls, destroyed));
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(*cancelled_polls, 1);
    EXPECT_EQ(*destroyed, 2);  // dropped when its poll returned, not put back
    EXPECT_TRUE(is_finished(id));
    poll_task(id);
    EXPECT_EQ(*cancelled_polls, 1);

    // Cancelled after a wake during the same poll: the noted re-poll is not done.
    auto woken_polls = std::make_shared<int>(0);
    id = spawn_local(
        std::make_unique<SelfActing>(SelfActing::Act::kRepollThenCancel, woken_polls, destroyed));
    EXPECT_EQ(*woken_polls, 1);
    EXPECT_EQ(*destroyed, 3);
    EXPECT_TRUE(is_finished(id));
    EXPECT_FALSE(take_repoll(id));
  });
}

}  // namespace
}  // namespace zun_core::present
