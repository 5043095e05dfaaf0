#pragma once

// Animation timing: how a property change of a widget (opacity, frame, transform, background) is
// spread over time. The element tree hands a timing to the backend with such changes; the backend
// samples it frame by frame.

#include <cstdint>
#include <variant>

namespace zun_spec::animation {

// Easing curves, in tag order.
struct Linear {
  friend bool operator==(const Linear&, const Linear&) = default;
};
struct EaseIn {
  friend bool operator==(const EaseIn&, const EaseIn&) = default;
};
struct EaseOut {
  friend bool operator==(const EaseOut&, const EaseOut&) = default;
};
struct EaseInOut {
  friend bool operator==(const EaseInOut&, const EaseInOut&) = default;
};
// A damped spring: period in seconds and damping ratio.
struct Spring {
  double period = 0.0;
  double damping = 0.0;
  friend bool operator==(const Spring&, const Spring&) = default;
};
using Curve = std::variant<Linear, EaseIn, EaseOut, EaseInOut, Spring>;
static_assert(std::variant_size_v<Curve> == 5);

// A repeat count with all bits set repeats for ever.
inline constexpr std::uint32_t kRepeatForever = 0xFFFFFFFFu;

struct AnimationTiming {
  Curve curve{};
  std::uint32_t duration_ms = 0;   // length of one iteration
  std::uint32_t delay_ms = 0;      // time before the first iteration starts
  std::uint32_t repeat_count = 0;  // extra iterations after the first
  bool autoreverse = false;        // odd-numbered iterations run backwards
  friend bool operator==(const AnimationTiming&, const AnimationTiming&) = default;
};

}  // namespace zun_spec::animation
