// The window registry: records and lookups, window events, window state, closing, quitting and
// the window queries.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/testing.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::windows {
namespace {

using WindowsInChild = zun::testing::ChildProcessTest;

using testing::FakeBackend;
using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;
using Texts = std::vector<std::string>;

// Gives a window an owner of its own below the root owner. Removing a window disposes its owner
// and what was created under it, so two windows sharing one would take each other's signals down.
zun_reactive::OwnerKey fresh_owner() {
  return zun_reactive::child_owner_under(zun_reactive::root_owner());
}

// The main window of an installed tree, registered as activation does.
struct App {
  TreeHarness h;
  zun_reactive::OwnerKey owner{};
  // The counter is shared with the lifecycle callback, which holds its own reference. The callback
  // may therefore outlive this struct and still count into valid memory.
  std::shared_ptr<int> terminations = std::make_shared<int>(0);

  App() {
    // The posters come first because a CloseRequested event panics without a main poster. The
    // queue holds posted work until a test calls run_posted, which lets a test look at the state
    // before and after that turn.
    testing::install_queue_posters();
    h.install();
    owner = fresh_owner();
    register_main_window(h.root(), owner);
    lifecycle::on_lifecycle(lifecycle::LifecyclePhase::WillTerminate,
                            zun::make_shared_fn([count = terminations] { ++*count; }));
  }
  NodeId root() const { return h.root(); }
  // Read untracked, so that asking for the revision inside an effect does not subscribe the effect
  // to it.
  std::uint64_t revision() const { return revision_signal().get_untracked(); }
  // A further window the tree opens, registered.
  NodeId open(std::optional<std::string> id = std::nullopt) {
    auto descriptor = std::make_shared<tree::WindowDescriptor>();
    descriptor->default_size = zun_spec::WindowSize{300, 200};
    std::optional<NodeId> node = open_window(descriptor, false, std::move(id), std::nullopt);
    EXPECT_TRUE(node);
    // EXPECT_TRUE reports a failure but lets the test run on, so a missing node becomes a default
    // NodeId here instead of an access to an empty optional.
    return node.value_or(NodeId{});
  }
};

// Builds a record by hand for register_record, so that a test can choose a state such as Pending
// or Root for a plain node. The same node fills both node fields, and the owner is new for each
// record.
Registration record_for(NodeId node, std::optional<std::string> id, RecordState state) {
  Registration r;
  r.id = std::move(id);
  r.state = std::move(state);
  r.node = node;
  r.second_node = node;
  r.owner = fresh_owner();
  return r;
}

TEST(Windows, RegistrationMakesTheNewWindowTheOnlyActiveOne) {
  on_fresh_thread([] {
    App app;
    // Registering the main window moved the counter by one, and open moves it to 2. The later
    // numbers in this test build on this start.
    EXPECT_EQ(app.revision(), 1u);
    EXPECT_EQ(main_window(), app.root());
    NodeId second = app.open("second");
    EXPECT_EQ(app.revision(), 2u);
    EXPECT_EQ(window_nodes(), (std::vector<NodeId>{app.root(), second}));
    EXPECT_EQ(front_window(), second);
    EXPECT_EQ(app.h.tree.roots.size(), 2u);
    EXPECT_EQ(FakeBackend::name_of(app.h.node(second).widget), "window1");

    // Activity follows the toolkit's reports.
    zun_reactive::Signal<std::monostate> activity = active_window_signal();
    // Counts effect runs. The effect runs once when it is created and once for the activation of
    // the root, which makes the 2 expected below.
    int notified = 0;
    zun_reactive::create_effect([&] {
      activity.get();
      ++notified;
    });
    tree::post_event(app.root().to_u64(), WindowActiveChanged{true});
    zun_reactive::flush_effects();
    EXPECT_EQ(front_window(), app.root());
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(app.revision(), 3u);
    // Reporting an inactive window as inactive leaves the front window alone but still counts as a
    // change: the revision goes from 3 to 5 over this report and the next one.
    tree::post_event(second.to_u64(), WindowActiveChanged{false});  // not active: its flag only
    EXPECT_EQ(front_window(), app.root());
    tree::post_event(app.root().to_u64(), WindowActiveChanged{false});
    // With no active window there is no front window. The query does not fall back to another
    // registered window, although two are still registered.
    EXPECT_EQ(front_window(), std::nullopt);
    EXPECT_EQ(app.revision(), 5u);
  });
}

TEST(Windows, LookupsByIdSkipWindowsBeingClosed) {
  on_fresh_thread([] {
    App app;
    NodeId first = app.open("doc");
    NodeId second = app.open("doc");
    // Ids need not be unique. The window registered first answers for a shared id, until it is
    // being closed.
    EXPECT_EQ(find_by_id("doc"), first);
    EXPECT_EQ(find_by_id("other"), std::nullopt);
    // Closing marks the record but leaves it in the registry, as the node list at the end of this
    // test still shows. The lookups have to skip it, or "doc" would keep leading to a window on
    // its way out.
    windows::close_window(first);
    EXPECT_EQ(find_by_id("doc"), second);
    EXPECT_EQ(resolve_by_id("doc"), second);

    // A root record answers the tree's first root.
    NodeId stand_in = app.h.make("zun.container");
    register_record(record_for(stand_in, "main", Root{}));
    // The two lookups part ways here: find_by_id gives the node stored in the record, while
    // resolve_by_id turns a Root record into the first root of the tree.
    EXPECT_EQ(find_by_id("main"), stand_in);
    EXPECT_EQ(resolve_by_id("main"), app.root());

    // Taking a record keeps the others in order.
    std::shared_ptr<WindowRecord> taken = take_record(second);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, "doc");
    // Registered were the main window, first, second and stand_in, in that order. Without second
    // the other three keep their places, and a second attempt to take it gives null.
    EXPECT_EQ(window_nodes(), (std::vector<NodeId>{app.root(), first, stand_in}));
    EXPECT_EQ(take_record(second), nullptr);
  });
}

