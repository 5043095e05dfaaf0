#pragma once

// The backend's theme: what the desktop's appearance settings say, the theme start-up of the
// application, and the application-wide style sheets.

#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_spec/theme.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// GTK_STYLE_PROVIDER_PRIORITY_APPLICATION: the priority of every style sheet of the backend.
inline constexpr int kStyleSheetPriority = 600;

// Whether the dark style is shown (the default style manager's answer).
bool is_dark();

// Whether animations are off in GTK's settings ("gtk-enable-animations"); false without
// settings, that is without a display.
bool prefers_reduced_motion();

// The text cursor's blink as GTK's settings give it to its own text widgets: whether it blinks
// ("gtk-cursor-blink"), the length of one blink in milliseconds ("gtk-cursor-blink-time"), and
// the seconds without input after which it stops ("gtk-cursor-blink-timeout"). GTK's defaults
// (blinking, 1200 ms, 10 s) without settings, that is without a display.
struct CursorBlink {
  bool blink = true;
  int time_ms = 1200;
  int timeout_s = 10;
};
CursorBlink cursor_blink();

// The desktop's cursor blink, taken over by a web page that draws its own cursor: answers
// cursor_blink() as it was at the first call of the process, and from then on turns GTK's own
// blinking off in the process ("gtk-cursor-blink" false), so that the web view's hidden native
// caret does not repaint the page twice a second for ever (the web process follows GTK's
// setting and knows no blink time-out). The page then blinks its cursor with these values and
// stops after their time-out.
CursorBlink take_cursor_blink();

// Watches "gtk-enable-animations": each change makes the framework ask again whether motion is to
// be reduced (zun_core::refresh_reduced_motion). Once per settings object; nothing without one.
void watch_animation_setting();

// The application's "startup" handler. For now it starts the animation watch: the theme module
// installs the style sheets, the colour scheme and the other appearance watches here when it
// lands.
void install_theme();

// A new style sheet holding the CSS, added to the default display at the backend's priority
// (kept off the display when there is none). The display keeps it for as long as it is added.
GRef<GtkCssProvider> add_style_sheet(std::string_view css);

// The focus ring of focusable drawings ("zun-focusable") and the frameless look of buttons with
// custom content ("zun-custom-content"): installed on the first call of a thread, when there is
// a display then; every later call does nothing.
void install_focus_css();

// The CSS text of a framework colour: "rgba(r,g,b,a)" with the channels resolved under the
// current palette, clamped and rounded to 0..255 and the alpha clamped to 0..1 in its shortest
// decimal form.
std::string css_color(const zun_spec::theme::Color& color);

}  // namespace zun_toolkit_gtk
