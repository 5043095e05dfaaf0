#pragma once

// Theme palettes: a concrete colour for each of the sixteen theme roles (accent, primary text,
// window background, separator, ...) and whether the palette is for dark appearance. Each thread
// has a current palette; until one is installed it is the built-in light or dark palette chosen
// by ZUN_THEME ("dark" exactly selects the dark one), read again on every call. The framework
// core installs the palette the backend reports for the window's appearance.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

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

// The built-in dark palette when dark is true, else the built-in light one.
ThemePalette builtin_palette(bool dark);

// A copy of the thread's palette: the installed one, else the ZUN_THEME default.
ThemePalette current_palette();

// Installs the palette as the thread's current one.
void set_palette(const ThemePalette& palette);

// A theme role's colour, with its alpha replaced when an override is given.
struct RoleColor {
  ThemeRole role = ThemeRole::Accent;
  std::optional<double> alpha;
  friend bool operator==(const RoleColor&, const RoleColor&) = default;
};

// A colour as the framework describes it: a literal colour (index 0), a colour for each
// appearance (1), or a theme role (2). Where a colour is optional it is a std::optional.
using Color = std::variant<zun_geometry::Rgba, zun_geometry::LightDark, RoleColor>;

// One stop of a gradient: its offset along the gradient (0..1) and its colour.
struct GradientStop {
  double offset = 0.0;
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
using GradientStops = std::vector<GradientStop>;

// The concrete colour with the thread's current palette: a literal as it is, a pair by whether
// the palette is dark, a role from the palette (with the override alpha when given).
zun_geometry::Rgba resolve_color(const Color& color);

}  // namespace zun_spec::theme
