// Lists and tree lists: the framework's row changes, selections, expansion and scroll targets
// applied to a list widget's state and its GTK models.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/transfer.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk {

using zun_core::list::ListBinding;
using zun_core::list::VisibleRows;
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
  // Changes made by this code raise the same GTK signals as the user's own, and the handlers look
  // at the flag to tell them apart. A null flag makes the guard do nothing.
  explicit Syncing(const SharedFlag& flag) : flag_(flag) {
    if (flag_) *flag_ = true;
  }
  ~Syncing() {
    // The flag is lowered, not put back to its former value, so two of these scopes on one flag
    // must not nest.
    if (flag_) *flag_ = false;
  }
  // A copy would lower the flag at its own end while the first guard still needs it raised.
  Syncing(const Syncing&) = delete;
  Syncing& operator=(const Syncing&) = delete;

 private:
  SharedFlag flag_;
};

// Runs the step on the state from an idle callback, while the state lives.
template <class State, class Step>
void later(const std::shared_ptr<State>& state, Step step) {
  idle_once(
      [weak = std::weak_ptr<State>(state), step = std::move(step)] {
        // The strong reference lasts as long as the step, so the state stays even if the step
        // leads to the widget's removal.
        if (std::shared_ptr<State> s = weak.lock()) step(*s);
      },
      kPriorityIdle);
}

guint item_count(GtkStringList* model) {
  return model != nullptr ? g_list_model_get_n_items(G_LIST_MODEL(model)) : 0;
}

void splice_rows(GtkStringList* model, guint position, guint removed, guint added) {
  // The model serves as a row count: cells are filled by position from the row source, not from
  // these strings. For added = 2 the array holds two strings and the closing null by which GTK
  // finds its end.
  std::vector<const char*> additions(added, "");
  additions.push_back(nullptr);
  gtk_string_list_splice(model, position, removed, additions.data());
}

using SharedSource = std::shared_ptr<const ListBinding>;

SharedSource source_of(const ListState& list) {
  // Hands out a copy of the shared pointer and lets the read guard go at once. The source then
  // stays alive while a caller runs its callbacks, and such a callback may replace the list's
  // source without meeting a held guard.
  return *list.row_source.read();
}

// No source, or one without a count callback, is an empty list.
std::uint64_t source_rows(const SharedSource& source) {
  return source && source->row_count ? source->row_count() : 0;
}

// The row source's size callbacks on a row cell: each new width goes to the source, which
// answers the height for it. They hold the source weakly: a replaced source binds every row anew.
void install_size_callbacks(GtkWidget* cell, const SharedSource& source) {
  std::weak_ptr<const ListBinding> weak = source;
  CellWidthCallback width;
  CellHeightCallback height;
  // A callback is made when the source offers that side; otherwise the cell gets null for it.
  if (source->set_row_width)
    width = std::make_shared<std::function<void(GtkWidget*, int)>>([weak](GtkWidget* c, int w) {
      if (SharedSource s = weak.lock()) s->set_row_width(retain_widget(c), w);
    });
  if (source->row_height)
    height = std::make_shared<std::function<double(GtkWidget*)>>([weak](GtkWidget* c) {
      SharedSource s = weak.lock();
      // The source answers with a pair, of which the second part is the height. A source that has
      // gone gives 0.
      return s ? s->row_height(retain_widget(c)).second : 0.0;
    });
  cell_set_size_callbacks(cell, std::move(width), std::move(height));
}

// Records each bound cell's current position (after a splice GTK moved the rows itself).
void refresh_cell_positions(const ListState& list) {
  // One insert at row 2 turns the cell of row 5 into that of row 6 without a new bind. Without
  // this pass list_row_drag_prepare would still read 5 for it.
  for (const GRef<GtkListItem>& item : bound_list_items(list)) {
    const guint position = gtk_list_item_get_position(item.get());
    GtkWidget* cell = gtk_list_item_get_child(item.get());
    if (cell != nullptr && position != GTK_INVALID_LIST_POSITION)
      zun_spec::widget_table_insert(list_group().cell_positions, cell, std::uint32_t{position});
  }
}

// The pointer is borrowed from the scrolled window, so use it at once and do not store it. Null
// when the window has gone.
GtkAdjustment* vertical_adjustment(const ListState& list) {
  GRef<GtkScrolledWindow> window = list.scrolled_window.upgrade();
  return window ? gtk_scrolled_window_get_vadjustment(window.get()) : nullptr;
}

// Reloads the model to the source's row count, keeping the scroll offset unless a glide moves it.
void reload_rows(ListState& list, std::uint64_t source_count) {
  // The offset is read before the splices, which can make GTK move it, and is written back after
  // them.
  GtkAdjustment* adjustment = vertical_adjustment(list);
  const double offset = adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0.0;
  const guint shown = item_count(list.model.get());
  // A GTK position has 32 bits and its greatest value means no position. Capping the count there
  // makes 4294967294 the last possible index.
  const auto wanted =
      static_cast<guint>(std::min<std::uint64_t>(source_count, GTK_INVALID_LIST_POSITION));
  // Rows are added or removed at the end, and the cells that remain are filled again below. Going
  // from 10 rows to 7 removes 3 at position 7.
  if (shown < wanted)
    splice_rows(list.model.get(), shown, 0, wanted - shown);
  else if (shown > wanted)
    splice_rows(list.model.get(), wanted, shown - wanted, 0);
  rebind_list_rows(bound_list_items(list), source_count, source_of(list));
  GRef<GtkScrolledWindow> window = list.scrolled_window.upgrade();
  const bool gliding =
      window && zun_spec::widget_table_contains(glide_tickets().tickets, GTK_WIDGET(window.get()));
  if (adjustment != nullptr && !gliding) gtk_adjustment_set_value(adjustment, offset);
  // The splices can move or clear GTK's selection, so the remembered row is set again. A row past
  // the new end becomes no selection.
  if (list.selection)
    gtk_single_selection_set_selected(
        list.selection.get(), list.selected < wanted ? list.selected : GTK_INVALID_LIST_POSITION);
}

// Scrolls the adjustment so that the row of that index (rows of the average height) is at the
// top; none: to the end.
void scroll_adjustment(GtkAdjustment* adjustment, guint rows, std::optional<std::uint64_t> row) {
  if (adjustment == nullptr) return;
  const double lower = gtk_adjustment_get_lower(adjustment);
  // With content shorter than the page, upper minus page falls below lower. The maximum keeps the
  // bounds of the clamp below in order.
  const double last = std::max(
      gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment), lower);
  double value = last;
  if (row) {
    if (rows == 0) return;
    // With 100 rows, lower 0, upper 4000 and a page of 500, the average is 40: row 10 gives 400,
    // while row 95 asks for 3800 and is clamped to 3500.
    const double average = (gtk_adjustment_get_upper(adjustment) - lower) / rows;
    value = lower + static_cast<double>(std::min<std::uint64_t>(*row, rows - 1)) * average;
  }
  gtk_adjustment_set_value(adjustment, std::clamp(value, lower, last));
}

// Null for a widget that is not in the table; the callers take that as nothing to do.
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
    // The list model returns a new reference for the item, which is adopted here and released at
    // the end of the step.
    GRef<GObject> item =
        GRef<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(rows, i)));
    if (item && GTK_IS_TREE_LIST_ROW(item.get())) visit(i, GTK_TREE_LIST_ROW(item.get()));
  }
}

// The model is borrowed from the view. The caller passes in the reference that keeps the view
// alive, and must hold it for as long as it uses the model.
GtkSelectionModel* tree_model(const TreeState& tree, GRef<GtkListView>& view) {
  view = tree.list_view.upgrade();
  return view ? gtk_list_view_get_model(view.get()) : nullptr;
}

// Reads a key written in decimal. One leading plus is allowed, and the rest must be 1 to 20
// digits, 20 being the length of the greatest 64-bit number. "+42" gives 42; "+", "4a" and
// 99999999999999999999, which overflows, give nothing.
std::optional<std::uint64_t> parse_key(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t key = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return key;
}

using SharedCallbacks = std::shared_ptr<const TreeBinding>;

// GTK calls this to learn a row's children. The item's string is the row's key in decimal, and a
// null answer makes the row a leaf. The caller is C code, which no exception may cross, hence the
// guard around the body. The returned model's reference passes to GTK.
GListModel* create_child_model(gpointer item, gpointer data) {
  return zun_process::ffi_guard([&]() -> GListModel* {
    const SharedCallbacks& callbacks = *static_cast<const SharedCallbacks*>(data);
    if (!callbacks || !callbacks->rows.has_children || !GTK_IS_STRING_OBJECT(item)) return nullptr;
    const std::optional<std::uint64_t> key =
        parse_key(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
    // Asking first matters: GTK treats a row with a child model as expandable even when that model
    // is empty, so a leaf must answer null.
    if (!key || !callbacks->rows.has_children(*key)) return nullptr;
    return G_LIST_MODEL(tree_child_keys(*callbacks, key));
  });
}

}  // namespace

// --- flat lists ---

