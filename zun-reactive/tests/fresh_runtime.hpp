#pragma once

// Each test runs on a thread of its own, so that it starts with a fresh reactive runtime.

#include <exception>
#include <thread>

#include <zun_reactive/effect.hpp>

namespace zun_reactive::testing {

template <class F>
void in_fresh_runtime(F&& f) {
  std::exception_ptr failure;
  std::thread t([&] {
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  t.join();
  if (failure) std::rethrow_exception(failure);
}

// A drain poster that only counts its calls.
struct CountingPoster {
  int calls = 0;
  void install() {
    set_drain_poster(std::make_shared<std::function<void()>>([this] { ++calls; }));
  }
};

}  // namespace zun_reactive::testing
