// The PNG reader of pixel sampling against pictures written here with zlib and libpng, against
// hand-made DEFLATE streams for the faults zlib never writes, and against libpng's reading of
// the PngSuite images.

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun_script/png.hpp>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zun_script::png::inflate_until;
using zun_script::png::Pixel;
using zun_script::png::read_png;
using zun_script::png::sample_png_pixel;

// --- writing pictures ---

void append_u32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

Bytes signature() {
  return {137, 80, 78, 71, 13, 10, 26, 10};
}

// A chunk with its right CRC.
void append_chunk(Bytes& out, const char (&type)[5], const Bytes& data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typed = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  append_u32(out, static_cast<std::uint32_t>(
                      crc32(0, out.data() + typed, static_cast<uInt>(data.size() + 4))));
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t color,
           std::uint8_t interlace = 0, std::size_t size = 13) {
  Bytes data;
  append_u32(data, width);
  append_u32(data, height);
  data.insert(data.end(), {depth, color, 0, 0, interlace});
  data.resize(size);
  return data;
}

// A file of the header and the IDATs, then IEND.
Bytes png_file(const Bytes& header, const std::vector<Bytes>& idats) {
  Bytes out = signature();
  append_chunk(out, "IHDR", header);
  for (const Bytes& idat : idats)
    append_chunk(out, "IDAT", idat);
  append_chunk(out, "IEND", {});
  return out;
}

Bytes zlib_compress(const Bytes& raw, int level = Z_DEFAULT_COMPRESSION) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
  out.resize(size);
  return out;
}

struct Source {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  Bytes samples;  // rows of big-endian samples, unfiltered

  int channels() const {
    switch (color_type) {
      case PNG_COLOR_TYPE_GRAY:
        return 1;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
      case PNG_COLOR_TYPE_RGB:
        return 3;
      default:
        return 4;
    }
  }
  std::size_t row_bytes() const {
    return std::size_t{width} * static_cast<std::size_t>(channels() * bit_depth / 8);
  }
  // The pixel as the reader should give it: the high byte of each sample.
  Pixel pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t step = static_cast<std::size_t>(bit_depth / 8);
    const std::uint8_t* p = samples.data() + y * row_bytes() + x * channels() * step;
    switch (channels()) {
      case 1:
        return Pixel{p[0], p[0], p[0], 255};
      case 2:
        return Pixel{p[0], p[0], p[0], p[step]};
      case 3:
        return Pixel{p[0], p[step], p[2 * step], 255};
      default:
        return Pixel{p[0], p[step], p[2 * step], p[3 * step]};
    }
  }
};

// A picture of few distinct values, so that zlib finds both repeats and a skewed alphabet.
Source pattern(int color_type, int bit_depth, std::uint32_t width = 40, std::uint32_t height = 24) {
  Source s{width, height, color_type, bit_depth, {}};
  const int samples_per_pixel = s.channels();
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < samples_per_pixel; ++c) {
        noise = noise * 1103515245u + 12345u;
        const auto high = static_cast<std::uint8_t>(((x / 3 + y * 5 + c * 7) % 11) * 23 +
                                                    ((noise >> 24) % 5 == 0));
        s.samples.push_back(high);
        if (bit_depth == 16) s.samples.push_back(static_cast<std::uint8_t>((x / 4) * 17 + y % 3));
      }
    }
  }
  return s;
}

struct WriteOptions {
  int filter = PNG_FILTER_NONE;
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
  std::size_t idat_size = 8192;
};

void write_to_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

Bytes write_with_libpng(const Source& s, const WriteOptions& options) {
  Bytes out;
  std::vector<png_bytep> rows(s.height);
  for (std::uint32_t y = 0; y < s.height; ++y)
    rows[y] = const_cast<png_bytep>(s.samples.data() + y * s.row_bytes());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the picture";
    return {};
  }
  png_set_write_fn(png, &out, write_to_bytes, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filter);
  png_set_compression_level(png, options.level);
  png_set_compression_strategy(png, options.strategy);
  png_set_compression_buffer_size(png, options.idat_size);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The chunks of a file: (type, data offset, length).
