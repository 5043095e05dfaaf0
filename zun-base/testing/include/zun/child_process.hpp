#pragma once

// Runs one test of this test binary again in a child process, with extra environment variables
// and arguments, for behaviour that is fixed once per process (process-wide overrides, the
// command line, exit handlers). The child's part is a test of its own on the ChildProcessTest
// fixture, in a suite whose name ends in "InChild":
//
//   using ExitReportInChild = zun::testing::ChildProcessTest;
//   TEST_F(ExitReportInChild, ExitsWithAnErrorStatus) { ... std::exit(3); }
//   TEST(ExitReport, AnErrorExitIsReported) {
//     EXPECT_EQ(zun::testing::run_child("ExitReportInChild.ExitsWithAnErrorStatus", {}), 3);
//   }
//
// The test registration (zun_add_tests) leaves the "InChild" suites out, so they run only in the
// child that run_child starts; run by hand outside one, they skip.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace zun::testing {

// Whether this process is such a child; the fixture below calls it first, which tells the parent
// that the test did run.
inline bool in_child() {
  const char* marker = std::getenv("ZUN_TEST_CHILD");
  if (!marker) return false;
  std::ofstream(marker) << "ran";
  return true;
}

// The child's exit status (0 when its test passed), or -1 when it could not run or the test was
// not found. Each env entry is "NAME=value" (set) or "NAME" (unset). With a path, the child's
// standard error goes to that file.
inline int run_child(const std::string& test, const std::vector<std::string>& env,
                     const std::vector<std::string>& args = {},
                     const std::filesystem::path* stderr_file = nullptr) {
  std::vector<std::string> argv_text{"/proc/self/exe", "--gtest_brief=1", "--gtest_filter=" + test};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const std::string& extra : env)
      replaced = replaced || name_of(extra) == name_of(entry);
    if (!replaced) env_text.push_back(entry);
  }
  for (const std::string& extra : env) {
    if (extra.find('=') != std::string::npos) env_text.push_back(extra);
  }
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() /
      ("zun-child-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::remove(marker);
  env_text.push_back("ZUN_TEST_CHILD=" + marker.string());
  std::vector<char*> argv;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stderr_file)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  const bool ran = std::filesystem::remove(marker);
  if (!exited || !ran) return -1;
  return WEXITSTATUS(status);
}

// The fixture of a test's child part: it skips unless this process was started by run_child.
class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_child()) GTEST_SKIP() << "runs in a child process started by run_child";
  }
};

}  // namespace zun::testing
