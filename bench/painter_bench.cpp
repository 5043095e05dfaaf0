// The cairo painter against cairo itself: one list of 1,000 mixed drawing operations (filled
// rectangles and rounded rectangles, stroked lines, text and gradient fills) replayed by the
// painter, and the same operations made as direct cairo calls, on a 1024 x 768 image surface
// and on a PDF surface. No display is needed. At the end the ratios painter / direct are
// printed; the painter's cost above cairo's is its reading of the records.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <benchmark/benchmark.h>

#include <zun_spec/paint.hpp>
#include <zun_toolkit_gtk/painter.hpp>

#include "paint_operations.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace zun_bench;
namespace paint = zun_spec::paint;

const std::vector<Operation>& shared_operations() {
  static const std::vector<Operation> ops = operations();
  return ops;
}

const paint::PaintList& shared_list() {
  static const paint::PaintList list = paint::encode_commands(commands(shared_operations()));
  return list;
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) {
  return CAIRO_STATUS_SUCCESS;
}

enum class Target { Image, Pdf };

template <class Paint>
void run(benchmark::State& state, Target target, Paint&& paint_one) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  for (auto _ : state) {
    cairo_surface_t* surface = target == Target::Image ? cairo_surface_reference(image)
                                                       : cairo_pdf_surface_create_for_stream(
                                                             discard, nullptr, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    paint_one(cr);
    if (target == Target::Pdf) cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (target == Target::Image) {
      cairo_surface_destroy(image);
      image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    }
  }
  cairo_surface_destroy(image);
  state.SetItemsProcessed(state.iterations() * kOperations);
}

void painter(benchmark::State& state, Target target) {
  const paint::PaintList& list = shared_list();
  run(state, target,
      [&list](cairo_t* cr) { zun_toolkit_gtk::paint_tree(cr, list.records, list.texts, 1.0); });
}

void direct(benchmark::State& state, Target target) {
  // The painter's font: the interface family (none without a display), regular, 14 pixels.
  zun_toolkit_gtk::FontDescription font = zun_toolkit_gtk::paint_font_description(nullptr, 14);
  run(state, target, [&font](cairo_t* cr) { paint_directly(cr, shared_operations(), font.get()); });
}

void BM_PainterImage(benchmark::State& state) {
  painter(state, Target::Image);
}
void BM_DirectImage(benchmark::State& state) {
  direct(state, Target::Image);
}
void BM_PainterPdf(benchmark::State& state) {
  painter(state, Target::Pdf);
}
void BM_DirectPdf(benchmark::State& state) {
  direct(state, Target::Pdf);
}

BENCHMARK(BM_PainterImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PainterPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zun_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* target : {"Image", "Pdf"}) {
    const std::string ours = std::string("BM_Painter") + target + "/real_time";
    const std::string cairo = std::string("BM_Direct") + target + "/real_time";
    if (reporter.nanoseconds.count(ours) && reporter.nanoseconds.count(cairo)) {
      std::printf("1,000 operations on %-5s painter / direct cairo: %.2f\n", target,
                  reporter.nanoseconds[ours] / reporter.nanoseconds[cairo]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
