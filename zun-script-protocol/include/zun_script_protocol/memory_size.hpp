#pragma once

// Memory sizes in steps: a whole number of bytes, or a text of a decimal number and a unit
// ("500MB", "1G", "512MiB"). The conversion is exact: a size that is not a whole number of bytes
// or does not fit in 64 bits is refused, never rounded or clamped.

#include <cstdint>
#include <optional>
#include <string_view>

#include <zun/json.hpp>
#include <zun/result.hpp>

namespace zun_script_protocol {

inline constexpr std::string_view kMemorySizeFault =
    "memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, or 512MiB";
inline constexpr std::string_view kMemorySizeKindFault =
    "data did not match any variant of untagged enum Input";

// A field value as a byte count: a non-negative integer as it is, a string through
// parse_memory_size (kMemorySizeFault when that gives nothing), anything else (a negative or
// fractional number, a boolean, null, an array, an object) kMemorySizeKindFault.
zun::Result<std::uint64_t, zun::json::Error> read_memory_size(const zun::json::Value& value);

// The byte count of a text such as "512 MiB": Unicode white space around the number and around
// the unit, units b, k/kb, m/mb, g/gb, t/tb (powers of 1000) and kib, mib, gib, tib (powers of
// 1024) in any ASCII letter case, digits with at most one point that has digits on both sides.
std::optional<std::uint64_t> parse_memory_size(std::string_view text);

}  // namespace zun_script_protocol
