/*
 * Builds a picker as a drop-down, a row of linked toggle buttons or a column of check buttons, and
 * changes its options and selection later. picker_create files the parts and the node id in two
 * tables of picker_group keyed by the widget, and updates, reads and deferred work look the picker
 * up there. Changes made by the framework raise a suppress flag that the signal closures share.
 * New options for a drop-down wait for idle, and while any work waits for a picker, its later
 * option and selection updates queue behind it so that they keep their order.
 */
#include <algorithm>
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun_core/thread_state.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/picker.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace {

constexpr std::string_view kPickerKind = "zun.picker";

// picker_create casts the style number of the props straight to this type, so the values must
// match that number; anything but ToggleButtons and CheckButtons ends up as a drop-down.
enum class PickerStyle : std::uint8_t { DropDown = 0, ToggleButtons = 1, CheckButtons = 2 };

// The picker work waiting at idle, counted per picker.
struct PickerQueue {
  // An absent entry means nothing is waiting: finish_waiting_work removes an entry that runs out
  // instead of storing 0.
  WidgetTable<std::uint32_t> waiting = zun_spec::widget_table_new<std::uint32_t>();
};

PickerQueue& picker_queue() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<PickerQueue>();
}

bool has_waiting_work(GtkWidget* widget) {
  return zun_spec::widget_table_get(picker_queue().waiting, widget).value_or(0) > 0;
}

void count_waiting_work(GtkWidget* widget) {
  zun_spec::widget_table_update(picker_queue().waiting, widget, [](std::uint32_t& n) { ++n; });
}

// A missing entry is read as 1, so the unsigned subtraction gives 0 instead of wrapping. A count
// of 2 is stored back as 1, and a count of 1 removes the entry.
void finish_waiting_work(GtkWidget* widget) {
  const WidgetTable<std::uint32_t>& waiting = picker_queue().waiting;
  const std::uint32_t left = zun_spec::widget_table_get(waiting, widget).value_or(1) - 1;
  if (left == 0)
    zun_spec::widget_table_take(waiting, widget);
  else
    zun_spec::widget_table_insert(waiting, widget, left);
}

// Runs the work at idle, after the picker's earlier work, while the picker lives.
void run_later(GtkWidget* widget, zun::UniqueFunction<void(GtkWidget*)> work) {
  // Counted when queued, not when run, so that a picker_update arriving in between sees the
  // waiting work and lines up behind it.
  count_waiting_work(widget);
  idle_once(
      [weak = WeakRef<GtkWidget>(widget), work = std::move(work)]() mutable {
        // Only a weak reference waits in the queue, so queued work does not prolong the picker's
        // life. Once upgraded, the reference keeps the picker alive until the work has returned.
        GRef<GtkWidget> picker = weak.upgrade();
        if (!picker) return;
        // Taken off before the work runs, so an update triggered from inside the work does not
        // count it as still waiting.
        finish_waiting_work(picker.get());
        work(picker.get());
      },
      kPriorityIdle);
}

// Builds the null-terminated array gtk_string_list_new expects. The pointers borrow from the
// options, which is enough because GTK copies the strings during the call. The caller owns the
// returned list; no options give an empty one.
GtkStringList* option_list(const std::vector<std::string>& options) {
  std::vector<const char*> texts;
  texts.reserve(options.size() + 1);
  for (const std::string& option : options)
    texts.push_back(option.c_str());
  texts.push_back(nullptr);
  return gtk_string_list_new(texts.data());
}