std::optional<std::vector<SpliceRun>> coalesce_list_deltas(std::uint32_t shown,
                                                           const std::vector<RowDelta>& deltas,
                                                           std::uint64_t source_rows) {
  // Replays the deltas on a running row count and merges neighbouring ones into runs. A run's
  // position holds after the runs before it have been spliced, so they must be applied in order.
  // With 5 rows shown, removing 2, 2 and 1 gives the single run {1, 3, 0} and a count of 2.
  std::uint64_t count = shown;
  std::vector<SpliceRun> runs;
  auto remove = [&](std::uint64_t i) {
    if (i >= count || i > UINT32_MAX) return false;
    // Positions have 32 bits, but the sums with them are done in 64, so that 4294967295 plus one
    // does not wrap to zero and match the wrong run.
    const auto at = static_cast<std::uint32_t>(i);
    SpliceRun* last = runs.empty() ? nullptr : &runs.back();
    // After row 2 is deleted the row below moves up into its place, so another delete at 2 extends
    // the same run.
    if (last != nullptr && last->added == 0 && last->position == at) {
      ++last->removed;  // a further delete at the same place
    } else if (last != nullptr && last->added == 0 && last->position == at + 1ull) {
      last->position = at;  // a delete just before the run
      ++last->removed;
    } else {
      runs.push_back(SpliceRun{at, 1, 0});
    }
    --count;
    return true;
  };
  auto insert = [&](std::uint64_t i) {
    if (i > count || i > UINT32_MAX) return false;
    const auto at = static_cast<std::uint32_t>(i);
    SpliceRun* last = runs.empty() ? nullptr : &runs.back();
    // An insert joins the run when it lands on its first row or right behind its last, as the new
    // rows stay one block. After {3, 0, 2} an insert at 3 or 5 joins, while one at 4 starts a run
    // of its own.
    if (last != nullptr && last->removed == 0 &&
        (at == last->position || at == std::uint64_t{last->position} + last->added))
      ++last->added;
    else
      runs.push_back(SpliceRun{at, 0, 1});
    ++count;
    return true;
  };
  for (const RowDelta& d : deltas) {
    bool valid = false;
    switch (d.kind) {
      case 0:
        valid = insert(d.first);
        break;
      case 1:
        valid = remove(d.first);
        break;
      case 2:
        // A move is a removal followed by an insertion, and its target counts in the list without
        // the moved row. Moving row 1 to 3 among 5 rows gives {1, 1, 0} and {3, 0, 1}. A move onto
        // its own place is valid and adds no run.
        if (d.first >= count || d.second >= count) return std::nullopt;
        valid = d.first == d.second || (remove(d.first) && insert(d.second));
        break;
      // An unknown kind stays invalid and so leads to a reload.
      default:
        break;
    }
    if (!valid) return std::nullopt;
  }
  // Deltas may fit one by one and still miss the source's present count, for example when the
  // source has changed again since. Nothing is returned then, and the caller reloads.
  if (count != source_rows) return std::nullopt;
  return runs;
}

