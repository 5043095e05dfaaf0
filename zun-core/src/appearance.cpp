// Appearance, motion, direction, the accent tint and the standard edit commands.

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <zun/no_destructor.hpp>
#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core {
namespace {

inline constexpr const char* kReentrantInit = "reentrant init";

// Accepts exactly "1"; an unset variable, "true" or "01" counts as off.
bool env_is_one(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

bool reduced_motion_override() {
  // Evaluated once, on the first call; later changes to the environment have no effect.
  static const bool kOverride = env_is_one("ZUN_TEST_FAST") || env_is_one("ZUN_REDUCE_MOTION");
  return kOverride;
}

// A signal of the thread created on first use under a fresh root owner, so that it lives as long
// as the thread. The initial value is computed first; a creation that finds the cell filled by
// that computation is a broken rule.
template <class T, class Init>
zun_reactive::Signal<T> lazy_signal(std::optional<zun_reactive::Signal<T>> AppearanceBlock::*cell,
                                    Init&& init) {
  AppearanceBlock& appearance = tree::thread_block<AppearanceBlock>();
  // An existing signal is returned without running the initial computation again.
  if (appearance.*cell) return *(appearance.*cell);
  T value = init();
  // The computation may itself ask for this signal. Going on would replace the signal that inner
  // call created, and its readers would miss every later write.
  if (appearance.*cell) zun::panic(kReentrantInit);
  zun_reactive::Signal<T> signal =
      zun_reactive::create_signal(zun_reactive::new_root_owner(), std::move(value));
  appearance.*cell = signal;
  return signal;
}

// Prefers the palette the tree reports and falls back to the theme's current one when the tree
// gives none.
zun_spec::theme::ThemePalette tree_or_current_palette() {
  if (std::optional<tree::ThemePalette> palette = tree::theme_palette()) return *palette;
  return zun_spec::theme::current_palette();
}

// Names the cell in the thread's block, not a signal. It is looked up at each write, so an action
// registered earlier reaches the signal installed now.
template <class Command>
using CommandSignal = std::optional<zun_reactive::Signal<Command>> AppearanceBlock::*;

template <class Command>
bool write_command(CommandSignal<Command> signal, Command command) {
  // Works on a copy of the cell's content, so an effect that replaces the installed signal during
  // the write does not disturb it.
  std::optional<zun_reactive::Signal<Command>> target =
      tree::thread_block<AppearanceBlock>().*signal;
  // Without an installed signal the command is dropped, and the result tells the caller so.
  if (!target) return false;
  zun_reactive::batch([&] { target->set(command); });
  return true;
}

// The command's action id from the table of ids by kind, registered on first use; `what` names
// the commands in the fault of a kind out of range.
template <class Command, std::size_t N>
std::uint64_t command_id(std::array<std::uint64_t, N>& ids, CommandSignal<Command> signal,
                         Command command, std::string_view what) {
  const auto kind = static_cast<std::size_t>(command);
  // Checked before the kind is used as an index. The wording of the message fits tables of two or
  // four commands; another table size needs its own text.
  if (kind >= N)
    zun::panic(fmt::format("{} kind {} is not {}", what, kind, N == 2 ? "0 or 1" : "0 to 3"));
  // Zero marks a command that has no action yet. A later call returns the stored id, so each
  // command is registered once per table.
  if (ids[kind] != 0) return ids[kind];
  // The action holds the cell and the command, so it may be registered before any signal is
  // installed.
  ids[kind] = menu::register_action(
      zun::make_shared_fn([signal, command] { write_command(signal, command); }));
  return ids[kind];
}

// Guards the backend name, which is shared by the whole process, unlike the per-thread state used
// elsewhere here.
std::mutex g_backend_mutex;
// The caller must hold g_backend_mutex while it uses the returned reference.
std::optional<std::string>& backend_slot() {
  static zun::NoDestructor<std::optional<std::string>> name;  // lives until the process ends
  return *name;
}

}  // namespace

// --- dark style and palette ---

bool is_dark_appearance() {
  return lazy_signal<bool>(&AppearanceBlock::dark_appearance,
                           [] { return tree::is_dark_tolerant().value_or(false); })
      .get();
}

zun_reactive::Signal<zun_spec::theme::ThemePalette> palette_signal() {
  return lazy_signal<zun_spec::theme::ThemePalette>(&AppearanceBlock::palette_signal, [] {
    zun_spec::theme::ThemePalette palette = tree_or_current_palette();
    // Installs the palette as the theme's current one too, so that the signal and current_palette
    // start out equal.
    zun_spec::theme::set_palette(palette);
    return palette;
  });
}

// Reads dark style and palette from the tree again and passes them on. When the tree cannot
// answer, everything keeps its old value.
void refresh_appearance() {
  std::optional<bool> dark = tree::is_dark_tolerant();
  if (!dark) return;
  AppearanceBlock& appearance = tree::thread_block<AppearanceBlock>();
  // A missing signal is created with the answer already at hand, without asking the tree a second
  // time.
  if (appearance.dark_appearance)
    appearance.dark_appearance->set(*dark);
  else
    lazy_signal<bool>(&AppearanceBlock::dark_appearance, [&] { return *dark; });
  zun_spec::theme::ThemePalette palette = tree_or_current_palette();
  // Must come before the signal write: an effect woken by the signal may read current_palette and
  // would otherwise see the old colors.
  zun_spec::theme::set_palette(palette);
  std::optional<zun_reactive::Signal<zun_spec::theme::ThemePalette>> signal =
      tree::thread_block<AppearanceBlock>().palette_signal;
  // A palette signal nobody has asked for is not created here; palette_signal fetches the palette
  // itself on first use.
  if (signal) signal->set(std::move(palette));
}

void notify_appearance_changed() {
  refresh_appearance();
}

void notify_text_scale_changed() {
  // The notice may arrive during a tree call, in which case the layout has to wait until that call
  // is over.
  tree::run_or_defer([] { tree::invalidate_and_layout(); });
}

// --- motion ---

bool reduced_motion() {
  // The environment override wins over the toolkit's preference. Without thread state to read the
  // flag from, the answer is false.
  if (reduced_motion_override()) return true;
  AppearanceBlock* appearance = tree::thread_block_try<AppearanceBlock>();
  return appearance && appearance->reduced_motion_flag;
}

void refresh_reduced_motion() {
  std::optional<bool> reduce = tree::prefers_reduced_motion();
  if (!reduce) return;
  AppearanceBlock& appearance = tree::thread_block<AppearanceBlock>();
  // The flag keeps the toolkit's plain answer while the signal gets it combined with the override.
  // With ZUN_REDUCE_MOTION set to 1 and a toolkit answer of false, the flag is false and the
  // signal true.
  appearance.reduced_motion_flag = *reduce;
  std::optional<zun_reactive::Signal<bool>> signal = appearance.reduced_motion_signal;
  if (signal) signal->set(reduced_motion_override() || *reduce);
}

// Created on first use from the stored flag, without querying the toolkit; refresh_reduced_motion
// brings in a new preference.
zun_reactive::Signal<bool> reduced_motion_signal() {
  AppearanceBlock& appearance = tree::thread_block<AppearanceBlock>();
  if (!appearance.reduced_motion_signal)
    appearance.reduced_motion_signal =
        zun_reactive::create_signal(zun_reactive::new_root_owner(), reduced_motion());
  return *appearance.reduced_motion_signal;
}

// --- direction ---

bool is_rtl_language(std::string_view locale) {
  // Cuts the language off at the first separator: "ar-EG" and "ar_EG" both give "ar". Without a
  // separator the whole text is used.
  std::string_view primary = locale.substr(0, locale.find_first_of("_-"));
  // Three-letter codes and empty text count as left to right. The check also keeps the loop below
  // within both buffers.
  if (primary.size() != 2) return false;
  char code[2];
  for (int i = 0; i < 2; ++i) {
    char c = primary[static_cast<std::size_t>(i)];
    // Lowers ASCII letters by hand, independent of the C locale, so "HE" matches "he".
    code[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr std::string_view kRtl[] = {"ar", "he", "iw", "fa", "ur", "ps",
                                              "sd", "ug", "yi", "dv", "ku"};
  for (std::string_view rtl : kRtl) {
    if (rtl == std::string_view(code, 2)) return true;
  }
  return false;
}

// Answers from the cached direction when it is known, otherwise works it out from ZUN_LOCALE and
// caches it. An unset or invalid variable is cached as left to right as well.
bool locale_is_rtl_cached() {
  AppearanceBlock* appearance = tree::thread_block_try<AppearanceBlock>();
  if (appearance && appearance->locale_direction != LocaleDirection::kNotYetKnown)
    return appearance->locale_direction == LocaleDirection::kRightToLeft;
  bool rtl = false;
  if (const char* v = std::getenv("ZUN_LOCALE"); v && zun::utf8::is_valid(v))
    rtl = is_rtl_language(v);
  // Without thread state nothing is stored, and the next call reads the environment again.
  set_rtl_cached(rtl);
  return rtl;
}

// A direction set here before the first query takes the place of ZUN_LOCALE, which is then not
// read.
void set_rtl_cached(bool rtl) {
  if (AppearanceBlock* appearance = tree::thread_block_try<AppearanceBlock>())
    appearance->locale_direction =
        rtl ? LocaleDirection::kRightToLeft : LocaleDirection::kLeftToRight;
}

bool is_rtl() {
  return locale_is_rtl_cached();
}

// --- tint and transitions ---

std::optional<zun_geometry::LightDark> app_tint_override() {
  const char* tint = std::getenv("ZUN_APP_TINT");
  // An unset variable or invalid UTF-8 means no override; other text is left to the color parser.
  if (!tint || !zun::utf8::is_valid(tint)) return std::nullopt;
  return zun_geometry::parse_color_spec(tint);
}

std::optional<zun_spec::animation::AnimationTiming> current_transition() {
  AppearanceBlock* appearance = tree::thread_block_try<AppearanceBlock>();
  if (!appearance) return std::nullopt;
  return appearance->current_transition;
}

// --- edit and history commands ---

std::uint64_t edit_command_id(EditCommand command) {
  return command_id(tree::thread_block<AppearanceBlock>().edit_command_ids,
                    &AppearanceBlock::edit_command, command, "edit command");
}

std::uint64_t history_command_id(HistoryCommand command) {
  return command_id(tree::thread_block<AppearanceBlock>().history_command_ids,
                    &AppearanceBlock::history_command, command, "history command");
}

// Passing none disconnects the receiver; edit commands are then dropped until another signal is
// installed.
void set_edit_command_signal(std::optional<zun_reactive::Signal<EditCommand>> signal) {
  tree::thread_block<AppearanceBlock>().edit_command = signal;
}

void set_history_command_signal(std::optional<zun_reactive::Signal<HistoryCommand>> signal) {
  tree::thread_block<AppearanceBlock>().history_command = signal;
}

void on_edit_command(EditCommand command) {
  write_command(&AppearanceBlock::edit_command, command);
}

void on_history_command(HistoryCommand command) {
  write_command(&AppearanceBlock::history_command, command);
}

// Differs from on_history_command in telling the caller whether a signal was there to receive the
// command.
bool send_history_command(HistoryCommand command) {
  return write_command(&AppearanceBlock::history_command, command);
}

void request_undo_redo(std::uint8_t request) {
  // The number is checked before the cast, so a request above Redo is ignored and does not become
  // an invalid command.
  if (request <= static_cast<std::uint8_t>(HistoryCommand::Redo))
    on_history_command(static_cast<HistoryCommand>(request));
}

// --- automation and the root window ---

void set_synthetic_modifiers(bool active, std::uint8_t mask) {
  tree::thread_block<AppearanceBlock>().synthetic_modifiers = SyntheticModifiers{active, mask};
}

SyntheticModifiers synthetic_modifiers() {
  return tree::thread_block<AppearanceBlock>().synthetic_modifiers;
}

// Imitates typing: the node gets its text first, then the change event is posted, so a handler
// that reads the node finds the new text. The string is moved in the last step because the first
// still needs it.
void synthesize_text_input(tree::NodeId node, std::string text) {
  tree::set_text_and_flush(node, text);
  tree::post_event(node.to_u64(), TextChanged{std::move(text)});
}

std::pair<std::uint8_t, std::uint8_t> current_size_classes() {
  if (!tree::first_root_tolerant()) return {0, 0};  // no tree, or inside a tree call
  const ambient::SizeClasses classes = ambient::current_size_classes();
  if (!classes.measured()) return {0, 0};
  // The width class comes first here, while SizeClasses is built with the height class first.
  // Swapping them would compile without complaint, as both are bytes.
  return {classes.width_class, classes.height_class};
}

void open_route_event(std::string_view route) {
  open_route_request(route);
}

void post_window_request(std::uint8_t request) {
  std::optional<zun_reactive::Signal<std::uint8_t>> signal =
      tree::thread_block<AppearanceBlock>().window_request;
  // A request made while no signal is installed is dropped, not kept for later.
  if (signal) signal->set(request);
}

void set_backend_name(std::string name) {
  std::lock_guard lock(g_backend_mutex);
  // The first name given stays for the life of the process; later calls change nothing.
  if (!backend_slot()) backend_slot() = std::move(name);
}

// Returns a copy made under the lock, so the caller can use it without holding the mutex. It is
// empty until a name has been set.
std::optional<std::string> backend_name() {
  std::lock_guard lock(g_backend_mutex);
  return backend_slot();
}

}  // namespace zun_core
