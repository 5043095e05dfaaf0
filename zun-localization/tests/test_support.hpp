#pragma once

// Helpers of the localisation tests: a fresh thread per test (a fresh reactive runtime and
// localisation state) and environment variables set for one scope.

#include <cstdlib>
#include <optional>
#include <string>

#include "fresh_runtime.hpp"

namespace zun_localization::testing {

using zun_reactive::testing::in_fresh_runtime;

// Sets (or, with none, unsets) an environment variable and restores it at the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline constexpr const char* kFsi = "\u2068";
inline constexpr const char* kPdi = "\u2069";

}  // namespace zun_localization::testing
