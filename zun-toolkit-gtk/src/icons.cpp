/*
 * Puts images into GTK pictures, icon widgets and buttons, coloured to a given tint or to the
 * theme's foreground. A name is looked up in turn as a vector drawing, an image file or a packaged
 * resource, and each step that finds nothing passes on to the next. Colour is applied in one of
 * two ways: pixels are recoloured here, or a black PNG is written to a cache directory on the icon
 * theme's search path, and GTK recolours that by icon name. The second way needs the theme
 * rescanned after each save, before the new name is looked up. The cache directory is settled once
 * per thread, on first use, so the default display must be open by then.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <adwaita.h>

#include <fmt/format.h>

#include <zun/hash.hpp>
#include <zun/text.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/vector.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"
#include "icons_internal.hpp"

namespace zun_toolkit_gtk {

using zun_geometry::Rgba;
namespace fs = std::filesystem;

namespace {

// Pixel size at which icons are shown in icon widgets and buttons.
constexpr int kIconSize = 20;
// Twice the shown size, so that a symbol drawn at 40 and shown at 20 is scaled down, not up.
constexpr int kSymbolDrawSize = 40;
// Cached PNGs are drawn at four times the shown size, which leaves room for larger uses and scaled
// displays.
constexpr int kGeneratedIconSize = 80;

// Tint channels as bytes for pixbufs: clamped and truncated.
std::uint8_t channel_byte(double c) {
  // The clamp comes before the cast because converting an out-of-range double to a byte is
  // undefined. A channel of 0.5 gives 127.5, which is cut to 127.
  return static_cast<std::uint8_t>(std::clamp(c, 0.0, 1.0) * 255.0);
}

// Tint channels as bytes for textures: rounded and clamped (NaN as 0).
std::uint32_t rounded_channel_byte(double c) {
  // A channel of 0.5 gives 127.5, which rounds to 128, one more than channel_byte yields for the
  // same input.
  return static_cast<std::uint32_t>(std::clamp(zun::sat_cast<int>(std::round(c * 255.0)), 0, 255));
}

// Only builds the path. Callers check it with resource_exists before loading.
std::string resource_path(std::string_view name) {
  return "/zun/images/" + std::string(name);
}

// All the output arguments are null because only the found or not found result matters.
bool resource_exists(const std::string& path) {
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                              nullptr) != FALSE;
}

// An image without alpha is copied into a new pixbuf whose pixels are all opaque, since FALSE asks
// for no colour to be made transparent. One that already has alpha comes back as the same object,
// and null passes through.
GRef<GdkPixbuf> with_alpha(GRef<GdkPixbuf> pixbuf) {
  if (pixbuf && gdk_pixbuf_get_has_alpha(pixbuf.get()) == FALSE)
    pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  return pixbuf;
}

// The pixbuf with an alpha channel, every pixel in the colour.
GRef<GdkPixbuf> tinted_pixbuf(GRef<GdkPixbuf> pixbuf, const Rgba& color) {
  // Alpha has to be added first, because tint_pixbuf leaves a pixbuf with fewer than four channels
  // unchanged.
  pixbuf = with_alpha(std::move(pixbuf));
  if (!pixbuf) return {};
  tint_pixbuf(pixbuf.get(), channel_byte(color.red), channel_byte(color.green),
              channel_byte(color.blue));
  return pixbuf;
}

// A file that is missing or does not decode gives an empty reference; the reason is dropped.
GRef<GdkPixbuf> load_pixbuf(const fs::path& path) {
  return GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
}

// The pixbuf must not be null. The image widget holds its own reference to the texture, so the
// local one can go at return.
GtkWidget* image_of(const GRef<GdkPixbuf>& pixbuf) {
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get()));
  return gtk_image_new_from_paintable(GDK_PAINTABLE(texture.get()));
}

// Null when no default display is open, which callers test before using the theme.
GtkIconTheme* display_icon_theme() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr ? gtk_icon_theme_get_for_display(display) : nullptr;
}

bool theme_has_icon(const std::string& name) {
  GtkIconTheme* theme = display_icon_theme();
  return theme != nullptr && compat::icon_theme_has_icon(theme, name.c_str());
}

// Last check for a generated icon: its name is handed out only if the theme can really find it, so
// a caller never gets a name for an icon GTK does not know.
std::optional<std::string> name_if_themed(std::string name) {
  if (theme_has_icon(name)) return name;
  return std::nullopt;
}

// The texture of encoded bytes, or none when they do not decode.
GRef<GdkTexture> texture_of_bytes(const EncodedImage& bytes) {
  if (!bytes) return {};
  // The bytes are copied, so the texture does not depend on how long the caller's buffer lives.
  GBytes* copy = g_bytes_new(bytes->data(), bytes->size());
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_from_bytes(copy, nullptr));
  g_bytes_unref(copy);
  return texture;
}

// An empty texture leaves the picture as it was, so a failed load does not clear what is already
// shown.
void set_texture(GtkPicture* picture, const GRef<GdkTexture>& texture) {
  if (texture) gtk_picture_set_paintable(picture, GDK_PAINTABLE(texture.get()));
}

// Shows the named SVG vector in the picture, keeping a paintable already loaded from it and only
// changing its tint. False when the name has no vector file or the file does not load.
bool show_vector(GtkPicture* picture, std::string_view name, const std::optional<Rgba>& tint) {
  std::optional<fs::path> vector = zun_spec::assets::find_vector(name);
  if (!vector) return false;
  const std::string path = vector->string();
  if (GdkPaintable* current = gtk_picture_get_paintable(picture);
      vector::paintable_has_source(current, path)) {
    // Reusing the loaded paintable avoids reading and parsing the same SVG again when only the
    // colour changes.
    vector::set_paintable_tint(current, tint);
    return true;
  }
  GRef<GdkPaintable> paintable = vector::load_svg(path, tint, false, 0.0);
  if (!paintable) return false;
  gtk_picture_set_paintable(picture, paintable.get());
  return true;
}

// Whether the tinted name was shown: its image file recoloured, else its packaged resource
// recoloured.
bool show_tinted_name(GtkPicture* picture, std::string_view name, const Rgba& tint) {
  if (std::optional<fs::path> image = zun_spec::assets::find_image(name)) {
    // A file that is found but does not decode is not final: control goes on to the packaged
    // resource.
    if (GRef<GdkPixbuf> pixbuf = tinted_pixbuf(load_pixbuf(*image), tint)) {
      set_texture(picture, GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get())));
      return true;
    }
  }
  if (const std::string path = resource_path(name); resource_exists(path)) {
    GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_from_resource(path.c_str()));
    if (GRef<GdkTexture> recoloured = recolor_texture(texture.get(), tint)) {
      set_texture(picture, recoloured);
      return true;
    }
  }
  return false;
}

// Every pixel black, keeping its alpha: the form GTK recolours as a symbolic icon.
bool save_symbolic_png(GRef<GdkPixbuf> pixbuf, const fs::path& file) {
  pixbuf = with_alpha(std::move(pixbuf));
  if (!pixbuf) return false;
  tint_pixbuf(pixbuf.get(), 0, 0, 0);
  // The rescan below must follow a successful save, since the theme would otherwise go on using
  // the directory listing it read before the file existed.
  if (!gdk_pixbuf_savev(pixbuf.get(), file.c_str(), "png", nullptr, nullptr, nullptr)) return false;
  rescan_icon_theme();
  return true;
}

// The SVG document decoded at that size (aspect kept), through gdk-pixbuf's SVG loader.
GRef<GdkPixbuf> pixbuf_of_svg(std::string_view document, int size) {
  // The stream gets its own copy of the document and releases it with g_free, so it does not rely
  // on the memory behind the view. The size is a bounding square: a drawing twice as wide as high
  // comes out at size by size/2.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_memdup2(document.data(), document.size()), static_cast<gssize>(document.size()), g_free);
  GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_stream_at_scale(stream, size, size, TRUE, nullptr, nullptr));
  g_object_unref(stream);
  return pixbuf;
}

// The modification time of a file in nanoseconds, or none when it cannot be read.
std::optional<std::int64_t> modified_ns(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Seconds are widened to 64 bits before multiplying, so that the product cannot overflow a
  // narrower time type. A time of 2 s and 5 ns gives 2000000005.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::optional<fs::path> executable_path() {
  std::error_code error;
  // On Linux this link names the running program. The overload with an error code reports failure
  // without throwing.
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

// The theme icon candidates of each built-in symbol, in symbol order.
using Candidates = std::array<const char*, 3>;
// Rows are indexed by the symbol's numeric value, so a symbol added or moved in the enumeration
// needs the same change here. Within a row the preferred name comes first, and unused places are
// null, which ends the search. An empty row means that no theme icon is tried and the symbol goes
// straight to its generated drawing.
constexpr std::array<Candidates, zun_spec::kBuiltinSymbolCount> kCandidates{{
    {"list-add-symbolic"},
    {"list-remove-symbolic"},
    {"user-trash-symbolic", "edit-delete-symbolic"},
    {"document-edit-symbolic", "edit-symbolic"},
    {"document-new-symbolic", "list-add-symbolic"},
    {"document-open-symbolic", "folder-open-symbolic"},
    {"document-save-symbolic"},
    {"document-print-symbolic", "printer-symbolic"},
    {"view-refresh-symbolic"},
    {"system-search-symbolic", "edit-find-symbolic"},
    {"emblem-shared-symbolic", "send-to-symbolic"},
    {"preferences-system-symbolic", "emblem-system-symbolic"},
    {"dialog-information-symbolic", "help-about-symbolic"},
    {"starred-symbolic", "non-starred-symbolic", "star-symbolic"},
    {"user-bookmarks-symbolic", "bookmark-new-symbolic"},
    {"go-previous-symbolic"},
    {"go-next-symbolic"},
    {"go-up-symbolic", "pan-up-symbolic"},
    {"go-down-symbolic", "pan-down-symbolic"},
    {"go-home-symbolic", "user-home-symbolic"},
    {"sidebar-show-symbolic", "view-dual-symbolic"},
    {"view-filter-symbolic", "funnel-symbolic"},
    {"view-sort-ascending-symbolic"},
    {"view-more-symbolic", "open-menu-symbolic"},
    {"media-playback-start-symbolic"},
    {"media-playback-pause-symbolic"},
    {"media-playback-stop-symbolic"},
    {"camera-photo-symbolic", "camera-symbolic"},
    {"text-x-script-symbolic", "utilities-terminal-symbolic"},
    {"weather-clear-symbolic", "display-brightness-symbolic"},
    {"weather-clear-night-symbolic", "night-light-symbolic"},
    {"preferences-desktop-theme-symbolic", "emblem-system-symbolic"},
    {"zoom-in-symbolic"},
    {"zoom-out-symbolic"},
    {"zoom-original-symbolic", "zoom-original"},
    {"edit-undo-symbolic"},
    {"edit-redo-symbolic"},
    {"edit-copy-symbolic"},
    {"edit-cut-symbolic"},
    {"edit-paste-symbolic"},
    {"mail-send-symbolic", "mail-unread-symbolic"},
    {"folder-symbolic"},
    {"text-x-generic-symbolic", "document-symbolic"},
    {"object-select-symbolic", "emblem-ok-symbolic"},
    {"window-close-symbolic"},
    {"dialog-warning-symbolic"},
    {"draw-rectangle-symbolic", "draw-rectangle"},
    {"draw-ellipse-symbolic", "draw-ellipse"},
    {},
    {},
    {"draw-line-symbolic", "draw-line"},
    {"object-group-symbolic", "object-group"},
    {"object-ungroup-symbolic", "object-ungroup"},
    {},
    {"find-location-symbolic", "find-location"},
    {"view-paged-symbolic", "tab-new"},
    {"user-bookmarks-symbolic", "bookmarks"},
    {"document-open-recent-symbolic", "document-open-recent"},
    {"external-link-symbolic", "adw-external-link-symbolic"},
}};

}  // namespace

// --- tints ---

Rgba theme_foreground_tint() {
  // White on a dark theme, otherwise a near-black grey of 26 out of 255 in each channel.
  return is_dark() ? Rgba{1.0, 1.0, 1.0, 1.0} : Rgba{26.0 / 255.0, 26.0 / 255.0, 26.0 / 255.0, 1.0};
}

// Overwrites the colour of each pixel in place and leaves the fourth byte, alpha, alone, so the
// shape and its soft edges survive. Pixbuf colour is not premultiplied, so the same three bytes
// suit every alpha value.
void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (channels < 4) return;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    // Rows start at multiples of the stride, which can exceed width times channels because of
    // padding. The offset is widened first so that a large image does not overflow int.
    guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += channels) {
      p[0] = red;
      p[1] = green;
      p[2] = blue;
    }
  }
}

// Gives a new texture that keeps the source's alpha and takes its colour from the tint; the source
// is not changed. The tint's own alpha is not used. Null or empty textures give an empty
// reference.
GRef<GdkTexture> recolor_texture(GdkTexture* texture, const Rgba& tint) {
  if (texture == nullptr) return {};
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  if (width <= 0 || height <= 0) return {};
  const gsize stride = static_cast<gsize>(width) * 4;
  const gsize size = stride * static_cast<gsize>(height);
  auto* pixels = static_cast<guchar*>(g_malloc(size));
  // Premultiplied B, G, R, A in memory order.
  gdk_texture_download(texture, pixels, stride);
  // Ordered blue, green, red to match the byte order of the downloaded pixels.
  const std::uint32_t t[3] = {rounded_channel_byte(tint.blue), rounded_channel_byte(tint.green),
                              rounded_channel_byte(tint.red)};
  for (gsize i = 0; i < size; i += 4) {
    const std::uint32_t a = pixels[i + 3];
    // Premultiplied colour must be scaled by alpha, and adding 127 makes the integer division
    // round to nearest. A tint byte of 200 at alpha 128 gives (25600 + 127) / 255 = 100; at alpha
    // 255 it stays 200, and at alpha 0 it becomes 0.
    for (int c = 0; c < 3; ++c)
      pixels[i + c] = static_cast<guchar>((t[c] * a + 127) / 255);
  }
  // The byte object takes over the buffer and frees it later, so there is no g_free here.
  GBytes* bytes = g_bytes_new_take(pixels, size);
  GRef<GdkTexture> recoloured = GRef<GdkTexture>::adopt(
      gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride));
  g_bytes_unref(bytes);
  return recoloured;
}

// --- pictures ---

void set_picture_image_plain(GtkPicture* picture, const ImageSource& source) {
  if (const auto* bytes = std::get_if<EncodedImage>(&source)) {
    set_texture(picture, texture_of_bytes(*bytes));
    return;
  }
  if (const auto* held = std::get_if<ImageHandle>(&source)) {
    set_texture(picture, image_texture(held->handle));
    return;
  }
  const std::string& name = std::get<std::string>(source);
  if (name.empty()) return;
  if (show_vector(picture, name, std::nullopt)) return;
  if (const std::string path = resource_path(name); resource_exists(path)) {
    gtk_picture_set_resource(picture, path.c_str());
    return;
  }
  if (std::optional<fs::path> image = zun_spec::assets::find_image(name))
    gtk_picture_set_filename(picture, image->c_str());
}

void set_picture_image(GtkPicture* picture, const ImageSource& source,
                       const std::optional<zun_spec::theme::Color>& tint, bool symbolic) {
  // An explicit tint wins over symbolic mode, which falls back to the theme foreground. With
  // neither, the colour stays empty and the source is shown plain.
  std::optional<Rgba> color;
  if (tint)
    color = zun_spec::theme::resolve_color(*tint);
  else if (symbolic)
    color = theme_foreground_tint();

  const std::string* name = std::get_if<std::string>(&source);
  // Vectors come first even without a colour, because they carry the tint on the paintable and
  // need no pixel work.
  if (name != nullptr && !name->empty() && show_vector(picture, *name, color)) return;
  if (!color) {
    set_picture_image_plain(picture, source);
    return;
  }
  if (const auto* bytes = std::get_if<EncodedImage>(&source)) {
    if (GRef<GdkTexture> texture = texture_of_bytes(*bytes)) {
      set_texture(picture, recolor_texture(texture.get(), *color));
      return;
    }
  } else if (const auto* held = std::get_if<ImageHandle>(&source)) {
    if (GRef<GdkTexture> texture = image_texture(held->handle)) {
      set_texture(picture, recolor_texture(texture.get(), *color));
      return;
    }
  } else if (!name->empty() && show_tinted_name(picture, *name, *color)) {
    return;
  }
  // Reached when recolouring could not be done, so the image is still shown in its own colours if
  // it loads that way.
  set_picture_image_plain(picture, source);
}

void show_image_content(GtkPicture* picture, const ImageContent& content) {
  set_picture_image(picture, content.source, content.tint,
                    content.tint_mode == zun_spec::ImageTintMode::Symbolic);
}

// --- icon images ---

GtkWidget* icon_image(std::string_view name, const std::optional<zun_spec::theme::Color>& tint) {
  // Without a tint the icon takes the theme foreground as it is now; the colour is fixed at
  // creation, so a later theme change needs a new image.
  const Rgba color = tint ? zun_spec::theme::resolve_color(*tint) : theme_foreground_tint();
  std::optional<fs::path> svg = zun_spec::assets::find_vector(name);
  if (!svg) {
    // The name may also be a direct path to an SVG file. The extension is compared in lower case,
    // so "Logo.SVG" is accepted too.
    fs::path path(name);
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::error_code error;
    if (extension == ".svg" && fs::is_regular_file(path, error)) svg = path;
  }
  if (svg) {
    GRef<GdkPaintable> paintable =
        vector::load_svg(svg->string(), color, true, static_cast<double>(kIconSize));
    // A vector that was found but does not load ends the search; an image file of the same name is
    // not tried.
    if (!paintable) return nullptr;
    GtkWidget* image = gtk_image_new_from_paintable(paintable.get());
    // Centring keeps the widget at its natural size when the parent gives it more room.
    gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    return image;
  }
  std::optional<fs::path> file = zun_spec::assets::find_image(name);
  if (!file) return nullptr;
  GRef<GdkPixbuf> pixbuf = tinted_pixbuf(load_pixbuf(*file), color);
  if (!pixbuf) return nullptr;
  GtkWidget* image = image_of(pixbuf);
  gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
  return image;
}

// Draws the symbol straight from its SVG document, with no use of the icon theme or the cache.
// Null when the symbol has no document or it does not decode.
GtkWidget* symbol_image(zun_spec::BuiltinSymbol symbol) {
  std::optional<std::string> document = zun_spec::symbols::builtin_symbol_svg(symbol);
  if (!document) return nullptr;
  GRef<GdkPixbuf> pixbuf =
      tinted_pixbuf(pixbuf_of_svg(*document, kSymbolDrawSize), theme_foreground_tint());
  if (!pixbuf) return nullptr;
  GtkWidget* image = image_of(pixbuf);
  gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
  return image;
}

// --- theme icon names ---

std::optional<std::string> symbol_icon_name(zun_spec::BuiltinSymbol symbol) {
  // Returns the first candidate the current theme has. For the third row that means
  // "user-trash-symbolic", then "edit-delete-symbolic", then none.
  GtkIconTheme* theme = display_icon_theme();
  if (theme == nullptr) return std::nullopt;
  for (const char* candidate : kCandidates[static_cast<std::size_t>(symbol)]) {
    if (candidate == nullptr) break;
    if (compat::icon_theme_has_icon(theme, candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

std::optional<zun_spec::BuiltinSymbol> symbol_of_icon_name(std::string_view name) {
  // The prefix test spares ordinary icon names the scan over all symbols. A name with the prefix
  // must still match one symbol exactly.
  if (!name.starts_with("zun_symbol_")) return std::nullopt;
  for (zun_spec::BuiltinSymbol symbol : zun_spec::symbols::all_symbols()) {
    if (zun_spec::symbols::symbol_icon_name(symbol) == name) return symbol;
  }
  return std::nullopt;
}

void rescan_icon_theme() {
  GtkIconTheme* theme = display_icon_theme();
  if (theme == nullptr) return;
  // Setting the search path, even to the same value, makes GTK drop what it has loaded and read
  // the directories again. The getter returns a copy, which is freed here.
  char** path = gtk_icon_theme_get_search_path(theme);
  gtk_icon_theme_set_search_path(theme, path);
  g_strfreev(path);
}

std::optional<fs::path> icon_cache_dir() {
  // The outer optional tells whether the directory was already worked out on this thread, the
  // inner one holds the result, which may be none.
  thread_local std::optional<std::optional<fs::path>> kept;
  if (kept) return *kept;
  // Failure is recorded first, so each early return below is remembered and not retried on this
  // thread. Only the last step replaces it with the directory.
  kept.emplace(std::nullopt);
  std::optional<fs::path> executable = executable_path();
  if (!executable) return std::nullopt;
  std::optional<fs::path> dir = icons_internal::icon_cache_path(
      g_getenv("XDG_CACHE_HOME"), g_getenv("HOME"), executable->native());
  GtkIconTheme* theme = display_icon_theme();
  if (!dir || theme == nullptr) return std::nullopt;
  if (g_mkdir_with_parents(dir->c_str(), 0777) != 0) return std::nullopt;
  // Runs at most once per thread thanks to the kept result, so repeated calls do not pile up
  // entries in the search path.
  gtk_icon_theme_add_search_path(theme, dir->c_str());
  kept.emplace(dir);
  return dir;
}

std::optional<std::string> symbol_symbolic_icon(zun_spec::BuiltinSymbol symbol) {
  // The user's theme is preferred. The cache directory is looked up, and created if needed, only
  // when the theme has none of the candidates.
  if (std::optional<std::string> themed = symbol_icon_name(symbol)) return themed;
  return icons_internal::symbol_symbolic_icon_in(symbol, icon_cache_dir());
}

std::optional<std::string> vector_symbolic_icon(std::string_view name) {
  // Checked before the call below, whose argument would otherwise create the cache directory for
  // nothing.
  if (name.empty()) return std::nullopt;
  return icons_internal::vector_symbolic_icon_in(name, icon_cache_dir());
}

std::optional<std::string> blank_symbolic_icon() {
  return icons_internal::blank_symbolic_icon_in(icon_cache_dir());
}

namespace icons_internal {

// Takes the environment values as arguments, so the result depends on nothing else. With no cache
// variable and a home of "/home/u" it gives "/home/u/.cache/zun/symbolic/" followed by 16 hex
// digits.
std::optional<fs::path> icon_cache_path(const char* xdg_cache_home, const char* home,
                                        std::string_view executable) {
  fs::path base;
  // A relative or empty value is not absolute and is passed over in favour of the home directory.
  if (xdg_cache_home != nullptr && fs::path(xdg_cache_home).is_absolute())
    base = xdg_cache_home;
  else if (home != nullptr && home[0] != '\0')
    base = fs::path(home) / ".cache";
  else
    return std::nullopt;
  if (executable.empty()) return std::nullopt;
  // Hashing the program's path gives each program its own directory, so equal icon names from two
  // programs do not overwrite each other.
  return base / "zun" / "symbolic" / fmt::format("{:016x}", zun::siphash<1, 3>(executable));
}

// Makes a name usable as a single file name: "nav/home.svg" becomes "nav_home_svg", so no slash
// can lead into another directory. It works byte by byte, so a two-byte UTF-8 letter becomes two
// underscores.
std::string icon_file_stem(std::string_view name) {
  std::string stem(name);
  for (char& c : stem) {
    const auto u = static_cast<unsigned char>(c);
    // The range test keeps out bytes that isalnum may count as letters in some locales.
    if (!(std::isalnum(u) && u < 0x80) && c != '_' && c != '-') c = '_';
  }
  return stem;
}

std::optional<std::string> symbol_symbolic_icon_in(zun_spec::BuiltinSymbol symbol,
                                                   const std::optional<fs::path>& cache_dir) {
  std::optional<std::string> document = zun_spec::symbols::builtin_symbol_svg(symbol);
  if (!document || !cache_dir) return std::nullopt;
  std::string lower(zun_spec::symbols::symbol_name(symbol));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string name = fmt::format("zun-{}-symbolic", lower);
  // GTK treats a file ending in ".symbolic.png" as symbolic and takes the part before that ending
  // as the icon name, which is why "symbolic" appears twice in the file name.
  const fs::path file = *cache_dir / (name + ".symbolic.png");
  std::error_code error;
  // A file already present is used as it is. Unlike vector_symbolic_icon_in, there is no source
  // file whose time could be compared.
  if (!fs::exists(file, error)) {
    if (!save_symbolic_png(pixbuf_of_svg(*document, kGeneratedIconSize), file)) return std::nullopt;
  }
  return name_if_themed(name);
}

std::optional<std::string> vector_symbolic_icon_in(std::string_view name,
                                                   const std::optional<fs::path>& cache_dir) {
  if (name.empty()) return std::nullopt;
  std::optional<fs::path> svg = zun_spec::assets::find_vector(name);
  if (!svg || !cache_dir) return std::nullopt;
  const std::string icon = icon_file_stem(name) + "-symbolic";
  const fs::path file = *cache_dir / (icon + ".symbolic.png");
  const std::optional<std::int64_t> svg_time = modified_ns(*svg);
  const std::optional<std::int64_t> png_time = modified_ns(file);
  // Draws the PNG again if it is absent, if either time cannot be read, or if the SVG is newer.
  // Equal times count as up to date.
  if (!svg_time || !png_time || *png_time < *svg_time) {
    std::string document;
    GError* error = nullptr;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(svg->c_str(), &contents, &length, &error)) {
      g_clear_error(&error);
      return std::nullopt;
    }
    // The span only borrows the file contents, so they are freed after decoding and not before.
    GRef<GdkPixbuf> pixbuf = vector::decode_svg(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(contents), length),
        kGeneratedIconSize);
    g_free(contents);
    if (!pixbuf || !save_symbolic_png(std::move(pixbuf), file)) return std::nullopt;
  }
  return name_if_themed(icon);
}

std::optional<std::string> blank_symbolic_icon_in(const std::optional<fs::path>& cache_dir) {
  if (!cache_dir) return std::nullopt;
  const std::string name = "zun-blank-symbolic";
  const fs::path file = *cache_dir / (name + ".symbolic.png");
  std::error_code error;
  if (!fs::exists(file, error)) {
    GRef<GdkPixbuf> pixbuf =
        GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize));
    if (!pixbuf) return std::nullopt;
    // A new pixbuf's memory is not cleared, so without this fill the icon could show stray pixels.
    gdk_pixbuf_fill(pixbuf.get(), 0x00000000);
    if (!gdk_pixbuf_savev(pixbuf.get(), file.c_str(), "png", nullptr, nullptr, nullptr))
      return std::nullopt;
    rescan_icon_theme();
  }
  return name_if_themed(name);
}

}  // namespace icons_internal

// --- buttons ---

namespace {

// The image of a button's icon: a built-in symbol through the icon theme, as its generated
// symbolic icon (which GTK draws in the button's colour), else its drawing in the content colour;
// a named file in the content colour.
GtkWidget* button_icon(GtkWidget* button, const std::string& icon) {
  // The content colour comes from the look recorded for this button. With none recorded,
  // icon_image falls back to the theme foreground.
  const std::optional<ButtonLook> look =
      zun_spec::widget_table_get(backend_widget_state().button_looks, button);
  const std::optional<zun_spec::theme::Color> content =
      look ? std::optional<zun_spec::theme::Color>(look->content_color) : std::nullopt;
  if (std::optional<zun_spec::BuiltinSymbol> symbol = symbol_of_icon_name(icon)) {
    if (std::optional<std::string> name = symbol_symbolic_icon(*symbol))
      return gtk_image_new_from_icon_name(name->c_str());
    // Reached when neither the theme nor the cache can supply the symbol. The colour is then fixed
    // in the image and does not follow the button.
    return icon_image(icon, content);
  }
  if (GtkWidget* image = icon_image(icon, content)) return image;
  // A name with no file of its own may still be a plain theme icon, so the theme is asked last.
  if (theme_has_icon(icon)) return gtk_image_new_from_icon_name(icon.c_str());
  return nullptr;
}

}  // namespace

// Replaces the button's whole content and can be called again on the same button. If no icon is
// given or none can be made, the label is shown even when only the icon was wanted, so the button
// is not left blank.
void set_button_content(GtkButton* button, std::string_view label,
                        const std::optional<std::string>& icon, bool icon_only) {
  GtkWidget* widget = GTK_WIDGET(button);
  GtkWidget* image = icon ? button_icon(widget, *icon) : nullptr;
  // Records what was asked for, even when no image was found, so that the content can be built
  // again from the same values.
  zun_spec::widget_table_insert(backend_widget_state().button_icons, widget,
                                ButtonIconPart{std::string(label), icon, icon_only});
  const std::string text(label);
  if (image == nullptr) {
    gtk_button_set_label(button, text.c_str());
    // Clears the tooltip that an earlier icon-only call may have left.
    gtk_widget_set_tooltip_text(widget, nullptr);
    return;
  }
  // Images made from an icon name would otherwise take GTK's default icon size.
  gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
  if (icon_only) {
    gtk_button_set_child(button, image);
    // The label is not visible on an icon-only button, so it is given as the tooltip.
    gtk_widget_set_tooltip_text(widget, text.c_str());
    return;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // Keeps icon and text together in the middle when the button is wider than its content.
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), gtk_label_new(text.c_str()));
  gtk_button_set_child(button, box);
  gtk_widget_set_tooltip_text(widget, nullptr);
}

}  // namespace zun_toolkit_gtk
