/*
 * Runs the script services against an installed element tree with a fake backend and checks both
 * their answers and what happens around each call. Every test body goes through on_fresh_thread.
 * Apart from the test that wants no tree, each builds a TreeHarness, fills in nodes and tree
 * records where it needs them, and installs it before calling a service. Tests steer the outcome
 * through the harness's backend (idle flag, widget state, call hook) and read back what the
 * service returned or the backend recorded. The host probe's flag is the one piece of state here
 * shared by the whole process, so a test that clears it must set it again.
 */
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/standard_commands.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_script/services.hpp>
#include <zun_spec/host.hpp>

namespace {

using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using Texts = std::vector<std::string>;
namespace services = zun_script::services;

// The host probe of these tests; registered once (probes are never removed) and settled except
// while a test says otherwise.
std::atomic<bool> g_host_settled{true};
bool host_probe() {
  return g_host_settled.load();
}

// No harness is installed, so both calls must panic with kNoTree. An empty lookup or a plain false
// would be indistinguishable from a real answer about a tree.
TEST(TreeAccessors, WithoutATreeTheyStopTheProgram) {
  on_fresh_thread([] {
    EXPECT_PANIC(services::find_by_text("x"), zun_core::tree::kNoTree);
    EXPECT_PANIC(services::transitions_settled(), zun_core::tree::kNoTree);
  });
}

TEST(TreeAccessors, AfterTheOperationEventsArePumpedAndDeferredWorkRuns) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId field = h.add(h.root(), "zun.text_field", "field");
    h.install();
    zun_core::tree::set_node_accessibility(field, "field");
    Texts order;
    zun_core::tree::install_node_handler(
        field, std::make_shared<std::function<void(const zun_core::NativeEvent&)>>(
                   [&](const zun_core::NativeEvent&) { order.push_back("event"); }));
    // The toolkit reports an event while the tree is held, as GTK does from inside a call.
    h.backend->on_call = [&](std::string_view op) {
      // Other backend calls pass silently; recording them would add entries to the order being
      // checked.
      if (op != "is_idle") return;
      // Posted before "reported" is recorded on purpose: if the event were delivered right here,
      // while the tree is held, "event" would come first and the comparison below would fail.
      zun_core::tree::post_event(field.to_u64(), zun_core::Activated{});
      order.push_back("reported");
    };
    // Queued before the service is even called, yet expected last: the operation runs, then
    // pending events are pumped, then deferred work.
    zun_core::tree::defer_callback([&] { order.push_back("deferred"); });
    EXPECT_TRUE(services::transitions_settled());
    EXPECT_EQ(order, (Texts{"reported", "event", "deferred"}));

    order.clear();
    // The second round uses a lookup that reports no event, showing that deferred work runs after
    // such a call too. "reported" is also absent, so the lookup does not ask the backend whether
    // it is idle.
    zun_core::tree::defer_callback([&] { order.push_back("deferred"); });
    EXPECT_EQ(services::find_by_text("field"), field);
    EXPECT_EQ(order, Texts{"deferred"});
  });
}

TEST(TreeAccessors, TransitionsSettleWhenTheToolkitIsIdleAndEveryHostHasItsFrames) {
  // The static local makes the registration happen once per process even when the test is
  // repeated, since a second registration would stay for good.
  static const bool registered = [] {
    zun_spec::register_host_probe(&host_probe);
    return true;
  }();
  ASSERT_TRUE(registered);
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    EXPECT_TRUE(services::transitions_settled());
    h.backend->idle = false;
    EXPECT_FALSE(services::transitions_settled());
    // Idle again before the host is unsettled, so that the next false can come only from the
    // probe.
    h.backend->idle = true;
    g_host_settled = false;
    EXPECT_FALSE(services::transitions_settled());
    // Must be restored: the probe stays registered, and other tests in this process expect
    // transitions to settle.
    g_host_settled = true;
    EXPECT_TRUE(services::transitions_settled());
  });
}

