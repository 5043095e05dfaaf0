#pragma once

// Each test runs on a thread of its own, so that it starts with a fresh reactive runtime.

#include <utility>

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

}  // namespace zun_reactive::testing
