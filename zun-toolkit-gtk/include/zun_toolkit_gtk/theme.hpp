#pragma once

// The backend's theme: what the desktop's appearance settings say, the theme start-up of the
// application, and the application-wide style sheets.

#include <cstdint>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_geometry/color.hpp>
#include <zun_spec/theme.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// GTK_STYLE_PROVIDER_PRIORITY_APPLICATION: the priority of every style sheet of the backend.
inline constexpr int kStyleSheetPriority = 600;

// Whether the dark style is shown (the default style manager's answer).
bool is_dark();

// Sets libadwaita's colour scheme as the framework asks: 0 forces light, 2 follows the system,
// any other value forces dark.
void set_color_scheme(std::uint8_t appearance);

// Whether the user asked for reduced motion: the negation of the user's own animation setting
// while the backend keeps GTK's animations forced off, else of "gtk-enable-animations"; false
// without settings, that is without a display.
bool prefers_reduced_motion();

// The "notify::gtk-enable-animations" handler: while animations are forced off, a user's change
// is remembered and GTK's setting forced off again; the framework then asks again whether motion
// is to be reduced. Nothing while the backend writes the setting itself.
void on_animation_setting_changed();

// The text scale: "gtk-xft-dpi" (1024 x dots per inch) over 96 dpi; 1.0 without settings or
// with a value below 1.
double text_scale_factor();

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

// The blink time GTK's cursor settings are given once a web page has taken the blink over: the
// longest whose microseconds still fit in an int (about 36 minutes), so that a caret stays shown
// and unchanged.
inline constexpr int kStillBlinkTimeMs = 2147483;

// The desktop's cursor blink, taken over by a web page that draws its own cursor: answers
// cursor_blink() as it was at the first call of the process, and from then on stills GTK's own
// blinking in the process, so that the web view's native caret does not repaint the page twice a
// second for ever (the web process follows GTK's setting and knows no blink time-out). Blinking
// is not turned off ("gtk-cursor-blink" false): the web process then repaints a focused editable
// page at every frame instead. It stays on with one blink lasting kStillBlinkTimeMs. The page
// then blinks its cursor with the desktop's values and stops after their time-out.
CursorBlink take_cursor_blink();

// Watches GTK's settings: "gtk-enable-animations" (on_animation_setting_changed) and
// "gtk-xft-dpi" (the text-scale notification). Once per settings object; nothing without one.
void watch_animation_setting();

// The application's "startup" handler, in this order: forces GTK's animations off for scripted
// runs (ZUN_SCRIPT set) and when the framework reduces motion; applies the application's accent
// tint (ZUN_APP_TINT), again at each change of the dark style; watches the style manager's dark
// style, high contrast and accent colour and GTK's settings; forces the colour scheme named by
// ZUN_THEME ("light" or "dark" exactly); adds the viewport style sheet; sets the default
// direction to right to left for right-to-left languages.
void install_theme();

// Start-up steps of install_theme, each safe to run again.
void force_animations_off_if_asked();
void apply_theme_env();

// A change of the style manager's appearance: the refresh runs once from an idle callback at
// priority 200, however many notifications come before it.
void notify_appearance();

// The appearance refresh after a theme change, in order: the framework's appearance signals;
// the surface styles that follow the theme; the labels with pair or role colours; the images
// that follow the theme; every button's style (then the colour bindings); every button's icon
// content; the rows of the navigation menus.
void refresh_appearance();

// How many appearance refreshes ran on this thread (diagnostics: a burst of notifications is
// one refresh).
std::uint64_t appearance_refresh_count();

// The libadwaita this process runs against, asked anew at every use (the CSS of the theme
// colours changed with 1.6).
struct AdwaitaVersion {
  unsigned major = 0;
  unsigned minor = 0;
};
AdwaitaVersion running_adwaita_version();
// libadwaita 1.6 and later (any major version past 1) name their colours as CSS variables
// ("var(--accent-bg-color)"); earlier ones as named colours ("@accent_bg_color").
bool uses_css_variables(AdwaitaVersion version);

// The CSS expression of a theme role (0 to 15) in that version's style; empty for other roles.
std::string_view role_expression(std::uint8_t role, AdwaitaVersion version);

// The role style sheet: sixteen rules "label.zun-role-N { color: <expression>; }".
std::string role_sheet_css(AdwaitaVersion version);

// The colour of a theme role when there is no display to ask, in the light or the dark style.
zun_geometry::Rgba fallback_role_color(std::uint8_t role, bool dark);

// The colour a theme role has now: read from a probe label styled by the role style sheet
// (added to the display on first use); the fallback colour without a display. Never cached.
zun_geometry::Rgba resolve_role_color(std::uint8_t role);

// The accent style sheet of a tint (its dark colour in the dark style, else its light one): the
// accent and its foreground, and before libadwaita 1.6 also the accent as text, adjusted to a
// contrast of 4.5 against the style's background.
std::string accent_css(const zun_geometry::LightDark& tint, bool dark, AdwaitaVersion version);
// Loads accent_css into the thread's accent style sheet; nothing without a display.
void apply_accent_tint(const zun_geometry::LightDark& tint, bool dark);

// A new style sheet holding the CSS, added to the default display at the backend's priority
// (kept off the display when there is none). The display keeps it for as long as it is added.
GRef<GtkCssProvider> add_style_sheet(std::string_view css);

// The focus ring of focusable drawings ("zun-focusable") and the frameless look of buttons with
// custom content ("zun-custom-content"): installed on the first call of a thread, when there is
// a display then; every later call does nothing.
void install_focus_css();

// The CSS text of a framework colour. A theme role without an alpha override is the role's
// expression in the running libadwaita's style, so that it follows the live theme; any other
// colour is "rgba(r,g,b,a)" with the channels resolved under the current palette, clamped and
// rounded to 0..255 and the alpha clamped to 0..1 in its shortest decimal form.
std::string css_color(const zun_spec::theme::Color& color);
std::string css_color(const zun_spec::theme::Color& color, AdwaitaVersion version);

}  // namespace zun_toolkit_gtk
