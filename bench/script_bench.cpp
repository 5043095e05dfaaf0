// Round trips of automation steps through the whole host: a client on one loopback connection,
// the server thread, the dispatcher and the executor on a UI thread running a GLib main loop,
// over a tree on the recording fake backend. Each step kind is timed beside a bare memory_usage
// step on the same connection; at the end each ratio (step / memory_usage) is printed. A
// conformance run of 200 headless cases, each a tap and an assert_visible, is timed beside the
// same 400 steps sent one by one by the client.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <zun/log.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/conformance.hpp>
#include <zun_script/evaluations.hpp>
#include <zun_script/server.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_spec/node_marks.hpp>

#include "ratio_reporter.hpp"

namespace {

using nlohmann::json;
using zun_script::testing::ListenSignal;
using zun_script::testing::TestClient;
using zun_script::testing::UiThread;

// Drops every record: the memory report logs a line per step, which would time the logger.
class SilentLogger : public zun::log::Logger {
 public:
  bool enabled(const zun::log::Metadata&) const override { return false; }
  void log(const zun::log::Record&) override {}
  void flush() override {}
};

// A navigation of one stack whose root is any destination it is shown; it shows "notes".
struct Sections {
  std::vector<std::string> path{"notes"};
  std::shared_ptr<zun_core::nav::RouteStack> record = std::make_shared<zun_core::nav::RouteStack>();
  Sections() {
    record->show_root = [this](const std::string& destination) {
      path = {destination};
      return true;
    };
    record->path = [this] { return path; };
    record->is_active = [] { return true; };
  }
};

// The host with a window of a button, a text field, a slider, a web view whose page never
// answers and a navigation, an application menu of 200 items, and one client connection, made
// once.
struct Host {
  Sections sections;
  UiThread ui;
  std::optional<TestClient> client;

  Host() {
    static SilentLogger logger;
    zun::log::set_logger(&logger);
    ui.run([this] {
      zun_core::testing::TreeHarness& h = *ui.harness();
      const auto button = h.add(h.root(), "zun.button", "button");
      const auto field = h.add(h.root(), "zun.text_field", "field");
      h.node(button).frame = zun_core::tree::Rect{0, 0, 80, 20};
      zun_core::tree::set_node_accessibility(button, "button");
      zun_core::tree::set_node_accessibility(field, "field");
      zun_spec::set_both_marks(field.to_u64());
      const auto slider = h.add(h.root(), "zun.slider", "slider");
      zun_core::tree::set_node_accessibility(slider, "slider");
      const auto web = h.add(h.root(), "zun.piece.webview", "web");
      zun_core::tree::set_node_accessibility(web, "editor");
      // Ten submenus of twenty items each, every item with an action that does nothing.
      const std::uint64_t nothing = zun_core::menu::register_action(zun::make_shared_fn([] {}));
      std::vector<zun_core::menu::MenuEntry> menus;
      for (int m = 0; m < 10; ++m) {
        std::vector<zun_core::menu::MenuEntry> items;
        for (int i = 0; i < 20; ++i) {
          zun_core::menu::MenuEntry::Item item;
          item.title = "Item " + std::to_string(m * 20 + i);
          item.action_id = nothing;
          items.push_back(zun_core::menu::MenuEntry::item(std::move(item)));
        }
        menus.push_back(
            zun_core::menu::MenuEntry::submenu("Menu " + std::to_string(m), std::move(items)));
      }
      zun_core::menu::replace_menu_entries(std::move(menus));
      // The page keeps every evaluation waiting.
      zun_core::pieces::register_piece_command(
          "zun.piece.webview", zun_script::kEvalOperation,
          std::make_shared<std::function<void(zun_core::tree::NodeId, std::string,
                                              zun_core::pieces::CommandReply)>>(
              [](zun_core::tree::NodeId, std::string, zun_core::pieces::CommandReply) {}));
      zun_core::nav::register_route_stack(sections.record);
    });
    auto listening = std::make_shared<ListenSignal>();
    zun_script::ServerOptions options;
    options.start_delay = std::chrono::milliseconds(0);
    options.on_listening = ListenSignal::callback(listening);
    std::thread([options] {
      zun_script::run_server(0, std::string(zun_script::testing::kToken), options);
    }).detach();
    client.emplace(listening->wait().value_or(0));
  }

