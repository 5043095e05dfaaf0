// The backend's image services against the libraries they stand on. PDF export: a document of
// 10 pages of 1,000 mixed drawing operations each, through the export service (commands encoded
// and replayed by the painter), beside the same drawing made with direct cairo calls on a cairo
// PDF surface. Codecs: a 4000 x 3000 PNG decoded into the image table and encoded again as PNG,
// beside gdk_texture_new_from_bytes and gdk_texture_save_to_png_bytes called directly. No
// display is needed. At the end the ratios service / direct are printed.

#include <cstdio>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <benchmark/benchmark.h>

#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/painter.hpp>

#include "paint_operations.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace tree = zun_core::tree;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPages = 10;
constexpr int kPngWidth = 4000;
constexpr int kPngHeight = 3000;
constexpr std::uint64_t kHandle = 1;

const std::vector<zun_bench::Operation>& shared_operations() {
  static const std::vector<zun_bench::Operation> ops = zun_bench::operations();
  return ops;
}

const tree::PdfExport& shared_document() {
  static const tree::PdfExport document = [] {
    tree::PdfExport d;
    d.title = "Bench";
    for (int i = 0; i < kPages; ++i)
      d.pages.push_back(tree::ExportPage{zun_bench::commands(shared_operations()),
                                         zun_bench::kWidth, zun_bench::kHeight});
    return d;
  }();
  return document;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* buffer = static_cast<Bytes*>(closure);
  buffer->insert(buffer->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A photograph-like PNG: smooth gradients with some noise, so that it neither compresses to
// nothing nor is pure noise.
const Bytes& shared_png() {
  static const Bytes png = [] {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kPngWidth, kPngHeight);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kPngHeight; ++y) {
      for (int x = 0; x < kPngWidth; ++x) {
        noise = noise * 1103515245u + 12345u;
        guchar* p = pixels + y * stride + 3 * x;
        p[0] = static_cast<guchar>(x * 255 / kPngWidth + (noise >> 28));
        p[1] = static_cast<guchar>(y * 255 / kPngHeight + ((noise >> 24) & 7));
        p[2] = static_cast<guchar>((x + y) * 255 / (kPngWidth + kPngHeight));
      }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    Bytes out(buffer, buffer + size);
    g_free(buffer);
    return out;
  }();
  return png;
}

void BM_ExportPdf(benchmark::State& state) {
  const tree::PdfExport& document = shared_document();
  for (auto _ : state) {
    // The service answers by event; with no handler installed the answer is dropped.
    zun_toolkit_gtk::export_pdf(1, document);
  }
  state.SetItemsProcessed(state.iterations() * kPages * zun_bench::kOperations);
}

void BM_DirectPdf(benchmark::State& state) {
  zun_toolkit_gtk::FontDescription font = zun_toolkit_gtk::paint_font_description(nullptr, 14);
  for (auto _ : state) {
    Bytes buffer;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(append, &buffer, zun_bench::kWidth, zun_bench::kHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Bench");
    for (int page = 0; page < kPages; ++page) {
      cairo_pdf_surface_set_size(surface, zun_bench::kWidth, zun_bench::kHeight);
      cairo_t* cr = cairo_create(surface);
      zun_bench::paint_directly(cr, shared_operations(), font.get());
      cairo_show_page(cr);
      cairo_destroy(cr);
    }
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kPages * zun_bench::kOperations);
}

void BM_DecodeEncodePng(benchmark::State& state) {
  const Bytes& png = shared_png();
  for (auto _ : state) {
    zun_toolkit_gtk::decode_image(1, kHandle, png);
    zun_toolkit_gtk::encode_image(2, kHandle, {zun_toolkit_gtk::ImageFormat::Png});
  }
  zun_toolkit_gtk::release_image(kHandle);
}

void BM_DirectDecodeEncodePng(benchmark::State& state) {
  const Bytes& png = shared_png();
  for (auto _ : state) {
    GBytes* bytes = g_bytes_new(png.data(), png.size());
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    GBytes* saved = gdk_texture_save_to_png_bytes(texture);
    benchmark::DoNotOptimize(g_bytes_get_size(saved));
    g_bytes_unref(saved);
    g_object_unref(texture);
  }
}

BENCHMARK(BM_ExportPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeEncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectDecodeEncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zun_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Pair {
    const char* what;
    const char* ours;
    const char* direct;
  } pairs[] = {
      {"10-page PDF of 1,000 operations a page, export / direct cairo", "BM_ExportPdf/real_time",
       "BM_DirectPdf/real_time"},
      {"4000 x 3000 PNG decoded and encoded, services / direct GDK", "BM_DecodeEncodePng/real_time",
       "BM_DirectDecodeEncodePng/real_time"},
  };
  for (const Pair& p : pairs) {
    if (reporter.nanoseconds.count(p.ours) && reporter.nanoseconds.count(p.direct))
      std::printf("%s: %.2f\n", p.what,
                  reporter.nanoseconds[p.ours] / reporter.nanoseconds[p.direct]);
  }
  benchmark::Shutdown();
  return 0;
}
