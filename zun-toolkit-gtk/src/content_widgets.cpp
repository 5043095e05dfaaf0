// The content kinds of widget creation: labels, buttons, toggles, sliders, text fields,
// dividers, images, progress, canvases and list items.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/painter.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "widgets_internal.hpp"

namespace zun_toolkit_gtk::widgets {

using zun_spec::widget_table_insert;

namespace {

// The step of a slider: the one given, else a thousandth of the range; never below 1e-9.
double slider_step(double given, double min, double max) {
  // Any finite non-zero step is taken as given, so a negative one is raised to 1e-9 rather than
  // replaced by the thousandth. Without a step, a range of 0 to 5 gives 0.005, and a range whose
  // ends are equal gives 0 and so 1e-9. The floor matters because gtk_scale_new_with_range refuses
  // a step of 0.
  double step = given != 0.0 && std::isfinite(given) ? given : (max - min) / 1000.0;
  return step >= 1e-9 ? step : 1e-9;
}

// Tries icon_image first, then the icon theme of the default display. The tint goes to icon_image
// alone; a themed icon is returned without it. Null means that neither had the name, which the
// caller has to handle.
GtkWidget* icon_widget(const std::string& name, const std::optional<zun_spec::theme::Color>& tint) {
  if (GtkWidget* image = icon_image(name, tint)) return image;
  GdkDisplay* display = gdk_display_get_default();
  // There may be no default display, and the icon theme is looked up per display.
  if (display != nullptr &&
      gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), name.c_str()))
    return gtk_image_new_from_icon_name(name.c_str());
  return nullptr;
}

// Ellipsizing lets the label shrink below the width of its text, so a long title is cut at its end
// instead of widening the row. The zero xalign keeps the text at the start of a label that is
// given more width than it needs.
GtkWidget* row_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  return label;
}

}  // namespace

// Works on a new label as well as on one already showing another record: alignment is set every
// time and the dim class is either added or removed.
void show_label_record(GtkLabel* label, const LabelTextRecord& record) {
  GtkWidget* widget = GTK_WIDGET(label);
  static constexpr GtkJustification kJustify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER,
                                                  GTK_JUSTIFY_RIGHT, GTK_JUSTIFY_FILL};
  // Justification places the lines of a wrapped text relative to each other and does nothing for a
  // single line, so xalign is set too, to place the text as a whole. Both tables share one index;
  // fill, the last entry, starts at the left edge.
  static constexpr float kXalign[] = {0.0f, 0.5f, 1.0f, 0.0f};
  // An alignment outside the tables, such as 7, counts as 0, which is left.
  const std::size_t alignment = record.record.alignment < 4 ? record.record.alignment : 0;
  gtk_label_set_justify(label, kJustify[alignment]);
  gtk_label_set_xalign(label, kXalign[alignment]);
  if (record.record.dim != 0)
    gtk_widget_add_css_class(widget, "dim-label");
  else
    gtk_widget_remove_css_class(widget, "dim-label");
  // A text that is already shown is not set again, so a record that differs only in its runs or
  // alignment leaves the text alone.
  if (record.text != gtk_label_get_text(label)) gtk_label_set_text(label, record.text.c_str());
  apply_label_attributes(label, record);
  const bool links = std::any_of(record.runs.begin(), record.runs.end(),
                                 [](const zun_spec::text::TextRun& run) { return run.link; });
  // create_label makes labels transparent to the pointer; a link can be clicked only once the
  // label is a target again.
  if (links) gtk_widget_set_can_target(widget, TRUE);
}

// The label starts without text; show_label_record puts in the text, alignment and attributes from
// the record, so creation takes the same path as any other showing of a record.
GtkWidget* create_label(const zun_spec::LabelProps& props, std::uint64_t node) {
  GtkWidget* widget = gtk_label_new(nullptr);
  GtkLabel* label = GTK_LABEL(widget);
  // Lets pointer events pass to whatever lies beneath the text. It has to come before
  // show_label_record, which turns targeting back on for a text with links.
  gtk_widget_set_can_target(widget, FALSE);
  gtk_label_set_yalign(label, 0.0f);
  // Chooses where lines break when wrapping is on: between words, or inside a word that is too
  // long for a line.
  gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);

  LabelTextRecord record;
  record.text = props.text;
  record.runs = props.runs;
  record.record = props.record;
  // A weak reference, so that the stored record does not keep the label alive.
  record.label = WeakRef<GtkLabel>(label);
  widget_table_insert(label_group().records, widget, record);
  show_label_record(label, record);

  connect_link_activated(label, node);
  if (props.record.selectable != 0) watch_selectable_label(label, node);
  return widget;
}

