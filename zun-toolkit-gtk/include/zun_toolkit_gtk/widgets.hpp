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

// Raised while the backend itself sets a slider's value or a text field's text, so that the
// control's handlers do not report the change back.
struct ProgrammaticChange {
  bool slider = false;
  bool text_field = false;
};
ProgrammaticChange& programmatic_change();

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

// --- the closures of the controls ---
//
// Each connects one control's signals to closures that hold its node and send its events.

// "activate-link": LinkActivated with the link's URI (the framework opens it).
void connect_label_closures(GtkLabel* label, std::uint64_t node);
// "clicked": Activated; focus gained and lost: FocusChanged.
void connect_button_closures(GtkButton* button, std::uint64_t node);
// "notify::active" of a check button or switch: Toggled; focus: FocusChanged.
void connect_toggle_closures(GtkWidget* toggle, std::uint64_t node);
// "value-changed": ValueChanged unless the backend set the value; a release of the pointer or of
// a key on the scale: ValueCommitted; focus: FocusChanged.
void connect_slider_closures(GtkScale* scale, std::uint64_t node);
// "changed": TextChanged unless the backend set the text; "activate": Activated; its keys (with
// one key state for the key controller and the focus loss); focus: FocusChanged.
void connect_text_field_closures(GtkEntry* entry, std::uint64_t node);
// Focus: FocusChanged; a press (capture phase, grouped with the canvas's gestures) focuses it.
void connect_canvas_closures(GtkWidget* canvas, std::uint64_t node);

}  // namespace zun_toolkit_gtk
