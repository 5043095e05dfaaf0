/*
 * Checks how a memory size, given as a JSON number or as text with an optional unit, becomes a
 * whole byte count. The table goes through `read_as_json`, which parses the JSON text, reads the
 * size and returns the count or the bare message. A second test covers the position attached to a
 * fault and the plain text parser underneath.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <zun/json.hpp>
#include <zun_script_protocol/memory_size.hpp>

namespace zun_script_protocol {
namespace {

// `kKind` is expected when the JSON value is neither text nor a whole non-negative number, `kSize`
// when it is text that gives no valid size.
constexpr std::string_view kSize = kMemorySizeFault;
constexpr std::string_view kKind = kMemorySizeKindFault;

// The byte count of a field value given as JSON text, or its fault.
std::string read_as_json(std::string_view text) {
  auto value = zun::json::parse(text);
  // A distinct marker, so that a mistyped case cannot pass for one of the two expected faults.
  if (!value) return "<not JSON>";
  auto bytes = read_memory_size(value.value());
  return bytes ? std::to_string(bytes.value()) : bytes.error().message;
}

// Units ignore case; the `i` selects powers of 1024, so 1.5KiB is 1536 and 1.5KB is 1500. A
// fraction is fine if the product is whole: 0.1KiB would be 102.4 bytes and is refused. The text
// "2.0" reads as 2 although the number 2.0 does not. 17179869184GiB is 2^34 times 2^30, one past
// the largest 64-bit count, whereas 16PiB would fit and fails for its unit. With 39 fraction
// digits the scaled number, 10^39, exceeds 2^128.
TEST(MemorySize, ValuesAndTexts) {
  struct Case {
    std::string_view json;
    std::string_view result;
  };
  const Case cases[] = {
      // whole numbers of bytes
      {"0", "0"},
      {"1048576", "1048576"},
      {"18446744073709551615", "18446744073709551615"},
      {"-1", kKind},
      {"1.5", kKind},
      {"2.0", kKind},
      {"true", kKind},
      {"null", kKind},
      {"[]", kKind},
      {R"({"bytes":1})", kKind},
      // texts: a number and a unit, white space around either
      {R"("500MB")", "500000000"},
      {R"("1G")", "1000000000"},
      {R"("512MiB")", "536870912"},
      {R"("512mib")", "536870912"},
      {R"("512MIB")", "536870912"},
      {R"("512 MiB")", "536870912"},
      {R"("  512MiB  ")", "536870912"},
      {R"(" 500 mb ")", "500000000"},
      {"\"\u00a0500MB\u2003\"", "500000000"},
      {R"("1.5KiB")", "1536"},
      {R"("1.5KB")", "1500"},
      {R"("0.5k")", "500"},
      {R"("2.0")", "2"},
      {R"("007b")", "7"},
      {R"("16TiB")", "17592186044416"},
      {R"("1t")", "1000000000000"},
      {R"("18446744073709551615")", "18446744073709551615"},
      {R"("18446744073709551615B")", "18446744073709551615"},
      // 38 fraction digits still fit in 128 bits
      {R"("1.00000000000000000000000000000000000000")", "1"},
      // refused texts: not whole bytes, malformed numbers, unknown units, too large
      {R"("1.5")", kSize},
      {R"("0.5B")", kSize},
      {R"("0.1KiB")", kSize},
      {R"("1.0001KB")", kSize},
      {R"("5.")", kSize},
      {R"("5.MB")", kSize},
      {R"(".5k")", kSize},
      {R"(".5MB")", kSize},
      {R"("1..5")", kSize},
      {R"("1.5.0")", kSize},
      {R"("5e3")", kSize},
      {R"("+5")", kSize},
      {R"("-5")", kSize},
      {R"("1,000")", kSize},
      {R"("kb")", kSize},
      {R"("MB")", kSize},
      {R"("k b")", kSize},
      {R"("5 k b")", kSize},
      {R"("")", kSize},
      {R"("   ")", kSize},
      {R"("16PiB")", kSize},
      {R"("1pb")", kSize},
      {R"("8bit")", kSize},
      {R"("18446744073709551616")", kSize},
      {R"("17179869184GiB")", kSize},
      {R"("1.000000000000000000000000000000000000000")", kSize},
      {R"("340282366920938463463374607431768211456")", kSize},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_as_json(c.json), c.result) << c.json;
}

TEST(MemorySize, FaultsKeepTheValuesPosition) {
  auto value = zun::json::parse(R"([1, "lots"])");
  auto bytes = read_memory_size(value.value().array()->at(1));
  ASSERT_FALSE(bytes.ok());
  // `text()` adds the position to the message. Column 10 is the closing quote of "lots", counted
  // from 1 at the bracket, so a value taken out of its array still knows where it stood.
  EXPECT_EQ(bytes.error().text(), std::string(kSize) + " at line 1 column 10");
  EXPECT_EQ(parse_memory_size("4 KiB"), std::optional<std::uint64_t>(4096));
  EXPECT_EQ(parse_memory_size("4 KiB!"), std::nullopt);
}

}  // namespace
}  // namespace zun_script_protocol
