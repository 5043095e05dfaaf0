// The automation host in the real editor, measured side by side in one run on a display and
// session bus of their own (not run by CI):
//   start        from the start of the process until the first wait_for "editor" passes, with
//                the host listening, beside editor_bench's cold start (the same editor without
//                the host, from the start of the process until the page is ready) in the same
//                rounds (goal: within 1.1 times: the host must not slow start-up); the page's
//                ready time with the host is printed too;
//   round trips  on one connection to a started editor whose page is ready: wait_for "editor"
//                beside a bare memory_usage (goal: within 2 times), and a screenshot of the
//                default window taken in process, printed with its ratio to memory_usage.
// Every start has a fresh home, configuration, data and cache directory; the rounds alternate
// which of the two starts goes first, and each start figure is the median of the rounds.
//   zun_automation_bench <zun-editor program> [rounds] [benchmark flags]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zun_script/testing/script_testing.hpp>

#include "../ratio_reporter.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using zun_script::testing::kToken;
using zun_script::testing::TestClient;
using Clock = std::chrono::steady_clock;

constexpr auto kStartDeadline = 120s;

[[noreturn]] void give_up(std::string_view why) {
  std::cerr << "zun_automation_bench: " << why << "\n";
  std::exit(1);
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback port nobody listens on right now: the system picks it, the socket lets it go.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 &&
                     ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// One start of the editor, without a file, in a fresh profile under the work directory, killed
// at the end. With a port, the automation host listens on it.
class Editor {
 public:
  Editor(const std::string& program, const fs::path& work, std::optional<std::uint16_t> port)
      : log_(work / "editor.err") {
    const fs::path profile = work / "profile";
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    fs::create_directories(profile);
    const std::vector<std::string> own{"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                       "XDG_CACHE_HOME", "ZUN_PREFS_DIR",   "ZUN_APP_ID",
                                       "ZUN_LOG",        "NO_COLOR",        "TMPDIR",
                                       "ZUNSCRIPT_PORT", "ZUNSCRIPT_TOKEN"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (std::find(own.begin(), own.end(), entry.substr(0, entry.find('='))) == own.end())
        env.emplace_back(entry);
    }
    for (std::string e :
         {"HOME=" + profile.string(), "XDG_CONFIG_HOME=" + (profile / "config").string(),
          "XDG_DATA_HOME=" + (profile / "data").string(),
          "XDG_CACHE_HOME=" + (profile / "cache").string(),
          "ZUN_PREFS_DIR=" + (profile / "prefs").string(),
          "ZUN_APP_ID=dev.quillarn.zun.bench.automation_" + std::to_string(::getpid()),
          std::string("ZUN_LOG=info"), std::string("NO_COLOR=1"), "TMPDIR=" + work.string()})
      env.push_back(std::move(e));
    if (port) {
      env.push_back("ZUNSCRIPT_PORT=" + std::to_string(*port));
      env.push_back("ZUNSCRIPT_TOKEN=" + std::string(kToken));
    }
    std::vector<std::string> argv{program};
    std::vector<char*> argv_c, env_c;
    for (std::string& a : argv)
      argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    for (std::string& e : env)
      env_c.push_back(e.data());
    env_c.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    started_ = Clock::now();
    if (::posix_spawn(&pid_, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) give_up("cannot start " + program);
  }

  ~Editor() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  Clock::time_point started() const { return started_; }

  // Gives up when the program ended or the deadline passed.
  void check_running(Clock::time_point until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      give_up("the editor ended early; its log:\n" + read_file(log_));
    }
    if (Clock::now() > until)
      give_up("the editor did not start in time; its log:\n" + read_file(log_));
  }

  // The moment its log first said the page is ready (looked at every millisecond).
  Clock::time_point wait_ready() {
    const auto until = Clock::now() + kStartDeadline;
    while (read_file(log_).find("the page is ready") == std::string::npos) {
      check_running(until);
      std::this_thread::sleep_for(1ms);
    }
    return Clock::now();
  }

  // A client connected to the host, tried again every millisecond until it listens.
  std::unique_ptr<TestClient> connect(std::uint16_t port) {
    const auto until = Clock::now() + kStartDeadline;
    for (;;) {
      auto client = std::make_unique<TestClient>(port);
      if (client->connected()) return client;
      check_running(until);
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

json request(const json& step) {
  return json{{"token", kToken}, {"step", step}};
}

const json kWaitFor = {{"op", "wait_for"}, {"id", "editor"}};
const json kMemoryUsage = {{"op", "memory_usage"}};
const json kScreenshot = {{"op", "screenshot"}, {"name", "bench"}, {"in_process", true}};

// Sends the step and reads its reply; false when it did not pass.
bool round_trip(TestClient& client, const std::string& line, json* reply = nullptr) {
  client.send_line(line);
  std::optional<std::string> got = client.read_line(60s);
  if (!got) return false;
  json value = json::parse(*got, nullptr, false);
  if (reply) *reply = value;
  return value.is_object() && value.value("ok", false);
}

// The first wait_for "editor" that passes, sent again while it fails retryably.
Clock::time_point first_wait_for(TestClient& client) {
  const std::string line = request(kWaitFor).dump();
  const auto until = Clock::now() + kStartDeadline;
  for (;;) {
    json reply;
    if (round_trip(client, line, &reply)) return Clock::now();
    if (!reply.is_object() || !reply.value("retryable", false) || Clock::now() > until)
      give_up("wait_for \"editor\" failed: " + reply.dump());
  }
}

struct StartFigures {
  std::vector<double> cold_ms;        // without the host, until the page is ready
  std::vector<double> wait_for_ms;    // with the host, until the first wait_for passes
  std::vector<double> host_ready_ms;  // with the host, until the page is ready
};

void cold_start(const std::string& program, const fs::path& work, StartFigures& figures) {
  Editor editor(program, work, std::nullopt);
  figures.cold_ms.push_back(ms_between(editor.started(), editor.wait_ready()));
}

void start_with_host(const std::string& program, const fs::path& work, StartFigures& figures) {
  const std::uint16_t port = free_port();
  if (port == 0) give_up("no free port");
  Editor editor(program, work, port);
  std::unique_ptr<TestClient> client = editor.connect(port);
  figures.wait_for_ms.push_back(ms_between(editor.started(), first_wait_for(*client)));
  figures.host_ready_ms.push_back(ms_between(editor.started(), editor.wait_ready()));
}

// --- round trips on one connection ---

TestClient* g_client = nullptr;

void round_trips(benchmark::State& state, const json& step) {
  const std::string line = request(step).dump();
  for (auto _ : state) {
    if (!round_trip(*g_client, line)) {
      state.SkipWithError("the step did not pass");
      break;
    }
  }
}

void BM_MemoryUsage(benchmark::State& state) {
  round_trips(state, kMemoryUsage);
}
void BM_WaitFor(benchmark::State& state) {
  round_trips(state, kWaitFor);
}
void BM_Screenshot(benchmark::State& state) {
  round_trips(state, kScreenshot);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("ZUN_BENCH_OWN_DISPLAY")) {
    // On a display and session bus of its own, as editor_bench runs.
    ::setenv("ZUN_BENCH_OWN_DISPLAY", "1", 1);
    std::error_code no_link;
    const fs::path self = fs::read_symlink("/proc/self/exe", no_link);
    std::vector<std::string> args{"xvfb-run",         "-a", "-s",         "-screen 0 1280x900x24",
                                  "dbus-run-session", "--", self.string()};
    for (int i = 1; i < argc; ++i)
      args.emplace_back(argv[i]);
    std::vector<char*> args_c;
    for (std::string& a : args)
      args_c.push_back(a.data());
    args_c.push_back(nullptr);
    ::execvp(args_c[0], args_c.data());
    give_up("cannot run xvfb-run (install xvfb and dbus)");
  }
  benchmark::Initialize(&argc, argv);
  if (argc < 2) give_up("usage: zun_automation_bench <zun-editor program> [rounds]");
  ::setenv("GSK_RENDERER", "cairo", 0);
  const std::string program = fs::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  char* made = g_dir_make_tmp("zun-automation-bench-XXXXXX", nullptr);
  if (!made) give_up("cannot make a work directory");
  const fs::path work = made;
  g_free(made);

  StartFigures starts;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      cold_start(program, work, starts);
      start_with_host(program, work, starts);
    } else {
      start_with_host(program, work, starts);
      cold_start(program, work, starts);
    }
  }

  zun_bench::RatioReporter reporter;
  {
    const std::uint16_t port = free_port();
    Editor editor(program, work, port);
    std::unique_ptr<TestClient> client = editor.connect(port);
    first_wait_for(*client);
    editor.wait_ready();
    g_client = client.get();
    benchmark::RegisterBenchmark("BM_MemoryUsage", BM_MemoryUsage)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_WaitFor", BM_WaitFor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Screenshot", BM_Screenshot)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_client = nullptr;
  }
  std::error_code ignored;
  // The web view's processes may still write their caches for a moment.
  for (int i = 0; i < 300 && fs::exists(work); ++i) {
    fs::remove_all(work, ignored);
    if (fs::exists(work)) std::this_thread::sleep_for(100ms);
  }

  const double cold = median(starts.cold_ms);
  const double wait_for = median(starts.wait_for_ms);
  const double host_ready = median(starts.host_ready_ms);
  fmt::print("rounds: {} (medians)\n", rounds);
  fmt::print("cold start, editor to a ready page:      {:8.1f} ms\n", cold);
  fmt::print("start with the host to wait_for editor:  {:8.1f} ms  ratio {:.2f} (goal <= 1.10)\n",
             wait_for, wait_for / cold);
  fmt::print("start with the host to a ready page:     {:8.1f} ms  ratio {:.2f}\n", host_ready,
             host_ready / cold);

  const auto& ns = reporter.nanoseconds;
  const auto memory = ns.find("BM_MemoryUsage");
  if (memory == ns.end() || memory->second <= 0) give_up("memory_usage did not pass");
  for (const auto& [name, label, goal] : {std::tuple<const char*, const char*, const char*>{
                                              "BM_WaitFor", "wait_for editor", " (goal <= 2.00)"},
                                          {"BM_Screenshot", "screenshot in process", ""}}) {
    const auto found = ns.find(name);
    if (found == ns.end()) {
      fmt::print("{}: did not pass\n", label);
      continue;
    }
    fmt::print("{:<24} {:10.1f} us, memory_usage {:8.1f} us  ratio {:.2f}{}\n", label,
               found->second, memory->second, found->second / memory->second, goal);
  }
  return 0;
}
