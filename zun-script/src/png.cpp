// The PNG reader of pixel sampling: the chunk walk, a DEFLATE inflater that stops early, and the
// row filters.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun_script/png.hpp>

namespace zun_script::png {

namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// The output is reserved up front to at most this much; it grows beyond as needed.
constexpr std::uint64_t kMaxReservation = 64u * 1024u * 1024u;

constexpr int kMaxCodeLength = 15;

// A fault of the inflater: a fixed text, or none.
using Fault = const char*;

constexpr Fault kRanOut = "deflate data ran out";

std::uint32_t big_endian_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Bits of the stream, least significant bit of each byte first; a byte is loaded only when the
// buffer holds too few bits.
struct BitReader {
  std::span<const std::uint8_t> input;
  std::size_t position = 0;  // of the next unread byte
  std::uint32_t buffer = 0;
  int count = 0;  // bits in the buffer

  // n bits (at most 16) as a little-endian field.
  Fault bits(int n, std::uint32_t& out) {
    while (count < n) {
      if (position >= input.size()) return kRanOut;
      buffer |= std::uint32_t{input[position++]} << count;
      count += 8;
    }
    out = buffer & ((std::uint32_t{1} << n) - 1);
    buffer >>= n;
    count -= n;
    return nullptr;
  }

  // Drops the bits left of the current byte, as a stored block begins on a byte boundary.
  void align_to_byte() {
    buffer = 0;
    count = 0;
  }
};

// One canonical prefix code: how many codes each length has, and the symbols ordered by length
// and then by value, with one slot per code length it was built from.
struct HuffmanTable {
  std::array<std::uint16_t, kMaxCodeLength + 1> counts{};
  std::vector<std::uint16_t> symbols;
};

HuffmanTable build_huffman(std::span<const std::uint8_t> lengths) {
  HuffmanTable table;
  table.symbols.assign(lengths.size(), 0);
  for (std::uint8_t length : lengths)
    ++table.counts[length];
  table.counts[0] = 0;
  std::array<std::size_t, kMaxCodeLength + 2> offsets{};
  for (int length = 1; length <= kMaxCodeLength; ++length)
    offsets[length + 1] = offsets[length] + table.counts[length];
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0)
      table.symbols[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
  }
  return table;
}

