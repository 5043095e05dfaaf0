/*
 * Checks how code reaches the UI tree held in a per-thread context, and what happens to events and
 * callbacks meanwhile. Most tests run their body through on_fresh_thread, because the context, the
 * event queue and the deferred callbacks belong to a thread and would otherwise leak between
 * tests. A typical test builds a TreeHarness, installs its tree, calls the free functions and then
 * reads what the fake backend, the node handlers or the event observer recorded. The recurring
 * rule is that plain accessors panic when the tree is absent or already in use, while tolerant
 * ones return an empty result. After a call that did reach the tree, queued events are delivered
 * first and deferred callbacks run next.
 */
#include <any>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_spec/updates.hpp>

namespace zun_core::tree {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;
using ThreadRuleInChild = zun::testing::ChildProcessTest;

// The handler keeps a reference to log but its own copy of name, so log must outlive every node
// that holds the handler. An entry is the name plus the index of the event's alternative in the
// variant: for a handler named "root", a Click is logged as "root:0".
NodeHandler recording_handler(Texts& log, std::string name) {
  return std::make_shared<std::function<void(const NativeEvent&)>>(
      [&log, name](const NativeEvent& e) {
        log.push_back(name + ":" + std::to_string(e.index()));
      });
}

TEST(ThreadState, AFreshThreadStartsFromTheDefaults) {
  on_fresh_thread([] {
    EXPECT_FALSE(has_tree());
    ThreadState& ts = thread_state();
    EXPECT_EQ(&ts, thread_state_try());
    EXPECT_FALSE(ts.tree_installed);
    EXPECT_FALSE(ts.events_pending);
    EXPECT_FALSE(ts.pumping);
    EXPECT_EQ(ts.pump_turn, 0u);
    EXPECT_TRUE(ts.pending_events.read()->empty());
    EXPECT_TRUE(ts.deferred.read()->empty());
    EXPECT_FALSE(ts.focused_node);
    // Ids count from 1, which leaves 0 free: spawn_local returns 0 when it starts nothing, as the
    // teardown test below checks.
    EXPECT_EQ(ts.tasks.next_task_id, 1u);
    EXPECT_EQ(ts.tasks.next_presentation_id, 1u);
    EXPECT_EQ(ts.tasks.dialog_mode, present::StoredDialogMode::kNotRead);
    EXPECT_FALSE(ts.tasks.shutting_down);
    // The modules' blocks start from their defaults too.
    const menu::MenuBlock& menus = thread_block<menu::MenuBlock>();
    EXPECT_EQ(menus.next_action_id, 1u);
    EXPECT_EQ(*menus.launcher_menu.read(), std::vector<menu::MenuEntry>{});
    const nav::NavBlock& nav = thread_block<nav::NavBlock>();
    EXPECT_EQ(*nav.last_reported_route.read(), "");
    // The default parameters are an object that exists, not a null pointer, so readers may
    // dereference it before a route has been reported.
    EXPECT_NE(*nav.route_parameters.read(), nullptr);
    EXPECT_FALSE(*thread_block<conformance::ConformanceBlock>().opened_urls.read());
  });
}

TEST(TreeAccess, WithoutATreeFacadesPanicAndTolerantAccessorsAnswerNone) {
  on_fresh_thread([] {
    // Pins the length of the panic text, so rewording the message to another length fails here
    // even though the checks below compare against the constant itself.
    EXPECT_EQ(std::strlen(kNoTree), 37u);
    EXPECT_PANIC(is_dark(), kNoTree);
    EXPECT_PANIC(first_root(), kNoTree);
    EXPECT_PANIC(set_text(NodeId{1, 1}, "x"), kNoTree);

    // A tolerant accessor that does not run flushes nothing, even with events waiting.
    ThreadState& ts = thread_state();
    queue_event(QueuedEvent{kNoTarget, Click{}});
    // queue_event is used here to fill the queue directly, and the flag is raised by hand so that
    // a flush would have a reason to run.
    ts.events_pending = true;
    bool ran = false;
    defer_callback([&] { ran = true; });
    EXPECT_FALSE(is_dark_tolerant());
    EXPECT_FALSE(first_root_tolerant());
    EXPECT_FALSE(try_node_string(NodeId{1, 1}));
    EXPECT_FALSE(set_list_row_width(NodeId{1, 1}, 1, 10.0));
    EXPECT_FALSE(node_info(NodeId{1, 1}));
    EXPECT_TRUE(ts.events_pending);
    EXPECT_EQ(ts.pending_events.read()->size(), 1u);
    EXPECT_FALSE(ran);
    // The event is dropped and the flag lowered first, so run_deferred has only the callback left
    // to handle. That the callback still runs shows the refused accessors had kept it.
    ts.pending_events.write()->clear();
    ts.events_pending = false;
    run_deferred();
    EXPECT_TRUE(ran);
  });
}

TEST(TreeAccess, InsideATreeOperationAccessorsRefuseAndPostsWaitForTheFlush) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId label = h.add(h.root(), "zun.label", "label");
    h.install();
    Texts order;
    install_node_handler(label, recording_handler(order, "handler"));
    // Flushing before the observer is set keeps anything queued by the setup out of the recorded
    // order.
    flush_after_tree_call();
    set_event_observer([&](std::uint64_t, const NativeEvent&) { order.push_back("observer"); });

