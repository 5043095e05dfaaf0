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

#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_spec/calendar.hpp>
#include <zun_spec/renderer.hpp>

namespace zun_toolkit_gtk {

inline constexpr std::string_view kStepperKind = "zun.piece.stepper";
inline constexpr std::string_view kComboBoxKind = "zun.piece.combobox";
inline constexpr std::string_view kSearchFieldKind = "zun.piece.searchfield";
inline constexpr std::string_view kDisclosureKind = "zun.piece.disclosure";
inline constexpr std::string_view kDatePickerKind = "zun.piece.datepicker";
inline constexpr std::string_view kTimePickerKind = "zun.piece.timepicker";
inline constexpr std::string_view kColorPickerKind = "zun.piece.colorpicker";

// The stepper: a GtkSpinButton over StepperProps (range, step and digits fixed at create),
// changed by StepperUpdate; a user change sends ControlValue(value as its shortest decimal text,
// "stepper:value", 0). At least 96 x 24.
zun_spec::RendererRecord stepper_renderer();

// The combo box: a GtkComboBoxText with an entry over ComboProps, changed by ComboUpdate (new
// items keep what the user typed); typing sends TextChanged with the entry's text. The proposed
// width (else the natural one), at least 120, by the natural height, at least 24.
zun_spec::RendererRecord combobox_renderer();

// The search field: a GtkSearchEntry over SearchProps, its text changed by SearchUpdate (the
// text it shows is left alone); typing sends TextChanged once the entry's search delay is over.
// Measured without its size request: the proposed width (else the natural one), at least 120, by
// the natural height, at least 24.
zun_spec::RendererRecord searchfield_renderer();

// The disclosure: a GtkExpander over DisclosureProps whose child is the node's content, changed
// by DisclosureUpdate; only the user's expanding and collapsing send Toggled. It keeps no table
// entry (no unmount): its state is the handler id of its closure, kept on the expander. Measured
// by its title row alone, without minimums.
zun_spec::RendererRecord disclosure_renderer();

// The colour picker: a colour button (compat::ColorButton) over ColorProps, its colour set by
// ColorUpdate; the user's choice sends ControlValue("red green blue alpha", "colorpicker:value",
// 0). At least 44 x 24.
zun_spec::RendererRecord colorpicker_renderer();

// The date picker: a GtkCalendar over DateProps, inline or in the popover of a menu button that
// shows the date in the locale's form; changed by DateUpdate. The user's day sends
// ControlValue("2024-02-29", "datepicker:value", 0). At least 60 x 22.
zun_spec::RendererRecord datepicker_renderer();

// The time picker: a linked row of wrapping vertical spin buttons (hours, minutes, seconds when
// shown) over TimeProps, changed by TimeUpdate. The user's change sends ControlValue("23:59" or
// "23:59:05", "timepicker:value", 0). At least 60 x 22.
zun_spec::RendererRecord timepicker_renderer();

// The calendar's selected day, when it is a valid date.
std::optional<zun_spec::Date> calendar_date(GtkCalendar* calendar);

// What a date picker's button shows for the date: its local midnight in the locale's date form
// ("%x"), or the ISO form when that day has no local midnight.
std::string date_label_text(const zun_spec::Date& date);

// The time a time picker's box shows (seconds 0 without a seconds button); none for a widget
// that is no time picker.
std::optional<zun_spec::Time> time_picker_time(GtkWidget* box);

}  // namespace zun_toolkit_gtk