// Starts as a plain text button, whose content is replaced only when there is an icon. The style,
// content and state are all in place before the click handler and the focus watch are attached.
GtkWidget* create_button(const zun_spec::ButtonProps& props, std::uint64_t node) {
  GtkWidget* widget = gtk_button_new_with_label(props.title.c_str());
  GtkButton* button = GTK_BUTTON(widget);
  apply_button_style(button, props.style);
  if (props.custom_content) {
    install_focus_css();
    gtk_widget_add_css_class(widget, "zun-custom-content");
  }
  if (props.icon) set_button_content(button, props.title, props.icon, props.icon_only);
  gtk_widget_set_sensitive(widget, props.enabled);
  if (props.checked) {
    // A plain GtkButton has no checked property, so the state flag is set directly for the style
    // to match. FALSE adds it to the flags already there; TRUE would clear the others, such as the
    // insensitive flag of a disabled button.
    gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_CHECKED, FALSE);
    // A new button was never pressed, so the pressed state is told only when it is.
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_PRESSED,
                                GTK_ACCESSIBLE_TRISTATE_TRUE, -1);
  } else {
    gtk_widget_unset_state_flags(widget, GTK_STATE_FLAG_CHECKED);
  }
  connect_button_clicked(button, node);
  add_focus_watch(widget, node);
  return widget;
}

// Both widgets have an "active" property, which lets one connect_active_toggled call serve either.
// It is connected after the first value is set, so that value is not reported as a change.
GtkWidget* create_toggle(const zun_spec::ToggleProps& props, std::uint64_t node) {
  GtkWidget* widget = nullptr;
  if (props.checkbox) {
    widget = gtk_check_button_new();
    gtk_check_button_set_active(GTK_CHECK_BUTTON(widget), props.on);
  } else {
    widget = gtk_switch_new();
    gtk_switch_set_active(GTK_SWITCH(widget), props.on);
  }
  gtk_widget_set_sensitive(widget, props.enabled);
  connect_active_toggled(widget, node, nullptr);
  add_focus_watch(widget, node);
  return widget;
}

GtkWidget* create_slider(const zun_spec::SliderProps& props, std::uint64_t node) {
  double min = props.min;
  double max = props.max;
  GtkWidget* widget = nullptr;
  // GTK's constructor needs min below max; comparing alone would let an infinite bound through, so
  // finiteness is checked as well.
  if (std::isfinite(min) && std::isfinite(max) && min < max) {
    widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, min, max,
                                      slider_step(props.step, min, max));
  } else {
    // A range GTK's own constructor refuses (empty, reversed or unbounded): an adjustment from
    // the minimum, not below it, with infinite bounds taken as 0.
    if (!std::isfinite(min)) min = 0.0;
    if (!std::isfinite(max)) max = 0.0;
    // Raises the maximum to the minimum if it lies below. A range of 10 to 2 becomes 10 to 10, and
    // 5 to infinity first becomes 5 to 0 and then 5 to 5, both with a step of 1e-9.
    max = std::max(min, max);
    const double step = slider_step(props.step, min, max);
    // The arguments are value, lower, upper, step, page step and page size. The page size is 0
    // because an adjustment's value stops at upper minus page size, and the slider must reach its
    // maximum.
    GtkAdjustment* adjustment = gtk_adjustment_new(min, min, max, step, 10.0 * step, 0.0);
    widget = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
  }
  // The adjustment clamps a value outside the range, so 12 in 0 to 10 shows 10; a value that is
  // not finite shows the minimum. This runs before the handlers are connected, so the starting
  // value is not reported.
  gtk_range_set_value(GTK_RANGE(widget), std::isfinite(props.value) ? props.value : min);
  gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
  gtk_widget_set_sensitive(widget, props.enabled);
  connect_range_value_changed(GTK_RANGE(widget), node, programmatic_change().slider);
  connect_range_committed(GTK_RANGE(widget), node);
  add_focus_watch(widget, node);
  return widget;
}

