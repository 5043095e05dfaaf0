#pragma once

// Image format sniffing: which codec a block of image bytes needs, told by its first bytes.

#include <cstdint>
#include <span>

namespace zun_spec::image {

enum class ImageFormat : std::uint8_t {
  Png = 0,
  Jpeg = 1,
  WebP = 2,
  Gif = 3,
  Bmp = 4,
  Tiff = 5,
  Heif = 6,
  Unknown = 255,
};

// The format the bytes begin with; Unknown when no signature matches or the bytes are too few
// to tell.
ImageFormat sniff_format(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace zun_spec::image
