#pragma once

// Props of the built-in controls: the record an element hands, type-erased, to node creation for
// a node of a built-in kind. The element tree reads the inspection values from them (text, value,
// index, options, enabled and checked state); the backend builds the widget from them. Changes
// after creation travel as the update records of updates.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <zun_geometry/color.hpp>

namespace zun_spec {

// The layout and colour part of a label: a plain record of 48 bytes, kept as is by the element
// tree for inspection and replaced whole by a label update.
struct LabelRecord {
  std::uint8_t alignment = 0;   // 0 start, 1 centre, 2 end, 3 justified
  std::uint8_t dim = 0;         // shown dimmed
  std::uint8_t selectable = 0;  // the text can be selected
  std::uint8_t truncation = 0;  // 0 wrap, 1 ellipsis at the end, 2 in the middle, 3 at the start
  std::uint32_t max_lines = 0;  // 0: as many lines as the text needs
  double line_spacing = 0.0;    // extra space between lines
  zun_geometry::Rgba color{0.0, 0.0, 0.0, 0.0};  // the text colour; alpha 0: the theme's
  friend bool operator==(const LabelRecord&, const LabelRecord&) = default;
};
static_assert(sizeof(LabelRecord) == 48 && std::is_trivially_copyable_v<LabelRecord>);

// "zun.label": the record first, then the text.
struct LabelProps {
  LabelRecord record;
  std::string text{};
};

// "zun.button"
struct ButtonProps {
  std::string title;
  std::optional<std::string> icon{};
  bool enabled = true;
  bool checked = false;  // shown as pressed (a toggle-like button)
  std::uint8_t style = 0;
};

// "zun.toggle"; a check box instead of a switch when `checkbox` is set.
struct ToggleProps {
  bool on = false;
  bool enabled = true;
  bool checkbox = false;
};

// "zun.slider"
struct SliderProps {
  double value = 0.0;
  double min = 0.0;
  double max = 1.0;
  double step = 0.0;  // 0: continuous
  bool enabled = true;
};

// "zun.text_field"
struct TextFieldProps {
  std::string text;
  std::string placeholder{};
  bool enabled = true;
};

// "zun.text_area"
struct TextAreaProps {
  std::string text;
};

// "zun.progress": a fraction from 0 to 1, or none while the progress is indeterminate.
struct ProgressProps {
  std::optional<double> fraction;
};

// "zun.picker": the options, the selected one (possibly past the end: nothing is shown as
// selected), and the presentation: 0 drop-down, 1 linked toggle buttons, 2 check buttons.
struct PickerProps {
  std::vector<std::string> options{};
  std::uint64_t selected = 0;
  bool sensitive = true;
  std::uint8_t style = 0;
};

// One entry of a navigation menu.
struct NavMenuItem {
  std::string id;
  std::string title;
  std::optional<std::string> icon{};
  friend bool operator==(const NavMenuItem&, const NavMenuItem&) = default;
};

// "zun.nav_menu"
struct NavMenuProps {
  std::vector<NavMenuItem> items;
  std::optional<std::uint64_t> selected{};
};

}  // namespace zun_spec