namespace {

// Adds the style sheet to the default display once per thread; a thread without a display tries
// again with its next list.
void install_css(GRef<GtkCssProvider>& slot, const char* css) {
  if (slot) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  slot = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(slot.get(), css, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(slot.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The row the adjustment's value puts at the top when every row is `row_height` tall.
std::uint64_t first_visible_row(double value, double row_height, guint rows) {
  if (rows == 0) return 0;
  // An offset of 130 with rows of 44 gives floor(2.95), so row 2. Negative offsets count as 0, and
  // an offset past the end gives the last row.
  const auto row = zun::sat_cast<std::uint64_t>(std::floor(std::max(value, 0.0) / row_height));
  return std::min<std::uint64_t>(row, rows - 1);
}

// Reports the first visible row from the adjustment, for row sources that want the first row and
// not the whole range.
void report_first_visible_row(ListState& list, GtkAdjustment* adjustment) {
  const SharedSource source = source_of(list);
  if (!source || !source->report_position || source->report_range) return;
  source->report_position(first_visible_row(gtk_adjustment_get_value(adjustment), list.row_height,
                                            item_count(list.model.get())),
                          0.0);
}

// Connects the paint report to the list view's frame clock in place of an earlier connection.
void connect_paint_report(const std::shared_ptr<ListState>& list, GtkWidget* view) {
  // A view can be realized again on another frame clock. The handler left on the old one would go
  // on reporting for this list.
  if (list->connection != 0) {
    if (GRef<GObject> connected = list->connected.upgrade())
      g_signal_handler_disconnect(connected.get(), list->connection);
    list->connection = 0;
  }
  // The clock comes from the surface the view is drawn on, so it is there once the view is
  // realized. create_list calls this from the realize signal for that reason.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(view);
  if (clock == nullptr) return;
  list->connected = WeakRef<GObject>(G_OBJECT(clock));
  // At this signal the frame's layout and drawing are done, so the bounds that the report reads
  // are those on screen.
  list->connection =
      connect_signal(clock, "after-paint", [weak = std::weak_ptr<ListState>(list)](GdkFrameClock*) {
        if (std::shared_ptr<ListState> l = weak.lock()) report_list_visible_range(*l);
      });
}

void disconnect_paint_report(ListState& list) {
  if (list.connection == 0) return;
  // A clock that has gone took its handlers with it; then clearing the id is enough.
  if (GRef<GObject> connected = list.connected.upgrade())
    g_signal_handler_disconnect(connected.get(), list.connection);
  list.connection = 0;
  list.connected = WeakRef<GObject>();
}

// The list the factory's closures serve, while it lives.
using WeakList = std::weak_ptr<ListState>;

// Turns a step on a list and an item into a handler for the factory's signals. The signal is
// dropped when the list's state has gone or the object is no GtkListItem, so the steps need not
// test for either.
template <class Step>
auto for_list_item(WeakList weak, Step step) {
  return
      [weak = std::move(weak), step = std::move(step)](GtkSignalListItemFactory*, GObject* object) {
        std::shared_ptr<ListState> list = weak.lock();
        if (list && GTK_IS_LIST_ITEM(object)) step(*list, GTK_LIST_ITEM(object));
      };
}

}  // namespace

// The theme's padding would make a row taller than its cell. The pinned header gets a background
// of its own because the rows scroll by underneath it.
void install_list_row_css() {
  install_css(list_group().row_css,
              "listview.zun-list > row { padding-top: 0; padding-bottom: 0; }"
              ".zun-list-pinned { background-color: @view_bg_color; "
              "box-shadow: 0 1px alpha(currentColor, 0.12); }");
}

void install_list_separator_css() {
  install_css(list_group().separator_css,
              "listview.zun-separators > row.activatable { "
              "border-bottom: 1px solid alpha(currentColor, 0.18); }");
}

// Makes a list item's empty cell; list_cell_bind fills it later. GTK reuses the cell for other
// rows, so the drag source asks for the row when a drag begins instead of keeping one from here. A
// null list still gives a cell, without dragging.
void list_cell_setup(const std::shared_ptr<ListState>& list, GtkListItem* item) {
  GtkWidget* cell = zun_cell_new(false);
  gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
  if (list && list->reorderable) {
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
    connect_signal(
        source, "prepare",
        [weak = WeakList(list)](GtkDragSource* s, double x, double y) -> GdkContentProvider* {
          std::shared_ptr<ListState> l = weak.lock();
          GtkWidget* c = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(s));
          return l && c != nullptr ? list_row_drag_prepare(*l, s, c, x, y) : nullptr;
        });
    // The signal also follows a cancelled drag, so the record made in list_row_drag_prepare does
    // not outlast its drag.
    connect_signal(source, "drag-end",
                   [](GtkDragSource*, GdkDrag*, gboolean) { list_row_drag_end(); });
    gtk_widget_add_controller(cell, GTK_EVENT_CONTROLLER(source));
  }
  gtk_list_item_set_child(item, cell);
}

void record_row_cell_node(GtkWidget* cell, NodeId node, bool shown) {
  if (cell == nullptr) return;
  const WidgetTable<NodeId>& nodes = backend_widget_state().drag_nodes;
  // The notice that a node is no longer shown can come after the cell has taken another one. If
  // the cell went from node 7 to node 9, a late notice for 7 must leave the entry for 9 in place.
  if (shown)
    zun_spec::widget_table_insert(nodes, cell, node);
  else if (zun_spec::widget_table_get(nodes, cell) == std::optional<NodeId>(node))
    zun_spec::widget_table_take(nodes, cell);
}

// Begins a row drag, or refuses it by returning null. The cell must have both a node and a
// recorded position. The row's origin goes into the list group, where list_drop_row reads it.
GdkContentProvider* list_row_drag_prepare(ListState& list, GtkDragSource* source, GtkWidget* cell,
                                          double x, double y) {
  const std::optional<NodeId> node =
      zun_spec::widget_table_get(backend_widget_state().drag_nodes, cell);
  const std::optional<std::uint32_t> row =
      zun_spec::widget_table_get(list_group().cell_positions, cell);
  if (!node || !row) return nullptr;
  // Decoration rows and section headers stay where they are.
  if (const SharedSource rows = source_of(list)) {
    if (rows->is_decoration_row && rows->is_decoration_row(*row)) return nullptr;
    if (rows->is_section_header_row && rows->is_section_header_row(*row)) return nullptr;
  }
  // The list's address is kept for comparison, not to be followed: it tells list_drop_row whether
  // the pointer is over the list where the drag began.
  list_group().row_drag = RowDragState{RowDragTag::Dragging, &list, node->to_u64(), *row};
  if (source != nullptr) transfer::set_drag_icon(source, x, y);
  // The value's type has to match the one create_list gives its drop target. The drop itself takes
  // the row from the record above and not from this value.
  return gdk_content_provider_new_typed(G_TYPE_UINT64, static_cast<guint64>(node->to_u64()));
}

void list_row_drag_end() {
  list_group().row_drag = RowDragState{};
}

// Works out where the dragged row would land at that height, or nothing when it may not. Motion
// and drop both come through here, so the pointer's feedback agrees with what a drop does.
std::optional<std::int64_t> list_drop_row(ListState& list, double y) {
  const RowDragState drag = list_group().row_drag;
  // Rows of another list carry the same type of value, so the record must name this very list.
  if (drag.tag != RowDragTag::Dragging || drag.list != &list) return std::nullopt;
  const SharedSource source = source_of(list);
  if (!source || !source->reorder_target) return std::nullopt;
  const std::uint64_t count = source_rows(source);
  if (count == 0) return std::nullopt;
  std::optional<std::uint64_t> row;
  GRef<GtkListView> view = list.list_view.upgrade();
  // Without exact heights the bound rows are searched for the one under the pointer. Exact rows,
  // and a search without a hit, go by arithmetic below.
  if (!list.exact_rows && view) {
    for (const GRef<GtkListItem>& item : bound_list_items(list)) {
      std::optional<ListRowGeometry> g =
          list_row_geometry(WeakRef<GtkListItem>(item.get()), GTK_WIDGET(view.get()));
      // The lower edge belongs to the next row: with rows of 44, y = 88 is the third row and not
      // the second.
      if (g && g->top <= y && g->top + g->height > y) {
        // The model can hold more rows than the source until a queued splice has run, so the
        // position is limited to the source's last row.
        row = std::min<std::uint64_t>(g->position, count - 1);
        break;
      }
    }
  }
  if (!row) {
    GtkAdjustment* adjustment = vertical_adjustment(list);
    const double value = adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0.0;
    // The list view scrolls its own rows, so y counts from the visible top and the offset is
    // added. At offset 100 with rows of 44, y = 30 gives floor(130 / 44), so row 2.
    row = std::min(zun::sat_cast<std::uint64_t>(std::floor((y + value) / list.row_height)),
                   count - 1);
  }
  // The source has the last word on the target; a negative answer refuses the place.
  const std::int64_t target = source->reorder_target(drag.row, *row);
  if (target < 0) return std::nullopt;
  return target;
}

GdkDragAction list_drop_motion(ListState& list, double y) {
  return list_drop_row(list, y) ? GDK_ACTION_MOVE : static_cast<GdkDragAction>(0);
}

bool list_drop(ListState& list, double y) {
  const RowDragState drag = list_group().row_drag;
  const std::optional<std::int64_t> target = list_drop_row(list, y);
  if (!target) return false;
  // A row dropped onto its own place moves nothing.
  if (static_cast<std::uint64_t>(*target) != drag.row) {
    // The GTK model is left alone here: the source is given the old and the new row to commit.
    const SharedSource source = source_of(list);
    if (source && source->reorder_commit)
      source->reorder_commit(drag.row, static_cast<std::uint64_t>(*target));
  }
  return true;
}

void list_cell_bind(ListState& list, GtkListItem* item) {
  const guint position = gtk_list_item_get_position(item);
  GtkWidget* cell = gtk_list_item_get_child(item);
  if (cell == nullptr || position == GTK_INVALID_LIST_POSITION) return;
  // The position and the item are recorded before the source's callback runs, so that a lookup
  // made from within it already finds this row.
  zun_spec::widget_table_insert(list_group().cell_positions, cell, std::uint32_t{position});
  list.bound_items.write()->insert_or_assign(cell, WeakRef<GtkListItem>(item));
  // The counter is part of the layout generation by which a glide notices that rows have moved.
  ++list.binds;
  const SharedSource source = source_of(list);
  // Until a queued splice runs, the model can have rows that the source no longer has. Such a row
  // is recorded but not filled, since the source could not answer for it.
  if (!source || position >= source_rows(source)) return;
  set_list_item_flags(item, *source, position);
  if (source->bind_row) source->bind_row(position, retain_widget(cell));
  if (is_zun_cell(cell)) install_size_callbacks(cell, source);
}

void list_cell_unbind(ListState& list, GtkListItem* item) {
  GtkWidget* cell = gtk_list_item_get_child(item);
  if (cell == nullptr) return;
  // The cell leaves the bound items here, while its position stays in the table until the teardown
  // or until the next bind writes a new one.
  list.bound_items.write()->erase(cell);
  ++list.binds;
  const SharedSource source = source_of(list);
  if (source && source->unbind_row) source->unbind_row(retain_widget(cell));
}

void list_cell_teardown(ListState& list, GtkListItem* item) {
  GtkWidget* child = gtk_list_item_get_child(item);
  if (child == nullptr) return;
  // Clearing the item's child can release the last reference that GTK holds. This one keeps the
  // cell alive until the source has been told.
  GRef<GtkWidget> cell = GRef<GtkWidget>::retain(child);
  list.bound_items.write()->erase(cell.get());
  zun_spec::widget_table_take(list_group().cell_positions, cell.get());
  gtk_list_item_set_child(item, nullptr);
  const SharedSource source = source_of(list);
  if (source && source->remove_row) source->remove_row(retain_widget(cell.get()));
}

// Collects the items that still live, in the order of their rows, as the map's own order says
// nothing about positions. The strong references are taken under the read guard, which ends before
// the function returns, so callers may run code that binds or unbinds cells while they walk the
// result.
std::vector<GRef<GtkListItem>> bound_list_items(const ListState& list) {
  std::vector<std::pair<guint, GRef<GtkListItem>>> rows;
  {
    auto bound = list.bound_items.read();
    rows.reserve(bound->size());
    for (const auto& [cell, weak] : *bound)
      if (GRef<GtkListItem> item = weak.upgrade())
        rows.emplace_back(gtk_list_item_get_position(item.get()), std::move(item));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GRef<GtkListItem>> items;
  items.reserve(rows.size());
  for (auto& [position, item] : rows)
    items.push_back(std::move(item));
  return items;
}

// Fills bound cells again in place, without GTK's unbind and bind signals. Items past the source's
// end, without a position or without a cell are passed over.
void rebind_list_rows(const std::vector<GRef<GtkListItem>>& items, std::uint64_t source_rows,
                      const SharedSource& source) {
  if (!source) return;
  const std::uint64_t limit = std::min<std::uint64_t>(source_rows, GTK_INVALID_LIST_POSITION);
  for (const GRef<GtkListItem>& item : items) {
    const guint position = gtk_list_item_get_position(item.get());
    GtkWidget* child = gtk_list_item_get_child(item.get());
    if (position == GTK_INVALID_LIST_POSITION || position >= limit || child == nullptr) continue;
    // The source's callback may run code that drops the cell; the reference keeps it for the steps
    // that follow.
    GRef<GtkWidget> cell = GRef<GtkWidget>::retain(child);
    zun_spec::widget_table_insert(list_group().cell_positions, cell.get(), std::uint32_t{position});
    set_list_item_flags(item.get(), *source, position);
    if (source->bind_row) source->bind_row(position, retain_widget(cell.get()));
    if (is_zun_cell(cell.get())) {
      install_size_callbacks(cell.get(), source);
      // The new content may want another height, so the cell has to be measured again.
      gtk_widget_queue_resize(cell.get());
    }
  }
}

void set_list_item_flags(GtkListItem* item, const ListBinding& rows, std::uint64_t row) {
  // A source with neither predicate has no special rows, and its items keep the flags they have.
  if (!rows.is_decoration_row && !rows.is_section_header_row) return;
  bool special = rows.is_decoration_row && rows.is_decoration_row(row);
  if (!special && rows.is_section_header_row) special = rows.is_section_header_row(row);
  // Both answers are written, because a reused item may still carry the flags of the row it showed
  // before.
  gtk_list_item_set_selectable(item, !special);
  gtk_list_item_set_activatable(item, !special);
  // List items are focusable by their own property from GTK 4.12 on.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(item), "focusable") != nullptr)
    g_object_set(item, "focusable", special ? FALSE : TRUE, nullptr);
}

bool resolve_list_scroll_to(GtkListView* view, std::uint64_t position) {
  // The check must come before the cast, which would turn 4294967296 into row 0.
  if (position >= (std::uint64_t{1} << 32)) return false;
  return compat::list_view_scroll_to(view, static_cast<guint>(position));
}

std::optional<ListRowGeometry> list_row_geometry(const WeakRef<GtkListItem>& item,
                                                 GtkWidget* reference) {
  std::optional<ListRowFrames> frames = list_row_frames(item, reference);
  if (!frames) return std::nullopt;
  return ListRowGeometry{frames->position, frames->row.origin.y, frames->row.size.height};
}

std::optional<ListRowFrames> list_row_frames(const WeakRef<GtkListItem>& weak,
                                             GtkWidget* reference) {
  GRef<GtkListItem> item = weak.upgrade();
  if (!item || reference == nullptr) return std::nullopt;
  const guint position = gtk_list_item_get_position(item.get());
  GtkWidget* cell = gtk_list_item_get_child(item.get());
  if (position == GTK_INVALID_LIST_POSITION || cell == nullptr) return std::nullopt;
  // The cell's parent is the row widget that the list view made. Its frame also takes in what the
  // style adds around the cell, which is why both frames are measured.
  GtkWidget* row = gtk_widget_get_parent(cell);
  // A row widget that the list view keeps out of view has no current place, so its bounds must not
  // be used.
  if (row == nullptr || !gtk_widget_get_visible(row) || !gtk_widget_get_child_visible(row))
    return std::nullopt;
  ListRowFrames frames;
  frames.position = position;
  if (!gtk_widget_compute_bounds(row, reference, &frames.row) ||
      !gtk_widget_compute_bounds(cell, reference, &frames.cell))
    return std::nullopt;
  return frames;
}

std::vector<ListRowGeometry> bound_row_geometry(const ListState& list) {
  std::vector<ListRowGeometry> rows;
  GRef<GtkListView> view = list.list_view.upgrade();
  if (!view) return rows;
  for (const GRef<GtkListItem>& item : bound_list_items(list))
    if (std::optional<ListRowGeometry> g =
            list_row_geometry(WeakRef<GtkListItem>(item.get()), GTK_WIDGET(view.get())))
      rows.push_back(*g);
  return rows;
}

void anchor_list_first_visible_row(ListState& list) {
  GtkAdjustment* adjustment = vertical_adjustment(list);
  GRef<GtkListView> view = list.list_view.upgrade();
  if (adjustment == nullptr || !view) return;
  // The distance still left to scroll down; the comparison below allows half a pixel for rounding.
  const double to_end = gtk_adjustment_get_upper(adjustment) -
                        gtk_adjustment_get_page_size(adjustment) -
                        gtk_adjustment_get_value(adjustment);
  if (to_end < 0.5) return;  // at the end the list keeps its end in view instead
  std::optional<std::uint32_t> first;
  // Takes the first row that begins at or below the visible top, again with half a pixel of
  // tolerance. With tops at -20, 24 and 68 that is the row at 24, not the one cut off above it.
  for (const ListRowGeometry& row : bound_row_geometry(list))
    if (row.height > 0.0 && row.top >= -0.5 && (!first || row.position < *first))
      first = row.position;
  if (first) resolve_list_scroll_to(view.get(), *first);
}

void report_list_visible_range(ListState& list) {
  // A queued splice is about to change the rows, so a report now would be out of date. The paint
  // after the splice makes it.
  if (list.scheduled) return;
  // Notes that the latest splice has been painted, which ListGlide::laying_out waits for. It
  // stands before the returns below, so that lists without a due report or a range callback record
  // it as well.
  list.painted_generation = list.generation;
  if (!list.report_due) return;
  const SharedSource source = source_of(list);
  if (!source || !source->report_range) return;
  const guint n = item_count(list.model.get());
  GtkAdjustment* adjustment = vertical_adjustment(list);
  std::optional<VisibleRows> report;
  if (n > 0 && adjustment != nullptr) {
    const double value = gtk_adjustment_get_value(adjustment);
    const double page = gtk_adjustment_get_page_size(adjustment);
    const double upper = gtk_adjustment_get_upper(adjustment);
    const double to_end = std::max(upper - value - page, 0.0);
    if (page > 0.0) {
      std::optional<std::uint32_t> first;
      std::optional<std::uint32_t> last;
      for (const ListRowGeometry& row : bound_row_geometry(list)) {
        // A row counts when more than half a pixel of it lies in the page. With a page of 300, a
        // row from -44 to 0 is out, and so is one that begins at 299.8. Written as negations, the
        // tests also turn away a height or top that is not a number.
        if (!(row.height > 0.0) || !(row.top < page - 0.5) || !(row.top + row.height > 0.5))
          continue;
        if (!first || row.position < *first) first = row.position;
        if (!last || row.position > *last) last = row.position;
      }
      if (first) {
        report = VisibleRows{*first, *last, to_end};
      } else if (list.exact_rows && !source->is_section_header_row && upper > 0.0) {
        // No measured row is in view, but rows of exact height allow arithmetic. With upper 4400
        // and 100 rows the average is 44; offset 100 and page 200 give from = 2 and to =
        // ceil(6.82) - 1 = 6. Taking at least from + 1 keeps the range from ending before it
        // begins.
        const double average = upper / n;
        const double top = std::max(value, 0.0);
        const std::uint64_t least = n - 1;
        const std::uint64_t from =
            std::min(zun::sat_cast<std::uint64_t>(std::floor(top / average)), least);
        const std::uint64_t to = std::min(
            std::max(zun::sat_cast<std::uint64_t>(std::ceil((top + page) / average)), from + 1) - 1,
            least);
        report = VisibleRows{from, to, to_end};
      }
    }
  }
  if (report) {
    // Cleared before the callback, so that a change made from within it can make a report due
    // again.
    list.report_due = false;
    list.report_retries = 0;
    source->report_range(*report);
  } else if (n > 0 && list.report_retries < UINT32_MAX) {
    // Counts the paints that found nothing to report; list_settling stops waiting once there are
    // 30. The limit keeps the counter from wrapping back to zero.
    ++list.report_retries;
  }
}

bool list_has_section_headers(const ListState& list) {
  const SharedSource source = source_of(list);
  return source && source->is_section_header_row;
}

// Tells how much of the view's top a pinned header would cover above that row, so that a glide can
// place the row below it. A header row needs no room, as it takes that place itself. The height
// comes from the pinned cell when it is bound, else from a header row in the list, else it is 0.
double pinned_header_height_above(const ListState& list, std::uint64_t row) {
  const SharedSource source = source_of(list);
  if (!source || !source->is_section_header_row || source->is_section_header_row(row)) return 0.0;
  if (list.pinned && list.pinned->bound_row) {
    if (GRef<GtkWidget> cell = list.pinned->pinned_cell.upgrade()) {
      const int height = gtk_widget_get_height(cell.get());
      if (height > 0) return height;
    }
  }
  GRef<GtkListView> view = list.list_view.upgrade();
  if (!view) return 0.0;
  // The pinned cell has no height yet, so the first header row laid out in the list stands in as
  // an estimate.
  for (const GRef<GtkListItem>& item : bound_list_items(list)) {
    const guint position = gtk_list_item_get_position(item.get());
    GtkWidget* cell = gtk_list_item_get_child(item.get());
    GtkWidget* row_widget = cell != nullptr ? gtk_widget_get_parent(cell) : nullptr;
    if (position == GTK_INVALID_LIST_POSITION || row_widget == nullptr ||
        !gtk_widget_get_child_visible(row_widget) || !source->is_section_header_row(position))
      continue;
    const int height = gtk_widget_get_height(row_widget);
    if (height > 0) return height;
  }
  return 0.0;
}

// --- pinned section headers ---

namespace {

int rounded(double value) {
  return zun::sat_cast<int>(std::round(value));
}

GdkRectangle header_rect(int x, int y, int width, int height) {
  // Sizes stay at 1 or more even when the measured width or height was 0.
  return GdkRectangle{x, y, std::max(width, 1), std::max(height, 1)};
}

// Both children out of view: above the overlay's top, as tall as the pinned cell is now.
PinnedLayout hidden_layout(const PinnedHeaderRecord& record, int overlay_width) {
  GRef<GtkWidget> cell = record.pinned_cell.upgrade();
  const int h = std::max(cell ? gtk_widget_get_height(cell.get()) : 0, 1);
  // A header 30 high is put at -31, so that it ends a pixel above the overlay, which clips it.
  // Keeping its height lets pinned_header_height_above still read it from the hidden cell.
  const GdkRectangle rect = header_rect(0, -h - 1, overlay_width, h);
  return PinnedLayout{rect, rect};
}

// The nearest section header at or above the top row, cached for that top row.
std::optional<std::uint64_t> section_header_above(PinnedHeaderRecord& record, std::uint64_t top,
                                                  const ListBinding& source) {
  // The layout runs again as the list scrolls, and the walk back through a long section would be
  // repeated for the same top row. A search that found no header is remembered too.
  // refresh_pinned_header clears the result.
  if (record.header_search && record.header_search->first == top)
    return record.header_search->second;
  std::optional<std::uint64_t> header;
  // The decrement sits in the condition, so row 0 is tested and the unsigned counter is not used
  // after it wraps. For top = 2 the rows tested are 2, 1 and 0.
  for (std::uint64_t row = top + 1; row-- > 0;) {
    if (source.is_section_header_row(row)) {
      header = row;
      break;
    }
  }
  record.header_search = std::make_pair(top, header);
  return header;
}

void bind_pinned_cell(PinnedHeaderRecord& record) {
  // The request is taken out first, so that no early return leaves it waiting:
  // ListGlide::laying_out counts a waiting request as unfinished layout.
  const std::optional<std::uint64_t> row = std::exchange(record.requested_row, std::nullopt);
  std::shared_ptr<ListState> list = record.list.lock();
  GRef<GtkWidget> cell = record.pinned_cell.upgrade();
  if (!row || !list || !cell) return;
  const SharedSource source = source_of(*list);
  // The source may have been replaced or have shrunk since the layout asked for this row.
  if (!source || *row >= source_rows(source)) return;
  if (source->bind_row) source->bind_row(*row, retain_widget(cell.get()));
  install_size_callbacks(cell.get(), source);
  // Set after the cell has been filled. From now on the layout shows the cell instead of hiding
  // it, and the resize and allocation below bring that about.
  record.bound_row = row;
  gtk_widget_queue_resize(cell.get());
  if (GRef<GtkOverlay> overlay = record.overlay.upgrade())
    gtk_widget_queue_allocate(GTK_WIDGET(overlay.get()));
}

}  // namespace

// Places the backdrop and the header cell for the current scroll offset. It finds the row at the
// view's top, then that row's section header, then the next header, which may push the pinned one
// up. A header that is not bound yet is requested for an idle callback, because filling a cell in
// the middle of an allocation would upset the layout under way; until then both children stay
// hidden.
PinnedLayout pinned_header_layout(PinnedHeaderRecord& record) {
  GRef<GtkOverlay> overlay = record.overlay.upgrade();
  GRef<GtkListView> view = record.list_view.upgrade();
  const int overlay_width =
      std::max(overlay ? gtk_widget_get_width(GTK_WIDGET(overlay.get())) : 1, 1);
  std::shared_ptr<ListState> list = record.list.lock();
  const SharedSource source = list ? source_of(*list) : nullptr;
  // Without these there is nothing to pin, and both children go above the overlay's top edge.
  if (!source || !source->is_section_header_row || !view || !overlay) {
    const GdkRectangle rect = header_rect(0, -2, overlay_width, 1);
    return PinnedLayout{rect, rect};
  }
  std::vector<ListRowFrames> frames;
  for (const GRef<GtkListItem>& item : bound_list_items(*list))
    if (std::optional<ListRowFrames> f =
            list_row_frames(WeakRef<GtkListItem>(item.get()), GTK_WIDGET(view.get())))
      frames.push_back(*f);
  const ListRowFrames* top = nullptr;
  for (const ListRowFrames& f : frames) {
    const double y = f.row.origin.y;
    // The top row is the one that crosses the upper edge, with half a pixel of tolerance. If two
    // rows pass the test, the earlier one wins.
    if (y <= 0.5 && y + f.row.size.height > 0.5 && (top == nullptr || f.position < top->position))
      top = &f;
  }
  if (top == nullptr) return hidden_layout(record, overlay_width);
  if (source->report_position && !source->report_range) source->report_position(top->position, 0.0);
  const std::optional<std::uint64_t> header = section_header_above(record, top->position, *source);
  if (!header) return hidden_layout(record, overlay_width);
  // The header row itself stands whole at the top, so a pinned copy over it is not needed.
  if (*header == top->position && top->row.origin.y >= -0.5)
    return hidden_layout(record, overlay_width);
  if (record.bound_row != header) {
    // Further layouts may run before the idle callback does. Comparing with the waiting request
    // queues one callback for a header and not one per layout.
    if (record.requested_row != header) {
      record.requested_row = header;
      idle_once(
          [weak = std::weak_ptr<PinnedHeaderRecord>(list->pinned)] {
            if (std::shared_ptr<PinnedHeaderRecord> r = weak.lock()) bind_pinned_cell(*r);
          },
          kPriorityIdle);
    }
    return hidden_layout(record, overlay_width);
  }
  const int width = std::max(rounded(top->cell.size.width), 1);
  int minimum = 0;
  // The height depends on the width, since text may wrap, so the pinned cell is measured at the
  // width of the top row's cell.
  if (GRef<GtkWidget> cell = record.pinned_cell.upgrade())
    gtk_widget_measure(cell.get(), GTK_ORIENTATION_VERTICAL, width, &minimum, nullptr, nullptr,
                       nullptr);
  const int p = std::max(minimum, 1);
  const ListRowFrames* next = nullptr;
  for (const ListRowFrames& f : frames)
    if (f.position > *header && (next == nullptr || f.position < next->position) &&
        source->is_section_header_row(f.position))
      next = &f;
  // The next header pushes the pinned one out. With p = 30 and the next header at 12 the offset is
  // -18; once it is at 30 or lower the offset is 0.
  const int offset = next != nullptr ? std::min(rounded(next->row.origin.y) - p, 0) : 0;
  graphene_rect_t bounds{};
  if (!gtk_widget_compute_bounds(GTK_WIDGET(view.get()), GTK_WIDGET(overlay.get()), &bounds))
    graphene_rect_init(&bounds, 0, 0, static_cast<float>(overlay_width), 0);
  const int view_x = rounded(bounds.origin.x);
  // The backdrop spans the whole list view, while the cell lines up with the cells in the rows.
  // Rows are measured against the view, so the view's own place in the overlay is added.
  return PinnedLayout{header_rect(view_x, offset, rounded(bounds.size.width), p),
                      header_rect(view_x + rounded(top->cell.origin.x), offset, width, p)};
}

// Forgets what was worked out from the old rows. The header is then bound again even when its row
// number is the same, since its content may have changed.
void refresh_pinned_header(PinnedHeaderRecord& record) {
  record.bound_row.reset();
  record.header_search.reset();
  record.layout.reset();
  if (GRef<GtkOverlay> overlay = record.overlay.upgrade())
    gtk_widget_queue_allocate(GTK_WIDGET(overlay.get()));
}

// Wraps the scrolled window in an overlay that carries a backdrop and a cell for the current
// section header. The list's state owns the record, and the record points back to the list and the
// widgets weakly, so they do not keep each other alive.
GtkWidget* build_pinned_header_overlay(const std::shared_ptr<ListState>& list,
                                       GtkWidget* scrolled_window) {
  auto record = std::make_shared<PinnedHeaderRecord>();
  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_overflow(overlay, GTK_OVERFLOW_HIDDEN);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled_window);
  gtk_widget_set_vexpand(overlay, TRUE);
  GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(backdrop, "zun-list-pinned");
  GtkWidget* cell = zun_cell_new(false);
  gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
  GtkAdjustment* adjustment =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_window));
  const WeakList weak = list;
  // The order matters: the cell is added after the backdrop, so it is drawn above it and is placed
  // after it.
  for (GtkWidget* child : {backdrop, cell}) {
    // The list holds the real header row already; assistive technology would otherwise meet the
    // header twice.
    gtk_accessible_update_state(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    // The header covers the rows' top: the wheel over it scrolls the list all the same.
    GtkEventController* scroll =
        gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    connect_signal(
        scroll, "scroll",
        [weak, adjustment = GRef<GtkAdjustment>::retain(adjustment)](
            GtkEventControllerScroll* c, double, double dy) -> gboolean {
          const GdkScrollUnit unit = gtk_event_controller_scroll_get_unit(c);
          return forward_scroll_to_adjustment(adjustment.get(), dy, unit, [weak](double) {
            std::shared_ptr<ListState> l = weak.lock();
            const SharedSource source = l ? source_of(*l) : nullptr;
            const std::function<void()> scrolled = source ? source->notify_scrolled : nullptr;
            if (scrolled) scrolled();
          });
        });
    gtk_widget_add_controller(child, scroll);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), child);
  }
  record->overlay = WeakRef<GtkOverlay>(GTK_OVERLAY(overlay));
  record->list_view = list->list_view;
  record->backdrop = WeakRef<GtkWidget>(backdrop);
  record->pinned_cell = WeakRef<GtkWidget>(cell);
  record->list = list;
  list->pinned = record;
  // The first signal tells of scrolling, the second of new extents or another page size. Both can
  // move the header, and without the request the overlay would keep its children where they are.
  for (const char* signal : {"value-changed", "changed"})
    connect_signal(adjustment, signal,
                   [weak_overlay = WeakRef<GtkWidget>(overlay)](GtkAdjustment*) {
                     if (GRef<GtkWidget> o = weak_overlay.upgrade())
                       gtk_widget_queue_allocate(o.get());
                   });
  connect_signal(overlay, "get-child-position",
                 [weak_record = std::weak_ptr<PinnedHeaderRecord>(record)](
                     GtkOverlay*, GtkWidget* child, GdkRectangle* allocation) -> gboolean {
                   std::shared_ptr<PinnedHeaderRecord> r = weak_record.lock();
                   // FALSE leaves the placing to the overlay's own rule.
                   if (!r || allocation == nullptr) return FALSE;
                   GRef<GtkWidget> backdrop_widget = r->backdrop.upgrade();
                   // One layout serves both children: it is worked out for the backdrop, kept in
                   // the record and taken out again for the cell, so the two cannot be placed for
                   // different offsets. If a refresh has cleared it in between, the cell works out
                   // its own.
                   if (child == backdrop_widget.get()) {
                     r->layout = pinned_header_layout(*r);
                     *allocation = r->layout->backdrop;
                   } else {
                     const PinnedLayout layout = r->layout ? *std::exchange(r->layout, std::nullopt)
                                                           : pinned_header_layout(*r);
                     *allocation = layout.cell;
                   }
                   return TRUE;
                 });
  return overlay;
}

