// Icons and images: tinted pictures and their search orders, recoloured textures, the encoded
// and held image sources, theme icon names of built-in symbols and the symbolic icons generated
// into the icon cache.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun/hash.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/vector.hpp>

#include "icon_fixture.hpp"
#include "icons_internal.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace fs = std::filesystem;
using testing::IconTest;
using zun_spec::BuiltinSymbol;
using zun_spec::theme::Color;

// Opaque red. In the B, G, R, A order of first_pixel it reads {0, 0, 255, 255}, the value that the
// tinted cases compare with.
const Color kRed = Color(zun_geometry::Rgba{1, 0, 0, 1});

// These pictures are never put into a window, so the returned reference is what keeps them alive
// for the test.
GRef<GtkPicture> new_picture() {
  return GRef<GtkPicture>::adopt(GTK_PICTURE(gtk_picture_new()));
}

// Null when the picture shows nothing or a paintable that is not a texture, such as an SVG one.
// The pointer is borrowed from the picture, so fetch it again after each set_picture_image.
GdkTexture* shown_texture(GtkPicture* picture) {
  GdkPaintable* paintable = gtk_picture_get_paintable(picture);
  return GDK_IS_TEXTURE(paintable) ? GDK_TEXTURE(paintable) : nullptr;
}

// A 1 x 1 texture of one straight-alpha RGBA pixel.
GRef<GdkTexture> pixel_texture(std::array<guchar, 4> rgba) {
  // g_bytes_new copies the four bytes, so the array may go out of scope. The texture keeps its own
  // reference to the bytes, hence the unref after it is made. The stride is 4: one pixel of four
  // bytes.
  GBytes* bytes = g_bytes_new(rgba.data(), 4);
  GRef<GdkTexture> texture =
      GRef<GdkTexture>::adopt(gdk_memory_texture_new(1, 1, GDK_MEMORY_R8G8B8A8, bytes, 4));
  g_bytes_unref(bytes);
  return texture;
}

