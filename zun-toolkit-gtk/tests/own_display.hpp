#pragma once

// Tests that press real keys: an "InChild" test run in a child process on an X server of its own
// (Xvfb), so that the key presses it sends through XTest (xdotool) reach its windows alone and no
// other test's window takes the keyboard focus meanwhile.
//
//   using KeysInChild = zun::testing::ChildProcessTest;
//   TEST_F(KeysInChild, ...) { gtk_init(); ... testing::xdotool("key ctrl+a"); ... }
//   TEST(Keys, ...) { EXPECT_EQ(testing::run_child_on_own_display("KeysInChild...."), 0); }

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

extern char** environ;

namespace zun_toolkit_gtk::testing {

// Runs the child test with DISPLAY naming a new Xvfb server (and no Wayland display); answers the
// child's status, -1 when no server could be started. The server is stopped afterwards.
inline int run_child_on_own_display(const std::string& test, std::vector<std::string> env = {}) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> args{"Xvfb", "-displayfd",  fd_text,     "-screen",
                                "0",    "1024x768x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t server = 0;
  const int spawned = ::posix_spawnp(&server, "Xvfb", nullptr, nullptr, argv.data(), environ);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return -1;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&pfd, 1, 20'000) > 0) {
    char buffer[16];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = -1;
  if (const auto end = number.find('\n'); end != std::string::npos) {
    env.push_back("DISPLAY=:" + number.substr(0, end));
    env.push_back("WAYLAND_DISPLAY");
    status = zun::testing::run_child(test, env);
  }
  ::kill(server, SIGTERM);
  while (::waitpid(server, nullptr, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs xdotool with the commands ("key ctrl+a", "keydown shift keydown Up keyup Up keyup shift"),
// which send their key presses through XTest, and waits until they were sent.
inline void xdotool(const std::string& commands) {
  const std::string command = "xdotool " + commands;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Gives the window the X keyboard focus (no window manager runs on an own display) and waits,
// iterating the main context, until GTK reports it active.
inline bool focus_window(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr) return false;
  const auto id = gdk_x11_surface_get_xid(surface);
  const std::string command = "xdotool windowfocus --sync " + std::to_string(id);
  if (std::system(command.c_str()) != 0) return false;
  return wait_for([window] { return gtk_window_is_active(window); });
}

}  // namespace zun_toolkit_gtk::testing