struct Chunk {
  std::string type;
  std::size_t data = 0;
  std::size_t length = 0;
};
std::vector<Chunk> chunks_of(const Bytes& file) {
  std::vector<Chunk> out;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                               (std::size_t{file[at + 2]} << 8) | file[at + 3];
    out.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8), at + 8, length});
    at += length + 12;
  }
  return out;
}

Bytes zlib_stream_of(const Bytes& file) {
  Bytes stream;
  for (const Chunk& c : chunks_of(file))
    if (c.type == "IDAT")
      stream.insert(stream.end(), file.begin() + c.data, file.begin() + c.data + c.length);
  return stream;
}

std::string fault(const Bytes& file, std::uint64_t x = 0, std::uint64_t y = 0) {
  auto image = read_png(file);
  if (!image) return image.error();
  auto pixel = sample_png_pixel(image.value(), x, y);
  if (!pixel) return pixel.error();
  return "no fault";
}

std::optional<Pixel> sample(const Bytes& file, std::uint64_t x, std::uint64_t y) {
  auto image = read_png(file);
  EXPECT_TRUE(image.ok()) << image.error();
  if (!image) return std::nullopt;
  auto pixel = sample_png_pixel(image.value(), x, y);
  EXPECT_TRUE(pixel.ok()) << pixel.error();
  return pixel ? pixel.value() : std::nullopt;
}

// Every pixel of the file equals the source's.
void expect_every_pixel(const Bytes& file, const Source& s, const std::string& what) {
  auto image = read_png(file);
  ASSERT_TRUE(image.ok()) << what << ": " << image.error();
  for (std::uint32_t y = 0; y < s.height; ++y) {
    for (std::uint32_t x = 0; x < s.width; ++x) {
      auto pixel = sample_png_pixel(image.value(), x, y);
      ASSERT_TRUE(pixel.ok()) << what << " at " << x << "," << y << ": " << pixel.error();
      ASSERT_TRUE(pixel.value().has_value()) << what;
      const Pixel want = s.pixel(x, y);
      const Pixel got = *pixel.value();
      ASSERT_EQ(got, want) << what << " at (" << x << ", " << y << "): got " << int{got.red} << ","
                           << int{got.green} << "," << int{got.blue} << "," << int{got.alpha};
    }
  }
}

// --- a bit writer for hand-made DEFLATE streams ---

class BitWriter {
 public:
  // A field of n bits, least significant bit first.
  void field(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i)
      bit((value >> i) & 1);
  }
  // A Huffman code of n bits, most significant bit first.
  void code(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i)
      bit((value >> i) & 1);
  }
  Bytes bytes() const { return out_; }

 private:
  void bit(std::uint32_t b) {
    if (used_ == 0) out_.push_back(0);
    out_.back() = static_cast<std::uint8_t>(out_.back() | (b << used_));
    used_ = (used_ + 1) % 8;
  }
  Bytes out_;
  int used_ = 0;
};

// A dynamic block whose literal/length code has 'A' (00), end of block (01), length 3 (10) and
// the invalid length symbol 286 (11), and whose distance code has distance 1 (0) and the
// invalid distance symbol 30 (1); `body` writes the codes after the tables.
Bytes dynamic_block(void (*body)(BitWriter&)) {
  BitWriter w;
  w.field(1, 1);   // final
  w.field(2, 2);   // dynamic
  w.field(30, 5);  // HLIT 287
  w.field(30, 5);  // HDIST 31
  w.field(14, 4);  // HCLEN 18: up to the length of code-length symbol 1
  // Code-length code: symbols 0, 1, 2 and 18 of length 2 (codes 00, 01, 10, 11).
  constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int i = 0; i < 18; ++i) {
    const int symbol = kOrder[i];
    w.field(symbol == 0 || symbol == 1 || symbol == 2 || symbol == 18 ? 2 : 0, 3);
  }
  const auto zeros = [&](std::uint32_t n) {
    w.code(3, 2);  // 18
    w.field(n - 11, 7);
  };
  const auto length = [&](std::uint32_t l) { w.code(l, 2); };
  zeros(65);  // 0..64
  length(2);  // 'A'
  zeros(138);
  zeros(52);  // 66..255
  length(2);  // 256
  length(2);  // 257
  zeros(28);  // 258..285
  length(2);  // 286
  length(1);  // distance 0
  zeros(29);  // 1..29
  length(1);  // distance 30
  body(w);
  return w.bytes();
}

