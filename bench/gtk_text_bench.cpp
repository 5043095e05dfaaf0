// Label measurement for layout, beside the same Pango layout calls made directly.
//
//   measure   10,000 styled labels (a line limit of 2 on every other one, a styled run with a
//             colour and a link on every third), each measured by zun_toolkit_gtk::measure_label
//             at a proposal width of 180 pixels
//   direct    the same layouts made by hand: a layout on the label's context, its markup (made
//             ahead) or its text and attributes, the wrap, the unconstrained size, the width and
//             the line limit, and the size again
//
// Needs a display (xvfb-run -a). Prints the median time of each over the rounds and their ratio
// (goal: within 2).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun_spec/props.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/text_measure.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace {

constexpr int kLabels = 10000;
constexpr int kRounds = 9;
constexpr double kWidth = 180.0;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Made {
  GtkWidget* widget;
  std::string markup;  // empty for a plain label
  int lines;           // 0: no limit
};

}  // namespace

int main() {
  gtk_init();
  using zun_toolkit_gtk::LabelTextRecord;
  std::vector<Made> labels;
  for (int i = 0; i < kLabels; ++i) {
    LabelTextRecord record;
    record.text = "Label " + std::to_string(i) + " with a few words that wrap at a narrow width";
    record.record.max_lines = i % 2 == 0 ? 2 : 0;
    record.style = zun_spec::LabelUpdate::Style{static_cast<std::uint8_t>(i % 8)};
    record.style.letter_spacing = 0.02;
    record.style.italic = i % 5 == 0;
    if (i % 3 == 0) {
      zun_spec::text::TextRun run{0, 5, std::string("https://example.org"), {}};
      run.style.foreground = zun_spec::theme::Color(zun_geometry::Rgba{0.8, 0.1, 0.1, 1.0});
      record.runs.push_back(run);
    }
    GtkWidget* widget = g_object_ref_sink(gtk_label_new(record.text.c_str()));
    record.label = zun_toolkit_gtk::WeakRef<GtkLabel>(GTK_LABEL(widget));
    zun_toolkit_gtk::apply_label_attributes(GTK_LABEL(widget), record);
    zun_spec::widget_table_insert(zun_toolkit_gtk::label_group().records, widget, record);
    labels.push_back(Made{
        widget, record.runs.empty() ? std::string() : zun_toolkit_gtk::label_measure_markup(record),
        static_cast<int>(record.record.max_lines)});
  }

  const zun_spec::RendererRegistry renderers;
  std::vector<double> measured;
  std::vector<double> direct;
  double sink = 0.0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (const Made& made : labels) {
      sink +=
          zun_toolkit_gtk::measure_label(renderers, made.widget, "zun.label", {kWidth, {}}).height;
    }
    measured.push_back(seconds_since(start));

    start = std::chrono::steady_clock::now();
    for (const Made& made : labels) {
      PangoLayout* layout = pango_layout_new(gtk_widget_get_pango_context(made.widget));
      if (!made.markup.empty()) {
        pango_layout_set_markup(layout, made.markup.c_str(), -1);
      } else {
        pango_layout_set_text(layout, gtk_label_get_text(GTK_LABEL(made.widget)), -1);
        pango_layout_set_attributes(layout, gtk_label_get_attributes(GTK_LABEL(made.widget)));
      }
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      int width = 0;
      int height = 0;
      pango_layout_get_pixel_size(layout, &width, &height);
      const double w = std::min<double>(width, kWidth);
      if (made.lines > 0) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -made.lines);
      }
      pango_layout_set_width(layout, static_cast<int>(std::round(w * PANGO_SCALE)));
      pango_layout_get_pixel_size(layout, nullptr, &height);
      sink += height;
      g_object_unref(layout);
    }
    direct.push_back(seconds_since(start));
  }

  const double m = median(measured) * 1e3;
  const double d = median(direct) * 1e3;
  std::printf("labels %d, rounds %d (checksum %.0f)\n", kLabels, kRounds, sink);
  std::printf("measure  %8.3f ms (median)\n", m);
  std::printf("direct   %8.3f ms (median)\n", d);
  std::printf("ratio measure / direct: %.2f (goal: within 2)\n", m / d);
  for (const Made& made : labels)
    g_object_unref(made.widget);
  return 0;
}
