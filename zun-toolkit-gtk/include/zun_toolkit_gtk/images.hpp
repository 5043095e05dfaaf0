#pragma once

// The images the backend holds for the framework, and its image services.
//
// Held images live in a per-thread table from the framework's image handle to a texture, the
// pixbuf made from it (when one could be made) and the image's description. Decoding and image
// export fill it; encoding and describing read it; the painter draws its pixbufs and pictures
// show its textures. The table is a borrow-guarded cell, never borrowed across a call out.
//
// The services (decode, encode, image export, PDF export) do their work at once, on the main
// thread, and answer by a native event to the application (zun_core::kNoTarget): ImageDecoded,
// ImageEncoded, ImageExported and PdfExported with the request's id. Every failure is such an
// answer, with a text; nothing is thrown or logged, and a failed request leaves the table as it
// was.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <zun/result.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/image.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// The format an image came in; Unknown for images made here (exports) and unknown formats.
using zun_spec::image::ImageFormat;

// A held image's description: its size in pixels, the scale it was made at (1 for decoded
// images, the export scale for exported ones), its format and whether it has an alpha channel.
struct ImageInfo {
  double width = 0.0;
  double height = 0.0;
  double scale = 1.0;
  ImageFormat format = ImageFormat::Unknown;
  bool has_alpha = false;
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

struct ImageEntry {
  GRef<GdkTexture> texture;
  GRef<GdkPixbuf> pixbuf;  // none when no pixbuf could be made from the texture
  ImageInfo info;
};

// --- the image table ---

// Holds the entry under the handle, replacing (and releasing) what was held there.
void insert_image(std::uint64_t handle, ImageEntry entry);

// The pixbuf held under the handle (a new reference); none without an entry or a pixbuf.
GRef<GdkPixbuf> image_pixbuf(std::uint64_t handle);

// The texture held under the handle (a new reference); none without an entry. Image widgets
// show held images through it.
GRef<GdkTexture> image_texture(std::uint64_t handle);

// The description of the image held under the handle; none when nothing is held there.
std::optional<ImageInfo> image_info(std::uint64_t handle);

// Removes the entry and releases its texture and pixbuf; an unknown handle is ignored.
void release_image(std::uint64_t handle);

// The description as the framework's 32-byte record (zun_core::tree::ImageInfo), and back; no
// description is the absent record (has-alpha 2, every other byte 0).
zun_core::tree::ImageInfo image_info_record(const std::optional<ImageInfo>& info);
std::optional<ImageInfo> image_info_from_record(const zun_core::tree::ImageInfo& record);

// The formats held images can be encoded in, in the order the framework is told them: PNG,
// JPEG, TIFF, BMP.
std::vector<std::uint8_t> image_formats();

// --- decoding ---

// Decodes the bytes (any format GDK reads) and holds the image under the handle with its
// description (scale 1, the format its signature tells). Bytes that are not an image fail with
// the decoder's text and leave what the handle held.
zun::Result<ImageInfo, std::string> decode_into_table(std::uint64_t handle,
                                                      std::span<const std::uint8_t> bytes);

// The same, answered by ImageDecoded (the handle, or the failure's text).
void decode_image(std::uint64_t request_id, std::uint64_t handle,
                  std::span<const std::uint8_t> bytes);

// --- encoding ---

// Why an encoding failed; the numbers are the framework's failure codes.
enum class EncodeFailure : std::uint8_t {
  NotEncodable = 1,  // the format cannot be written, or writing it failed
  NoImage = 3,       // nothing is held under the handle
};

// The answer's text for a failure.
std::string_view encode_failure_text(EncodeFailure failure);

struct EncodeOptions {
  ImageFormat format = ImageFormat::Png;
  std::optional<double> quality{};  // JPEG only: 0 to 1, saved as a percentage
  std::optional<zun_core::tree::Size> max_size{};
};

// The held image encoded: PNG and TIFF through GDK's own savers, JPEG and BMP (and every format
// when a maximum size scales the image down) through the pixbuf's.
zun::Result<std::vector<std::uint8_t>, EncodeFailure> encode_held_image(
    std::uint64_t handle, const EncodeOptions& options);

// The same, answered by ImageEncoded (the bytes, or the failure's text).
void encode_image(std::uint64_t request_id, std::uint64_t handle, const EncodeOptions& options);

// --- export ---

// Renders the drawing at the scale into an image of ceil(width x scale) by ceil(height x scale)
// pixels (premultiplied BGRA) and holds it under the handle with the description (W, H, scale,
// no format, alpha). Sizes past the signed 32-bit range fail with "number too large to fit in
// target type", cairo's failures with cairo's text.
zun::Result<ImageInfo, std::string> export_into_table(std::uint64_t handle,
                                                      const zun_core::tree::ExportPage& drawing,
                                                      double scale);

// The same, answered by ImageExported (the handle, or the failure's text).
void export_image(std::uint64_t request_id, std::uint64_t handle,
                  const zun_core::tree::ExportPage& drawing, double scale);

// The pages as one PDF document of pages of their sizes in points, with the title and author in
// its metadata; no page gives a document of one 1 x 1 point surface with no page drawn. Effects
// the painter rasterises are drawn at 4 pixels per point. The first cairo failure ends the
// export with cairo's text.
zun::Result<std::vector<std::uint8_t>, std::string> render_pdf(
    const zun_core::tree::PdfExport& document);

// The same, answered by PdfExported (the bytes, or the failure's text).
void export_pdf(std::uint64_t request_id, const zun_core::tree::PdfExport& document);

}  // namespace zun_toolkit_gtk