// --- the faults of the chunk walk and the header ---

TEST(ReadPng, ChunkAndHeaderFaultsInTheirOrder) {
  const Bytes good_header = ihdr(2, 2, 8, 2);
  Bytes truncated = signature();
  append_u32(truncated, 13);
  truncated.insert(truncated.end(), {'I', 'H', 'D', 'R', 0, 0});
  Bytes iend_only = signature();
  append_chunk(iend_only, "IEND", {});

  const std::vector<std::pair<Bytes, std::string>> cases{
      {Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a PNG"},
      {Bytes{137, 80, 78}, "not a PNG"},
      {signature(), "no IHDR"},
      {iend_only, "no IHDR"},
      {truncated, "truncated PNG chunk"},
      {png_file(ihdr(2, 2, 8, 2, 0, 12), {}), "short IHDR"},
      // interlace is checked before the colour type
      {png_file(ihdr(2, 2, 8, 3, 1), {}), "interlaced PNG"},
      {png_file(ihdr(2, 2, 8, 3), {}), "PNG color type 3"},
      {png_file(ihdr(2, 2, 4, 2), {}), "PNG bit depth 4"},
      // the whole image's rows would not fit 64 bits
      {png_file(ihdr(0xFFFFFFFF, 0xFFFFFFFF, 16, 6), {}), "PNG too large"},
      // read, then sampled
      {png_file(good_header, {}), "empty IDAT"},
      {png_file(good_header, {Bytes{0x78, 0x9c}}), "deflate data ran out"},
  };
  for (const auto& [file, want] : cases)
    EXPECT_EQ(fault(file), want) << want;
}

TEST(ReadPng, LaterHeadersReplaceEarlierOnesAndOtherChunksAreSkipped) {
  const Source s = pattern(PNG_COLOR_TYPE_GRAY, 8, 3, 2);
  Bytes raw;
  for (std::uint32_t y = 0; y < 2; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), s.samples.begin() + y * 3, s.samples.begin() + y * 3 + 3);
  }
  Bytes file = signature();
  append_chunk(file, "IHDR", ihdr(9, 9, 8, 6));
  append_chunk(file, "tEXt", Bytes{'a', 0, 'b'});
  append_chunk(file, "IDAT", zlib_compress(raw));
  append_chunk(file, "PLTE", Bytes{1, 2, 3});
  append_chunk(file, "IHDR", ihdr(3, 2, 8, 0));  // after the data: still the one that holds
  append_chunk(file, "IEND", {});
  expect_every_pixel(file, s, "late IHDR");
}

// --- pictures written by libpng ---

struct Compression {
  const char* name;
  int level;
  int strategy;
  std::uint8_t block_type;  // of the first block, as zlib chose it
};

