#pragma once

// The automation host's own test helpers beside the shared client library.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun_script/executor.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script::testing {

// The element IDs the tests declare, installed as the program's declarations before any test
// runs (the catalogue copy is taken once per process): "stepper", "document_tab" (keyed) and
// "unmounted_panel". True once they are the program's.
bool test_ids_declared();

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// An opaque RGBA picture written by libpng, each pixel's colour given by its column and row.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height,
                                  const std::function<Rgb(std::uint32_t, std::uint32_t)>& color);

// A picture whose every pixel tells where it is: red its column, green its row (modulo 256).
std::vector<std::uint8_t> coordinates(std::uint32_t width, std::uint32_t height);

// The step's reply to its first attempt (dispatch serial 1).
inline zun_script_protocol::Response run(zun_script_protocol::Step step) {
  return zun_script::execute_step(std::move(step), 1);
}

inline zun_script_protocol::Response failure(std::string text, bool retryable) {
  return zun_script_protocol::Response::failure(std::move(text), retryable);
}

// Compares the parts of a reply a step decides (the frame adds evidence and the motion flag).
inline void expect_reply(const zun_script_protocol::Response& got,
                         const zun_script_protocol::Response& want, const std::string& what) {
  EXPECT_EQ(got.ok, want.ok) << what << ": " << got.error.value_or("");
  EXPECT_EQ(got.error, want.error) << what;
  EXPECT_EQ(got.retryable, want.retryable) << what;
}

}  // namespace zun_script::testing
