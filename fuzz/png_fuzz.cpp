// libFuzzer target for the PNG reader of pixel sampling. Beyond not crashing, hanging, leaking or
// reading out of bounds, it checks what must hold for every input: a point outside the image is
// an answer (none), never a fault, and sampling the same point twice gives the same answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <zun_script/png.hpp>

namespace {

namespace png = zun_script::png;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = png::read_png(std::span<const std::uint8_t>(data, size));
  if (!image) {
    check(!image.error().empty());
    return 0;
  }
  const png::PngImage& read = image.value();
  check(read.channels >= 1 && read.channels <= 4);
  check(read.bytes_per_sample == 1 || read.bytes_per_sample == 2);

  auto outside = png::sample_png_pixel(read, read.width, 0);
  check(outside.ok() && !outside.value().has_value());
  if (read.width == 0 || read.height == 0) return 0;

  const std::uint64_t points[][2] = {
      {0, 0}, {read.width / 2, read.height / 2}, {read.width - 1, read.height - 1}};
  for (const auto& point : points) {
    auto first = png::sample_png_pixel(read, point[0], point[1]);
    auto again = png::sample_png_pixel(read, point[0], point[1]);
    check(first.ok() == again.ok());
    if (first.ok()) {
      check(first.value().has_value() && first.value() == again.value());
    } else {
      check(first.error() == again.error());
    }
  }
  return 0;
}
