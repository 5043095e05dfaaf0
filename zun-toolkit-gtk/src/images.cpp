// The image table and the image services: decoding with GDK, encoding with GDK's and
// gdk-pixbuf's savers, and export of drawing commands through the cairo painter to image and PDF
// surfaces.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include <cairo-pdf.h>
#include <cairo.h>

#include <zun/guarded_cell.hpp>
#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/capture.hpp>
#include <zun_spec/paint.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/painter.hpp>

namespace zun_toolkit_gtk {

namespace tree = zun_core::tree;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Maps an image handle to its texture, pixbuf and info, with at most one entry per handle. The
// cell is borrowed just for a lookup or a change of the map: decoding, encoding and drawing run
// with no borrow held, so whatever they call may use the table again.
struct ImageTable {
  zun::GuardedCell<std::unordered_map<std::uint64_t, ImageEntry>> entries;
};

ImageTable& image_table() {
  return zun_core::tree::thread_block<ImageTable>();
}

// Pixels per point at which a PDF page's rasterised effects (blurred shadows) are drawn, and
// the same for an image, whose context is already scaled to its pixels.
constexpr double kPdfRasterFactor = 4.0;
constexpr double kImageRasterFactor = 1.0;

// The alpha byte of an info record has three values: 0 for no alpha, 1 for alpha and 2 for no
// image at all. The third must stay distinct from the other two, since it is the one sign that the
// rest of the record means nothing.
constexpr std::uint8_t kAbsentAlpha = 2;
// Three doubles of 8 bytes each fill bytes 0 to 23 of the record, so the format byte is at 24 and
// the alpha byte follows at 25.
constexpr std::size_t kFormatOffset = 24;
constexpr std::size_t kAlphaOffset = 25;

// The bytes of a GBytes, copied; the GBytes is released.
Bytes take_bytes(GBytes* bytes) {
  // The pointer from g_bytes_get_data belongs to the GBytes, so the copy has to be made before the
  // unref below. The argument must not be null; encode_held_image checks that before it calls.
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  Bytes out(data, data + size);
  g_bytes_unref(bytes);
  return out;
}

std::string cairo_text(cairo_status_t status) {
  return cairo_status_to_string(status);
}

// The event goes out with kNoTarget, so it is the request id inside it, not a node, that ties an
// answer to its request.
void answer(zun_core::NativeEvent event) {
  dispatch_native_event(zun_core::kNoTarget, std::move(event));
}

// --- encoding through the pixbuf's savers ---

const char* pixbuf_type(ImageFormat format) {
  // Null stands for a format that has no saver here; save_pixbuf turns it into NotEncodable, so
  // callers can pass the result on without a check.
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpeg";
    case ImageFormat::Bmp:
      return "bmp";
    case ImageFormat::Tiff:
      return "tiff";
    default:
      return nullptr;
  }
}

// The pixbuf scaled down to fit in the maximum size, keeping its proportions; the pixbuf itself
// when it fits (or has no size to scale); none when scaling failed.
GRef<GdkPixbuf> fitted(GRef<GdkPixbuf> pixbuf, const tree::Size& max_size) {
  const double width = gdk_pixbuf_get_width(pixbuf.get());
  const double height = gdk_pixbuf_get_height(pixbuf.get());
  // Written as a negated test so that a zero size leaves here, before it can be a divisor below.
  if (!(width > 0.0 && height > 0.0)) return pixbuf;
  // fmin takes the other quotient where one is NaN.
  const double ratio = std::fmin(max_size.width / width, max_size.height / height);
  // The image is shrunk but not enlarged. A ratio of NaN, when both quotients are NaN, also fails
  // the comparison and leaves the pixbuf as it is.
  if (!(ratio < 1.0)) return pixbuf;
  // A 400 by 200 image with a maximum of 100 by 100 has the ratio min(0.25, 0.5) = 0.25 and
  // becomes 100 by 50. A 1000 by 1 image has the ratio 0.1, its height rounds to 0 and is raised
  // to 1, because a pixbuf cannot have an empty side.
  const int scaled_width = std::max(zun::sat_cast<int>(std::round(width * ratio)), 1);
  const int scaled_height = std::max(zun::sat_cast<int>(std::round(height * ratio)), 1);
  return GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(pixbuf.get(), scaled_width, scaled_height, GDK_INTERP_BILINEAR));
}

