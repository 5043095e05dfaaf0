/*
 * Checks how elapsed seconds become an animation sample and how each curve maps time to a value.
 * The timing tests go through progress_at, which adds delay, repeats and direction, while the
 * easing tests call ease directly with a time and a duration in seconds. Expected values are plain
 * numbers or come from the closed formula, so a changed curve shows up as a wrong number.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include <zun_spec/animation.hpp>

namespace zun_spec::animation {
namespace {

// The defaults give one forward run with no delay. repeat_count counts the runs after the first,
// so 1 means two iterations.
AnimationTiming timing(Curve curve, std::uint32_t duration_ms, std::uint32_t delay_ms = 0,
                       std::uint32_t repeat_count = 0, bool autoreverse = false) {
  return AnimationTiming{curve, duration_ms, delay_ms, repeat_count, autoreverse};
}

TEST(AnimationTiming, ProgressFollowsDelayIterationsAndRepeats) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const AnimationTiming delayed = timing(Linear{}, 1000, 500);
  const AnimationTiming reversing = timing(Linear{}, 1000, 0, 1, true);
  const AnimationTiming twice = timing(Linear{}, 1000, 0, 1, false);
  const AnimationTiming forever = timing(Linear{}, 1000, 0, kRepeatForever, true);
  struct Case {
    std::string name;
    AnimationTiming timing;
    double elapsed;
    AnimationSample sample;
  };
  // With a 500 ms delay, 0.75 s elapsed leaves 0.25 s of a 1 s run, so progress is 0.25. For the
  // reversing case 1.25 s is 0.25 s into the second, backward run, hence 1 - 0.25 = 0.75.
  const Case cases[] = {
      {"before the delay", delayed, 0.2, {0.0, false}},
      {"the delay just ran out", delayed, 0.5, {0.0, false}},
      {"after the delay", delayed, 0.75, {0.25, false}},
      {"elapsed not a number", delayed, kNan, {0.0, false}},
      {"elapsed infinite", delayed, kInf, {0.0, false}},
      {"zero duration", timing(Linear{}, 0, 500), 0.5, {1.0, true}},
      {"zero duration before its delay", timing(Linear{}, 0, 500), 0.1, {0.0, false}},
      {"forward iteration", reversing, 0.25, {0.25, false}},
      {"backward iteration", reversing, 1.25, {0.75, false}},
      {"odd repeat count ends backwards", reversing, 2.1, {0.0, true}},
      {"without autoreverse it ends on 1", twice, 2.1, {1.0, true}},
      {"even repeat count ends forwards", timing(Linear{}, 1000, 0, 2, true), 3.5, {1.0, true}},
      {"second iteration starts over", twice, 1.5, {0.5, false}},
      {"forever keeps going", forever, 1e9 + 0.25, {0.25, false}},
      {"forever reverses odd iterations", forever, 1e9 + 1.25, {0.75, false}},
  };
  for (const Case& c : cases) {
    const AnimationSample sample = c.timing.progress_at(c.elapsed);
    EXPECT_NEAR(sample.progress, c.sample.progress, 1e-9) << c.name;
    EXPECT_EQ(sample.finished, c.sample.finished) << c.name;
  }
}

TEST(AnimationTiming, ASpringLandsExactlyOnOne) {
  // Under-damped, it overshoots on the way, but its last sample is exactly 1.
  const AnimationTiming spring = timing(Spring{0.3, 0.2}, 1000);
  // 0.15 s is half of the 0.3 s period, close to the first peak of the overshoot.
  EXPECT_GT(spring.progress_at(0.15).progress, 1.0);
  EXPECT_FALSE(spring.progress_at(0.999).finished);
  EXPECT_EQ(spring.progress_at(1.0), (AnimationSample{1.0, true}));
}

TEST(Easing, FixedCurvesClampToTheirIteration) {
  struct Case {
    Curve curve;
    double t;
    double duration;
    double value;
  };
  // The values fit t^2 for EaseIn, 1 - (1 - t)^2 for EaseOut and 3t^2 - 2t^3 for EaseInOut; at
  // 0.25 the last is 0.1875 - 0.03125 = 0.15625.
  const Case cases[] = {
      {Linear{}, 0.25, 1.0, 0.25},
      {EaseIn{}, 0.5, 1.0, 0.25},
      {EaseOut{}, 0.5, 1.0, 0.75},
      {EaseInOut{}, 0.5, 1.0, 0.5},
      {EaseInOut{}, 0.25, 1.0, 0.15625},
      {EaseIn{}, -1.0, 1.0, 0.0},  // before the start: 0
      {EaseOut{}, 2.0, 1.0, 1.0},  // past the end: 1
      {Linear{}, 0.5, 0.0, 1.0},   // no duration: done
      {EaseIn{}, 0.5, -1.0, 1.0},  // a negative duration: done
      {Linear{}, std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ease(c.curve, c.t, c.duration), c.value) << c.curve.index() << " " << c.t;
}

TEST(Easing, SpringsDampedEachWay) {
  constexpr double kPi = std::numbers::pi;
  // Critically damped, period 0.5 s: 1 - (1 + 2 pi) e^(-2 pi) at 0.5 s.
  EXPECT_NEAR(ease(Spring{0.5, 1.0}, 0.5, 0.0), 1.0 - (1.0 + 2 * kPi) * std::exp(-2 * kPi), 1e-12);
  // The same point as a plain number, independent of the formula above: 7.28319 times 0.0018674 is
  // about 0.0136.
  EXPECT_NEAR(ease(Spring{0.5, 1.0}, 0.5, 0.0), 0.98640, 5e-6);
  // A ratio this close to 1 has to give the critically damped result; the exact over-damped curve
  // would differ by more than 1e-12.
  EXPECT_NEAR(ease(Spring{0.5, 1.0005}, 0.5, 0.0), ease(Spring{0.5, 1.0}, 0.5, 0.0), 1e-12);
  // Under-damped overshoots 1; undamped (and a negative ratio, read as 0) oscillates 0..2.
  EXPECT_GT(ease(Spring{1.0, 0.2}, 0.5, 0.0), 1.0);
  // Undamped, the curve is 1 - cos(2 pi t / period), and half a period gives 1 - cos(pi) = 2.
  EXPECT_NEAR(ease(Spring{1.0, 0.0}, 0.5, 0.0), 2.0, 1e-12);
  EXPECT_NEAR(ease(Spring{1.0, -3.0}, 0.5, 0.0), 2.0, 1e-12);
  // Over-damped creeps towards 1 without crossing it.
  const double slow = ease(Spring{1.0, 3.0}, 0.5, 0.0);
  EXPECT_GT(slow, 0.0);
  EXPECT_LT(slow, ease(Spring{1.0, 1.0}, 0.5, 0.0));
  // After 100 periods the remaining distance is lost in rounding, so the slack admits a value that
  // rounds to 1.
  EXPECT_LT(ease(Spring{1.0, 3.0}, 100.0, 0.0), 1.0 + 1e-12);
  // Not started, and no period.
  EXPECT_EQ(ease(Spring{0.5, 1.0}, 0.0, 1.0), 0.0);
  // A zero period has no frequency to compute with, so the spring counts as already arrived.
  EXPECT_EQ(ease(Spring{0.0, 1.0}, 0.5, 1.0), 1.0);
}

}  // namespace
}  // namespace zun_spec::animation