    // Starts with a value, so the later check for an empty optional passes only if the nested call
    // really answered none.
    std::optional<bool> tolerant_inside = true;
    bool reentered = false;
    h.backend->on_call = [&](std::string_view op) {
      // The hook sees every backend operation. The exchange is reached only for is_dark and
      // returns false just the first time, so the body runs once even if is_dark reaches the
      // backend again.
      if (op != "is_dark" || std::exchange(reentered, true)) return;
      EXPECT_PANIC(is_dark(), zun::kAlreadyBorrowed);
      EXPECT_PANIC(first_root(), zun::kAlreadyBorrowed);
      tolerant_inside = is_dark_tolerant();
      EXPECT_TRUE(has_tree());
      // The tree is in use at this point, so the handlers must wait. The observer does not wait:
      // it is told at posting time, which is why both "observer" entries come before "operation".
      post_event(label.to_u64(), Click{});
      post_event(label.to_u64(), Activated{});
      EXPECT_TRUE(thread_state().events_pending);
      // With the tree in use the callback is deferred; run on the spot, "deferred" would land
      // ahead of "operation".
      run_or_defer([&] { order.push_back("deferred"); });
      order.push_back("operation");
    };
    // The outer call holds the tree while the hook runs, then flushes on its way out, so the
    // handlers and the callback have finished by the time it returns.
    EXPECT_FALSE(is_dark());
    EXPECT_FALSE(tolerant_inside);
    // The two events go out in posting order, before the deferred callback.
    EXPECT_EQ(order,
              (Texts{"observer", "observer", "operation", "handler:0", "handler:2", "deferred"}));
    EXPECT_FALSE(thread_state().events_pending);
    // The observer refers to the local order, so it is removed before that vector goes out of
    // scope.
    set_event_observer(std::nullopt);
  });
}

TEST(TreeAccess, SetTextGoesToTextControlsAndAsAnEventElsewhere) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId field = h.add(h.root(), "zun.text_field", "field");
    NodeId area = h.add(h.root(), "zun.text_area", "area");
    NodeId label = h.add(h.root(), "zun.label", "label");
    NodeId gone = h.add(h.root(), "zun.label", "gone");
    h.install();
    // The node is gone but its id is kept, to show below that text sent to a dead id still reaches
    // the observer.
    remove_node(gone);
    std::vector<std::pair<std::uint64_t, NativeEvent>> posted;
    set_event_observer(
        [&](std::uint64_t target, const NativeEvent& e) { posted.emplace_back(target, e); });
    // Forgets the calls made by the setup, so that calls 0 and 1 below are exactly the two text
    // updates.
    h.backend->clear();

    set_text(field, "one");
    set_text(area, "two");
    ASSERT_EQ(h.backend->calls().size(), 2u);
    // The pointer form of any_cast yields null when the stored type differs, so the assertion
    // after it also proves which kind of update the control received.
    const auto* f = std::any_cast<zun_spec::TextFieldUpdate>(&h.backend->calls()[0].update);
    ASSERT_TRUE(f);
    const auto* ft = std::get_if<zun_spec::TextFieldUpdate::Text>(&f->change);
    ASSERT_TRUE(ft);
    EXPECT_EQ(ft->text, "one");
    EXPECT_FALSE(ft->skip);
    const auto* a = std::any_cast<zun_spec::TextAreaUpdate>(&h.backend->calls()[1].update);
    ASSERT_TRUE(a);
    EXPECT_EQ(std::get<zun_spec::TextAreaUpdate::Text>(a->change).text, "two");
    EXPECT_TRUE(posted.empty());

    Texts delivered;
    install_node_handler(
        label, std::make_shared<std::function<void(const NativeEvent&)>>([&](const NativeEvent& e) {
          delivered.push_back(std::get<ControlValue>(e).text);
        }));
    flush_after_tree_call();
    set_text(label, "three");  // queued while the tree was held: the caller's flush delivers it
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(thread_state().events_pending);
    flush_after_tree_call();
    EXPECT_EQ(delivered, Texts{"three"});
    // Nothing can handle an event for the removed node, but the observer still sees it. It is
    // posted[1] because "three" for the label was posted[0].
    set_text_and_flush(gone, "four");
    const ControlValue expected{"four", "zun:synthesized-text", 0.0};
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], (std::pair<std::uint64_t, NativeEvent>{gone.to_u64(), expected}));
    set_event_observer(std::nullopt);
  });
}