// Scales the pixbuf if a maximum size is given, then has gdk-pixbuf write it to memory and copies
// the result. A missing pixbuf, an unknown type, failed scaling and a failed save all come back as
// NotEncodable; the saver's own message is dropped.
zun::Result<Bytes, EncodeFailure> save_pixbuf(GRef<GdkPixbuf> pixbuf, const char* type,
                                              const EncodeOptions& options) {
  if (!pixbuf || type == nullptr) return zun::Err(EncodeFailure::NotEncodable);
  if (options.max_size) {
    pixbuf = fitted(std::move(pixbuf), *options.max_size);
    if (!pixbuf) return zun::Err(EncodeFailure::NotEncodable);
  }
  // The values list points into this string, so it is declared outside the branch that fills it
  // and lives until the save is done.
  std::string quality;
  std::vector<char*> keys;
  std::vector<char*> values;
  // The quality is a fraction from 0 to 1, and the saver wants a whole percentage as text: 0.85
  // becomes "85", and 1.7 is clamped and becomes "100". Without a quality the saver uses its own
  // default, and for other formats the option is ignored.
  if (options.format == ImageFormat::Jpeg && options.quality) {
    quality = std::to_string(
        zun::sat_cast<int>(std::round(std::clamp(*options.quality, 0.0, 1.0) * 100.0)));
    keys.push_back(const_cast<char*>("quality"));
    values.push_back(quality.data());
  }
  // The saver finds the end of both lists by a null entry, so they need one even when there are no
  // options. For a JPEG at 0.85 the lists are "quality", null and "85", null.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_bufferv(pixbuf.get(), &buffer, &size, type, keys.data(), values.data(),
                                  &error)) {
    g_clear_error(&error);
    g_free(buffer);
    return zun::Err(EncodeFailure::NotEncodable);
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(buffer);
  Bytes out(data, data + size);
  // The buffer was allocated by GLib and is released with g_free, once its bytes have been copied
  // out.
  g_free(buffer);
  return zun::Ok(std::move(out));
}

// --- PDF output ---

