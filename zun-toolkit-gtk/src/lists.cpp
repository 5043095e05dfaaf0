// Lists and tree lists: the framework's row changes, selections, expansion and scroll targets
// applied to a list widget's state and its GTK models.

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include <zun/log.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_toolkit_gtk {

using zun_core::tree::ListScrollRequest;
using zun_core::tree::ListUpdate;
using zun_core::tree::RowDelta;
using zun_core::tree::TreeUpdate;
using zun_core::tree_driver::TreeBinding;
using zun_spec::widget_table_get;

namespace {

constexpr const char* kTarget = "zun_toolkit_gtk";

// Raises a syncing flag for a scope.
class Syncing {
 public:
  explicit Syncing(const SharedFlag& flag) : flag_(flag) {
    if (flag_) *flag_ = true;
  }
  ~Syncing() {
    if (flag_) *flag_ = false;
  }
  Syncing(const Syncing&) = delete;
  Syncing& operator=(const Syncing&) = delete;

 private:
  SharedFlag flag_;
};

// Runs the step on the state from an idle callback, while the state lives.
template <class State, class Step>
void later(const std::shared_ptr<State>& state, Step step) {
  idle_once([weak = std::weak_ptr<State>(state), step = std::move(step)] {
    if (std::shared_ptr<State> s = weak.lock()) step(*s);
  });
}

guint item_count(GtkStringList* model) {
  return model != nullptr ? g_list_model_get_n_items(G_LIST_MODEL(model)) : 0;
}

// Whether the deltas, one after the other, name only rows shown at that point and leave `wanted`
// rows. Kinds: 0 insert at first, 1 remove at first, 2 move from first to second.
bool deltas_fit(guint shown, const std::vector<RowDelta>& deltas, std::uint64_t wanted) {
  std::uint64_t n = shown;
  for (const RowDelta& d : deltas) {
    switch (d.kind) {
      case 0:
        if (d.first > n) return false;
        ++n;
        break;
      case 1:
        if (d.first >= n) return false;
        --n;
        break;
      case 2:
        if (d.first >= n || d.second >= n) return false;
        break;
      default:
        return false;
    }
  }
  return n == wanted;
}

void splice_rows(GtkStringList* model, guint position, guint removed, guint added) {
  std::vector<const char*> additions(added, "");
  additions.push_back(nullptr);
  gtk_string_list_splice(model, position, removed, additions.data());
}

void apply_delta(GtkStringList* model, const RowDelta& d) {
  const auto first = static_cast<guint>(d.first);
  if (d.kind == 0) {
    splice_rows(model, first, 0, 1);
  } else if (d.kind == 1) {
    splice_rows(model, first, 1, 0);
  } else {
    splice_rows(model, first, 1, 0);
    splice_rows(model, static_cast<guint>(d.second), 0, 1);
  }
}

GtkAdjustment* vertical_adjustment(const ListState& list) {
  GRef<GtkScrolledWindow> window = list.scrolled_window.upgrade();
  return window ? gtk_scrolled_window_get_vadjustment(window.get()) : nullptr;
}

// Reloads the model to the source's row count, keeping the scroll offset unless a glide moves it.
void reload_rows(ListState& list, std::uint64_t source_count) {
  GtkAdjustment* adjustment = vertical_adjustment(list);
  const double offset = adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0.0;
  const guint shown = item_count(list.model.get());
  const auto wanted =
      static_cast<guint>(std::min<std::uint64_t>(source_count, GTK_INVALID_LIST_POSITION));
  if (shown < wanted)
    splice_rows(list.model.get(), shown, 0, wanted - shown);
  else if (shown > wanted)
    splice_rows(list.model.get(), wanted, shown - wanted, 0);
  GRef<GtkScrolledWindow> window = list.scrolled_window.upgrade();
  const bool gliding =
      window && zun_spec::widget_table_contains(glide_tickets().tickets, GTK_WIDGET(window.get()));
  if (adjustment != nullptr && !gliding) gtk_adjustment_set_value(adjustment, offset);
  if (list.selection)
    gtk_single_selection_set_selected(
        list.selection.get(), list.selected < wanted ? list.selected : GTK_INVALID_LIST_POSITION);
}

// Scrolls the adjustment so that the row of that index (rows of the average height) is at the
// top; none: to the end.
void scroll_adjustment(GtkAdjustment* adjustment, guint rows, std::optional<std::uint64_t> row) {
  if (adjustment == nullptr) return;
  const double lower = gtk_adjustment_get_lower(adjustment);
  const double last = std::max(
      gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment), lower);
  double value = last;
  if (row) {
    if (rows == 0) return;
    const double average = (gtk_adjustment_get_upper(adjustment) - lower) / rows;
    value = lower + static_cast<double>(std::min<std::uint64_t>(*row, rows - 1)) * average;
  }
  gtk_adjustment_set_value(adjustment, std::clamp(value, lower, last));
}

std::shared_ptr<ListState> list_state_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return widget_table_get(list_group().lists, widget).value_or(nullptr);
}