// Adds a button for the option at the end of its list, grouped with the list's first button and
// appended to the box when there is one.
template <class Button>
void add_option_button(std::vector<GRef<Button>>& buttons, GtkWidget* box, const std::string& text,
                       std::uint64_t node, const SharedFlag& suppress) {
  // The position is fixed in the closure for good: the third button reports 2 as long as it lives.
  // That holds because buttons join and leave only at the end of the list.
  const auto index = static_cast<std::int64_t>(buttons.size());
  GtkWidget* button = nullptr;
  // The first button starts the group and each later one joins it, which makes the choice
  // exclusive: activating one button releases the others.
  if constexpr (std::is_same_v<Button, GtkToggleButton>) {
    button = gtk_toggle_button_new_with_label(text.c_str());
    if (!buttons.empty())
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), buttons.front().get());
  } else {
    button = gtk_check_button_new_with_label(text.c_str());
    if (!buttons.empty())
      gtk_check_button_set_group(GTK_CHECK_BUTTON(button), buttons.front().get());
  }
  connect_option_toggled(button, index, node, suppress);
  // The list owns a reference of its own; the box (or, without one, the list alone) the other.
  g_object_ref_sink(button);
  buttons.push_back(GRef<Button>::adopt(reinterpret_cast<Button*>(button)));
  if (box != nullptr) gtk_box_append(GTK_BOX(box), button);
}

// These overloads let the templates treat both kinds of button alike. In GTK 4 a check button is
// neither a GtkButton nor a GtkToggleButton and has functions of its own.
void set_option_label(GtkToggleButton* button, const std::string& text) {
  gtk_button_set_label(GTK_BUTTON(button), text.c_str());
}
void set_option_label(GtkCheckButton* button, const std::string& text) {
  gtk_check_button_set_label(button, text.c_str());
}
bool option_active(GtkToggleButton* button) {
  return gtk_toggle_button_get_active(button) != FALSE;
}
bool option_active(GtkCheckButton* button) {
  return gtk_check_button_get_active(button) != FALSE;
}
void activate_option(GtkToggleButton* button) {
  gtk_toggle_button_set_active(button, TRUE);
}
void activate_option(GtkCheckButton* button) {
  gtk_check_button_set_active(button, TRUE);
}
const char* option_label(GtkToggleButton* button) {
  return gtk_button_get_label(GTK_BUTTON(button));
}
const char* option_label(GtkCheckButton* button) {
  return gtk_check_button_get_label(button);
}

// Empty when no button is active, for instance after picker_create was given a selection beyond
// the options.
template <class Button>
std::optional<std::size_t> first_active(const std::vector<GRef<Button>>& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (option_active(buttons[i].get())) return i;
  return std::nullopt;
}

// Relabels, adds and (in a box) removes the buttons of the list in use; answers the index of the
// button that was active before.
template <class Button>
std::optional<std::size_t> replace_options(std::vector<GRef<Button>>& buttons, GtkWidget* widget,
                                           const std::vector<std::string>& options,
                                           std::uint64_t node, const SharedFlag& suppress) {
  GtkWidget* box = GTK_IS_BOX(widget) ? widget : nullptr;
  // Read before the removal below, which may drop the active button itself. With the third of
  // three buttons active and two new options this answers 2, and set_options_on clamps it to 1.
  const std::optional<std::size_t> active = first_active(buttons);
  for (std::size_t j = 0; j < options.size(); ++j) {
    if (j < buttons.size())
      set_option_label(buttons[j].get(), options[j]);
    else
      add_option_button(buttons, box, options[j], node, suppress);
  }
  if (box != nullptr) {
    while (buttons.size() > options.size()) {
      // The box lets go of the button first; the list's own reference keeps it valid until
      // pop_back.
      gtk_box_remove(GTK_BOX(box), GTK_WIDGET(buttons.back().get()));
      buttons.pop_back();
    }
  }
  return active;
}

