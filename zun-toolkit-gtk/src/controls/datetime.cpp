// The date picker and the time picker.

#include <algorithm>
#include <any>
#include <memory>
#include <optional>
#include <string>

#include <zun/text.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/calendar.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "control_size.hpp"

namespace zun_toolkit_gtk {

namespace {

constexpr double kMinWidth = 60.0;
constexpr double kMinHeight = 22.0;

// A date picker's calendar, its suppress flag and, unless it is inline, the menu button that is
// the picker's widget. Both are held weakly: one of them is the key of its own entry, and a
// strong reference would keep it alive for good when it is dropped without an unmount.
struct DatePickerEntry {
  WeakRef<GtkCalendar> calendar;
  SharedFlag suppress;
  WeakRef<GtkMenuButton> menu_button;  // empty when inline
};

// A time picker's spin buttons and its suppress flag.
struct TimePickerEntry {
  GRef<GtkSpinButton> hours;
  GRef<GtkSpinButton> minutes;
  SharedFlag suppress;
  GRef<GtkSpinButton> seconds;  // null without seconds
};

struct DateTimeTables {
  WidgetTable<DatePickerEntry> dates = zun_spec::widget_table_new<DatePickerEntry>();
  WidgetTable<TimePickerEntry> times = zun_spec::widget_table_new<TimePickerEntry>();
};

DateTimeTables& datetime_tables() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<DateTimeTables>();
}

// The date's local midnight, or null when it has none (years outside 1..9999).
GDateTime* local_midnight(const zun_spec::Date& date) {
  return g_date_time_new_local(date.year(), date.month(), date.day(), 0, 0, 0.0);
}

// Shows the date on the calendar with the flag raised; a date without a local midnight leaves
// the calendar as it is.
void set_calendar_date(GtkCalendar* calendar, const SharedFlag& suppress,
                       const zun_spec::Date& date) {
  GDateTime* midnight = local_midnight(date);
  if (midnight == nullptr) return;
  *suppress = true;
  gtk_calendar_select_day(calendar, midnight);
  *suppress = false;
  g_date_time_unref(midnight);
}

// --- date picker ---

zun_spec::NativeWidget date_create(zun_spec::RendererContext&, const std::any& props,
                                   std::uint64_t node) {
  const auto& p = zun_spec::expect_props<zun_spec::DateProps>(props, "DateProps");
  SharedFlag suppress = std::make_shared<bool>(false);
  GRef<GtkCalendar> calendar =
      GRef<GtkCalendar>::adopt(GTK_CALENDAR(g_object_ref_sink(gtk_calendar_new())));
  set_calendar_date(calendar.get(), suppress, p.date);
  connect_day_selected(calendar.get(), node, suppress);
  GtkWidget* widget = nullptr;
  WeakRef<GtkMenuButton> menu_button;
  if (p.presentation == zun_spec::DatePresentation::Inline) {
    widget = GTK_WIDGET(calendar.get());
    g_object_ref(widget);
  } else {
    widget = g_object_ref_sink(gtk_menu_button_new());
    GtkMenuButton* button = GTK_MENU_BUTTON(widget);
    gtk_menu_button_set_label(button, date_label_text(p.date).c_str());
    GtkWidget* popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), GTK_WIDGET(calendar.get()));
    gtk_menu_button_set_popover(button, popover);
    // The label follows every day the calendar shows, the framework's too.
    connect_signal(calendar.get(), "day-selected",
                   [weak = WeakRef<GtkMenuButton>(button)](GtkCalendar* c) {
                     GRef<GtkMenuButton> shown = weak.upgrade();
                     if (!shown) return;
                     if (std::optional<zun_spec::Date> date = calendar_date(c))
                       gtk_menu_button_set_label(shown.get(), date_label_text(*date).c_str());
                   });
    menu_button = WeakRef<GtkMenuButton>(button);
  }
  gtk_widget_set_sensitive(widget, p.sensitive ? TRUE : FALSE);
  zun_spec::widget_table_insert(datetime_tables().dates, widget,
                                DatePickerEntry{WeakRef<GtkCalendar>(calendar.get()),
                                                std::move(suppress), std::move(menu_button)});
  return widget;
}

void date_update(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                 const std::any& change) {
  const auto* u = zun_spec::props_if<zun_spec::DateUpdate>(change);
  auto* widget = static_cast<GtkWidget*>(native);
  if (u == nullptr || widget == nullptr) return;
  std::optional<DatePickerEntry> parts =
      zun_spec::widget_table_get(datetime_tables().dates, widget);
  if (!parts) return;
  if (const auto* sensitive = std::get_if<zun_spec::DateUpdate::Sensitive>(&u->change)) {
    gtk_widget_set_sensitive(widget, sensitive->sensitive ? TRUE : FALSE);
    return;
  }
  const zun_spec::Date& date = std::get<zun_spec::DateUpdate::Day>(u->change).date;
  // The day already shown is not selected again.
  if (GRef<GtkCalendar> calendar = parts->calendar.upgrade())
    if (calendar_date(calendar.get()) != date)
      set_calendar_date(calendar.get(), parts->suppress, date);
  if (GRef<GtkMenuButton> button = parts->menu_button.upgrade())
    gtk_menu_button_set_label(button.get(), date_label_text(date).c_str());
}

// --- time picker ---

GtkSpinButton* clock_spin(int max, std::uint8_t value) {
  GtkWidget* widget = gtk_spin_button_new_with_range(0, max, 1);
  GtkSpinButton* spin = GTK_SPIN_BUTTON(widget);
  gtk_spin_button_set_wrap(spin, TRUE);
  gtk_orientable_set_orientation(GTK_ORIENTABLE(widget), GTK_ORIENTATION_VERTICAL);
  gtk_spin_button_set_value(spin, value);
  return spin;
}

