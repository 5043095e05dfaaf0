#pragma once

// The images the backend holds for the framework: a per-thread table from the framework's image
// handle to a texture, the pixbuf made from it (when one could be made) and the image's
// description. Decoding and exporting fill it; the painter draws its pixbufs and pictures show
// its textures. Main thread only; the table is a borrow-guarded cell, never borrowed across a
// call out.

#include <cstdint>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// The format an image came in; None for images made here (exports) and unknown formats.
enum class ImageFormat : std::uint8_t {
  Png = 0,
  Jpeg = 1,
  Webp = 2,
  Gif = 3,
  Bmp = 4,
  Tiff = 5,
  Heif = 6,
  None = 255,
};

// A held image's description: its size in pixels, the scale it was made at (1 for decoded
// images, the export scale for exported ones), its format and whether it has an alpha channel.
struct ImageInfo {
  double width = 0.0;
  double height = 0.0;
  double scale = 1.0;
  ImageFormat format = ImageFormat::None;
  bool has_alpha = false;
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

struct ImageEntry {
  GRef<GdkTexture> texture;
  GRef<GdkPixbuf> pixbuf;  // none when no pixbuf could be made from the texture
  ImageInfo info;
};

// Holds the entry under the handle, replacing (and releasing) what was held there.
void insert_image(std::uint64_t handle, ImageEntry entry);

// The pixbuf held under the handle (a new reference); none without an entry or a pixbuf.
GRef<GdkPixbuf> image_pixbuf(std::uint64_t handle);

// The texture held under the handle (a new reference); none without an entry.
GRef<GdkTexture> image_texture(std::uint64_t handle);

}  // namespace zun_toolkit_gtk
