/*
 * Builds small font files in memory, byte by byte, and checks which family and PostScript names
 * are read from them; it also checks how font files are found on disk. The builders stack: the put
 * functions write big-endian numbers, name_table() lays out records and strings, and font() wraps
 * that table in a table directory. Tests of malformed input start from a good font and damage
 * single bytes, so they depend on the exact offsets the builders produce. The directory tests use
 * a scratch directory and the ZUN_FONT_ROOT variable instead.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_spec/fonts.hpp>

namespace {

namespace fs = std::filesystem;
using zun::testing::ScopedEnv;
using zun::testing::ScratchDir;
using namespace zun_spec::fonts;

using Bytes = std::vector<std::uint8_t>;

// Writes only the low 16 bits, high byte first; larger values lose their upper half, which put32
// relies on masking or shifting itself.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
// Copies exactly four bytes and no terminator, so the tag must have at least four characters.
void put_tag(Bytes& b, const char* tag) {
  b.insert(b.end(), tag, tag + 4);
}

// Code units are written as they come, without pairing surrogates, so a test can store a lone
// surrogate.
Bytes utf16be(std::u16string_view s) {
  Bytes b;
  for (char16_t c : s)
    put16(b, c);
  return b;
}
Bytes latin1(std::string_view s) {
  return {s.begin(), s.end()};
}

// One entry of the name table plus its string bytes. A negative offset_override means the record
// uses the offset at which its text is really stored.
struct NameRecord {
  std::uint16_t platform, encoding, language, name_id;
  Bytes text;
  std::int32_t offset_override = -1;  // points the record elsewhere
};

constexpr std::uint16_t kFamily = 1, kPostScript = 6, kTypographic = 16;
// A Windows record (platform 3, encoding 1) with UTF-16 text. The default language 0x0409 is US
// English; tests pass 0x040C for French and 0x0407 for German.
NameRecord win(std::uint16_t id, std::u16string_view s, std::uint16_t lang = 0x0409) {
  return {3, 1, lang, id, utf16be(s)};
}

// A "name" table: header, records, then the strings in record order.
Bytes name_table(const std::vector<NameRecord>& records, std::optional<std::uint16_t> count = {}) {
  Bytes t;
  put16(t, 0);
  // The count written can differ from the number of records that follow, which lets a test claim a
  // list longer than the table.
  put16(t, count.value_or(static_cast<std::uint16_t>(records.size())));
  // The strings start after the 6-byte header and 12 bytes per record: two records put them at
  // byte 30. Record offsets are relative to this point.
  put16(t, static_cast<std::uint16_t>(6 + 12 * records.size()));
  std::uint32_t offset = 0;
  for (const NameRecord& r : records) {
    put16(t, r.platform);
    put16(t, r.encoding);
    put16(t, r.language);
    put16(t, r.name_id);
    put16(t, static_cast<std::uint16_t>(r.text.size()));
    put16(t, r.offset_override >= 0 ? static_cast<std::uint32_t>(r.offset_override) : offset);
    // Advances even when the record's own offset was overridden, because its text is still
    // appended below; later records would otherwise point at the wrong string.
    offset += static_cast<std::uint32_t>(r.text.size());
  }
  for (const NameRecord& r : records)
    t.insert(t.end(), r.text.begin(), r.text.end());
  return t;
}

// A font with a "head"-like dummy table and the name table, whose tables start at `base` bytes
// into the final file (for fonts inside a collection).
Bytes font(const Bytes& name, const char* version = "\x00\x01\x00\x00", std::uint32_t base = 0) {
  // The length is given explicitly because the default version begins with a zero byte and could
  // not be measured as a C string.
  Bytes f(version, version + 4);
  put16(f, 2);
  put16(f, 0);
  put16(f, 0);
  put16(f, 0);
  // The 12-byte header and two 16-byte directory records come first, so with base 0 the "head"
  // data is at byte 44 and the name table at 48.
  std::uint32_t data = base + 12 + 2 * 16;
  put_tag(f, "head");
  put32(f, 0);
  put32(f, data);
  put32(f, 4);
  put_tag(f, "name");
  put32(f, 0);
  put32(f, data + 4);
  put32(f, static_cast<std::uint32_t>(name.size()));
  // These are the four bytes the "head" record announces; they keep the name table at data + 4.
  put32(f, 0xDEADBEEF);
  f.insert(f.end(), name.begin(), name.end());
  return f;
}

std::optional<FontNames> names_of(const Bytes& data) {
  return font_file_names(data);
}

TEST(FontFiles, ListsFontFilesOfTheDirectoryInPathOrder) {
  ScratchDir dir;
  // Extensions match in any case, so "A.TTF" is listed. For std::filesystem ".ttf" is a name
  // without an extension, and the extension of "f.TtF.bak" is ".bak", so neither counts.
  for (const char* f : {"d.ttc", "b.otf", "c.woff", "A.TTF", ".ttf", "noext", "f.TtF.bak"})
    dir.file(f);
  dir.dir("e.ttf");
  // A link to a regular file is listed under its own path, while the dangling link and the
  // directory called e.ttf are left out.
  fs::create_symlink(dir / "b.otf", dir / "link.otf");
  fs::create_symlink(dir / "gone.ttf", dir / "broken.ttf");
  EXPECT_EQ(list_font_files(dir.path()),
            (std::vector<fs::path>{dir / "A.TTF", dir / "b.otf", dir / "d.ttc", dir / "link.otf"}));
  EXPECT_TRUE(list_font_files(dir / "missing").empty());
}

TEST(FontFiles, RootIsTheEnvironmentsDirectoryOrNone) {
  ScratchDir dir;
  dir.file("fonts/x.ttf");
  ScopedEnv env;
  env.set("ZUN_FONT_ROOT", (dir / "fonts").string());
  EXPECT_EQ(font_root(), dir / "fonts");
  EXPECT_EQ(packaged_font_files(), std::vector<fs::path>{dir / "fonts/x.ttf"});
  // Not a directory: falls through to the executable's neighbours, which have no fonts here.
  env.set("ZUN_FONT_ROOT", (dir / "fonts/x.ttf").string());
  EXPECT_EQ(font_root(), std::nullopt);
  EXPECT_TRUE(packaged_font_files().empty());
  env.unset("ZUN_FONT_ROOT");
  EXPECT_EQ(font_root(), std::nullopt);
}

TEST(FontNames, PicksTheBestStringOfEachNameId) {
  // The expected value is empty whenever no usable family name exists, even if a PostScript name
  // does: the case with only name ids 2 and 6 gives nullopt. In the surrogates case the valid pair
  // becomes one four-byte character and the lone 0xD800 becomes U+FFFD.
  struct Case {
    const char* what;
    std::vector<NameRecord> records;
    std::optional<FontNames> expected;
  } cases[] = {
      {"English beats French, French first",
       {win(kFamily, u"Famille", 0x040C), win(kFamily, u"Family")},
       FontNames{"Family", std::nullopt}},
      {"English beats French, English first",
       {win(kFamily, u"Family"), win(kFamily, u"Famille", 0x040C)},
       FontNames{"Family", std::nullopt}},
      {"two English records keep the first",
       {win(kFamily, u"One"), win(kFamily, u"Two")},
       FontNames{"One", std::nullopt}},
      {"Macintosh bytes are characters",
       {{1, 0, 0, kFamily, latin1("Caf\xe9")}},
       FontNames{"Caf\xc3\xa9", std::nullopt}},
      {"Macintosh with another encoding is skipped",
       {{1, 1, 0, kFamily, latin1("X")}},
       std::nullopt},
      {"Windows beats Unicode platform",
       {{0, 3, 0, kFamily, utf16be(u"Uni")}, win(kFamily, u"Win", 0x0407)},
       FontNames{"Win", std::nullopt}},
      {"Unicode platform beats Macintosh",
       {{1, 0, 0, kFamily, latin1("Mac")}, {0, 3, 0, kFamily, utf16be(u"Uni")}},
       FontNames{"Uni", std::nullopt}},
      {"typographic family beats family",
       {win(kFamily, u"Family"), win(kTypographic, u"Typo"), win(kPostScript, u"Typo-Bold")},
       FontNames{"Typo", "Typo-Bold"}},
      {"blanks are trimmed and an empty string skipped",
       {win(kFamily, u"  \u3000"), win(kFamily, u" Sans\t", 0x0407)},
       FontNames{"Sans", std::nullopt}},
      {"surrogates",
       {win(kFamily, u"A\U0001F600\xD800Z")},
       FontNames{"A\xF0\x9F\x98\x80\xEF\xBF\xBDZ", std::nullopt}},
      {"other name ids only", {win(2, u"Regular"), win(kPostScript, u"PS")}, std::nullopt},
      {"no records", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names_of(font(name_table(c.records))), c.expected);
  }
}

TEST(FontNames, AnOddLastByteIsIgnored) {
  NameRecord r = win(kFamily, u"Ab");
  // The text is now five bytes: two whole UTF-16 units and one byte over.
  r.text.push_back('c');
  EXPECT_EQ(names_of(font(name_table({r}))), (FontNames{"Ab", std::nullopt}));
}

TEST(FontNames, RecordsPastTheTableAndMalformedFiles) {
  // A string that points past the table is skipped; the others still count.
  NameRecord far = win(kTypographic, u"Far");
  // The typographic name would win if it could be read, so getting "Near" proves that the record
  // was skipped.
  far.offset_override = 4000;
  EXPECT_EQ(names_of(font(name_table({far, win(kFamily, u"Near")}))),
            (FontNames{"Near", std::nullopt}));
  // A record list longer than the table: none, whatever came before.
  EXPECT_EQ(names_of(font(name_table({win(kFamily, u"X")}, 5))), std::nullopt);

  Bytes good = font(name_table({win(kFamily, u"Good")}));
  ASSERT_TRUE(names_of(good));
  EXPECT_EQ(names_of(font(name_table({win(kFamily, u"Otto")}), "OTTO")),
            (FontNames{"Otto", std::nullopt}));
  EXPECT_EQ(names_of(font(name_table({win(kFamily, u"True")}), "true")),
            (FontNames{"True", std::nullopt}));
  EXPECT_EQ(names_of(font(name_table({win(kFamily, u"X")}), "wOFF")), std::nullopt);
  EXPECT_EQ(names_of(Bytes{0, 1, 0}), std::nullopt);
  EXPECT_EQ(names_of(Bytes{0, 1, 0, 0}), std::nullopt) << "the table count is missing";

  // The directory still gives the old length, three bytes more than are left.
  Bytes truncated(good.begin(), good.end() - 3);  // the name table runs past the data
  EXPECT_EQ(names_of(truncated), std::nullopt);
  Bytes no_name = good;
  // Byte 28 is where the second directory record, and with it its tag, begins.
  no_name[12 + 16] = 'x';  // the second record's tag is no longer "name"
  EXPECT_EQ(names_of(no_name), std::nullopt);
  Bytes short_table = good;
  // Byte 43 is the low byte of that record's 32-bit length. The real length is 26 (6 + 12 + 8), so
  // the upper bytes are already zero and the result is 5, less than the 6-byte header.
  short_table[12 + 16 + 15] = 5;  // a name table of 5 bytes
  EXPECT_EQ(names_of(short_table), std::nullopt);
  Bytes many_tables = good;
  // Byte 5 is the low byte of the table count, which goes from 2 to 200.
  many_tables[5] = 200;  // more records claimed than fit: only those that fit are walked
  EXPECT_EQ(names_of(many_tables), (FontNames{"Good", std::nullopt}));
}

TEST(FontNames, ACollectionReportsItsFirstFont) {
  // The collection header takes 12 bytes and its two font offsets 4 each, so the first font begins
  // at byte 20.
  const std::uint32_t first_at = 20;
  // Table offsets inside a collection count from the start of the whole file, so each font is
  // built with its own position as base.
  Bytes first = font(name_table({win(kFamily, u"First")}), "\x00\x01\x00\x00", first_at);
  Bytes second = font(name_table({win(kFamily, u"Second")}), "\x00\x01\x00\x00",
                      first_at + static_cast<std::uint32_t>(first.size()));
  Bytes ttc;
  put_tag(ttc, "ttcf");
  put32(ttc, 0x00010000);
  put32(ttc, 2);
  put32(ttc, first_at);
  put32(ttc, first_at + static_cast<std::uint32_t>(first.size()));
  ttc.insert(ttc.end(), first.begin(), first.end());
  ttc.insert(ttc.end(), second.begin(), second.end());
  EXPECT_EQ(names_of(ttc), (FontNames{"First", std::nullopt}));

  // Fifteen bytes cut the first font offset, bytes 12 to 15, one byte short.
  EXPECT_EQ(names_of(Bytes(ttc.begin(), ttc.begin() + 15)), std::nullopt);
  Bytes bad_offset = ttc;
  bad_offset[12] = 0x7F;  // the first font lies past the data
  EXPECT_EQ(names_of(bad_offset), std::nullopt);
}

}  // namespace
