/*
 * Computes the sizes, baselines and font data that layout needs from GTK widgets and Pango.
 * measure_label dispatches on the kind: some kinds take the proposed space, some have minimum
 * sizes, text labels go through a separate Pango layout, and the rest use a registered renderer or
 * the widget's natural size. Records stored in the shared widget tables supply what the widget
 * itself can't tell, such as label runs or menu item counts. The later functions need no widget:
 * they measure text for a font request and list the installed families and faces from the default
 * Pango font map.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <pango/pangocairo.h>

#include <zun/text.hpp>
#include <zun_spec/font_classes.hpp>
#include <zun_spec/kinds.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/text_measure.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace tree = zun_core::tree;

namespace {

struct Natural {
  int width = 0;
  int height = 0;
};

int natural_width(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  return natural;
}

// A for_width of -1 asks for the height without a width constraint.
int natural_height(GtkWidget* widget, int for_width) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, for_width, nullptr, &natural, nullptr,
                     nullptr);
  return natural;
}

Natural natural_size(GtkWidget* widget) {
  return Natural{natural_width(widget), natural_height(widget, -1)};
}

// Measures with the widget's own size request out of the way, restoring it afterwards, so that a
// size the layout placed earlier does not feed back into the intrinsic size.
template <class F>
auto without_size_request(GtkWidget* widget, F&& measure) {
  int width = -1;
  int height = -1;
  gtk_widget_get_size_request(widget, &width, &height);
  // GTK treats a size request as a lower bound: with 300 requested, a widget that needs 80 would
  // report 300.
  gtk_widget_set_size_request(widget, -1, -1);
  auto result = measure();
  gtk_widget_set_size_request(widget, width, height);
  return result;
}

// Saturates, so a huge proposed width ends at the int limit instead of overflowing in the
// conversion.
int clamp_i32(double value) {
  return zun::sat_cast<int>(value);
}

// Measures in two steps on a layout of its own, leaving the label's layout untouched. The
// unwrapped text gives the natural width, which the proposal may narrow; the height is then taken
// at that final width.
tree::Size measure_gtk_label(GtkLabel* label, const tree::SizeProposal& proposal) {
  GtkWidget* widget = GTK_WIDGET(label);
  const std::optional<LabelTextRecord> record =
      zun_spec::widget_table_get(label_group().records, widget);

  GRef<PangoLayout> layout =
      GRef<PangoLayout>::adopt(pango_layout_new(gtk_widget_get_pango_context(widget)));
  PangoLayout* l = layout.get();

  LabelLines lines;
  double spacing_pixels = 0.0;
  if (record) {
    lines = label_lines(record->record);
    const double spacing = record->style.letter_spacing;
    // Rounds to whole Pango units as em_units does, then converts to pixels, so the figure matches
    // the spacing given to the label.
    if (std::isfinite(spacing))
      spacing_pixels =
          std::round(spacing * label_pixel_size(record->style) * PANGO_SCALE) / PANGO_SCALE;
  }

  // A label with runs has its attribute list cleared by apply_label_attributes, so its styling
  // must be rebuilt from the record. Otherwise the label's own text and attributes carry
  // everything.
  if (record && !record->runs.empty()) {
    pango_layout_set_markup(l, label_measure_markup(*record).c_str(), -1);
  } else {
    pango_layout_set_text(l, gtk_label_get_text(label), -1);
    pango_layout_set_attributes(l, gtk_label_get_attributes(label));
  }
  // Breaks between words, and inside a word only when it is too long for a line.
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);

  int pixel_width = 0;
  int pixel_height = 0;
  pango_layout_get_pixel_size(l, &pixel_width, &pixel_height);
  // Positive spacing adds whole pixels, so 0.87 adds 1; negative spacing adds nothing.
  double width = pixel_width + std::ceil(std::max(spacing_pixels, 0.0));
  // The proposal can only narrow: a natural width of 120 stays 120 when offered 200 and becomes 80
  // when offered 80. NaN counts as no proposal.
  if (proposal.width && !std::isnan(*proposal.width)) width = std::min(width, *proposal.width);

  // Zero means unlimited lines. The cap at the int maximum keeps the later cast to int from
  // turning negative.
  const std::uint32_t line_limit =
      lines.wrap ? std::min<std::uint32_t>(lines.max_lines, std::numeric_limits<int>::max()) : 1;
  const int layout_width = clamp_i32(std::round(width * PANGO_SCALE));

  double height = 0.0;
  if (line_limit == 0) {
    pango_layout_set_width(l, layout_width);
    pango_layout_get_pixel_size(l, nullptr, &pixel_height);
    height = pixel_height;
  } else {
    pango_layout_set_ellipsize(l, lines.ellipsize);
    if (!lines.wrap) {
      pango_layout_set_width(l, layout_width);
      pango_layout_get_pixel_size(l, nullptr, &pixel_height);
      height = pixel_height;
    } else {
      const int n = static_cast<int>(line_limit);
      // A negative height is a line count for Pango, but it applies per paragraph, so text with
      // line breaks can still exceed n lines in total.
      pango_layout_set_height(l, -n);
      pango_layout_set_width(l, layout_width);
      pango_layout_get_pixel_size(l, nullptr, &pixel_height);
      height = pixel_height;
      // Cuts the height at the bottom of line n. With a limit of 2 and three one-line paragraphs,
      // the iterator moves once, to the second line, and the third is left out.
      if (pango_layout_get_line_count(l) > n) {
        PangoLayoutIter* iter = pango_layout_get_iter(l);
        for (int i = 0; i < n - 1; ++i) {
          if (!pango_layout_iter_next_line(iter)) break;
        }
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        pango_layout_iter_free(iter);
        // The extents are relative to the layout's top, so y plus height is the bottom edge of
        // that line. Rounding up avoids cutting off a fraction of a pixel.
        height =
            clamp_i32(std::ceil((static_cast<double>(logical.y) + logical.height) / PANGO_SCALE));
      }
    }
  }
  return tree::Size{std::ceil(width), height};
}

double proposal_or(const std::optional<double>& value, double fallback) {
  return value ? *value : fallback;
}

}  // namespace

// The built-in kinds are tested first, so a renderer registered under one of their names is not
// consulted here. A null widget measures as an empty size.
tree::Size measure_label(const zun_spec::RendererRegistry& renderers, GtkWidget* widget,
                         std::string_view kind, const tree::SizeProposal& proposal) {
  if (widget == nullptr) return {};
  // These kinds fill what they are offered and take 0 in a direction without a proposal.
  if (kind == "zun.list" || kind == "zun.tree" || kind == "zun.canvas")
    return {proposal_or(proposal.width, 0.0), proposal_or(proposal.height, 0.0)};
  if (kind == "zun.label") {
    if (GTK_IS_LABEL(widget)) return measure_gtk_label(GTK_LABEL(widget), proposal);
    // A label kind may be backed by another widget type, which has no label text to lay out and
    // reports its natural size.
    const Natural natural = natural_size(widget);
    return {static_cast<double>(natural.width), static_cast<double>(natural.height)};
  }
  if (kind == "zun.picker") {
    const Natural natural = natural_size(widget);
    return {std::max(natural.width, 60) * 1.0, std::max(natural.height, 22) * 1.0};
  }
  if (kind == "zun.slider" || kind == "zun.text_field")
    return {proposal_or(proposal.width, 180.0), std::max(natural_height(widget, -1), 24) * 1.0};
  if (kind == "zun.divider") return {proposal_or(proposal.width, 0.0), 1.0};
  if (kind == "zun.nav_menu") {
    std::size_t items = 0;
    if (std::optional<std::shared_ptr<NavMenuRecord>> menu =
            zun_spec::widget_table_get(nav_container_group().menus, widget);
        menu && *menu)
      items = (*menu)->item_count;
    // The height comes from the item count, not from GTK: 5 items give 5 * 36 + 8 = 188. A missing
    // or null record counts as no items and gives 8.
    return {proposal_or(proposal.width, 220.0),
            proposal_or(proposal.height, static_cast<double>(items) * 36.0 + 8.0)};
  }
  if (kind == "zun.progress") {
    // A side stored in the table marks the circular form, which is square and ignores the
    // proposal.
    if (std::optional<double> side = zun_spec::widget_table_get(circular_progress().sides, widget))
      return {*side, *side};
    return {proposal_or(proposal.width, 180.0), std::max(natural_height(widget, -1), 6) * 1.0};
  }
  if (kind == "zun.text_area") {
    const zun_spec::PieceSize size = text_area_measure(widget, proposal.width);
    return {size.width, size.height};
  }
  if (kind == "zun.list_item") {
    return without_size_request(widget, [&] {
      // The height is measured for the proposed width, so content that wraps grows taller. The
      // width is rounded only for GTK, and the returned size keeps the exact proposal.
      const int for_width = proposal.width ? clamp_i32(std::round(*proposal.width)) : -1;
      const double width =
          proposal.width ? *proposal.width : static_cast<double>(natural_width(widget));
      return tree::Size{width, std::max(natural_height(widget, for_width), 44) * 1.0};
    });
  }
  // An unknown kind, or a renderer without a measure function, falls through to the natural size
  // below.
  if (const zun_spec::RendererRecord* renderer = renderers.find(kind);
      renderer != nullptr && renderer->measure != nullptr) {
    zun_spec::RendererContext context{};
    const zun_spec::PieceSize size =
        renderer->measure(context, widget, zun_spec::SizeProposal{proposal.width, proposal.height});
    return {size.width, size.height};
  }
  return without_size_request(widget, [&] {
    const Natural natural = natural_size(widget);
    return tree::Size{static_cast<double>(natural.width), static_cast<double>(natural.height)};
  });
}

// Gives the baseline within the widget's natural height at the rounded width. The test is written
// as !(width > 0.0) so that NaN is turned away along with zero and negative widths.
std::optional<int> natural_baseline_at_width(GtkWidget* widget, std::string_view kind,
                                             double width) {
  if (widget == nullptr || !zun_spec::kind_measures_baseline(kind) || !(width > 0.0))
    return std::nullopt;
  const int baseline = without_size_request(widget, [&] {
    int natural_baseline = -1;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, clamp_i32(std::round(width)), nullptr,
                       nullptr, nullptr, &natural_baseline);
    return natural_baseline;
  });
  // GTK reports -1 for a widget without a baseline.
  if (baseline < 0) return std::nullopt;
  return baseline;
}

bool has_baseline_at_width(GtkWidget* widget, std::string_view kind, double width) {
  return natural_baseline_at_width(widget, kind, width).has_value();
}

namespace {

struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const noexcept { pango_font_description_free(d); }
};

// Fields the request leaves out stay unset in the description, so Pango fills them from the
// context's defaults.
std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> request_description(
    const tree::FontRequest& request) {
  std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> description(
      pango_font_description_new());
  if (request.font.family && !request.font.family->empty())
    pango_font_description_set_family(description.get(), request.font.family->c_str());
  if (request.pixel_size > 0.0)
    pango_font_description_set_absolute_size(description.get(),
                                             std::max(request.pixel_size * PANGO_SCALE, 1.0));
  if (std::optional<std::uint16_t> weight = zun_spec::font_weight_value(request.font))
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(*weight));
  if (request.font.italic) pango_font_description_set_style(description.get(), PANGO_STYLE_ITALIC);
  return description;
}

GRef<PangoLayout> metrics_layout(PangoContext* context, const PangoFontDescription* description,
                                 const char* text) {
  GRef<PangoLayout> layout = GRef<PangoLayout>::adopt(pango_layout_new(context));
  pango_layout_set_font_description(layout.get(), description);
  // Line breaks in the text don't start new paragraphs, and no width is set, so the text stays on
  // one line.
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  pango_layout_set_text(layout.get(), text, -1);
  return layout;
}

double units(int value) {
  return static_cast<double>(value) / PANGO_SCALE;
}

}  // namespace

// Measures in a context of its own from the default font map, so no widget is needed. The results
// are in pixels, converted from Pango units.
tree::FontMetrics font_metrics(const tree::FontRequest& request) {
  GRef<PangoContext> context =
      GRef<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  const auto description = request_description(request);
  GRef<PangoLayout> layout = metrics_layout(context.get(), description.get(), request.text.c_str());
  PangoRectangle ink;
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), &ink, &logical);
  tree::FontMetrics metrics;
  // Ink covers the drawn pixels and may reach outside the logical box, which sets the width and
  // height used for spacing.
  metrics.ink = tree::Rect{units(ink.x), units(ink.y), units(ink.width), units(ink.height)};
  metrics.width = units(logical.width);
  metrics.height = units(logical.height);
  metrics.baseline = units(pango_layout_get_baseline(layout.get()));

  GRef<PangoLayout> letter = metrics_layout(context.get(), description.get(), "H");
  PangoRectangle letter_ink;
  pango_layout_get_extents(letter.get(), &letter_ink, nullptr);
  // The cap height runs from the top of the ink of an H down to its baseline: a baseline of 15360
  // and an ink top of 3072 give 12288 units, or 12 pixels.
  metrics.cap_height = units(pango_layout_get_baseline(letter.get()) - letter_ink.y);
  return metrics;
}

std::string font_family_name(PangoFontFamily* family) {
  const char* name = pango_font_family_get_name(family);
  return name != nullptr ? std::string(name) : std::string();
}

FontFaceEntry font_face_entry(PangoFontFace* face) {
  PangoFontDescription* description = pango_font_face_describe(face);
  const int weight = pango_font_description_get_weight(description);
  // Oblique faces count as italic too, since anything but the normal style does.
  const bool italic = pango_font_description_get_style(description) != PANGO_STYLE_NORMAL;
  pango_font_description_free(description);
  // Limits the weight to 100 to 900 before it is turned into a class: 1000 becomes 900, and 50
  // becomes 100.
  const int clamped = weight >= 900 ? 900 : std::max(weight, 100);
  FontFaceEntry entry;
  entry.italic = italic;
  entry.weight_class = zun_spec::font_weight_index(static_cast<std::uint16_t>(clamped));
  const char* name = pango_font_face_get_face_name(face);
  // A face without a name gets one made from its weight class and slant.
  entry.name = name != nullptr && name[0] != '\0'
                   ? std::string(name)
                   : zun_spec::fonts::face_style_name(entry.weight_class, italic);
  return entry;
}

std::vector<FontFamilyEntry> font_families() {
  GRef<PangoContext> context =
      GRef<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_context_list_families(context.get(), &families, &count);
  std::vector<FontFamilyEntry> out;
  out.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    FontFamilyEntry entry{font_family_name(families[i]), {}};
    PangoFontFace** faces = nullptr;
    int face_count = 0;
    pango_font_family_list_faces(families[i], &faces, &face_count);
    for (int f = 0; f < face_count; ++f)
      entry.faces.push_back(font_face_entry(faces[f]));
    // Only the array belongs to the caller; the faces in it belong to Pango and must not be freed.
    // The same goes for the families below.
    g_free(faces);
    out.push_back(std::move(entry));
  }
  g_free(families);
  // Compares names byte by byte, so uppercase ASCII letters sort before lowercase ones.
  std::sort(out.begin(), out.end(),
            [](const FontFamilyEntry& a, const FontFamilyEntry& b) { return a.name < b.name; });
  return out;
}

std::vector<std::string> list_font_families() {
  std::vector<std::string> names;
  // The names can be moved out because the returned vector is a temporary that lives until the
  // loop ends. They keep the sorted order.
  for (FontFamilyEntry& family : font_families())
    names.push_back(std::move(family.name));
  return names;
}

}  // namespace zun_toolkit_gtk
