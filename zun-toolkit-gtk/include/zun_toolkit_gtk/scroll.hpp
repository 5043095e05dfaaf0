#pragma once

// Scrolling: the reports of scroll positions and phases, and scroll glides with their tickets.
// A glide (an animated scroll of a scrolled window) stores a new
// ticket for its window when it starts; each of its frame callbacks goes on only while the
// window's current ticket is its own. Taking the ticket out ends the glide: a vertical scroll key
// pressed on the window does that, so the user's key wins over a running glide.

#include <cstdint>
#include <functional>
#include <optional>

#include <gtk/gtk.h>

namespace zun_toolkit_gtk::scroll {

// How long after a user's scroll key the window counts as scrolled by the user.
inline constexpr std::int64_t kUserScrollGraceUs = 250000;

// Home, Up, Down, Page Up, Page Down, End and their keypad twins.
bool is_vertical_scroll_key(guint keyval) noexcept;

// Starts a glide: stores a new ticket (from a per-thread counter that only grows) for the
// window, replacing an earlier glide's, and answers it.
std::uint64_t begin_glide(GtkWidget* scrolled_window);

// Whether the glide with this ticket still owns the window.
bool glide_current(GtkWidget* scrolled_window, std::uint64_t ticket);

// For a vertical scroll key pressed on the window: takes the window's ticket out (ending its
// glide) and answers the user-scroll deadline, the monotonic time plus kUserScrollGraceUs, for
// the window's scroll state. None, and nothing changed, for any other key.
std::optional<std::int64_t> end_glide_for_key(GtkWidget* scrolled_window, guint keyval);

// Reports the scrolled window's position to the node: a change of either adjustment's value
// sends ScrollPosition (vertical and horizontal value) at the next frame, at most once a frame.
// The handlers hold the window weakly.
void watch_adjustment(GtkWidget* scrolled_window, std::uint64_t node);

// Gives a scrollable widget the report of its scrolling phases (began, decelerating, ended). For
// now nothing is reported: the scrolling module installs the controllers here.
void attach_scroll_controller(GtkWidget* widget, std::uint64_t node);

// What a scroll watch tells its window's owner: a scroll of the pointer's wheel or touchpad that
// the window can still follow in that direction (it is not at that end yet).
using ScrollWatchHandler = std::function<void()>;

// Watches a scrolled window built by the shell: its vertical scroll events are checked against
// the ends of the vertical adjustment (a scroll up is followed while the value is more than half
// a pixel below the lower end, a scroll down while it is more than half a pixel short of the
// last page) and each one that can still move is passed to the handler. The events go on to the
// window.
void attach_scroll_watch(GtkWidget* scrolled_window, ScrollWatchHandler on_scroll);

}  // namespace zun_toolkit_gtk::scroll