// Builds the list's widgets and its state. The signal handlers hold the state weakly, and the
// entry made in the lists table at the end keeps it alive. The widget returned is the scrolled
// window, or the overlay around it when headers are pinned.
GtkWidget* create_list(const zun_spec::ListProps& props, std::uint64_t node) {
  auto list = std::make_shared<ListState>();
  list->pending_deltas.set_conflict_texts("gtk: a list's pending row changes are being changed",
                                          "gtk: a list's pending row changes are in use");
  list->row_source.set_conflict_texts("gtk: a list's row source is being replaced",
                                      "gtk: a list's row source is in use");
  list->bound_items.set_conflict_texts("gtk: a list's bound rows are being changed",
                                       "gtk: a list's bound rows are in use");
  list->pinned_headers = props.pinned_headers;
  list->reorderable = props.reorderable;
  // A height of 0.2 is raised to 1, so the divisions by row_height stay finite. For a value that
  // is not a number std::max gives back its first argument, so that value passes through here and
  // is replaced by 44 in the next step.
  if (props.exact_row_height) list->row_height = std::max(*props.exact_row_height, 1.0);
  if (std::isnan(list->row_height)) list->row_height = 44.0;
  // Exact rows let positions be worked out by arithmetic. With pinned headers the list contains
  // header rows too, which need not be as tall as the others, so the rows are measured instead.
  list->exact_rows = props.exact_row_height.has_value() && !props.pinned_headers;
  const WeakList weak = list;

  // 1. The model and the item factory.
  list->model = GRef<GtkStringList>::adopt(gtk_string_list_new(nullptr));
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  connect_signal(factory, "setup", [weak](GtkSignalListItemFactory*, GObject* object) {
    if (GTK_IS_LIST_ITEM(object)) list_cell_setup(weak.lock(), GTK_LIST_ITEM(object));
  });
  connect_signal(factory, "bind", for_list_item(weak, list_cell_bind));
  connect_signal(factory, "unbind", for_list_item(weak, list_cell_unbind));
  connect_signal(factory, "teardown", for_list_item(weak, list_cell_teardown));

  // 2. The selection and the list view.
  GtkSelectionModel* selection_model = nullptr;
  if (props.selectable) {
    GtkSingleSelection* selection = gtk_single_selection_new(nullptr);
    gtk_single_selection_set_autoselect(selection, FALSE);
    gtk_single_selection_set_can_unselect(selection, TRUE);
    gtk_single_selection_set_model(selection, G_LIST_MODEL(list->model.get()));
    // The list view takes over the reference that the selection was made with, so the state needs
    // one of its own.
    list->selection = GRef<GtkSingleSelection>::retain(selection);
    // The handler is given the flag that set_list_selection and apply_list_splice raise around
    // their own changes.
    connect_selection_selected(selection, node, list->syncing);
    selection_model = GTK_SELECTION_MODEL(selection);
  } else {
    // The new selection model takes over the reference passed to it, so it gets an additional one
    // and the state keeps its own.
    selection_model =
        GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(g_object_ref(list->model.get()))));
  }
  GtkWidget* view = gtk_list_view_new(selection_model, factory);
  GtkListView* list_view = GTK_LIST_VIEW(view);
  list->list_view = WeakRef<GtkListView>(list_view);

  // 3. Style and activation.
  install_list_row_css();
  gtk_widget_add_css_class(view, "zun-list");
  gtk_list_view_set_single_click_activate(list_view, FALSE);
  connect_list_view_activated(list_view, node);

  // 4. Separators.
  if (props.separators) {
    install_list_separator_css();
    gtk_widget_add_css_class(view, "zun-separators");
  }

  // 5. The scrolled window.
  GtkWidget* window = gtk_scrolled_window_new();
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(window);
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(scrolled, view);
  gtk_widget_set_vexpand(window, TRUE);
  list->scrolled_window = WeakRef<GtkScrolledWindow>(scrolled);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(scrolled);

  // 6. Scroll reports: the first visible row from the adjustment (pinned headers report theirs
  // from their layout), and the user's scrolling.
  if (!props.pinned_headers) {
    connect_signal(adjustment, "value-changed", [weak](GtkAdjustment* a) {
      if (std::shared_ptr<ListState> l = weak.lock()) report_first_visible_row(*l, a);
    });
    scroll::attach_scroll_watch(window, [weak] {
      std::shared_ptr<ListState> l = weak.lock();
      if (!l) return;
      const SharedSource source = source_of(*l);
      const std::function<void()> scrolled_callable = source ? source->notify_scrolled : nullptr;
      if (scrolled_callable) scrolled_callable();
    });
  }

  // 7. Pinned headers: the overlay is the widget given back.
  GtkWidget* given = window;
  if (props.pinned_headers) given = build_pinned_header_overlay(list, window);

  // 8. Reordering: rows dragged from this list drop onto its rows.
  if (props.reorderable) {
    GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_UINT64, GDK_ACTION_MOVE);
    connect_signal(drop, "motion", [weak](GtkDropTarget*, double, double y) -> GdkDragAction {
      std::shared_ptr<ListState> l = weak.lock();
      return l ? list_drop_motion(*l, y) : static_cast<GdkDragAction>(0);
    });
    connect_signal(drop, "drop",
                   [weak](GtkDropTarget*, const GValue*, double, double y) -> gboolean {
                     std::shared_ptr<ListState> l = weak.lock();
                     return l && list_drop(*l, y) ? TRUE : FALSE;
                   });
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(drop));
  }

  // 9. The state: every change of the adjustment makes the visible range due again; the frame
  // clock's paints report it while the view is realized.
  for (const char* signal : {"value-changed", "changed"})
    connect_signal(adjustment, signal, [weak](GtkAdjustment*) {
      if (std::shared_ptr<ListState> l = weak.lock()) l->report_due = true;
    });
  connect_signal(view, "realize", [weak](GtkWidget* w) {
    if (std::shared_ptr<ListState> l = weak.lock()) connect_paint_report(l, w);
  });
  connect_signal(view, "unrealize", [weak](GtkWidget*) {
    if (std::shared_ptr<ListState> l = weak.lock()) disconnect_paint_report(*l);
  });
  // The key is the widget given back, since list_state_of is asked with the widget that the
  // framework holds.
  zun_spec::widget_table_insert(list_group().lists, given, list);
  return given;
}