TEST(SamplePngPixel, EveryColourTypeDepthFilterAndBlockKindGivesTheSourcePixels) {
  const Compression compressions[] = {
      {"stored", 0, Z_DEFAULT_STRATEGY, 0},
      {"fixed", 6, Z_FIXED, 1},
      {"dynamic", 9, Z_DEFAULT_STRATEGY, 2},
  };
  const std::pair<int, int> filters[] = {
      {PNG_FILTER_NONE, 0}, {PNG_FILTER_SUB, 1},   {PNG_FILTER_UP, 2},
      {PNG_FILTER_AVG, 3},  {PNG_FILTER_PAETH, 4},
  };
  for (int color_type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY_ALPHA,
                         PNG_COLOR_TYPE_RGB_ALPHA}) {
    for (int depth : {8, 16}) {
      const Source s = pattern(color_type, depth);
      for (const Compression& compression : compressions) {
        for (const auto& [filter, filter_type] : filters) {
          const std::string what = "colour type " + std::to_string(color_type) + ", depth " +
                                   std::to_string(depth) + ", " + compression.name + ", filter " +
                                   std::to_string(filter_type);
          // Small IDATs: the stream is spread over several chunks.
          const Bytes file =
              write_with_libpng(s, {filter, compression.level, compression.strategy, 64});
          int idats = 0;
          for (const Chunk& c : chunks_of(file))
            idats += c.type == "IDAT";
          ASSERT_GE(idats, 2) << what;
          const Bytes stream = zlib_stream_of(file);
          ASSERT_GT(stream.size(), 2u);
          ASSERT_EQ((stream[2] >> 1) & 3, compression.block_type) << what;
          // The filter of row 1 (libpng may choose another for row 0).
          Bytes raw(s.height * (s.row_bytes() + 1));
          uLongf raw_size = raw.size();
          ASSERT_EQ(uncompress(raw.data(), &raw_size, stream.data(), stream.size()), Z_OK);
          ASSERT_EQ(raw[s.row_bytes() + 1], filter_type) << what;
          expect_every_pixel(file, s, what);
        }
      }
    }
  }
}

TEST(SamplePngPixel, HighBytesGreyAlphaAndPointsOutside) {
  // A 16-bit RGBA pixel with red 0x12AB and an 8-bit grey 200.
  Source rgba{1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x12, 0xAB, 0x34, 0x01, 0x56, 0xFF, 0x78, 0x00}};
  EXPECT_EQ(sample(write_with_libpng(rgba, {}), 0, 0), (Pixel{0x12, 0x34, 0x56, 0x78}));
  Source grey{2, 1, PNG_COLOR_TYPE_GRAY, 8, {200, 7}};
  const Bytes file = write_with_libpng(grey, {});
  EXPECT_EQ(sample(file, 0, 0), (Pixel{200, 200, 200, 255}));
  EXPECT_EQ(sample(file, 2, 0), std::nullopt) << "x equal to the width";
  EXPECT_EQ(sample(file, 0, 1), std::nullopt) << "y equal to the height";
  EXPECT_EQ(sample(file, UINT64_MAX, UINT64_MAX), std::nullopt);
}

TEST(SamplePngPixel, ChecksumsAndAMissingLastCrcAreNotRead) {
  const Source s = pattern(PNG_COLOR_TYPE_RGB, 8, 5, 4);
  const Bytes good = write_with_libpng(s, {});
  const std::vector<Chunk> chunks = chunks_of(good);

  Bytes bad_crc = good;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT" || c.type == "IHDR") bad_crc[c.data + c.length] ^= 0xFF;
  expect_every_pixel(bad_crc, s, "bad CRCs");

  // The Adler-32 closes the last IDAT's data.
  std::size_t end = 0;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") end = c.data + c.length;
  Bytes bad_adler = good;
  bad_adler[end - 1] ^= 0x5A;
  expect_every_pixel(bad_adler, s, "bad Adler-32");

  // The file ends with the last IDAT's data: no CRC, no IEND.
  expect_every_pixel(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(end)), s,
                     "no final CRC");

  // A stored block whose NLEN is not the complement of LEN.
  Bytes raw{0, 10, 20, 30, 0, 40, 50, 60};  // two grey rows of three
  Bytes stream{0x78, 0x01, 0x01, 8, 0, 0x12, 0x34};
  stream.insert(stream.end(), raw.begin(), raw.end());
  const Bytes stored = png_file(ihdr(3, 2, 8, 0), {stream});
  EXPECT_EQ(sample(stored, 2, 1), (Pixel{60, 60, 60, 255}));
}

