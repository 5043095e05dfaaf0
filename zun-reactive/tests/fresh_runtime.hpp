#pragma once

// Each test runs on a thread of its own, so that it starts with a fresh reactive runtime.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_reactive::testing {

// A thread of its own has a fresh runtime.
template <class F>
void in_fresh_runtime(F&& f) {
  zun::testing::on_fresh_thread(std::forward<F>(f));
}

// A drain poster that only counts its calls.
struct CountingPoster {
  int calls = 0;
  void install() {
    set_drain_poster(std::make_shared<std::function<void()>>([this] { ++calls; }));
  }
};

using Log = std::vector<std::string>;

// Builds a graph in a fresh runtime, provokes it, and expects what ran, in order, in the log.
struct LogCase {
  const char* name;
  void (*provoke)(Log& log);
  Log expected;
};
template <std::size_t N>
void run_log_cases(const LogCase (&cases)[N]) {
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    in_fresh_runtime([&] {
      Log log;
      c.provoke(log);
      EXPECT_EQ(log, c.expected);
    });
  }
}

}  // namespace zun_reactive::testing
