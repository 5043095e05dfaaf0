// Round trips of automation steps through the whole host: a client on one loopback connection,
// the server thread, the dispatcher and the executor on a UI thread running a GLib main loop,
// over a tree on the recording fake backend. Each step kind is timed beside a bare memory_usage
// step on the same connection; at the end each ratio (step / memory_usage) is printed. A
// conformance run of 200 headless cases, each a tap and an assert_visible, is timed beside the
// same 400 steps sent one by one by the client.

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <zun/log.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/conformance.hpp>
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

// The host with a window of a button, a text field and a navigation, and one client connection,
// made once.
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

void round_trips(benchmark::State& state, const json& step) {
  Host& host = Host::get();
  const std::string line = json{{"token", zun_script::testing::kToken}, {"step", step}}.dump();
  for (auto _ : state) {
    host.client->send_line(line);
    const std::optional<std::string> reply = host.client->read_line();
    if (!reply || reply->find("\"ok\":true") == std::string::npos) {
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
BENCHMARK(BM_ConformanceRun)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsFromTheClient)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Navigate)->UseRealTime();
BENCHMARK(BM_AssertRoute)->UseRealTime();
BENCHMARK(BM_WaitIdle)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zun_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string bare = "BM_MemoryUsage/real_time";
  for (const char* step : {"Tap", "KeyTyped", "Input", "AssertVisible", "AssertText", "WaitFor",
                           "Navigate", "AssertRoute", "WaitIdle"}) {
    const std::string name = std::string("BM_") + step + "/real_time";
    if (reporter.nanoseconds.count(name) && reporter.nanoseconds.count(bare)) {
      std::printf("round trip %-13s / memory_usage: %.2f (within 2x: %s)\n", step,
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
