#pragma once

// The report of the memory_usage step: the process's resident set, measured once and optionally
// held against a limit.

#include <cstdint>
#include <optional>

#include <zun_script_protocol/messages.hpp>

namespace zun_script::memory {

// The name of what is measured, in reports and samples.
inline constexpr const char* kMetric = "resident_set";

// Measures the resident set and reports it; fails when it cannot be measured or is above the
// limit (equal passes). Logs the report's message at info level under "zun_script::memory".
zun_script_protocol::Response memory_usage_report(std::optional<std::uint64_t> limit_bytes);

// The same report for a size already measured (none: it could not be).
zun_script_protocol::Response memory_usage_report_of(std::optional<std::uint64_t> measured,
                                                     std::optional<std::uint64_t> limit_bytes);

}  // namespace zun_script::memory
