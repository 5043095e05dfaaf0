/*
 * Renders a stepper as a GtkSpinButton. A change by the user leaves through the "value-changed"
 * closure as a ControlValue for the node, and a value from the framework enters through update,
 * which raises the suppress flag around the change. The flag is one shared cell held by both the
 * closure and the per-widget table, and unmount takes the table's share out.
 */
#include <any>
#include <memory>

#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "control_size.hpp"

namespace zun_toolkit_gtk {

namespace {

constexpr double kMinWidth = 96.0;
constexpr double kMinHeight = 24.0;

// Each stepper's suppress flag.
struct StepperTable {
  WidgetTable<SharedFlag> flags = zun_spec::widget_table_new<SharedFlag>();
};

StepperTable& stepper_table() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<StepperTable>();
}

zun_spec::NativeWidget create(zun_spec::RendererContext&, const std::any& props,
                              std::uint64_t node) {
  // The check that follows is phrased to catch NaN as well: a NaN bound makes min <= max false,
  // and only a NaN step differs from itself.
  const auto& p = zun_spec::expect_props<zun_spec::StepperProps>(props, "StepperProps");
  // GTK refuses such a range (and builds nothing).
  if (!(p.min <= p.max) || p.step == 0.0 || p.step != p.step)
    zun::panic("zun renderer: StepperProps need min <= max and a step other than 0");
  GtkWidget* widget = gtk_spin_button_new_with_range(p.min, p.max, p.step);
  GtkSpinButton* spin = GTK_SPIN_BUTTON(widget);
  // Replaces the number of digits GTK derived from the step.
  gtk_spin_button_set_digits(spin, p.digits);
  SharedFlag suppress = std::make_shared<bool>(true);
  // GTK clamps the value to the range: 12 in a range of 0 to 10 shows as 10.
  gtk_spin_button_set_value(spin, p.value);
  *suppress = false;
  connect_signal(widget, "value-changed", [node, suppress](GtkSpinButton* s) {
    if (*suppress) return;
    dispatch_native_event(
        node, zun_core::ControlValue{zun::shortest_decimal(gtk_spin_button_get_value(s)),
                                     "stepper:value", 0.0});
  });
  // The closure has its own copy of the pointer, so this one can move into the table.
  zun_spec::widget_table_insert(stepper_table().flags, widget, std::move(suppress));
  return g_object_ref_sink(widget);
}

void update(zun_spec::RendererContext&, zun_spec::NativeWidget native, const std::any& change) {
  const auto* u = zun_spec::props_if<zun_spec::StepperUpdate>(change);
  auto* widget = static_cast<GtkWidget*>(native);
  if (u == nullptr || widget == nullptr || !GTK_IS_SPIN_BUTTON(widget)) return;
  std::optional<SharedFlag> suppress = zun_spec::widget_table_get(stepper_table().flags, widget);
  // After unmount there is no flag to raise, and the update is dropped.
  if (!suppress) return;
  **suppress = true;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), u->value);
  **suppress = false;
}

zun_spec::PieceSize measure(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                            const zun_spec::SizeProposal&) {
  // The proposal is ignored: the result is the natural size, but no less than 96 by 24.
  return controls::natural_size_at_least(static_cast<GtkWidget*>(native), kMinWidth, kMinHeight);
}

void unmount(zun_spec::RendererContext&, zun_spec::NativeWidget widget) {
  zun_spec::widget_table_take(stepper_table().flags, widget);
}

}  // namespace

zun_spec::RendererRecord stepper_renderer() {
  return {kStepperKind, &create, &update, &measure, &unmount};
}

}  // namespace zun_toolkit_gtk
