#pragma once

// The backend's theme: what the desktop's appearance settings say, and the theme start-up of the
// application.

namespace zun_toolkit_gtk {

// Whether the dark style is shown (the default style manager's answer).
bool is_dark();

// Whether animations are off in GTK's settings ("gtk-enable-animations"); false without
// settings, that is without a display.
bool prefers_reduced_motion();

// Watches "gtk-enable-animations": each change makes the framework ask again whether motion is to
// be reduced (zun_core::refresh_reduced_motion). Once per settings object; nothing without one.
void watch_animation_setting();

// The application's "startup" handler. For now it starts the animation watch: the theme module
// installs the style sheets, the colour scheme and the other appearance watches here when it
// lands.
void install_theme();

}  // namespace zun_toolkit_gtk
