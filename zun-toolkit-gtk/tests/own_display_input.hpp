#pragma once

// What the tests on a display of their own do as the user: click a widget, give it the focus,
// and look at what came of it.

#include <cstdint>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/native_event.hpp>

#include "event_text.hpp"
// Last: the X11 headers it takes in define names that clash with the ones above.
#include "own_display.hpp"

namespace zun_toolkit_gtk::testing {

// The events sent to one node.
inline std::vector<zun_core::NativeEvent> events_of(const Events& events, std::uint64_t node) {
  std::vector<zun_core::NativeEvent> out;
  for (const auto& [target, event] : events)
    if (target == node) out.push_back(event);
  return out;
}

// Clicks the middle of the widget, which is in the window, with the button.
inline void click(GtkWidget* window, GtkWidget* widget, int button = 1) {
  graphene_point_t middle = GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f,
                                                gtk_widget_get_height(widget) / 2.0f);
  graphene_point_t at;
  ASSERT_TRUE(gtk_widget_compute_point(widget, window, &middle, &at));
  double dx = 0;
  double dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
  const auto id = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  xdotool("mousemove --sync --window " + std::to_string(id) + " " + std::to_string(int(at.x + dx)) +
          " " + std::to_string(int(at.y + dy)) + " click " + std::to_string(button));
}

// Gives the keyboard focus to the widget (or a child of it) and waits until it has it.
inline bool focus(GtkWidget* window, GtkWidget* widget) {
  gtk_widget_grab_focus(widget);
  return wait_for([&] {
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window));
    return focused == widget || (focused != nullptr && gtk_widget_is_ancestor(focused, widget));
  });
}

// Whether a popover below the widget is shown.
inline bool popover_open(GtkWidget* widget) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_POPOVER(c) && gtk_widget_get_visible(c)) return true;
    if (popover_open(c)) return true;
  }
  return false;
}

}  // namespace zun_toolkit_gtk::testing
