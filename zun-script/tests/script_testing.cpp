/*
 * Builds the PNG pictures the tests use and installs their element declarations during static
 * initialisation. Pixels come from a colour callback, are gathered in memory and are then encoded
 * through libpng's simplified API.
 */
#include "script_testing.hpp"

#include <span>

#include <png.h>

#include <gtest/gtest.h>

#include <zun_core/element_ids.hpp>

namespace zun_script::testing {

namespace {

// The last flag marks a keyed family: document_tab is used with a key, as in
// "document_tab:notes.md".
constexpr zun_core::ElementIdDeclaration kDeclarations[] = {
    {"stepper", "zun-script-tests", "1.0", "", 0, false},
    {"document_tab", "zun-script-tests", "1.0", "", 0, true},
    {"unmounted_panel", "zun-script-tests", "1.0", "", 0, false},
};
// Before main, so that no test can take the catalogue copy first.
const bool g_declared = zun_core::DECLARATIONS.install(
    {std::span<const zun_core::ElementIdDeclaration>(kDeclarations)});

}  // namespace

bool test_ids_declared() {
  return g_declared;
}

std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height,
                                  const std::function<Rgb(std::uint32_t, std::uint32_t)>& color) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb c = color(x, y);
      // Row by row, four bytes a pixel without padding, which the row stride of 0 below relies on.
      pixels.insert(pixels.end(), {c.red, c.green, c.blue, 255});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only reports the size needed; the second call writes the bytes.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> coordinates(std::uint32_t width, std::uint32_t height) {
  return picture(width, height, [](std::uint32_t x, std::uint32_t y) {
    // The casts wrap: column 300 gives red 44, the same as column 44.
    return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0};
  });
}

}  // namespace zun_script::testing
