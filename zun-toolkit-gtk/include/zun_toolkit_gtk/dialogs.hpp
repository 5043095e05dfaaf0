#pragma once

// Dialogs, popovers and toasts: the native end of the framework's presentations (alerts, text
// prompts and file choosers, shown over the active window and answered with a
// PresentationAnswer event to the application), popovers that show a node's subtree next to an
// anchor, and toasts in the window's toast overlay.
//
// A presented alert or prompt keeps its completion in the pending-request map until it answers
// or is cancelled; a file chooser keeps its request id in the pending file-dialog set until its
// result is delivered. Either way a request is answered once: later answers are dropped. Answers
// are the chosen button, the entered text or the chosen local paths; every other way out (a
// response that is no button, Escape or the window's close without a cancel button, nothing
// chosen, a cancelled request) answers Dismissed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/present.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>

namespace zun_toolkit_gtk {

class GtkBackend;

// --- popovers ---

// Parents the popover to the widget, unparenting it should the widget be destroyed first (GTK
// wants a widget's children gone before it is finalised).
void attach_popover(GtkWidget* popover, GtkWidget* widget);
// Unparents a popover attached that way; nothing when it has no parent.
void detach_popover(GtkWidget* popover);

// A press position as the 1 by 1 rectangle a popover points at: truncated toward zero,
// saturating at the 32-bit limits, NaN as 0.
GdkRectangle press_rectangle(double x, double y);

// Shows the popover pointing at the rectangle of its parent, on that side.
void popup_at_rect(GtkPopover* popover, const GdkRectangle& rect, GtkPositionType position);

// Shows the content in a new popover below the anchor (autohide, the content's size request set
// to the size, truncated and saturating, NaN as 0). Whether it was shown.
bool popup_popover(GtkWidget* anchor, GtkWidget* content, std::uint64_t content_node, double width,
                   double height);

// Takes down the popover that holds the widget, without its closed report: popped down, its
// child cleared, unparented. Nothing for a widget outside a popover.
void dismiss_popover(GtkWidget* widget);

// --- toasts ---

// Shows the text as a toast: in the preferences window holding the widget, else in the toast
// overlay around the widget or, failing that, the first one in the widget's window.
void show_toast(GtkWidget* widget, std::string_view text);

// --- presented requests ---

// Presents the request over the first active window of the application, else the main window.
void prompt_text(GtkBackend& backend, const zun_core::tree::PromptRequest& request);

// Withdraws a pending request: its completion runs with Dismissed (closing its dialog), or its
// file chooser is withdrawn and answered Dismissed. Nothing for a request that is not pending.
void cancel_request(std::uint64_t request_id);

// Delivers a file chooser's outcome when the request is still pending (it stops being pending):
// paths (none: cancelled or failed; an empty list counts as none) as the answer to the
// application. A request no longer pending is dropped.
void complete_file_dialog(std::uint64_t request_id, std::optional<std::vector<std::string>> paths);

// The local paths of the files of a list, in order; items that are no GFile or have no local
// path are left out. An empty list for null.
std::vector<std::string> file_list_paths(GListModel* files);

// Presents a sheet's dialog over its parent window, once: nothing when it is closed, already
// presented or not built yet.
void present_dialog(SheetWindow& sheet);

}  // namespace zun_toolkit_gtk
