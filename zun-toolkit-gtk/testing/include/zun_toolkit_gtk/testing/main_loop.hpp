#pragma once

// Waiting in tests for what the main loop brings about: a window mapped, an event sent, a page
// loaded.

#include <chrono>

#include <glib.h>

namespace zun_toolkit_gtk::testing {

// Iterates the default main context until the condition holds or the time-out has passed;
// answers whether it held. The time-out is generous: a loaded machine can take seconds to map a
// window or load a page.
template <class F>
bool wait_for(F&& condition, std::chrono::seconds timeout = std::chrono::seconds(10)) {
  const gint64 deadline = g_get_monotonic_time() + timeout.count() * G_USEC_PER_SEC;
  while (!condition()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

}  // namespace zun_toolkit_gtk::testing