// A tree whose destruction asks the framework for the tree.
struct ProbingTree : ElementTreeOps {
  using ElementTreeOps::ElementTreeOps;
  // The members are still alive in the destructor body, so it can count itself and ask for the
  // tree while install_tree is replacing it. has_tree only reports that a tree is there and
  // answers true, whereas the tolerant accessor needs to use the tree and gets nothing.
  ~ProbingTree() override {
    ++*destroyed;
    seen_tolerant = is_dark_tolerant().has_value();
    seen_has_tree = has_tree();
  }
  // Shared so that a test can keep a copy and read the count after the tree itself is gone.
  std::shared_ptr<int> destroyed = std::make_shared<int>(0);
  // Both flags start at the opposite of what the test expects, so they can only match if the
  // destructor has run.
  static inline bool seen_tolerant = true;
  static inline bool seen_has_tree = false;
};

TEST(TreeAccess, InstallingASecondTreeDestroysTheFirstWhileTheSlotIsHeld) {
  on_fresh_thread([] {
    auto backend = std::make_shared<testing::FakeBackend>();
    auto first = std::make_unique<ProbingTree>(new_tree(backend, backend->make_widget("a"), 1, 1));
    // The counter is copied out before the tree is moved into the slot, since first is null
    // afterwards.
    std::shared_ptr<int> destroyed = first->destroyed;
    install_tree(std::move(first));
    EXPECT_TRUE(has_tree());
    EXPECT_EQ(*destroyed, 0);
    // The replacement is a plain ElementTreeOps, so the count and the two flags can only come from
    // the first tree.
    install_tree(
        std::make_unique<ElementTreeOps>(new_tree(backend, backend->make_widget("b"), 1, 1)));
    EXPECT_EQ(*destroyed, 1);
    EXPECT_FALSE(ProbingTree::seen_tolerant);
    EXPECT_TRUE(ProbingTree::seen_has_tree);
    EXPECT_TRUE(has_tree());
  });
}

TEST(TreeAccess, TolerantAccessorsThatRanFlush) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    Texts order;
    install_node_handler(h.root(), recording_handler(order, "root"));
    queue_event(QueuedEvent{h.root().to_u64(), Click{}});
    mark_tree_dirty();
    defer_callback([&] { order.push_back("deferred"); });
    h.backend->dark = true;
    // Comparing the optional with true checks both that the call ran and that it read the
    // backend's value. Because it ran, the waiting event is delivered and then the callback runs,
    // unlike in the test without a tree.
    EXPECT_EQ(is_dark_tolerant(), true);
    EXPECT_EQ(order, (Texts{"root:0", "deferred"}));
  });
}

TEST(TreeAccess, PaletteAndImageCapabilities) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    h.backend->dark = true;
    // Dividing by 16 is exact in binary floating point, role 4 giving 0.25 for example, so the
    // colours can be compared for equality. A distinct value per role also exposes swapped
    // entries.
    h.backend->role_color = [](std::uint8_t role) {
      return zun_geometry::Rgba{role / 16.0, 0, 0, 1};
    };
    std::optional<ThemePalette> palette = theme_palette();
    ASSERT_TRUE(palette);
    EXPECT_TRUE(palette->dark);
    for (std::size_t role = 0; role < 16; ++role)
      EXPECT_EQ(palette->colors[role].red, role / 16.0);

    h.backend->clear();
    h.backend->capability_level = 2;  // not supported: the formats are not asked for
    EXPECT_EQ(image_capabilities(), (ImageCapabilities{false, false, false}));
    EXPECT_EQ(h.backend->texts(), (Texts{"capability_support(68)", "capability_support(69)"}));
    h.backend->capability_level = 0;
    EXPECT_EQ(image_capabilities(), (ImageCapabilities{true, true, true}));
    // The capability level stays at 0 and only the format list shrinks, so the third flag turning
    // false shows that it depends on the formats.
    h.backend->formats = {1, 5};
    EXPECT_EQ(image_capabilities(), (ImageCapabilities{true, true, false}));
  });
}

