#pragma once

// Theme palettes: a concrete colour for each of the sixteen theme roles (accent, primary text,
// window background, separator, ...) and whether the palette is for dark appearance. Each thread
// has a current palette; until one is installed it is the built-in light or dark palette chosen
// by ZUN_THEME ("dark" exactly selects the dark one), read again on every call. The framework
// core installs the palette the backend reports for the window's appearance.

#include <array>
#include <cstdint>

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

}  // namespace zun_spec::theme
