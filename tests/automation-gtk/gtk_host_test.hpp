#pragma once

// What the tests of the automation host on real GTK windows share: GTK started once per suite
// with the posters that carry steps to the main loop, and a step's round trip over the socket.

#include <chrono>

#include <glib.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_script/testing/script_testing.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/gtk_suite.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

namespace zun_automation_gtk {

class GtkHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zun_toolkit_gtk::testing::start_gtk_suite(); }
};

// Sends the step and runs the main loop, where the step runs, until its reply arrives.
inline nlohmann::json round_trip(zun_script::testing::TestClient& client,
                                 const nlohmann::json& step,
                                 std::chrono::seconds wait = std::chrono::seconds(30)) {
  client.send_step(step);
  EXPECT_TRUE(zun_toolkit_gtk::testing::wait_for([&] { return client.has_data_now(); }, wait))
      << step.dump();
  return client.read_json(std::chrono::milliseconds(1000));
}

}  // namespace zun_automation_gtk