void set_options_on(PickerControl& control, GtkWidget* widget,
                    const std::vector<std::string>& options, NodeId node) {
  if (GRef<GtkDropDown> drop_down = control.drop_down.upgrade()) {
    // Read before the new model goes in, because the selection does not survive a change of model.
    const guint before = gtk_drop_down_get_selected(drop_down.get());
    GtkStringList* list = option_list(options);
    gtk_drop_down_set_model(drop_down.get(), G_LIST_MODEL(list));
    g_object_unref(list);  // the drop-down holds its own reference
    // No selection reads as the largest position, so it becomes the last option.
    if (!options.empty()) {
      // With position 4 selected and three new options, last is 2 and the selection moves to 2; a
      // position of 1 would stay.
      const guint last = static_cast<guint>(std::min<std::size_t>(options.size() - 1, G_MAXUINT));
      gtk_drop_down_set_selected(drop_down.get(), std::min(before, last));
    }
    return;
  }
  std::optional<std::size_t> active;
  if (!control.toggles.empty())
    active = replace_options(control.toggles, widget, options, node.to_u64(), control.suppress);
  else if (!control.checks.empty())
    active = replace_options(control.checks, widget, options, node.to_u64(), control.suppress);
  else
    return;  // a button picker without buttons stays so
  // Without an earlier active button the first one is chosen. When a box has lost all its buttons,
  // chosen is 0 but neither size check below passes, so nothing is activated.
  const std::size_t chosen = active && !options.empty() ? std::min(*active, options.size() - 1) : 0;
  if (chosen < control.toggles.size())
    activate_option(control.toggles[chosen].get());
  else if (chosen < control.checks.size())
    activate_option(control.checks[chosen].get());
}

// Raising the suppress flag is left to the caller. An index beyond the buttons changes nothing: 5
// in a picker of three toggles leaves the active one as it is.
void select_on(const PickerControl& control, std::uint64_t index) {
  if (GRef<GtkDropDown> drop_down = control.drop_down.upgrade()) {
    const auto position = static_cast<guint>(index);  // the low 32 bits
    if (gtk_drop_down_get_selected(drop_down.get()) != position)
      gtk_drop_down_set_selected(drop_down.get(), position);
  } else if (index < control.toggles.size()) {
    activate_option(control.toggles[index].get());
  } else if (index < control.checks.size()) {
    activate_option(control.checks[index].get());
  }
}

// A button without a label counts as no value, the same as no active button.
template <class Button>
std::optional<std::string> active_label(const std::vector<GRef<Button>>& buttons) {
  const std::optional<std::size_t> active = first_active(buttons);
  if (!active) return std::nullopt;
  const char* label = option_label(buttons[*active].get());
  if (label == nullptr) return std::nullopt;
  return std::string(label);
}

}  // namespace

GtkWidget* picker_create(const std::any& props, std::uint64_t node) {
  const auto* p = std::any_cast<zun_spec::PickerProps>(&props);
  // Props of another type return before any table entry is made here.
  if (p == nullptr) return placeholder_widget(kPickerKind, true);
  SharedFlag suppress = std::make_shared<bool>(false);
  PickerControl control;
  // The table entry and the signal closures share this one cell, so raising it through the entry
  // silences the closures.
  control.suppress = suppress;
  GtkWidget* widget = nullptr;

  const auto style = static_cast<PickerStyle>(p->style);
  if (style == PickerStyle::ToggleButtons || style == PickerStyle::CheckButtons) {
    const bool toggles = style == PickerStyle::ToggleButtons;
    widget = toggles ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)
                     : gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    if (toggles) gtk_widget_add_css_class(widget, "linked");
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    for (const std::string& option : p->options) {
      if (toggles)
        add_option_button(control.toggles, widget, option, node, suppress);
      else
        add_option_button(control.checks, widget, option, node, suppress);
    }
    // The buttons' closures are already connected, so the initial choice is made under the flag. A
    // selection beyond the options leaves every button inactive.
    if (p->selected < p->options.size()) {
      *suppress = true;
      select_on(control, p->selected);
      *suppress = false;
    }
  } else {
    // gtk_drop_down_new takes over the reference to the list, unlike gtk_drop_down_set_model, so
    // there is nothing to release here.
    widget = gtk_drop_down_new(G_LIST_MODEL(option_list(p->options)), nullptr);
    // Selected before the closure is connected, so the flag is not needed.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(widget), static_cast<guint>(p->selected));
    connect_drop_down_selected(GTK_DROP_DOWN(widget), node, suppress);
    control.drop_down = WeakRef<GtkDropDown>(GTK_DROP_DOWN(widget));
  }

  gtk_widget_set_sensitive(widget, p->sensitive);
  PickerGroup& group = picker_group();
  zun_spec::widget_table_insert(group.controls, widget, std::move(control));
  zun_spec::widget_table_insert(group.nodes, widget, NodeId::from_u64(node));
  return widget;
}

