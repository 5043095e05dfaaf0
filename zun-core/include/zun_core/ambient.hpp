#pragma once

// Ambient values: facts about the user interface that views adapt to without asking for them.
// Here, the writing direction: a per-thread flag that says whether the interface runs right to
// left. The localisation bindings set it from the chosen locale when the application's catalogs
// are installed; until then it is read once from ZUN_LOCALE.

#include <string_view>

namespace zun_core {

// Whether a locale's language is written right to left: the primary subtag (up to the first "_"
// or "-"), ASCII lower-cased, is one of ar, he, iw, fa, ur, ps, sd, ug, yi, dv, ku.
bool is_rtl_language(std::string_view locale);

// Stores the thread's right-to-left flag.
void set_rtl_cached(bool rtl);

// The thread's right-to-left flag; unset, it is computed once from ZUN_LOCALE (unset or not
// UTF-8: left to right) and kept.
bool locale_is_rtl_cached();

// The default layout direction of the element tree and the theme: the cached flag.
bool is_rtl();

}  // namespace zun_core
