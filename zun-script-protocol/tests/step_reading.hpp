#pragma once

// Helpers for the step tests: read a step from JSON text, and the fault a text gives.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <zun/json.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script_protocol::testing {

// The step read from a JSON text (the test fails when it does not read).
inline Step step_of(std::string_view text) {
  auto value = zun::json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  if (!value) return steps::Undo{};
  auto step = read_step(value.value());
  EXPECT_TRUE(step.ok()) << text << ": " << step.error().text();
  if (!step) return steps::Undo{};
  return std::move(step).value();
}

// The fault of reading a step from a JSON text, without its position; "<read>" when it reads.
inline std::string step_fault(std::string_view text) {
  auto value = zun::json::parse(text);
  if (!value) return "<not JSON: " + value.error().text() + ">";
  auto step = read_step(value.value());
  return step ? std::string("<read>") : step.error().message;
}

}  // namespace zun_script_protocol::testing