TEST(Windows, TitlesReachOnlyOpenNativeWindows) {
  on_fresh_thread([] {
    App app;
    NodeId pending = app.h.make("zun.container", "pending");
    NodeId stand_in = app.h.make("zun.container", "stand-in");
    register_record(record_for(pending, std::nullopt, Pending{"old"}));
    register_record(record_for(stand_in, std::nullopt, Root{}));
    NodeId unknown = app.h.make("zun.container", "unknown");
    // Drops the calls recorded while the tree was set up, so that the comparison below sees title
    // calls alone.
    app.h.backend->clear();

    // Four kinds of node get a title: an open window, a pending one, a Root record and a node
    // without a record. The first reaches the backend, the second stores the title in its Pending
    // state, and the other two change nothing.
    windows::set_window_title(app.root(), "Notes");
    windows::set_window_title(pending, "Later");
    windows::set_window_title(stand_in, "Ignored");
    windows::set_window_title(unknown, "Ignored");
    EXPECT_EQ(app.h.backend->texts(), (Texts{"set_window_title(root, Notes)"}));
    // Taking the record removes it from the registry, but the shared pointer keeps it alive for
    // reading its state.
    std::shared_ptr<WindowRecord> record = take_record(pending);
    EXPECT_EQ(std::get<Pending>(record->state).title, "Later");

    struct Case {
      NodeId node;
      bool answer;
    };
    // The result tells whether the node has a window that can take a title. It is true for the
    // open main window as well, not just for pending ones.
    for (Case c : {Case{app.root(), true}, Case{stand_in, false}, Case{unknown, false}})
      EXPECT_EQ(store_pending_title(c.node, "t"), c.answer);
  });
}

TEST(Windows, RememberKeysAndTheDescriptor) {
  on_fresh_thread([] {
    App app;
    NodeId other = app.open();
    set_remember_key(other, "editor.second");
    // A key for a node without a record is dropped. The main window is absent from the list too,
    // because it was given no key.
    set_remember_key(app.h.make("zun.layout"), "nobody");
    EXPECT_EQ(remembered_windows(),
              (std::vector<std::pair<NodeId, std::string>>{{other, "editor.second"}}));

    zun_spec::AppDescriptor descriptor;
    descriptor.frame_key = "main";
    descriptor.title = [] { return std::string("Zun Editor"); };
    store_app_descriptor(descriptor);
    descriptor.frame_key = "changed";  // a copy was stored
    std::optional<zun_spec::AppDescriptor> stored = app_descriptor();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->frame_key, "main");
    EXPECT_EQ(stored->title(), "Zun Editor");
  });
}

