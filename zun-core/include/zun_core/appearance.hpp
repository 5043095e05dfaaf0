#pragma once

// Environment facts that the layout needs: the layout direction, whether motion is reduced, and
// the transition in force for the tree's next changes. Per-thread, except the process-wide
// reduced-motion override.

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

// The transition in force for the tree's next widget changes; none by default.
std::optional<zun_spec::animation::AnimationTiming> current_transition();

}  // namespace zun_core
