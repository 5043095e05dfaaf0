#pragma once

// Environment facts of the UI thread: the layout direction, whether motion is reduced, the dark
// style, the transition in force for the tree's next changes, and the requests the root window
// turns into reactive values. Kept in the thread's framework context, except the process-wide
// reduced-motion override.

#include <cstdint>
#include <optional>
#include <string_view>

#include <zun_spec/animation.hpp>

namespace zun_core {

// Whether the layout runs right to left: the cached flag of the user-interface locale.
bool is_rtl();

// The cached flag; on first use read from ZUN_LOCALE (left to right when unset or unreadable).
bool locale_is_rtl_cached();
void set_rtl_cached(bool rtl);

// Whether a locale's language is written right to left: its primary subtag (up to the first "_"
// or "-"), lower-cased, is one of the two-letter codes ar he iw fa ur ps sd ug yi dv ku.
bool is_rtl_language(std::string_view locale);

// True when ZUN_TEST_FAST or ZUN_REDUCE_MOTION is exactly "1" (read once per process), else the
// backend's last answer on this thread (false until asked).
bool reduced_motion();

// Asks the installed tree whether motion is to be reduced and keeps the answer; without a free
// tree the kept answer stays.
void refresh_reduced_motion();

// The dark style as last read from the tree (false until read).
bool is_dark_cached();

// Re-reads the window-dependent appearance (dark style, reduced motion) from the installed tree.
void refresh_appearance();

// The transition in force for the tree's next widget changes; none by default.
std::optional<zun_spec::animation::AnimationTiming> current_transition();

// Writes the byte to the undo/redo request signal when one was registered; otherwise nothing.
void request_undo_redo(std::uint8_t request);

// Writes the byte to the window request signal when one was registered; otherwise nothing.
void post_window_request(std::uint8_t request);

}  // namespace zun_core