TEST(Windows, WindowEventsOfAWindowNode) {
  on_fresh_thread([] {
    App app;
    NodeId second = app.open();
    tree::post_event(second.to_u64(), SizeChanged{1300, 700});
    // The second window is the second root of the tree, hence index 1. One size event updates both
    // this root and the size classes in the window's ambient record.
    EXPECT_EQ(app.h.tree.roots[1].width, 1300);
    EXPECT_EQ(app.h.tree.roots[1].height, 700);
    EXPECT_EQ(ambient::window_record(second).effective.get_untracked(),
              (ambient::SizeClasses{1, 3}));

    // A state report goes to the native state cell before the signal.
    std::shared_ptr<WindowRecord> record;
    {
      auto registry = tree::thread_block<windows::WindowsBlock>().registry.read();
      record = registry->back();
    }
    // Each run stores both values side by side. The first entry comes from creating the effect,
    // the second from the state report, and there the cell must already agree with the signal.
    std::vector<std::pair<WindowState, WindowState>> seen;  // (cell, signal) at each run
    zun_reactive::create_effect([&] {
      WindowState value = record->state_signal->get();
      seen.emplace_back(*record->state_cell, value);
    });
    // The qualified zun_core::WindowState is the event, which carries a number. The plain
    // WindowState in this namespace is the enumeration, and 3 arrives as Fullscreen.
    tree::post_event(second.to_u64(), zun_core::WindowState{3});
    zun_reactive::flush_effects();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (std::pair{WindowState::Fullscreen, WindowState::Fullscreen}));

    // Reports for nodes without a record, and other events, are ignored.
    NodeId stray = app.h.add(app.root(), "zun.label", "stray");
    // The handler is called directly instead of through post_event, so the report reaches it even
    // though the label is not a window.
    on_window_event{stray}(zun_core::WindowState{2});
    on_window_event{second}(TextChanged{"ignored"});
    EXPECT_EQ(*record->state_cell, WindowState::Fullscreen);
  });
}

TEST(Windows, TheStateEffectNeverEchoesTheToolkit) {
  on_fresh_thread([] {
    App app;
    app.h.backend->clear();
    tree::post_event(app.root().to_u64(), zun_core::WindowState{2});  // the toolkit maximized it
    zun_reactive::flush_effects();
    // Asks for the state the toolkit has just reported. The window is already maximized, so
    // sending a command would only repeat its own report back to it.
    set_window_state(app.root(), WindowState::Maximized);
    zun_reactive::flush_effects();
    EXPECT_TRUE(app.h.backend->texts("set_window_state").empty());
    // Normal differs from the reported state, so this is the first request that has to reach the
    // toolkit.
    set_window_state(app.root(), WindowState::Normal);
    zun_reactive::flush_effects();
    EXPECT_EQ(app.h.backend->texts("set_window_state"), (Texts{"set_window_state(root, state 0)"}));

    tree::post_event(app.root().to_u64(), zun_core::WindowState{3});
    zun_reactive::flush_effects();
    set_window_state(app.root(), WindowState::Fullscreen);
    zun_reactive::flush_effects();
    // The count is still 1, from the change to Normal. Neither the fullscreen report nor the
    // matching request added a command.
    EXPECT_EQ(app.h.backend->texts("set_window_state").size(), 1u);
    set_window_state(app.root(), WindowState::Minimized);
    zun_reactive::flush_effects();
    EXPECT_EQ(app.h.backend->texts("set_window_state").back(), "set_window_state(root, state 1)");

    // An unregistered window writes a signal of its own: nothing reaches a window.
    set_window_state(app.h.make("zun.container", "loose"), WindowState::Maximized);
    zun_reactive::flush_effects();
    // The two commands are those for Normal and Minimized. The unregistered node added none.
    EXPECT_EQ(app.h.backend->texts("set_window_state").size(), 2u);
  });
}

TEST(Windows, ClosingAsksTheToolkitOnce) {
  on_fresh_thread([] {
    App app;
    const std::uint64_t before = app.revision();
    windows::close_window(app.root());
    windows::close_window(app.root());
    EXPECT_EQ(app.h.backend->texts("close_window"), (Texts{"close_window(root)"}));
    // Both calls move the revision, although the second one finds the window already being closed
    // and sends nothing to the toolkit.
    EXPECT_EQ(app.revision(), before + 2);
    EXPECT_EQ(main_window(), app.root());  // still registered until the toolkit reports
    // A window being closed stops being the front window at once, while main_window still names
    // it.
    EXPECT_EQ(front_window(), std::nullopt);

    windows::close_window(app.h.make("zun.container"));  // unregistered: only the counter moves
    EXPECT_EQ(app.revision(), before + 3);
    EXPECT_EQ(app.h.backend->texts("close_window").size(), 1u);
  });
}

