#pragma once

// Input hookups: the backend operations through which the element tree asks for input on a node's
// widget (gestures, scrolling, context presses, focus, hit areas), and the ones widget creation
// uses (focus watches, selectable-label watches, the node marks of text inputs). They install the
// controllers once per widget and record what they installed; the closures report through
// dispatch_native_event.

#include <cstdint>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_core/tree.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// Installs the controllers of one input kind for the node, once per kind and widget (a repeated
// request installs nothing): 6 hover, 7 pinch and 8 rotate (grouped with the widget's first
// gesture), 9 scroll, any other kind the pointer gestures of input::attach_gestures. The widget is
// made targetable. A scroll controller on a drawing area takes every scroll; on any other widget
// it looks first (capture phase) and takes only scrolls more horizontal than vertical, leaving the
// others to the scrolled window around it. Wheel steps are reported times -40.
void add_scroll_controllers(GtkWidget* widget, std::uint64_t node, std::uint8_t kind);

// Makes the provider the widget's press handler (replacing an earlier one and the static context
// menu) and, once per widget, installs a secondary-click and a long-press gesture that open the
// provider's menu at the press point.
void enable_press_gesture(GtkWidget* widget,
                          std::shared_ptr<zun_core::tree::MenuProvider> provider);

// Whether a context press on the widget is the context menu's: the widget has a press handler or
// context-press gestures. Its long press is then not reported as a gesture.
bool has_context_press(GtkWidget* widget);

// Sets whether the widget takes the focus. Made focusable, its node takes keys (the first node
// mark), and the first time (a drawing area needs nothing more) it reports its focus changes for
// the node, gets input-method text entry, a click that focuses it and the focus ring; turning
// focusability off later leaves those in place.
void set_drawing_focusable(GtkWidget* widget, std::uint64_t node, bool focusable);

// True: focuses the widget now when it is mapped, else on its first "map" only. False: clears
// the window's focus when the widget has or contains it; nothing otherwise.
void focus_widget(GtkWidget* widget, bool focus);

// Replaces the hit-test insets of a ZunFixed or ZunCanvas (its hit test grows by them); nothing
// for any other widget.
void set_hit_slop(GtkWidget* widget, const zun_core::tree::HitSlop& insets);

// Stores the pan's drag axis (0 horizontal, 1 vertical, 2 free) in the widget's input state.
void set_drag_axis(GtkWidget* widget, std::uint8_t axis);

// A focus controller on the widget whose "enter" and "leave" report focus gained and lost
// (FocusChanged) for the node.
void add_focus_watch(GtkWidget* widget, std::uint64_t node);

// Records the label as a selectable label of the node, with a new selection record, and connects
// its selection watchers: pointer and key input on it (seen first, not consumed), "move-cursor",
// "notify::label" and "notify::has-focus" each queue a selection check.
void watch_selectable_label(GtkLabel* label, std::uint64_t node);

// The name of the event a selectable label reports its selection with: ControlValue with the
// selected text and the selection's first character offset (-1 and an empty text once nothing
// is selected).
inline constexpr std::string_view kLabelSelectionEvent = "label:selection";

// Schedules one selection check of a recorded label at G_PRIORITY_DEFAULT_IDLE (200): it reads the
// label's selection bounds, when the label still exists, and reports them when they differ from the
// ones last reported. Nothing for a label without a record.
void queue_label_selection_check(GtkLabel* label);

// Gives the nodes of text inputs (text fields, text areas) both node marks, so that they get key
// events and text input; nothing for other kinds. Widget creation calls it for every node.
void mark_input_node(std::string_view kind, std::uint64_t node);

// The widget's input state, made empty on first use.
std::shared_ptr<InputState> input_state_for_widget(GtkWidget* widget);

// Adds the gesture to the widget, grouped with the widget's first gesture when that one still
// exists and belongs to the same widget; otherwise the gesture becomes the first gesture.
void add_grouped_controller(GtkWidget* widget, GtkGesture* gesture);

}  // namespace zun_toolkit_gtk
