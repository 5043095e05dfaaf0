#pragma once

// The picker control of "zun.picker" nodes: a choice of one option, drawn as a drop-down, a linked
// row of toggle buttons or a column of check buttons.

#include <any>
#include <cstdint>

#include <gtk/gtk.h>

namespace zun_toolkit_gtk {

// The picker of the node from its props (PickerProps): its widget, recorded with its buttons or
// drop-down, its suppress flag and its node; choosing an option sends Selected with its index.
// Props of another type give the placeholder label (and its warning). The caller takes the
// widget's reference (it may be floating).
GtkWidget* picker_create(const std::any& props, std::uint64_t node);

// Applies a PickerUpdate to a picker: the option chosen (none past the options), its
// sensitivity, or new options (the choice stays on its index while there is one). The backend's
// own choices are not reported. Other records and other widgets change nothing.
void picker_update(GtkWidget* widget, const std::any& update);

}  // namespace zun_toolkit_gtk
