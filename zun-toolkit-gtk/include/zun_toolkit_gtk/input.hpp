#pragma once

// Input hookups on the backend's widgets: hit testing and decorations of the surface classes, and
// the keyboard: key naming, the key and focus closures that report keys and focus changes to the
// framework, input-method text entry, the Enter, arrow and Escape keys of text fields and text
// areas, and the main window's Escape key.
//
// Which nodes care about keys is asked of the node marks (zun_spec/node_marks.hpp): the first mark
// is the key set (nodes that want key events), both marks the text-input set (nodes that want
// text input; they are always in the key set).
//
// Key events carry the framework's modifiers; in the byte form the automation host and scripts
// use, bit 0 (1) is Shift, bits 1 and 3 together (2 | 8) Control, which is also the primary
// modifier here, and bit 2 (4) Alt. Lock, Super, Hyper, Meta and the pointer buttons are not
// carried: Modifiers::meta is never set.

#include <cstdint>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include <zun_spec/input.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

namespace zun_toolkit_gtk {

// The modifier bits key handlers look at: Shift, Lock, Control, Alt, the five button bits, Super,
// Hyper and Meta. Every key closure masks the state GTK hands it with this first.
inline constexpr guint kKeyStateMask = 0x1c001f0f;

// The framework's modifiers of a GDK modifier state: Shift, Control and Alt.
zun_spec::Modifiers key_modifiers(GdkModifierType state);

// The key event of a pressed key (phase 0), or none when the key has no framework name or Super or
// Meta is held. Tab, Enter, Backspace, Escape, Home, the arrows, PageUp, PageDown, End, Insert,
// Delete (with their keypad twins) and F1 to F12 are named keys without text; any other key is
// the character it stands for (none for controls, surrogates and values past U+10FFFF), and
// carries that character as its text unless Control or Alt is held.
std::optional<zun_spec::KeyEvent> key_name(guint keyval, GdkModifierType state);

// "ArrowLeft", "ArrowUp", "ArrowRight" or "ArrowDown" for the arrow keys and their keypad twins;
// for any other key its character as text, none when it has none or Control, Alt, Super or Meta
// is held.
std::optional<std::string> arrow_key_name(guint keyval, GdkModifierType state);

}  // namespace zun_toolkit_gtk

namespace zun_toolkit_gtk::input {

// The hit-test data of a ZunFixed or ZunCanvas, changed in place; null for any other widget.
HitTestState* hit_test_state(GtkWidget* widget);

// Stores a ZunFixed's decoration (its conic background, or none) and queues a redraw unless the
// old and the new are both empty. False, dropping the decoration, for any other widget.
bool set_fixed_decorations(GtkWidget* widget, std::optional<FixedGradient> decoration);

// Makes the widget receive pointer input: the targetable flag of the backend's surface classes,
// can-target for every other widget.
void make_targetable(GtkWidget* widget);

// --- pointer gestures (gestures.cpp) ---
//
// Input kinds are the framework's gesture kinds: 0 tap, 1 long press, 2 double tap, 3 press
// highlight, 4 raw pointers, 5 pan (reported as Drag runs, with a Fling when released moving),
// 6 hover, 7 pinch, 8 rotate, 9 scroll. Each closure sends its event to the node recorded for its
// kind in the widget's input state, and nothing when the kind is not recorded.

// Records (kind, node) in the widget's input state unless that kind is recorded already; true
// when it was added, and only then does the caller install the kind's controllers.
bool register_input_kind(GtkWidget* widget, std::uint8_t kind, std::uint64_t node);

// Makes the widget targetable and installs the controllers of a pointer kind (0 to 5), each
// grouped with the widget's first gesture: taps and double taps share one click gesture, the press
// highlight and the raw pointers one drag gesture (the raw pointers add a capture-phase legacy
// controller), a pan is a drag gesture with a swipe gesture for its velocity. With taps and double
// taps both installed a single tap waits for gtk-double-click-time. A long press on a widget that
// opens a context menu is the menu's alone.
void attach_gestures(GtkWidget* widget, std::uint8_t kind);

// The double-click time single taps wait for: gtk-double-click-time of the default settings, at
// least 1 ms; 400 ms without settings.
guint double_click_time_ms();

// A capture-phase click gesture that focuses the widget when it is pressed while focusable. It is
// kept out of the widget's gesture group (see gestures.cpp).
void attach_click_to_focus(GtkWidget* widget);

// --- keys ---

// Gives a widget text input for the node: a key state, an input-method context with the widget
// as its client, the context's "commit", the widget's "notify::has-focus" and a key controller
// with "key-pressed" and "key-released". The key state and the context live as long as the
// closures, which the widget drops when it is destroyed. Answers the key controller (the widget's).
//
// A press on the focused widget of a node in the key set is reported as a Key event: for a node
// in the text-input set the input method sees the key first (what it commits rides on that key)
// and any named key goes through; for the others only the four arrow keys count. A key held down
// repeats (phase 1); its release (phase 2, no text) is reported only for a press that was. A
// commit without a key being filtered (an on-screen keyboard) is a text-only Key.
GtkEventController* attach_im_context(GtkWidget* widget, std::uint64_t node);

// The input-method context attach_im_context gave the widget, for inspection; null for none.
GtkIMContext* im_context(GtkWidget* widget);

// The single-line text field keys: a key controller whose "key-pressed" reports Escape, ArrowUp
// (Up, keypad Up) and ArrowDown (Down, keypad Down) without modifiers for a node in the key set,
// and whose "key-released" reports the release of a key it reported. Keys with Control, Shift or
// Alt held stay the field's own, except a key already held, which is reported as a repeat.
// Answers the controller (the entry's).
GtkEventController* attach_nav_keys(GtkWidget* entry, std::uint64_t node);

// The text field's "key-pressed": what attach_nav_keys connects. Answers whether the key was
// taken.
gboolean on_nav_key(GtkEventControllerKey* controller, guint keyval, guint keycode,
                    GdkModifierType state, std::uint64_t node);

// The text area's "key-pressed": Return or keypad Enter without Shift sends Activated to the node
// and is taken; Shift+Enter and every other key are left to the text view.
gboolean on_enter_activate(guint keyval, GdkModifierType state, std::uint64_t node);

// Connects on_enter_activate to a new key controller of the text view; answers the controller
// (the text view's).
GtkEventController* attach_enter_activate(GtkWidget* text_view, std::uint64_t node);

// --- focus ---

// Sends FocusChanged (the widget's focus) to the node: the "notify::has-focus" closure of a
// focusable widget, and the "enter" (true) / "leave" (false) closures of a focus controller.
void report_focus_changed(std::uint64_t node, bool focused);

// --- the main window ---

// The main window's Escape key (capture phase): with a shown cover on top whose Escape-dismiss
// entry is set, sends SystemBack 0 to the cover's node and takes the key; every other key, an
// empty cover list or a cover that Escape does not dismiss goes on to the focused widget.
gboolean on_window_escape(guint keyval);

}  // namespace zun_toolkit_gtk::input
