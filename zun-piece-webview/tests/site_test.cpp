// The inline site copy (the packaged page files written out of a registered bundle into the
// cache directory, kept inside it) and the snapshot image (PNG bytes at a requested width).

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gdk/gdk.h>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>
#include <zun_piece_webview/gtk_impl.hpp>

#include "site_bundle.hpp"

namespace zun_piece_webview {
namespace {

namespace fs = std::filesystem;

// Checks two things against real files and textures: copying packaged page files into a cache
// directory, and turning a texture into a PNG of a requested width. The copy tests share a fixture
// that registers a small bundle and owns a scratch cache; they call the copy, then compare the
// directory read back through tree() with the expected files. The image tests build a texture from
// raw pixels, encode it and decode the PNG again, so they judge the picture and not its bytes.
// This reader opens files in binary mode and gives an empty string for one that cannot be opened.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file under the directory, by its relative path, with its content.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Directories themselves leave no entry, so an empty one goes unnoticed. Links to directories
  // are not descended into, which is the iterator's default.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read(entry);
  return files;
}

// Repeats the rule for where copies go, one directory per program name. The fallback name is
// needed because GLib returns null until a program name has been set.
fs::path program_directory(const fs::path& cache) {
  const char* name = g_get_prgname();
  return cache / "zun-web" / (name != nullptr ? name : "zun-app");
}

class InlineSiteCopy : public ::testing::Test {
 protected:
  zun::testing::ScratchDir cache_;
  // top.txt lies beside demo, so a copy of demo that contained it would show that too much was
  // taken. The nested fonts directory makes the copy go down more than one level.
  testing::SiteBundle bundle_{"/zun/assets",
                              {{"top.txt", "top"},
                               {"demo/index.html", "<title>demo</title>"},
                               {"demo/css/site.css", "p{}"},
                               {"demo/css/fonts/a.txt", "font"}}};
};

TEST_F(InlineSiteCopy, ASubPathIsCopiedWithItsTreeOncePerRun) {
  // The slashes around the name are dropped: the result is the plain demo directory, and the later
  // request for "demo" finds this same copy.
  auto site = gtk_impl::materialise_site_under(cache_.path(), "/demo/");
  ASSERT_TRUE(site.ok()) << site.error();
  EXPECT_EQ(site.value(), program_directory(cache_.path()) / "demo");
  const std::map<std::string, std::string> expected = {
      {"index.html", "<title>demo</title>"}, {"css/site.css", "p{}"}, {"css/fonts/a.txt", "font"}};
  EXPECT_EQ(tree(site.value()), expected);

  // A second request in the same run answers the same directory without copying again.
  std::ofstream(site.value() / "index.html") << "changed";
  auto again = gtk_impl::materialise_site_under(cache_.path(), "demo");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), site.value());
  EXPECT_EQ(read(site.value() / "index.html"), "changed");
}

TEST_F(InlineSiteCopy, AnEarlierCopyIsReplacedAndItsLinksAreRemovedNotFollowed) {
  const fs::path old_site = program_directory(cache_.path()) / "demo";
  cache_.file("elsewhere/keep.txt", "user data");
  fs::create_directories(old_site / "stale");
  std::ofstream(old_site / "stale" / "old.txt") << "old";
  // Removing the old copy must delete this link itself. Descending through it would delete
  // keep.txt, which belongs to someone else.
  fs::create_directory_symlink(cache_ / "elsewhere", old_site / "stale" / "link");
  fs::create_symlink(cache_ / "elsewhere" / "keep.txt", old_site / "file-link");

  auto site = gtk_impl::materialise_site_under(cache_.path(), "demo");
  ASSERT_TRUE(site.ok()) << site.error();
  EXPECT_FALSE(fs::exists(old_site / "stale"));
  EXPECT_FALSE(fs::is_symlink(old_site / "file-link"));
  EXPECT_EQ(read(cache_ / "elsewhere" / "keep.txt"), "user data");
  // Three is the number of files under demo in the bundle, so nothing of the earlier copy is left.
  EXPECT_EQ(tree(site.value()).size(), 3u);
}