  static Host& get() {
    static Host* host = new Host();  // the server thread never ends: neither does the host
    return *host;
  }
};

// Times the step's round trips; each reply must hold `answer` (a success by default).
void round_trips(benchmark::State& state, const json& step,
                 std::string_view answer = "\"ok\":true") {
  Host& host = Host::get();
  const std::string line = json{{"token", zun_script::testing::kToken}, {"step", step}}.dump();
  for (auto _ : state) {
    host.client->send_line(line);
    const std::optional<std::string> reply = host.client->read_line();
    if (!reply || reply->find(answer) == std::string::npos) {
      state.SkipWithError(("the step failed: " + reply.value_or("no reply")).c_str());
      break;
    }
  }
}

void BM_MemoryUsage(benchmark::State& state) {
  round_trips(state, {{"op", "memory_usage"}});
}
void BM_Tap(benchmark::State& state) {
  round_trips(state, {{"op", "tap"}, {"id", "button"}});
}
void BM_KeyTyped(benchmark::State& state) {
  round_trips(state, {{"op", "key"}, {"id", "field"}, {"key", "a"}});
}
void BM_Input(benchmark::State& state) {
  round_trips(state, {{"op", "input"}, {"id", "field"}, {"text", "some text"}});
}
void BM_AssertVisible(benchmark::State& state) {
  round_trips(state, {{"op", "assert_visible"}, {"id", "button"}});
}
void BM_AssertText(benchmark::State& state) {
  round_trips(state, {{"op", "assert_text"}, {"id", "button"}, {"text", ""}});
}
void BM_WaitFor(benchmark::State& state) {
  round_trips(state, {{"op", "wait_for"}, {"id", "button"}});
}
void BM_SetValue(benchmark::State& state) {
  round_trips(state, {{"op", "set_value"}, {"id", "slider"}, {"value", 0.5}});
}
void BM_MenuWithPath(benchmark::State& state) {
  round_trips(state, {{"op", "menu"}, {"item", "Item 199"}, {"path", {"Menu 9"}}});
}
// One attempt: the step's own deadline has passed when it answers, so it is not polled again.
void BM_WebEvalAwaiting(benchmark::State& state) {
  round_trips(
      state,
      {{"op", "web_eval"}, {"id", "editor"}, {"script", "document.title"}, {"timeout_secs", 1e-9}},
      "awaiting the engine");
}
void BM_Navigate(benchmark::State& state) {
  round_trips(state, {{"op", "navigate"}, {"route", "notes"}});
}
void BM_AssertRoute(benchmark::State& state) {
  round_trips(state, {{"op", "assert_route"}, {"route", "notes"}});
}
void BM_WaitIdle(benchmark::State& state) {
  round_trips(state, {{"op", "wait_idle"}});
}

// --- a conformance run against the same steps from the client ---

constexpr std::size_t kCases = 200;
namespace actions = zun_core::conformance::actions;

zun::Task<zun_core::conformance::TestOutcome> tap_and_check(
    std::shared_ptr<zun_core::conformance::TestDriver> driver) {
  zun::Task<zun_core::conformance::TestOutcome> tap = driver->perform(actions::Tap{"button"});
  zun_core::conformance::TestOutcome tapped = co_await std::move(tap);
  if (!tapped.ok()) co_return tapped;
  zun::Task<zun_core::conformance::TestOutcome> check =
      driver->perform(actions::AssertVisible{"button"});
  zun_core::conformance::TestOutcome checked = co_await std::move(check);
  co_return checked;
}

// One constructor per case: the host runs each constructor once.
template <std::size_t N>
zun_core::conformance::TestCase tap_case() {
  zun_core::conformance::TestCase test_case;
  test_case.headless = true;
  test_case.body = std::make_shared<std::function<zun::Task<zun_core::conformance::TestOutcome>(
      std::shared_ptr<zun_core::conformance::TestDriver>)>>(&tap_and_check);
  return test_case;
}

template <std::size_t... N>
void register_tap_cases(std::index_sequence<N...>) {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sizeof...(N); ++i)
      out.push_back("bench::tap_" + std::to_string(i));
    return out;
  }();
  (zun_core::conformance::register_test({paths[N], &tap_case<N>}), ...);
}

