// Image format sniffing.

#include <string_view>

#include <zun_spec/image.hpp>

namespace zun_spec::image {
namespace {

// The length test comes first, so a signature that would run past the end is a mismatch and
// bytes[at + i] stays in range.
bool has_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view signature) {
  if (bytes.size() < at + signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i)
    if (bytes[at + i] != static_cast<std::uint8_t>(signature[i])) return false;
  // Both sides compare as unsigned bytes; where char is signed, an uncast \xff would be -1 and
  // never equal 255.
  return true;
}

}  // namespace

ImageFormat sniff_format(std::span<const std::uint8_t> bytes) noexcept {
  using namespace std::string_view_literals;
  if (has_at(bytes, 0, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (bytes.size() == 2) return has_at(bytes, 0, "BM") ? ImageFormat::Bmp : ImageFormat::Unknown;
  if (bytes.size() < 2) return ImageFormat::Unknown;
  if (has_at(bytes, 0, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (has_at(bytes, 0, "GIF87a") || has_at(bytes, 0, "GIF89a")) return ImageFormat::Gif;
  if (has_at(bytes, 0, "BM")) return ImageFormat::Bmp;
  if (bytes.size() < 4) return ImageFormat::Unknown;
  // The sv suffix keeps the NUL inside the signature. Built from a plain literal the view would
  // end there, and "MM" alone would pass as TIFF.
  if (has_at(bytes, 0, "II*\0"sv) || has_at(bytes, 0, "MM\0*"sv)) return ImageFormat::Tiff;
  if (has_at(bytes, 0, "RIFF") && has_at(bytes, 8, "WEBP")) return ImageFormat::WebP;
  if (bytes.size() < 12) return ImageFormat::Unknown;
  // Bytes 0 to 3 hold the box size, so the type is at 4 and the major brand at 8; compatible
  // brands further on are not looked at.
  if (has_at(bytes, 4, "ftyp")) {
    for (std::string_view brand : {"mif1", "msf1", "heic", "heix"})
      if (has_at(bytes, 8, brand)) return ImageFormat::Heif;
  }
  return ImageFormat::Unknown;
}

}  // namespace zun_spec::image
