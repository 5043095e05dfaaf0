#pragma once

// Window snapshots: a widget as currently shown, rendered into PNG bytes by its window's own
// renderer. The main window's content root stands for the window; its root is the whole window
// with the header bar; a presented dialog is captured as its own window. With a capture scale
// (ZUN_CAPTURE_SCALE) the image is that many times larger and its transparent areas show the
// window background. Main thread only; failures are error texts for the caller, nothing is
// logged.
//
// A screenshot taken right after a change must show it, so the automation host first waits for
// the target's next painted frame: capture_after_paint, polled with one token per capture,
// answers pending until the frame clock has painted after the first call, then painted; the
// caller takes its snapshot then. Each target widget has one CaptureSlot in the capture table
// (weakly held; entries of finalised widgets go whenever the table is used).

#include <cstdint>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include <zun/result.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/capture.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// The PNG bytes of the widget as last drawn, or "zero-size window" (not allocated yet), "empty
// render node", "no native" or "no renderer".
zun_core::tree::BytesOrError snapshot_widget_png(GtkWidget* widget);

// A presented dialog's picture when the widget is a dialog's content ("dialog not presented"
// before its presentation): its sheet widget, else the dialog window. Any other widget is
// captured itself.
zun_core::tree::BytesOrError snapshot_dialog_png(GtkWidget* widget);

// Depth first from the widget itself (first child, then next sibling), the first widget whose
// CSS name is "sheet"; a new reference, or none.
GRef<GtkWidget> find_sheet_widget(GtkWidget* widget);

// How long a presented dialog is left to settle before its capture begins.
inline constexpr std::int64_t kDialogSettleMicros = 400'000;

// One capture step for the token: the target is the widget (a dialog's content stands for its
// dialog, pending until 400 ms after its presentation), or the main window's content without a
// widget ("no window to capture" when there is none). The first call for a token connects one
// "after-paint" handler and asks for a frame; every call answers the slot's state: pending until
// that frame is painted, then painted.
zun_core::tree::CaptureAnswer capture_after_paint(GtkWidget* main_content, GtkWidget* widget,
                                                  std::uint32_t token);

// The capture slot of the widget, made (pending, not begun) when it has none.
std::shared_ptr<zun_spec::capture::CaptureSlot> capture_slot_of(GtkWidget* widget);

}  // namespace zun_toolkit_gtk
