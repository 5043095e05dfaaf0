#pragma once

// Input on the backend's widgets: hit testing and decorations of the surface classes, and the key
// handling of text-input widgets.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include <zun_spec/input.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

namespace zun_toolkit_gtk::input {

// The hit-test data of a ZunFixed or ZunCanvas, changed in place; null for any other widget.
HitTestState* hit_test_state(GtkWidget* widget);

// Stores a ZunFixed's decoration (its conic background, or none) and queues a redraw unless the
// old and the new are both empty. False, dropping the decoration, for any other widget.
bool set_fixed_decorations(GtkWidget* widget, std::optional<FixedGradient> decoration);

// A key held down on a widget: its hardware keycode and the key it was reported as.
struct PressedKey {
  std::int32_t keycode = 0;
  zun_spec::Key key;
};

// The key state of a text-input widget, shared by its key and focus handlers: the keys it
// reported as pressed, in the order they went down, and the key its input method is filtering
// (pending: 0 a first press, 1 a repeat, 2 none).
struct KeyState {
  std::vector<PressedKey> pressed;
  std::int32_t pending_keycode = 0;
  std::uint8_t pending = 2;
};

// Gives the widget input-method text entry for the node. For now the widget keeps GTK's own key
// handling: the keyboard module connects the input method and the key reports here.
void attach_im_context(GtkWidget* widget, std::uint64_t node);

// "key-pressed" of a single-line text field (Escape and the up and down arrows go to the
// framework). For now every key stays with the field: the keyboard module reports them.
gboolean on_nav_key(KeyState& keys, std::uint64_t node, guint keyval, guint keycode,
                    GdkModifierType state);

// "key-released" of a text-input widget: a key reported as pressed is reported as released, with
// the key remembered at its press and no text; any other release sends nothing.
void on_key_released(KeyState& keys, std::uint64_t node, guint keycode, GdkModifierType state);

// The widget lost the focus: the keys held on it are forgotten (their releases go elsewhere).
void forget_pressed_keys(KeyState& keys);

}  // namespace zun_toolkit_gtk::input
