#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <zun_spec/clock.hpp>

namespace zun_spec {
namespace {

TEST(Clock, OneStartInstantForAllThreadsAndItAdvances) {
  double first = elapsed_seconds();
  double on_other_thread = -1.0;
  std::thread([&] { on_other_thread = elapsed_seconds(); }).join();
  // A thread of its own does not get a start instant of its own.
  EXPECT_GE(on_other_thread, first);
  EXPECT_LT(on_other_thread - first, 1.0);

  // It advances: wait, with a generous deadline, until 30 ms have passed on it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  double later = elapsed_seconds();
  while (later - first < 0.03 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    later = elapsed_seconds();
  }
  EXPECT_GE(later - first, 0.03);
  EXPECT_LT(later - first, 5.0);
}

}  // namespace
}  // namespace zun_spec