TEST(Windows, ACloseRequestRunsOnALaterTurn) {
  on_fresh_thread([] {
    App app;
    int asked = 0;
    set_close_handler(app.root(), zun::make_shared_fn([&] { ++asked; }));
    tree::post_event(app.root().to_u64(), CloseRequested{});
    // The event only posts the work. The handler runs when the queue is run, so application code
    // is not entered from inside the toolkit's event.
    EXPECT_EQ(asked, 0);
    testing::run_posted();
    EXPECT_EQ(asked, 1);  // the application decides
    EXPECT_EQ(main_window(), app.root());

    // Once the application closes it, the toolkit's request removes the window.
    windows::close_window(app.root());
    tree::post_event(app.root().to_u64(), CloseRequested{});
    testing::run_posted();
    // The handler is not asked again, because the application has already agreed to the close. The
    // window is removed directly, and as it was the last one, the application quits.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(main_window(), std::nullopt);
    EXPECT_EQ(app.h.backend->texts("quit_application").size(), 1u);
  });
}

TEST(Windows, AWindowHasACloseHandlerUntilItIsBeingClosed) {
  on_fresh_thread([] {
    App app;
    NodeId second = app.open();
    EXPECT_FALSE(has_close_handler(app.root()));
    set_close_handler(app.root(), zun::make_shared_fn([] {}));
    EXPECT_TRUE(has_close_handler(app.root()));
    EXPECT_FALSE(has_close_handler(second)) << "handlers are per window";
    // The shared pointer is not null, but the function it points to has no target. Checking the
    // pointer alone would count this as a handler.
    set_close_handler(second, CloseHandler(std::make_shared<std::function<void()>>()));
    EXPECT_FALSE(has_close_handler(second)) << "an empty callable is no handler";
    EXPECT_FALSE(has_close_handler(app.h.make("zun.container"))) << "not a window";

    // Once the application closes the window, the user's next request just removes it.
    windows::close_window(app.root());
    EXPECT_FALSE(has_close_handler(app.root()));
  });
}

// Installs the tree but no posters, unlike App, so that the close request has nowhere to post its
// work. The test below runs this one in a child process and expects 0 from it.
TEST_F(WindowsInChild, CloseRequestWithoutMainPoster) {
  TreeHarness h;
  h.install();
  EXPECT_PANIC(on_window_event{h.root()}(CloseRequested{}),
               "zun-reactive: no main poster installed (backend not started)");
}

TEST(Windows, ACloseRequestNeedsTheMainPoster) {
  EXPECT_EQ(zun::testing::run_child("WindowsInChild.CloseRequestWithoutMainPoster", {}), 0);
}

