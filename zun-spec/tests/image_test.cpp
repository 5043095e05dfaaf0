/*
 * Checks that an image format is recognised from its leading bytes alone. Each row passes a byte
 * string through sniff(), which copies it into the vector that sniff_format() is given. Many rows
 * pair a complete signature with one that is a byte short, which must come out as Unknown.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <zun_spec/image.hpp>

namespace zun_spec::image {
namespace {

using namespace std::string_view_literals;

ImageFormat sniff(std::string_view bytes) {
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  return sniff_format(data);
}

TEST(ImageSniffing, SignaturesAndTooShortInputs) {
  struct Case {
    std::string_view bytes;
    ImageFormat want;
  };
  // The sv suffix keeps embedded zero bytes, at which a plain C string would end. The HEIF rows
  // split their literal after \x18 because the f of "ftyp" is a hex digit and would be read as
  // part of the escape. Their brand decides the result: heic and mif1 count, avif does not.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n"sv, ImageFormat::Png},
      {"\x89PNG\r\n\x1a"sv, ImageFormat::Unknown},
      {"\xff\xd8\xff\xe0"sv, ImageFormat::Jpeg},
      {"\xff\xd8\xff"sv, ImageFormat::Jpeg},
      {"GIF89a"sv, ImageFormat::Gif},
      {"GIF87a..."sv, ImageFormat::Gif},
      {"GIF89"sv, ImageFormat::Unknown},
      {"BM"sv, ImageFormat::Bmp},
      {"BM\x00\x01"sv, ImageFormat::Bmp},
      {"B"sv, ImageFormat::Unknown},
      {""sv, ImageFormat::Unknown},
      {"XY"sv, ImageFormat::Unknown},
      {"II*\0"sv, ImageFormat::Tiff},
      {"MM\0*"sv, ImageFormat::Tiff},
      {"II*"sv, ImageFormat::Unknown},
      {"RIFF\x10\0\0\0WEBP"sv, ImageFormat::WebP},
      {"RIFF\x10\0\0\0WAVE"sv, ImageFormat::Unknown},
      {"RIFF\x10\0\0\0WEB"sv, ImageFormat::Unknown},
      {"\0\0\0\x18"
       "ftypheic"sv,
       ImageFormat::Heif},
      {"\0\0\0\x18"
       "ftypmif1...."sv,
       ImageFormat::Heif},
      {"\0\0\0\x18"
       "ftypavif"sv,
       ImageFormat::Unknown},
      {"\0\0\0\x18"
       "ftyphei"sv,
       ImageFormat::Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sniff(c.bytes), c.want) << std::string(c.bytes);
}

}  // namespace
}  // namespace zun_spec::image
