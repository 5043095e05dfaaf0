#pragma once

// Test helpers for clients of the automation host, shared by every library's tests that talk to
// it: a real TCP client, a UI thread running a real GLib main loop behind the process's
// main-thread poster, a server on a thread of its own, and a logger that records what every
// thread logs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <glib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/files.hpp>
#include <zun/log.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_script/server.hpp>

namespace zun_script::testing {

using namespace std::chrono_literals;

// Long enough for a loaded machine; conditions are waited for, never slept for.
inline constexpr auto kDeadline = 20s;

// A token long enough to start a server.
inline constexpr std::string_view kToken = "0123456789abcdef-token";

// Keeps every record that reaches the process's logger (records of all threads; a
// zun::log::Capture only sees its own thread's).
class RecordingLogger : public zun::log::Logger {
 public:
  // The process's logger, installed on first use.
  static RecordingLogger& installed();

  bool enabled(const zun::log::Metadata&) const override { return true; }
  void log(const zun::log::Record& record) override;
  void flush() override {}

  // Messages of one level and target that contain `part`, in order.
  std::vector<std::string> messages(zun::log::Level level, std::string_view target,
                                    std::string_view part = {}) const;
  // Waits until there are at least n such messages.
  bool wait_for(std::size_t n, zun::log::Level level, std::string_view target,
                std::string_view part);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<zun::log::CapturedRecord> records_;
};

// A blocking TCP client of 127.0.0.1.
class TestClient {
 public:
  explicit TestClient(std::uint16_t port);

  bool connected() const { return static_cast<bool>(socket_); }
  void send(std::string_view bytes);
  // The same without a test failure when the send fails.
  bool try_send(std::string_view bytes) { return zun::files::send_all(socket_.get(), bytes); }
  void send_line(std::string_view line) { send(std::string(line) + "\n"); }
  // Sends a request with the test token.
  void send_step(const nlohmann::json& step);
  void shutdown_write();
  void close() { socket_.reset(); }

  // The next line without its line feed; none at the end of the stream or after the deadline.
  std::optional<std::string> read_line(std::chrono::milliseconds deadline = kDeadline);
  // The next line read as JSON (null when none came).
  nlohmann::json read_json(std::chrono::milliseconds deadline = kDeadline);
  // Reads on to the end of the stream: whether the server closed the connection within the
  // deadline. What came before the end can still be read as lines.
  bool closed_by_server(std::chrono::milliseconds deadline = kDeadline);
  // Whether nothing but the end of the stream came (no reply), within the deadline.
  bool closed_without_reply(std::chrono::milliseconds deadline = kDeadline) {
    return closed_by_server(deadline) && buffer_.empty();
  }
  // Whether a byte is waiting right now, without waiting.
  bool has_data_now();

 private:
  // Reads more into the buffer; false at the end of the stream or the deadline.
  bool fill(std::chrono::steady_clock::time_point until);

  zun::files::UniqueFd socket_;
  std::string buffer_;
  bool eof_ = false;
};

// Notes the ports that a server reports listening on, for another thread to wait for.
class ListenSignal {
 public:
  // The callback for ServerOptions::on_listening; it keeps this signal alive.
  static zun::SharedFn<void(const ListenAddress&)> callback(
      const std::shared_ptr<ListenSignal>& self);
  // The port of the first listener, once there is one (none after the deadline).
  std::optional<std::uint16_t> wait();
  // Its address, likewise.
  std::optional<ListenAddress> wait_address();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<ListenAddress> address_;
};

// A server thread of its own on a port that the system chose. The thread is left running when
// the test ends (the server has no stop); it only waits in accept then.
struct TestServer {
  explicit TestServer(ServerOptions options = {}, std::string token = std::string(kToken));
  std::uint16_t port = 0;
  ListenAddress address;
};

// A UI thread with its own GMainContext and main loop. While it lives, the process's main-thread
// poster hands tasks to it as idle sources; with no UI thread the poster drops each task unrun,
// as a main loop does with the sources it destroys.
class UiThread {
 public:
  // With a tree, a fake backend's element tree is installed on the thread first.
  explicit UiThread(bool with_tree = true);
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs fn on the UI thread and waits for it.
  void run(std::function<void()> fn);
  // The installed tree's harness, for fn of run() to build a window with; null without a tree.
  zun_core::testing::TreeHarness* harness() const { return harness_; }
  // Makes the UI thread wait until unblock() (or the destructor).
  void block();
  void unblock();

 private:
  void body(bool with_tree);

  zun_core::testing::TreeHarness* harness_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool blocked_ = false;
  std::thread thread_;
};

// Installs the routing main-thread and delayed posters of UiThread (once per process).
void install_test_poster();

}  // namespace zun_script::testing
