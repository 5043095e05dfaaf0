#pragma once

// The framework's built-in monochrome symbols (toolbar and menu pictograms such as Add, Search or
// ZoomIn), so that an application can name a symbol without supplying artwork. Each symbol is one
// even-odd SVG path on a 24 x 24 grid; a few have no built-in path. The order of the list is
// fixed: a symbol's number is its position.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zun_spec {

enum class BuiltinSymbol : std::uint8_t {
  Add,
  Remove,
  Delete,
  Edit,
  New,
  Open,
  Save,
  Print,
  Refresh,
  Search,
  Share,
  Settings,
  Info,
  Star,
  Bookmark,
  Back,
  Forward,
  Up,
  Down,
  Home,
  Sidebar,
  Filter,
  Sort,
  More,
  Play,
  Pause,
  Stop,
  Camera,
  Code,
  Light,
  Dark,
  Auto,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Undo,
  Redo,
  Copy,
  Cut,
  Paste,
  Mail,
  Folder,
  Document,
  Check,
  Close,
  Warning,
  Rectangle,
  Oval,
  Circle,
  CircleFilled,
  Line,
  Group,
  Ungroup,
  Text,
  Location,
  Tabs,
  Book,
  History,
  OpenExternal,
};

inline constexpr std::size_t kBuiltinSymbolCount = 59;
static_assert(static_cast<std::size_t>(BuiltinSymbol::OpenExternal) + 1 == kBuiltinSymbolCount);

}  // namespace zun_spec

namespace zun_spec::symbols {

// Every symbol, in table order.
const std::array<BuiltinSymbol, kBuiltinSymbolCount>& all_symbols() noexcept;

// The symbol with that number (0 to 58), or none.
std::optional<BuiltinSymbol> symbol_from_index(std::uint8_t index) noexcept;

// The display name, the symbol's text form: "Add", "ZoomIn", "OpenExternal".
std::string_view symbol_name(BuiltinSymbol symbol) noexcept;

// The path data ("d" value on the 0..24 grid, drawn even-odd), or none for Text, Tabs, Book and
// History.
std::optional<std::string_view> symbol_path(BuiltinSymbol symbol) noexcept;

// The symbol's SVG document: one line, no XML declaration, no size attributes; none when the
// symbol has no path.
std::optional<std::string> builtin_symbol_svg(BuiltinSymbol symbol);

// The icon name: "zun_symbol" followed, for every character of the display name, by "_" and the
// lower-case letter for an ASCII capital, else the character ("zun_symbol_zoom_in").
std::string symbol_icon_name(BuiltinSymbol symbol);

// A file holding the symbol's SVG document, for toolkits that load icons from files:
// "<temporary directory>/zun-symbols/<DisplayName>.svg". The directory is made private to the
// user (0700) and used only when it is a real directory owned by the user that nobody else can
// write into; the file is written once, through a temporary file renamed into place, and reused
// afterwards. None for a symbol without a path and on any failure.
std::optional<std::filesystem::path> builtin_symbol_file(BuiltinSymbol symbol);

}  // namespace zun_spec::symbols
