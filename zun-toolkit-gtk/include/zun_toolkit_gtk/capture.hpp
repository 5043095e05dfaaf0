#pragma once

// Window snapshots: a widget as currently shown, rendered into PNG bytes by its window's own
// renderer. The main window's content root stands for the window; its root is the whole window
// with the header bar. With a capture scale (ZUN_CAPTURE_SCALE) the image is that many times
// larger and its transparent areas show the window background. Main thread only; failures are
// error texts for the caller, nothing is logged.

#include <string>

#include <gtk/gtk.h>

#include <zun/result.hpp>
#include <zun_core/tree_interface.hpp>

namespace zun_toolkit_gtk {

// The PNG bytes of the widget as last drawn, or "zero-size window" (not allocated yet), "empty
// render node", "no native" or "no renderer".
zun_core::tree::BytesOrError snapshot_widget_png(GtkWidget* widget);

}  // namespace zun_toolkit_gtk