void queue_pinned_header_refresh(const std::shared_ptr<ListState>& list) {
  if (!list || !list->pinned) return;
  later(list->pinned, [](PinnedHeaderRecord& r) { refresh_pinned_header(r); });
}

// Collects row changes and applies them in one idle callback. No deltas means a reload, which
// makes the changes collected so far and those that follow before the callback pointless, so they
// are dropped.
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
  // The flag also tells the visible-range report and a running glide that the rows in view are
  // about to change.
  list->scheduled = true;
  later(list, [](ListState& l) { apply_list_splice(l); });
}

void apply_list_splice(ListState& list) {
  // The changes are taken out and the flags lowered before the model is touched. Splicing binds
  // rows and so runs the source's callbacks; a change queued from there needs an idle callback of
  // its own.
  std::vector<RowDelta> deltas = std::exchange(*list.pending_deltas.write(), {});
  bool reload = std::exchange(list.reload, false);
  list.scheduled = false;
  const SharedSource source = source_of(list);
  const std::uint64_t source_count = source_rows(source);
  if (list.model) {
    // Splicing can shift GTK's selection, which is not the user's doing. A list without a
    // selection passes null and needs no flag.
    Syncing syncing(list.selection ? list.syncing : nullptr);
    const guint shown = item_count(list.model.get());
    // An empty optional means reload, while an empty set of runs is a valid result that changes no
    // rows.
    std::optional<std::vector<SpliceRun>> runs;
    if (!reload) {
      runs = coalesce_list_deltas(shown, deltas, source_count);
      if (!runs) {
        ZUN_LOG_WARN(
            kTarget,
            "list splice of {} deltas does not fit the {} rows shown (source has {}): reloading",
            deltas.size(), shown, source_count);
      }
    }
    if (runs) {
      for (const SpliceRun& run : *runs)
        splice_rows(list.model.get(), run.position, run.removed, run.added);
      // GTK binds what one run spliced in; rows moved by several runs may show stale rows.
      if (runs->size() <= 1)
        refresh_cell_positions(list);
      else
        rebind_list_rows(bound_list_items(list), source_count, source);
      // GTK moves the selected index along with its row: an insert above row 4 makes it 5, and the
      // state follows. While a requested selection waits for its idle callback, selected holds the
      // request and must not be overwritten.
      if (list.selection && !list.selection_pending)
        list.selected = gtk_single_selection_get_selected(list.selection.get());
    } else {
      reload_rows(list, source_count);
    }
  }
  // Until the next paint the generation differs from the painted one, which makes a glide wait for
  // the new rows.
  ++list.generation;
  list.report_due = true;
}

