/*
 * Ties the backend to libadwaita's style manager and GTK's settings, and turns the framework's
 * colour roles into CSS or RGBA values. install_theme connects the watches; changes of dark style,
 * contrast or accent then pass through notify_appearance, which gathers them into one idle run of
 * refresh_appearance. The animation setting takes its own path, since the backend may force it off
 * and must still know what the user wants. Pending flags and style sheets are kept in ThemeState,
 * while the marks against connecting twice sit on the watched GTK objects themselves.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <adwaita.h>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk {

namespace {

using zun_geometry::Rgba;

// GTK's animation setting as the user had it while the backend keeps it forced off.
enum class RememberedAnimations : std::uint8_t { Off = 0, On = 1, NotForced = 2 };

// The theme's per-thread cells.
struct ThemeState {
  bool focus_css_installed = false;
  // While this is On or Off, the live setting holds the backend's own value and says nothing about
  // the user.
  RememberedAnimations remembered_animations = RememberedAnimations::NotForced;
  bool writing_animations = false;  // raised while the backend writes gtk-enable-animations
  // Raised when the backend switched animations off again from inside the setting's own
  // notification: GObject sends that write's notification only after the running one.
  bool own_write_pending = false;
  // True from a notify_appearance call until its idle callback starts.
  bool refresh_pending = false;
  std::uint64_t refreshes = 0;
  // Empty until resolve_role_color first needs it. Its rules name theme colours, so it is not
  // rewritten when the theme changes.
  GRef<GtkCssProvider> role_sheet;
  // Empty until the first tint; after that the same provider is reloaded for each change.
  GRef<GtkCssProvider> accent_sheet;
};

// Notifications are coalesced at this idle priority, so that they never run inside a GTK
// signal emission and a burst refreshes once.
constexpr int kRefreshPriority = 200;

// One colour in two spellings: CSS variables for libadwaita 1.6 and later, named colours for older
// ones.
struct RoleExpression {
  const char* variables;
  const char* named;
};
// The index is the role's number, so the order must match kFallbackRoles and the numbering that
// callers pass in. An entry too many does not compile, but a missing one leaves null pointers at
// the end.
constexpr std::array<RoleExpression, zun_spec::theme::kRoleCount> kRoleExpressions{{
    {"var(--accent-bg-color)", "@accent_bg_color"},
    {"var(--window-fg-color)", "@window_fg_color"},
    {"alpha(var(--window-fg-color), 0.55)", "alpha(@window_fg_color, 0.55)"},
    {"var(--window-bg-color)", "@window_bg_color"},
    {"var(--view-bg-color)", "@view_bg_color"},
    {"alpha(var(--window-fg-color), 0.35)", "alpha(@window_fg_color, 0.35)"},
    {"alpha(var(--view-fg-color), 0.5)", "alpha(@view_fg_color, 0.5)"},
    {"var(--accent-color)", "@accent_color"},
    {"alpha(var(--window-fg-color), 0.15)", "alpha(@window_fg_color, 0.15)"},
    {"alpha(var(--window-fg-color), 0.1)", "alpha(@window_fg_color, 0.1)"},
    {"var(--window-bg-color)", "@window_bg_color"},
    {"var(--popover-bg-color)", "@popover_bg_color"},
    {"alpha(var(--accent-bg-color), 0.3)", "alpha(@accent_bg_color, 0.3)"},
    {"var(--destructive-color)", "@destructive_color"},
    {"var(--success-color)", "@success_color"},
    {"var(--warning-color)", "@warning_color"},
}};

// Red, green, blue as bytes and the alpha, light style then dark style.
struct FallbackRole {
  // The first three values are divided by 255 in fallback_role_color; the alpha is already between
  // 0 and 1.
  std::array<double, 4> light;
  std::array<double, 4> dark;
};
// Used only when there is no display to ask for the theme's real colours. Same order as
// kRoleExpressions.
constexpr std::array<FallbackRole, zun_spec::theme::kRoleCount> kFallbackRoles{{
    {{10, 102, 255, 1.0}, {63, 131, 255, 1.0}},
    {{29, 29, 31, 1.0}, {245, 245, 247, 1.0}},
    {{110, 110, 115, 1.0}, {152, 152, 157, 1.0}},
    {{255, 255, 255, 1.0}, {30, 30, 32, 1.0}},
    {{243, 242, 247, 1.0}, {44, 44, 46, 1.0}},
    {{60, 60, 67, 0.3}, {235, 235, 245, 0.3}},
    {{60, 60, 67, 0.3}, {235, 235, 245, 0.3}},
    {{0, 102, 204, 1.0}, {77, 163, 255, 1.0}},
    {{60, 60, 67, 0.29}, {84, 84, 88, 0.6}},
    {{120, 120, 128, 0.2}, {120, 120, 128, 0.36}},
    {{242, 242, 247, 1.0}, {22, 22, 24, 1.0}},
    {{255, 255, 255, 1.0}, {58, 58, 60, 1.0}},
    {{10, 102, 255, 0.25}, {63, 131, 255, 0.35}},
    {{255, 59, 48, 1.0}, {255, 69, 58, 1.0}},
    {{52, 199, 89, 1.0}, {48, 209, 88, 1.0}},
    {{255, 149, 0, 1.0}, {255, 159, 10, 1.0}},
}};

// The negative offset draws the focus outline inside the widget's edge. The button rules take away
// the theme's background, shadow, padding and minimum size, so that the custom content alone
// decides how the button looks and how large it is.
constexpr const char* kFocusCss =
    ".zun-focusable:focus-visible { outline: 2px solid alpha(@accent_color, 0.5); "
    "outline-offset: -2px; } button.zun-custom-content, button.zun-custom-content:hover, "
    "button.zun-custom-content:active, button.zun-custom-content:disabled { background: "
    "transparent; box-shadow: none; border-color: transparent; padding: 0; min-width: 0; "
    "min-height: 0; }";

// Maps 0..1 to a byte with rounding: 0.5 gives 127.5 and so 128. Values outside the range end at 0
// or 255.
int css_channel(double c) {
  if (!(c > 0.0)) return 0;  // NaN counts as 0 too
  if (c > 1.0) return 255;
  return static_cast<int>(std::lround(c * 255.0));
}

ThemeState& theme_state() {
  return zun_core::tree::thread_block<ThemeState>();
}

// Writes gtk-enable-animations false, with the guard raised so that the watch ignores it.
void write_animations_off(GtkSettings* settings) {
  ThemeState& state = theme_state();
  state.writing_animations = true;
  // The notification normally runs inside this call, while the guard is up. When the call is made
  // from the setting's own notification it comes later, with the guard down; own_write_pending
  // covers that case.
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  state.writing_animations = false;
}

bool animations_enabled(GtkSettings* settings) {
  gboolean enabled = TRUE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  return enabled != FALSE;
}

// The comparison is written so that NaN fails it and falls to 0.
double clamp_unit(double c) {
  return c > 0.0 ? std::min(c, 1.0) : 0.0;  // NaN counts as 0
}

// The text-scale notification: every label's text style again, then the framework's text scale.
void notify_text_scale() {
  idle_once(
      [] {
        reapply_label_styles(LabelRestyle::All);
        zun_core::notify_text_scale_changed();
      },
      kRefreshPriority);
}

void watch_style_manager() {
  AdwStyleManager* manager = adw_style_manager_get_default();
  static constexpr const char* kWatched = "zun-appearance-watch";
  // The mark lives on the manager, so a repeated install_theme connects nothing twice.
  if (manager == nullptr || g_object_get_data(G_OBJECT(manager), kWatched) != nullptr) return;
  g_object_set_data(G_OBJECT(manager), kWatched, GINT_TO_POINTER(1));
  // "accent-color" exists from libadwaita 1.6 on; before, the detail is never emitted.
  for (const char* signal : {"notify::dark", "notify::high-contrast", "notify::accent-color"})
    connect_signal(manager, signal, [](AdwStyleManager*, GParamSpec*) { notify_appearance(); });
}

// Puts the application's tint in place at once and again at each switch between light and dark.
// Without an override no sheet is made and the theme keeps its own accent.
void watch_app_tint() {
  AdwStyleManager* manager = adw_style_manager_get_default();
  if (manager == nullptr) return;
  const std::optional<zun_geometry::LightDark> tint = zun_core::app_tint_override();
  if (!tint) return;
  // Comes before the mark is checked, so each install_theme call writes the sheet, even when the
  // watch already exists.
  apply_accent_tint(*tint, adw_style_manager_get_dark(manager) != FALSE);
  static constexpr const char* kWatched = "zun-tint-watch";
  if (g_object_get_data(G_OBJECT(manager), kWatched) != nullptr) return;
  g_object_set_data(G_OBJECT(manager), kWatched, GINT_TO_POINTER(1));
  // The handler holds its own copy of the tint, as the local one is gone when the signal comes.
  connect_signal(manager, "notify::dark", [tint = *tint](AdwStyleManager* m, GParamSpec*) {
    apply_accent_tint(tint, adw_style_manager_get_dark(m) != FALSE);
  });
}

// Every styled button's look again, and then every icon content of a button: the tint classes,
// the content colours and the icons drawn in them follow the new theme.
void reapply_button_styles() {
  // The reference keeps the button alive from the moment it is collected until its style has been
  // applied.
  struct Styled {
    GRef<GtkButton> button;
    zun_spec::ButtonStyle style;
  };
  // The buttons are collected first and styled afterwards, so apply_button_style runs with no
  // borrow of the table held.
  std::vector<Styled> styled = zun_spec::widget_table_with(
      backend_widget_state().button_looks, [](const zun_spec::WidgetMap<ButtonLook>& map) {
        std::vector<Styled> found;
        for (const auto& [key, look] : map) {
          // The table's key is the widget's address; entries that are not buttons are passed over.
          auto* object = static_cast<GObject*>(const_cast<void*>(key));
          if (GTK_IS_BUTTON(object))
            found.push_back(Styled{GRef<GtkButton>::retain(GTK_BUTTON(object)), look.style});
        }
        return found;
      });
  for (const Styled& s : styled)
    apply_button_style(s.button.get(), s.style);
}

void rebuild_button_contents() {
  struct Content {
    GRef<GtkButton> button;
    ButtonIconPart part;
  };
  // Collected first and rebuilt afterwards, as in reapply_button_styles. Buttons without an icon
  // are left out, since no picture of theirs has to be drawn again.
  std::vector<Content> contents = zun_spec::widget_table_with(
      backend_widget_state().button_icons, [](const zun_spec::WidgetMap<ButtonIconPart>& map) {
        std::vector<Content> found;
        for (const auto& [key, part] : map) {
          auto* object = static_cast<GObject*>(const_cast<void*>(key));
          if (GTK_IS_BUTTON(object) && part.icon)
            found.push_back(Content{GRef<GtkButton>::retain(GTK_BUTTON(object)), part});
        }
        return found;
      });
  for (const Content& c : contents)
    set_button_content(c.button.get(), c.part.label, c.part.icon, c.part.icon_only);
}

}  // namespace

bool is_dark() {
  return adw_style_manager_get_dark(adw_style_manager_get_default()) != FALSE;
}

// 0 forces light, 2 lets the system's preference decide, and every other value forces dark.
void set_color_scheme(std::uint8_t appearance) {
  const AdwColorScheme scheme = appearance == 0   ? ADW_COLOR_SCHEME_FORCE_LIGHT
                                : appearance == 2 ? ADW_COLOR_SCHEME_DEFAULT
                                                  : ADW_COLOR_SCHEME_FORCE_DARK;
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
}

// Answers from the remembered value while animations are forced off, because the live setting then
// reads false whatever the user chose. Without a settings object the answer is false.
bool prefers_reduced_motion() {
  switch (theme_state().remembered_animations) {
    case RememberedAnimations::Off:
      return true;
    case RememberedAnimations::On:
      return false;
    case RememberedAnimations::NotForced:
      break;
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  return !animations_enabled(settings);
}

// Tells three cases apart: a notification inside the backend's own write, a late one from such a
// write, and a real change by the user. Say animations are forced off and the user turns them on:
// On is remembered, the setting is written off again, and the late notification finds it off and
// is dropped.
void on_animation_setting_changed() {
  ThemeState& state = theme_state();
  if (state.writing_animations) {
    state.own_write_pending = false;  // it came at once after all
    return;
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (state.own_write_pending) {
    state.own_write_pending = false;
    // If the setting reads on here, the user has changed it again in the meantime, and it is
    // handled as a new change.
    if (settings != nullptr && !animations_enabled(settings)) return;  // the backend's own write
  }
  if (state.remembered_animations != RememberedAnimations::NotForced && settings != nullptr) {
    const bool enabled = animations_enabled(settings);
    state.remembered_animations = enabled ? RememberedAnimations::On : RememberedAnimations::Off;
    if (enabled) {
      // Raised before the write: if the notification does come at once, the guarded branch above
      // clears it again.
      state.own_write_pending = true;
      write_animations_off(settings);
    }
  }
  // Comes after the remembered value is updated, so that prefers_reduced_motion already gives the
  // new answer.
  zun_core::refresh_reduced_motion();
}

// GTK stores the dpi times 1024: 147456 is 144 dpi and gives 1.5. Values below 1, such as the -1
// for unset, keep 96 dpi and a factor of 1.0.
double text_scale_factor() {
  double dpi = 96.0;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gint value = 0;
    g_object_get(settings, "gtk-xft-dpi", &value, nullptr);
    if (value >= 1) dpi = value / 1024.0;
  }
  return dpi / 96.0;
}

CursorBlink cursor_blink() {
  CursorBlink found;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return found;
  gboolean blink = TRUE;
  // The defaults of CursorBlink seed the locals, and the whole struct goes back unchanged when
  // there are no settings.
  gint time_ms = found.time_ms;
  gint timeout_s = found.timeout_s;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time_ms,
               "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  found.blink = blink != FALSE;
  found.time_ms = time_ms;
  found.timeout_s = timeout_s;
  return found;
}

CursorBlink take_cursor_blink() {
  // Initialised once per process. The desktop's values must be read before they are overwritten;
  // later calls return this saved copy, whereas cursor_blink would then read the backend's own
  // values.
  static const CursorBlink desktop = [] {
    const CursorBlink found = cursor_blink();
    // Blinking stays on, but one blink lasts the longest GTK allows: with blinking off the web
    // process repaints a focused editable page at every frame for ever.
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kStillBlinkTimeMs,
                   nullptr);
    return found;
  }();
  return desktop;
}

void watch_animation_setting() {
  GtkSettings* settings = gtk_settings_get_default();
  // One watch per settings object: every application of the process shares it.
  static constexpr const char* kWatched = "zun-animation-watch";
  if (settings == nullptr || g_object_get_data(G_OBJECT(settings), kWatched) != nullptr) return;
  g_object_set_data(G_OBJECT(settings), kWatched, GINT_TO_POINTER(1));
  connect_signal(settings, "notify::gtk-enable-animations",
                 [](GtkSettings*, GParamSpec*) { on_animation_setting_changed(); });
  // A changed dpi changes text_scale_factor, so the labels have to be styled again.
  connect_signal(settings, "notify::gtk-xft-dpi",
                 [](GtkSettings*, GParamSpec*) { notify_text_scale(); });
}

// Acts when ZUN_SCRIPT is set and not empty, or when the framework asks for reduced motion. In
// every other case the setting is left alone.
void force_animations_off_if_asked() {
  const char* script = std::getenv("ZUN_SCRIPT");
  const bool scripted = script != nullptr && *script != '\0';
  if (!scripted && !zun_core::reduced_motion()) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  const bool enabled = animations_enabled(settings);
  ThemeState& state = theme_state();
  // Only the first call remembers. A second one would read the value already forced off and forget
  // that the user had animations on.
  if (state.remembered_animations == RememberedAnimations::NotForced)
    state.remembered_animations = enabled ? RememberedAnimations::On : RememberedAnimations::Off;
  if (enabled) write_animations_off(settings);
}

// Takes exactly "light" or "dark"; any other value leaves the colour scheme as it is.
void apply_theme_env() {
  const char* theme = std::getenv("ZUN_THEME");
  if (theme == nullptr) return;
  const std::string_view name(theme);
  if (name != "light" && name != "dark") return;
  adw_style_manager_set_color_scheme(
      adw_style_manager_get_default(),
      name == "dark" ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
}

// The watches are connected before apply_theme_env, so a switch caused by ZUN_THEME reaches them:
// with "dark" on a light desktop, the accent sheet is rewritten with the tint's dark colour.
void install_theme() {
  force_animations_off_if_asked();
  watch_app_tint();
  watch_style_manager();
  watch_animation_setting();
  apply_theme_env();
  if (gdk_display_get_default() != nullptr)
    add_style_sheet("viewport { background-color: @view_bg_color; }");
  // Applies to widgets that have no direction of their own.
  if (zun_core::is_rtl()) gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
}

void notify_appearance() {
  ThemeState& state = theme_state();
  if (state.refresh_pending) return;
  state.refresh_pending = true;
  idle_once(
      [] {
        // Cleared before the refresh, so a change that arrives while it runs queues another one
        // instead of being lost.
        theme_state().refresh_pending = false;
        refresh_appearance();
      },
      kRefreshPriority);
}

// Runs everything at once; signal handlers go through notify_appearance instead. Button styles
// come before button contents, because the icons are drawn in the colours those styles set.
void refresh_appearance() {
  ++theme_state().refreshes;
  zun_core::notify_appearance_changed();
  restyle_themed_surfaces();
  reapply_label_styles(LabelRestyle::ThemeColoured);
  rerender_themed_images();
  reapply_button_styles();
  reapply_themed_tints();
  rebuild_button_contents();
  refresh_nav_menu_rows();
}

std::uint64_t appearance_refresh_count() {
  return theme_state().refreshes;
}

// Asks the library loaded at run time, not the headers, since that library is the one that parses
// the CSS.
AdwaitaVersion running_adwaita_version() {
  return AdwaitaVersion{adw_get_major_version(), adw_get_minor_version()};
}

// 1.5 gives false; 1.6 and 2.0 give true.
bool uses_css_variables(AdwaitaVersion version) {
  return (version.major == 1 && version.minor >= 6) || version.major > 1;
}

std::string_view role_expression(std::uint8_t role, AdwaitaVersion version) {
  // An empty result marks an unknown role; css_color then falls back to a resolved colour.
  if (role >= kRoleExpressions.size()) return {};
  return uses_css_variables(version) ? kRoleExpressions[role].variables
                                     : kRoleExpressions[role].named;
}

// Writes one rule per role. For role 0 on libadwaita 1.6 it is "label.zun-role-0 { color:
// var(--accent-bg-color); }".
std::string role_sheet_css(AdwaitaVersion version) {
  std::string css;
  for (std::uint8_t role = 0; role < kRoleExpressions.size(); ++role)
    css +=
        fmt::format("label.zun-role-{} {{ color: {}; }}\n", role, role_expression(role, version));
  return css;
}

// Role 0 in the light style is 10, 102, 255 and becomes about 0.039, 0.4 and 1.0. An unknown role
// gives a default Rgba.
Rgba fallback_role_color(std::uint8_t role, bool dark) {
  if (role >= kFallbackRoles.size()) return {};
  const std::array<double, 4>& c = dark ? kFallbackRoles[role].dark : kFallbackRoles[role].light;
  return Rgba{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3]};
}

// Lets GTK compute the colour: a throwaway label gets the role's class and its resolved text
// colour is read back, so variables and alpha() follow the current theme.
Rgba resolve_role_color(std::uint8_t role) {
  if (role >= zun_spec::theme::kRoleCount) return {};
  if (gdk_display_get_default() == nullptr) return fallback_role_color(role, is_dark());
  ThemeState& state = theme_state();
  if (!state.role_sheet)
    state.role_sheet = add_style_sheet(role_sheet_css(running_adwaita_version()));
  // A new label has a floating reference; sinking it makes it owned, so it is freed when the probe
  // goes out of scope.
  GRef<GtkWidget> probe = GRef<GtkWidget>::adopt(g_object_ref_sink(gtk_label_new(nullptr)));
  gtk_widget_add_css_class(probe.get(), fmt::format("zun-role-{}", role).c_str());
  const GdkRGBA c = compat::widget_color(probe.get());
  return Rgba{clamp_unit(c.red), clamp_unit(c.green), clamp_unit(c.blue), clamp_unit(c.alpha)};
}

// From 1.6 on, the two variables are enough, since libadwaita derives the standalone accent colour
// itself. Older versions need accent_color spelled out, and as it is drawn on the window's
// background it is first adjusted for contrast against that.
std::string accent_css(const zun_geometry::LightDark& tint, bool dark, AdwaitaVersion version) {
  const Rgba& color = dark ? tint.dark : tint.light;
  const Rgba background = dark ? zun_geometry::TINT_DARK_BACKGROUND : Rgba{1.0, 1.0, 1.0, 1.0};
  const std::string foreground = zun_geometry::text_color_for_background(color).to_hex();
  if (uses_css_variables(version)) {
    return fmt::format(":root {{ --accent-bg-color: {}; --accent-fg-color: {}; }}", color.to_hex(),
                       foreground);
  }
  return fmt::format(
      "@define-color accent_bg_color {}; @define-color accent_fg_color {}; @define-color "
      "accent_color {};",
      color.to_hex(), foreground, zun_geometry::ensure_contrast(color, background).to_hex());
}

void apply_accent_tint(const zun_geometry::LightDark& tint, bool dark) {
  if (gdk_display_get_default() == nullptr) return;
  ThemeState& state = theme_state();
  // Registered empty and only once. Loading CSS into a provider replaces its earlier rules, so old
  // tints do not pile up.
  if (!state.accent_sheet) state.accent_sheet = add_style_sheet("");
  const std::string css = accent_css(tint, dark, running_adwaita_version());
  gtk_css_provider_load_from_data(state.accent_sheet.get(), css.data(),
                                  static_cast<gssize>(css.size()));
}

// The display keeps its own reference, so a caller may drop the result, as install_focus_css does.
// Keep it to reload the sheet later. Without a display the provider is loaded but attached to
// nothing.
GRef<GtkCssProvider> add_style_sheet(std::string_view css) {
  GRef<GtkCssProvider> provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.data(), static_cast<gssize>(css.size()));
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               kStyleSheetPriority);
  }
  return provider;
}

void install_focus_css() {
  ThemeState& state = theme_state();
  // A second call would put another copy of the same sheet on the display.
  if (state.focus_css_installed) return;
  state.focus_css_installed = true;
  if (gdk_display_get_default() != nullptr) add_style_sheet(kFocusCss);
}

std::string css_color(const zun_spec::theme::Color& color) {
  return css_color(color, running_adwaita_version());
}

std::string css_color(const zun_spec::theme::Color& color, AdwaitaVersion version) {
  if (const auto* role = std::get_if<zun_spec::theme::Color::Role>(&color.value);
      role != nullptr && !role->alpha) {
    // A role without an alpha of its own stays symbolic, so the CSS built from it follows the
    // theme without being written again.
    const std::string_view expression =
        role_expression(static_cast<std::uint8_t>(role->role), version);
    if (!expression.empty()) return std::string(expression);
  }
  // All other colours become fixed numbers for the theme of this moment. Red 1.0, green 0.5 and
  // blue 0.0 are written as 255, 128 and 0, while the alpha stays a fraction, as CSS expects.
  const Rgba c = zun_spec::theme::resolve_color(color);
  return fmt::format("rgba({},{},{},{})", css_channel(c.red), css_channel(c.green),
                     css_channel(c.blue), zun::shortest_decimal(clamp_unit(c.alpha)));
}

}  // namespace zun_toolkit_gtk