// Reads a code one bit at a time, each new bit the next less significant bit of the code.
Fault decode_symbol(const HuffmanTable& table, BitReader& reader, std::uint16_t& symbol) {
  std::int64_t code = 0;   // the bits read so far
  std::int64_t first = 0;  // the first code of the current length
  std::int64_t index = 0;  // the slot of that first code's symbol
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    std::uint32_t bit = 0;
    if (Fault fault = reader.bits(1, bit)) return fault;
    code |= bit;
    const std::int64_t count = table.counts[length];
    if (code - first < count) {
      const std::int64_t slot = index + (code - first);
      if (slot < 0 || static_cast<std::uint64_t>(slot) >= table.symbols.size())
        return "bad Huffman symbol";
      symbol = table.symbols[static_cast<std::size_t>(slot)];
      return nullptr;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return "bad Huffman code";
}

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes literals and copies until the block ends or the output holds `need` bytes; in the
// latter case the block is left in its middle.
Fault inflate_codes(BitReader& reader, std::vector<std::uint8_t>& output,
                    const HuffmanTable& literals, const HuffmanTable& distances,
                    std::uint64_t need) {
  while (output.size() < need) {
    std::uint16_t symbol = 0;
    if (Fault fault = decode_symbol(literals, reader, symbol)) return fault;
    if (symbol < 256) {
      output.push_back(static_cast<std::uint8_t>(symbol));
      continue;
    }
    if (symbol == 256) return nullptr;
    if (symbol > 285) return "bad length code";
    std::uint32_t extra = 0;
    if (Fault fault = reader.bits(kLengthExtra[symbol - 257], extra)) return fault;
    const std::size_t length = kLengthBase[symbol - 257] + extra;

    if (Fault fault = decode_symbol(distances, reader, symbol)) return fault;
    if (symbol >= 30) return "bad distance code";
    if (Fault fault = reader.bits(kDistanceExtra[symbol], extra)) return fault;
    const std::size_t distance = kDistanceBase[symbol] + extra;
    if (distance > output.size()) return "distance before the start";

    const std::size_t from = output.size() - distance;
    if (distance < length) {
      // The copy overlaps what it writes.
      for (std::size_t i = 0; i < length; ++i)
        output.push_back(output[from + i]);
    } else {
      output.resize(output.size() + length);
      std::memcpy(output.data() + output.size() - length, output.data() + from, length);
    }
  }
  return nullptr;
}

Fault inflate_stored(BitReader& reader, std::vector<std::uint8_t>& output) {
  reader.align_to_byte();
  const std::span<const std::uint8_t> input = reader.input;
  if (input.size() - reader.position < 4) return "short stored block";
  const std::size_t length =
      std::size_t{input[reader.position]} | (std::size_t{input[reader.position + 1]} << 8);
  // NLEN is not compared: the stream comes from this process's renderer.
  reader.position += 4;
  if (input.size() - reader.position < length) return "short stored block";
  output.insert(output.end(), input.begin() + static_cast<std::ptrdiff_t>(reader.position),
                input.begin() + static_cast<std::ptrdiff_t>(reader.position + length));
  reader.position += length;
  return nullptr;
}

Fault inflate_fixed(BitReader& reader, std::vector<std::uint8_t>& output, std::uint64_t need) {
  std::array<std::uint8_t, 288> literal_lengths{};
  std::fill(literal_lengths.begin(), literal_lengths.begin() + 144, 8);
  std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
  std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
  std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
  std::array<std::uint8_t, 30> distance_lengths{};
  distance_lengths.fill(5);
  return inflate_codes(reader, output, build_huffman(literal_lengths),
                       build_huffman(distance_lengths), need);
}

constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

Fault inflate_dynamic(BitReader& reader, std::vector<std::uint8_t>& output, std::uint64_t need) {
  std::uint32_t hlit = 0;
  std::uint32_t hdist = 0;
  std::uint32_t hclen = 0;
  if (Fault fault = reader.bits(5, hlit)) return fault;
  if (Fault fault = reader.bits(5, hdist)) return fault;
  if (Fault fault = reader.bits(4, hclen)) return fault;
  hlit += 257;
  hdist += 1;
  hclen += 4;

  std::array<std::uint8_t, 19> code_length_lengths{};
  for (std::uint32_t i = 0; i < hclen; ++i) {
    std::uint32_t length = 0;
    if (Fault fault = reader.bits(3, length)) return fault;
    code_length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(length);
  }
  const HuffmanTable code_lengths = build_huffman(code_length_lengths);

  std::vector<std::uint8_t> lengths(hlit + hdist, 0);
  std::size_t at = 0;
  while (at < lengths.size()) {
    std::uint16_t symbol = 0;
    if (Fault fault = decode_symbol(code_lengths, reader, symbol)) return fault;
    if (symbol < 16) {
      lengths[at++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    if (symbol == 16) {
      if (at == 0) return "repeat with no previous length";
      value = lengths[at - 1];
      if (Fault fault = reader.bits(2, repeat)) return fault;
      repeat += 3;
    } else if (symbol == 17) {
      if (Fault fault = reader.bits(3, repeat)) return fault;
      repeat += 3;
    } else {
      if (Fault fault = reader.bits(7, repeat)) return fault;
      repeat += 11;
    }
    if (repeat > lengths.size() - at) return "too many code lengths";
    std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(at), repeat, value);
    at += repeat;
  }
  const std::span<const std::uint8_t> all(lengths);
  return inflate_codes(reader, output, build_huffman(all.first(hlit)),
                       build_huffman(all.subspan(hlit)), need);
}

std::uint8_t paeth(std::uint8_t left, std::uint8_t up, std::uint8_t upper_left) {
  const int estimate = int{left} + int{up} - int{upper_left};
  const int to_left = std::abs(estimate - int{left});
  const int to_up = std::abs(estimate - int{up});
  const int to_upper_left = std::abs(estimate - int{upper_left});
  if (to_left <= to_up && to_left <= to_upper_left) return left;
  if (to_up <= to_upper_left) return up;
  return upper_left;
}

// Undoes one row's filter in place; `previous` is the row above (all zero above row 0).
void unfilter_row(std::uint8_t filter, std::vector<std::uint8_t>& row,
                  const std::vector<std::uint8_t>& previous, std::size_t bytes_per_pixel) {
  const std::size_t n = row.size();
  switch (filter) {
    case 1:
      for (std::size_t i = bytes_per_pixel; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - bytes_per_pixel]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned left = i >= bytes_per_pixel ? row[i - bytes_per_pixel] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + previous[i]) >> 1));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t left = i >= bytes_per_pixel ? row[i - bytes_per_pixel] : 0;
        const std::uint8_t upper_left = i >= bytes_per_pixel ? previous[i - bytes_per_pixel] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, previous[i], upper_left));
      }
      break;
    default:
      break;
  }
}

