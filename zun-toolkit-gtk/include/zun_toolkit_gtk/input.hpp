#pragma once

// Input hookups on the backend's widgets: hit testing and decorations of the surface classes.

#include <optional>

#include <gtk/gtk.h>

#include <zun_toolkit_gtk/widget_classes.hpp>

namespace zun_toolkit_gtk::input {

// The hit-test data of a ZunFixed or ZunCanvas, changed in place; null for any other widget.
HitTestState* hit_test_state(GtkWidget* widget);

// Stores a ZunFixed's decoration (its conic background, or none) and queues a redraw unless the
// old and the new are both empty. False, dropping the decoration, for any other widget.
bool set_fixed_decorations(GtkWidget* widget, std::optional<FixedGradient> decoration);

}  // namespace zun_toolkit_gtk::input
