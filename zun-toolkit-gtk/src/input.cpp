#include <algorithm>

#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input.hpp>

namespace zun_toolkit_gtk::input {

namespace {

zun_spec::Modifiers modifiers_of(GdkModifierType state) {
  zun_spec::Modifiers m;
  m.shift = (state & GDK_SHIFT_MASK) != 0;
  m.control = (state & GDK_CONTROL_MASK) != 0;
  m.alt = (state & GDK_ALT_MASK) != 0;
  return m;
}

}  // namespace

void attach_im_context(GtkWidget*, std::uint64_t) {}

gboolean on_nav_key(KeyState&, std::uint64_t, guint, guint, GdkModifierType) {
  return FALSE;
}

void on_key_released(KeyState& keys, std::uint64_t node, guint keycode, GdkModifierType state) {
  auto it = std::find_if(keys.pressed.begin(), keys.pressed.end(), [keycode](const PressedKey& k) {
    return k.keycode == static_cast<std::int32_t>(keycode);
  });
  if (it == keys.pressed.end()) return;
  zun_spec::KeyEvent event;
  event.key = it->key;
  event.modifiers = modifiers_of(state);
  event.phase = zun_spec::KeyPhase::kReleased;
  keys.pressed.erase(it);
  dispatch_native_event(node, zun_core::Key{std::move(event)});
}

void forget_pressed_keys(KeyState& keys) {
  keys.pressed.clear();
}

}  // namespace zun_toolkit_gtk::input