// Whether a * b fits in 64 bits, and the product when it does.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

}  // namespace

zun::Result<PngImage, std::string> read_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 8, kSignature))
    return zun::Err(std::string("not a PNG"));
  if (bytes.size() < 16) return zun::Err(std::string("no IHDR"));

  struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
    std::uint8_t interlace = 0;
  };
  std::optional<Header> header;
  PngImage image;

  // Offsets are 64-bit: a chunk length is at most 2^32 - 1, so offset + length + 20 cannot wrap.
  const std::uint64_t size = bytes.size();
  std::uint64_t offset = 8;
  while (true) {
    const std::uint8_t* chunk = bytes.data() + offset;
    const std::uint64_t length = big_endian_u32(chunk);
    if (offset + 8 + length > size) return zun::Err(std::string("truncated PNG chunk"));
    const std::uint8_t* data = chunk + 8;
    if (std::memcmp(chunk + 4, "IHDR", 4) == 0) {
      if (length < 13) return zun::Err(std::string("short IHDR"));
      header = Header{big_endian_u32(data), big_endian_u32(data + 4), data[8], data[9], data[12]};
    } else if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
      image.image_data.insert(image.image_data.end(), data, data + length);
    } else if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
      break;
    }
    // Other chunks (palette, transparency, gamma, texts, ...) change nothing here. The CRC
    // is not read.
    if (offset + length + 20 > size) break;
    offset += length + 12;
  }

  if (!header) return zun::Err(std::string("no IHDR"));
  if (header->interlace != 0) return zun::Err(std::string("interlaced PNG"));
  switch (header->color_type) {
    case 0:
      image.channels = 1;
      break;
    case 2:
      image.channels = 3;
      break;
    case 4:
      image.channels = 2;
      break;
    case 6:
      image.channels = 4;
      break;
    default:
      return zun::Err(fmt::format("PNG color type {}", header->color_type));
  }
  if (header->bit_depth != 8 && header->bit_depth != 16)
    return zun::Err(fmt::format("PNG bit depth {}", header->bit_depth));
  image.bytes_per_sample = static_cast<std::uint8_t>(header->bit_depth / 8);
  image.width = header->width;
  image.height = header->height;

  // Every row length and need that sampling computes must fit: the whole image's does.
  std::uint64_t row_length = 0;
  std::uint64_t total = 0;
  if (!multiply(image.width, std::uint64_t{image.channels} * image.bytes_per_sample, row_length) ||
      row_length == std::numeric_limits<std::uint64_t>::max() ||
      !multiply(image.height, row_length + 1, total))
    return zun::Err(std::string("PNG too large"));
  return zun::Ok(std::move(image));
}

