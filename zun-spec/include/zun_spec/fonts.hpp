#pragma once

// Fonts an application ships beside its executable: where the fonts directory is, which files
// in it are fonts, and a font file's family names, read from its OpenType "name" table. The
// toolkit shell registers the files with the font configuration at start-up and checks the
// families against the text system's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zun_spec::fonts {

struct FontNames {
  std::string family;
  std::optional<std::string> postscript_name;
  friend bool operator==(const FontNames&, const FontNames&) = default;
};

// ZUN_FONT_ROOT when it names a directory; else the first of "../Resources/fonts",
// "Resources/fonts" and "fonts" beside the executable that is a directory; else none.
std::optional<std::filesystem::path> font_root();

// The regular files of the directory (not recursive, links followed) whose extension is "ttf",
// "otf" or "ttc" in any letter case, in ascending path order. Unreadable entries are skipped.
std::vector<std::filesystem::path> list_font_files(const std::filesystem::path& dir);

// list_font_files of font_root, or empty when there is no fonts directory.
std::vector<std::filesystem::path> packaged_font_files();

// The family name (the typographic family when present, else the family) and the PostScript
// name of a font file's content; for a collection, of its first font. None when the data is not
// a font, has no usable "name" table or no family.
std::optional<FontNames> font_file_names(std::span<const std::uint8_t> data);

}  // namespace zun_spec::fonts
