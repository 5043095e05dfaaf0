#pragma once

// Whether the UI is at rest: what the automation host waits for before it reads the screen. The
// UI is idle when no mapped widget animates, no scroll is settling and no navigation transition
// runs.

namespace zun_toolkit_gtk {

// The settle check of scrolling: false while a scroll glide is visible (any_glide_visible),
// otherwise whether the lists are settled (lists_settled, lists.hpp).
bool scroll_settled();

// Whether a navigation view runs a page transition now. The navigation views install their
// probe; without one no transition runs.
using NavigationTransitionProbe = bool (*)();
void set_navigation_transition_probe(NavigationTransitionProbe probe);
bool navigation_transition_running();

// True exactly when no mapped widget has a running animation, scrolling has settled and no
// navigation transition runs.
bool is_idle();

}  // namespace zun_toolkit_gtk
