/*
 * Checks the built-in symbol table, the SVG documents made from it, the icon names, and the files
 * written for symbols. Path data is tested twice: path_fault parses it against the command
 * grammar, and ink_share renders the whole document with librsvg and measures how much of the grid
 * is painted. The file tests run on a fixture that points TMPDIR at a scratch directory, then
 * prepare that directory in various states and see whether builtin_symbol_file writes, reuses or
 * declines.
 */
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <librsvg/rsvg.h>
#include <sys/stat.h>

#include <cairo.h>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_spec/symbols.hpp>

namespace {

namespace fs = std::filesystem;
using zun::testing::ScopedEnv;
using zun::testing::ScratchDir;
using zun_spec::BuiltinSymbol;
using namespace zun_spec::symbols;

// Reads in binary mode so that the bytes compare exactly with the generated document. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks path data against the SVG path grammar: starts with a move, every command gets a whole
// number of argument groups of its arity. Answers the fault, or "" when the data is well-formed.
std::string path_fault(std::string_view d) {
  // Numbers per argument group, the same for the absolute and relative letter; -1 marks a letter
  // that is no path command. The cast matters because tolower is undefined for negative char
  // values.
  auto arity = [](char c) -> int {
    switch (std::tolower(static_cast<unsigned char>(c))) {
      case 'm':
      case 'l':
      case 't':
        return 2;
      case 'h':
      case 'v':
        return 1;
      case 'c':
        return 6;
      case 's':
      case 'q':
        return 4;
      case 'a':
        return 7;
      case 'z':
        return 0;
      default:
        return -1;
    }
  };
  std::size_t i = 0;
  // Zero means no command has been read yet; args counts the numbers seen since the current
  // command letter.
  char command = 0;
  int args = 0;
  // Judges the command that is ending. One letter may carry several groups: in "l11 7-11 7" the l
  // has 4 numbers, two groups of 2. A z must have none, and the others need at least one full
  // group.
  auto close_command = [&]() -> std::string {
    if (command == 0) return "";
    int n = arity(command);
    if (n == 0 ? args != 0 : (args == 0 || args % n != 0))
      return std::string("command ") + command + " has " + std::to_string(args) + " arguments";
    return "";
  };
  while (i < d.size()) {
    char c = d[i];
    if (c == ' ' || c == ',') {
      ++i;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      if (arity(c) < 0) return std::string("unknown command ") + c;
      if (command == 0 && c != 'M' && c != 'm') return "does not start with a move";
      // The previous command is checked here, before its letter and count are overwritten.
      if (auto f = close_command(); !f.empty()) return f;
      command = c;
      args = 0;
      ++i;
      continue;
    }
    // A number: sign, digits with at most one '.', optional exponent.
    std::size_t start = i;
    // A sign is accepted only at the start, so in "7-11" the minus ends the 7 and begins the next
    // number without a separator.
    if (d[i] == '-' || d[i] == '+') ++i;
    bool dot = false;
    bool digits = false;
    // A second dot also ends the number, so "1.5.5" reads as 1.5 and .5.
    while (i < d.size() &&
           (std::isdigit(static_cast<unsigned char>(d[i])) || (d[i] == '.' && !dot))) {
      dot = dot || d[i] == '.';
      digits = digits || d[i] != '.';
      ++i;
    }
    // A lone sign or dot ends up here, and so does any unexpected character. Returning also keeps
    // the outer loop from spinning on a character that advanced nothing.
    if (!digits) return "bad number at " + std::to_string(start);
    if (command == 0) return "number before any command";
    ++args;
  }
  // No letter follows the last command, so it is checked here. Empty data has no command and
  // passes.
  return close_command();
}

// The share of the 48 x 48 pixels that the document paints (alpha above zero), or -1 when
// librsvg refuses it.
double ink_share(const std::string& svg) {
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (handle == nullptr) {
    g_clear_error(&error);
    return -1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, 48, 48};
  gboolean ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  // Rendering may have set an error even though the handle loaded; clearing a null error does
  // nothing.
  g_clear_error(&error);
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(surface);
  int inked = 0;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are addressed by stride because cairo may pad them beyond 48 * 4 bytes.
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      std::uint32_t px;
      // ARGB32 pixels are 32-bit values in native byte order with alpha in the top 8 bits. Copying
      // into an integer makes the shift below work on any byte order and avoids an aliasing cast.
      std::memcpy(&px, data + y * stride + x * 4, 4);
      if ((px >> 24) != 0) ++inked;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  // Of 2304 pixels, the Stop square (12 of 24 units a side, so 24 by 24 pixels) paints 576, a
  // share of 0.25. A failed render gives -1 like a failed load, which the lower bound in the test
  // rejects.
  return ok ? inked / (48.0 * 48.0) : -1;
}

TEST(Symbols, TableHasFiftyNineSymbolsInTheirFixedOrder) {
  ASSERT_EQ(all_symbols().size(), 59u);
  EXPECT_EQ(symbol_name(BuiltinSymbol::Add), "Add");
  EXPECT_EQ(symbol_name(BuiltinSymbol::Stop), "Stop");
  // Pinned numbers inside the table catch an insertion or a swap that the total count alone would
  // miss.
  EXPECT_EQ(static_cast<int>(BuiltinSymbol::Stop), 26);
  EXPECT_EQ(static_cast<int>(BuiltinSymbol::ZoomIn), 32);
  EXPECT_EQ(symbol_name(BuiltinSymbol::OpenExternal), "OpenExternal");
  // With 59 symbols, 58 is the last index and 59 the first that must be refused.
  EXPECT_EQ(symbol_from_index(58), BuiltinSymbol::OpenExternal);
  EXPECT_EQ(symbol_from_index(59), std::nullopt);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < all_symbols().size(); ++i) {
    // A symbol's position in the table equals its enum value.
    EXPECT_EQ(static_cast<std::size_t>(all_symbols()[i]), i);
    names.insert(symbol_name(all_symbols()[i]));
  }
  EXPECT_EQ(names.size(), 59u) << "display names must be distinct";
}

