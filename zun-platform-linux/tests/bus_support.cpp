#include "bus_support.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <zun/text.hpp>

extern char** environ;

namespace bus_testing {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

CommandResult run_command(const std::vector<std::string>& argv_in, const std::string& address) {
  std::vector<std::string> args = argv_in;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) env.emplace_back(*e);
  }
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out[1]);
  close_fd(err[1]);
  CommandResult result;
  if (spawned != 0) {
    close_fd(out[0]);
    close_fd(err[0]);
    return result;
  }
  const auto end = std::chrono::steady_clock::now() + 30s;
  while ((out[0] >= 0 || err[0] >= 0) && std::chrono::steady_clock::now() < end) {
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t got = ::read(p[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close_fd(i == 0 ? out[0] : err[0]);
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  close_fd(out[0]);
  close_fd(err[0]);
  if (std::chrono::steady_clock::now() >= end) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// --- GioPeer

struct GioPeer::Exported {
  GioPeer* peer;
  std::function<std::string(const SeenCall&)> answer;
  GDBusNodeInfo* node = nullptr;
};

GioPeer::GioPeer(const std::string& address) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    std::string text = error->message;
    g_error_free(error);
    g_main_loop_quit(loop_);
    thread_.join();
    throw std::runtime_error("GDBus cannot connect: " + text);
  }
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

GioPeer::~GioPeer() {
  run_on_loop([this] {
    for (guint id : subscriptions_)
      g_dbus_connection_signal_unsubscribe(connection_, id);
    for (guint id : registrations_)
      g_dbus_connection_unregister_object(connection_, id);
  });
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  // Lets pending callbacks and destroy notifications run before the loop stops.
  run_on_loop([] {});
  g_main_loop_quit(loop_);
  thread_.join();
  for (auto& exported : exported_)
    g_dbus_node_info_unref(exported->node);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::string GioPeer::unique_name() const {
  return g_dbus_connection_get_unique_name(connection_);
}

void GioPeer::run_on_loop(const std::function<void()>& fn) {
  struct Job {
    const std::function<void()>* fn;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  } job{&fn, {}, {}, false};
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        (*j->fn)();
        std::lock_guard lock(j->mutex);
        j->done = true;
        j->done_cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock lock(job.mutex);
  job.done_cv.wait(lock, [&] { return job.done; });
}

GioPeer::Reply GioPeer::call(const std::string& destination, const std::string& path,
                             const std::string& interface, const std::string& member,
                             const std::string& parameters, int timeout_ms) {
  GVariant* args = nullptr;
  if (!parameters.empty()) {
    GError* parse_error = nullptr;
    args = g_variant_parse(nullptr, parameters.c_str(), nullptr, nullptr, &parse_error);
    if (!args) {
      std::string text = parse_error->message;
      g_error_free(parse_error);
      throw std::runtime_error("bad GVariant text " + parameters + ": " + text);
    }
  }
  // A message of our own, since GDBus's call functions insist on an interface.
  GDBusMessage* m = g_dbus_message_new_method_call(destination.c_str(), path.c_str(),
                                                   interface.empty() ? nullptr : interface.c_str(),
                                                   member.c_str());
  if (args) g_dbus_message_set_body(m, args);
  GError* error = nullptr;
  GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(
      connection_, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeout_ms, nullptr, nullptr, &error);
  g_object_unref(m);
  Reply out;
  if (reply && g_dbus_message_to_gerror(reply, &error)) {
    g_object_unref(reply);
    reply = nullptr;
  }
  if (!reply) {
    gchar* remote = g_dbus_error_get_remote_error(error);
    g_dbus_error_strip_remote_error(error);
    out.error = std::string(remote ? remote : "local") + ": " + error->message;
    g_free(remote);
    g_error_free(error);
    return out;
  }
  GVariant* body = g_dbus_message_get_body(reply);
  out.value = body ? gvariant_text(body) : "()";
  g_object_unref(reply);
  return out;
}

std::uint32_t GioPeer::request_name(const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return 0;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

void GioPeer::release_name(const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

void GioPeer::on_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* member, GVariant* parameters,
                        gpointer self) {
  auto* peer = static_cast<GioPeer*>(self);
  std::lock_guard lock(peer->mutex_);
  peer->signals_.push_back(
      SeenSignal{sender ? sender : "", path, interface, member, gvariant_text(parameters)});
  peer->changed_.notify_all();
}

void GioPeer::watch_signals(const std::string& sender, const std::string& interface,
                            const std::string& member) {
  auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  run_on_loop([&] {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, text(sender), text(interface), text(member), nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &GioPeer::on_signal, this, nullptr));
  });
  // A round trip to the daemon makes sure the match rule is in place.
  call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
}

std::vector<SeenSignal> GioPeer::signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

bool GioPeer::wait_for_signals(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return signals_.size() >= count; });
}

