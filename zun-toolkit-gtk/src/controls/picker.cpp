#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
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

// Fills the box with one option button per option, grouped, each selecting its option.
void add_option_buttons(GtkWidget* box, PickerControl& control,
                        const std::vector<std::string>& options, bool toggles, std::uint64_t node) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    const char* text = options[i].c_str();
    const auto index = static_cast<std::int64_t>(i);
    if (toggles) {
      GtkToggleButton* button = GTK_TOGGLE_BUTTON(gtk_toggle_button_new_with_label(text));
      if (!control.toggles.empty()) gtk_toggle_button_set_group(button, control.toggles[0].get());
      connect_option(button, control.suppress, node, index, gtk_toggle_button_get_active);
      gtk_box_append(GTK_BOX(box), GTK_WIDGET(button));
      control.toggles.push_back(GRef<GtkToggleButton>::retain(button));
    } else {
      GtkCheckButton* button = GTK_CHECK_BUTTON(gtk_check_button_new_with_label(text));
      if (!control.checks.empty()) gtk_check_button_set_group(button, control.checks[0].get());
      connect_option(button, control.suppress, node, index, gtk_check_button_get_active);
      gtk_box_append(GTK_BOX(box), GTK_WIDGET(button));
      control.checks.push_back(GRef<GtkCheckButton>::retain(button));
    }
  }
}

// Makes the option at the index the chosen one, without a report; an index past the options
// chooses none.
void select_option(const PickerControl& control, std::uint64_t index) {
  *control.suppress = true;
  if (GRef<GtkDropDown> drop_down = control.drop_down.upgrade()) {
    const guint count = g_list_model_get_n_items(gtk_drop_down_get_model(drop_down.get()));
    gtk_drop_down_set_selected(
        drop_down.get(), index < count ? static_cast<guint>(index) : GTK_INVALID_LIST_POSITION);
  } else if (index < control.toggles.size()) {
    gtk_toggle_button_set_active(control.toggles[index].get(), TRUE);
  } else if (index < control.checks.size()) {
    gtk_check_button_set_active(control.checks[index].get(), TRUE);
  } else {
    for (const GRef<GtkToggleButton>& b : control.toggles)
      gtk_toggle_button_set_active(b.get(), FALSE);
    for (const GRef<GtkCheckButton>& b : control.checks)
      gtk_check_button_set_active(b.get(), FALSE);
  }
  *control.suppress = false;
}

GtkStringList* option_list(const std::vector<std::string>& options) {
  std::vector<const char*> texts;
  for (const std::string& option : options)
    texts.push_back(option.c_str());
  texts.push_back(nullptr);
  return gtk_string_list_new(texts.data());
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
    add_option_buttons(widget, control, p->options, toggles, node);
    if (p->selected < p->options.size()) {
      *suppress = true;
      if (toggles)
        gtk_toggle_button_set_active(control.toggles[p->selected].get(), TRUE);
      else
        gtk_check_button_set_active(control.checks[p->selected].get(), TRUE);
      *suppress = false;
    }
  } else {
    // The drop-down takes the list.
    widget = gtk_drop_down_new(G_LIST_MODEL(option_list(p->options)), nullptr);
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

void picker_update(GtkWidget* widget, const std::any& update) {
  const auto* u = std::any_cast<zun_spec::PickerUpdate>(&update);
  if (u == nullptr) return;
  PickerGroup& group = picker_group();
  std::optional<PickerControl> control = zun_spec::widget_table_get(group.controls, widget);
  if (!control) return;
  if (const auto* select = std::get_if<zun_spec::PickerUpdate::Select>(&u->change)) {
    select_option(*control, select->index);
  } else if (const auto* sensitive = std::get_if<zun_spec::PickerUpdate::Sensitive>(&u->change)) {
    gtk_widget_set_sensitive(widget, sensitive->sensitive);
  } else if (const auto* options = std::get_if<zun_spec::PickerUpdate::Options>(&u->change)) {
    if (GRef<GtkDropDown> drop_down = control->drop_down.upgrade()) {
      // The choice stays on its index while there is an option there.
      const guint selected = gtk_drop_down_get_selected(drop_down.get());
      GtkStringList* list = option_list(options->options);
      *control->suppress = true;
      gtk_drop_down_set_model(drop_down.get(), G_LIST_MODEL(list));
      *control->suppress = false;
      g_object_unref(list);  // the drop-down holds its own reference
      select_option(*control, selected);
      return;
    }
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < control->toggles.size(); ++i)
      if (gtk_toggle_button_get_active(control->toggles[i].get())) chosen = i;
    for (std::size_t i = 0; i < control->checks.size(); ++i)
      if (gtk_check_button_get_active(control->checks[i].get())) chosen = i;
    const bool toggles = gtk_widget_has_css_class(widget, "linked");
    *control->suppress = true;
    while (GtkWidget* child = gtk_widget_get_first_child(widget))
      gtk_box_remove(GTK_BOX(widget), child);
    *control->suppress = false;
    PickerControl rebuilt;
    rebuilt.suppress = control->suppress;
    const std::optional<NodeId> recorded = zun_spec::widget_table_get(group.nodes, widget);
    const std::uint64_t node = recorded ? recorded->to_u64() : zun_core::kNoTarget;
    add_option_buttons(widget, rebuilt, options->options, toggles, node);
    if (chosen) select_option(rebuilt, *chosen);
    zun_spec::widget_table_insert(group.controls, widget, std::move(rebuilt));
  }
}

}  // namespace zun_toolkit_gtk