TEST(Windows, RemovalTearsTheWindowDown) {
  on_fresh_thread([] {
    App app;
    const tree::Rect full{0, 0, 1920, 1080};
    app.h.backend->monitor_list = {tree::Monitor{"0", "", full, full, 1.0, true}};
    NodeId second = app.open("second");
    NodeId content = app.h.add(second, "zun.label", "content");
    NodeId linked = app.h.make("zun.container", "linked");
    // The linked node is not a child of the window, so removing the subtree alone would leave it
    // behind. The link is what ties it to the removal.
    app.h.ops.link_both(second, linked);
    // Called for its effect, since the result is not used. Removal must leave no ambient record
    // behind.
    ambient::window_record(second);
    zun_reactive::OwnerKey window_owner{};
    {
      auto registry = tree::thread_block<windows::WindowsBlock>().registry.read();
      window_owner = registry->back()->owner;
    }
    // A signal that belongs to the window's owner. Once the owner is disposed, try_get_untracked
    // gives nothing, which is how the test sees the disposal.
    auto owned = zun_reactive::create_signal(window_owner, 1);
    Texts log;
    add_close_callback(second, zun::make_shared_fn([&] { log.push_back("first"); }));
    add_close_callback(second, zun::make_shared_fn([&] { log.push_back("second"); }));
    install_window_hooks(second);
    zun_spec::ToolbarItem find;
    find.id = "find";
    find.command = 77;
    find.control = zun_spec::ToolbarItem::TextField{};
    toolbar::declare_toolbar({toolbar::ToolbarPlacement::kWindow, second}, {find});
    toolbar::set_handler(77, std::make_shared<std::function<void(const toolbar::ItemEvent&)>>(
                                 [](const toolbar::ItemEvent&) {}));
    frames::install_tree_scheduler();
    // No frame runs before the window closes, so the subscription is still waiting for its tick.
    // That waiting tick is the one the removal has to cancel.
    frames::subscribe(second, [](const frames::FrameInfo&) { return false; });
    const std::uint64_t before = app.revision();

    // The whole teardown happens within this call. The checks below follow without running posted
    // work or flushing effects.
    window_closed(second);
    EXPECT_TRUE(toolbar::items_snapshot().empty());  // its toolbar and the handler only it used
    EXPECT_EQ(toolbar::handler_for(77), nullptr);
    EXPECT_FALSE(frames::has_node_frames(second));  // its frames, with the tick cancelled
    EXPECT_EQ(*app.h.backend->frame_cancels, 1);
    EXPECT_TRUE(tree::thread_block<WindowHooksBlock>().windows.read()->empty());
    EXPECT_EQ(log, (Texts{"first", "second"}));
    EXPECT_EQ(app.revision(), before + 1);
    EXPECT_EQ(window_nodes(), (std::vector<NodeId>{app.root()}));
    EXPECT_FALSE(owned.try_get_untracked());  // the window's owner was disposed
    EXPECT_EQ(tree::thread_block<ambient::AmbientBlock>().records.read()->size(), 0u);
    EXPECT_FALSE(app.h.tree.nodes.contains(linked));
    EXPECT_FALSE(app.h.tree.nodes.contains(second));
    EXPECT_FALSE(app.h.tree.nodes.contains(content));
    EXPECT_EQ(app.h.tree.roots.size(), 1u);
    EXPECT_EQ(*app.terminations, 0);  // the main window keeps the application
    EXPECT_TRUE(app.h.backend->texts("quit_application").empty());

    // The record is gone, so a repeated report must not run the callbacks, move the revision or
    // end anything a second time.
    window_closed(second);  // gone already: nothing
    EXPECT_EQ(app.revision(), before + 1);
  });
}

TEST(Windows, TheLastWindowEndsTheApplicationAsThePolicyAllows) {
  struct Case {
    KeepAlivePolicy policy;
    std::size_t status_items;
    bool ends;
  };
  using enum KeepAlivePolicy;
  // Under kAutomatic a status item keeps the application running and its absence lets it end.
  // kKeepRunning holds it even with no items, and kEndWithLastWindow ends it despite one.
  for (Case c : {Case{kAutomatic, 0, true}, Case{kAutomatic, 1, false},
                 Case{kKeepRunning, 0, false}, Case{kEndWithLastWindow, 1, true}}) {
    // Each case builds its own App on a thread of its own, and sets the policy and the count
    // before the close, because window_closed acts on them immediately.
    on_fresh_thread([&] {
      App app;
      set_keep_alive_policy(c.policy);
      set_status_item_count(c.status_items);
      window_closed(app.root());
      EXPECT_EQ(*app.terminations, c.ends ? 1 : 0) << int(c.policy) << " " << c.status_items;
      EXPECT_EQ(app.h.backend->texts("quit_application").size(), c.ends ? 1u : 0u);
      // The policy decides about the application alone. The window itself is removed in all four
      // cases.
      EXPECT_EQ(main_window(), std::nullopt);
    });
  }
}

TEST(Windows, AuxiliaryWindowsNeitherKeepNorEndTheApplication) {
  on_fresh_thread([] {
    App app;
    NodeId helper = app.h.make("zun.container", "helper");
    // The last argument marks the window as auxiliary. The main window is registered as well and
    // stays open through this first part.
    register_window(helper, "helper", Open{}, fresh_owner(), true);
    window_closed(helper);  // an auxiliary window's removal ends nothing
    EXPECT_EQ(*app.terminations, 0);

    NodeId palette = app.h.make("zun.container", "palette");
    register_window(palette, "palette", Open{}, fresh_owner(), true);
    window_closed(app.root());  // the last main window: the auxiliary one goes with it
    // No close report came for the palette. Closing the main window removed it too, and the
    // application still terminated once, not once per window.
    EXPECT_TRUE(window_nodes().empty());
    EXPECT_EQ(*app.terminations, 1);
    EXPECT_EQ(app.h.backend->texts("quit_application").size(), 1u);
  });
}

