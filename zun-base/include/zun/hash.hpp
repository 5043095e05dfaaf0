#pragma once

// The standard 64-bit FNV-1a hash, written once: generated element IDs and the launcher entry's
// object path are both made from it. And SipHash with its round counts as parameters, for names
// that must stay the same across runs (the icon cache directory uses SipHash-1-3 with zero keys).

#include <cstddef>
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

namespace detail {

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  constexpr void round() noexcept {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace detail

// SipHash-c-d of the bytes under the 128-bit key (k0, k1), little-endian words as specified.
template <int CompressionRounds, int FinalizationRounds>
constexpr std::uint64_t siphash(std::string_view bytes, std::uint64_t k0 = 0,
                                std::uint64_t k1 = 0) noexcept {
  detail::SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull,
                     k0 ^ 0x6c7967656e657261ull, k1 ^ 0x7465646279746573ull};
  const std::size_t n = bytes.size();
  const auto byte = [&bytes](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b)
      m |= byte(i + b) << (8 * b);
    s.v3 ^= m;
    for (int r = 0; r < CompressionRounds; ++r)
      s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
  for (std::size_t b = 0; i + b < n; ++b)
    last |= byte(i + b) << (8 * b);
  s.v3 ^= last;
  for (int r = 0; r < CompressionRounds; ++r)
    s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  for (int r = 0; r < FinalizationRounds; ++r)
    s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace zun
