// Toolbar items in a window's header bar: two boxes packed at its start and end, the widget of
// each item kept while its id stays listed.

#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <zun_toolkit_gtk/main_loop.hpp>

#include "shell/state.hpp"

namespace zun_toolkit_gtk::shell {

using namespace detail;

namespace {

GtkBox* new_item_box() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  return GTK_BOX(box);
}

// The window's item record, made (with its boxes packed) the first time.
HeaderBarItems items_record(GtkWindow* window, AdwHeaderBar* header_bar) {
  const WidgetTable<HeaderBarItems>& table = header_bar_group().items;
  if (std::optional<HeaderBarItems> existing = widget_table_get(table, window)) return *existing;
  HeaderBarItems record;
  record.header_bar = GRef<AdwHeaderBar>::retain(header_bar);
  record.start_box = GRef<GtkBox>::adopt(new_item_box());
  record.end_box = GRef<GtkBox>::adopt(new_item_box());
  record.suppress = std::make_shared<bool>(false);
  adw_header_bar_pack_start(header_bar, GTK_WIDGET(record.start_box.get()));
  adw_header_bar_pack_end(header_bar, GTK_WIDGET(record.end_box.get()));
  widget_table_insert(table, window, record);
  return record;
}

void take_out_of_box(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent != nullptr && GTK_IS_BOX(parent)) gtk_box_remove(GTK_BOX(parent), widget);
}

// Sets a property of the widget with its handlers silenced by the shared cell.
template <class F>
void suppressed(const SharedFlag& suppress, F&& change) {
  const bool before = suppress ? *suppress : false;
  if (suppress) *suppress = true;
  change();
  if (suppress) *suppress = before;
}

void apply_to_widget(GtkWidget* w, const SharedFlag& suppress,
                     const zun_spec::ToolbarUpdate::Change& change) {
  using Update = zun_spec::ToolbarUpdate;
  switch (change.index()) {
    case 0:  // focus
      gtk_widget_grab_focus(w);
      return;
    case 1:  // search text
      if (GTK_IS_SEARCH_ENTRY(w)) {
        const std::string& text = std::get<Update::Text>(change).text;
        if (text != gtk_editable_get_text(GTK_EDITABLE(w)))
          suppressed(suppress, [&] { gtk_editable_set_text(GTK_EDITABLE(w), text.c_str()); });
      }
      return;
    case 2:  // toggle state
      if (GTK_IS_TOGGLE_BUTTON(w)) {
        const bool on = std::get<Update::On>(change).on;
        if ((gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) != 0) != on)
          suppressed(suppress, [&] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on); });
      }
      return;
    case 3:  // selected segment: every child counts for the position, toggles or not
      if (GTK_IS_BOX(w)) {
        const std::uint64_t selected = std::get<Update::Selected>(change).index;
        suppressed(suppress, [&] {
          std::uint64_t position = 0;
          for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr;
               c = gtk_widget_get_next_sibling(c), ++position) {
            if (GTK_IS_TOGGLE_BUTTON(c))
              gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), position == selected);
          }
        });
      }
      return;
    case 4:  // enabled
      gtk_widget_set_sensitive(w, std::get<Update::Enabled>(change).enabled);
      return;
    case 5:  // a search field's entries: nothing shows them
      return;
    case 6: {  // label and tooltip
      const auto& label = std::get<Update::Label>(change);
      if (GTK_IS_BUTTON(w)) {
        if (gtk_button_get_label(GTK_BUTTON(w)) != nullptr)
          gtk_button_set_label(GTK_BUTTON(w), label.label.c_str());
      } else if (GTK_IS_LABEL(w)) {
        gtk_label_set_label(GTK_LABEL(w), label.label.c_str());
      }
      gtk_widget_set_tooltip_text(w, label.second_text.value_or(label.label).c_str());
      gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                     label.label.c_str(), -1);
      return;
    }
    case 7:  // placeholder
      if (GTK_IS_SEARCH_ENTRY(w))
        g_object_set(w, "placeholder-text", std::get<Update::SecondText>(change).text.c_str(),
                     nullptr);
      return;
    default:
      return;
  }
}

}  // namespace

}  // namespace zun_toolkit_gtk::shell

