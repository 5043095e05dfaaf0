// Toolbar items in a window's header bar: two boxes packed at its start and end, the widget of
// each item kept while its id stays listed.

#include <unordered_map>
#include <utility>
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

}  // namespace

AdwHeaderBar* header_bar_of(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  if (window == nullptr) return nullptr;
  std::optional<GRef<AdwHeaderBar>> bar = widget_table_get(header_bar_group().header_bars, window);
  return bar ? bar->get() : nullptr;  // the table keeps its own reference
}

}  // namespace zun_toolkit_gtk::shell

namespace zun_toolkit_gtk {

bool pack_header_bar(GtkWidget* widget, std::vector<shell::HeaderBarItem> items) {
  AdwHeaderBar* header_bar = shell::header_bar_of(widget);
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
  widget_table_insert(header_bar_group().items, window, std::move(record));
  if (!gone.empty()) idle_once([gone = std::move(gone)] {}, kPriorityIdle);
  return true;
}

}  // namespace zun_toolkit_gtk
