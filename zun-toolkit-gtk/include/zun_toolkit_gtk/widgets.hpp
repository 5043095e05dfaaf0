#pragma once

// Widget creation: the native widget of each element-tree node. One dispatch over the node's
// kind builds the GTK or libadwaita widget of every built-in kind from its props, hands pieces to
// their renderers and shows a placeholder label for everything else; it never fails. What later
// operations need of a widget (its node, its records, its place in a two-place container) is
// registered in the per-widget tables of widget_state.hpp as the widget is made, and the
// widget's signals are connected to closures that send NativeEvents to its node.

#include <any>
#include <cstdint>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

class GtkBackend;

// The widget of a new node of that kind, built from its props: one owned (not floating)
// reference. Props of the wrong type for a built-in kind give the placeholder label "⟨kind⟩"
// (and the kind's one warning), except where a kind goes on with defaults.
GtkWidget* create_widget(GtkBackend& backend, std::string_view kind, const std::any& props,
                         std::uint64_t node);

// --- two-place containers ---

// Places a split's divider at its fraction of a paned of that length (its width, or its height
// when vertical) less one pixel: nothing while that is 1 pixel or less. The paned reports
// nothing meanwhile; afterwards the divider counts as placed.
void apply_split_fraction(SplitRecord& split, double length);

// Sends each child of the inspector its size (SizeChanged): the inspector pane's width to the
// inspector's children, the rest of the width to the others, the inspector's height to all;
// nothing while the inspector is narrower or lower than 1 pixel.
void report_inspector_sizes(GtkWidget* inspector);
// Reports them once the main loop is idle (after layout); one report waits at a time.
void queue_inspector_sizes(GtkWidget* inspector);

}  // namespace zun_toolkit_gtk
