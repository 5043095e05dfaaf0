/*
 * Translates between piece kind names and BuiltinKind through a single table, where a name's index
 * is its enum value. Both directions rely on that order, and the baseline question is answered by
 * first turning the name into its enum value.
 */
#include <array>

#include <zun_spec/kinds.hpp>

namespace zun_spec {

namespace {

// Must stay in the order of the BuiltinKind values; a name added out of place would shift every
// kind after it.
constexpr std::array<std::string_view, 25> kNames = {
    "zun.container",  "zun.label",          "zun.button",    "zun.toggle",     "zun.slider",
    "zun.text_field", "zun.text_area",      "zun.picker",    "zun.divider",    "zun.scroll",
    "zun.image",      "zun.progress",       "zun.canvas",    "zun.nav",        "zun.nav_page",
    "zun.nav_menu",   "zun.list",           "zun.list_cell", "zun.tree",       "zun.cover",
    "zun.inspector",  "zun.inspector_pane", "zun.split",     "zun.split_pane", "zun.list_item",
};

}  // namespace

BuiltinKind builtin_kind_from_name(std::string_view kind) noexcept {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == kind) return static_cast<BuiltinKind>(i);
  }
  return BuiltinKind::Other;
}

// A value beyond the table gives an empty view.
std::string_view builtin_kind_name(BuiltinKind kind) noexcept {
  auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view();
}

// A name not in the table becomes Other and therefore answers true.
bool kind_measures_baseline(std::string_view kind) noexcept {
  switch (builtin_kind_from_name(kind)) {
    case BuiltinKind::Label:
    case BuiltinKind::Button:
    case BuiltinKind::TextField:
    case BuiltinKind::TextArea:
    case BuiltinKind::Picker:
    case BuiltinKind::Tree:
    case BuiltinKind::ListItem:
    case BuiltinKind::Other:
      return true;
    default:
      return false;
  }
}

}  // namespace zun_spec