TEST(Symbols, DocumentsHaveTheExactForm) {
  EXPECT_EQ(builtin_symbol_svg(BuiltinSymbol::Stop),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path "
            "fill-rule=\"evenodd\" d=\"M6 6h12v12H6z\"/></svg>");
  EXPECT_EQ(symbol_path(BuiltinSymbol::Add), "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z");
  EXPECT_EQ(symbol_path(BuiltinSymbol::Remove), "M5 11h14v2H5z");
  EXPECT_EQ(symbol_path(BuiltinSymbol::Play), "M8 5l11 7-11 7z");
  // Two symbols may share one drawing; it is the names that have to differ.
  EXPECT_EQ(symbol_path(BuiltinSymbol::Open), symbol_path(BuiltinSymbol::Folder));
  // These four have no path, and so no document either. They are the difference between the 59
  // symbols and the 55 counted in the rendering test.
  for (BuiltinSymbol s :
       {BuiltinSymbol::Text, BuiltinSymbol::Tabs, BuiltinSymbol::Book, BuiltinSymbol::History}) {
    EXPECT_EQ(symbol_path(s), std::nullopt) << symbol_name(s);
    EXPECT_EQ(builtin_symbol_svg(s), std::nullopt) << symbol_name(s);
  }
}

TEST(Symbols, EveryPathIsWellFormedAndRendersWithLibrsvg) {
  int with_path = 0;
  for (BuiltinSymbol s : all_symbols()) {
    SCOPED_TRACE(std::string(symbol_name(s)));
    std::optional<std::string_view> d = symbol_path(s);
    if (!d) continue;
    ++with_path;
    // 13 is the length of the shortest data, such as "M5 11h14v2H5z" for Remove.
    EXPECT_GE(d->size(), 13u);
    EXPECT_LE(d->size(), 461u);
    // Checked apart from rendering, since an SVG renderer may draw a faulty path up to the error
    // and still leave ink.
    EXPECT_EQ(path_fault(*d), "");
    double share = ink_share(*builtin_symbol_svg(s));
    EXPECT_GT(share, 0.03) << "renders (almost) nothing";
    EXPECT_LT(share, 0.9) << "covers the whole grid";
  }
  EXPECT_EQ(with_path, 55);
}

TEST(Symbols, IconNamesAreSnakeCaseWithThePrefix) {
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::Add), "zun_symbol_add");
  // A capital inside the display name starts a new word: ZoomIn becomes zoom_in.
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::ZoomIn), "zun_symbol_zoom_in");
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::CircleFilled), "zun_symbol_circle_filled");
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::OpenExternal), "zun_symbol_open_external");
  std::set<std::string> seen;
  for (BuiltinSymbol s : all_symbols()) {
    std::string name = symbol_icon_name(s);
    EXPECT_TRUE(name.starts_with("zun_symbol_")) << name;
    EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
    seen.insert(name);
  }
  // Turning names to snake case must not make two symbols collide.
  EXPECT_EQ(seen.size(), 59u);
}

