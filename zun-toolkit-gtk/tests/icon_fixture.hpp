#pragma once

// Test helpers for icons and images: a scratch directory holding the image and vector roots, a
// cache directory and a private icon theme (only the scratch directories on its search path), and
// small PNG and SVG files to put there.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk::testing {

class IconTest : public GtkTest {
 protected:
  static void SetUpTestSuite() {
    GtkTest::SetUpTestSuite();
    adw_init();
  }

  void SetUp() override {
    cache_ = scratch_.dir("cache");
    icons_ = scratch_.dir("icons");
    env_.set("XDG_CACHE_HOME", cache_.string())
        .set("ZUN_IMAGE_ROOT", scratch_.dir("images").string())
        .set("ZUN_VECTOR_SVG_ROOT", scratch_.dir("vectors").string());
    theme_ = gtk_icon_theme_get_for_display(gdk_display_get_default());
    char** saved = gtk_icon_theme_get_search_path(theme_);
    saved_path_ = saved;
    saved_resources_ = gtk_icon_theme_get_resource_path(theme_);
    const std::string dir = icons_.string();
    const char* path[] = {dir.c_str(), nullptr};
    gtk_icon_theme_set_search_path(theme_, path);
    const char* no_resources[] = {nullptr};  // GTK's own bundled icons are out of the theme too
    gtk_icon_theme_set_resource_path(theme_, no_resources);
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_LIGHT);
  }
  void TearDown() override {
    gtk_icon_theme_set_search_path(theme_, saved_path_);
    gtk_icon_theme_set_resource_path(theme_, saved_resources_);
    g_strfreev(saved_path_);
    g_strfreev(saved_resources_);
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
  }

  // Puts a directory on the private theme's search path as well.
  void add_to_theme(const std::filesystem::path& dir) {
    gtk_icon_theme_add_search_path(theme_, dir.c_str());
  }

  // A PNG of that size in one straight-alpha RGBA colour.
  static void write_png(const std::filesystem::path& path, int width, int height,
                        std::array<std::uint8_t, 4> rgba) {
    std::filesystem::create_directories(path.parent_path());
    GRef<GdkPixbuf> pixbuf =
        GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    gdk_pixbuf_fill(pixbuf.get(), (std::uint32_t{rgba[0]} << 24) | (std::uint32_t{rgba[1]} << 16) |
                                      (std::uint32_t{rgba[2]} << 8) | rgba[3]);
    ASSERT_TRUE(gdk_pixbuf_savev(pixbuf.get(), path.c_str(), "png", nullptr, nullptr, nullptr));
  }

  // A black square SVG of that side.
  static std::string square_svg(int side) {
    const std::string s = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
           "\"><rect width=\"" + s + "\" height=\"" + s + "\" fill=\"black\"/></svg>";
  }

  // The first pixel of a texture, premultiplied B, G, R, A.
  static std::array<int, 4> first_pixel(GdkTexture* texture) {
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    std::vector<guchar> bytes(static_cast<std::size_t>(width) * height * 4);
    gdk_texture_download(texture, bytes.data(), static_cast<gsize>(width) * 4);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
  }

  zun::testing::ScratchDir scratch_;
  zun::testing::ScopedEnv env_;
  std::filesystem::path cache_;
  std::filesystem::path icons_;
  GtkIconTheme* theme_ = nullptr;
  char** saved_path_ = nullptr;
  char** saved_resources_ = nullptr;
};

}  // namespace zun_toolkit_gtk::testing
