// The signal-connect helper on real GObject signals: arguments and results pass through, a
// failing handler is contained at the boundary, and the handler lives as long as its connection.

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/panic.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun::log::Level;

// Drives connect_signal against a real window and real adjustments and checks what reaches the
// handler, what the emitter gets back and when the handler is freed. Signals are raised by name,
// so the test can read the answer, or by changing the adjustment's value. Handlers that capture
// test locals by reference are safe to call only while those locals live, so each test ends its
// objects before returning.
class Signals : public testing::GtkTest {};

TEST_F(Signals, ArgumentsAndTheResultPassThrough) {
  GtkWidget* window = gtk_window_new();
  std::vector<GtkWindow*> seen;
  gboolean answer = TRUE;
  connect_signal(window, "close-request", [&](GtkWindow* w) -> gboolean {
    seen.push_back(w);
    return answer;
  });
  bool destroyed = false;
  connect_signal(window, "destroy", [&](GtkWidget*) { destroyed = true; });
  gboolean refused = FALSE;
  g_signal_emit_by_name(window, "close-request", &refused);
  EXPECT_TRUE(refused);
  EXPECT_EQ(seen, std::vector<GtkWindow*>{GTK_WINDOW(window)});
  answer = FALSE;
  g_signal_emit_by_name(window, "close-request", &refused);
  EXPECT_FALSE(refused);
  // Emitting close-request by name only asks the handlers and collects their answer. Even an
  // answer of FALSE leaves the window alive until gtk_window_destroy below.
  EXPECT_FALSE(destroyed);

  GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 10, 1, 1, 0);
  // A new adjustment has a floating reference. Sinking it makes the test the owner, so the unref
  // below releases the object.
  g_object_ref_sink(adjustment);
  std::vector<std::string> notified;
  connect_signal(adjustment, "notify::value", [&](GtkAdjustment* a, GParamSpec* pspec) {
    notified.push_back(std::string(pspec->name) + "=" +
                       std::to_string(static_cast<int>(gtk_adjustment_get_value(a))));
  });
  gtk_adjustment_set_value(adjustment, 4);
  EXPECT_EQ(notified, std::vector<std::string>{"value=4"});
  g_object_unref(adjustment);
  gtk_window_destroy(GTK_WINDOW(window));
  EXPECT_TRUE(destroyed);
}

TEST_F(Signals, AFailingHandlerIsContainedAndTheSignalGetsTheDefault) {
  zun::log::Capture capture;
  GtkWidget* window = gtk_window_new();
  int calls = 0;
  connect_signal(window, "close-request", [&](GtkWindow*) -> gboolean {
    if (++calls == 1) zun::panic("handler broke");
    return TRUE;
  });
  // Starts as TRUE so that the FALSE expected below must have been written by the failed emission.
  gboolean refused = TRUE;
  g_signal_emit_by_name(window, "close-request", &refused);
  EXPECT_FALSE(refused) << "the failure answers FALSE";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(capture.messages(Level::Error, "zun_process::ffi_guard"),
            std::vector<std::string>{"panic contained at an FFI boundary: handler broke"});
  g_signal_emit_by_name(window, "close-request", &refused);
  EXPECT_TRUE(refused) << "the next emission is handled";
  EXPECT_EQ(calls, 2);
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Signals, TheHandlerIsDestroyedWithItsConnection) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  GtkAdjustment* adjustment =
      GTK_ADJUSTMENT(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
  // Moving the token into the closure leaves the handler as its sole owner, so the weak pointer
  // expires exactly when the closure is destroyed. A copy kept in the test would hide a leaked
  // handler.
  gulong id = connect_signal(adjustment, "value-changed",
                             [token = std::move(token)](GtkAdjustment*) { ++*token; });
  ASSERT_NE(id, 0u);
  gtk_adjustment_set_value(adjustment, 1);
  EXPECT_EQ(*watch.lock(), 1);
  g_signal_handler_disconnect(adjustment, id);
  EXPECT_TRUE(watch.expired());

  auto second = std::make_shared<int>(0);
  watch = second;
  connect_signal(adjustment, "value-changed", [second = std::move(second)](GtkAdjustment*) {});
  g_object_unref(adjustment);
  EXPECT_TRUE(watch.expired()) << "finalising the instance destroys its handlers";
}

}  // namespace
}  // namespace zun_toolkit_gtk