// Gives each file test its own empty temporary directory through TMPDIR. env_ is declared after
// tmp_ and is therefore destroyed before it.
class SymbolFile : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("TMPDIR", tmp_.str()); }
  ScratchDir tmp_;
  ScopedEnv env_;
};

TEST_F(SymbolFile, IsWrittenOnceInAPrivateDirectoryAndReused) {
  std::optional<fs::path> file = builtin_symbol_file(BuiltinSymbol::ZoomIn);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, tmp_.path() / "zun-symbols" / "ZoomIn.svg");
  EXPECT_EQ(read_file(*file), *builtin_symbol_svg(BuiltinSymbol::ZoomIn));
  struct stat st {};
  ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: access for the owner and nobody
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An existing file is not rewritten: its content and time stay.
  std::ofstream(*file, std::ios::trunc) << "kept";
  // The time is set a day back so that a rewrite would show as a changed time, even on a file
  // system with coarse timestamps.
  auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(*file, old_time);
  EXPECT_EQ(builtin_symbol_file(BuiltinSymbol::ZoomIn), file);
  EXPECT_EQ(read_file(*file), "kept");
  EXPECT_EQ(fs::last_write_time(*file), old_time);

  // A symbol without a path gets no file, not even an empty one.
  EXPECT_EQ(builtin_symbol_file(BuiltinSymbol::Text), std::nullopt);
  EXPECT_FALSE(fs::exists(tmp_.path() / "zun-symbols" / "Text.svg"));
  // No temporary files are left behind.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(tmp_.path() / "zun-symbols"), fs::directory_iterator()),
      1);
}

TEST_F(SymbolFile, MissingParentsOfTheTemporaryDirectoryAreCreated) {
  // Neither a nor b exists yet, so both must be made along with zun-symbols.
  env_.set("TMPDIR", (tmp_.path() / "a" / "b").string());
  std::optional<fs::path> file = builtin_symbol_file(BuiltinSymbol::Add);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, tmp_.path() / "a" / "b" / "zun-symbols" / "Add.svg");
}

TEST_F(SymbolFile, ADirectoryOthersCanWriteIntoOrALinkedDirectoryIsNotUsed) {
  // The directory exists beforehand and only its mode changes between the calls. Write permission
  // for the group alone (0720) is enough to decline it, just as 0777 is.
  fs::path dir = tmp_.dir("zun-symbols");
  ::chmod(dir.c_str(), 0777);
  EXPECT_EQ(builtin_symbol_file(BuiltinSymbol::Add), std::nullopt);
  ::chmod(dir.c_str(), 0720);
  EXPECT_EQ(builtin_symbol_file(BuiltinSymbol::Add), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "Add.svg"));
  ::chmod(dir.c_str(), 0755);  // readable by others, writable only by the owner: fine
  EXPECT_TRUE(builtin_symbol_file(BuiltinSymbol::Add));

  fs::remove_all(dir);
  // The target has mode 0700, so the link itself is the only reason left to decline.
  fs::path elsewhere = tmp_.dir("elsewhere");
  ::chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, dir);
  EXPECT_EQ(builtin_symbol_file(BuiltinSymbol::Add), std::nullopt);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // Removes the link and not its target, which frees the name for a regular file standing where
  // the directory should be.
  fs::remove(dir);
  tmp_.file("zun-symbols", "a file");
  EXPECT_EQ(builtin_symbol_file(BuiltinSymbol::Add), std::nullopt);
}

// Unlike a regular file, which is kept as found, a link under the symbol's file name gives way to
// a new file. The directory has mode 0700 so that it is accepted and the link is what gets tested.
TEST_F(SymbolFile, APlantedLinkIsReplacedNotFollowed) {
  fs::path dir = tmp_.dir("zun-symbols");
  ::chmod(dir.c_str(), 0700);
  fs::path victim = tmp_.file("victim.txt", "precious");
  fs::create_symlink(victim, dir / "Save.svg");
  std::optional<fs::path> file = builtin_symbol_file(BuiltinSymbol::Save);
  ASSERT_TRUE(file);
  EXPECT_FALSE(fs::is_symlink(*file));
  EXPECT_EQ(read_file(*file), *builtin_symbol_svg(BuiltinSymbol::Save));
  // Had the document been written through the link, this text would be gone.
  EXPECT_EQ(read_file(victim), "precious");
}

}  // namespace
