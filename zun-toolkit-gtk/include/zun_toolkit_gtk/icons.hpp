#pragma once

// Icons and images: pictures of image elements, small recoloured icons beside text, theme icon
// names for the built-in symbols (with symbolic PNGs generated into a per-user icon cache when
// the theme has none), and the content of buttons with an icon. Images are found by name through
// the framework's asset lookup (image and vector files) and the packaged resources under
// "/zun/images/". Every failure ends in no image or no icon name; callers fall back to their
// label or leave the picture as it was.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtk/gtk.h>

#include <zun_geometry/color.hpp>
#include <zun_spec/symbols.hpp>
#include <zun_spec/theme.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// What a picture shows: a name (looked up as vector file, packaged resource or image file),
// encoded image bytes (PNG, JPEG and the like), or an image held in the image table.
struct ImageHandle {
  std::uint64_t handle = 0;
};
using EncodedImage = std::shared_ptr<const std::vector<std::uint8_t>>;
using ImageSource = std::variant<std::string, EncodedImage, ImageHandle>;

// The colour symbolic images take without a tint of their own: white in the dark style, else
// (26, 26, 26).
zun_geometry::Rgba theme_foreground_tint();

// Sets the colour of every pixel of a pixbuf with an alpha channel, keeping its alpha.
void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// A copy of the texture with every pixel in the tint's colour (its alpha unused) and its own
// alpha, premultiplied; none for a texture of no width or height.
GRef<GdkTexture> recolor_texture(GdkTexture* texture, const zun_geometry::Rgba& tint);

// Shows the source in the picture, in the tint when one is given or, for a symbolic image
// without one, in the theme's foreground colour. An SVG keeps its paintable across calls for the
// same path, only its tint changes. Untinted names are looked up as vector file, packaged
// resource, image file; tinted ones as vector file, image file, packaged resource. An empty or
// unknown name, or bytes that do not decode, leave the picture as it is.
void set_picture_image(GtkPicture* picture, const ImageSource& source,
                       const std::optional<zun_spec::theme::Color>& tint, bool symbolic);
void set_picture_image_plain(GtkPicture* picture, const ImageSource& source);

// Shows an image entry in its picture: its source in its tint, or in the theme's foreground
// colour in the symbolic mode (set_picture_image). Run again after a theme change.
struct ImageContent;
void show_image_content(GtkPicture* picture, const ImageContent& content);

// A 20-pixel image of the named vector or image file, recoloured in the tint (else the theme's
// foreground colour); null when there is no such file or it does not load. A new floating
// GtkImage.
GtkWidget* icon_image(std::string_view name, const std::optional<zun_spec::theme::Color>& tint);

// A 20-pixel image of the symbol's own drawing in the theme's foreground colour; null for a
// symbol without one. A new floating widget.
GtkWidget* symbol_image(zun_spec::BuiltinSymbol symbol);

// The first of the symbol's theme icon candidates that the display's icon theme has; none
// without a display or a candidate.
std::optional<std::string> symbol_icon_name(zun_spec::BuiltinSymbol symbol);

// The built-in symbol whose framework icon name ("zun_symbol_zoom_in") this is, or none.
std::optional<zun_spec::BuiltinSymbol> symbol_of_icon_name(std::string_view name);

// The per-user directory generated icons are written to and found through the icon theme:
// <cache>/zun/symbolic/<16 hex digits of the executable's path>, where <cache> is
// XDG_CACHE_HOME when absolute, else $HOME/.cache. Made and added to the display's icon theme
// on first use in a thread; none without a base, an executable path, the directory or a display.
std::optional<std::filesystem::path> icon_cache_dir();

// Icon names for list rows and stack pages: the symbol's theme icon, else a symbolic PNG made
// from its drawing ("zun-zoomin-symbolic"); an image name's vector as a symbolic PNG, made again
// when the SVG is newer ("<name>-symbolic", the name's bytes outside [A-Za-z0-9_-] replaced by
// "_"); a transparent 20-pixel icon ("zun-blank-symbolic") for pages without one. None on any
// failure.
std::optional<std::string> symbol_symbolic_icon(zun_spec::BuiltinSymbol symbol);
std::optional<std::string> vector_symbolic_icon(std::string_view name);
std::optional<std::string> blank_symbolic_icon();

// Makes the display's icon theme see files added to its search path since it last looked.
void rescan_icon_theme();

// The content of a button with an icon: the icon (a built-in symbol by its framework icon name
// through the icon theme, its generated symbolic icon or its drawing; a named file in the
// button's content colour) alone with the label as its tooltip when icon_only, else beside the
// label. Without an icon that can be shown the label alone. Remembered, so that it can be
// rebuilt in a new content colour.
void set_button_content(GtkButton* button, std::string_view label,
                        const std::optional<std::string>& icon, bool icon_only);

}  // namespace zun_toolkit_gtk
