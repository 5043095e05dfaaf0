#pragma once

// A dbus-daemon of its own for one test or benchmark run, stopped at the end of the scope. It is
// forked by hand so that it dies with the process that started it, even when that one crashes
// (the parent-death signal follows the thread that forks: start it from a long-lived thread).

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zun_platform_linux/dbus.hpp>

namespace bus_testing {

class PrivateBus {
 public:
  // Listens where the session configuration says, or on `listen` (a bus address).
  explicit PrivateBus(std::optional<std::string> listen = std::nullopt) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--print-address"};
    if (listen) args.push_back("--address=" + *listen);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      // Its complaints about resource limits it may not raise are noise here.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDERR_FILENO);
      ::execvp("dbus-daemon", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start dbus-daemon");
    }
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    address_ = line.substr(0, line.find('\n'));
    if (address_.empty()) {
      kill();
      throw std::runtime_error("dbus-daemon printed no address");
    }
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

  // Kills the daemon at once (SIGKILL) and reaps it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  zun_platform_linux::dbus::Connection connect() const {
    auto connection = zun_platform_linux::dbus::open_connection(address_);
    if (!connection)
      throw std::runtime_error(zun_platform_linux::dbus::error_text(connection.error()));
    return std::move(connection).value();
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace bus_testing
