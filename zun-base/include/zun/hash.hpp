#pragma once

// The standard 64-bit FNV-1a hash, written once: generated element IDs and the launcher entry's
// object path are both made from it.

#include <cstdint>
#include <string_view>

namespace zun {

inline constexpr std::uint64_t kFnv1aOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnv1aPrime = 1099511628211ull;

// For each byte: exclusive-or, then multiply by the prime, modulo 2^64.
constexpr std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
  std::uint64_t hash = kFnv1aOffsetBasis;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnv1aPrime;
  }
  return hash;
}

}  // namespace zun
