#pragma once

// Text on labels: a label's text style, colour and line settings as Pango attributes, or as Pango
// markup when its text carries styled runs.

#include <memory>

#include <gtk/gtk.h>

#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// The size in points of a text style: by the style's number, its own size for the custom styles
// (11 and 12).
double style_points(const zun_spec::LabelUpdate::Style& style);

// Applies the record to its label: the font size and weight of its text style, its colour (an
// alpha of 0 keeps the theme's), wrapping, the line limit and ellipsizing of its layout record;
// a text with styled runs is set as markup.
void apply_label_attributes(GtkLabel* label, const LabelTextRecord& record);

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
