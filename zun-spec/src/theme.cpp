// The per-thread theme palette and the built-in light and dark palettes.

#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>

#include <zun/text.hpp>
#include <zun_spec/theme.hpp>

namespace zun_spec::theme {
namespace {

// Colour channels run from 0 to 255, while alpha is already a fraction from 0 to 1.
struct Entry {
  double r, g, b, a;
};

// Rows are found by position, so both tables must list the roles in the same order.
constexpr Entry kLight[kRoleCount] = {
    {10, 102, 255, 1.0},  {29, 29, 31, 1.0},    {110, 110, 115, 1.0}, {255, 255, 255, 1.0},
    {243, 242, 247, 1.0}, {60, 60, 67, 0.3},    {60, 60, 67, 0.3},    {0, 102, 204, 1.0},
    {60, 60, 67, 0.29},   {120, 120, 128, 0.2}, {242, 242, 247, 1.0}, {255, 255, 255, 1.0},
    {10, 102, 255, 0.25}, {255, 59, 48, 1.0},   {52, 199, 89, 1.0},   {255, 149, 0, 1.0},
};

constexpr Entry kDark[kRoleCount] = {
    {63, 131, 255, 1.0},  {245, 245, 247, 1.0},  {152, 152, 157, 1.0}, {30, 30, 32, 1.0},
    {44, 44, 46, 1.0},    {235, 235, 245, 0.3},  {235, 235, 245, 0.3}, {77, 163, 255, 1.0},
    {84, 84, 88, 0.6},    {120, 120, 128, 0.36}, {22, 22, 24, 1.0},    {58, 58, 60, 1.0},
    {63, 131, 255, 0.35}, {255, 69, 58, 1.0},    {48, 209, 88, 1.0},   {255, 159, 10, 1.0},
};

// Each thread has its own choice; a palette set on one thread is not seen by another, which falls
// back to the environment.
thread_local std::optional<ThemePalette> t_palette;

}  // namespace

// Scales only the colour channels: {0, 102, 204, 1.0} becomes 0, 0.4, 0.8 with alpha 1.
ThemePalette builtin_palette(bool dark) {
  const Entry* entries = dark ? kDark : kLight;
  ThemePalette palette;
  palette.dark = dark;
  for (std::size_t i = 0; i < kRoleCount; ++i) {
    const Entry& e = entries[i];
    palette.colors[i] = zun_geometry::Rgba{e.r / 255.0, e.g / 255.0, e.b / 255.0, e.a};
  }
  return palette;
}

// A palette set on this thread wins. Otherwise the environment is read on each call, and only the
// exact text "dark" selects the dark palette; an unset variable or "Dark" gives light.
ThemePalette current_palette() {
  if (t_palette) return *t_palette;
  const char* theme = std::getenv("ZUN_THEME");
  const bool dark = theme && zun::utf8::is_valid(theme) && std::string_view(theme) == "dark";
  return builtin_palette(dark);
}

void set_palette(const ThemePalette& palette) {
  t_palette = palette;
}

// Fetches the palette anew on each call; code that resolves several colours can fetch it once and
// use the other overload.
zun_geometry::Rgba resolve_color(const Color& color) {
  return resolve_color(color, current_palette());
}

zun_geometry::Rgba resolve_color(const Color& color, const ThemePalette& palette) {
  struct Resolve {
    const ThemePalette& palette;
    zun_geometry::Rgba operator()(const Color::Literal& c) const { return c.rgba; }
    zun_geometry::Rgba operator()(const Color::Adaptive& c) const {
      return palette.dark ? c.dark : c.light;
    }
    zun_geometry::Rgba operator()(const Color::Role& c) const {
      zun_geometry::Rgba rgba = palette[c.role];
      // A role's own alpha replaces the palette's alpha and is not multiplied with it.
      if (c.alpha) rgba.alpha = *c.alpha;
      return rgba;
    }
  };
  return std::visit(Resolve{palette}, color.value);
}

}  // namespace zun_spec::theme
