#pragma once

// The framework's built-in element kinds. A backend builds their widgets itself and hands every
// other kind to a piece renderer; kind strings are compared often, so they are mapped once to a
// small number.

#include <cstdint>
#include <string_view>

namespace zun_spec {

enum class BuiltinKind : std::uint8_t {
  Container = 0,       // "zun.container"
  Label = 1,           // "zun.label"
  Button = 2,          // "zun.button"
  Toggle = 3,          // "zun.toggle"
  Slider = 4,          // "zun.slider"
  TextField = 5,       // "zun.text_field"
  TextArea = 6,        // "zun.text_area"
  Picker = 7,          // "zun.picker"
  Divider = 8,         // "zun.divider"
  Scroll = 9,          // "zun.scroll"
  Image = 10,          // "zun.image"
  Progress = 11,       // "zun.progress"
  Canvas = 12,         // "zun.canvas"
  Nav = 13,            // "zun.nav"
  NavPage = 14,        // "zun.nav_page"
  NavMenu = 15,        // "zun.nav_menu"
  List = 16,           // "zun.list"
  ListCell = 17,       // "zun.list_cell"
  Tree = 18,           // "zun.tree"
  Cover = 19,          // "zun.cover"
  Inspector = 20,      // "zun.inspector"
  InspectorPane = 21,  // "zun.inspector_pane"
  Split = 22,          // "zun.split"
  SplitPane = 23,      // "zun.split_pane"
  ListItem = 24,       // "zun.list_item"
  Other = 255,         // any other kind: a piece
};

// The built-in kind of a kind string (exact, case-sensitive match), Other for anything else.
BuiltinKind builtin_kind_from_name(std::string_view kind) noexcept;

// The kind string of a built-in kind; empty for Other.
std::string_view builtin_kind_name(BuiltinKind kind) noexcept;

// Whether widgets of the kind take part in baseline alignment: label, button, text field, text
// area, picker, tree, list item, and every kind that is not built in.
bool kind_measures_baseline(std::string_view kind) noexcept;

}  // namespace zun_spec
