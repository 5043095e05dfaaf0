#pragma once

// The fixture of the widget-creation tests: a backend with one renderer of its own (a list
// cell), and widgets of new nodes owned by the test.

#include <algorithm>
#include <any>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk::testing {

inline constexpr std::uint64_t kNode = (std::uint64_t{3} << 32) | 7;  // version 3, index 7

inline zun_spec::NativeWidget list_cell_create(zun_spec::RendererContext&, const std::any&,
                                               std::uint64_t) {
  return gtk_label_new("a list cell");
}
inline void ignore_update(zun_spec::RendererContext&, zun_spec::NativeWidget, const std::any&) {}
inline zun_spec::RendererRecord list_cell_renderer() {
  return {"zun.list_cell", list_cell_create, ignore_update, nullptr, nullptr};
}

inline bool recorded(std::string_view kind) {
  const std::vector<std::string> kinds = zun_spec::placeholder::missing_renderer_kinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

inline std::string label_text(GtkWidget* widget) {
  return GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget)) : "(not a label)";
}

class WidgetsFixture : public WidgetTest {
 protected:
  // The widget of a new node, owned by the test.
  GRef<GtkWidget> make(std::string_view kind, std::any props, std::uint64_t node = kNode) {
    return GRef<GtkWidget>::adopt(create_widget(backend_, kind, props, node));
  }

  static constexpr zun_spec::RendererCtor kRenderers[] = {list_cell_renderer};
  GtkBackend backend_{zun_spec::register_renderers({})};
};

}  // namespace zun_toolkit_gtk::testing