GtkWidget* create_text_field(const zun_spec::TextFieldProps& props, std::uint64_t node) {
  GtkWidget* widget = gtk_entry_new();
  GtkEntry* entry = GTK_ENTRY(widget);
  // Set before connect_entry_changed, so the initial text does not count as an edit.
  gtk_editable_set_text(GTK_EDITABLE(widget), props.text.c_str());
  if (props.frameless) gtk_entry_set_has_frame(entry, FALSE);
  if (!props.placeholder.empty()) gtk_entry_set_placeholder_text(entry, props.placeholder.c_str());
  static constexpr float kAlign[] = {0.0f, 0.5f, 1.0f};
  const auto alignment = static_cast<std::size_t>(props.alignment);
  // An alignment past the table's end falls back to 0, the start of the entry.
  gtk_entry_set_alignment(entry, kAlign[alignment < 3 ? alignment : 0]);
  gtk_widget_set_sensitive(widget, props.enabled);
  connect_entry_changed(GTK_EDITABLE(widget), node, programmatic_change().text_field);
  connect_entry_activated(entry, node);
  input::attach_nav_keys(widget, node);
  add_focus_watch(widget, node);
  return widget;
}

// The orientation is that of the line itself. The divider takes no pointer events, so they reach
// what lies beneath it.
GtkWidget* create_divider(const zun_spec::DividerProps& props) {
  GtkWidget* widget = gtk_separator_new(props.orientation == zun_spec::Orientation::Vertical
                                            ? GTK_ORIENTATION_VERTICAL
                                            : GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_can_target(widget, FALSE);
  return widget;
}

GtkWidget* create_image(const zun_spec::ImageProps& props) {
  GtkWidget* widget = gtk_picture_new();
  GtkPicture* picture = GTK_PICTURE(widget);
  gtk_widget_set_can_target(widget, FALSE);
  static constexpr GtkContentFit kFit[] = {GTK_CONTENT_FIT_CONTAIN, GTK_CONTENT_FIT_COVER,
                                           GTK_CONTENT_FIT_FILL};
  const auto fit = static_cast<std::size_t>(props.fit);
  gtk_picture_set_content_fit(picture, kFit[fit < 3 ? fit : 0]);
  // Keeps the source, tint and tint mode next to the picture, which is held weakly so that the
  // table does not keep it alive.
  widget_table_insert(
      backend_widget_state().image_contents, widget,
      ImageContent{props.source, props.tint, props.tint_mode, WeakRef<GtkPicture>(picture)});
  set_picture_image(picture, props.source, props.tint,
                    props.tint_mode == zun_spec::ImageTintMode::Symbolic);
  return widget;
}

// A given fraction makes a bar, no fraction a spinner. The choice is made here at creation, and
// the two are different widgets.
GtkWidget* create_progress(const zun_spec::ProgressProps& props) {
  if (props.fraction) {
    GtkWidget* widget = gtk_progress_bar_new();
    // Checked before the clamp because std::clamp passes NaN through. Infinity also becomes 0, not
    // 1, while a finite 1.7 is clamped to 1.
    const double fraction = std::isfinite(*props.fraction) ? *props.fraction : 0.0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget), std::clamp(fraction, 0.0, 1.0));
    return widget;
  }
  GtkWidget* widget = gtk_spinner_new();
  const int side = props.large ? 48 : 24;
  gtk_widget_set_size_request(widget, side, side);
  // The same side that was requested from GTK is recorded for the spinner; bars get no entry.
  widget_table_insert(circular_progress().sides, widget, static_cast<double>(side));
  if (props.spinning)
    gtk_spinner_start(GTK_SPINNER(widget));
  else
    gtk_spinner_stop(GTK_SPINNER(widget));
  return widget;
}

