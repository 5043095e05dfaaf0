/*
 * Checks how assets, images and vectors are found under roots named by environment variables, how
 * a found file is mapped, and how a resource lookup is installed. The fixture clears the roots and
 * points TMPDIR into a scratch directory; each test then builds its files and sets the roots it
 * needs. The expected path shows which root, name or extension won. The last test works on state
 * shared by the whole process and leaves it installed.
 */
#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/symbols.hpp>

namespace {

namespace fs = std::filesystem;
using zun::testing::ScopedEnv;
using zun::testing::ScratchDir;
using namespace zun_spec::assets;

// Every root variable unset; TMPDIR in the scratch directory.
class Assets : public ::testing::Test {
 protected:
  // Roots set on the machine would add places to search, and symbol files written under TMPDIR
  // have to land in the scratch directory.
  void SetUp() override {
    for (const char* v : {"ZUN_ASSET_ROOT", "ZUN_PIECE_ASSET_ROOT", "ZUN_IMAGE_ROOT",
                          "ZUN_VECTOR_RASTER_ROOT", "ZUN_VECTOR_SVG_ROOT"})
      env_.unset(v);
    env_.set("TMPDIR", (tmp_ / "tmp").string());
  }
  // Declared before env_ and so destroyed after it: the scratch directory outlives the object that
  // set variables pointing into it.
  ScratchDir tmp_;
  ScopedEnv env_;
};

TEST_F(Assets, ExecutableDirectoryIsTheTestBinarysDirectory) {
  std::optional<fs::path> dir = executable_dir();
  ASSERT_TRUE(dir);
  // Tied to the name of the test binary, so renaming that target breaks this check.
  EXPECT_TRUE(fs::exists(*dir / "zun_spec_tests"));
}

TEST_F(Assets, FindAssetTakesTheFirstRootWithAnyEntry) {
  fs::path a = tmp_.dir("a");
  fs::path b = tmp_.dir("b");
  tmp_.file("b/page/app.js", "b");
  tmp_.file("b/both.txt", "b");
  tmp_.file("a/both.txt", "a");
  tmp_.dir("a/page");
  env_.set("ZUN_ASSET_ROOT", a.string()).set("ZUN_PIECE_ASSET_ROOT", b.string());

  EXPECT_EQ(find_asset("both.txt"), a / "both.txt");
  // Root a has a page directory but no app.js in it. A matching parent directory does not end the
  // search; the whole relative name has to exist.
  EXPECT_EQ(find_asset("page/app.js"), b / "page/app.js");
  EXPECT_EQ(find_asset("page"), a / "page") << "a directory is found too";
  EXPECT_EQ(find_asset("missing.txt"), std::nullopt);
  fs::path elsewhere = tmp_.file("elsewhere.txt");
  EXPECT_EQ(find_asset(elsewhere.string()), elsewhere) << "an absolute name replaces the root";
  // Length 11 keeps the embedded NUL: 8 bytes of "both.txt", the NUL, then ".x". Cut at the NUL,
  // the name would be "both.txt" and would be found.
  EXPECT_EQ(find_asset(std::string("both.txt\0.x", 11)), std::nullopt);

  env_.set("ZUN_ASSET_ROOT", "\xff/bad");  // not UTF-8: counts as unset
  EXPECT_EQ(find_asset("both.txt"), b / "both.txt");
}

TEST_F(Assets, MapAssetMapsTheWholeFileReadOnly) {
  tmp_.file("root/page.html", "<p>hello</p>");
  tmp_.file("root/empty.txt", "");
  tmp_.dir("root/sub");
  env_.set("ZUN_ASSET_ROOT", (tmp_ / "root").string());

  std::optional<MappedAsset> page = map_asset("page.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->text(), "<p>hello</p>");
  MappedAsset copy = *page;
  page.reset();  // the copy keeps the mapping alive
  EXPECT_EQ(copy.text(), "<p>hello</p>");
  std::string seen;
  // Reads the mapping from another thread through the copy; the join makes the write to seen
  // visible before it is compared.
  std::thread([&] { seen = std::string(copy.text()); }).join();
  EXPECT_EQ(seen, "<p>hello</p>");

  // A case of its own because mmap rejects a length of zero.
  std::optional<MappedAsset> empty = map_asset("empty.txt");
  ASSERT_TRUE(empty) << "an empty file is an empty view, not none";
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(find_asset("sub"), tmp_ / "root/sub");
  EXPECT_EQ(map_asset("sub"), std::nullopt) << "a directory is found but not mapped";
  EXPECT_EQ(map_asset("missing"), std::nullopt);

  fs::path locked = tmp_.file("root/locked.txt", "secret");
  ::chmod(locked.c_str(), 0);
  // Root can read a file whatever its mode, so the refusal shows only for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(map_asset("locked.txt"), std::nullopt);
  }
}

TEST_F(Assets, FindImageSearchesNamesThenRootsThenExtensions) {
  // The full name goes through both roots before the name without its suffix is tried: for
  // "icon__bold", i2/icon__bold.png wins over i1/icon.png although i1 is the earlier root. Within
  // a root the bare file comes before the added extensions, and a name that already has an
  // extension gets no second one.
  struct Case {
    const char* what;
    std::vector<const char*> files;  // under roots i1 (ZUN_IMAGE_ROOT) and i2 (ZUN_ASSET_ROOT)
    const char* name;
    const char* expected;  // relative to the scratch directory, or null
  } cases[] = {
      {"extension order", {"i1/logo.svg", "i1/logo.png"}, "logo", "i1/logo.png"},
      {"bare file first", {"i1/logo.png", "i1/logo"}, "logo", "i1/logo"},
      {"earlier root first", {"i2/logo.png", "i1/logo.gif"}, "logo", "i1/logo.gif"},
      {"no double extension", {"i1/logo.png.png"}, "logo.png", nullptr},
      {"full name through all roots first",
       {"i1/icon.png", "i2/icon__bold.png"},
       "icon__bold",
       "i2/icon__bold.png"},
      {"suffix stripped", {"i1/icon.png"}, "icon__bold", "i1/icon.png"},
      {"light suffix stripped", {"i2/icon.webp"}, "icon__light", "i2/icon.webp"},
      {"suffix alone keeps its name", {"i1/.png"}, "__light", nullptr},
      {"stripped name with extension is bare only",
       {"i1/pic.jpg", "i1/pic.jpg.png"},
       "pic.jpg__bold",
       "i1/pic.jpg"},
      {"directories are not images", {"i1/logo.png/inner"}, "logo", nullptr},
      {"hidden name has no extension", {"i1/.hidden.svg"}, ".hidden", "i1/.hidden.svg"},
      {"nothing", {}, "logo", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each row, so that files of one case cannot satisfy the next.
    ScratchDir dir;
    dir.dir("i1");
    dir.dir("i2");
    for (const char* f : c.files)
      dir.file(f);
    // ZUN_IMAGE_ROOT is searched before ZUN_ASSET_ROOT, which makes i1 the earlier root.
    env_.set("ZUN_IMAGE_ROOT", (dir / "i1").string()).set("ZUN_ASSET_ROOT", (dir / "i2").string());
    std::optional<fs::path> found = find_image(c.name);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      EXPECT_EQ(found, dir / c.expected);
    }
  }
}

TEST_F(Assets, FindImageRootOrderIsImageRasterAsset) {
  tmp_.file("asset/x.png");
  tmp_.file("raster/x.png");
  tmp_.file("image/x.png");
  // All three roots hold x.png, but the image root is not set yet, so the first lookup decides
  // between raster and asset alone. Setting it afterwards must change the answer.
  env_.set("ZUN_ASSET_ROOT", (tmp_ / "asset").string())
      .set("ZUN_VECTOR_RASTER_ROOT", (tmp_ / "raster").string());
  EXPECT_EQ(find_image("x"), tmp_ / "raster/x.png");
  env_.set("ZUN_IMAGE_ROOT", (tmp_ / "image").string());
  EXPECT_EQ(find_image("x"), tmp_ / "image/x.png");
}

TEST_F(Assets, FindVectorFindsFilesThenBuiltInSymbolsThenStrippedNames) {
  env_.set("ZUN_VECTOR_SVG_ROOT", tmp_.dir("svg").string());
  tmp_.file("svg/logo.svg");
  tmp_.file("svg/zun_symbol_nonexistent.svg");
  tmp_.file("svg/zun_symbol_add.svg", "mine");

  EXPECT_EQ(find_vector("logo"), tmp_ / "svg/logo.svg");
  EXPECT_EQ(find_vector("logo__light"), tmp_ / "svg/logo.svg");
  EXPECT_EQ(find_vector("missing"), std::nullopt);
  // Stripping this name would leave nothing, so it is looked up only as it stands; once a file of
  // that full name exists, it is found.
  EXPECT_EQ(find_vector("__light"), std::nullopt);
  tmp_.file("svg/__light.svg");
  EXPECT_EQ(find_vector("__light"), tmp_ / "svg/__light.svg");
  EXPECT_EQ(find_vector("zun_symbol_add"), tmp_ / "svg/zun_symbol_add.svg")
      << "a file in a root comes before the built-in symbol";
  // Looks like a built-in symbol but is none, so the search goes on to the name without its
  // suffix.
  EXPECT_EQ(find_vector("zun_symbol_nonexistent__bold"), tmp_ / "svg/zun_symbol_nonexistent.svg");

  // A built-in symbol's icon name writes the symbol's file once.
  fs::path symbol_file = tmp_ / "tmp/zun-symbols/ZoomIn.svg";
  // No file in the root has this name, so zoom_in is matched to the symbol ZoomIn and its file
  // appears under TMPDIR.
  EXPECT_EQ(find_vector("zun_symbol_zoom_in"), symbol_file);
  // Rules out that the marker was there already, which would make the check after the second
  // lookup prove nothing.
  EXPECT_NE(zun::testing::read_text(symbol_file), "marked");
  tmp_.file("tmp/zun-symbols/ZoomIn.svg", "marked");  // a second write would replace this
  EXPECT_EQ(find_vector("zun_symbol_zoom_in"), symbol_file);
  EXPECT_EQ(zun::testing::read_text(symbol_file), "marked");
  // A symbol without a path answers none, without looking further.
  tmp_.file("svg/zun_symbol.svg");
  EXPECT_EQ(find_vector("zun_symbol_text"), std::nullopt);
  // Five bytes with the NUL last: the name finds nothing, although svg/logo.svg exists.
  EXPECT_EQ(find_vector(std::string("logo\0", 5)), std::nullopt);
}

TEST(ResourceLookup, TheFirstInstallStays) {
  // Needs a process in which nothing has been installed yet, so an earlier test in the same binary
  // that installs a lookup would break this.
  EXPECT_EQ(resource_lookup(), nullptr);
  install_resource_lookup(nullptr);  // nothing to install
  EXPECT_EQ(resource_lookup(), nullptr);
  // Both threads install a lookup with the same answer, so the result is {1} whichever comes
  // first.
  std::thread a([] {
    install_resource_lookup([](std::string_view) {
      return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
    });
  });
  std::thread b([] {
    install_resource_lookup([](std::string_view) {
      return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
    });
  });
  a.join();
  b.join();
  // The address is kept to show that a later install replaces neither the object nor its answer.
  const ResourceLookup* first = resource_lookup();
  ASSERT_NE(first, nullptr);
  install_resource_lookup([](std::string_view) {
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{2});
  });
  EXPECT_EQ(resource_lookup(), first);
  EXPECT_EQ((*resource_lookup())("x"), std::vector<std::uint8_t>{1});
}

}  // namespace