// The PDF surface's output: everything cairo writes is appended to the buffer.
cairo_status_t append_to_buffer(void* closure, const unsigned char* data,
                                unsigned int length) noexcept {
  // Cairo is C code and calls this from inside its own functions, so no exception may leave it. A
  // failure is returned as a status instead, which cairo keeps on the surface, where render_pdf's
  // checks find it.
  try {
    static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
using SurfaceHolder = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
struct ContextDeleter {
  void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
using ContextHolder = std::unique_ptr<cairo_t, ContextDeleter>;

void paint_commands(cairo_t* cr, const std::vector<zun_spec::paint::DrawCommand>& commands,
                    double raster_factor) {
  // The encoded list owns the records and texts handed to paint_tree, so it has to be a local that
  // lives until the painting is done.
  const zun_spec::paint::PaintList list = zun_spec::paint::encode_commands(commands);
  paint_tree(cr, list.records, list.texts, raster_factor);
}

}  // namespace

// --- the image table ---

void insert_image(std::uint64_t handle, ImageEntry entry) {
  // The replaced entry is released after the borrow: dropping a texture may run GTK code.
  std::optional<ImageEntry> replaced;
  {
    // A new handle gets an empty entry from try_emplace. For a known handle the old entry is first
    // moved out to the outer variable, so the assignment below does not release its texture while
    // the table is borrowed.
    auto entries = image_table().entries.write();
    auto [it, inserted] = entries->try_emplace(handle);
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(entry);
  }
}

// The caller gets a reference of its own, taken while the table is borrowed, so the pixbuf stays
// valid if the image is released or replaced later. An unknown handle gives an empty reference.
GRef<GdkPixbuf> image_pixbuf(std::uint64_t handle) {
  auto entries = image_table().entries.read();
  auto it = entries->find(handle);
  if (it == entries->end()) return {};
  return GRef<GdkPixbuf>::retain(it->second.pixbuf.get());
}

GRef<GdkTexture> image_texture(std::uint64_t handle) {
  auto entries = image_table().entries.read();
  auto it = entries->find(handle);
  if (it == entries->end()) return {};
  return GRef<GdkTexture>::retain(it->second.texture.get());
}

// Returns a copy, so nothing in the result points into the table once the borrow ends.
std::optional<ImageInfo> image_info(std::uint64_t handle) {
  auto entries = image_table().entries.read();
  auto it = entries->find(handle);
  if (it == entries->end()) return std::nullopt;
  return it->second.info;
}

// Releasing an unknown handle does nothing, so a second release of the same handle does no harm.
// References handed out earlier keep their objects alive.
void release_image(std::uint64_t handle) {
  std::optional<ImageEntry> released;  // dropped after the borrow, as in insert_image
  {
    auto entries = image_table().entries.write();
    auto it = entries->find(handle);
    if (it == entries->end()) return;
    released = std::move(it->second);
    entries->erase(it);
  }
}

// Packs the info into the fixed byte record that image_info_from_record reads back; a change of
// layout has to be made in both. With no info, all bytes are zero but the alpha byte, which is 2.
tree::ImageInfo image_info_record(const std::optional<ImageInfo>& info) {
  tree::ImageInfo record{};
  if (!info) {
    record[kAlphaOffset] = kAbsentAlpha;
    return record;
  }
  const double sizes[3] = {info->width, info->height, info->scale};
  // The record is an array of bytes, so the doubles are copied in with memcpy rather than written
  // through a cast pointer, which would break the aliasing and alignment rules.
  std::memcpy(record.data(), sizes, sizeof sizes);
  record[kFormatOffset] = static_cast<std::uint8_t>(info->format);
  record[kAlphaOffset] = info->has_alpha ? 1 : 0;
  return record;
}

std::optional<ImageInfo> image_info_from_record(const tree::ImageInfo& record) {
  // The absent mark is tested first, because 2 would otherwise count as having alpha in the test
  // against 0 below.
  if (record[kAlphaOffset] == kAbsentAlpha) return std::nullopt;
  double sizes[3];
  std::memcpy(sizes, record.data(), sizeof sizes);
  return ImageInfo{sizes[0], sizes[1], sizes[2], static_cast<ImageFormat>(record[kFormatOffset]),
                   record[kAlphaOffset] != 0};
}

// These are the four formats that encode_held_image can write, and the same four that pixbuf_type
// names; a format added to one belongs in all three.
std::vector<std::uint8_t> image_formats() {
  return {static_cast<std::uint8_t>(ImageFormat::Png), static_cast<std::uint8_t>(ImageFormat::Jpeg),
          static_cast<std::uint8_t>(ImageFormat::Tiff),
          static_cast<std::uint8_t>(ImageFormat::Bmp)};
}

// --- decoding ---

zun::Result<ImageInfo, std::string> decode_into_table(std::uint64_t handle,
                                                      std::span<const std::uint8_t> bytes) {
  // g_bytes_new copies the input, so the caller's bytes need to last just for this call.
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_from_bytes(data, &error));
  g_bytes_unref(data);
  // On failure nothing is stored, and an image already held under the handle stays there.
  if (!texture) {
    std::string text = error != nullptr ? error->message : "the bytes are not an image";
    g_clear_error(&error);
    return zun::Err(std::move(text));
  }
  GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_get_from_texture(texture.get()));
  // The info is read from the texture and pixbuf before both are moved into the table below. The
  // scale is 1, so width and height are plain pixels. If no pixbuf could be made, the image is
  // taken to have alpha.
  const ImageInfo info{static_cast<double>(gdk_texture_get_width(texture.get())),
                       static_cast<double>(gdk_texture_get_height(texture.get())), 1.0,
                       zun_spec::image::sniff_format(bytes),
                       !pixbuf || gdk_pixbuf_get_has_alpha(pixbuf.get())};
  insert_image(handle, ImageEntry{std::move(texture), std::move(pixbuf), info});
  return zun::Ok(info);
}

