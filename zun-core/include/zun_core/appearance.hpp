#pragma once

// Environment facts of the UI thread that views read and that can change while the application
// runs: the dark style and the theme palette (as signals, refreshed from the installed tree),
// whether motion is reduced, the layout direction, the application's accent tint, the transition
// in force for the tree's next changes. Also the standard edit and history commands (cut, copy,
// paste, select all; undo, redo), which reach the application as writes of two small signals
// whichever way they are invoked (a menu item, a toolkit action, automation), and a few requests
// of the root window and the automation host.
//
// Everything is kept in the thread's framework context, except the process-wide reduced-motion
// override and the backend name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <zun_core/edit_commands.hpp>
#include <zun_core/tree.hpp>
#include <zun_geometry/color.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_spec/animation.hpp>
#include <zun_spec/theme.hpp>

namespace zun_core {

// --- dark style and palette ---

// Whether the dark style is shown: a tracked read of the thread's dark-appearance signal, which
// is created on first use with the installed tree's answer (false without a free tree).
bool is_dark_appearance();

// The thread's palette signal, created on first use with the tree's palette, or the current
// theme palette when the tree offers none; the palette is installed as the thread's current one.
zun_reactive::Signal<zun_spec::theme::ThemePalette> palette_signal();

// Re-reads the dark style and the palette from the installed tree and writes both signals (the
// palette becomes the thread's current one). Nothing without a free tree.
void refresh_appearance();

// The backend's word that the appearance changed (dark style, high contrast, accent): the dark
// style and the palette are read again as refresh_appearance does, which updates the
// theme-dependent state of the framework.
void notify_appearance_changed();

// The backend's word that the text scale changed: the trees lay out again, asking the backend's
// text scale while they measure; deferred while a tree call is in progress.
void notify_text_scale_changed();

// --- motion ---

// True when ZUN_TEST_FAST is exactly "1", else when ZUN_REDUCE_MOTION is exactly "1" (read once
// per process); otherwise the backend's last answer on this thread (false until asked).
bool reduced_motion();

// Asks the installed tree whether motion is to be reduced, keeps the answer and writes the
// effective state to the reduced-motion signal when it exists. Nothing without a free tree.
void refresh_reduced_motion();

// The effective reduced-motion state as a signal, created on first use.
zun_reactive::Signal<bool> reduced_motion_signal();

// --- direction ---

// Whether the layout runs right to left: the cached flag of the user-interface locale.
bool is_rtl();

// The cached flag; on first use read from ZUN_LOCALE (left to right when unset or unreadable).
bool locale_is_rtl_cached();
void set_rtl_cached(bool rtl);

// Whether a locale's language is written right to left: its primary subtag (up to the first "_"
// or "-"), lower-cased, is one of the two-letter codes ar he iw fa ur ps sd ug yi dv ku.
bool is_rtl_language(std::string_view locale);

// --- tint and transitions ---

// The accent tint named by ZUN_APP_TINT ("#hex" or "#light/#dark"), read on every call; none
// when unset, not UTF-8 or not a tint.
std::optional<zun_geometry::LightDark> app_tint_override();

// The transition in force for the tree's next widget changes; none by default.
std::optional<zun_spec::animation::AnimationTiming> current_transition();

// --- edit and history commands ---

// The menu action id whose handler writes the edit command to the edit-command signal;
// registered once per thread and command. A kind out of range is a broken rule.
std::uint64_t edit_command_id(EditCommand command);
// The same for the history commands and the history-command signal.
std::uint64_t history_command_id(HistoryCommand command);

// The application's signals that receive the commands (none: no receiver). Until one is set,
// commands are dropped.
void set_edit_command_signal(std::optional<zun_reactive::Signal<EditCommand>> signal);
void set_history_command_signal(std::optional<zun_reactive::Signal<HistoryCommand>> signal);

// Write the command to the signal when it exists, as one reactive batch; otherwise nothing.
void on_edit_command(EditCommand command);
void on_history_command(HistoryCommand command);
// The same, answering whether the history signal exists (automation's undo and redo).
bool send_history_command(HistoryCommand command);
// The root window's undo/redo request (0 undo, 1 redo): a history command; other bytes are
// dropped.
void request_undo_redo(std::uint8_t request);

// --- automation and the root window ---

// The modifier keys a scripted tap pretends to hold.
struct SyntheticModifiers {
  bool active = false;
  std::uint8_t mask = 0;
  friend bool operator==(const SyntheticModifiers&, const SyntheticModifiers&) = default;
};
void set_synthetic_modifiers(bool active, std::uint8_t mask);
SyntheticModifiers synthetic_modifiers();

// Sets a node's text through the tree, pumps, then posts a text change carrying the text to the
// node.
void synthesize_text_input(tree::NodeId node, std::string text);

// (width class, height class) recorded for the current window; (0, 0) when none.
std::pair<std::uint8_t, std::uint8_t> current_size_classes();

// A route the root window asks for: handed to the navigation as a requested route.
void open_route_event(std::string_view route);

// Writes the byte to the window request signal when one was registered; otherwise nothing.
void post_window_request(std::uint8_t request);

// The name of the backend, stored once at launch (the first store wins); none before.
void set_backend_name(std::string name);
std::optional<std::string> backend_name();

// The writing direction of the interface language, as far as it is known yet.
enum class LocaleDirection : std::uint8_t { kLeftToRight = 0, kRightToLeft = 1, kNotYetKnown = 2 };

// Appearance: the transition in force, the cached appearance answers and their signals, the
// standard edit and history commands, a scripted tap's modifiers and the window requests.
struct AppearanceBlock {
  std::optional<zun_spec::animation::AnimationTiming> current_transition;
  // Created on first use.
  std::optional<zun_reactive::Signal<bool>> dark_appearance;
  std::optional<zun_reactive::Signal<zun_spec::theme::ThemePalette>> palette_signal;
  bool reduced_motion_flag = false;
  std::optional<zun_reactive::Signal<bool>> reduced_motion_signal;
  LocaleDirection locale_direction = LocaleDirection::kNotYetKnown;
  // The application's receivers of the standard edit and history commands, and the menu action
  // ids of the commands by kind (0: not yet registered).
  std::optional<zun_reactive::Signal<EditCommand>> edit_command;
  std::optional<zun_reactive::Signal<HistoryCommand>> history_command;
  std::array<std::uint64_t, 4> edit_command_ids{};
  std::array<std::uint64_t, 2> history_command_ids{};
  // The modifiers of a scripted tap.
  SyntheticModifiers synthetic_modifiers;
  std::optional<zun_reactive::Signal<std::uint8_t>> window_request;
};

}  // namespace zun_core
