// The application steps over the loopback socket: a real client, the server thread, the
// dispatcher and the executor on a UI thread whose window runs over the recording fake backend,
// with a navigation of two route stacks.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/ambient.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/services.hpp>

#include "script_testing.hpp"

namespace {

using nlohmann::json;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
using zun_script::testing::UiThread;
namespace nav = zun_core::nav;

// The parts of a reply a step decides.
json decided(json reply) {
  reply.erase("fast_animations");
  reply.erase("id_evidence");
  reply.erase("screenshot_unsupported");
  return reply;
}

json passed() {
  return json{{"ok", true}, {"retryable", false}};
}

json failed(const std::string& error, bool retryable) {
  return json{{"ok", false}, {"error", error}, {"retryable", retryable}};
}

// A stack of sections ("home", "notes") and, nested in it, a stack of details.
struct Navigation {
  std::vector<std::string> section{"home"};
  std::vector<std::string> detail;

  void install() {
    auto sections = std::make_shared<nav::RouteStack>();
    sections->show_root = [this](const std::string& destination) {
      if (destination != "home" && destination != "notes") return false;
      section = {destination};
      detail.clear();
      return true;
    };
    sections->path = [this] { return section; };
    sections->is_active = [] { return true; };
    sections->depth = 0;
    auto details = std::make_shared<nav::RouteStack>();
    details->show_root = [this](const std::string& destination) {
      if (!destination.empty()) return false;
      detail.clear();
      return true;
    };
    details->push = [this](const std::string& segment) {
      detail.push_back(segment);
      return true;
    };
    details->back = [this](bool) {
      if (detail.empty()) return false;
      detail.pop_back();
      return true;
    };
    details->path = [this] { return detail; };
    details->is_active = [] { return true; };
    details->depth = 1;
    nav::register_route_stack(sections);
    nav::register_route_stack(details);
  }
};

TEST(ApplicationOverTheSocket, NavigationLinksWindowsAndSizeClasses) {
  ASSERT_TRUE(zun_script::testing::test_ids_declared());
  auto navigation = std::make_shared<Navigation>();  // outlives the UI thread's registrations
  UiThread ui;
  ui.run([&ui, navigation] {
    zun_core::testing::TreeHarness& h = *ui.harness();
    zun_core::windows::register_main_window(
        h.root(), zun_reactive::child_owner_under(zun_reactive::root_owner()));
    zun_core::tree::post_event(h.root().to_u64(), zun_core::SizeChanged{500, 700});
    navigation->install();
    // The logs record as they do in a conformance run.
    zun_core::conformance::set_recording(true);
    zun_core::conformance::record_opened_url("https://a.example/");
    zun_core::conformance::record_announcement("Saved \u20682\u2069 files");
  });
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  const auto exchange = [&client](const std::vector<std::pair<json, json>>& exchanges) {
    for (const auto& [step, expected] : exchanges) {
      client.send_step(step);
      EXPECT_EQ(decided(client.read_json()), expected) << step.dump();
    }
  };
  exchange({
      {{{"op", "wait_idle"}}, passed()},
      {{{"op", "navigate"}, {"route", "notes/1"}}, passed()},
      {{{"op", "assert_route"}, {"route", "notes/1"}}, passed()},
      {{{"op", "nav_back"}}, passed()},
      {{{"op", "assert_route"}, {"route", "notes"}}, passed()},
      {{{"op", "deep_link"}, {"url", "zun://notes/1"}}, passed()},
      {{{"op", "assert_route"}, {"route", "notes/1"}}, passed()},
      {{{"op", "open_url"}, {"url", "https://nobody.example/"}}, passed()},
      {{{"op", "assert_opened_url"}, {"url", "https://a.example/"}}, passed()},
      {{{"op", "assert_announced"}, {"text", "Saved 2 files"}}, passed()},
      {{{"op", "close_window"}, {"window", "nobody"}}, passed()},
      {{{"op", "size_class"}, {"width", "large"}, {"height", "compact"}}, passed()},
      // Refused at once.
      {{{"op", "size_class"}, {"width", "Compact"}},
       failed("size_class: unknown width \"Compact\" "
              "(auto|compact|medium|expanded|large|extra-large)",
              false)},
      {{{"op", "size_class"}, {"width", "medium"}, {"height", "huge"}},
       failed("size_class: unknown height \"huge\" (compact|medium|expanded)", false)},
  });
  // The refused size classes and the unknown window changed nothing.
  ui.run([&ui] {
    EXPECT_EQ(zun_script::services::window_size_class(), (zun_core::ambient::SizeClasses{0, 3}));
    EXPECT_TRUE(ui.harness()->backend->texts("close_window").empty());
  });
  exchange({
      {{{"op", "resize"}, {"width", 500}, {"height", 700}}, passed()},  // the measured class
      {{{"op", "size_class"}, {"width", "expanded"}}, passed()},
      {{{"op", "nav_back"}}, passed()},  // pops the detail
      {{{"op", "nav_back"}}, passed()},  // nothing to pop in an expanded window
      {{{"op", "size_class"}, {"width", "auto"}}, passed()},
  });

  client.send_step(json{{"op", "id_catalog"}});
  const json catalogue = client.read_json();
  EXPECT_EQ(catalogue["ok"], true) << catalogue.dump();
  EXPECT_EQ(catalogue["data"]["schema_version"], 1);
  EXPECT_EQ(catalogue["data"]["declarations"].size(), 3u);

  // A route that matches nothing is tried again until the step's budget is used up, and leaves
  // the navigation where it was.
  client.send_step(json{{"op", "navigate"}, {"route", "nowhere"}});
  EXPECT_EQ(decided(client.read_json()), failed("no route \"nowhere\"", true));
  client.send_step(json{{"op", "nav_back"}});
  EXPECT_EQ(decided(client.read_json()), failed("nothing to pop", true)) << "compact again";
  client.send_step(json{{"op", "assert_route"}, {"route", "notes"}});
  EXPECT_EQ(decided(client.read_json()), passed());
}

}  // namespace
