/*
 * Turns a label's stored style, text and runs into Pango attributes or markup and puts them on the
 * GtkLabel. style_points is the common base: the pixel size, the Pango size, the em-based spacing
 * and resolve_text_style all derive from it. apply_label_attributes chooses between an attribute
 * list and markup, while label_measure_markup and label_lines give measuring code the same styling
 * and line rules. reapply_label_styles goes through the shared label records and styles the live
 * labels again from the records alone.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_spec/text.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/text.hpp>

namespace zun_toolkit_gtk {

namespace {

constexpr std::uint8_t kHeadlineStyle = 4;
constexpr std::uint8_t kFamilyStyle = 12;

// The Pango weights of the weight classes 0 to 8.
constexpr int kClassWeights[] = {200, 100, 300, 400, 500, 600, 700, 900, 1000};

using Style = zun_spec::LabelUpdate::Style;

// Maps 0 to 1 onto the 16-bit range of Pango colours. The clamp keeps an out-of-range channel from
// wrapping; 0.5 becomes 32768.
guint16 colour_channel(double c) {
  return static_cast<guint16>(std::lround(std::clamp(c, 0.0, 1.0) * 65535.0));
}

// The family the style asks for: monospace, else the own family of style 12; none otherwise.
const std::string* style_family(const Style& style) {
  // Static because a pointer to it is returned. The other pointer refers into the style and lasts
  // only as long as the style does.
  static const std::string kMonospace = "monospace";
  if (style.monospace) return &kMonospace;
  if (style.style == kFamilyStyle && style.font_family) return &*style.font_family;
  return nullptr;
}

// The style's letter spacing or line height in Pango units at the style's pixel size; none when
// the factor is not finite.
std::optional<double> em_units(double factor, const Style& style) {
  if (!std::isfinite(factor)) return std::nullopt;
  // With a factor of 0.05, 13 points, scale 1 and 96 dpi, the pixel size is 17.33 and the result
  // is 887 units.
  return std::round(factor * label_pixel_size(style) * PANGO_SCALE);
}

// The runs come apart from the record so that measuring can pass an altered copy while the outer
// span stays the same.
std::string markup_of(const LabelTextRecord& record,
                      const std::vector<zun_spec::text::TextRun>& runs) {
  const Style& style = record.style;
  std::string out = "<span";
  if (const std::string* family = style_family(style)) {
    out += " font_family=\"";
    // The family lands inside a quoted attribute, where a raw quote or ampersand would make the
    // markup invalid.
    zun_spec::text::escape_markup(out, *family, false);
    out += "\"";
  }
  out +=
      fmt::format(" size=\"{}\" weight=\"{}\"", label_pango_size(style), label_pango_weight(style));
  if (style.italic) out += " style=\"italic\"";
  if (const std::string features = label_font_features(style); !features.empty())
    out += fmt::format(" font_features=\"{}\"", features);
  // The zero test follows the rounding, so a spacing below half a Pango unit writes no attribute.
  if (std::optional<double> spacing = em_units(style.letter_spacing, style);
      spacing && *spacing != 0.0)
    out += fmt::format(" letter_spacing=\"{}\"", zun::sat_cast<int>(*spacing));
  if (std::optional<double> height = em_units(style.line_height, style);
      height && style.line_height > 0.0)
    out += fmt::format(" line_height=\"{}\"", std::max(zun::sat_cast<int>(*height), PANGO_SCALE));
  const zun_geometry::Rgba& c = record.record.color;
  // With an alpha of 0 no colour is written, and the text keeps the colour the widget gives it.
  if (c.alpha > 0.0) {
    // Each channel becomes two hex digits: 0.5 rounds to 128 and prints as 80.
    const auto byte = [](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255.0); };
    out += fmt::format(" foreground=\"#{:02x}{:02x}{:02x}\"", byte(c.red), byte(c.green),
                       byte(c.blue));
    if (c.alpha < 1.0)
      out +=
          fmt::format(" alpha=\"{}\"", std::min<long>(65535, static_cast<long>(c.alpha * 65535.0)));
  }
  out += ">";
  // The runs get the same point size as the outer span, with the same floor of 1 point as
  // label_pango_size.
  out += zun_spec::text::runs_to_markup(record.text, runs, false,
                                        std::max(style_points(style) * style.scale, 1.0));
  out += "</span>";
  return out;
}

}  // namespace

// Gives unscaled points, so callers multiply by the style's scale themselves. Only styles 11 and
// 12 read custom_size; an unknown style number falls back to 10.
double style_points(const zun_spec::LabelUpdate::Style& style) {
  switch (style.style) {
    case 0:
      return 26.0;
    case 1:
      return 22.0;
    case 2:
      return 17.0;
    case 3:
      return 15.0;
    case 4:
      return 13.0;
    case 5:
      return 11.0;
    case 6:
      return 13.0;
    case 7:
      return 12.0;
    case 11:
    case 12:
      return style.custom_size.value_or(10.0);
    default:
      return 10.0;
  }
}

// A point is 1/72 inch, so 13 points at scale 1 and 96 dpi give 17.33 pixels.
double label_pixel_size(const Style& style) {
  return style_points(style) * style.scale * screen_dpi() / 72.0;
}

// Pango sizes count 1024ths of a point: 13 points become 13312. The floor of 1 point holds even
// for a scale of 0.
int label_pango_size(const Style& style) {
  return zun::sat_cast<int>(std::max(style_points(style) * style.scale, 1.0) * PANGO_SCALE);
}

int label_pango_weight(const Style& style) {
  std::uint8_t weight_class = style.weight_class;
  // A class outside the table means no usable weight was set: the headline style then gets 600,
  // every other style 400. The check also keeps the index below in bounds.
  if (weight_class >= std::size(kClassWeights))
    weight_class = style.style == kHeadlineStyle ? 5 : 3;
  return kClassWeights[weight_class];
}

// Copies the flags into a TextStyle so that font_feature_tags picks the tags, then joins them as
// "tag 1, tag 1". The result is empty when no tag applies, and callers then leave the attribute
// out.
std::string label_font_features(const Style& style) {
  zun_spec::text::TextStyle features;
  features.tabular_figures = (style.flags & Style::kFeatureTabularFigures) != 0;
  features.small_caps = (style.flags & Style::kFeatureSmallCaps) != 0;
  features.old_style_figures = (style.flags & Style::kFeatureOldStyleFigures) != 0;
  std::string out;
  for (std::string_view tag : zun_spec::text::font_feature_tags(features)) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} 1", tag);
  }
  return out;
}

std::string label_markup(const LabelTextRecord& record) {
  return markup_of(record, record.runs);
}

std::string label_measure_markup(const LabelTextRecord& record) {
  // Works on a copy, so the record keeps its links. The link element is GtkLabel's own addition,
  // and Pango's markup parser, which measuring uses directly, rejects it.
  std::vector<zun_spec::text::TextRun> runs = record.runs;
  for (zun_spec::text::TextRun& run : runs)
    run.link.reset();
  return markup_of(record, runs);
}

// Truncation 0 wraps, and a max_lines of 0 then means no limit. Any other truncation gives one
// unwrapped line and ignores max_lines: truncation 2 with max_lines 3 yields no wrap, 0 lines and
// a middle ellipsis.
LabelLines label_lines(const zun_spec::LabelRecord& layout) {
  LabelLines lines;
  lines.wrap = layout.truncation == 0;
  lines.max_lines = lines.wrap ? layout.max_lines : 0;
  if (lines.wrap && layout.max_lines > 0) {
    lines.ellipsize = PANGO_ELLIPSIZE_END;
  } else if (!lines.wrap) {
    lines.ellipsize = layout.truncation == 2   ? PANGO_ELLIPSIZE_MIDDLE
                      : layout.truncation == 3 ? PANGO_ELLIPSIZE_START
                                               : PANGO_ELLIPSIZE_END;
  }
  return lines;
}

double screen_dpi() {
  GtkSettings* settings = gtk_settings_get_default();
  int xft_dpi = 0;
  if (settings != nullptr) g_object_get(settings, "gtk-xft-dpi", &xft_dpi, nullptr);
  // The setting holds 1024 times the dpi, so 98304 means 96. The values 0 and -1, for unknown or
  // default, fall below 1 and give 96.
  const double dpi = xft_dpi / 1024.0;
  return dpi >= 1.0 ? dpi : 96.0;
}

ResolvedTextStyle resolve_text_style(const zun_spec::text::TextStyle& style, double dpi) {
  using zun_spec::text::NamedTextStyle;
  double points = 10.0;
  bool headline = false;
  if (const auto* named = std::get_if<NamedTextStyle>(&style.size)) {
    headline = *named == NamedTextStyle::Headline;
    // The enumerator's value is used directly as a style number, so NamedTextStyle and the cases
    // of style_points must keep the same numbering.
    points = style_points(zun_spec::LabelUpdate::Style{static_cast<std::uint8_t>(*named)});
  } else {
    points = std::get<double>(style.size);
  }
  ResolvedTextStyle resolved;
  resolved.pixel_size = points * style.scale * dpi / 72.0;
  if (style.weight_class != zun_spec::kWeightUnset)
    resolved.weight_class = style.weight_class;
  else
    resolved.weight_class = headline ? 5 : 3;
  return resolved;
}

// Without runs, only attributes are set and the label's text is left alone. With runs, the markup
// replaces the text as well, taking it from the record.
void apply_label_attributes(GtkLabel* label, const LabelTextRecord& record) {
  const Style& style = record.style;
  if (record.runs.empty()) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (const std::string* family = style_family(style))
      pango_attr_list_insert(attributes, pango_attr_family_new(family->c_str()));
    pango_attr_list_insert(attributes, pango_attr_size_new(label_pango_size(style)));
    pango_attr_list_insert(
        attributes, pango_attr_weight_new(static_cast<PangoWeight>(label_pango_weight(style))));
    if (style.italic) pango_attr_list_insert(attributes, pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (const std::string features = label_font_features(style); !features.empty())
      pango_attr_list_insert(attributes, pango_attr_font_features_new(features.c_str()));
    if (std::optional<double> spacing = em_units(style.letter_spacing, style);
        spacing && *spacing != 0.0)
      pango_attr_list_insert(attributes,
                             pango_attr_letter_spacing_new(zun::sat_cast<int>(*spacing)));
    // A line height of 0 is the font's own: an absolute height of one pixel would pull the lines
    // together.
    if (std::optional<double> height = em_units(style.line_height, style);
        height && style.line_height > 0.0)
      pango_attr_list_insert(attributes, pango_attr_line_height_new_absolute(std::max(
                                             zun::sat_cast<int>(std::abs(*height)), PANGO_SCALE)));
    const zun_geometry::Rgba& c = record.record.color;
    if (c.alpha > 0.0) {
      pango_attr_list_insert(
          attributes, pango_attr_foreground_new(colour_channel(c.red), colour_channel(c.green),
                                                colour_channel(c.blue)));
      if (c.alpha < 1.0)
        pango_attr_list_insert(attributes,
                               pango_attr_foreground_alpha_new(colour_channel(c.alpha)));
    }
    gtk_label_set_attributes(label, attributes);
    // The label holds its own reference to the list, so the one from pango_attr_list_new is
    // released here.
    pango_attr_list_unref(attributes);
  } else {
    // GtkLabel merges its attribute list with those from markup, so a list left from an earlier
    // call without runs must go first.
    gtk_label_set_attributes(label, nullptr);
    gtk_label_set_markup(label, label_markup(record).c_str());
  }

  const LabelLines lines = label_lines(record.record);
  gtk_label_set_wrap(label, lines.wrap);
  // GtkLabel takes -1 as no line limit.
  gtk_label_set_lines(label, lines.max_lines > 0 ? zun::sat_cast<int>(lines.max_lines) : -1);
  gtk_label_set_ellipsize(label, lines.ellipsize);
  if (lines.max_lines > 0) gtk_widget_set_overflow(GTK_WIDGET(label), GTK_OVERFLOW_HIDDEN);
}

// Takes only the family from the GTK font setting, dropping its size and style. The description
// has no family when there are no settings or the font name is empty.
FontDescription ui_font_family() {
  FontDescription family(pango_font_description_new());
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return family;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  if (name != nullptr && name[0] != '\0') {
    FontDescription parsed(pango_font_description_from_string(name));
    if (const char* name_family = pango_font_description_get_family(parsed.get()))
      pango_font_description_set_family(family.get(), name_family);
  }
  // g_object_get returned a copy of the string, which this function owns.
  g_free(name);
  return family;
}

namespace {

bool optional_follows_theme(const std::optional<zun_spec::theme::Color>& color) {
  return color && color_follows_theme(*color);
}

bool decoration_follows_theme(const std::optional<zun_spec::text::TextDecoration>& decoration) {
  return decoration && optional_follows_theme(decoration->color);
}

// The label record's own colour is a literal; only its runs can follow the theme.
bool label_follows_theme(const LabelTextRecord& record) {
  for (const zun_spec::text::TextRun& run : record.runs) {
    const zun_spec::text::TextStyle& style = run.style;
    if (optional_follows_theme(style.foreground) || optional_follows_theme(style.background) ||
        decoration_follows_theme(style.underline) || decoration_follows_theme(style.strikethrough))
      return true;
  }
  return false;
}

}  // namespace

// Works in two passes: it collects matching labels from the table, then styles them once
// widget_table_with has returned, so no GTK call here runs while the map is being visited.
void reapply_label_styles(LabelRestyle which) {
  struct Styled {
    GRef<GtkLabel> label;
    LabelTextRecord record;
  };
  std::vector<Styled> labels = zun_spec::widget_table_with(
      label_group().records, [which](const zun_spec::WidgetMap<LabelTextRecord>& map) {
        std::vector<Styled> found;
        for (const auto& [key, record] : map) {
          if (which == LabelRestyle::ThemeColoured && !label_follows_theme(record)) continue;
          // Labels already destroyed fail to upgrade and are skipped. The strong reference keeps
          // the others alive until the second pass, and the record is copied because the map is
          // out of reach by then.
          if (GRef<GtkLabel> label = record.label.upgrade())
            found.push_back(Styled{std::move(label), record});
        }
        return found;
      });
  for (const Styled& styled : labels)
    apply_label_attributes(styled.label.get(), styled.record);
}

}  // namespace zun_toolkit_gtk
