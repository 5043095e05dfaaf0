#pragma once

// The tray menu the tests serve: Save_As (1), View (2) with Dark (3, checked) and Light (4,
// unchecked), a separator (5), Disabled (6) and Hidden (7).

#include <string>
#include <utility>
#include <vector>

#include <zun_platform_linux/tray.hpp>

namespace bus_testing {

inline zun_platform_linux::tray::TrayMenuItem entry(
    std::string label, std::int32_t id,
    std::vector<zun_platform_linux::tray::TrayMenuItem> children = {}) {
  zun_platform_linux::tray::TrayMenuItem made;
  made.label = std::move(label);
  made.id = id;
  made.children = std::move(children);
  return made;
}

inline std::vector<zun_platform_linux::tray::TrayMenuItem> sample_menu() {
  auto dark = entry("Dark", 3);
  dark.toggle = 1;
  auto light = entry("Light", 4);
  light.toggle = 2;
  auto disabled = entry("Disabled", 6);
  disabled.enabled = false;
  auto hidden = entry("Hidden", 7);
  hidden.visible = false;
  return {entry("Save_As", 1), entry("View", 2, {dark, light}),
          zun_platform_linux::tray::separator_item(5), disabled, hidden};
}

}  // namespace bus_testing