TEST_F(InlineSiteCopy, PathsThatCouldLeaveTheSiteAreRefusedAndTouchNothing) {
  // This file sits one level above the program directory, exactly where ".." would lead. A copy
  // that cleared its target there would take the file with it.
  const fs::path victim = cache_.file("zun-web/precious.txt", "user data");
  // Here the requested path "odd" is fine and the bad name only turns up while the bundle is
  // listed, so names from the bundle need the same check as the request.
  testing::SiteBundle odd{"/zun/assets", {{"odd/bad\\name.txt", "x"}}};
  struct Case {
    const char* sub_path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"..", "unsafe path \"..\""},
      {"demo/../..", "unsafe path \"demo/../..\""},
      {"demo/./css", "unsafe path \"demo/./css\""},
      {"demo//css", "unsafe path \"demo//css\""},
      {"demo\\css", "unsafe path \"demo\\\\css\""},
      {"odd", "unsafe path \"/zun/assets/odd/bad\\\\name.txt\""},
  };
  for (const Case& c : cases) {
    auto site = gtk_impl::materialise_site_under(cache_.path(), c.sub_path);
    ASSERT_FALSE(site.ok()) << c.sub_path;
    EXPECT_EQ(site.error(), c.error) << c.sub_path;
  }
  EXPECT_EQ(read(victim), "user data");
}

TEST_F(InlineSiteCopy, ASiteDirectoryLinkedOutsideTheCacheIsRefused) {
  const fs::path outside = cache_.file("outside/keep.txt", "user data").parent_path();
  fs::create_directories(program_directory(cache_.path()));
  // The site directory itself is the link, so its path looks right as text and only resolving it
  // shows that it leads elsewhere.
  fs::create_directory_symlink(outside, program_directory(cache_.path()) / "demo");
  auto site = gtk_impl::materialise_site_under(cache_.path(), "demo");
  ASSERT_FALSE(site.ok());
  EXPECT_TRUE(site.error().starts_with("unsafe path ")) << site.error();
  EXPECT_EQ(read(outside / "keep.txt"), "user data");
}

TEST_F(InlineSiteCopy, CopyFailuresNameWhatFailedAndAreNotCached) {
  auto missing = gtk_impl::materialise_site_under(cache_.path(), "absent");
  ASSERT_FALSE(missing.ok());
  // Only the beginning is compared, since the rest is the wording of the library's own error.
  EXPECT_TRUE(missing.error().starts_with("enumerate /zun/assets/absent: ")) << missing.error();

  // A write the file system refuses: files may be no larger than two bytes for a moment.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The shortest file under demo is "p{}" with three bytes, so whichever file is written first
  // fails. Only the soft limit is lowered, which lets the process raise it again without
  // privileges.
  small.rlim_cur = 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto refused = gtk_impl::materialise_site_under(cache_.path(), "demo");
  // Restored before any check, because a failing ASSERT returns at once and would leave the limit
  // in force for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(
      refused.error().starts_with("write " + (program_directory(cache_.path()) / "demo").string()))
      << refused.error();
  EXPECT_TRUE(refused.error().ends_with(": " + std::string(g_strerror(EFBIG)))) << refused.error();

  // Not cached: the next request copies.
  auto copied = gtk_impl::materialise_site_under(cache_.path(), "demo");
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(read(copied.value() / "index.html"), "<title>demo</title>");
}

TEST_F(InlineSiteCopy, WithoutASubPathTheWholeAssetTreeIsCopied) {
  auto site = gtk_impl::materialise_site_under(cache_.path(), "");
  ASSERT_TRUE(site.ok()) << site.error();
  // Without a sub-path the program directory itself is the site, with demo as one part of it.
  EXPECT_EQ(site.value(), program_directory(cache_.path()));
  const std::map<std::string, std::string> expected = {{"top.txt", "top"},
                                                       {"demo/index.html", "<title>demo</title>"},
                                                       {"demo/css/site.css", "p{}"},
                                                       {"demo/css/fonts/a.txt", "font"}};
  EXPECT_EQ(tree(site.value()), expected);
}

