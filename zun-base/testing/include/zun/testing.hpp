#pragma once

// Test helpers: checks that a statement panics with an exact text (or one that starts with a
// prefix), and a way to run a test body with fresh per-thread state.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zun/panic.hpp>

namespace zun::testing {

// The bytes of a text, for tests of byte-oriented interfaces.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Runs f and answers the text it panicked with, or "<no panic>".
template <class F>
std::string panic_text(F&& f) {
  try {
    f();
  } catch (const zun::Panic& p) {
    return p.what();
  }
  return "<no panic>";
}

// Runs f on a thread of its own, so that it starts with fresh per-thread state (reactive runtime,
// framework context, registries, tables), and rethrows what it threw.
template <class F>
void on_fresh_thread(F&& f) {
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

}  // namespace zun::testing

#define EXPECT_PANIC(stmt, text) \
  EXPECT_EQ(::zun::testing::panic_text([&] { stmt; }), std::string_view(text))

#define EXPECT_PANIC_PREFIX(stmt, prefix)                                                  \
  do {                                                                                     \
    std::string zun_panic_text_ = ::zun::testing::panic_text([&] { stmt; });               \
    EXPECT_TRUE(zun_panic_text_.starts_with(prefix)) << "panic text: " << zun_panic_text_; \
  } while (false)