// Sets the access and modification times to a whole second, so that mtime_ns can be compared
// exactly: 1000 reads back as 1000 * 1'000'000'000.
void set_mtime(const fs::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Nanoseconds are kept so that a file rewritten within the same second still shows a different
// time.
std::int64_t mtime_ns(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

TEST_F(IconTest, RecolouredTexturesKeepAlphaPremultiplied) {
  // The tint's own alpha is not used; the pixel's alpha scales the colour.
  for (const Color& tint : {kRed, Color(zun_geometry::Rgba{1, 0, 0, 0.2})}) {
    GRef<GdkTexture> recoloured = recolor_texture(pixel_texture({0, 255, 0, 128}).get(),
                                                  zun_spec::theme::resolve_color(tint));
    ASSERT_TRUE(recoloured);
    // The green pixel has alpha 128. Red at full strength scaled by it is 255 * 128 / 255 = 128,
    // giving {0, 0, 128, 128} in B, G, R, A order. The tint with alpha 0.2 must give the same.
    EXPECT_EQ(first_pixel(recoloured.get()), (std::array<int, 4>{0, 0, 128, 128}));
  }
  // The source colour 9, 9, 9 vanishes entirely: green becomes 255 and red 0.5 * 255 = 127.5,
  // rounded to 128.
  EXPECT_EQ(first_pixel(recolor_texture(pixel_texture({9, 9, 9, 255}).get(), {0.5, 1, 0, 1}).get()),
            (std::array<int, 4>{0, 255, 128, 255}));
}

TEST_F(IconTest, SymbolicImagesTakeTheThemeForeground) {
  // The file is written as dot.png but asked for as "dot", so the lookup has to add the extension.
  write_png(scratch_ / "images" / "dot.png", 2, 2, {255, 255, 255, 255});
  GRef<GtkPicture> picture = new_picture();
  set_picture_image(picture.get(), std::string("dot"), std::nullopt, true);
  ASSERT_NE(shown_texture(picture.get()), nullptr);
  // The white pixel comes back dark: only the alpha of a symbolic image counts, and its colour is
  // the foreground of the light scheme that SetUp forces.
  EXPECT_EQ(first_pixel(shown_texture(picture.get())), (std::array<int, 4>{26, 26, 26, 255}));

  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
  // The colour is baked into the texture when the picture is set, so the image is set again after
  // the scheme has changed. TearDown puts the default scheme back.
  set_picture_image(picture.get(), std::string("dot"), std::nullopt, true);
  EXPECT_EQ(first_pixel(shown_texture(picture.get())), (std::array<int, 4>{255, 255, 255, 255}));

  // Neither tint nor flag: the file as it is.
  set_picture_image(picture.get(), std::string("dot"), std::nullopt, false);
  // The file property is filled only when the picture was given a file, so a non-null value tells
  // this path from a recoloured texture.
  EXPECT_NE(gtk_picture_get_file(picture.get()), nullptr);
}

TEST_F(IconTest, PackagedImagesWinUntintedAndFilesWinTinted) {
  const fs::path packaged = scratch_.dir("packaged");
  // The two images share a name but differ in size and colour, so the width alone tells which was
  // picked: 2 is the packaged one and 3 the loose file.
  write_png(packaged / "both.png", 2, 2, {0, 0, 255, 255});
  write_png(scratch_ / "images" / "both.png", 3, 3, {0, 255, 0, 255});
  scratch_.file("packaged/manifest.xml",
                R"(<gresources><gresource prefix="/zun/images"><file>both.png</file>)"
                R"(</gresource></gresources>)");
  const fs::path bundle = scratch_ / "test.gresource";
  // Builds a real resource bundle, which needs glib-compile-resources on the PATH. The manifest's
  // prefix puts the image at /zun/images/both.png.
  const std::string command = "glib-compile-resources --sourcedir=" + packaged.string() +
                              " --target=" + bundle.string() + " " +
                              (packaged / "manifest.xml").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  GResource* resource = g_resource_load(bundle.c_str(), nullptr);
  ASSERT_NE(resource, nullptr);
  // Registration holds for the whole process, so the end of the test undoes it. Otherwise a later
  // lookup of the same name would still find the packaged image.
  g_resources_register(resource);

  GRef<GtkPicture> picture = new_picture();
  set_picture_image(picture.get(), std::string("both.png"), std::nullopt, false);
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(gtk_picture_get_paintable(picture.get())), 2);
  set_picture_image(picture.get(), std::string("both.png"), kRed, false);
  ASSERT_NE(shown_texture(picture.get()), nullptr);
  // With a tint the search order turns round: the 3 pixel file is taken, and its green is replaced
  // by red.
  EXPECT_EQ(gdk_texture_get_width(shown_texture(picture.get())), 3);
  EXPECT_EQ(first_pixel(shown_texture(picture.get())), (std::array<int, 4>{0, 0, 255, 255}));

  // Only packaged: tinted, the resource is recoloured.
  fs::remove(scratch_ / "images" / "both.png");
  set_picture_image(picture.get(), std::string("both.png"), kRed, false);
  EXPECT_EQ(gdk_texture_get_width(shown_texture(picture.get())), 2);
  EXPECT_EQ(first_pixel(shown_texture(picture.get())), (std::array<int, 4>{0, 0, 255, 255}));

  g_resources_unregister(resource);
  g_resource_unref(resource);
}

TEST_F(IconTest, EncodedBytesAndHeldImagesAreShown) {
  const fs::path file = scratch_ / "bytes.png";
  write_png(file, 4, 2, {0, 0, 255, 255});
  gchar* contents = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(file.c_str(), &contents, &length, nullptr));
  // The bytes move into a shared vector because the same encoded image is shown twice, first plain
  // and then tinted. The GLib buffer can go as soon as they are copied.
  auto png = std::make_shared<const std::vector<std::uint8_t>>(contents, contents + length);
  g_free(contents);

  GRef<GtkPicture> picture = new_picture();
  set_picture_image(picture.get(), EncodedImage(png), std::nullopt, false);
  ASSERT_NE(shown_texture(picture.get()), nullptr);
  EXPECT_EQ(gdk_texture_get_width(shown_texture(picture.get())), 4);
  GdkTexture* before = shown_texture(picture.get());
  set_picture_image(picture.get(),
                    EncodedImage(std::make_shared<const std::vector<std::uint8_t>>(
                        std::vector<std::uint8_t>{1, 2, 3})),
                    kRed, false);
  EXPECT_EQ(shown_texture(picture.get()), before) << "undecodable bytes leave the picture";
  set_picture_image(picture.get(), EncodedImage(png), kRed, false);
  EXPECT_EQ(first_pixel(shown_texture(picture.get())), (std::array<int, 4>{0, 0, 255, 255}));

  GRef<GdkTexture> held = pixel_texture({0, 255, 0, 255});
  // The image table outlives the test, so the entry is released at the end. Handle 78 is never
  // inserted and stands for an unknown one.
  insert_image(77, ImageEntry{held, {}, {}});
  set_picture_image(picture.get(), ImageHandle{77}, std::nullopt, false);
  // The pointer comparison shows that a held image is displayed as the very texture in the table,
  // without a copy. With a tint, as below, a recoloured texture is shown instead.
  EXPECT_EQ(shown_texture(picture.get()), held.get());
  set_picture_image(picture.get(), ImageHandle{78}, std::nullopt, false);
  EXPECT_EQ(shown_texture(picture.get()), held.get()) << "an unknown handle changes nothing";
  set_picture_image(picture.get(), ImageHandle{77}, kRed, false);
  EXPECT_EQ(first_pixel(shown_texture(picture.get())), (std::array<int, 4>{0, 0, 255, 255}));
  release_image(77);
}