void BM_ConformanceRun(benchmark::State& state) {
  Host& host = Host::get();
  static const bool registered = [&] {
    host.ui.run([] { register_tap_cases(std::make_index_sequence<kCases>{}); });
    return true;
  }();
  (void)registered;
  zun_script_protocol::steps::RunTests step;
  step.shots = zun_script_protocol::ShotPolicy::kNever;
  for (auto _ : state) {
    zun_script_protocol::Response reply;
    host.ui.run([&] { reply = zun_script::conformance::run_tests_step(step); });
    // The run goes on in the UI thread's loop; the report comes once it has finished.
    while (reply.retryable) {
      std::this_thread::yield();
      host.ui.run([&] { reply = zun_script::conformance::run_tests_step(step); });
    }
    if (!reply.ok || !reply.data || reply.data->at("tests").size() != kCases ||
        reply.data->dump().find("\"fail\"") != std::string::npos) {
      state.SkipWithError("the run did not pass every case");
      break;
    }
  }
}

void BM_StepsFromTheClient(benchmark::State& state) {
  Host& host = Host::get();
  const std::string tap =
      json{{"token", zun_script::testing::kToken}, {"step", {{"op", "tap"}, {"id", "button"}}}}
          .dump();
  const std::string check = json{{"token", zun_script::testing::kToken},
                                 {"step", {{"op", "assert_visible"}, {"id", "button"}}}}
                                .dump();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCases; ++i) {
      for (const std::string* line : {&tap, &check}) {
        host.client->send_line(*line);
        const std::optional<std::string> reply = host.client->read_line();
        if (!reply || reply->find("\"ok\":true") == std::string::npos) {
          state.SkipWithError("a step failed");
          return;
        }
      }
    }
  }
}

BENCHMARK(BM_MemoryUsage)->UseRealTime();
BENCHMARK(BM_Tap)->UseRealTime();
BENCHMARK(BM_KeyTyped)->UseRealTime();
BENCHMARK(BM_Input)->UseRealTime();
BENCHMARK(BM_AssertVisible)->UseRealTime();
BENCHMARK(BM_AssertText)->UseRealTime();
BENCHMARK(BM_WaitFor)->UseRealTime();
BENCHMARK(BM_SetValue)->UseRealTime();
BENCHMARK(BM_MenuWithPath)->UseRealTime();
BENCHMARK(BM_WebEvalAwaiting)->UseRealTime();
BENCHMARK(BM_Navigate)->UseRealTime();
BENCHMARK(BM_AssertRoute)->UseRealTime();
BENCHMARK(BM_WaitIdle)->UseRealTime();
BENCHMARK(BM_ConformanceRun)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsFromTheClient)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zun_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string bare = "BM_MemoryUsage/real_time";
  for (const char* step :
       {"Tap", "KeyTyped", "Input", "AssertVisible", "AssertText", "WaitFor", "SetValue",
        "MenuWithPath", "WebEvalAwaiting", "Navigate", "AssertRoute", "WaitIdle"}) {
    const std::string name = std::string("BM_") + step + "/real_time";
    if (reporter.nanoseconds.count(name) && reporter.nanoseconds.count(bare)) {
      std::printf("round trip %-15s / memory_usage: %.2f (within 2x: %s)\n", step,
                  reporter.nanoseconds[name] / reporter.nanoseconds[bare],
                  reporter.nanoseconds[name] <= 2 * reporter.nanoseconds[bare] ? "yes" : "no");
    }
  }
  const std::string run = "BM_ConformanceRun/real_time";
  const std::string steps = "BM_StepsFromTheClient/real_time";
  if (reporter.nanoseconds.count(run) && reporter.nanoseconds.count(steps)) {
    std::printf(
        "conformance run of %zu cases / the same %zu steps from the client: %.2f "
        "(at most 1: %s)\n",
        kCases, 2 * kCases, reporter.nanoseconds[run] / reporter.nanoseconds[steps],
        reporter.nanoseconds[run] <= reporter.nanoseconds[steps] ? "yes" : "no");
  }
  benchmark::Shutdown();
  return 0;
}
