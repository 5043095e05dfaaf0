#pragma once

// The builders of the content kinds, used by the dispatch of widget creation. Each answers a new
// widget whose reference the caller takes (floating or not), its records registered and its
// closures connected to the node.

#include <cstdint>

#include <gtk/gtk.h>

#include <zun_spec/props.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk::widgets {

GtkWidget* create_label(const zun_spec::LabelProps& props, std::uint64_t node);
GtkWidget* create_button(const zun_spec::ButtonProps& props, std::uint64_t node);
GtkWidget* create_toggle(const zun_spec::ToggleProps& props, std::uint64_t node);
GtkWidget* create_slider(const zun_spec::SliderProps& props, std::uint64_t node);
GtkWidget* create_text_field(const zun_spec::TextFieldProps& props, std::uint64_t node);
GtkWidget* create_divider(const zun_spec::DividerProps& props);
GtkWidget* create_image(const zun_spec::ImageProps& props);
GtkWidget* create_progress(const zun_spec::ProgressProps& props);
GtkWidget* create_canvas(std::uint64_t node);
GtkWidget* create_list_item(const zun_spec::ListItemProps& props);

// Shows a label's record: its alignment, dimming, text (set only when it differs) and
// attributes; a text with links makes the label take the pointer.
void show_label_record(GtkLabel* label, const LabelTextRecord& record);

// Fills a list item's row box (emptied first) with the parts of the item and says it as one
// accessible label.
void fill_list_item_row(GtkWidget* row, const zun_spec::ListItemProps& props);

}  // namespace zun_toolkit_gtk::widgets
