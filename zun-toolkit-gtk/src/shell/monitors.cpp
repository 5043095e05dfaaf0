// The display's monitors, as the tree lists them.

#include <string>
#include <utility>
#include <vector>

#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"
#include "shell/state.hpp"

namespace zun_toolkit_gtk {

namespace tree = zun_core::tree;

// Reads the monitors afresh on each call, in GDK's list order; without a default display the
// result is empty.
std::vector<tree::Monitor> list_monitors() {
  std::vector<tree::Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  GListModel* list = gdk_display_get_monitors(display);
  const guint count = g_list_model_get_n_items(list);
  for (guint i = 0; i < count; ++i) {
    // The list model hands over a new reference, which adopt takes on so that it is released with
    // each pass.
    GRef<GObject> item =
        GRef<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(list, i)));
    if (!GDK_IS_MONITOR(item.get())) continue;
    GdkMonitor* monitor = GDK_MONITOR(item.get());
    tree::Monitor m;
    const char* connector = gdk_monitor_get_connector(monitor);
    // A monitor without a connector takes its list position as id, so the second becomes "1" and
    // its id shifts if the order changes.
    m.id = connector != nullptr ? connector : std::to_string(i);
    if (std::optional<std::string> description = compat::monitor_description(monitor))
      m.name = *description;
    else if (const char* model = gdk_monitor_get_model(monitor))
      m.name = model;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    m.geometry =
        tree::Rect{static_cast<double>(geometry.x), static_cast<double>(geometry.y),
                   static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
    // The work area is the full geometry, with no space taken off for panels.
    m.work_area = m.geometry;
    m.scale_factor = gdk_monitor_get_scale_factor(monitor);
    // GTK 4 names no primary monitor, so list position 0 stands in for it.
    m.primary = i == 0;
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<tree::Monitor> GtkBackend::monitors() {
  return list_monitors();
}

}  // namespace zun_toolkit_gtk
