/*
 * Checks the exact text of two kinds of memory reply: a report that holds a size against an
 * optional limit, and the sample line of the memory watch. The size is passed in, not measured, so
 * each expected line can be written out in full. Key order, number formatting and wording
 * therefore matter here as much as the verdict.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/log.hpp>
#include <zun_script/memory.hpp>
#include <zun_script/memory_watch.hpp>
#include <zun_script_protocol/messages.hpp>

namespace {

using zun_script::memory::memory_usage_report_of;

// The limit is exceeded strictly, and megabytes are decimal: 123456789 / 1000000 prints as 123.46,
// and a limit of 1 byte prints as 0.00. On failure the error is the message with a reason
// appended, while data.message keeps the text without that reason.
TEST(MemoryUsage, ReportsTheSizeAgainstTheLimit) {
  struct Case {
    // Empty means the size could not be measured, which fails even when no limit was asked for.
    std::optional<std::uint64_t> measured;
    std::optional<std::uint64_t> limit;
    std::string line;
  };
  const std::vector<Case> cases{
      {123456789, std::nullopt,
       R"j({"ok":true,"retryable":false,"screenshot_unsupported":false,"data":{"bytes":123456789,)j"
       R"j("limit_bytes":null,"message":"Memory usage: 123.46 MB (123456789 bytes) [resident_set]",)j"
       R"j("metric":"resident_set"}})j"},
      {123456789, 100000,
       R"j({"ok":false,"error":"Memory usage: 123.46 MB (123456789 bytes) [resident_set]; limit )j"
       R"j(0.10 MB (100000 bytes); exceeds limit","retryable":false,"screenshot_unsupported":false,)j"
       R"j("data":{"bytes":123456789,"limit_bytes":100000,"message":"Memory usage: 123.46 MB )j"
       R"j((123456789 bytes) [resident_set]; limit 0.10 MB (100000 bytes)","metric":"resident_set"}})j"},
      // Equal to the limit passes.
      {5000000, 5000000,
       R"j({"ok":true,"retryable":false,"screenshot_unsupported":false,"data":{"bytes":5000000,)j"
       R"j("limit_bytes":5000000,"message":"Memory usage: 5.00 MB (5000000 bytes) [resident_set]; )j"
       R"j(limit 5.00 MB (5000000 bytes)","metric":"resident_set"}})j"},
      {std::nullopt, std::nullopt,
       R"j({"ok":false,"error":"Memory usage: unavailable [resident_set]; cannot measure current )j"
       R"j(app memory","retryable":false,"screenshot_unsupported":false,"data":{"bytes":null,)j"
       R"j("limit_bytes":null,"message":"Memory usage: unavailable [resident_set]",)j"
       R"j("metric":"resident_set"}})j"},
      {std::nullopt, 1,
       R"j({"ok":false,"error":"Memory usage: unavailable [resident_set]; limit 0.00 MB (1 bytes); )j"
       R"j(cannot measure current app memory","retryable":false,"screenshot_unsupported":false,)j"
       R"j("data":{"bytes":null,"limit_bytes":1,"message":"Memory usage: unavailable )j"
       R"j([resident_set]; limit 0.00 MB (1 bytes)","metric":"resident_set"}})j"},
  };
  for (const Case& c : cases) {
    // Made afresh for each case and before the call, because the log is compared with a list of
    // exactly one message.
    zun::log::Capture logs;
    const auto reply = memory_usage_report_of(c.measured, c.limit);
    EXPECT_EQ(zun_script_protocol::frame_reply(reply), c.line + "\n");
    // The message is logged whether or not the step fails.
    EXPECT_EQ(logs.messages(zun::log::Level::Info, "zun_script::memory"),
              std::vector<std::string>{(*reply.data)["message"].get<std::string>()});
  }
}

// A missing size is still a success here, with null bytes, whereas the report above turns it into
// a failure.
TEST(MemoryWatch, ASampleLineIsASuccessWithOnlyTheSample) {
  EXPECT_EQ(zun_script::memory_watch::sample_line(4096),
            R"({"ok":true,"retryable":false,"screenshot_unsupported":false,)"
            R"("memory_sample":{"bytes":4096,"metric":"resident_set"}})"
            "\n");
  EXPECT_EQ(zun_script::memory_watch::sample_line(std::nullopt),
            R"({"ok":true,"retryable":false,"screenshot_unsupported":false,)"
            R"("memory_sample":{"bytes":null,"metric":"resident_set"}})"
            "\n");
}

}  // namespace
