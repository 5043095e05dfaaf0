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

#include "ratio_reporter.hpp"

namespace {

namespace paint = zun_spec::paint;
using zun_geometry::Rgba;

constexpr int kOperations = 1000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr double kPi = 3.14159265358979323846;

enum class Kind { Rect, RoundedRect, Line, Text, Gradient };

struct Operation {
  Kind kind;
  double x, y, w, h;
  Rgba color;
};

std::vector<Operation> operations() {
  std::vector<Operation> out;
  for (int i = 0; i < kOperations; ++i) {
    const double x = (i * 37) % (kWidth - 120);
    const double y = (i * 53) % (kHeight - 80);
    const Rgba color{(i % 7) / 6.0, (i % 5) / 4.0, (i % 3) / 2.0, 0.5 + (i % 2) * 0.5};
    out.push_back(Operation{static_cast<Kind>(i % 5), x, y, 40.0 + i % 80, 20.0 + i % 60, color});
  }
  return out;
}

paint::PaintList encoded(const std::vector<Operation>& ops) {
  std::vector<paint::DrawCommand> commands;
  for (const Operation& op : ops) {
    const zun_geometry::Rect rect{op.x, op.y, op.w, op.h};
    switch (op.kind) {
      case Kind::Rect:
        commands.emplace_back(paint::Fill{paint::Rectangle{rect}, op.color});
        break;
      case Kind::RoundedRect:
        commands.emplace_back(paint::Fill{paint::RoundedRectangle{rect, 8}, op.color});
        break;
      case Kind::Line:
        commands.emplace_back(paint::Stroke{paint::Line{{op.x, op.y}, {op.x + op.w, op.y + op.h}},
                                            paint::StrokeStyle{2.0}, op.color});
        break;
      case Kind::Text:
        commands.emplace_back(paint::DrawText{"Painted text", {op.x, op.y}, 14, op.color});
        break;
      case Kind::Gradient:
        commands.emplace_back(paint::Fill{
            paint::Rectangle{rect}, paint::Gradient{paint::LinearGradient{
                                        {{0, op.color}, {1, Rgba{0, 0, 1, 1}}}, {0, 0}, {1, 1}}}});
        break;
    }
  }
  return paint::encode_commands(commands);
}

// The colour as the paint list carries it: truncated channel bytes.
void set_source(cairo_t* cr, const Rgba& c) {
  auto byte = [](double v) { return std::trunc(v * 255.0) / 255.0; };
  cairo_set_source_rgba(cr, byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
}

void paint_directly(cairo_t* cr, const std::vector<Operation>& ops, PangoFontDescription* font) {
  for (const Operation& op : ops) {
    set_source(cr, op.color);
    switch (op.kind) {
      case Kind::Rect:
        cairo_rectangle(cr, op.x, op.y, op.w, op.h);
        cairo_fill(cr);
        break;
      case Kind::RoundedRect: {
        const double r = 8;
        cairo_new_sub_path(cr);
        cairo_arc(cr, op.x + op.w - r, op.y + r, r, -kPi / 2, 0);
        cairo_arc(cr, op.x + op.w - r, op.y + op.h - r, r, 0, kPi / 2);
        cairo_arc(cr, op.x + r, op.y + op.h - r, r, kPi / 2, kPi);
        cairo_arc(cr, op.x + r, op.y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
      }
      case Kind::Line:
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, op.x, op.y);
        cairo_line_to(cr, op.x + op.w, op.y + op.h);
        cairo_stroke(cr);
        break;
      case Kind::Text: {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_text(layout, "Painted text", -1);
        cairo_move_to(cr, op.x, op.y);
        pango_cairo_show_layout(cr, layout);
        cairo_new_path(cr);
        g_object_unref(layout);
        break;
      }
      case Kind::Gradient: {
        cairo_pattern_t* pattern =
            cairo_pattern_create_linear(op.x, op.y, op.x + op.w, op.y + op.h);
        cairo_pattern_add_color_stop_rgba(pattern, 0, op.color.red, op.color.green, op.color.blue,
                                          op.color.alpha);
        cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 1, 1);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_rectangle(cr, op.x, op.y, op.w, op.h);
        cairo_fill(cr);
        break;
      }
    }
  }
}

const std::vector<Operation>& shared_operations() {
  static const std::vector<Operation> ops = operations();
  return ops;
}

const paint::PaintList& shared_list() {
  static const paint::PaintList list = encoded(shared_operations());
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
