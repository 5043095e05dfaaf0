#pragma once

// Animation timing: how a property change of a widget (opacity, frame, transform, background) is
// spread over time. The element tree hands a timing to the backend with such changes; the backend
// samples it frame by frame with the time elapsed since the animation started, and removes the
// animation once a sample says it is finished.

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

// One sample of a running animation: the eased progress (a spring may overshoot 1) and whether
// the animation is over.
struct AnimationSample {
  double progress = 0.0;
  bool finished = false;
  friend bool operator==(const AnimationSample&, const AnimationSample&) = default;
};

struct AnimationTiming {
  // The sample at `elapsed` seconds after the start. Before the delay has run out (and for an
  // elapsed time that is not a number or infinite) the progress is 0; a zero duration is finished
  // at once; iterations past the repeat count end the animation on 1, or on 0 when it
  // autoreverses an odd number of extra times. The end of every iteration samples exactly 1.
  AnimationSample progress_at(double elapsed) const;

  Curve curve{};
  std::uint32_t duration_ms = 0;   // length of one iteration
  std::uint32_t delay_ms = 0;      // time before the first iteration starts
  std::uint32_t repeat_count = 0;  // extra iterations after the first
  bool autoreverse = false;        // odd-numbered iterations run backwards
  friend bool operator==(const AnimationTiming&, const AnimationTiming&) = default;
};

// The curve's value `t` seconds into an iteration of `duration` seconds. The fixed curves clamp
// t / duration to [0, 1] (a duration that is not positive counts as done); the spring uses t
// alone, starts at 0 and is not clamped.
double ease(const Curve& curve, double t, double duration);

}  // namespace zun_spec::animation
