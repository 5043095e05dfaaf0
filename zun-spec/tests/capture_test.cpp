/*
 * Checks the slot that pairs a request id with its answer, the capture scale read from the
 * environment, and the pixel size of an export. A slot becomes pending with begin, then captured
 * or painted with a fulfill of the same id; poll reads the state and leaves it as it is. The slot
 * tests walk these steps in order, so each expectation rests on the calls before it.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_spec/capture.hpp>

namespace zun_spec {
namespace {

using capture::Captured;
using capture::CaptureSlot;
using capture::Empty;
using capture::Painted;
using capture::Pending;
using Bytes = std::vector<std::uint8_t>;

TEST(CaptureSlots, AResultIsTakenOnlyForTheRequestInFlight) {
  CaptureSlot slot;
  EXPECT_EQ(slot.poll(), capture::PollResult(Empty{}));
  slot.fulfill(7, Bytes{1});  // nothing asked for: dropped
  EXPECT_EQ(slot.poll(), capture::PollResult(Empty{}));

  EXPECT_TRUE(slot.begin(7));
  EXPECT_FALSE(slot.begin(7));  // the same id again changes nothing
  slot.fulfill(8, Bytes{8});    // another request's result
  EXPECT_EQ(slot.poll(), capture::PollResult(Pending{}));
  slot.fulfill(7, Bytes{1, 2, 3});
  EXPECT_EQ(slot.poll(), capture::PollResult(Captured{Bytes{1, 2, 3}}));
  EXPECT_EQ(slot.poll(), capture::PollResult(Captured{Bytes{1, 2, 3}}));  // kept
  slot.fulfill(7, Bytes{9});  // a second answer to the same request
  EXPECT_EQ(slot.poll(), capture::PollResult(Captured{Bytes{1, 2, 3}}));
  EXPECT_FALSE(slot.begin(7));  // the id stays used after its result came

  EXPECT_TRUE(slot.begin(9));  // a new request drops the old bytes
  EXPECT_EQ(slot.poll(), capture::PollResult(Pending{}));
  slot.fulfill(7, Bytes{7});  // the late answer of the old request
  EXPECT_EQ(slot.poll(), capture::PollResult(Pending{}));
  // An answer without bytes is still an answer: the slot turns to Captured and does not stay
  // Pending or fall back to Empty.
  slot.fulfill(9, Bytes{});
  EXPECT_EQ(slot.poll(), capture::PollResult(Captured{Bytes{}}));
}

TEST(CaptureSlots, APaintedFrameAnswersOnlyItsOwnRequest) {
  CaptureSlot slot;
  slot.fulfill(3, Painted{});  // nothing asked for
  EXPECT_EQ(slot.poll(), capture::PollResult(Empty{}));
  ASSERT_TRUE(slot.begin(3));
  slot.fulfill(4, Painted{});
  EXPECT_EQ(slot.poll(), capture::PollResult(Pending{}));
  slot.fulfill(3, Painted{});
  EXPECT_EQ(slot.poll(), capture::PollResult(Painted{}));
  slot.fulfill(3, Bytes{1});  // no longer waiting: a later answer is dropped
  EXPECT_EQ(slot.poll(), capture::PollResult(Painted{}));
  // A painted frame uses up the id just as bytes do, so asking again with it starts no new wait.
  EXPECT_FALSE(slot.begin(3));
  ASSERT_TRUE(slot.begin(5));  // a new request waits again for its own frame
  EXPECT_EQ(slot.poll(), capture::PollResult(Pending{}));
}

TEST(CaptureScale, ReadFromTheEnvironmentWithinHalfToFour) {
  struct Case {
    std::optional<std::string> value;
    std::optional<double> scale;
  };
  // Both limits are included. The whole text has to be a number, so a leading blank, a trailing
  // letter or a second sign gives none, though one plus sign is accepted. "4.0001" shows that a
  // value out of range is refused, not clamped.
  const Case cases[] = {
      {"2", 2.0},
      {"4", 4.0},
      {"0.5", 0.5},
      {"1.25", 1.25},
      {"+1.5", 1.5},
      {"0.4", std::nullopt},
      {"5", std::nullopt},
      {"4.0001", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {" 2", std::nullopt},
      {"2x", std::nullopt},
      {"-2", std::nullopt},
      {"++2", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Labels the row in a failure and keeps an unset variable apart from an empty one.
    SCOPED_TRACE(c.value.value_or("<unset>"));
    zun::testing::ScopedEnv env;
    env.set("ZUN_CAPTURE_SCALE", c.value);
    EXPECT_EQ(capture_scale_from_env(), c.scale);
  }
}

TEST(ExportPixelSize, ProductsRoundUpAndClampToU32) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    double width, height, scale;
    PixelSize size;
  };
  // 100.2 becomes 101 and 0.01 becomes 1, so a partly covered pixel still counts. Negative
  // products and those that are not a number become 0, which is why such a scale empties both
  // sides. 1e12 and infinity stop at the largest 32-bit value.
  const Case cases[] = {
      {100.2, 50, 1, {101, 50}},      {100, 50, 1.5, {150, 75}},     {-3, 50, 2, {0, 100}},
      {0.01, 0, 1, {1, 0}},           {1e12, kInf, 1, {kMax, kMax}}, {std::nan(""), 10, 1, {0, 10}},
      {10, 10, std::nan(""), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale);
    EXPECT_EQ(scaled_pixel_size(c.width, c.height, c.scale), c.size);
  }
}

}  // namespace
}  // namespace zun_spec
