#pragma once

// Test helpers for the session bus: a private dbus-daemon, external commands run against it
// (gdbus, busctl), an independent peer written with GLib's GDBus, and waiting with a deadline.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <gio/gio.h>

#include <zun_platform_linux/dbus.hpp>

#include "printers.hpp"
#include "private_bus.hpp"

namespace bus_testing {

using namespace std::chrono_literals;
namespace dbus = zun_platform_linux::dbus;

// Polls `done` until it holds or the deadline passes; answers whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s);

struct CommandResult {
  int status = -1;  // the exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// Runs a program with DBUS_SESSION_BUS_ADDRESS set to `address`, waiting at most 30 s.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& address);

// Whether a program is on PATH.
bool have_program(const std::string& name);

// A signal seen by the GDBus peer.
struct SeenSignal {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  std::string parameters;  // g_variant_print with type annotations
};

// A method call received by an object the GDBus peer exports.
struct SeenCall {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  std::string parameters;
};

// An independent client of the bus: GLib's GDBus on a main loop of its own thread.
class GioPeer {
 public:
  explicit GioPeer(const std::string& address);
  ~GioPeer();
  GioPeer(const GioPeer&) = delete;
  GioPeer& operator=(const GioPeer&) = delete;

  GDBusConnection* connection() const { return connection_; }
  std::string unique_name() const;

  struct Reply {
    std::string value;  // g_variant_print of the reply tuple, with type annotations
    std::string error;  // "name: message" of an error reply, else empty
  };
  // A blocking call; `parameters` is a GVariant text (a tuple) or empty for none.
  Reply call(const std::string& destination, const std::string& path, const std::string& interface,
             const std::string& member, const std::string& parameters = "", int timeout_ms = 5000);

  // Answers the RequestName reply code.
  std::uint32_t request_name(const std::string& name);
  void release_name(const std::string& name);

  // Starts collecting signals (any field empty matches all).
  void watch_signals(const std::string& sender, const std::string& interface,
                     const std::string& member);
  std::vector<SeenSignal> signals() const;
  bool wait_for_signals(std::size_t count, std::chrono::milliseconds deadline = 10s) const;

  // Exports an object from introspection XML; every call is recorded and answered by `answer`
  // (a GVariant text of the reply tuple, "" for an empty reply).
  void export_object(const std::string& path, const std::string& xml,
                     std::function<std::string(const SeenCall&)> answer);
  std::vector<SeenCall> calls() const;
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds deadline = 10s) const;

  // Runs fn on the peer's main-loop thread and waits for it.
  void run_on_loop(const std::function<void()>& fn);

 private:
  struct Exported;
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* member, GVariant* parameters,
                        gpointer self);
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* member, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer exported);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<guint> registrations_;
  std::vector<std::unique_ptr<Exported>> exported_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SeenSignal> signals_;
  std::vector<SeenCall> calls_;
};

// A dbus-monitor process watching the bus with match rules; what it prints is parsed into the
// messages it saw.
class BusMonitor {
 public:
  // Returns once the monitor is in place.
  BusMonitor(const std::string& address, const std::vector<std::string>& rules);
  ~BusMonitor();
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  struct Seen {
    std::string kind;  // "method call", "method return", "error" or "signal"
    std::string sender;
    std::string member;  // empty for replies
  };
  std::vector<Seen> seen() const;
  // The members of the method calls a sender made, in order.
  std::vector<std::string> calls_from(const std::string& sender) const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace bus_testing
