// The backend's per-thread state: the native event handler slot, the window records and the
// sheet list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun::testing::on_fresh_thread;
using zun_core::NativeEvent;

// Exercises the state the backend keeps for the current thread. Each test body runs through
// on_fresh_thread, so it starts with no event handler, no window records and no sheets, and its
// exact expectations hold whatever ran before. The event tests install a handler and check the
// order in which dispatches reach it. The record and sheet tests, which need GTK and use this
// fixture, register entries, destroy or forget a widget, and check which entries are left.
class BackendState : public testing::GtkTest {};

TEST(NativeEvents, WithoutAHandlerAnEventIsDropped) {
  on_fresh_thread([] {
    dispatch_native_event(7, zun_core::Click{});
    std::vector<std::uint64_t> seen;
    set_native_event_handler([&](std::uint64_t node, NativeEvent) { seen.push_back(node); });
    dispatch_native_event(8, zun_core::Click{});
    EXPECT_EQ(seen, std::vector<std::uint64_t>{8}) << "the event sent with no handler is not kept";
  });
}

TEST(NativeEvents, AHandlerMayDispatchAgainAndReplaceItselfWhileItRuns) {
  on_fresh_thread([] {
    std::vector<std::string> log;
    // A liveness probe: the handler's closure holds a copy, so the weak pointer expires when that
    // closure is destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> first_alive = alive;
    set_native_event_handler([&, alive](std::uint64_t node, NativeEvent event) {
      log.push_back("first:" + std::to_string(node) + ":" + std::to_string(event.index()));
      // Node 1 alone takes this branch, so the nested dispatch of node 2 logs and returns instead
      // of recursing.
      if (node == 1) {
        dispatch_native_event(2, zun_core::Activated{});  // re-entrant
        // The swap comes after the nested dispatch; the other way round, node 2 would be logged as
        // "second:2".
        set_native_event_handler(
            [&](std::uint64_t n, NativeEvent) { log.push_back("second:" + std::to_string(n)); });
        // Replaced but still running: its captures are alive until it returns.
        log.push_back("still running, alive=" + std::to_string(!first_alive.expired()));
      }
    });
    // Drops the test's own reference; otherwise the probe could never expire.
    alive.reset();
    dispatch_native_event(1, zun_core::Click{});
    dispatch_native_event(3, zun_core::Click{});
    EXPECT_EQ(log, (std::vector<std::string>{"first:1:0", "first:2:2", "still running, alive=1",
                                             "second:3"}));
    EXPECT_TRUE(first_alive.expired()) << "the replaced handler is gone once it returned";
  });
}

TEST_F(BackendState, RecordsOfDestroyedWindowsArePrunedAtTheNextRegistration) {
  on_fresh_thread([] {
    GtkWidget* first = gtk_window_new();
    GtkWidget* second = gtk_window_new();
    register_window_record(GTK_WINDOW(first), -1);
    register_window_record(GTK_WINDOW(second), 5);
    std::shared_ptr<WindowRecord> record = window_record_lookup(GTK_WINDOW(second));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->node, 5);
    EXPECT_EQ(record->state, zun_core::windows::WindowState::Normal);
    EXPECT_EQ(record->flags, 0u);
    EXPECT_EQ(window_record_lookup(GTK_WINDOW(first))->node, -1);

    // Weak, so that the backend's records are the sole owner and expiry proves the removal.
    std::weak_ptr<WindowRecord> first_record = window_record_lookup(GTK_WINDOW(first));
    GtkWindow* gone = GTK_WINDOW(first);
    gtk_window_destroy(gone);
    GtkWidget* third = gtk_window_new();
    register_window_record(GTK_WINDOW(third), 9);
    EXPECT_TRUE(first_record.expired()) << "pruned";
    EXPECT_EQ(window_record_lookup(gone), nullptr);
    // Compares the pointer: pruning must keep a live window's record object, not build a new one.
    EXPECT_EQ(window_record_lookup(GTK_WINDOW(second)), record);
    EXPECT_EQ(window_record_lookup(GTK_WINDOW(third))->node, 9);
    EXPECT_EQ(window_record_lookup(nullptr), nullptr);
    gtk_window_destroy(GTK_WINDOW(second));
    gtk_window_destroy(GTK_WINDOW(third));
    // No registration follows the last two destructions, so pruning is called directly.
    prune_window_records();
    EXPECT_EQ(window_record_lookup(GTK_WINDOW(third)), nullptr);
  });
}

TEST_F(BackendState, ForgettingADialogRemovesEverySheetThatHoldsIt) {
  on_fresh_thread([] {
    // The labels get no parent, so the test sinks the floating reference and owns it until the
    // unref at the end.
    GtkWidget* dialog = GTK_WIDGET(g_object_ref_sink(gtk_label_new("dialog")));
    GtkWidget* other = GTK_WIDGET(g_object_ref_sink(gtk_label_new("other")));
    auto sheet = [](std::uint64_t node, GtkWidget* d) {
      auto s = std::make_shared<SheetWindow>();
      s->node = node;
      if (d) *s->dialog.write() = GRef<GtkWidget>::retain(d);
      return s;
    };
    // The dialog sits in the first, middle and last records, so removal has to go on past its
    // first match.
    for (auto [node, d] :
         {std::pair{1, dialog}, {2, other}, {3, dialog}, {4, nullptr}, {5, dialog}})
      add_sheet_window(sheet(node, d));
    forget_window(dialog);
    std::vector<std::uint64_t> left;
    for (const auto& s : sheet_windows())
      left.push_back(s->node);
    EXPECT_EQ(left, (std::vector<std::uint64_t>{2, 4}));
    // Null must not match record 4, whose dialog is empty.
    forget_window(nullptr);
    EXPECT_EQ(sheet_windows().size(), 2u) << "records without a dialog stay";
    g_object_unref(dialog);
    g_object_unref(other);
  });
}

}  // namespace
}  // namespace zun_toolkit_gtk
