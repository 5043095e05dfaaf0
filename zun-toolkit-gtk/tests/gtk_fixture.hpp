#pragma once

// Test helpers for tests on real widgets: GTK initialised on the test display, and running the
// default main context until a condition holds.

#include <functional>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

namespace zun_toolkit_gtk::testing {

class GtkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(g_getenv("DISPLAY") != nullptr || g_getenv("WAYLAND_DISPLAY") != nullptr)
        << "gtk tests need a display: run them through scripts/test";
    gtk_init();
  }

  // Iterates the default main context until the condition holds or 20 s have passed (generous:
  // a loaded machine can take seconds to map and focus a window).
  static bool wait_until(const std::function<bool()>& condition) {
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!condition()) {
      if (g_get_monotonic_time() > deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return true;
  }
};

// Whether the window is among GTK's toplevels: open, not destroyed (a destroyed window's object
// lives on while anyone holds a reference).
inline bool is_toplevel(GtkWindow* window) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GObject* item = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    g_object_unref(item);
    if (item == G_OBJECT(window)) return true;
  }
  return false;
}

// Sets the flag when the object is finalised.
inline void watch_finalize(gpointer object, bool* finalized) {
  g_object_weak_ref(
      G_OBJECT(object), [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; },
      finalized);
}

}  // namespace zun_toolkit_gtk::testing