// Decodes during the call and sends one answer, with the handle on success or the error text on
// failure. The image is in the table before the answer goes out, so a receiver can use the handle
// at once.
void decode_image(std::uint64_t request_id, std::uint64_t handle,
                  std::span<const std::uint8_t> bytes) {
  zun::Result<ImageInfo, std::string> decoded = decode_into_table(handle, bytes);
  answer(zun_core::ImageDecoded{
      request_id, decoded.ok() ? zun_core::ImageHandleResult(zun::Ok(handle))
                               : zun_core::ImageHandleResult(zun::Err(decoded.error()))});
}

// --- encoding ---

std::string_view encode_failure_text(EncodeFailure failure) {
  switch (failure) {
    case EncodeFailure::NotEncodable:
      return "the image could not be encoded in that format";
    case EncodeFailure::NoImage:
      return "no image is held under that handle";
  }
  // Reached by a value that is none of the enumerators. The switch has no default, so a compiler
  // can warn when a new enumerator lacks its text.
  return "the image could not be encoded";
}

// Copies the references out under a short borrow, then encodes without it. With no maximum size,
// PNG and TIFF are written by GDK straight from the texture, so they need no pixbuf; JPEG and BMP
// go through the pixbuf.
zun::Result<Bytes, EncodeFailure> encode_held_image(std::uint64_t handle,
                                                    const EncodeOptions& options) {
  GRef<GdkTexture> texture;
  GRef<GdkPixbuf> pixbuf;
  {
    auto entries = image_table().entries.read();
    auto it = entries->find(handle);
    if (it == entries->end()) return zun::Err(EncodeFailure::NoImage);
    texture = it->second.texture;
    pixbuf = it->second.pixbuf;
  }
  if (!options.max_size) {
    GBytes* saved = nullptr;
    switch (options.format) {
      case ImageFormat::Png:
        saved = gdk_texture_save_to_png_bytes(texture.get());
        break;
      case ImageFormat::Tiff:
        saved = gdk_texture_save_to_tiff_bytes(texture.get());
        break;
      case ImageFormat::Jpeg:
      case ImageFormat::Bmp:
        return save_pixbuf(std::move(pixbuf), pixbuf_type(options.format), options);
      default:
        return zun::Err(EncodeFailure::NotEncodable);
    }
    if (saved == nullptr) return zun::Err(EncodeFailure::NotEncodable);
    return zun::Ok(take_bytes(saved));
  }
  // Scaling is done on pixbufs, so with a maximum size every format takes this way, even when the
  // image already fits. A format with no saver gets a null type and fails as NotEncodable.
  return save_pixbuf(std::move(pixbuf), pixbuf_type(options.format), options);
}

void encode_image(std::uint64_t request_id, std::uint64_t handle, const EncodeOptions& options) {
  zun::Result<Bytes, EncodeFailure> encoded = encode_held_image(handle, options);
  answer(zun_core::ImageEncoded{
      request_id, encoded.ok() ? zun_core::ImageResult(zun::Ok(std::move(encoded).value()))
                               : zun_core::ImageResult(
                                     zun::Err(std::string(encode_failure_text(encoded.error()))))});
}

// --- export ---