std::shared_ptr<TreeState> tree_state_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return widget_table_get(list_group().trees, widget).value_or(nullptr);
}

// The tree view's model and its rows: each tree row with its index.
template <class Visit>
void for_each_tree_row(GtkSelectionModel* model, Visit visit) {
  GListModel* rows = G_LIST_MODEL(model);
  // The count is read afresh at every step: an expansion adds rows that are visited too.
  for (guint i = 0; i < g_list_model_get_n_items(rows); ++i) {
    GRef<GObject> item =
        GRef<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(rows, i)));
    if (item && GTK_IS_TREE_LIST_ROW(item.get())) visit(i, GTK_TREE_LIST_ROW(item.get()));
  }
}

GtkSelectionModel* tree_model(const TreeState& tree, GRef<GtkListView>& view) {
  view = tree.list_view.upgrade();
  return view ? gtk_list_view_get_model(view.get()) : nullptr;
}

std::optional<std::uint64_t> parse_key(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t key = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return key;
}

using SharedCallbacks = std::shared_ptr<const TreeBinding>;

GListModel* create_child_model(gpointer item, gpointer data) {
  return zun_process::ffi_guard([&]() -> GListModel* {
    const SharedCallbacks& callbacks = *static_cast<const SharedCallbacks*>(data);
    if (!callbacks || !callbacks->rows.has_children || !GTK_IS_STRING_OBJECT(item)) return nullptr;
    const std::optional<std::uint64_t> key =
        parse_key(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
    if (!key || !callbacks->rows.has_children(*key)) return nullptr;
    return G_LIST_MODEL(tree_child_keys(*callbacks, key));
  });
}

}  // namespace

// --- flat lists ---

void queue_list_deltas(const std::shared_ptr<ListState>& list,
                       std::optional<std::vector<RowDelta>> deltas) {
  if (!list) return;
  {
    auto pending = list->pending_deltas.write();
    if (!deltas) {
      list->reload = true;
      pending->clear();
    } else if (!list->reload) {
      pending->insert(pending->end(), deltas->begin(), deltas->end());
    }
  }
  if (list->scheduled) return;
  list->scheduled = true;
  later(list, [](ListState& l) { apply_list_splice(l); });
}

void apply_list_splice(ListState& list) {
  std::vector<RowDelta> deltas = std::exchange(*list.pending_deltas.write(), {});
  bool reload = std::exchange(list.reload, false);
  list.scheduled = false;
  const std::shared_ptr<const zun_core::list::ListBinding> source = *list.row_source.read();
  const std::uint64_t source_count = source && source->row_count ? source->row_count() : 0;
  if (list.model) {
    Syncing syncing(list.selection ? list.syncing : nullptr);
    const guint shown = item_count(list.model.get());
    if (!reload && !deltas_fit(shown, deltas, source_count)) {
      ZUN_LOG_WARN(
          kTarget,
          "list splice of {} deltas does not fit the {} rows shown (source has {}): reloading",
          deltas.size(), shown, source_count);
      reload = true;
    }
    if (reload) {
      reload_rows(list, source_count);
    } else {
      for (const RowDelta& d : deltas)
        apply_delta(list.model.get(), d);
      if (list.selection && !list.selection_pending)
        list.selected = gtk_single_selection_get_selected(list.selection.get());
    }
  }
  ++list.generation;
  list.report_due = true;
}

void set_list_selection(const std::shared_ptr<ListState>& list,
                        const std::vector<std::uint64_t>& rows) {
  if (!list) return;
  list->selected = !rows.empty() && rows.front() < GTK_INVALID_LIST_POSITION
                       ? static_cast<std::uint32_t>(rows.front())
                       : GTK_INVALID_LIST_POSITION;
  list->selection_pending = true;
  later(list, [](ListState& l) {
    if (l.selection) {
      Syncing syncing(l.syncing);
      const guint count = g_list_model_get_n_items(G_LIST_MODEL(l.selection.get()));
      gtk_single_selection_set_selected(
          l.selection.get(), l.selected < count ? l.selected : GTK_INVALID_LIST_POSITION);
    }
    l.selection_pending = false;
  });
}

