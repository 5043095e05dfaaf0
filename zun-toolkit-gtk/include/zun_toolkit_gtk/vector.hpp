#pragma once

// SVG images. Pictures and icons show SVG files as ZunSvgPaintable objects: a GdkPaintable that
// keeps the parsed document and draws it as vectors at whatever size it is given, recoloured in
// its tint when it has one. Where a raster image is needed, SVG bytes are rendered once into a
// pixbuf of a requested size. Failures are logged under zun_toolkit_gtk::vector.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <zun_geometry/color.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk::vector {

// The GType of ZunSvgPaintable (a GObject implementing GdkPaintable), registered on first use.
GType svg_paintable_type();
bool is_svg_paintable(gpointer object);

// Loads the SVG file into a new paintable with the tint. With scale set its intrinsic size is
// scaled so that its larger side is target_size. None when the path is not UTF-8 or holds a NUL,
// when the file does not parse (logged) or when the document has no size (not logged).
GRef<GdkPaintable> load_svg(std::string_view path, const std::optional<zun_geometry::Rgba>& tint,
                            bool scale, double target_size);

// Whether the paintable is a ZunSvgPaintable loaded from exactly that path.
bool paintable_has_source(GdkPaintable* paintable, std::string_view path);

// Replaces the paintable's tint (none: drawn in its own colours) and invalidates its contents.
void set_paintable_tint(GdkPaintable* paintable, const std::optional<zun_geometry::Rgba>& tint);

// The paintable's tint; none for an untinted paintable or another kind of paintable.
std::optional<zun_geometry::Rgba> paintable_tint(GdkPaintable* paintable);

// The intrinsic size the paintable was loaded with, in pixels (0 x 0 for other paintables).
struct IntrinsicSize {
  double width = 0.0;
  double height = 0.0;
};
IntrinsicSize paintable_intrinsic_size(GdkPaintable* paintable);

// Renders SVG bytes into a pixbuf whose larger side is size pixels (the other at least 1). None
// when the bytes do not parse, have no size or do not render (logged).
GRef<GdkPixbuf> decode_svg(std::span<const std::uint8_t> document, std::int32_t size);

// The straight-alpha RGBA bytes of premultiplied cairo ARGB32 pixels (native-endian words), one
// row of width pixels: colour channels are divided by alpha, rounded, at most 255.
void unpremultiply_row(const std::uint8_t* argb, std::uint8_t* rgba, int width);

}  // namespace zun_toolkit_gtk::vector
