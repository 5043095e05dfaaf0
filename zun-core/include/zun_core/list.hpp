#pragma once

// Lists: what the application describes a list with (ListDriver), the display rows the backend's
// list widget shows and their mapping to the driver's source items (ListRowModel), the callables
// the backend's list widget calls (ListBinding), and the scripted list and tree actions of the
// automation host.
//
// A list element ("zun.list") shows the items of a data source. With sections or decorations
// (a header, a footer, an empty-state row, spacers) the widget's rows are not the items: a
// section header or a footer takes a row of its own. Display rows are what the widget counts;
// source indices are what the driver counts. Everything here speaks source indices to the
// application and display rows to the backend.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/result.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::list {

// --- what the application gives ---

// The callables behind a row's content.
struct RowBuilder {
  // Makes the row's elements under the row's cell node; runs under the content's owner once the
  // row is mounted.
  std::function<void(tree::NodeId cell)> build;
  // When set, a recycled row keeps its elements and this points them at another item instead
  // (a source index for items and section headers, a row id for outline rows).
  std::function<void(std::uint64_t index)> rebind;
};

// What a content callable answers: the reactive owner the row's elements live under and the
// callables that make them.
struct RowContent {
  zun_reactive::OwnerKey owner{};
  std::shared_ptr<const RowBuilder> builder;
};

// The content of rows that show nothing: a fresh child owner of the current owner and a build
// that does nothing.
RowContent empty_row_content();

// The side of a row whose swipe actions are meant: the edge byte of a swipe offer and press.
inline constexpr std::uint8_t kSwipeLeading = 0;
inline constexpr std::uint8_t kSwipeTrailing = 1;

// One action a row offers for a swipe edge (kSwipeLeading or kSwipeTrailing).
struct SwipeAction {
  std::string label;
  friend bool operator==(const SwipeAction&, const SwipeAction&) = default;
};

// How the application describes a list. Shared and never changed once set on a list node.
// Optional callables are absent when empty; optional pairs are present or absent as a whole.
struct ListDriver {
  struct Reorder {
    // The accepted target source index for moving `from` towards `proposed`; negative refuses.
    std::function<std::int64_t(std::uint64_t from, std::uint64_t proposed)> target;
    // Moves the item in the data source.
    std::function<void(std::uint64_t from, std::uint64_t to)> commit;
  };
  struct Deletion {
    // Whether the item may be deleted.
    std::function<bool(std::uint64_t index)> guard;
    std::function<void(std::uint64_t index)> delete_item;
  };
  struct Swipe {
    std::function<std::vector<SwipeAction>(std::uint64_t index, std::uint8_t edge)> offer;
    std::function<void(std::uint64_t index, std::uint8_t edge, std::uint64_t action)> perform;
  };
  struct Sections {
    // Consecutive items with the same key form a section.
    std::function<std::uint64_t(std::uint64_t index)> section_key;
    // The header's content, given the source index of the section's first item.
    std::function<RowContent(std::uint64_t first_index)> header_content;
  };

  std::function<std::uint64_t()> count;
  std::function<std::uint64_t(std::uint64_t index)> item_key;
  std::function<RowContent(std::uint64_t index)> item_content;
  std::optional<Reorder> reorder;
  std::optional<Deletion> deletion;
  std::optional<Swipe> swipe;
  std::optional<Sections> sections;
  // Heights of a leading and a trailing spacer row; a spacer row exists when above 0.
  double top_inset = 0.0;
  double bottom_inset = 0.0;
  std::function<RowContent()> header;
  std::function<RowContent()> footer;
  // The row shown when the data source is empty.
  std::function<RowContent()> empty;
  // The application wants visible-range events, respectively scroll events, for the list.
  bool report_visible_range = false;
  bool report_scrolling = false;

  // --- read by the element tree's rows ---

  // Bound rows are measured again when the list's height changes, not only its width.
  bool remeasure_on_height_change = false;
  // Leading and trailing insets of the row cells, added to the cell's standard ones.
  double leading_inset = 0.0;
  double trailing_inset = 0.0;
  // Item rows are measured; else every item row is item_height tall.
  bool measure_items = true;
  double item_height = 0.0;

  // Whether the list has any decoration row: a spacer, a header, a footer or an empty state.
  bool has_decorations() const;
};

// --- display rows ---

enum class DisplayRowKind : std::uint8_t {
  kSectionHeader = 0,  // index: the source index of the section's first item
  kItem = 1,           // index: the item's source index
  kDecoration = 2,     // the decoration kind says which; index 0
  kNone = 255,         // a row that does not exist
};