zun::Result<std::optional<Pixel>, std::string> sample_png_pixel(const PngImage& image,
                                                                std::uint64_t x, std::uint64_t y) {
  if (x >= image.width || y >= image.height) return zun::Ok(std::optional<Pixel>());
  if (image.image_data.size() < 2) return zun::Err(std::string("empty IDAT"));

  const std::uint64_t bytes_per_pixel = std::uint64_t{image.channels} * image.bytes_per_sample;
  std::uint64_t row_length = 0;
  std::uint64_t need = 0;
  // read_png refused images whose rows do not fit; a hand-made PngImage may still be too large.
  if (!multiply(image.width, bytes_per_pixel, row_length) ||
      row_length == std::numeric_limits<std::uint64_t>::max() ||
      !multiply(y + 1, row_length + 1, need))
    return zun::Err(std::string("PNG too large"));
  const std::uint64_t stride = row_length + 1;

  // The zlib header's two bytes are skipped unread, and the Adler-32 at the end is never reached.
  zun::Result<std::vector<std::uint8_t>, std::string> inflated =
      inflate_until(std::span<const std::uint8_t>(image.image_data).subspan(2), need);
  if (!inflated) return zun::Err(std::move(inflated).error());
  const std::vector<std::uint8_t>& rows = inflated.value();
  if (rows.size() < need) return zun::Err(std::string("short image data"));

  // The rows now exist in memory, so their lengths fit a size_t.
  const auto length = static_cast<std::size_t>(row_length);
  std::vector<std::uint8_t> previous(length, 0);
  std::vector<std::uint8_t> current(length, 0);
  for (std::uint64_t r = 0; r <= y; ++r) {
    const std::uint8_t* row = rows.data() + static_cast<std::size_t>(r * stride);
    const std::uint8_t filter = row[0];
    if (filter > 4) return zun::Err(fmt::format("PNG filter {}", filter));
    std::memcpy(current.data(), row + 1, length);
    unfilter_row(filter, current, previous, static_cast<std::size_t>(bytes_per_pixel));
    std::swap(previous, current);
  }
  // After the last swap the sampled row is in `previous`.
  const std::uint8_t* p = previous.data() + static_cast<std::size_t>(x * bytes_per_pixel);
  const std::size_t step = image.bytes_per_sample;
  Pixel pixel;
  switch (image.channels) {
    case 1:
      pixel = Pixel{p[0], p[0], p[0], 255};
      break;
    case 2:
      pixel = Pixel{p[0], p[0], p[0], p[step]};
      break;
    case 3:
      pixel = Pixel{p[0], p[step], p[2 * step], 255};
      break;
    default:
      pixel = Pixel{p[0], p[step], p[2 * step], p[3 * step]};
      break;
  }
  return zun::Ok(std::optional<Pixel>(pixel));
}

zun::Result<std::vector<std::uint8_t>, std::string> inflate_until(
    std::span<const std::uint8_t> data, std::uint64_t need) {
  std::vector<std::uint8_t> output;
  output.reserve(static_cast<std::size_t>(std::min(need, kMaxReservation)));
  BitReader reader{data};
  while (output.size() < need) {
    std::uint32_t final_block = 0;
    std::uint32_t type = 0;
    if (Fault fault = reader.bits(1, final_block)) return zun::Err(std::string(fault));
    if (Fault fault = reader.bits(2, type)) return zun::Err(std::string(fault));
    Fault fault = nullptr;
    switch (type) {
      case 0:
        fault = inflate_stored(reader, output);
        break;
      case 1:
        fault = inflate_fixed(reader, output, need);
        break;
      case 2:
        fault = inflate_dynamic(reader, output, need);
        break;
      default:
        fault = "bad deflate block type";
        break;
    }
    if (fault) return zun::Err(std::string(fault));
    if (final_block) break;
  }
  return zun::Ok(std::move(output));
}

}  // namespace zun_script::png