TEST(TreeAccess, NodeCreationAndRootEntries) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    NodeId button = create_node_with_handle("zun.button", PieceUpdate{});
    // A layout node has no backend widget: only the button appears among the create_widget calls,
    // and the layout's widget is empty below.
    NodeId layout = create_layout_node(std::make_shared<testing::FnBehavior>(), LayoutProps{});
    attach_child(h.root(), button);
    attach_child(h.root(), layout);
    EXPECT_EQ(h.backend->texts("create_widget"),
              (Texts{"create_widget(zun.button, " + to_string(button) + ")"}));
    EXPECT_EQ(testing::FakeBackend::name_of(h.node(button).widget), "zun.button");
    EXPECT_FALSE(h.node(layout).widget);
    EXPECT_EQ(h.node(layout).kind, "zun.layout");
    EXPECT_EQ(node_kind(button), "zun.button");
    EXPECT_EQ(first_child(h.root()), button);

    NodeId window = h.make("zun.container", "window");
    h.ops.add_root(window, 300, 200);
    ASSERT_EQ(h.tree.roots.size(), 2u);
    // Removing the entry must also remove the node: the root count goes from 2 back to 1 and the
    // window's id is no longer in the node table.
    remove_root_entry(window);
    EXPECT_EQ(h.tree.roots.size(), 1u);
    EXPECT_FALSE(h.tree.nodes.contains(window));
  });
}

TEST(TreeAccess, AncestorHandlersComeNearestFirst) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId inner = h.add(outer, "zun.layout");
    NodeId leaf = h.add(inner, "zun.label", "leaf");
    h.install();
    Texts log;
    install_node_handler(outer, recording_handler(log, "outer"));
    install_node_handler(inner, recording_handler(log, "inner"));
    std::vector<NodeHandler> found;
    // The search climbs from the leaf, so inner is found before outer. Nodes without a handler,
    // such as the harness root, add no entry, which lets the loop below call each one without a
    // null check.
    ancestor_handlers(leaf, found);
    // The handlers are collected first and called only after the flush, outside any tree call.
    flush_after_tree_call();
    for (const NodeHandler& handler : found)
      (*handler)(Click{});
    EXPECT_EQ(log, (Texts{"inner:0", "outer:0"}));
  });
}

TEST(FocusQueue, TakeFocusGainSkipsTheTargetAndKeepsTheRestInOrder) {
  on_fresh_thread([] {
    queue_events({{5, FocusChanged{true}},
                  {6, FocusChanged{false}},
                  {7, Click{}},
                  {8, FocusChanged{true}},
                  {9, FocusChanged{true}}});
    // Target 5 is the one to skip, 6 is a focus loss and 7 is a click, so the first match is 8.
    std::optional<QueuedEvent> taken = take_focus_gain_event(5);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->target, 8u);
    std::vector<std::uint64_t> left;
    for (const QueuedEvent& e : *thread_state().pending_events.read())
      left.push_back(e.target);
    EXPECT_EQ(left, (std::vector<std::uint64_t>{5, 6, 7, 9}));
    EXPECT_EQ(take_focus_gain_event(5)->target, 9u);
    // The only focus gain left is the one for target 5 itself, so there is nothing to take.
    EXPECT_FALSE(take_focus_gain_event(5));
    // Events 5, 6 and 7 are still queued and this thread has no tree to deliver them to.
    thread_state().pending_events.write()->clear();
  });
}