// --- snapshot image ---

// A texture of the size whose pixels are the colour (B, G, R, A in memory).
GdkTexture* solid(int width, int height, std::array<guchar, 4> pixel) {
  std::vector<guchar> pixels;
  for (int i = 0; i < width * height; ++i)
    pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  // Four bytes per pixel and no padding between rows, so the stride is 4 * width.
  GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes,
                                               static_cast<gsize>(4 * width));
  // The texture holds its own reference to the bytes, so only this function's reference is given
  // up.
  g_bytes_unref(bytes);
  return texture;
}

// The PNG read back as a texture.
GdkTexture* decoded(const gtk_impl::PngBytes& png) {
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(png.get(), &error);
  EXPECT_NE(texture, nullptr) << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  return texture;
}

TEST(SnapshotImage, ScalesDownToTheWidthAndElseKeepsTheSize) {
  struct Case {
    int width, height;
    std::uint64_t requested;
    int expected_width, expected_height;
  };
  // A width of 0 means no limit, and a width beyond the texture's does not enlarge it. Heights are
  // rounded down but stay at least 1: 30 * 7 / 40 = 5.25 gives 5, 3 * 999 / 1000 = 2.997 gives 2,
  // and 1 * 10 / 1000 would be 0 but becomes 1.
  const std::vector<Case> cases = {
      {40, 20, 0, 40, 20}, {40, 20, 40, 40, 20}, {40, 20, 400, 40, 20},  {40, 20, 10, 10, 5},
      {40, 30, 7, 7, 5},   {1000, 1, 10, 10, 1}, {1000, 3, 999, 999, 2},
  };
  for (const Case& c : cases) {
    GdkTexture* texture = solid(c.width, c.height, {10, 20, 30, 255});
    gtk_impl::PngBytes png = gtk_impl::snapshot_image(texture, c.requested);
    GdkTexture* back = decoded(png);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gdk_texture_get_width(back), c.expected_width) << c.width << "x" << c.height;
    EXPECT_EQ(gdk_texture_get_height(back), c.expected_height) << c.width << "x" << c.height;
    g_object_unref(back);
    g_object_unref(texture);
  }
}

TEST(SnapshotImage, EachPixelIsTheAverageOfItsBox) {
  // Four columns: black, white, black, white; scaled to two, each pixel averages one of each.
  std::vector<guchar> pixels;
  for (int x = 0; x < 4; ++x) {
    // With 0 and 200 each box of two columns averages to (0 + 200) / 2 = 100, a value that neither
    // column has, so picking a single column would fail.
    const guchar v = x % 2 == 0 ? 0 : 200;
    pixels.insert(pixels.end(), {v, v, v, 255});
  }
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkTexture* texture = gdk_memory_texture_new(4, 1, GDK_MEMORY_DEFAULT, bytes, 16);
  g_bytes_unref(bytes);
  GdkTexture* back = decoded(gtk_impl::snapshot_image(texture, 2));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(gdk_texture_get_width(back), 2);
  guchar out[8];
  // Two pixels of four bytes make a row of 8, which is both the buffer size and the stride.
  gdk_texture_download(back, out, 8);
  for (int i = 0; i < 2; ++i) {
    // The three colour bytes of a source pixel are equal, so checking the first one is enough; the
    // fourth is alpha and must stay opaque.
    EXPECT_EQ(out[4 * i], 100);
    EXPECT_EQ(out[4 * i + 3], 255);
  }
  g_object_unref(back);
  g_object_unref(texture);
}

}  // namespace
}  // namespace zun_piece_webview
