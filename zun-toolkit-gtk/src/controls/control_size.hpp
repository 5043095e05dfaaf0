#pragma once

// What the control renderers share: the natural size of a widget, measured without a constraint.

#include <algorithm>

#include <gtk/gtk.h>

#include <zun_spec/renderer.hpp>

namespace zun_toolkit_gtk::controls {

inline double natural_along(GtkWidget* widget, GtkOrientation orientation) {
  int natural = 0;
  gtk_widget_measure(widget, orientation, -1, nullptr, &natural, nullptr, nullptr);
  return static_cast<double>(natural);
}

inline double natural_width(GtkWidget* widget) {
  return natural_along(widget, GTK_ORIENTATION_HORIZONTAL);
}

inline double natural_height(GtkWidget* widget) {
  return natural_along(widget, GTK_ORIENTATION_VERTICAL);
}

// The widget's natural size, at least the control's minimum.
inline zun_spec::PieceSize natural_size_at_least(GtkWidget* widget, double min_width,
                                                 double min_height) {
  return {std::max(natural_width(widget), min_width), std::max(natural_height(widget), min_height)};
}

}  // namespace zun_toolkit_gtk::controls
