#include <any>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "control_size.hpp"

namespace zun_toolkit_gtk {

namespace {

constexpr double kMinWidth = 120.0;
constexpr double kMinHeight = 24.0;

// A combo box's parts: the combo box, its entry and its suppress flag. The combo box is the key
// of its own entry, so it is held weakly: a strong reference would keep it alive for good when
// it is dropped without an unmount.
struct ComboBoxEntry {
  WeakRef<GtkComboBoxText> combo_box;
  GRef<GtkEntry> entry;
  SharedFlag suppress;
};

struct ComboBoxTable {
  WidgetTable<ComboBoxEntry> entries = zun_spec::widget_table_new<ComboBoxEntry>();
};

ComboBoxTable& combobox_table() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<ComboBoxTable>();
}

void append_items(GtkComboBoxText* combo_box, const std::vector<std::string>& items) {
  for (const std::string& item : items)
    gtk_combo_box_text_append_text(combo_box, item.c_str());
}

zun_spec::NativeWidget create(zun_spec::RendererContext&, const std::any& props,
                              std::uint64_t node) {
  const auto& p = zun_spec::expect_props<zun_spec::ComboProps>(props, "ComboProps");
  GtkWidget* widget = gtk_combo_box_text_new_with_entry();
  GtkComboBoxText* combo_box = GTK_COMBO_BOX_TEXT(widget);
  append_items(combo_box, p.items);
  g_object_ref_sink(widget);
  GtkWidget* child = gtk_combo_box_get_child(GTK_COMBO_BOX(widget));
  if (child == nullptr || !GTK_IS_ENTRY(child)) return widget;
  GtkEntry* entry = GTK_ENTRY(child);
  if (!p.placeholder.empty()) gtk_entry_set_placeholder_text(entry, p.placeholder.c_str());
  if (!p.text.empty()) gtk_editable_set_text(GTK_EDITABLE(entry), p.text.c_str());
  SharedFlag suppress = std::make_shared<bool>(false);
  connect_entry_changed(GTK_EDITABLE(entry), node, suppress);
  zun_spec::widget_table_insert(combobox_table().entries, widget,
                                ComboBoxEntry{WeakRef<GtkComboBoxText>(combo_box),
                                              GRef<GtkEntry>::retain(entry), std::move(suppress)});
  return widget;
}

void update(zun_spec::RendererContext&, zun_spec::NativeWidget native, const std::any& change) {
  const auto* u = zun_spec::props_if<zun_spec::ComboUpdate>(change);
  auto* widget = static_cast<GtkWidget*>(native);
  if (u == nullptr || widget == nullptr || !GTK_IS_COMBO_BOX(widget)) return;
  std::optional<ComboBoxEntry> parts = zun_spec::widget_table_get(combobox_table().entries, widget);
  if (!parts) return;
  GtkEditable* entry = GTK_EDITABLE(parts->entry.get());
  if (const auto* text = std::get_if<zun_spec::ComboUpdate::Text>(&u->change)) {
    if (text->text == gtk_editable_get_text(entry)) return;
    *parts->suppress = true;
    gtk_editable_set_text(entry, text->text.c_str());
    *parts->suppress = false;
  } else if (const auto* items = std::get_if<zun_spec::ComboUpdate::Items>(&u->change)) {
    // What the user typed stays, whatever the list does to the entry meanwhile.
    const std::string typed = gtk_editable_get_text(entry);
    *parts->suppress = true;
    GtkComboBoxText* combo_box = GTK_COMBO_BOX_TEXT(widget);
    gtk_combo_box_text_remove_all(combo_box);
    append_items(combo_box, items->items);
    if (typed != gtk_editable_get_text(entry)) gtk_editable_set_text(entry, typed.c_str());
    *parts->suppress = false;
  }
}

zun_spec::PieceSize measure(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                            const zun_spec::SizeProposal& proposal) {
  auto* widget = static_cast<GtkWidget*>(native);
  const double width = proposal.width ? *proposal.width : controls::natural_width(widget);
  return {std::max(width, kMinWidth), std::max(controls::natural_height(widget), kMinHeight)};
}

void unmount(zun_spec::RendererContext&, zun_spec::NativeWidget widget) {
  zun_spec::widget_table_take(combobox_table().entries, widget);
}

}  // namespace

zun_spec::RendererRecord combobox_renderer() {
  return {kComboBoxKind, &create, &update, &measure, &unmount};
}

}  // namespace zun_toolkit_gtk