TEST_F(IconTest, TintedVectorPicturesKeepTheirPaintable) {
  scratch_.file("vectors/logo.svg", square_svg(8));
  GRef<GtkPicture> picture = new_picture();
  set_picture_image(picture.get(), std::string("logo"), kRed, false);
  GdkPaintable* paintable = gtk_picture_get_paintable(picture.get());
  ASSERT_TRUE(vector::is_svg_paintable(paintable));
  EXPECT_EQ(vector::paintable_tint(paintable), (zun_geometry::Rgba{1, 0, 0, 1}));
  set_picture_image(picture.get(), std::string("logo"), std::nullopt, true);
  // The picture keeps one SVG paintable and only its tint changes: first red, then the theme
  // foreground, then none. Replacing the paintable at each call would fail here.
  EXPECT_EQ(gtk_picture_get_paintable(picture.get()), paintable);
  EXPECT_EQ(vector::paintable_tint(paintable), theme_foreground_tint());
  set_picture_image(picture.get(), std::string("logo"), std::nullopt, false);
  EXPECT_EQ(vector::paintable_tint(paintable), std::nullopt);
}

TEST_F(IconTest, IconImagesAreTwentyPixels) {
  scratch_.file("vectors/wide.svg",
                R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="10"></svg>)");
  write_png(scratch_ / "images" / "photo.png", 5, 5, {255, 255, 255, 255});
  GRef<GtkWidget> svg = GRef<GtkWidget>::adopt(icon_image("wide", std::nullopt));
  ASSERT_TRUE(svg);
  GdkPaintable* paintable = gtk_image_get_paintable(GTK_IMAGE(svg.get()));
  ASSERT_TRUE(vector::is_svg_paintable(paintable));
  // The 40 x 10 drawing is fitted to 20 pixels on its longer side: a factor of 0.5 gives 20 x 5,
  // so the proportions stay.
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(paintable), 20);
  EXPECT_EQ(gdk_paintable_get_intrinsic_height(paintable), 5);

  GRef<GtkWidget> png = GRef<GtkWidget>::adopt(icon_image("photo", kRed));
  ASSERT_TRUE(png);
  // A raster image gets its size from the GtkImage's pixel size. The 5 x 5 texture itself is only
  // recoloured.
  EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(png.get())), 20);
  EXPECT_EQ(first_pixel(GDK_TEXTURE(gtk_image_get_paintable(GTK_IMAGE(png.get())))),
            (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(icon_image("nowhere", std::nullopt), nullptr);

  GRef<GtkWidget> symbol = GRef<GtkWidget>::adopt(symbol_image(BuiltinSymbol::ZoomIn));
  ASSERT_TRUE(symbol);
  EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(symbol.get())), 20);
  EXPECT_EQ(symbol_image(BuiltinSymbol::Text), nullptr) << "a symbol without a drawing";
}