GtkWidget* create_canvas(std::uint64_t node) {
  GtkWidget* widget = zun_canvas_new();
  HitTestState* hit = input::hit_test_state(widget);
  hit->targetable = true;
  hit->node = node;
  // No user data is passed, so draw_canvas has to find what it paints from the widget it is called
  // with.
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widget), draw_canvas, nullptr, nullptr);
  // A drawing area is not focusable by default, and without focus it would receive no key events.
  gtk_widget_set_focusable(widget, TRUE);
  gtk_widget_set_can_focus(widget, TRUE);
  input::attach_im_context(widget, node);
  install_focus_css();
  gtk_widget_add_css_class(widget, "zun-focusable");
  add_focus_watch(widget, node);
  // A press focuses the canvas (seen before the canvas's own gestures).
  input::attach_click_to_focus(widget);
  return widget;
}

// Rebuilds the row from nothing, so it serves a new row and a refill alike. The order is icon,
// title over subtitle, detail, check mark; parts without content are still created but hidden, and
// a hidden child takes neither room nor spacing in a GtkBox.
void fill_list_item_row(GtkWidget* row, const zun_spec::ListItemProps& props) {
  // The first child is fetched anew each time, since removing one changes the list. The row must
  // be a GtkBox.
  while (GtkWidget* child = gtk_widget_get_first_child(row))
    gtk_box_remove(GTK_BOX(row), child);

  GtkWidget* icon_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_valign(icon_box, GTK_ALIGN_CENTER);
  GtkWidget* icon = props.icon ? icon_widget(*props.icon, props.tint) : nullptr;
  if (icon != nullptr) {
    // The cast requires icon_widget to return a GtkImage from both of its sources.
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
    gtk_box_append(GTK_BOX(icon_box), icon);
  }
  gtk_widget_set_visible(icon_box, props.icon.has_value());
  gtk_box_append(GTK_BOX(row), icon_box);

  GtkWidget* text_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(text_box, GTK_ALIGN_CENTER);
  // The text takes all the spare width, which pushes the detail and the check mark to the row's
  // far end.
  gtk_widget_set_hexpand(text_box, TRUE);
  gtk_box_append(GTK_BOX(text_box), row_label(props.title));
  GtkWidget* subtitle = row_label(props.subtitle);
  gtk_widget_add_css_class(subtitle, "dim-label");
  gtk_widget_add_css_class(subtitle, "caption");
  gtk_widget_set_visible(subtitle, !props.subtitle.empty());
  gtk_box_append(GTK_BOX(text_box), subtitle);
  gtk_box_append(GTK_BOX(row), text_box);

  GtkWidget* detail = gtk_label_new(props.detail.c_str());
  gtk_widget_add_css_class(detail, "dim-label");
  gtk_widget_add_css_class(detail, "numeric");
  gtk_widget_set_visible(detail, !props.detail.empty());
  gtk_box_append(GTK_BOX(row), detail);

  GtkWidget* check = gtk_image_new_from_icon_name("object-select-symbolic");
  gtk_widget_add_css_class(check, "accent");
  gtk_widget_set_visible(check, props.selected);
  gtk_box_append(GTK_BOX(row), check);

  std::string accessible;
  // Joins the parts that are not empty, so a title "Inbox" with no subtitle and the detail "12"
  // reads "Inbox, 12".
  for (const std::string* part : {&props.title, &props.subtitle, &props.detail}) {
    if (part->empty()) continue;
    if (!accessible.empty()) accessible += ", ";
    accessible += *part;
  }
  // Labels the row as a whole, so assistive technologies can read it as one item. The -1 ends the
  // variable argument list.
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 accessible.c_str(), -1);
}

// fill_list_item_row does not touch the record table, so the properties are stored separately
// here.
GtkWidget* create_list_item(const zun_spec::ListItemProps& props) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_top(row, 8);
  gtk_widget_set_margin_bottom(row, 8);
  fill_list_item_row(row, props);
  widget_table_insert(list_item_rows().records, row, props);
  return row;
}

}  // namespace zun_toolkit_gtk::widgets
