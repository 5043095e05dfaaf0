// The value closures of the search field, disclosure, colour, date and time pickers.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <zun_core/native_event.hpp>
#include <zun_geometry/color.hpp>
#include <zun_spec/calendar.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "../compat.hpp"

namespace zun_toolkit_gtk {

namespace {

// A missing flag counts as lowered, so a closure connected without one reports everything.
bool raised(const SharedFlag& flag) {
  return flag && *flag;
}

}  // namespace

void connect_search_changed(GtkSearchEntry* entry, std::uint64_t node, SharedFlag suppress,
                            PendingSearchText pending) {
  connect_signal(
      entry, "search-changed",
      [node, suppress = std::move(suppress), pending = std::move(pending)](GtkSearchEntry* e) {
        if (raised(suppress)) return;
        std::string text = gtk_editable_get_text(GTK_EDITABLE(e));
        // The pending text is taken out whether or not it matches, so it can silence one report at
        // most. If the framework set "abc" and the signal arrives with "abc", nothing is sent. If
        // the user has made it "abcd" by then, that is sent, and a later return to "abc" is sent
        // too.
        const std::optional<std::string> set = std::exchange(*pending, std::nullopt);
        if (set == text) return;
        dispatch_native_event(node, zun_core::TextChanged{std::move(text)});
      });
}

// There is no suppress flag here; the caller keeps the returned handler id and blocks the handler
// around its own changes.
gulong connect_expander_toggled(GtkExpander* expander, std::uint64_t node) {
  return connect_signal(expander, "notify::expanded", [node](GtkExpander* e, GParamSpec*) {
    dispatch_native_event(node, zun_core::Toggled{gtk_expander_get_expanded(e) != FALSE});
  });
}

void controls::on_color_changed(GtkWidget* button, std::uint64_t node, const SharedFlag& suppress) {
  if (raised(suppress)) return;
  std::optional<compat::ColorButton> colour_button = compat::ColorButton::from(button);
  // A widget that the compat wrapper does not recognise as a colour button reports nothing.
  if (!colour_button) return;
  const GdkRGBA shown = colour_button->rgba();
  const zun_geometry::Rgba color{static_cast<double>(shown.red), static_cast<double>(shown.green),
                                 static_cast<double>(shown.blue), static_cast<double>(shown.alpha)};
  dispatch_native_event(node, zun_core::ControlValue{color.to_text(), "colorpicker:value", 0.0});
}

void connect_color_changed(GtkWidget* button, std::uint64_t node, SharedFlag suppress) {
  connect_signal(button, "notify::rgba",
                 [node, suppress = std::move(suppress)](GtkWidget* b, GParamSpec*) {
                   controls::on_color_changed(b, node, suppress);
                 });
}

void connect_day_selected(GtkCalendar* calendar, std::uint64_t node, SharedFlag suppress) {
  connect_signal(calendar, "day-selected", [node, suppress = std::move(suppress)](GtkCalendar* c) {
    if (raised(suppress)) return;
    // Nothing is sent when the calendar yields no date.
    if (std::optional<zun_spec::Date> date = calendar_date(c))
      dispatch_native_event(node, zun_core::ControlValue{date->fmt_iso(), "datepicker:value", 0.0});
  });
}

void connect_time_value_changed(GtkSpinButton* spin, std::uint64_t node, SharedFlag suppress) {
  connect_signal(spin, "value-changed", [node, suppress = std::move(suppress)](GtkSpinButton* s) {
    if (raised(suppress)) return;
    // The time is read from the spin button's parent, not from the spin button, so a change in one
    // field reports the whole time. The spin button must therefore be a direct child of the picker
    // widget.
    std::optional<zun_spec::Time> time = time_picker_time(gtk_widget_get_parent(GTK_WIDGET(s)));
    if (!time) return;
    // A whole minute goes without its seconds, even where the picker shows them.
    dispatch_native_event(
        node, zun_core::ControlValue{time->fmt(time->second != 0), "timepicker:value", 0.0});
  });
}

}  // namespace zun_toolkit_gtk
