#include <algorithm>
#include <any>
#include <memory>

#include <zun_core/thread_state.hpp>
#include <zun_geometry/color.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "../compat.hpp"
#include "control_size.hpp"

namespace zun_toolkit_gtk {

namespace {

constexpr double kMinWidth = 44.0;
constexpr double kMinHeight = 24.0;

// Each colour picker's suppress flag.
struct ColorPickerTable {
  WidgetTable<SharedFlag> flags = zun_spec::widget_table_new<SharedFlag>();
};

ColorPickerTable& colorpicker_table() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<ColorPickerTable>();
}

// The colour in the button's float channels.
GdkRGBA narrowed(const zun_geometry::Rgba& color) {
  return GdkRGBA{static_cast<float>(color.red), static_cast<float>(color.green),
                 static_cast<float>(color.blue), static_cast<float>(color.alpha)};
}

zun_spec::NativeWidget create(zun_spec::RendererContext&, const std::any& props,
                              std::uint64_t node) {
  const auto& p = zun_spec::expect_props<zun_spec::ColorProps>(props, "ColorProps");
  const compat::ColorButton button = compat::ColorButton::create(p.title, p.with_alpha);
  GtkWidget* widget = g_object_ref_sink(button.widget());
  SharedFlag suppress = std::make_shared<bool>(true);
  button.set_rgba(narrowed(p.color));
  *suppress = false;
  connect_color_changed(widget, node, suppress);
  zun_spec::widget_table_insert(colorpicker_table().flags, widget, std::move(suppress));
  return widget;
}

void update(zun_spec::RendererContext&, zun_spec::NativeWidget native, const std::any& change) {
  const auto* u = zun_spec::props_if<zun_spec::ColorUpdate>(change);
  if (u == nullptr) return;
  std::optional<compat::ColorButton> button =
      compat::ColorButton::from(static_cast<GtkWidget*>(native));
  if (!button) return;
  std::optional<SharedFlag> suppress =
      zun_spec::widget_table_get(colorpicker_table().flags, native);
  if (!suppress) return;
  // Set even when equal: the flag keeps it silent either way.
  **suppress = true;
  button->set_rgba(narrowed(u->color));
  **suppress = false;
}

zun_spec::PieceSize measure(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                            const zun_spec::SizeProposal&) {
  return controls::natural_size_at_least(static_cast<GtkWidget*>(native), kMinWidth, kMinHeight);
}

void unmount(zun_spec::RendererContext&, zun_spec::NativeWidget widget) {
  zun_spec::widget_table_take(colorpicker_table().flags, widget);
}

}  // namespace

zun_spec::RendererRecord colorpicker_renderer() {
  return {kColorPickerKind, &create, &update, &measure, &unmount};
}

}  // namespace zun_toolkit_gtk
