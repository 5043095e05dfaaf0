#include <memory>
#include <string>
#include <vector>

#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/picker.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace {

enum class PickerStyle : std::uint8_t { DropDown = 0, ToggleButtons = 1, CheckButtons = 2 };

// An option button that becomes active selects its option; one that becomes inactive says
// nothing.
template <class Button>
void connect_option(Button* button, const SharedFlag& suppress, std::uint64_t node,
                    std::int64_t index, gboolean (*is_active)(Button*)) {
  connect_signal(button, "toggled", [suppress, node, index, is_active](Button* b) {
    if (*suppress || is_active(b) == FALSE) return;
    dispatch_native_event(node, zun_core::Selected{index});
  });
}

}  // namespace

GtkWidget* picker_create(const std::any& props, std::uint64_t node) {
  const auto* p = std::any_cast<zun_spec::PickerProps>(&props);
  if (p == nullptr) return placeholder_widget("zun.picker", true);
  SharedFlag suppress = std::make_shared<bool>(false);
  PickerControl control;
  control.suppress = suppress;
  GtkWidget* widget = nullptr;

  const auto style = static_cast<PickerStyle>(p->style);
  if (style == PickerStyle::ToggleButtons || style == PickerStyle::CheckButtons) {
    const bool toggles = style == PickerStyle::ToggleButtons;
    widget = toggles ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)
                     : gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    if (toggles) gtk_widget_add_css_class(widget, "linked");
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    for (std::size_t i = 0; i < p->options.size(); ++i) {
      const char* text = p->options[i].c_str();
      const auto index = static_cast<std::int64_t>(i);
      if (toggles) {
        GtkToggleButton* button = GTK_TOGGLE_BUTTON(gtk_toggle_button_new_with_label(text));
        if (!control.toggles.empty()) gtk_toggle_button_set_group(button, control.toggles[0].get());
        connect_option(button, suppress, node, index, gtk_toggle_button_get_active);
        gtk_box_append(GTK_BOX(widget), GTK_WIDGET(button));
        control.toggles.push_back(GRef<GtkToggleButton>::retain(button));
      } else {
        GtkCheckButton* button = GTK_CHECK_BUTTON(gtk_check_button_new_with_label(text));
        if (!control.checks.empty()) gtk_check_button_set_group(button, control.checks[0].get());
        connect_option(button, suppress, node, index, gtk_check_button_get_active);
        gtk_box_append(GTK_BOX(widget), GTK_WIDGET(button));
        control.checks.push_back(GRef<GtkCheckButton>::retain(button));
      }
    }
    if (p->selected < p->options.size()) {
      *suppress = true;
      if (toggles)
        gtk_toggle_button_set_active(control.toggles[p->selected].get(), TRUE);
      else
        gtk_check_button_set_active(control.checks[p->selected].get(), TRUE);
      *suppress = false;
    }
  } else {
    std::vector<const char*> texts;
    for (const std::string& option : p->options)
      texts.push_back(option.c_str());
    texts.push_back(nullptr);
    GtkStringList* list = gtk_string_list_new(texts.data());
    widget = gtk_drop_down_new(G_LIST_MODEL(list), nullptr);  // the drop-down takes the list
    gtk_drop_down_set_selected(GTK_DROP_DOWN(widget), static_cast<guint>(p->selected));
    connect_signal(widget, "notify::selected", [suppress, node](GtkDropDown* d, GParamSpec*) {
      const guint selected = gtk_drop_down_get_selected(d);
      if (*suppress || selected == GTK_INVALID_LIST_POSITION) return;
      dispatch_native_event(node, zun_core::Selected{static_cast<std::int64_t>(selected)});
    });
    control.drop_down = WeakRef<GtkDropDown>(GTK_DROP_DOWN(widget));
  }

  gtk_widget_set_sensitive(widget, p->sensitive);
  PickerGroup& group = picker_group();
  zun_spec::widget_table_insert(group.controls, widget, std::move(control));
  zun_spec::widget_table_insert(group.nodes, widget, NodeId::from_u64(node));
  return widget;
}

}  // namespace zun_toolkit_gtk