TEST(Conformance, OpenedUrlsAreLoggedOnlyWhileRecording) {
  on_fresh_thread([] {
    EXPECT_FALSE(conformance::record_opened_url("https://a"));
    // No log at all is different from an empty one: this is an empty optional, while a reset with
    // true below gives an empty list.
    EXPECT_FALSE(conformance::opened_urls());
    conformance::reset_opened_urls(true);
    EXPECT_TRUE(conformance::record_opened_url("https://a"));
    EXPECT_TRUE(conformance::record_opened_url("https://b"));
    EXPECT_EQ(conformance::opened_urls(), (Texts{"https://a", "https://b"}));
    conformance::reset_opened_urls(true);
    EXPECT_EQ(conformance::opened_urls(), Texts{});
    conformance::set_recording(false);
    EXPECT_FALSE(conformance::record_opened_url("https://c"));
    EXPECT_FALSE(conformance::record_announcement("hello"));
  });
}

TEST(Conformance, OpeningAnnouncingAndContainingPanicsWriteTheLogs) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    // Before recording nothing is kept, but the URI is still opened and the text announced.
    open_uri("https://before", "");
    with_tree([](TreeInterface& t) { t.announce("before", 0); });
    conformance::set_recording(true);
    // The space is kept as it is, both in the log and in what the backend receives; nothing is
    // escaped on the way.
    open_uri("https://example.org/a b", "");
    // The two escapes are the Unicode marks that isolate text direction; the log must keep them
    // rather than strip them.
    with_tree([](TreeInterface& t) { t.announce("Saved \u2068notes\u2069", 1); });
    EXPECT_EQ(conformance::opened_urls(), (Texts{"https://example.org/a b"}));
    EXPECT_EQ(conformance::announcements(), (Texts{"Saved \u2068notes\u2069"}));
    EXPECT_EQ(h.backend->texts("open_uri"),
              (Texts{"open_uri(https://before)", "open_uri(https://example.org/a b)"}));
    EXPECT_EQ(h.backend->texts("announce").size(), 2u);
    conformance::set_recording(false);

    // Recording of URLs and announcements was just switched off, so the message taken below shows
    // that panic recording does not depend on that switch.
    conformance::install_panic_recording();
    zun::log::Capture quiet;
    // The guard contains the panic, so the test carries on after it. Taking the message empties
    // the slot, which is why the second take finds nothing.
    zun_process::ffi_guard([] { zun::panic("boom"); });
    EXPECT_EQ(conformance::take_panic_message(), "boom");
    EXPECT_EQ(conformance::take_panic_message(), std::nullopt);
    {
      // While the slot is held the failure is only logged.
      auto held = thread_block<conformance::ConformanceBlock>().recorded_panic.write();
      zun_process::ffi_guard([] { zun::panic("while held"); });
    }
    EXPECT_EQ(conformance::take_panic_message(), std::nullopt);
    // Both panics reach the error log, including the one that could not be stored while the slot
    // was held.
    EXPECT_EQ(quiet.messages(zun::log::Level::Error, zun_process::kFfiGuardTarget).size(), 2u);
  });
}

TEST(TreeAccess, AccessibilityLabelAndElementIdAreCopiesAndFlush) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId button = h.add(h.root(), "zun.button", "button");
    NodeId plain = h.add(h.root(), "zun.container");
    h.install();
    set_node_accessibility(button, "save_button");
    with_tree([&](TreeInterface& t) {
      zun_spec::Accessibility update;
      update.label = "Save";
      t.update_accessibility(button, update);
    });
    EXPECT_EQ(accessibility_label(button), "Save");
    EXPECT_EQ(element_id_of(button), "save_button");
    EXPECT_EQ(accessibility_label(plain), std::nullopt);
    EXPECT_EQ(element_id_of(plain), std::nullopt);
    // Same index as the button but another version, so a lookup that ignored the version would
    // wrongly return the button's data.
    const NodeId stale{button.version + 2, button.index};
    EXPECT_EQ(element_id_of(stale), std::nullopt);
    EXPECT_EQ(accessibility_label(stale), std::nullopt);

    bool deferred_ran = false;
    defer_callback([&] { deferred_ran = true; });
    EXPECT_EQ(element_id_of(button), "save_button");
    EXPECT_TRUE(deferred_ran) << "the accessor runs the deferred callbacks after its call";
  });
}