void set_list_selection(const std::shared_ptr<ListState>& list,
                        const std::vector<std::uint64_t>& rows) {
  if (!list) return;
  // The first row of the request is the one used, as the model selects a single row. An empty
  // request, or a row beyond GTK's range, clears the selection.
  list->selected = !rows.empty() && rows.front() < GTK_INVALID_LIST_POSITION
                       ? static_cast<std::uint32_t>(rows.front())
                       : GTK_INVALID_LIST_POSITION;
  // Keeps a splice that runs before the callback from replacing the requested row with GTK's
  // present one.
  list->selection_pending = true;
  later(list, [](ListState& l) {
    if (l.selection) {
      Syncing syncing(l.syncing);
      const guint count = g_list_model_get_n_items(G_LIST_MODEL(l.selection.get()));
      // The row count is read when the callback runs, so a row removed in the meantime gives no
      // selection.
      gtk_single_selection_set_selected(
          l.selection.get(), l.selected < count ? l.selected : GTK_INVALID_LIST_POSITION);
    }
    l.selection_pending = false;
  });
}

namespace {

// What a row glide reads of a flat list: its rows, their geometry and the pinned header above
// them. A list that went has no rows, which ends the glide.
class ListGlide final : public scroll::RowGlideList {
 public:
  explicit ListGlide(const std::shared_ptr<ListState>& list) : list_(list) {}

  std::uint64_t row_count() override {
    std::shared_ptr<ListState> list = list_.lock();
    return list ? item_count(list->model.get()) : 0;
  }
  bool laying_out() override {
    std::shared_ptr<ListState> list = list_.lock();
    if (!list) return false;
    // A pinned header waiting for its row is not as tall yet as it will be.
    const bool pinned_waits = list->pinned && list->pinned->requested_row.has_value();
    // A glide must not trust the rows' places while a splice is queued, while its result is
    // unpainted, or while the pinned cell still waits to be filled.
    return list->scheduled || list->generation != list->painted_generation || pinned_waits;
  }
  std::uint64_t layout_generation() override {
    // The counters only grow: their sum changes with a splice, with every row bound or unbound
    // and with every new height of the pinned header, after which the rows stand elsewhere or
    // the header covers more or less of them.
    std::shared_ptr<ListState> list = list_.lock();
    if (!list) return 0;
    const int pinned = pinned_cell_height(*list);
    // The height can also shrink, so its changes are counted and the height itself is not added.
    // From 30 to 40 and back to 30 raises the sum by 2, where the plain height would end at the
    // same value.
    if (pinned != pinned_height_) {
      pinned_height_ = pinned;
      ++pinned_changes_;
    }
    return list->generation + list->binds + pinned_changes_;
  }
  std::optional<scroll::MeasuredRow> measured_row(std::uint64_t row) override {
    std::shared_ptr<ListState> list = list_.lock();
    GRef<GtkListView> view = list ? list->list_view.upgrade() : GRef<GtkListView>();
    if (!view) return std::nullopt;
    for (const GRef<GtkListItem>& item : bound_list_items(*list)) {
      if (gtk_list_item_get_position(item.get()) != row) continue;
      std::optional<ListRowGeometry> g =
          list_row_geometry(WeakRef<GtkListItem>(item.get()), GTK_WIDGET(view.get()));
      if (!g || !(g->height > 0.0)) return std::nullopt;
      return scroll::MeasuredRow{row, g->top, g->height};
    }
    return std::nullopt;
  }
  // Header rows may differ in height from the others, so a list that has them is not uniform even
  // when an exact height was given.
  bool uniform_row_heights() override {
    std::shared_ptr<ListState> list = list_.lock();
    return list && list->exact_rows && !list_has_section_headers(*list);
  }
  bool scroll_to_row(std::uint64_t row) override {
    std::shared_ptr<ListState> list = list_.lock();
    GRef<GtkListView> view = list ? list->list_view.upgrade() : GRef<GtkListView>();
    return view && resolve_list_scroll_to(view.get(), row);
  }
  double row_offset(std::uint64_t row) override {
    std::shared_ptr<ListState> list = list_.lock();
    return list ? pinned_header_height_above(*list, row) : 0.0;
  }
  void glide_finished() override {
    // Rows measured after the glide must not move the row it brought into view. The glide ends
    // in a frame's tick, before that frame places the rows for the value it set: the anchoring
    // waits for the rows.
    if (std::shared_ptr<ListState> list = list_.lock())
      later(list, [](ListState& l) { anchor_list_first_visible_row(l); });
  }

 private:
  static int pinned_cell_height(const ListState& list) {
    if (!list.pinned) return 0;
    GRef<GtkWidget> cell = list.pinned->pinned_cell.upgrade();
    return cell ? gtk_widget_get_height(cell.get()) : 0;
  }

  std::weak_ptr<ListState> list_;
  int pinned_height_ = 0;
  std::uint64_t pinned_changes_ = 0;
};

// A number past the last alignment becomes Nearest; casting it would give a value that names no
// alignment.
scroll::RowAlignment row_alignment(std::uint8_t position) {
  return position <= static_cast<std::uint8_t>(scroll::RowAlignment::End)
             ? static_cast<scroll::RowAlignment>(position)
             : scroll::RowAlignment::Nearest;
}

}  // namespace

std::shared_ptr<scroll::RowGlideList> row_glide_list(const std::shared_ptr<ListState>& list) {
  return std::make_shared<ListGlide>(list);
}

