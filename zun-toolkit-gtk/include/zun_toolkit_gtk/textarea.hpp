#pragma once

// The text area control of "zun.text_area" nodes: a multi-line text input (a text view in a
// scrolled window in an overlay).

#include <any>
#include <cstdint>
#include <string>

#include <gtk/gtk.h>

namespace zun_toolkit_gtk {

// The text area of the node from its props (TextAreaProps), recorded in the text area table;
// a change of its text sends TextChanged with the whole text unless the backend made it. Props
// of another type give the placeholder label (and its warning). The caller takes the widget's
// reference (it may be floating).
GtkWidget* text_area_create(const std::any& props, std::uint64_t node);

// Applies a TextAreaUpdate: a new text replaces the shown one when it differs, without a report.
// Other records and other widgets change nothing.
void text_area_update(GtkWidget* widget, const std::any& update);

}  // namespace zun_toolkit_gtk
