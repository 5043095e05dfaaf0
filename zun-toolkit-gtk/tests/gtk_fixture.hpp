#pragma once

// Test helpers for tests on real widgets: GTK initialised on the test display, and running the
// default main context until a condition holds.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

namespace zun_toolkit_gtk::testing {

class GtkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(g_getenv("DISPLAY") != nullptr || g_getenv("WAYLAND_DISPLAY") != nullptr)
        << "gtk tests need a display: run them through scripts/test";
    gtk_init();
  }

  // Iterates the default main context until the condition holds or 20 s have passed.
  static bool wait_until(const std::function<bool()>& condition) {
    return wait_for(condition, std::chrono::seconds(20));
  }
};

// A test on real widgets that records the native events they send, and shows widgets in windows
// it closes at the end.
class WidgetTest : public GtkTest {
 public:
  using Event = std::pair<std::uint64_t, zun_core::NativeEvent>;

 protected:
  void SetUp() override {
    set_native_event_handler([this](std::uint64_t node, zun_core::NativeEvent event) {
      events_.emplace_back(node, std::move(event));
    });
  }
  void TearDown() override {
    set_native_event_handler([](std::uint64_t, zun_core::NativeEvent) {});
    for (GtkWidget* window : windows_)
      gtk_window_destroy(GTK_WINDOW(window));
  }

  // A window of that default size showing the widget, allocated at least once.
  GtkWidget* show(GtkWidget* child, int width = 400, int height = 300) {
    GtkWidget* window = gtk_window_new();
    windows_.push_back(window);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_child(GTK_WINDOW(window), child);
    gtk_window_present(GTK_WINDOW(window));
    EXPECT_TRUE(wait_until([child] { return gtk_widget_get_width(child) > 0; }));
    return window;
  }

  std::vector<Event> take_events() { return std::exchange(events_, {}); }

  std::vector<Event> events_;
  std::vector<GtkWidget*> windows_;
};

// The widget's children, first to last.
inline std::vector<GtkWidget*> children_of(GtkWidget* widget) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c))
    out.push_back(c);
  return out;
}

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
