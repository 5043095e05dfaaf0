// The backend's answer to whether the UI is at rest.

#include <zun_toolkit_gtk/animation.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/idle.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace {

// The UI thread's probe (the backend's state is the UI thread's alone).
thread_local NavigationTransitionProbe navigation_probe = nullptr;

}  // namespace

bool scroll_settled() {
  if (any_glide_visible()) return false;
  return lists_settled();
}

void set_navigation_transition_probe(NavigationTransitionProbe probe) {
  navigation_probe = probe;
}

bool navigation_transition_running() {
  return navigation_probe != nullptr && navigation_probe();
}

bool is_idle() {
  return !any_animation_running() && scroll_settled() && !navigation_transition_running();
}

bool GtkBackend::is_idle(std::uint64_t, std::uint64_t) {
  return zun_toolkit_gtk::is_idle();
}

}  // namespace zun_toolkit_gtk