struct DisplayRow {
  DisplayRowKind kind = DisplayRowKind::kNone;
  tree::RowKind decoration = tree::RowKind::kTopSpace;  // decoration rows only (kinds 0-4)
  std::uint64_t index = 0;
  friend bool operator==(const DisplayRow&, const DisplayRow&) = default;
};

struct ListSection {
  std::uint64_t header_row = 0;  // the display row of the section's header
  std::uint64_t id = 0;
  friend bool operator==(const ListSection&, const ListSection&) = default;
};

// The display rows of one build and their mapping to the source items.
struct DisplayRows {
  std::vector<DisplayRow> rows;
  std::vector<std::uint64_t> item_rows;  // per source index, the display row of that item
  std::vector<ListSection> sections;     // in display order
};

// The display-row model of a list that needs one (sections or decorations), rebuilt lazily:
// every query first refreshes it. Each list has its own guard; replacing one while it is read is
// a broken rule (it happens only through re-entrant callbacks).
struct ListRowModel {
  explicit ListRowModel(std::shared_ptr<const ListDriver> driver) : driver(std::move(driver)) {}
  ListRowModel(const ListRowModel&) = delete;
  ListRowModel& operator=(const ListRowModel&) = delete;

  std::shared_ptr<const ListDriver> driver;
  zun::GuardedCell<std::vector<DisplayRow>> rows;
  zun::GuardedCell<std::vector<std::uint64_t>> item_rows;
  zun::GuardedCell<std::vector<ListSection>> sections;
  // The next query rebuilds.
  bool stale = true;
};

// Whether a driver needs a display-row model: with sections or any decoration row.
bool needs_row_model(const ListDriver& driver);

// The id of a section with this key that is the occurrence-th (from 0) section with that key in
// one build: ROTL64(key ^ occurrence * 0x9E3779B97F4A7C15, 29) ^ 0xD1B54A32D192ED03.
std::uint64_t section_id(std::uint64_t key, std::uint64_t occurrence);

// Lays out the display rows for `count` source items: top spacer, header, empty state (only
// without items), the items (with a header row before each section), footer, bottom spacer.
// The section key callable is called once per item, in order.
DisplayRows build_display_rows(const ListDriver& driver, std::uint64_t count);

// Rebuilds the model when it is stale or the driver's count differs from the count of the last
// build; a change of the items that keeps their count is seen once the model is marked stale.
void refresh_rows(ListRowModel& model);

std::uint64_t display_row_count(ListRowModel& model);
// A copy of the row; kind kNone when out of range.
DisplayRow display_row_at(ListRowModel& model, std::uint64_t row);
// The row that shows the item; none when the index is not below the count of the last build.
std::optional<std::uint64_t> display_row_of_item(ListRowModel& model, std::uint64_t index);
// The first decoration row of that kind.
std::optional<std::uint64_t> decoration_row(ListRowModel& model, tree::RowKind decoration);
// The id of the section whose header is at the row.
std::optional<std::uint64_t> section_id_at(ListRowModel& model, std::uint64_t row);
// The row of source item 0 when there are items; else the first footer or bottom-spacer row;
// else the display row count.
std::uint64_t first_item_row(ListRowModel& model);

// The display rows of the first and the last item of an item row's section, and the offset from
// source index to display row (the same for every item of a section).
struct SectionRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const SectionRange&, const SectionRange&) = default;
};
// None for rows that are no item rows and for out-of-range rows.
std::optional<SectionRange> section_range_of_row(ListRowModel& model, std::uint64_t row);
// The row clamped into [first, last]; a range with first above last is a broken rule.
std::uint64_t clamp_to_section(const SectionRange& range, std::uint64_t row);

inline constexpr const char* kEmptySectionRange = "zun_core::list: an empty section range";

// The source indices of the item rows among the display rows, in order (negative, non-item and
// out-of-range rows are left out).
std::vector<std::uint64_t> selection_to_items(const std::vector<std::int64_t>& rows,
                                              ListRowModel& model);

// --- the per-thread registries ---

// A handler that takes over the scripted reorders of one list node: (from, to) -> the final
// source index or an error text.
using ReorderResult = zun::Result<std::uint64_t, std::string>;
using ReorderHandler = zun::SharedFn<ReorderResult(std::uint64_t from, std::uint64_t to)>;

struct ListsBlock {
  // The row models by list node (wire form of the NodeId); the tree's list entry and the
  // binding's callables hold the models, the registry only sees them.
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::weak_ptr<ListRowModel>>> models;
  zun::GuardedCell<std::unordered_map<std::uint64_t, ReorderHandler>> reorder_handlers;
};

// A stale model for the driver, registered under the node.
std::shared_ptr<ListRowModel> new_list_rows(std::uint64_t node,
                                            std::shared_ptr<const ListDriver> driver);
