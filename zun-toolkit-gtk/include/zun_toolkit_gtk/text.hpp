#pragma once

// Text on labels: a label's text style, colour and line settings as Pango attributes, or as Pango
// markup when its text carries styled runs.

#include <cstdint>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include <zun_spec/text.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// The size in points of a text style: by the style's number, its own size for the custom styles
// (11 and 12).
double style_points(const zun_spec::LabelUpdate::Style& style);

// The pixel size of a label's text style: points x scale x dpi / 72 at the screen's resolution.
double label_pixel_size(const zun_spec::LabelUpdate::Style& style);
// Its Pango size: max(points x scale, 1) x 1024, saturated.
int label_pango_size(const zun_spec::LabelUpdate::Style& style);
// Its Pango weight: the weight class's, else semibold for style 4 and regular for the others.
int label_pango_weight(const zun_spec::LabelUpdate::Style& style);
// Its OpenType features as Pango writes them ("tnum 1, smcp 1"); empty without any.
std::string label_font_features(const zun_spec::LabelUpdate::Style& style);

// The Pango markup of a label with styled runs: one span with the style around the runs. The
// measuring form drops the link targets, which only change how a link looks when hovered.
std::string label_markup(const LabelTextRecord& record);
std::string label_measure_markup(const LabelTextRecord& record);

// How a label's layout record breaks its lines: wrapping (truncation 0), its line limit (0: none,
// and always 0 when not wrapping) and where it ellipsizes.
struct LabelLines {
  bool wrap = true;
  std::uint32_t max_lines = 0;
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
};
LabelLines label_lines(const zun_spec::LabelRecord& layout);

// A text style resolved against the screen: its font size in pixels and its weight class
// (zun_spec/font_classes.hpp: 3 regular, 5 semibold).
struct ResolvedTextStyle {
  double pixel_size = 0.0;
  std::uint8_t weight_class = 3;
  friend bool operator==(const ResolvedTextStyle&, const ResolvedTextStyle&) = default;
};

// The screen's resolution: the default settings' "gtk-xft-dpi" / 1024 when that is at least 1,
// else 96.
double screen_dpi();

// The size of the text style in pixels (its points, by the named style or its own size, times
// its scale, at the resolution), and its weight class: the style's own, else semibold for the
// headline style and regular for the others.
ResolvedTextStyle resolve_text_style(const zun_spec::text::TextStyle& style, double dpi);

// Applies the record to its label: the font size and weight of its text style, its colour (an
// alpha of 0 keeps the theme's), wrapping, the line limit and ellipsizing of its layout record;
// a text with styled runs is set as markup.
void apply_label_attributes(GtkLabel* label, const LabelTextRecord& record);

// Applies the text style of the living labels again: all of them (after a change of the text
// scale), or only those with a run coloured by a light/dark pair or a theme role (after a theme
// change). The records are copied first, so the labels are styled with no table borrowed.
enum class LabelRestyle : std::uint8_t { All = 0, ThemeColoured = 1 };
void reapply_label_styles(LabelRestyle which);

struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const noexcept {
    pango_font_description_free(description);
  }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// The interface font's family: a description holding only the family of the default settings'
// "gtk-font-name"; an empty description when that is not set.
FontDescription ui_font_family();

}  // namespace zun_toolkit_gtk
