// Opens an application window on the test display, waits until it is mapped, and quits: the
// proof that the gtk-labelled tests can run where CI runs them.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

namespace {

// Runs a libadwaita application until its window is mapped or 20 seconds pass, whichever comes
// first. Activation presents the window, and both the map handler and the timeout record their
// outcome in one shared state and quit the application. That state lives on the test's stack and
// is passed as raw user data, so it must outlive the run.
struct SmokeState {
  bool mapped = false;
  bool timed_out = false;
  GApplication* app = nullptr;
};

void on_map(GtkWidget*, gpointer data) {
  auto* st = static_cast<SmokeState*>(data);
  st->mapped = true;
  g_application_quit(st->app);
}

gboolean on_timeout(gpointer data) {
  auto* st = static_cast<SmokeState*>(data);
  st->timed_out = true;
  g_application_quit(st->app);
  return G_SOURCE_REMOVE;
}

void on_activate(GApplication* app, gpointer data) {
  GtkWidget* win = adw_application_window_new(GTK_APPLICATION(app));
  gtk_window_set_default_size(GTK_WINDOW(win), 320, 240);
  g_signal_connect(win, "map", G_CALLBACK(on_map), data);
  gtk_window_present(GTK_WINDOW(win));
}

TEST(GtkSmoke, ApplicationWindowMapsOnTheTestDisplay) {
  ASSERT_TRUE(g_getenv("DISPLAY") != nullptr || g_getenv("WAYLAND_DISPLAY") != nullptr)
      << "gtk tests need a display: run them through scripts/test";
  SmokeState st;
  // Non-unique, so the run activates in this process and does not hand over to another instance
  // with the same id.
  AdwApplication* app = adw_application_new(
      "org.zun.tests.Smoke", static_cast<GApplicationFlags>(G_APPLICATION_NON_UNIQUE));
  st.app = G_APPLICATION(app);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &st);
  guint timer = g_timeout_add_seconds(20, on_timeout, &st);
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  // A timeout that fired has already removed its source by returning G_SOURCE_REMOVE, and removing
  // the id again would log a critical message.
  if (!st.timed_out) g_source_remove(timer);
  g_object_unref(app);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(st.timed_out) << "the window was not mapped within 20 s";
  EXPECT_TRUE(st.mapped);
}

}  // namespace
