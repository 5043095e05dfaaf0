/*
 * Maps built-in symbols to names and path data, and turns that data into SVG text or an SVG file
 * on disk. One constant table drives it: the numeric value of the enum picks the row, and the
 * name, path, document, icon name and file name all derive from that row. A request for a file
 * builds the document first, then checks or creates the symbol directory, and writes only when no
 * regular file of that name is there. Symbols without path data yield no document and no file, but
 * still have a name and an icon name.
 */
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zun/files.hpp>
#include <zun_spec/host.hpp>
#include <zun_spec/symbols.hpp>

namespace zun_spec::symbols {

namespace {

// Both views point at string literals or constants, so they stay valid for the whole run and can
// be handed out without copying.
struct SymbolEntry {
  std::string_view name;
  std::string_view path;  // empty: no built-in path
};

// Shared by Open and Folder.
constexpr std::string_view kFolderPath = "M2 5h7l2 2h11v13H2zm2 4v9h16V9z";

// The lens of the magnifier symbols: a ring with a handle.
#define ZUN_SYMBOL_LENS                                                                 \
  "M10 3a7 7 0 1 0 4.2 12.6l5.1 5.1 1.4-1.4-5.1-5.1A7 7 0 0 0 10 3zm0 2a5 5 0 1 1 0 10" \
  "a5 5 0 1 1 0-10z"

// The row position is the numeric value of the symbol, so rows must stay in enum order; a row in
// the wrong place gives a symbol its neighbour's name and drawing. Too many rows fail to compile,
// but too few leave empty rows at the end. The lens is a macro because it is joined to further
// path data as adjacent literals, which a string_view cannot do.
constexpr std::array<SymbolEntry, kBuiltinSymbolCount> kSymbols{{
    {"Add", "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"},
    {"Remove", "M5 11h14v2H5z"},
    {"Delete", "M9 3h6v2h5v2H4V5h5zM6 8h12l-1 13H7zm3 3v7h2v-7zm4 0v7h2v-7z"},
    {"Edit", "M15.5 4.5l4 4L8 20H4v-4zM14 8l2 2-1 1-2-2z"},
    {"New", "M6 2h8l5 5v15H6zM13 3.5V8h4.5zM11 11h2v3h3v2h-3v3h-2v-3H8v-2h3z"},
    {"Open", kFolderPath},
    {"Save", "M4 3h13l4 4v14H4zm3 2v5h9V5zm5 8a3 3 0 1 0 0 6a3 3 0 1 0 0-6z"},
    {"Print", "M7 3h10v5H7zM3 9h18v8h-2v-3H5v3H3zM7 16h10v5H7z"},
    {"Refresh", "M12 4a8 8 0 1 0 8 8h-2a6 6 0 1 1-6-6v3l4-4-4-4z"},
    {"Search", ZUN_SYMBOL_LENS},
    {"Share", "M11 7h2v7h-2zM7 7l5-5 5 5zM4 10h5v2H6v8h12v-8h-3v-2h5v12H4z"},
    {"Settings", "M3 6h4v2H3zM11 6h10v2H11zM7 4h4v6H7zM3 16h10v2H3zM17 16h4v2h-4zM13 14h4v6h-4z"},
    {"Info", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm-1 5h2v2h-2zm0 4h2v6h-2z"},
    {"Star", "M12 2l2.9 6.6 7.1.6-5.4 4.7 1.6 7-6.2-3.7-6.2 3.7 1.6-7L2 9.2l7.1-.6z"},
    {"Bookmark", "M6 3h12v18l-6-4-6 4z"},
    {"Back", "M11 5l1.4 1.4L7.8 11H20v2H7.8l4.6 4.6L11 19l-7-7z"},
    {"Forward", "M13 5l7 7-7 7-1.4-1.4 4.6-4.6H4v-2h12.2l-4.6-4.6z"},
    {"Up", "M5 13l1.4 1.4L11 9.8V20h2V9.8l4.6 4.6L19 13l-7-7z"},
    {"Down", "M5 11l7 7 7-7-1.4-1.4-4.6 4.6V4h-2v10.2L6.4 9.6z"},
    {"Home", "M12 3l9 8h-3v9h-4v-6h-4v6H6v-9H3z"},
    {"Sidebar", "M3 4h18v16H3zm2 2v12h4V6zm6 0v12h8V6z"},
    {"Filter", "M3 4h18l-7 8v7l-4 2v-9z"},
    {"Sort", "M3 6h18v2H3zM3 11h12v2H3zM3 16h6v2H3z"},
    {"More",
     "M5 10a2 2 0 1 0 0 4a2 2 0 1 0 0-4zm7 0a2 2 0 1 0 0 4a2 2 0 1 0 0-4zm7 0a2 2 0 1 0 0 4"
     "a2 2 0 1 0 0-4z"},
    {"Play", "M8 5l11 7-11 7z"},
    {"Pause", "M6 5h4v14H6zm8 0h4v14h-4z"},
    {"Stop", "M6 6h12v12H6z"},
    {"Camera", "M4 7h3l2-3h6l2 3h3v13H4zm8 3a4 4 0 1 0 0 8a4 4 0 1 0 0-8z"},
    {"Code",
     "M8 6l1.4 1.4L4.8 12l4.6 4.6L8 18l-6-6zM16 6l6 6-6 6-1.4-1.4 4.6-4.6-4.6-4.6zM13 4h2l-4 "
     "16H9z"},
    {"Light",
     "M12 7a5 5 0 1 0 0 10a5 5 0 1 0 0-10zM11 1h2v3h-2zM11 20h2v3h-2zM1 11h3v2H1zM20 11h3v2h-3z"
     "M4.2 5.6l1.4-1.4 2.1 2.1-1.4 1.4zM16.3 17.7l1.4-1.4 2.1 2.1-1.4 1.4zM16.3 6.3l2.1-2.1 1.4 1.4"
     "-2.1 2.1zM4.2 18.4l2.1-2.1 1.4 1.4-2.1 2.1z"},
    {"Dark", "M12 3a9 9 0 1 0 9 9a7 7 0 0 1-9-9z"},
    {"Auto", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm0 2v16a8 8 0 0 1 0-16z"},
    {"ZoomIn", ZUN_SYMBOL_LENS "M9 7h2v2h2v2h-2v2H9v-2H7V9h2z"},
    {"ZoomOut", ZUN_SYMBOL_LENS "M7 9h6v2H7z"},
    {"ZoomReset", ZUN_SYMBOL_LENS "M10 8a2 2 0 1 0 0 4a2 2 0 1 0 0-4z"},
    {"Undo", "M9 5v3.1C14.5 8 19 11 20 17c-2-3-5.5-4.5-11-4.2V16L3 10.5z"},
    {"Redo", "M15 5v3.1C9.5 8 5 11 4 17c2-3 5.5-4.5 11-4.2V16l6-5.5z"},
    {"Copy", "M8 2h12v14h-2V4H8zM4 6h12v16H4zm2 2v12h8V8z"},
    {"Cut",
     "M6 3a3 3 0 1 0 0 6a3 3 0 1 0 0-6zm0 2a1 1 0 1 1 0 2a1 1 0 1 1 0-2zM6 15a3 3 0 1 0 0 6"
     "a3 3 0 1 0 0-6zm0 2a1 1 0 1 1 0 2a1 1 0 1 1 0-2zM9 8l12 10v2h-2L8 9zM9 16l12-10V4h-2L8 15z"},
    {"Paste", "M9 2h6v2h4v18H5V4h4zm-2 4v14h10V6h-2v2H9V6z"},
    {"Mail", "M2 5h20v14H2zm2 2v.5l8 5 8-5V7zm0 2.8V17h16V9.8l-8 5z"},
    {"Folder", kFolderPath},
    {"Document", "M6 2h8l5 5v15H6zm2 2v16h9V8h-4V4z"},
    {"Check", "M9 16.2l-4.2-4.2-1.4 1.4L9 19 21 7l-1.4-1.4z"},
    {"Close",
     "M6.4 5L12 10.6 17.6 5 19 6.4 13.4 12 19 17.6 17.6 19 12 13.4 6.4 19 5 17.6 10.6 12 5 6.4z"},
    {"Warning", "M12 2L1 21h22zm-1 6h2v7h-2zm0 9h2v2h-2z"},
    {"Rectangle", "M3 5h18v14H3zm2 2v10h14V7z"},
    {"Oval", "M2 12a10 7 0 1 0 20 0a10 7 0 1 0-20 0zm2 0a8 5 0 1 1 16 0a8 5 0 1 1-16 0z"},
    {"Circle", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm0 2a8 8 0 1 1 0 16a8 8 0 1 1 0-16z"},
    {"CircleFilled", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z"},
    {"Line", "M4.4 18.2L18.2 4.4l1.4 1.4L5.8 19.6z"},
    {"Group",
     "M2 2h6v2H4v4H2zM16 2h6v6h-2V4h-4zM2 16h2v4h4v2H2zM20 16h2v6h-6v-2h4zM6 6h6v6H6zM12 "
     "12h6v6h-6z"},
    {"Ungroup", "M3 3h8v8H3zm2 2v4h4V5zM13 13h8v8h-8zm2 2v4h4v-4z"},
    {"Text", ""},
    {"Location",
     "M12 2a7 7 0 0 0-7 7c0 5.2 7 13 7 13s7-7.8 7-13a7 7 0 0 0-7-7zm0 4.5a2.5 2.5 0 1 1 0 5"
     "a2.5 2.5 0 1 1 0-5z"},
    {"Tabs", ""},
    {"Book", ""},
    {"History", ""},
    {"OpenExternal", "M14 3h7v7l-2.6-2.6-6.1 6.1-1.8-1.8 6.1-6.1zM5 5h6v2H7v10h10v-4h2v6H5z"},
}};

#undef ZUN_SYMBOL_LENS

// Relies on the enum values running from 0 without gaps up to the count, so that each cast gives a
// real enumerator.
constexpr std::array<BuiltinSymbol, kBuiltinSymbolCount> make_all() {
  std::array<BuiltinSymbol, kBuiltinSymbolCount> all{};
  for (std::size_t i = 0; i < kBuiltinSymbolCount; ++i)
    all[i] = static_cast<BuiltinSymbol>(i);
  return all;
}

constexpr std::array<BuiltinSymbol, kBuiltinSymbolCount> kAll = make_all();

// An out-of-range value falls back to row 0, "Add", instead of reading past the table. Callers
// with a raw number should go through symbol_from_index, which reports the bad value.
const SymbolEntry& entry(BuiltinSymbol symbol) noexcept {
  auto i = static_cast<std::size_t>(symbol);
  return kSymbols[i < kBuiltinSymbolCount ? i : 0];
}

// The symbol directory, when it is a real directory of this user that nobody else can write
// into. Creates it (0700) and its missing parents first.
std::optional<std::filesystem::path> symbol_dir() {
  std::filesystem::path dir = system_temp_dir() / "zun-symbols";
  std::error_code ec;
  // The error code is dropped on purpose: if the parent is still missing, the mkdir below fails
  // and reports it.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  // An existing entry is accepted here and judged by the checks below. errno has to be read
  // straight after mkdir, before another call can change it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is seen as a link and fails the directory
  // test even when it points to a directory.
  if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
  // Mode 0755 passes, since others may read; 0775 is refused because of the group write bit.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  return dir;
}

// Writes the document through an exclusive temporary file in the same directory and renames it
// into place, so a planted link is never followed and a reader never sees half a file.
bool write_symbol_file(const std::filesystem::path& file, std::string_view document) {
  zun::files::ReplaceOptions options;
  // For "ZoomIn.svg" this gives ".ZoomIn.svg.", so temporary files of different symbols have
  // different names.
  options.temp_name = "." + file.filename().string() + ".";
  options.mode = 0644;
  return zun::files::replace_file(file, document, options).ok();
}

}  // namespace

const std::array<BuiltinSymbol, kBuiltinSymbolCount>& all_symbols() noexcept {
  return kAll;
}

// The strict way in from a number: values at or above the count give nothing, where the table
// lookup would quietly use row 0.
std::optional<BuiltinSymbol> symbol_from_index(std::uint8_t index) noexcept {
  if (index >= kBuiltinSymbolCount) return std::nullopt;
  return static_cast<BuiltinSymbol>(index);
}

std::string_view symbol_name(BuiltinSymbol symbol) noexcept {
  return entry(symbol).name;
}

// Turns the table's empty path into "no value", which the document and file functions pass on.
// "Text" and "Tabs" are such symbols.
std::optional<std::string_view> symbol_path(BuiltinSymbol symbol) noexcept {
  std::string_view path = entry(symbol).path;
  if (path.empty()) return std::nullopt;
  return path;
}

// The even-odd rule makes an inner outline cut a hole whichever way it is drawn; the ring of
// "Circle" depends on it. The path goes into the attribute unescaped, so table paths must stay
// free of quotes, "<" and "&".
std::optional<std::string> builtin_symbol_svg(BuiltinSymbol symbol) {
  std::optional<std::string_view> path = symbol_path(symbol);
  if (!path) return std::nullopt;
  std::string doc =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill-rule=\"evenodd\" "
      "d=\"";
  doc += *path;
  doc += "\"/></svg>";
  return doc;
}

// Each capital becomes an underscore and its lower-case letter: "ZoomIn" gives
// "zun_symbol_zoom_in". As the table names start with a capital, the prefix needs no underscore of
// its own.
std::string symbol_icon_name(BuiltinSymbol symbol) {
  std::string name = "zun_symbol";
  for (char c : symbol_name(symbol)) {
    if (c >= 'A' && c <= 'Z') {
      name += '_';
      name += static_cast<char>(c - 'A' + 'a');
    } else {
      name += c;
    }
  }
  return name;
}

// The document is built first, so a symbol without a path returns before the disk is touched. A
// directory that fails its checks or a failed write also gives no value.
std::optional<std::filesystem::path> builtin_symbol_file(BuiltinSymbol symbol) {
  std::optional<std::string> document = builtin_symbol_svg(symbol);
  if (!document) return std::nullopt;
  std::optional<std::filesystem::path> dir = symbol_dir();
  if (!dir) return std::nullopt;
  std::filesystem::path file = *dir / (std::string(symbol_name(symbol)) + ".svg");
  struct stat st {};
  // A regular file already there is returned as it is, so later calls do not write again. A link
  // does not count as regular and goes on to the write below.
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
  if (!write_symbol_file(file, *document)) return std::nullopt;
  return file;
}

}  // namespace zun_spec::symbols