// Drops the entries whose model is gone, then registers the model under the node (in place of
// an earlier one).
void register_list_rows(std::uint64_t node, const std::shared_ptr<ListRowModel>& model);
void prune_list_rows();
// The node's model while it exists.
std::shared_ptr<ListRowModel> lookup_list_rows(std::uint64_t node);

// Installs (or, with an empty handler, removes) the node's reorder handler.
void set_reorder_handler(std::uint64_t node, ReorderHandler handler);
ReorderHandler reorder_handler_for(std::uint64_t node);

// The event to post for a list event of the backend. With a model registered for the node, a
// selected or activated display row becomes its item's source index (a row that shows no item
// drops the event: none), and a list of selected rows keeps its items' source indices. Other
// events, and events of lists without a model, pass unchanged.
std::optional<NativeEvent> remap_list_event(std::uint64_t node, NativeEvent event);

// --- the binding handed to the backend ---

// What the backend reports of the rows it shows.
struct VisibleRows {
  std::uint64_t first = 0;  // display rows
  std::uint64_t last = 0;
  double offset = 0.0;
};

// The row-height answer: the row handle asked about and its height.
using RowHeight = std::pair<Widget, double>;

// The callables the backend's list widget calls, in display rows. A row handle is the widget of
// one native row; the tree keys the row's record by its identity (row_handle). Optional members
// are empty when absent.
struct ListBinding {
  std::function<std::uint64_t()> row_count;
  std::function<std::uint64_t(std::uint64_t row)> row_key;
  std::function<void(std::uint64_t row, const Widget& handle)> bind_row;
  // bind_row for a row bound only to be measured: its identifiers stay parked.
  std::function<void(std::uint64_t row, const Widget& handle)> bind_row_sized;
  // Answers whether the tree was there to handle it.
  std::function<bool(const Widget& handle)> unbind_row;
  std::function<void(const Widget& handle)> remove_row;
  std::function<bool(const Widget& handle, double width)> set_row_width;
  std::function<RowHeight(const Widget& handle)> row_height;
  // With report_visible_range.
  std::function<void(std::uint64_t row, double offset)> report_position;
  std::function<void(const VisibleRows& rows)> report_range;
  // With report_scrolling.
  std::function<void()> notify_scrolled;
  // With a model: the rows the backend keeps from being selected or activated.
  std::function<bool(std::uint64_t row)> is_decoration_row;
  std::function<bool(std::uint64_t row)> is_section_header_row;
  // With reorder; the target is a display row, negative refusing.
  std::function<std::int64_t(std::uint64_t from, std::uint64_t proposed)> reorder_target;
  std::function<void(std::uint64_t from, std::uint64_t to)> reorder_commit;
  // With deletion and without sections.
  std::function<bool(std::uint64_t row)> can_delete_row;
  std::function<void(std::uint64_t row)> delete_item;
  // With swipe.
  std::function<std::vector<SwipeAction>(std::uint64_t row, std::uint8_t edge)> swipe_offer;
  std::function<void(std::uint64_t row, std::uint8_t edge, std::uint64_t action)> swipe_perform;
};

// The identity of a native row object, by which the tree keys its row records.
std::uint64_t row_handle(const Widget& handle);

// The binding of a list node's driver (and its model, when it has one).
ListBinding build_list_binding(tree::NodeId list, std::shared_ptr<const ListDriver> driver,
                               std::shared_ptr<ListRowModel> model);

// --- scripted actions (source indices; the errors are the automation replies' texts) ---

using ActionResult = zun::Result<void, std::string>;

// Deletes the item through the driver's deletion pair, after its guard; reloads the list.
ActionResult delete_row(tree::NodeId node, std::uint64_t index);
// Moves the item through the driver's reorder pair (or the node's reorder handler); answers the
// final source index. A sectioned list keeps the item in its section.
ReorderResult reorder_row(tree::NodeId node, std::uint64_t from, std::uint64_t to);
// Presses the row's swipe action, after checking its label when one is expected; answers the
// pressed action's label.
zun::Result<std::string, std::string> press_swipe_action(
    tree::NodeId node, std::uint64_t index, std::uint8_t edge, std::uint64_t action,
    std::optional<std::string_view> expected_label);
// Moves a row of a tree element through its driver's moving pair, after its guard.
ActionResult move_tree_node(tree::NodeId node, std::uint64_t row,
                            std::optional<std::uint64_t> parent,
                            std::optional<std::uint64_t> position);
// The driver of a tree element, or null: the automation host resolves row ids through it before
// a move.
std::shared_ptr<const tree_driver::TreeDriver> tree_driver_of(tree::NodeId node);

}  // namespace zun_core::list
