/*
 * Locates the font directory, lists the font files in it and reads family and PostScript names
 * from a font's raw bytes. font_file_names finds the "name" table through name_table, then walks
 * its records and keeps the best-ranked string for each wanted name. Offsets and lengths in the
 * data are checked against its size before use, because be16 and be32 do no checks themselves.
 * Malformed input ends in an empty result, not an exception.
 */
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <zun/text.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/fonts.hpp>

namespace zun_spec::fonts {

namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The caller must make sure that at + 1 lies within the span; indexing a span is unchecked.
std::uint16_t be16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return (static_cast<std::uint32_t>(d[at]) << 24) | (static_cast<std::uint32_t>(d[at + 1]) << 16) |
         (static_cast<std::uint32_t>(d[at + 2]) << 8) | d[at + 3];
}

std::string encode_trimmed(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars)
    zun::utf8::append(out, c);
  return std::string(zun::utf8::trim_white_space(out));
}

// UTF-16 big-endian; an odd last byte is ignored, unpaired surrogates become U+FFFD.
std::u32string decode_utf16be(std::span<const std::uint8_t> s) {
  std::u32string out;
  std::size_t units = s.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = be16(s, 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t lo = be16(s, 2 * (i + 1));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Joins the two halves of a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // After a lone high surrogate the index has not skipped ahead, so the unit behind it is still
    // decoded by itself.
    out.push_back(u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
  }
  return out;
}

// The string of a name record, decoded and trimmed; none for an encoding not read here.
std::optional<std::string> decode_name(std::uint16_t platform, std::uint16_t encoding,
                                       std::span<const std::uint8_t> s) {
  if (platform == 0 || platform == 3) return encode_trimmed(decode_utf16be(s));
  if (platform == 1 && encoding == 0) {
    std::u32string chars(s.begin(), s.end());  // each byte is the code point of its value
    return encode_trimmed(chars);
  }
  return std::nullopt;
}

int priority(std::uint16_t platform, std::uint16_t language) {
  switch (platform) {
    case 3:
      // 0x0409 is US English, preferred over other languages of the same platform.
      return language == 0x0409 ? 3 : 2;
    case 0:
      return 1;
    default:
      return 0;  // platform 1; others are never decoded
  }
}

// The "name" table of the font starting at `font`, or none.
std::optional<std::span<const std::uint8_t>> name_table(std::span<const std::uint8_t> data,
                                                        std::size_t font) {
  // The size is compared before the subtraction, which would otherwise wrap around for a large
  // offset.
  if (font > data.size() || data.size() - font < 6) return std::nullopt;
  std::uint32_t version = be32(data, font);
  if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ &&
      version != 0x74727565u /* true */)
    return std::nullopt;
  std::size_t tables = be16(data, font + 4);
  std::size_t first = font + 12;
  std::size_t fit = data.size() >= first ? (data.size() - first) / 16 : 0;
  // The stated table count is cut to the 16-byte records that really fit, so the loop cannot read
  // past the data.
  std::size_t count = std::min(tables, fit);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t rec = first + 16 * i;
    if (be32(data, rec) != 0x6E616D65u /* name */) continue;
    // Table offsets count from the start of the file, not from the font, which matters inside a
    // collection.
    std::uint32_t offset = be32(data, rec + 8);
    std::uint32_t length = be32(data, rec + 12);
    // At least six bytes are required because font_file_names reads the table's header without
    // another check.
    if (offset > data.size() || length > data.size() - offset || length < 6) return std::nullopt;
    return data.subspan(offset, length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> font_root() {
  const char* v = std::getenv("ZUN_FONT_ROOT");
  // A value that is not a directory is passed over, and the places beside the executable are
  // tried.
  if (v != nullptr && zun::utf8::is_valid(v) && is_dir(v)) return fs::path(v);
  std::optional<fs::path> exe = assets::executable_dir();
  if (!exe) return std::nullopt;
  for (const char* rel : {"../Resources/fonts", "Resources/fonts", "fonts"}) {
    fs::path p = *exe / rel;
    if (is_dir(p)) return p;
  }
  return std::nullopt;
}

std::vector<fs::path> list_font_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return files;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error midway ends the walk but keeps the files found so far.
    if (ec) break;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;  // follows links
    std::string ext = it->path().extension().string();
    if (ext.size() != 4) continue;
    // Lowers ASCII letters regardless of locale, so "A.TTF" is listed too.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") files.push_back(it->path());
  }
  // Directory order is unspecified; sorting gives callers a repeatable list.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> packaged_font_files() {
  std::optional<fs::path> root = font_root();
  if (!root) return {};
  return list_font_files(*root);
}

std::optional<FontNames> font_file_names(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  std::size_t font = 0;
  if (be32(data, 0) == 0x74746366u /* ttcf */) {
    if (data.size() < 16) return std::nullopt;
    // A collection lists its font offsets from byte 12; the first font alone is read.
    font = be32(data, 12);
  }
  std::optional<std::span<const std::uint8_t>> table = name_table(data, font);
  if (!table) return std::nullopt;
  std::span<const std::uint8_t> t = *table;
  std::size_t count = be16(t, 2);
  std::size_t storage = be16(t, 4);
  if (count == 0) return std::nullopt;

  struct Kept {
    // Lies below the lowest real rank, 0, so the first usable record is taken, and a value of 0 or
    // more later means "found".
    int priority = -1;
    std::string text;
  };
  Kept family, typographic, postscript;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t rec = 6 + 12 * i;
    // A truncated record list rejects the font, while a bad string range further down skips just
    // that record.
    if (rec + 12 > t.size()) return std::nullopt;  // the record list runs past the table
    std::uint16_t platform = be16(t, rec);
    std::uint16_t encoding = be16(t, rec + 2);
    std::uint16_t language = be16(t, rec + 4);
    std::uint16_t name_id = be16(t, rec + 6);
    std::size_t length = be16(t, rec + 8);
    std::size_t offset = storage + be16(t, rec + 10);
    Kept* kept = name_id == 1    ? &family
                 : name_id == 16 ? &typographic
                 : name_id == 6  ? &postscript
                                 : nullptr;
    if (kept == nullptr) continue;
    if (offset > t.size() || length > t.size() - offset) continue;
    int p = priority(platform, language);
    if (p <= kept->priority) continue;  // on equal priority the earlier record stays
    std::optional<std::string> text = decode_name(platform, encoding, t.subspan(offset, length));
    // Tested before the rank is stored, so an unreadable or blank string does not displace an
    // earlier good one.
    if (!text || text->empty()) continue;
    kept->priority = p;
    kept->text = std::move(*text);
  }
  FontNames names;
  // Name 16 wins over name 1, which may include the style: given "Foo Light" as 1 and "Foo" as 16,
  // the family is "Foo".
  if (typographic.priority >= 0) {
    names.family = std::move(typographic.text);
  } else if (family.priority >= 0) {
    names.family = std::move(family.text);
  } else {
    return std::nullopt;
  }
  // The PostScript name is optional, whereas a missing family fails the whole call.
  if (postscript.priority >= 0) names.postscript_name = std::move(postscript.text);
  return names;
}

}  // namespace zun_spec::fonts