bool start_list_glide(const std::shared_ptr<ListState>& list, const ListScrollRequest& request) {
  if (!list) return false;
  GRef<GtkScrolledWindow> window = list->scrolled_window.upgrade();
  if (!window) return false;
  // Without to_row the glide gets no row, which stands for the end of the list; the ScrollToEnd
  // update relies on this.
  return scroll::start_glide(
      GTK_WIDGET(window.get()), row_glide_list(list),
      request.to_row ? std::optional<std::uint64_t>(request.row) : std::nullopt,
      row_alignment(request.position), request.animated);
}

void set_list_row_source(GtkBackend&, GtkWidget* widget,
                         std::shared_ptr<const zun_core::list::ListBinding> source) {
  std::shared_ptr<ListState> list = list_state_of(widget);
  if (!list) return;  // the source is dropped
  // The old source is held until the function ends. Its destructor may run foreign code, and by
  // then the write guard is released and the reload is queued.
  std::shared_ptr<const zun_core::list::ListBinding> previous =
      std::exchange(*list->row_source.write(), std::move(source));
  // From here on lists_settled takes the list into account.
  list->source_set = true;
  queue_list_deltas(list, std::nullopt);
  queue_pinned_header_refresh(list);
}

bool glide_list(GtkBackend&, GtkWidget* widget, const ListScrollRequest& request) {
  std::shared_ptr<ListState> list = list_state_of(widget);
  if (!list) return false;
  // The answer says that the widget is a list, not that the glide could start.
  start_list_glide(list, request);
  return true;
}

void update_list(GtkWidget* widget, const ListUpdate& update) {
  std::shared_ptr<ListState> list = list_state_of(widget);
  if (!list) return;
  using U = ListUpdate;
  // Row changes, selections and resizes wait for an idle callback, while a scroll starts its glide
  // at once. The glide learns from ListGlide::laying_out that rows are still to come.
  std::visit(
      [&](const auto& change) {
        using C = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<C, U::Reload>) {
          queue_list_deltas(list, std::nullopt);
          queue_pinned_header_refresh(list);
        } else if constexpr (std::is_same_v<C, U::Splice>) {
          queue_list_deltas(list, change.deltas);
          queue_pinned_header_refresh(list);
        } else if constexpr (std::is_same_v<C, U::RowHeight>) {
          // A row's cell changed its height: that row is measured and placed again. The update
          // names the cell by its identity.
          later(list, [cell = change.row](ListState& l) {
            // The cell's address is compared as a number and not followed, so a cell that has gone
            // by now finds no match.
            for (const GRef<GtkListItem>& item : bound_list_items(l)) {
              GtkWidget* child = gtk_list_item_get_child(item.get());
              if (child == nullptr || reinterpret_cast<std::uintptr_t>(child) != cell) continue;
              gtk_widget_queue_resize(child);
              gtk_widget_queue_allocate(child);
              return;
            }
          });
        } else if constexpr (std::is_same_v<C, U::ScrollToEnd>) {
          start_list_glide(list, ListScrollRequest{});  // not animated
        } else if constexpr (std::is_same_v<C, U::ScrollToRow>) {
          start_list_glide(list, ListScrollRequest{true, change.row});
        } else if constexpr (std::is_same_v<C, U::Selection>) {
          set_list_selection(list, change.rows);
        }
        // Option: nothing here.
      },
      update.change);
}

void release_list_state(ListState& list) {
  // The callback is moved into a local first, so the state no longer holds it while it runs.
  if (zun::UniqueFunction<void()> on_removed = std::move(list.on_removed)) on_removed();
  if (list.connection != 0) {
    if (GRef<GObject> connected = list.connected.upgrade())
      g_signal_handler_disconnect(connected.get(), list.connection);
    list.connection = 0;
  }
  if (GRef<GtkListView> view = list.list_view.upgrade())
    zun_spec::run_widget_removed_hooks(view.get());
}

namespace {

// Whether the list still settles (see lists_settled); a list due to report is redrawn.
bool list_settling(const ListState& list) {
  if (!list.source_set) return false;
  const SharedSource source = source_of(list);
  GRef<GtkListView> view = list.list_view.upgrade();
  // A list that cannot report its range, or is not on screen, would never finish, so it counts as
  // settled.
  if (!source || !source->report_range || !view || !gtk_widget_get_mapped(GTK_WIDGET(view.get())))
    return false;
  if (list.scheduled) return true;
  GtkAdjustment* adjustment = vertical_adjustment(list);
  // The report is made after a paint, so a redraw is asked for to bring one about. After 30 paints
  // without a visible row the list counts as settled, and the caller does not wait for ever.
  if (list.report_due && list.report_retries <= 29 && item_count(list.model.get()) > 0 &&
      adjustment != nullptr && gtk_adjustment_get_page_size(adjustment) > 0.0) {
    gtk_widget_queue_draw(GTK_WIDGET(view.get()));
    return true;
  }
  return false;
}

}  // namespace

bool lists_settled() {
  // The lists are copied out first, so list_settling, which calls into GTK, runs after the access
  // to the table has ended.
  std::vector<std::shared_ptr<ListState>> lists = zun_spec::widget_table_with(
      list_group().lists, [](const zun_spec::WidgetMap<std::shared_ptr<ListState>>& map) {
        std::vector<std::shared_ptr<ListState>> out;
        out.reserve(map.size());
        for (const auto& [widget, list] : map)
          out.push_back(list);
        return out;
      });
  for (const std::shared_ptr<ListState>& list : lists)
    if (list_settling(*list)) return false;
  return true;
}

// --- tree lists ---

std::optional<std::uint64_t> tree_row_key(GtkTreeListRow* row) {
  if (row == nullptr) return std::nullopt;
  // GTK returns a new reference here, unlike gtk_list_item_get_item in tree_cell_bind, so it is
  // adopted.
  GRef<GObject> item = GRef<GObject>::adopt(static_cast<GObject*>(gtk_tree_list_row_get_item(row)));
  if (!item || !GTK_IS_STRING_OBJECT(item.get())) return std::nullopt;
  return parse_key(gtk_string_object_get_string(GTK_STRING_OBJECT(item.get())));
}

// Lists a parent's child keys as decimal strings, which parse_key turns back into numbers; no
// parent asks for the top level. The caller owns the returned list. Without a count or a key
// callback the list is empty.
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
  // As with a list's row source, the old callbacks are released at the end, after the write guard
  // has gone.
  std::shared_ptr<const TreeBinding> previous =
      std::exchange(*tree->callbacks.write(), std::move(callbacks));
  later(tree, [](TreeState& t) { rebuild_tree_model(t); });
}

// Replaces the view's model and then restores the expansion and the selection from the tree's
// state, since a new model starts closed and with nothing selected.
void rebuild_tree_model(TreeState& tree) {
  GRef<GtkListView> view = tree.list_view.upgrade();
  if (!view) return;
  SharedCallbacks callbacks = *tree.callbacks.read();
  GtkStringList* root =
      callbacks ? tree_child_keys(*callbacks, std::nullopt) : gtk_string_list_new(nullptr);
  // The first FALSE makes the model give out tree rows instead of bare strings, which tree_row_key
  // and the expanders need; the second leaves the rows closed. The model takes over the root list
  // and owns a copy of the callbacks, freed by the last argument, so a model still in use keeps
  // those it was made with.
  GtkTreeListModel* rows = gtk_tree_list_model_new(
      G_LIST_MODEL(root), FALSE, FALSE, create_child_model, new SharedCallbacks(callbacks),
      [](gpointer data) { delete static_cast<SharedCallbacks*>(data); });
  GtkSelectionModel* selection = nullptr;
  if (callbacks && callbacks->multi_selection) {
    selection = GTK_SELECTION_MODEL(gtk_multi_selection_new(G_LIST_MODEL(rows)));  // takes rows
  } else {
    // Made empty first: a selection over rows with autoselect on would select the first at once.
    GtkSingleSelection* single = gtk_single_selection_new(nullptr);
    gtk_single_selection_set_autoselect(single, FALSE);
    gtk_single_selection_set_can_unselect(single, TRUE);
    gtk_single_selection_set_model(single, G_LIST_MODEL(rows));
    // Setting the model takes a reference of its own, unlike the multi selection's constructor
    // above, so the one from the creation is given up.
    g_object_unref(rows);
    selection = GTK_SELECTION_MODEL(single);
  }
  connect_signal(
      selection, "selection-changed",
      [syncing = tree.syncing, weak = tree.weak_self](GtkSelectionModel* m, guint, guint) {
        if (*syncing) return;
        if (std::shared_ptr<TreeState> t = weak.lock()) report_tree_selection(*t, m);
      });
  gtk_list_view_set_model(view.get(), selection);
  // The view holds the selection now, so the reference from its creation is released.
  g_object_unref(selection);
  // The expansion comes first: rows below a closed parent are not in the model, so they could not
  // be selected.
  sync_tree_expansion(tree);
  sync_list_selection(tree);
}

void sync_tree_expansion(TreeState& tree) {
  GRef<GtkListView> view;
  GtkSelectionModel* model = tree_model(tree, view);
  if (model == nullptr) return;
  Syncing syncing(tree.syncing);
  // With key 1 and its child 4 both in the expanded set, opening row 1 puts row 4 further down
  // this same walk, which then opens it as well.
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
  // The walk uses a copy, so code that runs on GTK's signals cannot change the keys while they are
  // searched.
  const std::vector<std::uint64_t> selected = tree.selected;
  for_each_tree_row(model, [&](guint index, GtkTreeListRow* row) {
    const std::optional<std::uint64_t> key = tree_row_key(row);
    // FALSE adds the row to those selected before it. A single selection holds one row, so there
    // the last match stays.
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
    // The state changes at once and the view follows in an idle callback. Updates that come in a
    // row end in the same result, and a rebuild in between already sees the new state.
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
        // The first match is kept. A key below a closed parent is not among the rows, and then
        // nothing is scrolled.
        if (!index && tree_row_key(row) == key) index = i;
      });
      if (index)
        scroll_adjustment(adjustment.get(), g_list_model_get_n_items(G_LIST_MODEL(model)), index);
    });
  }
}