void GioPeer::on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* member, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
  auto* exported = static_cast<Exported*>(data);
  SeenCall call{sender ? sender : "", path, interface ? interface : "", member,
                gvariant_text(parameters)};
  const std::string answer = exported->answer(call);
  {
    std::lock_guard lock(exported->peer->mutex_);
    exported->peer->calls_.push_back(call);
    exported->peer->changed_.notify_all();
  }
  if (answer.starts_with("!")) {
    const std::size_t space = answer.find(' ');
    g_dbus_method_invocation_return_dbus_error(invocation, answer.substr(1, space - 1).c_str(),
                                               answer.substr(space + 1).c_str());
  } else if (answer == "-") {
    // Never answered: the caller times out (the invocation is left unreleased on purpose).
  } else {
    g_dbus_method_invocation_return_value(
        invocation, answer.empty()
                        ? nullptr
                        : g_variant_parse(nullptr, answer.c_str(), nullptr, nullptr, nullptr));
  }
}

void GioPeer::export_object(const std::string& path, const std::string& xml,
                            std::function<std::string(const SeenCall&)> answer) {
  auto exported = std::make_unique<Exported>();
  exported->peer = this;
  exported->answer = std::move(answer);
  GError* error = nullptr;
  exported->node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  if (!exported->node) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("bad introspection XML: " + text);
  }
  static const GDBusInterfaceVTable vtable{&GioPeer::on_method_call, nullptr, nullptr, {}};
  Exported* raw = exported.get();
  run_on_loop([&] {
    for (GDBusInterfaceInfo** info = raw->node->interfaces; *info; ++info) {
      registrations_.push_back(g_dbus_connection_register_object(connection_, path.c_str(), *info,
                                                                 &vtable, raw, nullptr, nullptr));
    }
  });
  exported_.push_back(std::move(exported));
}

std::vector<SeenCall> GioPeer::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool GioPeer::wait_for_calls(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return calls_.size() >= count; });
}

// --- BusMonitor

BusMonitor::BusMonitor(const std::string& address, const std::vector<std::string>& rules) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args{"dbus-monitor", "--address", address, "--monitor"};
  args.insert(args.end(), rules.begin(), rules.end());
  std::vector<char*> argv = c_strings(args);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], STDOUT_FILENO);
    ::execvp("dbus-monitor", argv.data());
    ::_exit(127);
  }
  close_fd(out[1]);
  out_ = out[0];
  reader_ = std::thread([this] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out_, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      text_.append(buffer, static_cast<std::size_t>(got));
    }
  });
  // Once it is a monitor, the bus tells it that it lost its own name.
  const bool ready = wait_until([&] {
    std::lock_guard lock(mutex_);
    return text_.find("member=NameLost") != std::string::npos;
  });
  if (!ready) throw std::runtime_error("dbus-monitor did not start");
}

BusMonitor::~BusMonitor() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  reader_.join();
  close_fd(out_);
}

std::vector<BusMonitor::Seen> BusMonitor::seen() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = text_;
  }
  auto field = [](const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + key.size() + 2;
    return line.substr(start, line.find_first_of(" ;", start) - start);
  };
  std::vector<Seen> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    for (const char* kind : {"method call", "method return", "error", "signal"}) {
      if (line.starts_with(std::string(kind) + " time=")) {
        out.push_back(Seen{kind, field(line, "sender"), field(line, "member")});
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> BusMonitor::calls_from(const std::string& sender) const {
  std::vector<std::string> members;
  for (const Seen& s : seen()) {
    if (s.kind == "method call" && s.sender == sender) members.push_back(s.member);
  }
  return members;
}

}  // namespace bus_testing
