// The memory_usage report.

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zun/log.hpp>
#include <zun_core/memory_profile.hpp>
#include <zun_script/memory.hpp>

namespace zun_script::memory {

namespace {

// "123.46 MB (123456789 bytes)": decimal megabytes to two places, then the exact count.
std::string size_text(std::uint64_t bytes) {
  // A megabyte is 1,000,000 bytes here, not 1,048,576. The exact count keeps what the rounding
  // hides: 1234 bytes reads "0.00 MB (1234 bytes)".
  return fmt::format("{:.2f} MB ({} bytes)", static_cast<double>(bytes) / 1'000'000.0, bytes);
}

nlohmann::json optional_bytes(std::optional<std::uint64_t> bytes) {
  // An absent value becomes an explicit null, so the member stays in the reply and cannot be
  // mistaken for 0 bytes.
  return bytes ? nlohmann::json(*bytes) : nlohmann::json(nullptr);
}

}  // namespace

// Takes the measurement as an argument, so the verdict depends on the two values alone.
zun_script_protocol::Response memory_usage_report_of(std::optional<std::uint64_t> measured,
                                                     std::optional<std::uint64_t> limit_bytes) {
  std::string message = fmt::format("Memory usage: {} [{}]",
                                    measured ? size_text(*measured) : "unavailable", kMetric);
  if (limit_bytes) message += fmt::format("; limit {}", size_text(*limit_bytes));

  std::optional<std::string> error;
  if (!measured) {
    // A missing measurement fails even when no limit was given. Testing it first also makes the
    // dereference in the next branch valid.
    error = message + "; cannot measure current app memory";
  } else if (limit_bytes && *measured > *limit_bytes) {
    // Only a measurement strictly above the limit fails; one equal to it passes.
    error = message + "; exceeds limit";
  }
  ZUN_LOG_INFO("zun_script::memory", "{}", message);

  // The report is attached below on failure too, so a caller can read the numbers either way.
  zun_script_protocol::Response reply = error
                                            ? zun_script_protocol::Response::failure(*error, false)
                                            : zun_script_protocol::Response::success();
  // nlohmann's object keeps its members sorted by name, which is the order on the wire.
  reply.data = nlohmann::json{{"bytes", optional_bytes(measured)},
                              {"limit_bytes", optional_bytes(limit_bytes)},
                              {"message", std::move(message)},
                              {"metric", kMetric}};
  return reply;
}

zun_script_protocol::Response memory_usage_report(std::optional<std::uint64_t> limit_bytes) {
  return memory_usage_report_of(zun_core::memory_profile::sample_rss(), limit_bytes);
}

}  // namespace zun_script::memory