void set_clock(const TimePickerEntry& parts, const zun_spec::Time& time) {
  *parts.suppress = true;
  gtk_spin_button_set_value(parts.hours.get(), time.hour);
  gtk_spin_button_set_value(parts.minutes.get(), time.minute);
  if (parts.seconds) gtk_spin_button_set_value(parts.seconds.get(), time.second);
  *parts.suppress = false;
}

zun_spec::NativeWidget time_create(zun_spec::RendererContext&, const std::any& props,
                                   std::uint64_t node) {
  const auto& p = zun_spec::expect_props<zun_spec::TimeProps>(props, "TimeProps");
  SharedFlag suppress = std::make_shared<bool>(false);
  GtkWidget* widget = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_widget_add_css_class(widget, "linked");
  gtk_widget_set_halign(widget, GTK_ALIGN_START);
  // The initial values go in before any closure listens.
  GtkSpinButton* hours = clock_spin(23, p.hour);
  GtkSpinButton* minutes = clock_spin(59, p.minute);
  GtkSpinButton* seconds = p.show_seconds ? clock_spin(59, p.second) : nullptr;
  GtkBox* box = GTK_BOX(widget);
  gtk_box_append(box, GTK_WIDGET(hours));
  gtk_box_append(box, gtk_label_new(":"));
  gtk_box_append(box, GTK_WIDGET(minutes));
  if (seconds != nullptr) {
    gtk_box_append(box, gtk_label_new(":"));
    gtk_box_append(box, GTK_WIDGET(seconds));
  }
  gtk_widget_set_sensitive(widget, p.sensitive ? TRUE : FALSE);
  for (GtkSpinButton* spin : {hours, minutes, seconds})
    if (spin != nullptr) connect_time_value_changed(spin, node, suppress);
  TimePickerEntry parts{GRef<GtkSpinButton>::retain(hours), GRef<GtkSpinButton>::retain(minutes),
                        std::move(suppress), GRef<GtkSpinButton>()};
  if (seconds != nullptr) parts.seconds = GRef<GtkSpinButton>::retain(seconds);
  zun_spec::widget_table_insert(datetime_tables().times, widget, std::move(parts));
  return widget;
}

void time_update(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                 const std::any& change) {
  const auto* u = zun_spec::props_if<zun_spec::TimeUpdate>(change);
  auto* widget = static_cast<GtkWidget*>(native);
  if (u == nullptr || widget == nullptr) return;
  std::optional<TimePickerEntry> parts =
      zun_spec::widget_table_get(datetime_tables().times, widget);
  if (!parts) return;
  if (const auto* sensitive = std::get_if<zun_spec::TimeUpdate::Sensitive>(&u->change)) {
    gtk_widget_set_sensitive(widget, sensitive->sensitive ? TRUE : FALSE);
    return;
  }
  set_clock(*parts, std::get<zun_spec::TimeUpdate::Clock>(u->change).time);
}

// --- both ---

zun_spec::PieceSize measure(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                            const zun_spec::SizeProposal&) {
  return controls::natural_size_at_least(static_cast<GtkWidget*>(native), kMinWidth, kMinHeight);
}

void date_unmount(zun_spec::RendererContext&, zun_spec::NativeWidget widget) {
  zun_spec::widget_table_take(datetime_tables().dates, widget);
}

void time_unmount(zun_spec::RendererContext&, zun_spec::NativeWidget widget) {
  zun_spec::widget_table_take(datetime_tables().times, widget);
}

// A spin button's value as a whole number, cut toward zero.
std::int64_t whole(GtkSpinButton* spin) {
  return zun::sat_cast<std::int64_t>(gtk_spin_button_get_value(spin));
}

}  // namespace

std::optional<zun_spec::Date> calendar_date(GtkCalendar* calendar) {
  GDateTime* shown = gtk_calendar_get_date(calendar);
  if (shown == nullptr) return std::nullopt;
  const int year = g_date_time_get_year(shown);
  const int month = g_date_time_get_month(shown);
  const int day = g_date_time_get_day_of_month(shown);
  g_date_time_unref(shown);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return zun_spec::Date::new_checked(year, static_cast<std::uint8_t>(month),
                                     static_cast<std::uint8_t>(day));
}

std::string date_label_text(const zun_spec::Date& date) {
  GDateTime* midnight = local_midnight(date);
  if (midnight == nullptr) return date.fmt_iso();
  gchar* text = g_date_time_format(midnight, "%x");
  g_date_time_unref(midnight);
  if (text == nullptr) return date.fmt_iso();
  std::string out = text;
  g_free(text);
  return out;
}

std::optional<zun_spec::Time> time_picker_time(GtkWidget* box) {
  if (box == nullptr) return std::nullopt;
  std::optional<TimePickerEntry> parts = zun_spec::widget_table_get(datetime_tables().times, box);
  if (!parts) return std::nullopt;
  const std::int64_t seconds = parts->seconds ? whole(parts->seconds.get()) : 0;
  return zun_spec::Time::from_seconds(whole(parts->hours.get()) * 3600 +
                                      whole(parts->minutes.get()) * 60 + seconds);
}

zun_spec::RendererRecord datepicker_renderer() {
  return {kDatePickerKind, &date_create, &date_update, &measure, &date_unmount};
}

zun_spec::RendererRecord timepicker_renderer() {
  return {kTimePickerKind, &time_create, &time_update, &measure, &time_unmount};
}

}  // namespace zun_toolkit_gtk
