#pragma once

// The text area control of "zun.text_area" nodes: a multi-line text input (a text view in a
// scrolled window in an overlay that also shows the placeholder). Its font comes from a CSS class
// per font size and weight, installed once per thread; its height follows its minimum and maximum
// number of lines; with copying off, the clipboard, select-all and the context menu do nothing.

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include <zun_spec/renderer.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// The text area of the node from its props (TextAreaProps), recorded in the text area table
// under the returned overlay; a change of its text sends TextChanged with the whole text unless
// the backend made it, Enter sends Activated when the props ask for it. Props of another type
// give the placeholder label (and its warning). The caller takes the widget's reference (it may
// be floating).
GtkWidget* text_area_create(const std::any& props, std::uint64_t node);

// Applies a TextAreaUpdate (through text_area_apply); other records and widgets without a text
// area change nothing.
void text_area_update(GtkWidget* widget, const std::any& update);

// Applies the update to the text area: a text that differs from the buffer's replaces it without
// a report (the same text leaves buffer, cursor and undo history alone), editable, copy allowed.
// False when the widget has no text area.
bool text_area_apply(GtkWidget* widget, const zun_spec::TextAreaUpdate& update);

// Turns selection, the clipboard and the context menu on or off: off takes the view's extra menu
// aside and collapses a selection, on gives the same menu back. A repeated value changes nothing.
void text_area_set_selectable(TextAreaControl& control, bool selectable);

// The text area's whole text (hidden text left out), or none without a text area.
std::optional<std::string> text_area_text(GtkWidget* widget);

// The text area's size for the proposed width: that width (else its natural one), at least 120,
// and its natural height for it held between its minimum and maximum of lines (line height x
// lines + 8); none without a text area.
std::optional<zun_spec::PieceSize> text_area_measure_entry(GtkWidget* widget,
                                                           std::optional<double> proposed_width);

// The same, and for a widget without a text area the width as above and the height 44.
zun_spec::PieceSize text_area_measure(GtkWidget* widget, std::optional<double> proposed_width);

// The height the text area takes for a natural height: within line height x min lines + 8 and
// line height x max lines + 8 (no upper bound for max lines 0).
double text_area_clamp_height(double natural_height, double line_height, std::uint32_t min_lines,
                              std::uint32_t max_lines);

// The name of the CSS class of a font: "zun-text-area-{size x 100}-{600 or 400}".
std::string text_area_font_class(double pixel_size, bool semibold);

}  // namespace zun_toolkit_gtk
