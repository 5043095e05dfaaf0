#pragma once

// The small PNG reader behind pixel sampling: it reads the chunk structure of the window
// captures, inflates their image data with its own DEFLATE decoder and returns one pixel as
// 8-bit red, green, blue and alpha. It accepts grey, grey with alpha, RGB and RGBA at 8 or 16 bits
// without interlace, which is what the toolkit's captures are; everything else is a fault.
//
// Only the rows up to the sampled one are inflated and unfiltered, and inflating stops as soon as
// their bytes exist, so sampling near the top of a large capture costs little. Checksums (the
// chunks' CRC and the stream's Adler-32) are never read: the bytes come from this process's own
// renderer. Every fault is a text returned to the caller; malformed input never reads out of
// bounds, and nothing is allocated beyond what the input can fill.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zun/result.hpp>

namespace zun_script::png {

// What the chunk walk found.
struct PngImage {
  std::vector<std::uint8_t> image_data;  // every IDAT's data in file order: the zlib stream
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint8_t channels = 0;          // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  std::uint8_t bytes_per_sample = 0;  // 1 or 2
};

struct Pixel {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Walks the chunks: "not a PNG", "no IHDR", "truncated PNG chunk", "short IHDR", then the header
// checks in this order: "no IHDR", "interlaced PNG", "PNG color type {}", "PNG bit depth {}", and
// "PNG too large" when the rows of the whole image would not fit a 64-bit size. A last chunk
// without its CRC (or a tail too short for another chunk) ends the walk without a fault.
zun::Result<PngImage, std::string> read_png(std::span<const std::uint8_t> bytes);

// The pixel at column x, row y from the top left; none when that lies outside the image. Faults:
// "empty IDAT", the inflater's faults, "short image data", "PNG filter {}" for a bad filter type
// in rows 0 to y. A 16-bit sample gives its most significant byte; grey is spread over red,
// green and blue, and a missing alpha is 255.
zun::Result<std::optional<Pixel>, std::string> sample_png_pixel(const PngImage& image,
                                                                std::uint64_t x, std::uint64_t y);

// Inflates a raw DEFLATE stream (no zlib header) until at least `need` bytes exist or the final
// block ends. A stored block is copied whole even past need. Faults: "deflate data ran out",
// "short stored block", "bad deflate block type", "repeat with no previous length", "too many
// code lengths", "bad Huffman code", "bad Huffman symbol", "bad length code", "bad distance
// code", "distance before the start".
zun::Result<std::vector<std::uint8_t>, std::string> inflate_until(
    std::span<const std::uint8_t> data, std::uint64_t need);

}  // namespace zun_script::png
