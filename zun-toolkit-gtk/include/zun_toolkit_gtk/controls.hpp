#pragma once

// The native control renderers: pieces the backend draws with GTK controls. Each control module
// gives one renderer record for the program's renderer table, and every record follows one
// pattern:
// - create checks the props' exact type (a mismatch stops the program with "zun renderer: props
//   are not <type>"), builds the widget, sets its initial value with the control's suppress flag
//   raised, connects the value closures and records the widget in the control's per-thread table;
// - update ignores a change of another type, a widget of another class and a widget the table
//   does not know, and applies its change with the suppress flag raised, so that the framework's
//   own changes never come back as events;
// - measure gives the natural size raised to the control's minimum;
// - unmount drops the widget's table entry (the closures keep their share of the flag).
// User changes reach the framework as NativeEvents for the control's node: ControlValue with the
// value in the control's fixed text form, or TextChanged.

#include <string_view>

#include <zun_spec/renderer.hpp>

namespace zun_toolkit_gtk {

inline constexpr std::string_view kStepperKind = "zun.piece.stepper";
inline constexpr std::string_view kComboBoxKind = "zun.piece.combobox";

// The stepper: a GtkSpinButton over StepperProps (range, step and digits fixed at create),
// changed by StepperUpdate; a user change sends ControlValue(value as its shortest decimal text,
// "stepper:value", 0). At least 96 x 24.
zun_spec::RendererRecord stepper_renderer();

// The combo box: a GtkComboBoxText with an entry over ComboProps, changed by ComboUpdate (new
// items keep what the user typed); typing sends TextChanged with the entry's text. The proposed
// width (else the natural one), at least 120, by the natural height, at least 24.
zun_spec::RendererRecord combobox_renderer();

}  // namespace zun_toolkit_gtk