void scroll_list_toward(ListState& list, const ListScrollRequest& request) {
  scroll_adjustment(vertical_adjustment(list), item_count(list.model.get()),
                    request.to_row ? std::optional<std::uint64_t>(request.row) : std::nullopt);
}

void set_list_row_source(GtkBackend&, GtkWidget* widget,
                         std::shared_ptr<const zun_core::list::ListBinding> source) {
  std::shared_ptr<ListState> list = list_state_of(widget);
  if (!list) return;  // the source is dropped
  std::shared_ptr<const zun_core::list::ListBinding> previous =
      std::exchange(*list->row_source.write(), std::move(source));
  list->source_set = true;
  queue_list_deltas(list, std::nullopt);
}

bool glide_list(GtkBackend&, GtkWidget* widget, const ListScrollRequest& request) {
  std::shared_ptr<ListState> list = list_state_of(widget);
  if (!list) return false;
  // Until scroll glides animate, every glide arrives at once.
  scroll_list_toward(*list, request);
  return true;
}

void update_list(GtkWidget* widget, const ListUpdate& update) {
  std::shared_ptr<ListState> list = list_state_of(widget);
  if (!list) return;
  using U = ListUpdate;
  std::visit(
      [&](const auto& change) {
        using C = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<C, U::Reload>) {
          queue_list_deltas(list, std::nullopt);
        } else if constexpr (std::is_same_v<C, U::Splice>) {
          queue_list_deltas(list, change.deltas);
        } else if constexpr (std::is_same_v<C, U::RowHeight>) {
          // A row's cell changed its height: the list view lays its rows out again.
          later(list, [](ListState& l) {
            if (GRef<GtkListView> view = l.list_view.upgrade())
              gtk_widget_queue_resize(GTK_WIDGET(view.get()));
          });
        } else if constexpr (std::is_same_v<C, U::ScrollToEnd>) {
          scroll_list_toward(*list, ListScrollRequest{});
        } else if constexpr (std::is_same_v<C, U::ScrollToRow>) {
          scroll_list_toward(*list, ListScrollRequest{true, change.row});
        } else if constexpr (std::is_same_v<C, U::Selection>) {
          set_list_selection(list, change.rows);
        }
        // Option: nothing here.
      },
      update.change);
}

void release_list_state(ListState& list) {
  if (zun::UniqueFunction<void()> on_removed = std::move(list.on_removed)) on_removed();
  if (list.connection != 0) {
    if (GRef<GObject> connected = list.connected.upgrade())
      g_signal_handler_disconnect(connected.get(), list.connection);
    list.connection = 0;
  }
  if (GRef<GtkListView> view = list.list_view.upgrade())
    zun_spec::run_widget_removed_hooks(view.get());
}

// --- tree lists ---

std::optional<std::uint64_t> tree_row_key(GtkTreeListRow* row) {
  if (row == nullptr) return std::nullopt;
  GRef<GObject> item = GRef<GObject>::adopt(static_cast<GObject*>(gtk_tree_list_row_get_item(row)));
  if (!item || !GTK_IS_STRING_OBJECT(item.get())) return std::nullopt;
  return parse_key(gtk_string_object_get_string(GTK_STRING_OBJECT(item.get())));
}

GtkStringList* tree_child_keys(const TreeBinding& callbacks, std::optional<std::uint64_t> parent) {
  GtkStringList* keys = gtk_string_list_new(nullptr);
  const std::uint64_t count = callbacks.rows.child_count ? callbacks.rows.child_count(parent) : 0;
  for (std::uint64_t i = 0; i < count && callbacks.rows.child_key; ++i)
    gtk_string_list_append(keys, std::to_string(callbacks.rows.child_key(parent, i)).c_str());
  return keys;
}

void set_tree_callbacks(GtkBackend&, GtkWidget* widget,
                        std::shared_ptr<const TreeBinding> callbacks) {
  std::shared_ptr<TreeState> tree = tree_state_of(widget);
  if (!tree) return;  // the callbacks are dropped
  std::shared_ptr<const TreeBinding> previous =
      std::exchange(*tree->callbacks.write(), std::move(callbacks));
  later(tree, [](TreeState& t) { rebuild_tree_model(t); });
}