TEST(SamplePngPixel, RowsBelowTheSampledOneAreNeverRead) {
  // Three grey rows of two; row 1 has the filter type 5 and row 2 is missing from the stream.
  const Bytes rows{0, 1, 2, 5, 3, 4};
  const Bytes file = png_file(ihdr(2, 3, 8, 0), {zlib_compress(rows)});
  EXPECT_EQ(sample(file, 1, 0), (Pixel{2, 2, 2, 255}));
  EXPECT_EQ(fault(file, 0, 1), "PNG filter 5");
  // Row 2 is needed: the data is found short before any row is unfiltered.
  EXPECT_EQ(fault(file, 0, 2), "short image data");
  const Bytes full = png_file(ihdr(2, 3, 8, 0), {zlib_compress(Bytes{0, 1, 2, 5, 3, 4, 0, 5, 6})});
  EXPECT_EQ(fault(full, 0, 2), "PNG filter 5");
}

// --- the inflater's own faults ---

TEST(InflateUntil, FaultsOfHandMadeStreams) {
  // A stored block announcing 5 bytes with 2 left.
  const Bytes short_stored{0x01, 5, 0, 0xFA, 0xFF, 'a', 'b'};
  const Bytes short_stored_header{0x01, 5, 0};
  // Block type 3.
  const Bytes reserved{0x07};
  // A fixed block: 'A', then length 3 and the 5-bit distance code 30, which no symbol has.
  BitWriter fixed;
  fixed.field(1, 1);
  fixed.field(1, 2);
  fixed.code(0x30 + 'A', 8);
  fixed.code(1, 7);  // 257
  fixed.code(30, 5);
  fixed.code(0x3FF, 10);  // ten more bits: still no code of 15 bits
  BitWriter fixed_short;
  fixed_short.field(1, 1);
  fixed_short.field(1, 2);
  fixed_short.code(0x30 + 'A', 8);
  fixed_short.code(1, 7);
  fixed_short.code(31, 5);
  // A fixed block copying from before the start.
  BitWriter before_start;
  before_start.field(1, 1);
  before_start.field(1, 2);
  before_start.code(1, 7);  // length 3
  before_start.code(0, 5);  // distance 1, with nothing written yet
  // A dynamic block whose first code length repeats nothing.
  BitWriter no_previous;
  no_previous.field(1, 1);
  no_previous.field(2, 2);
  no_previous.field(0, 5);
  no_previous.field(0, 5);
  no_previous.field(0, 4);  // HCLEN 4: 16, 17, 18, 0
  for (int length : {1, 0, 0, 1})
    no_previous.field(static_cast<std::uint32_t>(length), 3);
  no_previous.code(1, 1);  // 16
  no_previous.field(0, 2);
  // A zero run past HLIT + HDIST.
  BitWriter too_many;
  too_many.field(1, 1);
  too_many.field(2, 2);
  too_many.field(0, 5);
  too_many.field(0, 5);
  too_many.field(0, 4);
  for (int length : {0, 0, 1, 1})
    too_many.field(static_cast<std::uint32_t>(length), 3);
  too_many.code(1, 1);     // 18
  too_many.field(127, 7);  // 138 zeros
  too_many.code(1, 1);
  too_many.field(127, 7);  // 276: past 258
  const std::vector<std::pair<Bytes, std::string>> cases{
      {Bytes{}, "deflate data ran out"},
      {short_stored, "short stored block"},
      {short_stored_header, "short stored block"},
      {reserved, "bad deflate block type"},
      {fixed.bytes(), "bad Huffman code"},
      {fixed_short.bytes(), "deflate data ran out"},
      {before_start.bytes(), "distance before the start"},
      {no_previous.bytes(), "repeat with no previous length"},
      {too_many.bytes(), "too many code lengths"},
      {dynamic_block([](BitWriter& w) {
         w.code(0, 2);  // 'A'
         w.code(2, 2);  // length 3
         w.code(1, 1);  // distance symbol 30
       }),
       "bad distance code"},
      {dynamic_block([](BitWriter& w) {
         w.code(0, 2);
         w.code(3, 2);  // length symbol 286
       }),
       "bad length code"},
  };
  for (const auto& [stream, want] : cases) {
    auto out = inflate_until(stream, 100);
    ASSERT_FALSE(out.ok()) << want;
    EXPECT_EQ(out.error(), want);
  }
}

