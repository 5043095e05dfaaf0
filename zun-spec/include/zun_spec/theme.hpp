#pragma once

// Theme palettes: a concrete colour for each of the sixteen theme roles (accent, primary text,
// window background, separator, ...) and whether the palette is for dark appearance. Each thread
// has a current palette; until one is installed it is the built-in light or dark palette chosen
// by ZUN_THEME ("dark" exactly selects the dark one), read again on every call. The framework
// core installs the palette the backend reports for the window's appearance.
//
// A Color is what views describe: a fixed value, a light/dark pair, or a theme role. It stands
// for a plain Rgba only under a palette (resolve_color).

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include <zun_geometry/color.hpp>

namespace zun_spec::theme {

// The roles, numbered as the palette's entries.
enum class ThemeRole : std::uint8_t {
  Accent = 0,
  Label = 1,
  SecondaryLabel = 2,
  Background = 3,
  SecondaryBackground = 4,
  TertiaryLabel = 5,
  Placeholder = 6,
  AccentText = 7,
  Separator = 8,
  Fill = 9,
  GroupedBackground = 10,
  ElevatedBackground = 11,
  AccentTint = 12,
  Destructive = 13,
  Success = 14,
  Warning = 15,
};

inline constexpr std::size_t kRoleCount = 16;

struct ThemePalette {
  std::array<zun_geometry::Rgba, kRoleCount> colors{};
  bool dark = false;
  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;

  const zun_geometry::Rgba& operator[](ThemeRole role) const {
    return colors[static_cast<std::size_t>(role)];
  }
};

// A colour as views describe it. The members are numbered 0, 1, 2 in this order wherever a colour
// is stored with a kind byte.
struct Color {
  struct Literal {
    zun_geometry::Rgba rgba;
    friend bool operator==(const Literal&, const Literal&) = default;
  };
  // The light colour, or the dark one under a dark palette.
  struct Adaptive {
    zun_geometry::Rgba light;
    zun_geometry::Rgba dark;
    friend bool operator==(const Adaptive&, const Adaptive&) = default;
  };
  // The palette's colour for the role, its alpha replaced by the given one when present.
  struct Role {
    ThemeRole role = ThemeRole::Label;
    std::optional<double> alpha{};
    friend bool operator==(const Role&, const Role&) = default;
  };
  using Value = std::variant<Literal, Adaptive, Role>;

  Value value;

  Color(Literal literal) : value(literal) {}
  Color(Adaptive adaptive) : value(adaptive) {}
  Color(Role role) : value(role) {}
  Color(zun_geometry::Rgba rgba) : value(Literal{rgba}) {}
  Color(zun_geometry::LightDark pair) : value(Adaptive{pair.light, pair.dark}) {}

  friend bool operator==(const Color&, const Color&) = default;
};
static_assert(std::is_same_v<std::variant_alternative_t<2, Color::Value>, Color::Role>);

// The built-in dark palette when dark is true, else the built-in light one.
ThemePalette builtin_palette(bool dark);

// A copy of the thread's palette: the installed one, else the ZUN_THEME default.
ThemePalette current_palette();

// Installs the palette as the thread's current one.
void set_palette(const ThemePalette& palette);

// The plain colour the Color stands for under the thread's current palette.
zun_geometry::Rgba resolve_color(const Color& color);
// The same under the given palette (encoders take the palette once for a whole text or list).
zun_geometry::Rgba resolve_color(const Color& color, const ThemePalette& palette);

}  // namespace zun_spec::theme

namespace zun_spec {
// Readable text on a background, as the contrast mathematics chooses it.
using zun_geometry::text_color_for_background;
}  // namespace zun_spec
