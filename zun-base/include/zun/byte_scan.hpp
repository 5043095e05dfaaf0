#pragma once

// Scanning long texts for the few bytes that need attention (quotes, escapes, controls, non-ASCII),
// eight bytes at a time. Escaping and reading packets of base64 data goes through tens of
// kilobytes of plain bytes for every handful that matter.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zun::bytes {

// Eight byte lanes of one word: each lane of a lane mask has its high bit set where the lane
// matches. Such a mask may also mark lanes above the first match, never below it, which is all
// a scan for the first match needs.
constexpr std::uint64_t kLanes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The lanes equal to b.
constexpr std::uint64_t equal_lanes(std::uint64_t word, unsigned char b) {
  const std::uint64_t x = word ^ (kLanes * b);
  return (x - kLanes) & ~x & kHighBits;
}

// The lanes below n (n at most 0x80).
constexpr std::uint64_t below_lanes(std::uint64_t word, unsigned char n) {
  return (word - kLanes * n) & ~word & kHighBits;
}

// The lanes of 0x80 and above.
constexpr std::uint64_t high_lanes(std::uint64_t word) {
  return word & kHighBits;
}

// The offset of the first byte at or after `from` where `stops` holds, or the text's size.
// `lanes` gives the lane mask of the same bytes for a whole word.
template <class Lanes, class Stops>
std::size_t find_stop(std::string_view text, std::size_t from, Lanes lanes, Stops stops) {
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (const std::uint64_t mask = lanes(word); mask != 0) {
      // The lowest lane holds the first byte here; elsewhere the bytes below find it.
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(mask)) / 8;
      break;
    }
  }
  while (i < text.size() && !stops(static_cast<unsigned char>(text[i])))
    ++i;
  return i;
}

}  // namespace zun::bytes