TEST(InflateUntil, StopsAtNeedOrAtTheFinalBlock) {
  // The dynamic block itself is sound: 'A', a copy of distance 1 and length 3, end of block.
  const Bytes stream = dynamic_block([](BitWriter& w) {
    w.code(0, 2);
    w.code(2, 2);
    w.code(0, 1);
    w.code(1, 2);  // 256
  });
  auto all = inflate_until(stream, 100);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all.value(), (Bytes{'A', 'A', 'A', 'A'})) << "ends with the final block";
  auto first = inflate_until(stream, 1);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), (Bytes{'A'})) << "stops in the middle of the block";

  // A long run of zlib's output stops early but copies a whole stored block.
  Bytes text(100000, 'z');
  const Bytes compressed = zlib_compress(text, 9);
  auto part = inflate_until(Bytes(compressed.begin() + 2, compressed.end()), 10);
  ASSERT_TRUE(part.ok());
  EXPECT_GE(part.value().size(), 10u);
  EXPECT_LT(part.value().size(), 300u);
  const Bytes stored = zlib_compress(Bytes(1000, 'q'), 0);
  auto whole = inflate_until(Bytes(stored.begin() + 2, stored.end()), 10);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().size(), 1000u);
}

// --- the PngSuite set ---

struct Header {
  bool read = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
};

struct Decoded {
  Header header;
  std::vector<Bytes> rows;  // 8-bit samples, as many channels as the file has
};

struct ReadState {
  const Bytes* bytes = nullptr;
  std::size_t at = 0;
};

void read_from_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes->size() - state->at < length) png_error(png, "read past the end");
  std::memcpy(data, state->bytes->data() + state->at, length);
  state->at += length;
}