std::vector<std::uint64_t> read_list_selection(GtkSelectionModel* model) {
  std::vector<std::uint64_t> keys;
  if (model == nullptr) return keys;
  // The set must not be changed, but its reference belongs to this function and is given back at
  // the end.
  GtkBitset* selected = gtk_selection_model_get_selection(model);
  if (!gtk_bitset_is_empty(selected)) {
    const guint last = gtk_bitset_get_maximum(selected);
    for (guint i = gtk_bitset_get_minimum(selected); i <= last; ++i) {
      if (gtk_bitset_contains(selected, i)) {
        GRef<GObject> item = GRef<GObject>::adopt(
            static_cast<GObject*>(g_list_model_get_item(G_LIST_MODEL(model), i)));
        if (item && GTK_IS_TREE_LIST_ROW(item.get()))
          if (std::optional<std::uint64_t> key = tree_row_key(GTK_TREE_LIST_ROW(item.get())))
            keys.push_back(*key);
      }
      // With G_MAXUINT as the last row, the increment would wrap to 0 and the loop would not end.
      if (i == G_MAXUINT) break;
    }
  }
  gtk_bitset_unref(selected);
  return keys;
}

void report_tree_selection(TreeState& tree, GtkSelectionModel* model) {
  if (*tree.syncing) return;
  std::vector<std::uint64_t> keys = read_list_selection(model);
  tree.selected = keys;  // a rebuild before the framework answers keeps the user's choice
  dispatch_native_event(tree.node, zun_core::ListSelection{std::move(keys)});
}

// Passes on a row that the user opened or closed. The expanded set is updated first, so a rebuild
// keeps the choice, and while sync_tree_expansion works the raised flag silences this.
void report_tree_expansion(TreeState& tree, GtkTreeListRow* row) {
  if (*tree.syncing || row == nullptr) return;
  const std::optional<std::uint64_t> key = tree_row_key(row);
  if (!key) return;
  const bool expanded = gtk_tree_list_row_get_expanded(row) != FALSE;
  if (expanded)
    tree.expanded.insert(*key);
  else
    tree.expanded.erase(*key);
  dispatch_native_event(tree.node, zun_core::TreeItemExpanded{*key, expanded});
}

// Puts a cell inside an expander, which becomes the item's child. The bind and unbind steps rely
// on this nesting when they look for the cell.
void tree_cell_setup(GtkListItem* item) {
  GtkWidget* expander = gtk_tree_expander_new();
  gtk_tree_expander_set_indent_for_icon(GTK_TREE_EXPANDER(expander), TRUE);
  GtkWidget* cell = zun_cell_new(false);
  gtk_widget_set_hexpand(cell, TRUE);
  gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
  gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), cell);
  gtk_list_item_set_child(item, expander);
}

namespace {

// The watch is stored under the list item, which GTK reuses for other rows, but its handler sits
// on the row. It has to come off when the item moves on, or the former row would go on reporting
// through it.
void disconnect_expander_watch(TreeState& tree, GtkListItem* item) {
  auto found = tree.expander_watches.find(item);
  if (found == tree.expander_watches.end()) return;
  if (GRef<GObject> row = found->second.row.upgrade())
    g_signal_handler_disconnect(row.get(), found->second.handler);
  tree.expander_watches.erase(found);
}

}  // namespace

void tree_cell_bind(TreeState& tree, GtkListItem* item) {
  GtkWidget* child = gtk_list_item_get_child(item);
  // The item is borrowed from the list item and is not released here.
  GObject* object = G_OBJECT(gtk_list_item_get_item(item));
  if (child == nullptr || !GTK_IS_TREE_EXPANDER(child) || object == nullptr ||
      !GTK_IS_TREE_LIST_ROW(object))
    return;
  GtkTreeListRow* row = GTK_TREE_LIST_ROW(object);
  GtkTreeExpander* expander = GTK_TREE_EXPANDER(child);
  // The expander takes its indentation and arrow from the row, so it is set even when the key
  // turns out to be unreadable.
  gtk_tree_expander_set_list_row(expander, row);
  const std::optional<std::uint64_t> key = tree_row_key(row);
  if (!key) return;  // a row without a decimal key stays unbound
  const SharedCallbacks callbacks = *tree.callbacks.read();
  const bool special =
      callbacks && callbacks->rows.row_predicate && callbacks->rows.row_predicate(*key);
  gtk_list_item_set_selectable(item, !special);
  gtk_list_item_set_activatable(item, !special);
  // An item bound twice without an unbind between would otherwise leave its earlier handler
  // connected with no record of it.
  disconnect_expander_watch(tree, item);
  const gulong handler = connect_signal(row, "notify::expanded",
                                        [weak = tree.weak_self](GtkTreeListRow* r, GParamSpec*) {
                                          if (std::shared_ptr<TreeState> t = weak.lock())
                                            report_tree_expansion(*t, r);
                                        });
  tree.expander_watches[item] = TreeState::ExpanderWatch{WeakRef<GObject>(object), handler};
  GtkWidget* cell = gtk_tree_expander_get_child(expander);
  if (cell == nullptr) return;
  // This entry is how tree_long_press_pick gets from a widget under the pointer to the row's key.
  zun_spec::widget_table_insert(list_group().tree_cells, cell, *key);
  if (callbacks && callbacks->bind_row) callbacks->bind_row(*key, retain_widget(cell));
}

void tree_cell_unbind(TreeState& tree, GtkListItem* item) {
  // The watch goes first, before the returns below, so it is removed whatever child the item has.
  disconnect_expander_watch(tree, item);
  GtkWidget* child = gtk_list_item_get_child(item);
  if (child == nullptr || !GTK_IS_TREE_EXPANDER(child)) return;
  GtkTreeExpander* expander = GTK_TREE_EXPANDER(child);
  gtk_tree_expander_set_list_row(expander, nullptr);
  GtkWidget* cell = gtk_tree_expander_get_child(expander);
  const SharedCallbacks callbacks = *tree.callbacks.read();
  if (cell == nullptr || !callbacks) return;
  zun_spec::widget_table_take(list_group().tree_cells, cell);
  if (callbacks->park_row) callbacks->park_row(retain_widget(cell));
}

// Starts at the deepest widget under the pointer and climbs until it meets a recorded cell, whose
// key goes to the menu callback. A press on an expander's arrow or on empty space reaches the view
// without meeting one and opens nothing.
void tree_long_press_pick(TreeState& tree, double x, double y) {
  const SharedCallbacks callbacks = *tree.callbacks.read();
  GRef<GtkListView> view = tree.list_view.upgrade();
  if (!callbacks || !callbacks->rows.context_menu || !view) return;
  GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(view.get()), x, y, GTK_PICK_DEFAULT);
  for (GtkWidget* w = picked; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (std::optional<std::uint64_t> key = zun_spec::widget_table_get(list_group().tree_cells, w)) {
      callbacks->rows.context_menu(*key, x, y);
      return;
    }
    if (w == GTK_WIDGET(view.get())) return;
  }
}

// Builds a tree list with no model as yet; set_tree_callbacks leads to the first one. The table
// entry for the returned scrolled window keeps the state alive, while the handlers hold it weakly.
GtkWidget* create_tree(const zun_spec::ListProps&, std::uint64_t node) {
  auto tree = std::make_shared<TreeState>();
  tree->callbacks.set_conflict_texts("gtk: a tree's callbacks are being replaced",
                                     "gtk: a tree's callbacks are in use");
  tree->node = node;
  // The steps receive a plain reference, but the handlers they connect may outlive the state and
  // need a weak pointer to it.
  tree->weak_self = tree;
  const std::weak_ptr<TreeState> weak = tree;
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  connect_signal(factory, "setup", [](GtkSignalListItemFactory*, GObject* object) {
    if (GTK_IS_LIST_ITEM(object)) tree_cell_setup(GTK_LIST_ITEM(object));
  });
  connect_signal(factory, "bind", [weak](GtkSignalListItemFactory*, GObject* object) {
    std::shared_ptr<TreeState> t = weak.lock();
    if (t && GTK_IS_LIST_ITEM(object)) tree_cell_bind(*t, GTK_LIST_ITEM(object));
  });
  connect_signal(factory, "unbind", [weak](GtkSignalListItemFactory*, GObject* object) {
    std::shared_ptr<TreeState> t = weak.lock();
    if (t && GTK_IS_LIST_ITEM(object)) tree_cell_unbind(*t, GTK_LIST_ITEM(object));
  });
  GtkWidget* view = gtk_list_view_new(nullptr, factory);
  GtkListView* list_view = GTK_LIST_VIEW(view);
  tree->list_view = WeakRef<GtkListView>(list_view);
  gtk_list_view_set_single_click_activate(list_view, FALSE);
  connect_list_view_activated(list_view, node);
  install_list_row_css();
  gtk_widget_add_css_class(view, "zun-list");
  // A right click or a long press on a row opens that row's context menu.
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
  connect_signal(click, "pressed", [weak](GtkGestureClick*, int, double x, double y) {
    if (std::shared_ptr<TreeState> t = weak.lock()) tree_long_press_pick(*t, x, y);
  });
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(click));
  GtkGesture* press = gtk_gesture_long_press_new();
  connect_signal(press, "pressed", [weak](GtkGestureLongPress*, double x, double y) {
    if (std::shared_ptr<TreeState> t = weak.lock()) tree_long_press_pick(*t, x, y);
  });
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(press));
  GtkWidget* window = gtk_scrolled_window_new();
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(window);
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(scrolled, view);
  gtk_widget_set_vexpand(window, TRUE);
  zun_spec::widget_table_insert(list_group().trees, window, tree);
  return window;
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

// Keeps the record of which node a row cell shows, which list_row_drag_prepare needs before it
// lets a drag begin.
void GtkBackend::set_row_cell_node(zun_core::tree::ElementTree&, const zun_core::Widget& cell,
                                   zun_core::tree::NodeId node, bool shown) {
  record_row_cell_node(gtk_widget_of(cell), node, shown);
}

}  // namespace zun_toolkit_gtk
