#pragma once

// Input hookups that widget creation installs on its widgets: focus watches, selectable-label
// watches, gesture grouping and each widget's input state.

#include <cstdint>
#include <memory>

#include <gtk/gtk.h>

#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// A focus controller on the widget whose "enter" and "leave" report focus gained and lost
// (FocusChanged) for the node.
void add_focus_watch(GtkWidget* widget, std::uint64_t node);

// Records the label as a selectable label of the node, with a new selection record.
void watch_selectable_label(GtkLabel* label, std::uint64_t node);

// The widget's input state, made empty on first use.
std::shared_ptr<InputState> input_state_for_widget(GtkWidget* widget);

// Adds the gesture to the widget, grouped with the widget's first gesture when that one still
// exists and belongs to the same widget; otherwise the gesture becomes the first gesture.
void add_grouped_controller(GtkWidget* widget, GtkGesture* gesture);

}  // namespace zun_toolkit_gtk