TEST(Conformance, RuntimeDeclarationsAreAppendedOncePerIdentity) {
  on_fresh_thread([] {
    using conformance::Declaration;
    conformance::declare_runtime(Declaration{"a", "lib", "1", false, 1});
    conformance::declare_runtime(Declaration{"b", "lib", "1", true, 2});
    conformance::declare_runtime(Declaration{"a-again", "lib", "1", false, 1});
    // This entry shares only its last field, 2, with the declaration "b", and that is enough for
    // "b" to be left out. "a" has 1 there and is added, while "a-again" repeats 1 and is not, so
    // the first declaration wins. The second append finds both numbers present and adds nothing.
    std::vector<Declaration> list{Declaration{"b-built-in", "other", "2", false, 2}};
    conformance::append_runtime_declarations(list);
    conformance::append_runtime_declarations(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "b-built-in");
    EXPECT_EQ(list[1].id, "a");
  });
}

// The UI thread is claimed once per process, so this runs in a child of its own.
TEST_F(ThreadRuleInChild, OnlyTheUiThreadReachesTheFrameworkContext) {
  TreeHarness h;
  h.install();
  ASSERT_TRUE(claim_ui_thread());
  EXPECT_TRUE(claim_ui_thread());  // again on the same thread
  Texts refused;
  // Starts as true so that the check after the join passes only if the other thread wrote false,
  // meaning both that the claim failed and that the thread does not count as the UI thread.
  bool claimed_elsewhere = true;
  const std::uint64_t root = h.root().to_u64();
  std::thread([&] {
    claimed_elsewhere = claim_ui_thread() || on_ui_thread();
    // Turns each call's panic into its message, so six refusals become six entries that can be
    // compared in one go.
    auto text = [&](auto&& f) { refused.push_back(zun::testing::panic_text(f)); };
    text([] { thread_state(); });                 // the framework context
    text([] { thread_block<nav::NavBlock>(); });  // a module's block
    text([] { present::spawn_local(nullptr); });  // the executor
    text([] { first_root(); });                   // a tree accessor
    text([] { has_tree(); });                     // tolerant ones too
    text([root] { post_event(root, Click{}); });
  }).join();
  EXPECT_FALSE(claimed_elsewhere);
  EXPECT_EQ(refused, Texts(6, kNotUiThread));
  // The UI thread goes on as before.
  EXPECT_TRUE(has_tree());
  EXPECT_EQ(first_root(), h.root());
}

TEST(ThreadState, OnlyTheUiThreadReachesTheFrameworkContext) {
  // The child is chosen by the suite and test name as text, and the suite name is the alias
  // ThreadRuleInChild. Renaming either one means changing this string too. A result of 0 means the
  // child's checks passed.
  EXPECT_EQ(
      zun::testing::run_child("ThreadRuleInChild.OnlyTheUiThreadReachesTheFrameworkContext", {}),
      0);
}

// Destroyed at thread exit after the framework context, which was built after it.
struct AfterTeardown {
  std::function<void()> check;
  // An empty function would throw when called, so an instance whose check was never set does
  // nothing.
  ~AfterTeardown() {
    if (check) check();
  }
};

TEST(ThreadState, AfterTeardownTheTolerantOperationsAnswerNeutrally) {
  bool checked = false;
  bool ran = false;
  std::string facade;
  std::string presentations;
  std::thread([&] {
    // Thread-local objects are destroyed in reverse order of construction. This one must therefore
    // be declared before the harness first touches the framework context, or its check would run
    // while the context still exists.
    thread_local AfterTeardown late;
    TreeHarness h;
    h.install();
    // The check runs after this lambda has returned, so it must not use the harness. The outer
    // locals it writes remain valid because join waits until the thread's destructors are done.
    late.check = [&] {
      checked = thread_state_try() == nullptr && !has_tree();
      // With no context left there is no queue to defer to, so the callback is dropped rather than
      // run.
      run_or_defer([&] { ran = true; });
      post_event(1, Click{});
      checked = checked && present::spawn_local(nullptr) == 0 && present::is_finished(1) &&
                !is_dark_tolerant();
      present::cancel_task(1);
      // The presentation queries report every presentation as finished.
      presentations = zun::testing::panic_text([] {
        if (present::shown_natively(1) != present::Shown::kNotPending || present::oldest_pending())
          zun::panic("a presentation is still pending");
      });
      // A plain accessor still panics, but with the message for a context that is gone rather than
      // the one for a missing tree.
      facade = zun::testing::panic_text([] { is_dark(); });
    };
  }).join();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(ran);
  EXPECT_EQ(presentations, "<no panic>");
  EXPECT_EQ(facade, kThreadStateGone);
}

}  // namespace
}  // namespace zun_core::tree