bool picker_set_options(GtkWidget* widget, const std::vector<std::string>& options, NodeId node) {
  const WidgetTable<PickerControl>& controls = picker_group().controls;
  if (!zun_spec::widget_table_contains(controls, widget)) return false;
  // The entry leaves the table while the buttons change (no borrow is held meanwhile); the
  // buttons' handlers read only the raised suppress cell.
  zun_spec::widget_table_update(controls, widget, [&](PickerControl& control) {
    *control.suppress = true;
    set_options_on(control, widget, options, node);
    *control.suppress = false;
  });
  return true;
}

bool picker_set_selected(GtkWidget* widget, std::uint64_t index) {
  // This is a copy of the table's entry, but it shares the suppress cell and refers to the same
  // widgets, so raising the flag here reaches the real closures.
  std::optional<PickerControl> control =
      zun_spec::widget_table_get(picker_group().controls, widget);
  if (!control) return false;
  *control->suppress = true;
  select_on(*control, index);
  *control->suppress = false;
  return true;
}

void picker_apply_options_later(GtkWidget* widget, std::vector<std::string> options) {
  run_later(widget, [options = std::move(options)](GtkWidget* picker) {
    // The node is looked up when the work runs; a picker that has left the table by then is
    // skipped.
    if (std::optional<NodeId> node = zun_spec::widget_table_get(picker_group().nodes, picker))
      picker_set_options(picker, options, *node);
  });
}

void picker_apply_selection_later(GtkWidget* widget, std::uint64_t index) {
  run_later(widget, [index](GtkWidget* picker) { picker_set_selected(picker, index); });
}

void picker_update(GtkWidget* widget, const std::any& update) {
  const auto* u = std::any_cast<zun_spec::PickerUpdate>(&update);
  if (u == nullptr) return;
  PickerGroup& group = picker_group();
  std::optional<PickerControl> control = zun_spec::widget_table_get(group.controls, widget);
  if (!control) return;
  if (const auto* sensitive = std::get_if<zun_spec::PickerUpdate::Sensitive>(&u->change)) {
    gtk_widget_set_sensitive(widget, sensitive->sensitive);
  } else if (const auto* select = std::get_if<zun_spec::PickerUpdate::Select>(&u->change)) {
    // A selection may refer to options that are still waiting. If the list is to grow from two to
    // five entries and index 3 is selected next, applying it at once would meet a list without
    // that position.
    if (has_waiting_work(widget))
      picker_apply_selection_later(widget, select->index);
    else
      picker_set_selected(widget, select->index);
  } else if (const auto* options = std::get_if<zun_spec::PickerUpdate::Options>(&u->change)) {
    // A drop-down gets its options at idle in any case; buttons are changed at once unless earlier
    // work has to go first.
    if (!control->drop_down.empty() || has_waiting_work(widget)) {
      picker_apply_options_later(widget, options->options);
    } else if (std::optional<NodeId> node = zun_spec::widget_table_get(group.nodes, widget)) {
      picker_set_options(widget, options->options, *node);
    }
  }
}

// The outer optional is empty when the widget is not a picker in the table; the inner one is empty
// when it is a picker with nothing chosen.
std::optional<std::optional<std::string>> native_control_value(GtkWidget* widget) {
  std::optional<PickerControl> control =
      zun_spec::widget_table_get(picker_group().controls, widget);
  if (!control) return std::nullopt;
  if (GRef<GtkDropDown> drop_down = control->drop_down.upgrade()) {
    // The item is borrowed from the drop-down, so its text is copied and no reference is released.
    gpointer item = gtk_drop_down_get_selected_item(drop_down.get());
    if (item != nullptr && GTK_IS_STRING_OBJECT(item))
      return std::optional<std::string>(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
    return std::optional<std::string>();
  }
  if (!control->toggles.empty()) return active_label(control->toggles);
  if (!control->checks.empty()) return active_label(control->checks);
  return std::optional<std::string>();
}

}  // namespace zun_toolkit_gtk
