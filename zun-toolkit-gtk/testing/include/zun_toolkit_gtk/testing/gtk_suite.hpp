#pragma once

// The start of a suite of tests on real GTK widgets.

#include <glib.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_toolkit_gtk::testing {

// Starts GTK on the test display with the framework's posters on the default main context (steps
// and drains then reach the UI thread as its idle sources). Without a display the suite fails at
// once, before GTK is started; call it under ASSERT_NO_FATAL_FAILURE when more follows.
inline void start_gtk_suite() {
  ASSERT_TRUE(g_getenv("DISPLAY") != nullptr || g_getenv("WAYLAND_DISPLAY") != nullptr)
      << "gtk tests need a display: run them through scripts/test";
  gtk_init();
  install_posters();
}

}  // namespace zun_toolkit_gtk::testing
