#pragma once

// The picker control of "zun.picker" nodes: a choice of one option, drawn as a drop-down, a linked
// row of toggle buttons or a column of check buttons. Its record (picker_group(): the buttons or
// the drop-down, the suppress cell and the node) is changed only by the operations below, with
// the suppress cell raised, so that none of the backend's own changes is reported.
//
// New options for a drop-down are applied at idle; while option work for a picker waits there,
// its later selections and options queue behind it, so that each applies in the order it came.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// The picker of the node from its props (PickerProps): its widget, recorded with its buttons or
// drop-down, its suppress flag and its node; choosing an option sends Selected with its index.
// The drop-down takes the low 32 bits of the selected index; buttons past the options start
// with none active. Props of another type give the placeholder label (and its warning). The
// caller takes the widget's reference (it may be floating).
GtkWidget* picker_create(const std::any& props, std::uint64_t node);

// Applies a PickerUpdate to a picker: its sensitivity at once; a selection at once, or queued
// behind waiting option work; options at once for button pickers without waiting work, else
// queued. Other records and widgets without a picker change nothing.
void picker_update(GtkWidget* widget, const std::any& update);

// Replaces the options, keeping the selection: a drop-down gets a new list and keeps its
// position while it is inside the list (the last option past it, also when nothing was
// selected); a button picker relabels its buttons, adds grouped buttons for further options and
// removes the surplus, then activates the option that was active (the last one past it; the
// first when none was). False without a picker record.
bool picker_set_options(GtkWidget* widget, const std::vector<std::string>& options, NodeId node);

// Selects the option: on a drop-down when it is not selected already, on buttons when the index
// names one (an index past the buttons changes nothing). False without a picker record.
bool picker_set_selected(GtkWidget* widget, std::uint64_t index);

// Queue the options, or the selection, at idle (priority 200) behind the picker's waiting work;
// the work holds the picker weakly and does nothing once it is gone.
void picker_apply_options_later(GtkWidget* widget, std::vector<std::string> options);
void picker_apply_selection_later(GtkWidget* widget, std::uint64_t index);

// The selected option's text of a picker: the drop-down's selected string, or the label of the
// first active button (none when it has none); none when nothing is selected. The outer none:
// the widget has no picker record.
std::optional<std::optional<std::string>> native_control_value(GtkWidget* widget);

}  // namespace zun_toolkit_gtk
