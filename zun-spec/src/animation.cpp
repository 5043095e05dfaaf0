// Animation timing arithmetic and the easing curves.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include <zun_spec/animation.hpp>

namespace zun_spec::animation {
namespace {

// The damped spring's displacement towards 1 after t seconds: critically damped, under-damped
// or over-damped by the damping ratio.
double spring_value(const Spring& spring, double t) {
  if (t <= 0.0) return 0.0;
  if (spring.period <= 0.0) return 1.0;
  const double omega = 2.0 * std::numbers::pi / spring.period;
  const double zeta = std::max(spring.damping, 0.0);
  if (std::abs(zeta - 1.0) < 0.001) return 1.0 - (1.0 + omega * t) * std::exp(-omega * t);
  if (zeta < 1.0) {
    const double damped = omega * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * omega * t) *
                     (std::cos(damped * t) + (zeta * omega / damped) * std::sin(damped * t));
  }
  const double s = std::sqrt(zeta * zeta - 1.0);
  const double r1 = -(zeta - s) * omega;
  const double r2 = -(zeta + s) * omega;
  return 1.0 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

}  // namespace

AnimationSample AnimationTiming::progress_at(double elapsed) const {
  const double t = elapsed - delay_ms / 1000.0;
  if (t < 0.0 || !std::isfinite(t)) return {0.0, false};  // zero counts as started
  const double d = duration_ms / 1000.0;
  if (d <= 0.0) return {1.0, true};
  const double k = std::floor(t / d);  // the current iteration
  const bool odd = std::fmod(k, 2.0) == 1.0;
  if (repeat_count != kRepeatForever && k >= static_cast<double>(repeat_count) + 1.0) {
    // Over: an autoreversing animation with an odd number of extra iterations ends backwards.
    const bool backwards = autoreverse && repeat_count % 2 == 1;
    return {backwards ? 0.0 : 1.0, true};
  }
  double u = t - d * k;
  if (autoreverse && odd) u = d - u;
  const double p = u / d;
  if (p >= 1.0) return {1.0, false};
  return {ease(curve, std::max(p, 0.0) * d, d), false};
}

double ease(const Curve& curve, double t, double duration) {
  if (const auto* spring = std::get_if<Spring>(&curve)) return spring_value(*spring, t);
  double p = std::fmax(t / duration, 0.0);  // a t that is not a number counts as 0
  if (duration <= 0.0 || p > 1.0) p = 1.0;
  return std::visit(
      [p](const auto& c) -> double {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, EaseIn>) return p * p;
        if constexpr (std::is_same_v<C, EaseOut>) return 1.0 - (1.0 - p) * (1.0 - p);
        if constexpr (std::is_same_v<C, EaseInOut>) return p * p * (3.0 - 2.0 * p);
        return p;  // Linear (the spring was answered above)
      },
      curve);
}

}  // namespace zun_spec::animation
