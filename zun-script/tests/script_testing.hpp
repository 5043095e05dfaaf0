#pragma once

// The automation host's own test helpers beside the shared client library.

#include <cstdint>
#include <functional>
#include <vector>

#include <zun_script/testing/script_testing.hpp>

namespace zun_script::testing {

// The element IDs the tests declare, installed as the program's declarations before any test
// runs (the catalogue copy is taken once per process): "stepper", "document_tab" (keyed) and
// "unmounted_panel". True once they are the program's.
bool test_ids_declared();

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// An opaque RGBA picture written by libpng, each pixel's colour given by its column and row.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height,
                                  const std::function<Rgb(std::uint32_t, std::uint32_t)>& color);

// A picture whose every pixel tells where it is: red its column, green its row (modulo 256).
std::vector<std::uint8_t> coordinates(std::uint32_t width, std::uint32_t height);

}  // namespace zun_script::testing