namespace zun_toolkit_gtk {

AdwHeaderBar* header_bar_for_window(GtkWidget* widget) {
  GtkWindow* window = shell::detail::window_of(widget);
  if (window == nullptr) return nullptr;
  std::optional<GRef<AdwHeaderBar>> bar = widget_table_get(header_bar_group().header_bars, window);
  return bar ? bar->get() : nullptr;  // the table keeps its own reference
}

bool header_bar_apply_update(GtkWidget* widget, const zun_spec::ToolbarUpdate& update) {
  GtkWindow* window = shell::detail::window_of(widget);
  if (window == nullptr) return false;
  // A copy of the entry: the item widgets are changed with no table borrowed, since GTK runs
  // their handlers synchronously.
  std::optional<HeaderBarItems> record = widget_table_get(header_bar_group().items, window);
  if (!record) return false;
  auto found = record->widgets.find(update.item_id);
  if (found == record->widgets.end()) return true;
  GRef<GtkWidget> item_widget = found->second;
  SharedFlag suppress = record->suppress;
  record.reset();
  shell::apply_to_widget(item_widget.get(), suppress, update.change);
  return true;
}

bool update_toolbar_item(GtkWidget* widget, const zun_spec::ToolbarUpdate& update) {
  if (header_bar_for_window(widget) == nullptr) return false;
  return header_bar_apply_update(widget, update);
}

bool pack_header_bar(GtkWidget* widget, std::vector<shell::HeaderBarItem> items) {
  AdwHeaderBar* header_bar = header_bar_for_window(widget);
  if (header_bar == nullptr) return false;
  GtkWindow* window = shell::detail::window_of(widget);
  HeaderBarItems record = shell::items_record(window, header_bar);

  std::unordered_map<std::string, GRef<GtkWidget>> listed;
  GtkWidget* last_start = nullptr;
  GtkWidget* last_end = nullptr;
  for (shell::HeaderBarItem& item : items) {
    if (listed.count(item.id) != 0) continue;  // one widget per id: the first entry places it
    GRef<GtkWidget> item_widget;
    if (auto kept = record.widgets.find(item.id); kept != record.widgets.end()) {
      item_widget = kept->second;
    } else if (item.build) {
      item_widget = GRef<GtkWidget>::adopt(item.build(record.suppress));
    }
    if (!item_widget) continue;
    const bool at_end = item.placement != 1 && item.placement != 2;
    GtkBox* box = at_end ? record.end_box.get() : record.start_box.get();
    GtkWidget*& previous = at_end ? last_end : last_start;
    if (gtk_widget_get_parent(item_widget.get()) == GTK_WIDGET(box)) {
      gtk_box_reorder_child_after(box, item_widget.get(), previous);
    } else {
      shell::take_out_of_box(item_widget.get());
      gtk_box_insert_child_after(box, item_widget.get(), previous);
    }
    previous = item_widget.get();
    listed.emplace(item.id, std::move(item_widget));
  }

  // Items no longer listed leave their box now and are released once the current emission is
  // over.
  std::vector<GRef<GtkWidget>> gone;
  for (auto& [id, old] : record.widgets) {
    if (listed.count(id) != 0) continue;
    shell::take_out_of_box(old.get());
    gone.push_back(std::move(old));
  }
  record.widgets = std::move(listed);
  const bool empty = record.widgets.empty();
  widget_table_insert(header_bar_group().items, window, std::move(record));
  // A list without items takes both boxes out of the header bar; the next list packs new ones.
  if (empty) widget_table_take(header_bar_group().items, window);
  if (!gone.empty()) idle_once([gone = std::move(gone)] {}, kPriorityIdle);
  return true;
}

}  // namespace zun_toolkit_gtk