TEST(TreeAccessors, ReachTheOperationsTheyStandFor) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.container");
    NodeId stepper = h.add(box, "zun.stepper", "stepper");
    NodeId tab = h.add(h.root(), "zun.tab", "tab");
    h.tree.drop_targets[box] = std::make_shared<zun_spec::transfer::DropTarget>();
    h.tree.drop_targets[box]->accepted_types = {"text/plain"};
    auto provider = zun_core::tree::fixed_menu_provider({});
    // Set on box and not on its child, so the lookup from stepper has to climb one level. The tab
    // hangs directly under the root and has no such ancestor.
    h.tree.menu_providers[box] = provider;
    zun_core::tree::NativeState reported;
    reported.text = "3";
    reported.visible = true;
    h.backend->widget_state = reported;
    // The widget's own record: box's opacity must not fold into its child's.
    h.backend->visual = [](const zun_core::Widget& w) {
      zun_core::tree::VisualState s;
      // With 0.5 for the stepper and 0.2 for anything else, an opacity multiplied down the tree
      // would come out as 0.1 and miss the exact 0.5 expected below.
      s.opacity = zun_core::testing::FakeBackend::name_of(w) == "stepper" ? 0.5 : 0.2;
      return s;
    };
    h.install();
    zun_core::tree::set_node_accessibility(stepper, "stepper");
    zun_core::tree::set_node_accessibility(tab, "document_tab:a%20b");

    EXPECT_EQ(services::parent(stepper), box);
    EXPECT_EQ(services::parent(h.root()), std::nullopt);

    // Both values of the flag must reach the backend as a focus_widget call, hence the count of
    // two.
    services::focus(stepper, true);
    services::focus(stepper, false);
    EXPECT_EQ(h.backend->texts("focus_widget").size(), 2u);

    std::optional<zun_spec::transfer::DropTarget> target = services::drop_target_of(box);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->accepted_types, Texts{"text/plain"});
    EXPECT_EQ(target->hovering, h.tree.drop_targets[box]->hovering)
        << "the copy shares the hovering state";
    EXPECT_FALSE(services::drop_target_of(stepper));

    EXPECT_EQ(services::native_state(stepper), h.backend->widget_state);
    EXPECT_FALSE(services::native_state(box)) << "no widget of its own";
    ASSERT_TRUE(services::displayed_state(stepper));
    EXPECT_EQ(services::displayed_state(stepper)->opacity, 0.5);
    EXPECT_FALSE(services::displayed_state(box)) << "no widget of its own";

    std::vector<services::AccessibilityAuditRecord> records = services::accessibility_records();
    Texts ids;
    for (const auto& r : records)
      ids.push_back(r.element_id);
    // Records keep the whole identifier, including the part after the colon, and follow the order
    // in which the nodes were added.
    EXPECT_EQ(ids, (Texts{"stepper", "document_tab:a%20b"})) << "the nodes with a widget";
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].native, *h.backend->widget_state);
    // The mounted ids differ from the records: "document_tab:a%20b" is cut before its colon, and
    // document_tab comes ahead of stepper although it was added later.
    EXPECT_EQ(services::mounted_element_ids(), (Texts{"document_tab", "stepper"}));

    EXPECT_EQ(services::context_menu_source(stepper), provider) << "the nearest ancestor's";
    EXPECT_EQ(services::context_menu_source(tab), nullptr);

    zun_core::tree::BytesOrError picture = services::window_picture(std::nullopt);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.value().size(), 4u);
    // No node of this harness has that id, so the answer is an error and not a picture of some
    // other window.
    EXPECT_EQ(services::window_picture(NodeId{99, 99}).error(), "window is gone");
  });
}

TEST(Services, UndoRedoStandardActionsAndTheWindowsSizeClass) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    EXPECT_FALSE(services::undo_redo(false)) << "no history receiver";
    using zun_core::HistoryCommand;
    auto history = zun_reactive::create_signal(zun_reactive::root_owner(), HistoryCommand::Undo);
    zun_core::set_history_command_signal(history);
    // Redo goes first because the signal starts at Undo; an undo sent first would leave the value
    // unchanged and prove nothing.
    EXPECT_TRUE(services::undo_redo(true));
    EXPECT_EQ(history.get_untracked(), HistoryCommand::Redo);
    EXPECT_TRUE(services::undo_redo(false));
    EXPECT_EQ(history.get_untracked(), HistoryCommand::Undo);

    EXPECT_EQ(services::standard_actions(), services::StandardActions{});
    const std::uint64_t about = zun_core::standard_commands::set_handler(
        zun_core::standard_commands::Command::About, zun::make_shared_fn([] {}));
    const std::uint64_t updates = zun_core::standard_commands::set_handler(
        zun_core::standard_commands::Command::CheckForUpdates, zun::make_shared_fn([] {}));
    // Actions with a handler carry the id that set_handler returned; the two without one stay 0.
    EXPECT_EQ(services::standard_actions(), (services::StandardActions{about, 0, 0, updates}));

    EXPECT_EQ(services::window_size_class(), std::nullopt) << "nothing measured yet";
    zun_core::ambient::set_size_classes(std::nullopt, 1, 2);
    EXPECT_EQ(services::window_size_class(), (zun_core::ambient::SizeClasses{1, 2}));
    // The override hides the measured classes without replacing them: {1, 2} becomes {0, 4}, and
    // clearing it brings {1, 2} back with no new measurement.
    zun_core::ambient::override_size_classes(0, 4);
    EXPECT_EQ(services::window_size_class(), (zun_core::ambient::SizeClasses{0, 4}));
    zun_core::ambient::clear_size_class_override();
    EXPECT_EQ(services::window_size_class(), (zun_core::ambient::SizeClasses{1, 2}));
  });
}

}  // namespace