zun::Result<ImageInfo, std::string> export_into_table(std::uint64_t handle,
                                                      const tree::ExportPage& drawing,
                                                      double scale) {
  const zun_spec::PixelSize size =
      zun_spec::scaled_pixel_size(drawing.width, drawing.height, scale);
  // The sides are unsigned but cairo and GDK take int, so a side above 2147483647 is refused
  // before the casts, which would turn it negative.
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (size.width > kMaxSide || size.height > kMaxSide)
    return zun::Err(std::string("number too large to fit in target type"));
  const auto width = static_cast<int>(size.width);
  const auto height = static_cast<int>(size.height);
  // GDK has no texture without pixels.
  if (width == 0 || height == 0) return zun::Err(std::string("the image has no pixels"));

  SurfaceHolder surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // Cairo does not return null on failure but a surface in an error state, for example for a side
  // beyond its own limit, so the status has to be asked for.
  if (cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
    return zun::Err(cairo_text(status));
  {
    ContextHolder cr(cairo_create(surface.get()));
    // The commands are in points and the surface in pixels: at a scale of 2, the point (10, 10) is
    // drawn at pixel (20, 20).
    cairo_scale(cr.get(), scale, scale);
    paint_commands(cr.get(), drawing.commands, kImageRasterFactor);
    // A cairo context keeps its first error and ignores later drawing, so one check after all
    // commands covers each of them.
    if (cairo_status_t status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS)
      return zun::Err(cairo_text(status));
  }
  // Cairo may hold back drawing, so it is flushed before the pixels are read directly.
  cairo_surface_flush(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  if (stride < 0) return zun::Err(std::string("number too small to fit in target type"));
  const unsigned char* pixels = cairo_image_surface_get_data(surface.get());
  if (pixels == nullptr) return zun::Err(std::string("the image surface has no pixel data"));

  // Cairo's ARGB32 is GDK's default format: premultiplied BGRA in memory on little-endian.
  GBytes* copy = g_bytes_new(pixels, static_cast<gsize>(height) * static_cast<gsize>(stride));
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(
      gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, copy, static_cast<gsize>(stride)));
  g_bytes_unref(copy);
  GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_get_from_texture(texture.get()));
  // The size stored is in pixels, with the scale beside it to get back to points. The image came
  // from drawing and not from a file, so its format is Unknown, and its surface has an alpha
  // channel.
  const ImageInfo info{static_cast<double>(width), static_cast<double>(height), scale,
                       ImageFormat::Unknown, true};
  insert_image(handle, ImageEntry{std::move(texture), std::move(pixbuf), info});
  return zun::Ok(info);
}

void export_image(std::uint64_t request_id, std::uint64_t handle, const tree::ExportPage& drawing,
                  double scale) {
  zun::Result<ImageInfo, std::string> exported = export_into_table(handle, drawing, scale);
  answer(zun_core::ImageExported{
      request_id, exported.ok() ? zun_core::ImageHandleResult(zun::Ok(handle))
                                : zun_core::ImageHandleResult(zun::Err(exported.error()))});
}

