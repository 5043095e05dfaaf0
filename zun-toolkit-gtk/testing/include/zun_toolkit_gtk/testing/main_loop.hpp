#pragma once

// Waiting in tests for what the main loop brings about: a window mapped, an event sent, a page
// loaded.

#include <chrono>

#include <glib.h>

namespace zun_toolkit_gtk::testing {

// Runs the default main context until the condition holds or the time-out has passed; answers
// whether it held. Each iteration blocks until a source is ready; a short timer ends it in time to
// look again at a condition that another thread changes. The time-out is generous: a loaded
// machine can take seconds to map a window or load a page.
template <class F>
bool wait_for(F&& condition, std::chrono::seconds timeout = std::chrono::seconds(10)) {
  const gint64 deadline = g_get_monotonic_time() + timeout.count() * G_USEC_PER_SEC;
  const guint look_again = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = condition();
  while (!held && g_get_monotonic_time() <= deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = condition();
  }
  g_source_remove(look_again);
  return held;
}

}  // namespace zun_toolkit_gtk::testing