TEST_F(IconTest, SymbolsTakeTheFirstCandidateTheThemeHas) {
  // The fixture leaves the theme with an empty directory and no bundled resources, so no candidate
  // can be found yet, whatever icons the machine has installed.
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::Delete), std::nullopt);
  write_png(icons_ / "edit-delete-symbolic.png", 16, 16, {0, 0, 0, 255});
  // The icon was added after a lookup had already failed, so the theme has to be scanned again
  // before it can be found.
  rescan_icon_theme();
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::Delete), "edit-delete-symbolic");
  write_png(icons_ / "user-trash-symbolic.png", 16, 16, {0, 0, 0, 255});
  rescan_icon_theme();
  // Both icons exist now and the answer changes, although the earlier one is still there: the
  // order of the candidates decides, not which file came first.
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::Delete), "user-trash-symbolic");
  EXPECT_EQ(symbol_icon_name(BuiltinSymbol::Circle), std::nullopt) << "no candidates";

  // The reverse lookup knows the "zun_symbol_" names only. A theme icon name does not lead back to
  // its symbol.
  EXPECT_EQ(symbol_of_icon_name("zun_symbol_zoom_in"), BuiltinSymbol::ZoomIn);
  EXPECT_EQ(symbol_of_icon_name("zoom-in-symbolic"), std::nullopt);
}

TEST_F(IconTest, TheCacheDirectoryIsNamedByTheExecutable) {
  std::optional<fs::path> dir;
  // A thread of its own computes it afresh, whatever this thread found before.
  std::thread([&dir] { dir = icon_cache_dir(); }).join();
  // The expected name is worked out independently: the hash of the executable's path as 16 hex
  // digits with leading zeros. The buffer's 17th byte holds the terminating zero.
  const std::string executable = fs::read_symlink("/proc/self/exe").native();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(zun::siphash<1, 3>(executable)));
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, cache_ / "zun" / "symbolic" / hex);
  EXPECT_TRUE(fs::is_directory(*dir));

  using icons_internal::icon_cache_path;
  // A relative cache home is ignored and the .cache directory under the home directory is used.
  // With neither of them, or with an empty executable path, there is no cache path at all.
  EXPECT_EQ(icon_cache_path("relative/cache", "/home/u", "/bin/x"),
            fs::path("/home/u/.cache/zun/symbolic") /
                fmt::format("{:016x}", zun::siphash<1, 3>("/bin/x")));
  EXPECT_EQ(icon_cache_path(nullptr, nullptr, "/bin/x"), std::nullopt);
  EXPECT_EQ(icon_cache_path("/c", nullptr, ""), std::nullopt);
}

TEST_F(IconTest, SymbolsWithoutAThemeIconAreGeneratedAsSymbolicPngs) {
  // Puts the cache on the theme's search path, so that icons generated there belong to the theme
  // under test.
  add_to_theme(cache_);
  using icons_internal::symbol_symbolic_icon_in;
  EXPECT_EQ(symbol_symbolic_icon_in(BuiltinSymbol::ZoomIn, cache_), "zun-zoomin-symbolic");
  // The icon's name ends in "-symbolic" and the file adds ".symbolic.png", the ending by which GTK
  // knows a PNG it may recolour.
  const fs::path file = cache_ / "zun-zoomin-symbolic.symbolic.png";
  GRef<GdkPixbuf> png = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
  ASSERT_TRUE(png);
  EXPECT_EQ(gdk_pixbuf_get_width(png.get()), 80);
  EXPECT_EQ(gdk_pixbuf_get_height(png.get()), 80);
  const guchar* p = gdk_pixbuf_read_pixels(png.get());
  bool opaque = false;
  // Reads the image as tightly packed RGBA: a row is 80 * 4 = 320 bytes, already a multiple of
  // four. The loop stops at the first coloured pixel, so that a wrong image does not report
  // thousands of failures.
  for (int i = 0; i < 80 * 80; ++i) {
    const guchar* q = p + i * 4;
    EXPECT_EQ(q[0] | q[1] | q[2], 0) << "every pixel is black";
    opaque = opaque || q[3] == 255;
    if (q[0] | q[1] | q[2]) break;
  }
  EXPECT_TRUE(opaque);
  // Made once: an existing file is used as it is.
  set_mtime(file, 1000);
  EXPECT_EQ(symbol_symbolic_icon_in(BuiltinSymbol::ZoomIn, cache_), "zun-zoomin-symbolic");
  // Any rewrite would have moved the time from 1000 s after the epoch to the present, so an
  // unchanged value proves that the file was left alone.
  EXPECT_EQ(mtime_ns(file), 1000ll * 1'000'000'000);

  EXPECT_EQ(symbol_symbolic_icon_in(BuiltinSymbol::Text, cache_), std::nullopt) << "no drawing";
  EXPECT_EQ(icons_internal::blank_symbolic_icon_in(cache_), "zun-blank-symbolic");
  GRef<GdkPixbuf> blank = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_file((cache_ / "zun-blank-symbolic.symbolic.png").c_str(), nullptr));
  ASSERT_TRUE(blank);
  EXPECT_EQ(gdk_pixbuf_get_width(blank.get()), 20);
  EXPECT_EQ(gdk_pixbuf_read_pixels(blank.get())[3], 0);
}

