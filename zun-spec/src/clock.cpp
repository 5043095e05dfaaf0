/*
 * Measures seconds since its own first call on a monotonic clock, so changes to the system time do
 * not disturb it.
 */
#include <chrono>

#include <zun_spec/clock.hpp>

namespace zun_spec {

double elapsed_seconds() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();  // initialised once, thread-safe
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  // Whole seconds and the fraction are converted separately to keep precision.
  return static_cast<double>(whole.count()) + static_cast<double>((since - whole).count()) / 1e9;
}

}  // namespace zun_spec