void rebuild_tree_model(TreeState& tree) {
  GRef<GtkListView> view = tree.list_view.upgrade();
  if (!view) return;
  SharedCallbacks callbacks = *tree.callbacks.read();
  GtkStringList* root =
      callbacks ? tree_child_keys(*callbacks, std::nullopt) : gtk_string_list_new(nullptr);
  GtkTreeListModel* rows = gtk_tree_list_model_new(
      G_LIST_MODEL(root), FALSE, FALSE, create_child_model, new SharedCallbacks(callbacks),
      [](gpointer data) { delete static_cast<SharedCallbacks*>(data); });
  // Made empty first: a selection over rows with autoselect on would select the first at once.
  GtkSingleSelection* selection = gtk_single_selection_new(nullptr);
  gtk_single_selection_set_autoselect(selection, FALSE);
  gtk_single_selection_set_can_unselect(selection, TRUE);
  gtk_single_selection_set_model(selection, G_LIST_MODEL(rows));
  g_object_unref(rows);
  gtk_list_view_set_model(view.get(), GTK_SELECTION_MODEL(selection));
  g_object_unref(selection);
  sync_tree_expansion(tree);
  sync_list_selection(tree);
}

void sync_tree_expansion(TreeState& tree) {
  GRef<GtkListView> view;
  GtkSelectionModel* model = tree_model(tree, view);
  if (model == nullptr) return;
  Syncing syncing(tree.syncing);
  for_each_tree_row(model, [&](guint, GtkTreeListRow* row) {
    const std::optional<std::uint64_t> key = tree_row_key(row);
    if (!key || !gtk_tree_list_row_is_expandable(row)) return;
    const bool wanted = tree.expanded.contains(*key);
    if ((gtk_tree_list_row_get_expanded(row) != FALSE) != wanted)
      gtk_tree_list_row_set_expanded(row, wanted);
  });
}

void sync_list_selection(TreeState& tree) {
  GRef<GtkListView> view;
  GtkSelectionModel* model = tree_model(tree, view);
  if (model == nullptr) return;
  Syncing syncing(tree.syncing);
  if (GTK_IS_SINGLE_SELECTION(model))  // which has no unselect-all of its own
    gtk_single_selection_set_selected(GTK_SINGLE_SELECTION(model), GTK_INVALID_LIST_POSITION);
  else
    gtk_selection_model_unselect_all(model);
  const std::vector<std::uint64_t> selected = tree.selected;
  for_each_tree_row(model, [&](guint index, GtkTreeListRow* row) {
    const std::optional<std::uint64_t> key = tree_row_key(row);
    if (key && std::find(selected.begin(), selected.end(), *key) != selected.end())
      gtk_selection_model_select_item(model, index, FALSE);
  });
}

void update_tree(GtkWidget* widget, const TreeUpdate& update) {
  std::shared_ptr<TreeState> tree = tree_state_of(widget);
  if (!tree) return;
  using U = TreeUpdate;
  if (std::holds_alternative<U::Reload>(update.change)) {
    later(tree, [](TreeState& t) { rebuild_tree_model(t); });
  } else if (const auto* flag = std::get_if<U::ItemFlag>(&update.change)) {
    if (flag->flag != 0)
      tree->expanded.insert(flag->item_key);
    else
      tree->expanded.erase(flag->item_key);
    later(tree, [](TreeState& t) { sync_tree_expansion(t); });
  } else if (const auto* items = std::get_if<U::Items>(&update.change)) {
    tree->selected = items->items ? items->items->keys : std::vector<std::uint64_t>{};
    later(tree, [](TreeState& t) { sync_list_selection(t); });
  } else if (const auto* item = std::get_if<U::Item>(&update.change)) {
    if (!GTK_IS_SCROLLED_WINDOW(widget)) return;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
    later(tree, [key = item->item_key,
                 adjustment = GRef<GtkAdjustment>::retain(adjustment)](TreeState& t) {
      GRef<GtkListView> view;
      GtkSelectionModel* model = tree_model(t, view);
      if (model == nullptr) return;
      std::optional<std::uint64_t> index;
      for_each_tree_row(model, [&](guint i, GtkTreeListRow* row) {
        if (!index && tree_row_key(row) == key) index = i;
      });
      if (index)
        scroll_adjustment(adjustment.get(), g_list_model_get_n_items(G_LIST_MODEL(model)), index);
    });
  }
}

// --- the backend's entry points ---

void GtkBackend::set_list_row_source(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                                     std::shared_ptr<const zun_core::list::ListBinding> binding) {
  zun_toolkit_gtk::set_list_row_source(*this, gtk_widget_of(widget), std::move(binding));
}

void GtkBackend::set_tree_callbacks(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                                    std::shared_ptr<const TreeBinding> binding) {
  zun_toolkit_gtk::set_tree_callbacks(*this, gtk_widget_of(widget), std::move(binding));
}

bool GtkBackend::glide_list(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                            const ListScrollRequest& request) {
  return zun_toolkit_gtk::glide_list(*this, gtk_widget_of(widget), request);
}

}  // namespace zun_toolkit_gtk