// libpng's reading: 16-bit samples stripped to their high byte, no other transformation (no
// palette, transparency or gamma applied). With `rows` false only the header is read.
Decoded read_with_libpng(const Bytes& file, bool rows) {
  Decoded out;
  ReadState state{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                           [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    out.rows.clear();
    return out;
  }
  png_set_read_fn(png, &state, read_from_bytes);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.header.width, &out.header.height, &out.header.bit_depth,
               &out.header.color_type, &out.header.interlace, nullptr, nullptr);
  out.header.read = true;
  if (rows) {
    png_set_strip_16(png);
    png_read_update_info(png, info);
    const png_size_t row_bytes = png_get_rowbytes(png, info);
    out.rows.assign(out.header.height, Bytes(row_bytes));
    std::vector<png_bytep> pointers;
    for (Bytes& row : out.rows)
      pointers.push_back(row.data());
    png_read_image(png, pointers.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

Bytes suite_file(const std::string& name) {
  Bytes bytes;
  zun::files::UniqueFd fd =
      zun::files::open_file(std::filesystem::path(ZUN_PNGSUITE_DIR) / name, O_RDONLY);
  EXPECT_TRUE(fd && zun::files::read_all(fd.get(), bytes)) << name;
  return bytes;
}

bool accepted(const Header& h) {
  return h.interlace == 0 &&
         (h.color_type == 0 || h.color_type == 2 || h.color_type == 4 || h.color_type == 6) &&
         (h.bit_depth == 8 || h.bit_depth == 16);
}

// The fault the decoder must give for a header outside the accepted subset.
std::string refusal(const Header& h) {
  if (h.interlace != 0) return "interlaced PNG";
  if (h.color_type != 0 && h.color_type != 2 && h.color_type != 4 && h.color_type != 6)
    return "PNG color type " + std::to_string(h.color_type);
  return "PNG bit depth " + std::to_string(h.bit_depth);
}

TEST(PngSuite, AcceptedImagesEqualLibpngAndTheOthersAreRefusedInOrder) {
  int compared = 0;
  int refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZUN_PNGSUITE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;  // corrupted: below
    const Bytes file = suite_file(name);
    const Header header = read_with_libpng(file, false).header;
    ASSERT_TRUE(header.read) << name;
    auto image = read_png(file);
    if (!accepted(header)) {
      ASSERT_FALSE(image.ok()) << name;
      EXPECT_EQ(image.error(), refusal(header)) << name;
      ++refused;
      continue;
    }
    ASSERT_TRUE(image.ok()) << name << ": " << image.error();
    const Decoded decoded = read_with_libpng(file, true);
    ASSERT_EQ(decoded.rows.size(), header.height) << name;
    const int channels = image.value().channels;
    for (png_uint_32 y = 0; y < header.height; ++y) {
      for (png_uint_32 x = 0; x < header.width; ++x) {
        auto pixel = sample_png_pixel(image.value(), x, y);
        ASSERT_TRUE(pixel.ok()) << name << ": " << pixel.error();
        ASSERT_TRUE(pixel.value().has_value()) << name;
        const std::uint8_t* p = decoded.rows[y].data() + x * static_cast<unsigned>(channels);
        Pixel want;
        switch (channels) {
          case 1:
            want = Pixel{p[0], p[0], p[0], 255};
            break;
          case 2:
            want = Pixel{p[0], p[0], p[0], p[1]};
            break;
          case 3:
            want = Pixel{p[0], p[1], p[2], 255};
            break;
          default:
            want = Pixel{p[0], p[1], p[2], p[3]};
            break;
        }
        ASSERT_EQ(*pixel.value(), want) << name << " at (" << x << ", " << y << ")";
      }
    }
    ++compared;
  }
  // The set holds both kinds in numbers; an empty directory must not pass.
  EXPECT_EQ(compared, 69);
  EXPECT_EQ(refused, 92);
}

TEST(PngSuite, CorruptedImagesEndInAFaultOrDecodeWhenOnlyAChecksumIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"xs1n0g01.png", "not a PNG"},
      {"xs2n0g01.png", "not a PNG"},
      {"xs4n0g01.png", "not a PNG"},
      {"xs7n0g01.png", "not a PNG"},
      {"xcrn0g04.png", "not a PNG"},
      {"xlfn0g04.png", "not a PNG"},
      {"xc1n0g08.png", "PNG color type 1"},
      {"xc9n2c08.png", "PNG color type 9"},
      {"xd0n2c08.png", "PNG bit depth 0"},
      {"xd3n2c08.png", "PNG bit depth 3"},
      {"xd9n2c08.png", "PNG bit depth 99"},
      {"xdtn0g01.png", "PNG bit depth 1"},
      {"xcsn0g01.png", "PNG bit depth 1"},
      // Only the header's CRC is wrong: every pixel reads.
      {"xhdn0g08.png", "no fault"},
  };
  for (const auto& [name, want] : cases) {
    const Bytes file = suite_file(name);
    auto image = read_png(file);
    if (!image) {
      EXPECT_EQ(image.error(), want) << name;
      continue;
    }
    std::string got = "no fault";
    for (std::uint64_t y = 0; y < image.value().height && got == "no fault"; ++y) {
      for (std::uint64_t x = 0; x < image.value().width; ++x) {
        auto pixel = sample_png_pixel(image.value(), x, y);
        if (!pixel) {
          got = pixel.error();
          break;
        }
      }
    }
    EXPECT_EQ(got, want) << name;
  }
}

}  // namespace