TEST(Windows, QuittingRemovesEveryWindowInOrderAndTerminatesOnce) {
  on_fresh_thread([] {
    App app;
    NodeId second = app.open();
    Texts log;
    add_close_callback(app.root(), zun::make_shared_fn([&] { log.push_back("main"); }));
    add_close_callback(second, zun::make_shared_fn([&] { log.push_back("second"); }));
    quit_app();
    // Windows go in the order in which they were registered, the main window first.
    EXPECT_EQ(log, (Texts{"main", "second"}));
    // Removing the last window can end the application by itself, so quitting must not add a
    // second termination to it.
    EXPECT_EQ(*app.terminations, 1);
    EXPECT_EQ(app.h.backend->texts("quit_application").size(), 1u);
    // The flag is down again once quit_app returns.
    EXPECT_FALSE(tree::thread_block<windows::WindowsBlock>().quitting);
  });
}

TEST(Windows, CurrentWindowFallsBackToTheFrontAndTheMainWindow) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    // Uses the bare harness instead of App, because App registers the root and the fallbacks could
    // then not be seen.
    TreeHarness h;
    h.install();
    EXPECT_EQ(current_window(), std::nullopt);  // nothing registered

    NodeId main = h.make("zun.container", "main");
    register_window(main, std::nullopt, Open{}, fresh_owner(), false);
    // Set directly in the registry's block, so that a main window exists while the harness's root
    // stays unregistered.
    tree::thread_block<windows::WindowsBlock>().main_window = main;
    NodeId other = h.make("zun.container", "other");
    register_window(other, std::nullopt, Open{}, fresh_owner(), false);
    EXPECT_EQ(current_window(), other);  // the first root is not registered: the front window
    EXPECT_EQ(front_window_or_root(), other);
    on_window_event{other}(WindowActiveChanged{false});
    // With other inactive there is no front window, so current_window goes on to the main window.
    // front_window_or_root skips that step and gives the tree's root, registered or not.
    EXPECT_EQ(current_window(), main);
    EXPECT_EQ(front_window_or_root(), h.root());

    register_window(h.root(), std::nullopt, Open{}, fresh_owner(), false);
    // Once the first root is registered it is the answer, ahead of the main window set above.
    EXPECT_EQ(current_window(), h.root());
  });
}

TEST(Windows, DisplaysComeFromTheToolkitOrTheRootsFrame) {
  on_fresh_thread([] {
    TreeHarness h(800, 600);
    h.install();
    // Without a monitor list the answer is one primary display with id "0" and scale 1, whose
    // frame and work area are both the root's frame. That frame is still empty here.
    EXPECT_EQ(
        displays(),
        (std::vector<DisplayInfo>{DisplayInfo{"0", "", tree::Rect{}, tree::Rect{}, 1.0, true}}));
    // Marking the layout dirty is enough. The next query already sees the root at 800 by 600, with
    // no separate layout call in between.
    tree::mark_layout_dirty();
    const tree::Rect root{0, 0, 800, 600};
    EXPECT_EQ(displays(), (std::vector<DisplayInfo>{DisplayInfo{"0", "", root, root, 1.0, true}}));

    // The toolkit's own list as it stands: id, name, frame and work area, scale, primary flag.
    const tree::Rect left{0, 0, 1920, 1080};
    const tree::Rect right{1920, 0, 1280, 1024};
    // The work area leaves out 32 at the top, and 1024 - 32 gives the height 992. As it differs
    // from the frame, swapping the two would fail the comparison.
    const tree::Rect right_work{1920, 32, 1280, 992};
    h.backend->monitor_list = {tree::Monitor{"DP-1", "Dell U2720Q", left, left, 2.0, true},
                               tree::Monitor{"1", "", right, right_work, 1.0, false}};
    EXPECT_EQ(displays(),
              (std::vector<DisplayInfo>{DisplayInfo{"DP-1", "Dell U2720Q", left, left, 2.0, true},
                                        DisplayInfo{"1", "", right, right_work, 1.0, false}}));
  });
}

}  // namespace
}  // namespace zun_core::windows
