#pragma once

// Test helpers: checks that a statement panics with an exact text (or one that starts with a
// prefix).

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <zun/panic.hpp>

namespace zun::testing {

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

}  // namespace zun::testing

#define EXPECT_PANIC(stmt, text) \
  EXPECT_EQ(::zun::testing::panic_text([&] { stmt; }), std::string_view(text))

#define EXPECT_PANIC_PREFIX(stmt, prefix)                                                  \
  do {                                                                                     \
    std::string zun_panic_text_ = ::zun::testing::panic_text([&] { stmt; });               \
    EXPECT_TRUE(zun_panic_text_.starts_with(prefix)) << "panic text: " << zun_panic_text_; \
  } while (false)