zun::Result<Bytes, std::string> render_pdf(const tree::PdfExport& document) {
  // Cairo takes any page size and writes it into the document, where a page of no area, a
  // negative or a NaN size makes a broken PDF: those are refused as cairo refuses image sizes.
  for (const tree::ExportPage& page : document.pages) {
    // All pages are checked before anything is drawn, so one bad page fails the whole document.
    // The sizes must be finite and above zero; NaN fails the test too.
    if (!(std::isfinite(page.width) && std::isfinite(page.height) && page.width > 0.0 &&
          page.height > 0.0))
      return zun::Err(cairo_text(CAIRO_STATUS_INVALID_SIZE));
  }
  // Declared before the surface, so it is destroyed after it: on an early return cairo may still
  // write to the buffer while the surface is being destroyed.
  Bytes buffer;
  // Cairo wants a page size when the surface is made, even with no pages, when 1 by 1 is used. The
  // loop below sets each page's size again, the first one's included.
  const double first_width = document.pages.empty() ? 1.0 : document.pages.front().width;
  const double first_height = document.pages.empty() ? 1.0 : document.pages.front().height;
  SurfaceHolder surface(
      cairo_pdf_surface_create_for_stream(&append_to_buffer, &buffer, first_width, first_height));
  auto surface_failure = [&surface]() -> std::optional<std::string> {
    cairo_status_t status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) return std::nullopt;
    return cairo_text(status);
  };
  if (auto failure = surface_failure()) return zun::Err(std::move(*failure));

  if (document.title)
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                   document.title->c_str());
  if (document.author)
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR,
                                   document.author->c_str());
  if (auto failure = surface_failure()) return zun::Err(std::move(*failure));

  for (const tree::ExportPage& page : document.pages) {
    // The size applies to the current page and has to be set before anything is drawn on it. That
    // holds here because the page before was ended by cairo_show_page.
    cairo_pdf_surface_set_size(surface.get(), page.width, page.height);
    if (auto failure = surface_failure()) return zun::Err(std::move(*failure));
    ContextHolder cr(cairo_create(surface.get()));
    if (cairo_status_t status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS)
      return zun::Err(cairo_text(status));
    paint_commands(cr.get(), page.commands, kPdfRasterFactor);
    cairo_show_page(cr.get());
    if (cairo_status_t status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS)
      return zun::Err(cairo_text(status));
  }
  // Finishing writes the rest of the document through append_to_buffer, so the buffer is complete
  // only after this, and a failed write at the end shows up in the check below.
  cairo_surface_finish(surface.get());
  if (auto failure = surface_failure()) return zun::Err(std::move(*failure));
  surface.reset();
  return zun::Ok(std::move(buffer));
}

void export_pdf(std::uint64_t request_id, const tree::PdfExport& document) {
  zun::Result<Bytes, std::string> rendered = render_pdf(document);
  answer(zun_core::PdfExported{
      request_id, rendered.ok() ? zun_core::ImageResult(zun::Ok(std::move(rendered).value()))
                                : zun_core::ImageResult(zun::Err(rendered.error()))});
}

// --- the backend's operations ---

void GtkBackend::decode_image(std::shared_ptr<const tree::ImageRequest> request) {
  // Without a request there is no request id to answer under, so nothing is sent. The same holds
  // for the other operations that take a request.
  if (!request) return;
  zun_toolkit_gtk::decode_image(request->request_id, request->image_handle, request->bytes);
}

tree::ImageInfo GtkBackend::image_info(std::uint64_t handle) {
  // Inside the member, the plain name would find the member itself, so the free function is called
  // with its namespace.
  return image_info_record(zun_toolkit_gtk::image_info(handle));
}

void GtkBackend::encode_image(std::shared_ptr<const tree::EncodeRequest> request) {
  if (!request) return;
  zun_toolkit_gtk::encode_image(
      request->request_id, request->image_handle,
      EncodeOptions{request->format, request->quality, request->max_size});
}

std::vector<std::uint8_t> GtkBackend::image_formats() {
  return zun_toolkit_gtk::image_formats();
}

void GtkBackend::release_image(std::uint64_t handle) {
  zun_toolkit_gtk::release_image(handle);
}

void GtkBackend::export_image(std::shared_ptr<const tree::ExportRequest> request) {
  if (!request) return;
  const auto* image = std::get_if<tree::ImageExport>(&request->output);
  // A request holding the other kind of output is still answered, with an error under its id, so
  // the requester is not left waiting.
  if (image == nullptr) {
    answer(zun_core::ImageExported{request->request_id,
                                   zun::Err(std::string("the request is not an image export"))});
    return;
  }
  zun_toolkit_gtk::export_image(request->request_id, image->image_handle, image->drawing,
                                image->scale);
}

void GtkBackend::export_pdf(std::shared_ptr<const tree::ExportRequest> request) {
  if (!request) return;
  const auto* document = std::get_if<tree::PdfExport>(&request->output);
  if (document == nullptr) {
    answer(zun_core::PdfExported{request->request_id,
                                 zun::Err(std::string("the request is not a PDF export"))});
    return;
  }
  zun_toolkit_gtk::export_pdf(request->request_id, *document);
}

}  // namespace zun_toolkit_gtk
