/*
 * Draws SVG files through librsvg, either as a GdkPaintable that renders afresh at each snapshot
 * or as a pixbuf decoded once at a fixed size. load_svg parses the file, works out its size with
 * document_size and fills the private state of a new paintable; the GDK interface functions then
 * read that state. The tint is the one part that changes later, and set_paintable_tint announces
 * the change. decode_svg shares the size rule but keeps no state, and converts cairo's
 * premultiplied pixels row by row for the pixbuf.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <librsvg/rsvg.h>

#include <zun/guarded_cell.hpp>
#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/vector.hpp>

namespace zun_toolkit_gtk::vector {

namespace {

constexpr const char* kTarget = "zun_toolkit_gtk::vector";
constexpr const char* kDrawTarget = "zun_toolkit_gtk::vector::imp";

// Made with the instance and deleted in finalize. load_svg fills it after construction, so a
// paintable created in another way has no document and draws nothing.
struct Private {
  zun::GuardedCell<std::string> source_path;
  zun::GuardedCell<GRef<RsvgHandle>> document;
  // The size after load_svg has applied its scale factor, kept unrounded; this is not necessarily
  // the size written in the document.
  double intrinsic_width = 0.0;
  double intrinsic_height = 0.0;
  std::optional<zun_geometry::Rgba> tint;
};

struct ZunSvgPaintable {
  GObject parent;
  Private* priv;
};

struct ZunSvgPaintableClass {
  GObjectClass parent_class;
};

GObjectClass* parent_class = nullptr;

Private* private_of(gpointer object) {
  return reinterpret_cast<ZunSvgPaintable*>(object)->priv;
}

void paintable_snapshot(GdkPaintable* paintable, GdkSnapshot* snapshot, double width,
                        double height) {
  zun_process::ffi_guard([&] {
    // The negated comparisons turn away NaN as well as zero and negative sizes.
    if (!GTK_IS_SNAPSHOT(snapshot) || !(width > 0.0) || !(height > 0.0)) return;
    Private* p = private_of(paintable);
    // Takes its own reference, so the handle stays alive for the whole rendering without a read
    // guard being held.
    GRef<RsvgHandle> document = *p->document.read();
    if (!document || !(p->intrinsic_width > 0.0) || !(p->intrinsic_height > 0.0)) return;
    GtkSnapshot* gtk_snapshot = GTK_SNAPSHOT(snapshot);
    const std::optional<zun_geometry::Rgba> tint = p->tint;
    if (tint) {
      // Every pixel takes the tint's colour and keeps its own alpha, scaled by the tint's.
      float values[16] = {};
      // GTK computes matrix times colour plus offset. With only the alpha entry set, the source
      // colour drops out: an opaque red tint at alpha 0.5 turns a pixel of alpha 0.8 into red at
      // alpha 0.4.
      values[15] = static_cast<float>(tint->alpha);
      graphene_matrix_t matrix;
      graphene_matrix_init_from_float(&matrix, values);
      graphene_vec4_t offset;
      graphene_vec4_init(&offset, static_cast<float>(tint->red), static_cast<float>(tint->green),
                         static_cast<float>(tint->blue), 0.0f);
      gtk_snapshot_push_color_matrix(gtk_snapshot, &matrix, &offset);
    }
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(gtk_snapshot, &bounds);
    // The document is laid out at its intrinsic size and the context is stretched to the requested
    // one. A 24 by 24 image drawn at 48 by 24 is scaled by 2 and 1, so its proportions follow the
    // caller.
    cairo_scale(cr, width / p->intrinsic_width, height / p->intrinsic_height);
    const RsvgRectangle viewport{0.0, 0.0, p->intrinsic_width, p->intrinsic_height};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(document.get(), cr, &viewport, &error)) {
      ZUN_LOG_WARN(kDrawTarget, "SVG render failed: {}",
                   error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
    }
    // The context must be finished before the snapshot goes on. A failed render also passes
    // through here, which keeps the push and pop of the colour matrix balanced.
    cairo_destroy(cr);
    if (tint) gtk_snapshot_pop(gtk_snapshot);
  });
}

// Only the size is declared fixed, because set_paintable_tint can change the contents.
GdkPaintableFlags paintable_flags(GdkPaintable*) {
  return GDK_PAINTABLE_STATIC_SIZE;
}

int ceil_to_int(double value) {
  return zun::sat_cast<int>(std::ceil(value));
}

// GDK wants whole pixels, so a width of 23.2 is reported as 24; drawing still uses the exact
// value.
int intrinsic_width(GdkPaintable* paintable) {
  return ceil_to_int(private_of(paintable)->intrinsic_width);
}

int intrinsic_height(GdkPaintable* paintable) {
  return ceil_to_int(private_of(paintable)->intrinsic_height);
}

double intrinsic_aspect_ratio(GdkPaintable* paintable) {
  const Private* p = private_of(paintable);
  return p->intrinsic_height > 0.0 ? p->intrinsic_width / p->intrinsic_height : 1.0;
}

void init_paintable_interface(gpointer iface, gpointer) {
  auto* paintable = static_cast<GdkPaintableInterface*>(iface);
  paintable->snapshot = paintable_snapshot;
  paintable->get_flags = paintable_flags;
  paintable->get_intrinsic_width = intrinsic_width;
  paintable->get_intrinsic_height = intrinsic_height;
  paintable->get_intrinsic_aspect_ratio = intrinsic_aspect_ratio;
  // get_current_image stays the interface's default: the size is static, so is the image.
}

// The private data goes first, since the parent's finalize ends the life of the instance itself.
void finalize(GObject* object) {
  zun_process::ffi_guard([object] {
    delete std::exchange(reinterpret_cast<ZunSvgPaintable*>(object)->priv, nullptr);
  });
  parent_class->finalize(object);
}

void init_class(gpointer klass, gpointer) {
  parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void init_instance(GTypeInstance* instance, gpointer) {
  reinterpret_cast<ZunSvgPaintable*>(instance)->priv = new Private();
}

// The document's size in pixels: its intrinsic size when it has a width, else its view box; none
// without either or with no height.
std::optional<IntrinsicSize> document_size(RsvgHandle* handle) {
  double width = 0.0;
  double height = 0.0;
  // The call reports failure when the size cannot be expressed in pixels, such as a percentage. A
  // document with only a 24 by 24 view box therefore ends up as 24 by 24.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || !(width > 0.0)) {
    gboolean has_width = FALSE;
    gboolean has_height = FALSE;
    gboolean has_viewbox = FALSE;
    RsvgLength w;
    RsvgLength h;
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox,
                                         &viewbox);
    if (!has_viewbox || !(viewbox.width > 0.0)) return std::nullopt;
    width = viewbox.width;
    height = viewbox.height;
  }
  // Covers both sources of the size: a positive pixel width with a zero height gives no size, and
  // the view box is not tried in that case.
  if (!(height > 0.0)) return std::nullopt;
  return IntrinsicSize{width, height};
}

}  // namespace

// The static initialiser runs once, even with several threads, and adds the interface before the
// type is returned, so no instance can exist without it.
GType svg_paintable_type() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(ZunSvgPaintableClass);
    info.class_init = init_class;
    info.instance_size = sizeof(ZunSvgPaintable);
    info.instance_init = init_instance;
    const GType t =
        g_type_register_static(G_TYPE_OBJECT, "ZunSvgPaintable", &info, static_cast<GTypeFlags>(0));
    const GInterfaceInfo paintable{init_paintable_interface, nullptr, nullptr};
    g_type_add_interface_static(t, GDK_TYPE_PAINTABLE, &paintable);
    return t;
  }();
  return type;
}

bool is_svg_paintable(gpointer object) {
  return object != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(object, svg_paintable_type());
}

GRef<GdkPaintable> load_svg(std::string_view path, const std::optional<zun_geometry::Rgba>& tint,
                            bool scale, double target_size) {
  // An embedded NUL would cut the path short at c_str and open a different file, so such a path is
  // refused, as is one that is not valid UTF-8.
  if (path.find('\0') != std::string_view::npos ||
      g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr) == FALSE)
    return {};
  const std::string path_text(path);
  GError* error = nullptr;
  GRef<RsvgHandle> document =
      GRef<RsvgHandle>::adopt(rsvg_handle_new_from_file(path_text.c_str(), &error));
  if (!document) {
    ZUN_LOG_WARN(kTarget, "SVG load failed for {}: {}", path_text,
                 error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return {};
  }
  const std::optional<IntrinsicSize> size = document_size(document.get());
  if (!size) return {};
  double factor = 1.0;
  // Scaling makes the larger side equal target_size and keeps the proportions: 48 by 24 with a
  // target of 16 gives a factor of one third and a size of 16 by 8.
  if (scale) {
    const double larger =
        std::isnan(size->height) ? size->width : std::max(size->width, size->height);
    factor = target_size / larger;
  }
  GRef<GdkPaintable> paintable =
      GRef<GdkPaintable>::adopt(GDK_PAINTABLE(g_object_new(svg_paintable_type(), nullptr)));
  Private* p = private_of(paintable.get());
  *p->document.write() = std::move(document);
  *p->source_path.write() = path_text;
  p->intrinsic_width = size->width * factor;
  p->intrinsic_height = size->height * factor;
  p->tint = tint;
  return paintable;
}

// Compares the text exactly as it was given to load_svg, so two spellings of one file's path do
// not match.
bool paintable_has_source(GdkPaintable* paintable, std::string_view path) {
  if (!is_svg_paintable(paintable)) return false;
  return *private_of(paintable)->source_path.read() == path;
}

void set_paintable_tint(GdkPaintable* paintable, const std::optional<zun_geometry::Rgba>& tint) {
  if (!is_svg_paintable(paintable)) return;
  private_of(paintable)->tint = tint;
  // Tells the widgets showing the paintable to draw again; without it the old tint would stay on
  // screen.
  gdk_paintable_invalidate_contents(paintable);
}

std::optional<zun_geometry::Rgba> paintable_tint(GdkPaintable* paintable) {
  if (!is_svg_paintable(paintable)) return std::nullopt;
  return private_of(paintable)->tint;
}

// Gives the unrounded size, unlike the GDK functions, and a default IntrinsicSize for a paintable
// of another type.
IntrinsicSize paintable_intrinsic_size(GdkPaintable* paintable) {
  if (!is_svg_paintable(paintable)) return {};
  const Private* p = private_of(paintable);
  return {p->intrinsic_width, p->intrinsic_height};
}

// Converts one row of cairo's native-endian premultiplied words to straight RGBA bytes. Both
// buffers must hold width times 4 bytes.
void unpremultiply_row(const std::uint8_t* argb, std::uint8_t* rgba, int width) {
  for (int x = 0; x < width; ++x) {
    std::uint32_t word = 0;
    std::memcpy(&word, argb + static_cast<std::ptrdiff_t>(x) * 4, 4);
    const std::uint32_t alpha = word >> 24;
    std::uint8_t* out = rgba + static_cast<std::ptrdiff_t>(x) * 4;
    // Avoids dividing by zero below; a fully transparent pixel becomes four zero bytes.
    if (alpha == 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
      continue;
    }
    // Adding half of alpha rounds to nearest: a component of 64 at alpha 128 gives 16384 / 128 =
    // 128. The cap at 255 covers a component larger than its alpha.
    const auto straight = [alpha](std::uint32_t c) {
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha));
    };
    out[0] = straight((word >> 16) & 0xFF);
    out[1] = straight((word >> 8) & 0xFF);
    out[2] = straight(word & 0xFF);
    out[3] = static_cast<std::uint8_t>(alpha);
  }
}

// Fits the larger side to size, so 100 by 50 at size 32 becomes 32 by 16. Each failure gives an
// empty reference.
GRef<GdkPixbuf> decode_svg(std::span<const std::uint8_t> bytes, std::int32_t size) {
  GError* error = nullptr;
  GRef<RsvgHandle> document =
      GRef<RsvgHandle>::adopt(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
  if (!document) {
    ZUN_LOG_WARN(kTarget, "SVG decode failed: {}",
                 error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return {};
  }
  const std::optional<IntrinsicSize> natural = document_size(document.get());
  if (!natural) return {};
  const double factor = size / std::max(natural->width, natural->height);
  // At least one pixel is kept: 1000 by 1 at size 32 would otherwise round to a height of 0.
  const int width = std::max(1, zun::sat_cast<int>(std::round(natural->width * factor)));
  const int height = std::max(1, zun::sat_cast<int>(std::round(natural->height * factor)));

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return {};
  }
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
  const bool rendered = rsvg_handle_render_document(document.get(), cr, &viewport, &error);
  // Read before the context is destroyed, because a drawing error is recorded there and not in the
  // surface's pixels.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (!rendered) {
    ZUN_LOG_WARN(kTarget, "SVG render failed: {}",
                 error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    cairo_surface_destroy(surface);
    return {};
  }
  // Four bytes per pixel at a width of 2^29 make 2^31, one more than the int rowstride passed to
  // the pixbuf can hold.
  if (status != CAIRO_STATUS_SUCCESS || width >= (1 << 29)) {
    cairo_surface_destroy(surface);
    return {};
  }
  // Cairo requires a flush before its pixels are read directly.
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* data = cairo_image_surface_get_data(surface);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  auto* pixels = static_cast<std::uint8_t*>(g_malloc(row * static_cast<std::size_t>(height)));
  // Source rows advance by cairo's stride, which may include padding, while the output rows are
  // packed tightly.
  for (int y = 0; y < height; ++y)
    unpremultiply_row(data + static_cast<std::ptrdiff_t>(y) * stride, pixels + row * y, width);
  cairo_surface_destroy(surface);
  // The bytes object takes over pixels and the pixbuf keeps its own reference to it, so dropping
  // ours below leaves the pixels alive as long as the pixbuf.
  GBytes* owned = g_bytes_new_take(pixels, row * static_cast<std::size_t>(height));
  GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      owned, GDK_COLORSPACE_RGB, TRUE, 8, width, height, static_cast<int>(row)));
  g_bytes_unref(owned);
  return pixbuf;
}

}  // namespace zun_toolkit_gtk::vector