TEST_F(IconTest, WithoutACacheDirectoryThereIsNoGeneratedIcon) {
  // The drawing exists, so the empty answer for "logo" can only come from the absent cache
  // directory.
  scratch_.file("vectors/logo.svg", square_svg(8));
  EXPECT_EQ(icons_internal::symbol_symbolic_icon_in(BuiltinSymbol::ZoomIn, std::nullopt),
            std::nullopt);
  EXPECT_EQ(icons_internal::vector_symbolic_icon_in("logo", std::nullopt), std::nullopt);
  EXPECT_EQ(icons_internal::blank_symbolic_icon_in(std::nullopt), std::nullopt);
  // A cache directory that cannot be written: the save fails, no name.
  const fs::path missing = scratch_ / "no" / "such" / "dir";
  EXPECT_EQ(icons_internal::symbol_symbolic_icon_in(BuiltinSymbol::ZoomIn, missing), std::nullopt);
}

TEST_F(IconTest, VectorIconsAreMadeAgainWhenTheSvgIsNewer) {
  add_to_theme(cache_);
  const fs::path svg = scratch_.file("vectors/logo.svg", square_svg(8));
  using icons_internal::vector_symbolic_icon_in;
  EXPECT_EQ(vector_symbolic_icon_in("logo", cache_), "logo-symbolic");
  const fs::path png = cache_ / "logo-symbolic.symbolic.png";
  ASSERT_TRUE(fs::exists(png));

  // The times are set by hand, ten seconds apart, so that the outcome does not depend on how fast
  // the test runs or on the file system's clock.
  set_mtime(svg, 5000);
  set_mtime(png, 5010);
  EXPECT_EQ(vector_symbolic_icon_in("logo", cache_), "logo-symbolic");
  EXPECT_EQ(mtime_ns(png), 5010ll * 1'000'000'000) << "the PNG is newer: kept";
  set_mtime(svg, 5020);
  EXPECT_EQ(vector_symbolic_icon_in("logo", cache_), "logo-symbolic");
  // A file made again carries the present time, far beyond 5020 s after the epoch, while a kept
  // one would still read 5010.
  EXPECT_GT(mtime_ns(png), 5020ll * 1'000'000'000) << "the SVG was touched: made again";

  EXPECT_EQ(vector_symbolic_icon_in("", cache_), std::nullopt);
  EXPECT_EQ(vector_symbolic_icon_in("nowhere", cache_), std::nullopt);
}

TEST_F(IconTest, GeneratedFileNamesStayInTheCache) {
  add_to_theme(cache_);
  scratch_.file("evil.svg", square_svg(8));  // "../evil" from the vector root
  scratch_.file("vectors/a.b c.svg", square_svg(8));
  using icons_internal::vector_symbolic_icon_in;
  // Both dots and the slash become an underscore each, so "../evil" turns into "___evil" and no
  // path separator is left to lead out of the cache.
  EXPECT_EQ(vector_symbolic_icon_in("../evil", cache_), "___evil-symbolic");
  EXPECT_EQ(vector_symbolic_icon_in("a.b c", cache_), "a_b_c-symbolic");
  // The full listing is compared, so a stray or temporary file left behind in the cache would fail
  // as well.
  EXPECT_EQ(
      zun::testing::names_in(cache_),
      (std::vector<std::string>{"___evil-symbolic.symbolic.png", "a_b_c-symbolic.symbolic.png"}));
  EXPECT_FALSE(fs::exists(scratch_ / "evil-symbolic.symbolic.png"));
  // Letters, digits, hyphen and underscore stay, and the rest is replaced byte by byte. The slash
  // gives one underscore and the two UTF-8 bytes of the last letter give two, three in all.
  EXPECT_EQ(icons_internal::icon_file_stem("ok_Name-1/\xc3\xa9"), "ok_Name-1___");
}

}  // namespace
}  // namespace zun_toolkit_gtk
