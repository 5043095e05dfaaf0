/*
 * Feeds native events to the tree's event pump and checks which handler, module or waiting future
 * receives them. Events enter either through queue_event followed by pump_events, which lets
 * several wait together, or through post_event, whose effects the tests see as soon as it returns.
 * Node events pass the disabled check and gesture routing before they reach a handler, while menu,
 * toolbar, lifecycle and image events go to their own modules. The pump's state belongs to the
 * thread, so each test runs on a fresh one.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/image.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core::tree {
namespace {

using gesture::GestureKind;
using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

// Kinds without a case of their own are shown by their index in the variant, so a test that meets
// one still logs something readable.
std::string describe(const NativeEvent& e) {
  if (const auto* tap = std::get_if<Tap>(&e)) return fmt::format("tap({}, {})", tap->x, tap->y);
  if (const auto* f = std::get_if<FocusChanged>(&e)) return f->focused ? "gained" : "lost";
  if (const auto* t = std::get_if<TextChanged>(&e)) return "text " + t->text;
  if (const auto* p = std::get_if<PressChanged>(&e)) return p->pressed ? "press" : "release";
  return fmt::format("kind {}", e.index());
}

// A window tree whose nodes log what their handlers receive.
struct PumpHarness : TreeHarness {
  // Shared by the listeners of all nodes, so the order of its lines is the order of delivery
  // across nodes.
  Texts log;
  PumpHarness() { install(); }
  void listen(NodeId node, std::string name) {
    // The handler keeps a pointer to this harness, so the harness must stay in place for as long
    // as events can be delivered.
    install_node_handler(node, std::make_shared<std::function<void(const NativeEvent&)>>(
                                   [this, name](const NativeEvent& e) {
                                     log.push_back(name + ": " + describe(e));
                                   }));
    flush_after_tree_call();
  }
};

TEST(EventPump, EventsPostedByHandlersRunInTheSamePumpAfterThoseQueued) {
  on_fresh_thread([] {
    PumpHarness h;
    NodeId a = h.add(h.root(), "zun.label", "a");
    NodeId b = h.add(h.root(), "zun.label", "b");
    h.listen(b, "b");
    install_node_handler(
        a, std::make_shared<std::function<void(const NativeEvent&)>>([&](const NativeEvent& e) {
          h.log.push_back("a: " + describe(e));
          // Only the text "1" triggers the post, and std::get would throw if node a were sent any
          // other kind of event.
          if (std::get<TextChanged>(e).text == "1") post_event(b.to_u64(), TextChanged{"from a"});
        }));
    flush_after_tree_call();
    const std::uint64_t turn = pump_turn();

    // Two events queued before the pump runs; the first handler posts a third.
    queue_event(QueuedEvent{a.to_u64(), TextChanged{"1"}});
    queue_event(QueuedEvent{b.to_u64(), TextChanged{"2"}});
    pump_events();
    // When a's handler posts, b's "2" is already waiting, so the new event lines up behind it.
    EXPECT_EQ(h.log, (Texts{"a: text 1", "b: text 2", "b: text from a"}));
    // All three events count as one turn, including the one posted while the pump was running.
    EXPECT_EQ(pump_turn(), turn + 1);
    EXPECT_FALSE(thread_state().pumping);
  });
}

TEST(EventPump, AFailingHandlerLeavesThePumpAndTheRestWait) {
  on_fresh_thread([] {
    PumpHarness h;
    NodeId a = h.add(h.root(), "zun.label", "a");
    NodeId b = h.add(h.root(), "zun.label", "b");
    install_node_handler(a, std::make_shared<std::function<void(const NativeEvent&)>>(
                                [](const NativeEvent&) { zun::panic("handler failed"); }));
    h.listen(b, "b");
    queue_event(QueuedEvent{a.to_u64(), Click{}});
    queue_event(QueuedEvent{b.to_u64(), TextChanged{"later"}});
    // The failing event has already left the queue when the panic gets out; otherwise the next
    // pump would run into the same panic before reaching b.
    EXPECT_PANIC(pump_events(), "handler failed");
    EXPECT_FALSE(thread_state().pumping);
    EXPECT_TRUE(h.log.empty());
    // The pump cleared its own flag while unwinding, but the reactive turn state is reset here by
    // the caller before pumping again.
    zun_reactive::reset_turn_state();
    pump_events();
    EXPECT_EQ(h.log, Texts{"b: text later"});
  });
}

TEST(EventPump, DeferredCallbacksRunUntilNoneRemain) {
  on_fresh_thread([] {
    Texts order;
    defer_callback([&] {
      order.push_back("first");
      defer_callback([&] { order.push_back("deferred by first"); });
    });
    defer_callback([&] { order.push_back("second"); });
    run_deferred();
    // A callback deferred during the run joins the end of the list, behind "second", and still
    // runs before run_deferred returns.
    EXPECT_EQ(order, (Texts{"first", "second", "deferred by first"}));
    EXPECT_TRUE(thread_state().deferred.read()->empty());
  });
}

TEST(EventPump, AFailingDeferredCallbackKeepsTheOnesAfterIt) {
  on_fresh_thread([] {
    Texts order;
    defer_callback([&] { order.push_back("one"); });
    defer_callback([] { zun::panic("deferred failed"); });
    defer_callback([&] { order.push_back("three"); });
    EXPECT_PANIC(run_deferred(), "deferred failed");
    // The failed callback is not kept for another try, so the second run starts at "three" and
    // does not panic.
    EXPECT_EQ(order, Texts{"one"});
    run_deferred();
    EXPECT_EQ(order, (Texts{"one", "three"}));
  });
}

TEST(EventPump, AFocusGainOnAnotherNodeIsHandledBeforeTheLoss) {
  on_fresh_thread([] {
    PumpHarness h;
    NodeId a = h.add(h.root(), "zun.text_field", "a");
    NodeId b = h.add(h.root(), "zun.text_field", "b");
    h.listen(a, "a");
    h.listen(b, "b");
    // Node a has to hold the focus first, so that the two queued events describe a move from a to
    // b.
    h.ops.set_focused(a, true);
    queue_event(QueuedEvent{a.to_u64(), FocusChanged{false}});
    queue_event(QueuedEvent{b.to_u64(), FocusChanged{true}});
    pump_events();
    // The loss was queued first but is handled second. By then b has the focus, and the late loss
    // of a must not clear it.
    EXPECT_EQ(h.log, (Texts{"b: gained", "a: lost"}));
    EXPECT_EQ(focused_node(), b);
  });
}

TEST(EventPump, InteractionsInsideADisabledSubtreeAreDropped) {
  on_fresh_thread([] {
    PumpHarness h;
    NodeId box = h.add(h.root(), "zun.layout");
    NodeId button = h.add(box, "zun.button", "button");
    h.listen(button, "button");
    h.ops.enable_gesture(button, GestureKind::kPress);
    // The box is disabled and not the button itself, so the drops below come from an ancestor's
    // state.
    h.ops.set_enabled(box, false);
    struct Case {
      NativeEvent event;
      bool delivered;
    };
    const Case cases[] = {
        {Click{}, false},
        {Tap{1, 2}, false},
        {Key{}, false},
        {Scroll{0, 3}, false},
        {Hover{0, 0, 1}, false},
        {Hover{0, 0, kPhaseEnded}, true},  // leaving still passes
        {PressChanged{1, 1, true}, false},
        {TextChanged{"x"}, true},
    };
    for (const Case& c : cases) {
      // Starting from an empty log ties the result to the current event alone.
      h.log.clear();
      post_event(button.to_u64(), c.event);
      EXPECT_EQ(!h.log.empty(), c.delivered) << "kind " << c.event.index();
    }

    // A release always passes: a press that went down before the subtree was disabled ends.
    h.ops.set_enabled(box, true);
    post_event(button.to_u64(), PressChanged{1, 1, true});
    h.ops.set_enabled(box, false);
    h.log.clear();
    post_event(button.to_u64(), PressChanged{1, 1, false});
    // Without this exception the button would have seen a press with no matching release.
    EXPECT_EQ(h.log, Texts{"button: release"});
  });
}

TEST(EventPump, ATapGoesToTheNearestNodeThatHandlesTaps) {
  on_fresh_thread([] {
    PumpHarness h;
    NodeId parent = h.add(h.root(), "zun.layout");
    NodeId child = h.add(parent, "zun.label", "child");
    NodeId other = h.add(h.root(), "zun.label", "other");
    // The child has a handler too, but only the parent declares taps, and that declaration decides
    // the target.
    h.ops.enable_gesture(parent, GestureKind::kTap);
    h.listen(parent, "parent");
    h.listen(child, "child");
    h.listen(other, "other");
    post_event(child.to_u64(), Tap{3, 4});
    post_event(other.to_u64(), Tap{5, 6});  // nobody declared taps: its own target
    EXPECT_EQ(h.log, (Texts{"parent: tap(3, 4)", "other: tap(5, 6)"}));
  });
}

TEST(EventPump, AnApplicationEventGoesToTheFirstRoot) {
  on_fresh_thread([] {
    PumpHarness h;
    h.listen(h.root(), "root");
    post_event(kNoTarget, TextChanged{"app"});
    post_event(NodeId{0, 5}.to_u64(), TextChanged{"no window"});  // version 0 names no node
    // The event for the invalid node is dropped; it does not fall back to the root as kNoTarget
    // does.
    EXPECT_EQ(h.log, Texts{"root: text app"});
  });
}

TEST(EventPump, MenuCommandsRunTheirHandlerOrWarn) {
  on_fresh_thread([] {
    PumpHarness h;
    int ran = 0;
    // The returned id is what links a command to its handler, so the event has to carry exactly
    // this number.
    std::uint64_t id = menu::register_action(zun::make_shared_fn([&] { ++ran; }));
    zun::log::Capture capture;
    post_event(kNoTarget, MenuCommand{id});
    post_event(kNoTarget, MenuCommand{42});
    EXPECT_EQ(ran, 1);
    // One record for two commands shows that the handled one logs nothing.
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, zun::log::Level::Warn);
    EXPECT_EQ(capture.records()[0].target, "zun_core::menu");
    EXPECT_EQ(capture.records()[0].message,
              "menu action 42 has no handler — the build that registered it was disposed and "
              "whatever is still wired to it (an app menu, a context menu, a nav-bar action) was "
              "not updated. The native side needs the NEW id.");
  });
}

TEST(EventPump, ModuleEventsReachTheirModules) {
  on_fresh_thread([] {
    PumpHarness h;
    h.listen(h.root(), "root");
    Texts seen;
    toolbar::set_handler(9, std::make_shared<std::function<void(const toolbar::ItemEvent&)>>(
                                [&](const toolbar::ItemEvent& e) {
                                  seen.push_back(std::get<toolbar::TextChanged>(e).text);
                                }));
    lifecycle::on_lifecycle(lifecycle::LifecyclePhase::DidBecomeActive,
                            zun::make_shared_fn([&] { seen.push_back("active"); }));
    // The 9 matches the id given to set_handler, and the inner event is the toolbar's own
    // TextChanged, not the tree's event of the same name.
    post_event(kNoTarget, ToolbarItem{9, toolbar::TextChanged{"query"}});
    post_event(kNoTarget, Lifecycle{2});
    post_event(kNoTarget, PresentationAnswer{3, std::string("late")});  // nothing pending
    EXPECT_EQ(seen, (Texts{"query", "active"}));
    // The root listens and would have logged a kNoTarget event of the plain text kind, so the
    // empty log shows that these were taken out before node delivery.
    EXPECT_TRUE(h.log.empty());  // none of them reached a node
  });
}

TEST(EventPump, TheObserverSeesEveryPostedEvent) {
  on_fresh_thread([] {
    PumpHarness h;
    NodeId box = h.add(h.root(), "zun.layout");
    NodeId button = h.add(box, "zun.button", "button");
    h.ops.set_enabled(box, false);
    // Holds back the warning that menu command 7 causes, since no handler is registered for it.
    zun::log::Capture quiet;
    std::vector<std::uint64_t> observed;
    set_event_observer(
        [&](std::uint64_t target, const NativeEvent&) { observed.push_back(target); });
    post_event(button.to_u64(), Click{});  // dropped by the pump, seen by the observer
    post_event(kNoTarget, MenuCommand{7});
    EXPECT_EQ(observed, (std::vector<std::uint64_t>{button.to_u64(), kNoTarget}));
    // The observer refers to the local vector, so it has to be removed before that vector goes out
    // of scope.
    set_event_observer(std::nullopt);
    post_event(button.to_u64(), Click{});
    EXPECT_EQ(observed.size(), 2u);
  });
}

TEST(EventPump, TheInputKindBecomesASignal) {
  on_fresh_thread([] {
    PumpHarness h;
    // The signal does not exist until the first pointer event arrives, so readers have to allow
    // for its absence.
    EXPECT_FALSE(thread_state().input_kind);
    post_event(kNoTarget, PointerKindChanged{0});
    ASSERT_TRUE(thread_state().input_kind);
    zun_reactive::Signal<std::uint8_t> kind = *thread_state().input_kind;
    EXPECT_EQ(kind.get_untracked(), 0);
    post_event(kNoTarget, PointerKindChanged{2});
    // Keeping the key means that a handle copied earlier, like kind, sees the later value 2.
    EXPECT_EQ(thread_state().input_kind->key(), kind.key());  // the same signal, updated
    EXPECT_EQ(kind.get_untracked(), 2);
  });
}

TEST(EventPump, GestureStateUpdatesAreRecordedNotDelivered) {
  on_fresh_thread([] {
    PumpHarness h;
    NodeId parent = h.add(h.root(), "zun.layout");
    NodeId child = h.add(parent, "zun.label", "child");
    h.ops.enable_gesture(parent, GestureKind::kDrag);
    h.listen(child, "child");
    h.listen(parent, "parent");
    post_event(child.to_u64(),
               GestureStateUpdate{static_cast<std::uint8_t>(GestureKind::kDrag), 1});
    EXPECT_TRUE(h.log.empty());
    const auto& states = *tree::thread_block<gesture::GestureBlock>().states.read();
    // The update was posted to the child but is stored under the parent, the nearest node that has
    // the drag gesture enabled.
    ASSERT_TRUE(states.contains(parent.to_u64()));
    EXPECT_TRUE(states.at(parent.to_u64()).last_recorded);
  });
}

TEST(EventPump, TapsANodeDoesNotKeepBubbleToTheEnclosingTapHandler) {
  on_fresh_thread([] {
    PumpHarness h;
    // outer(Tap) at (0, 0) [ inner(Press) at (10, 20) ]
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId inner = h.add(outer, "zun.label", "inner");
    h.add(outer, "zun.label", "sibling");  // outer is no wrapper of inner
    h.node(outer).frame = Rect{0, 0, 100, 100};
    h.node(inner).frame = Rect{10, 20, 30, 30};
    h.ops.enable_gesture(outer, GestureKind::kTap);
    h.ops.enable_gesture(inner, GestureKind::kPress);
    h.listen(outer, "outer");
    h.listen(inner, "inner");

    // The toolkit recognises inner's presses natively: inner keeps its taps.
    post_event(inner.to_u64(), Tap{1, 2});
    // The outer node declares taps and inner declares only presses, yet the tap stays on inner
    // while its presses are recognised natively.
    EXPECT_EQ(h.log, Texts{"inner: tap(1, 2)"});

    // Once the framework recognises presses on inner, which has no tap handler, its taps go to
    // the enclosing tap handler, in that node's coordinates; presses stay where they are.
    gesture::configure_kind(inner.to_u64(), static_cast<std::uint8_t>(GestureKind::kPress), true);
    h.log.clear();
    post_event(inner.to_u64(), Tap{1, 2});
    Texts taps;
    // Other lines in the log are ignored, so the check covers only where the tap went.
    for (const std::string& line : h.log) {
      if (line.find("tap") != std::string::npos) taps.push_back(line);
    }
    // Inner sits at (10, 20) inside outer, so its point (1, 2) becomes (10 + 1, 20 + 2).
    EXPECT_EQ(taps, Texts{"outer: tap(11, 22)"});
    h.log.clear();
    post_event(inner.to_u64(), PressChanged{1, 2, true});
    EXPECT_EQ(h.log, Texts{"inner: press"});
  });
}

TEST(ImageResults, AnImageNobodyTakesIsReleasedNowOrAtTheNextPumpTurn) {
  on_fresh_thread([] {
    PumpHarness h;
    // Builds a completion whose request has already been given up, so nobody is left to own the
    // image handle when it arrives.
    auto abandoned = [] {
      auto pending = std::make_shared<image::PendingRequest<ImageHandleResult>>();
      pending->abandoned = true;
      return image::DecodeCompletion{pending, nullptr};
    };
    image::register_decode(1, abandoned());
    image::register_decode(2, abandoned());
    image::register_decode(3, abandoned());
    // Empties the recorded calls so that the counts below start from zero.
    h.backend->clear();
    post_event(kNoTarget, ImageDecoded{1, zun::Ok(std::uint64_t{77})});
    EXPECT_EQ(h.backend->texts("release_image"), Texts{"release_image(77)"});

    // Completed during a tree call: queued, released when that call's flush pumps.
    bool reentered = false;
    h.backend->on_call = [&](std::string_view op) {
      // The hook acts on the first is_dark call alone. The exchange sits behind the name check, so
      // other operations do not use up that one chance.
      if (op != "is_dark" || std::exchange(reentered, true)) return;
      image::complete_decode(2, zun::Ok(std::uint64_t{88}));
      // The tree is still inside a call here, so image 88 must wait and only the release of 77 is
      // on record.
      EXPECT_EQ(h.backend->texts("release_image").size(), 1u);
    };
    is_dark();
    EXPECT_EQ(h.backend->texts("release_image"), (Texts{"release_image(77)", "release_image(88)"}));

    // An error releases nothing; a waiting future gets the result and its waker.
    post_event(kNoTarget, ImageDecoded{3, zun::Err(std::string("broken"))});
    auto waiting = std::make_shared<image::PendingRequest<ImageHandleResult>>();
    image::register_decode(4, image::DecodeCompletion{waiting, nullptr});
    post_event(kNoTarget, ImageDecoded{4, zun::Ok(std::uint64_t{5})});
    // Still two: the error carried no image, and image 5 now belongs to the waiting request.
    EXPECT_EQ(h.backend->texts("release_image").size(), 2u);
    ASSERT_TRUE(*waiting->result.read());
    EXPECT_EQ((*waiting->result.read())->value(), 5u);
  });
}

// Lives outside the test so that the waker's callback can reach it without a capture; the test
// empties it before use.
std::vector<std::uint64_t> g_woken;

TEST(ImageResults, TheAwaitingFutureTakesItsResultAndADroppedOneLetsTheImageGo) {
  on_fresh_thread([] {
    PumpHarness h;
    g_woken.clear();
    zun_reactive::TaskContext cx{
        zun_reactive::Waker(7, [](std::uint64_t task) { g_woken.push_back(task); })};
    h.backend->clear();

    // Awaited: pending until the completion, which wakes the task; then ready with the result.
    auto [completion, future] = image::awaited_completion<ImageHandleResult>();
    image::register_decode(1, std::move(completion));
    // This first poll also hands over the waker from cx, which is how the completion can later
    // wake task 7.
    EXPECT_FALSE(future.poll(cx));
    post_event(kNoTarget, ImageDecoded{1, zun::Ok(std::uint64_t{5})});
    EXPECT_EQ(g_woken, std::vector<std::uint64_t>{7});
    std::optional<ImageHandleResult> ready = future.poll(cx);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->value(), 5u);

    // Dropped before its completion: the late image goes back to the tree, once; an error
    // releases nothing.
    {
      // The completion moves into the registry while the future stays in this scope, so leaving
      // the scope drops just the waiting side.
      auto [c, f] = image::awaited_completion<ImageHandleResult>();
      image::register_decode(2, std::move(c));
      auto [c3, f3] = image::awaited_completion<ImageHandleResult>();
      image::register_image_export(3, std::move(c3));
    }
    post_event(kNoTarget, ImageDecoded{2, zun::Ok(std::uint64_t{66})});
    post_event(kNoTarget, ImageExported{3, zun::Err(std::string("broken"))});
    EXPECT_EQ(h.backend->texts("release_image"), Texts{"release_image(66)"});

    // Delivered but never taken: released when the future goes, after the tree call it is
    // dropped in when the tree is held.
    {
      auto [c, f] = image::awaited_completion<ImageHandleResult>();
      image::register_image_export(4, std::move(c));
      post_event(kNoTarget, ImageExported{4, zun::Ok(std::uint64_t{77})});
      // The result has been delivered but not polled, and the live future still owns image 77, so
      // the count has not moved.
      EXPECT_EQ(h.backend->texts("release_image").size(), 1u);
    }
    EXPECT_EQ(h.backend->texts("release_image"), (Texts{"release_image(66)", "release_image(77)"}));
    // Declared outside the next block so that the future survives it and can be dropped at a
    // chosen moment inside a tree call.
    std::optional<image::ResultFuture<ImageHandleResult>> held_until_a_tree_call;
    {
      auto [c, f] = image::awaited_completion<ImageHandleResult>();
      image::register_decode(5, std::move(c));
      post_event(kNoTarget, ImageDecoded{5, zun::Ok(std::uint64_t{88})});
      // The moved-from f is destroyed at the end of this block and must not release image 88; the
      // count of two checked in the hook confirms it.
      held_until_a_tree_call.emplace(std::move(f));
    }
    bool dropped = false;
    h.backend->on_call = [&](std::string_view op) {
      if (op != "is_dark" || std::exchange(dropped, true)) return;
      // Dropping the future here happens while the tree is busy, so the release is put off until
      // the call has been flushed.
      held_until_a_tree_call.reset();
      EXPECT_EQ(h.backend->texts("release_image").size(), 2u);
    };
    is_dark();
    EXPECT_EQ(h.backend->texts("release_image"),
              (Texts{"release_image(66)", "release_image(77)", "release_image(88)"}));

    // A record delivered twice keeps the second result.
    auto pending = std::make_shared<image::PendingRequest<ImageHandleResult>>();
    image::deliver_result(image::DecodeCompletion{pending, nullptr},
                          ImageHandleResult(zun::Ok(std::uint64_t{1})));
    image::deliver_result(image::DecodeCompletion{pending, nullptr},
                          ImageHandleResult(zun::Ok(std::uint64_t{2})));
    // Built directly over the shared request, because both deliveries were made without going
    // through a registry.
    image::ResultFuture<ImageHandleResult> twice(pending);
    EXPECT_EQ(twice.poll(cx)->value(), 2u);
  });
}

}  // namespace
}  // namespace zun_core::tree
