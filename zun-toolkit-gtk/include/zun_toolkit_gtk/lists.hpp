#pragma once

// Lists ("zun.list") and tree lists ("zun.tree"): what the framework's changes do to a list
// widget's state (ListState and TreeState, widget_state.hpp). Row changes are queued and applied
// to the list's model by one idle splice; selections, expansion, tree model rebuilds and scroll
// targets are applied from idle callbacks too, never inside a GTK emission or a framework update,
// with the state's syncing flag raised so that GTK's own notifications are not reported back.
// A widget without a list (respectively tree) state ignores them all.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/list.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/props.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

class GtkBackend;

// --- flat lists ---

// One splice of a list's model: `removed` rows out at `position`, then `added` rows in there.
// Every run made by coalesce_list_deltas is either a removal or an insertion.
struct SpliceRun {
  std::uint32_t position = 0;
  std::uint32_t removed = 0;
  std::uint32_t added = 0;
  friend bool operator==(const SpliceRun&, const SpliceRun&) = default;
};

// Turns row deltas (kind 0 insert at first, 1 remove at first, 2 move from first to second),
// applied one after the other to the `shown` rows, into few splice runs: adjacent inserts and
// removals merge into one run, a move onto itself is skipped. None when a delta names a row
// outside the rows there are at that point (or beyond 32 bits), or when the rows left differ from
// the source's count; the caller then reloads.
std::optional<std::vector<SpliceRun>> coalesce_list_deltas(
    std::uint32_t shown, const std::vector<zun_core::tree::RowDelta>& deltas,
    std::uint64_t source_rows);

// Builds a "zun.list": a list view of one empty string per row, each row a cell into which the
// row source binds the row's content, in a vertically scrolling window, which is answered (a
// floating reference) and under which the list's state is recorded. Row changes, selections and
// scroll targets then come through the calls below.
GtkWidget* create_list(const zun_spec::ListProps& props, std::uint64_t node);

// The row style sheets, each added once per thread to the default display (nothing without one;
// the next list tries again).
void install_list_row_css();
void install_list_separator_css();

// The list item factory's closures: setup gives the item a cell; bind records the cell's row,
// sets the row's flags and has the row source bind the row into the cell (rows at or past the
// source's count, and lists without a row source, bind nothing); unbind and teardown tell the row
// source the cell is free, respectively gone.
void list_cell_setup(const std::shared_ptr<ListState>& list, GtkListItem* item);
void list_cell_bind(ListState& list, GtkListItem* item);
void list_cell_unbind(ListState& list, GtkListItem* item);
void list_cell_teardown(ListState& list, GtkListItem* item);

// The bound list items that still exist, by position (the order of equal positions kept).
std::vector<GRef<GtkListItem>> bound_list_items(const ListState& list);

// Binds every given item's row again (items in position order): its cell's position, its flags,
// the row source's bind and the cell's size callbacks. Items at invalid positions or at or past
// the source's count, and items without a cell, are left alone; nothing without a row source.
void rebind_list_rows(const std::vector<GRef<GtkListItem>>& items, std::uint64_t source_rows,
                      const std::shared_ptr<const zun_core::list::ListBinding>& source);

// Rows that are no ordinary items (decoration rows, else section headers) can be neither selected
// nor activated nor focused. Without either predicate the item is left as it is.
void set_list_item_flags(GtkListItem* item, const zun_core::list::ListBinding& rows,
                         std::uint64_t row);

// Brings the row into view with the toolkit's own scroll-to (compat::list_view_scroll_to); false
// for positions of 2^32 and above or when the toolkit has no way to.
bool resolve_list_scroll_to(GtkListView* view, std::uint64_t position);

// Keeps the first fully visible row where it is while the rows above it change: scrolls to it as
// resolve_list_scroll_to does. Nothing when the list is scrolled to its end.
void anchor_list_first_visible_row(ListState& list);

// Where a bound row is: the item's position and its row widget's top and height in the reference
// widget's coordinates. None for an item that is gone, at an invalid position, without a cell, or
// whose row widget is hidden or cannot be placed.
struct ListRowGeometry {
  std::uint32_t position = 0;
  double top = 0.0;
  double height = 0.0;
};
std::optional<ListRowGeometry> list_row_geometry(const WeakRef<GtkListItem>& item,
                                                 GtkWidget* reference);

// A bound row's frames: its row widget's and its cell's bounds in the reference's coordinates.
struct ListRowFrames {
  std::uint32_t position = 0;
  graphene_rect_t row{};
  graphene_rect_t cell{};
};
std::optional<ListRowFrames> list_row_frames(const WeakRef<GtkListItem>& item,
                                             GtkWidget* reference);

// The geometry of every bound row, in the list view's coordinates.
std::vector<ListRowGeometry> bound_row_geometry(const ListState& list);

// What a painted list reports: the rows at least partly in view (or, when no bound row is and
// every row is the same height, the rows the average height puts there) to the row source's
// visible-range callable, once after each change or scroll. Runs after each paint of the list.
void report_list_visible_range(ListState& list);

// What a row glide reads of a list: whether its rows are section headers of their own height
// (the second row predicate), and the height of the pinned section header above a row (0: no
// pinned headers are shown).
bool list_has_section_headers(const ListState& list);
double pinned_header_height_above(const ListState& list, std::uint64_t row);

// Queues row changes (none: a reload, which drops every delta queued before or after it until
// the splice runs) and schedules the splice when none is scheduled yet.
void queue_list_deltas(const std::shared_ptr<ListState>& list,
                       std::optional<std::vector<zun_core::tree::RowDelta>> deltas);

// Applies what is queued: the deltas as few splice runs when they fit the rows shown and leave as
// many rows as the row source has, else (with a warning) a reload to the source's row count that
// keeps the scroll offset unless a glide runs. One run leaves the rows to GTK and only refreshes
// the cells' positions; more runs, and a reload, bind every bound row again. The remembered
// selection survives, the framework's pending one first.
void apply_list_splice(ListState& list);

// The framework's selection: the first of the rows (none, or a row above the 32-bit range, selects
// nothing), applied from an idle callback.
void set_list_selection(const std::shared_ptr<ListState>& list,
                        const std::vector<std::uint64_t>& rows);

// What a row glide reads of the list (scroll::RowGlideList): its display rows; whether a splice
// waits or is not painted yet; a layout generation that changes with every splice and every row
// bound or unbound; the geometry of a bound row in the list view; whether every row has the
// list's exact height (exact rows without section headers); the toolkit's own scroll to a row;
// the pinned-header height above a row (pinned_header_height_above), so that a row glided to the
// start ends just below the pinned header; and, once a glide has come to rest, the anchoring of
// the first visible row. It holds the list weakly: a list that went has no rows.
std::shared_ptr<scroll::RowGlideList> row_glide_list(const std::shared_ptr<ListState>& list);

// Starts a row glide of the list's scrolled window toward the request's display row (its end
// without one), aligned as its position byte says (0 nearest, 1 start, 2 centre, 3 end; other
// values nearest) and animated when asked. False when the list or its scrolled window went.
bool start_list_glide(const std::shared_ptr<ListState>& list,
                      const zun_core::tree::ListScrollRequest& request);

// The framework's row source in place of the previous one, then a reload. Without a list state
// the source is dropped.
void set_list_row_source(GtkBackend& backend, GtkWidget* widget,
                         std::shared_ptr<const zun_core::list::ListBinding> source);

// Hands the scroll request to the list's row glide (start_list_glide); false when the widget has
// no list state (the element tree then sends it as a list update).
bool glide_list(GtkBackend& backend, GtkWidget* widget,
                const zun_core::tree::ListScrollRequest& request);

// A list update of the element tree (the widget's list state; nothing without one).
void update_list(GtkWidget* widget, const zun_core::tree::ListUpdate& update);

// --- row reordering (lists built reorderable) ---

// The node a list or tree row cell shows, as the element tree tells it at bind (shown) and at
// unbind or when the cell node goes (not shown: the entry goes only while it names that node).
// The cell's entry in the node-id table is what its row drag carries.
void record_row_cell_node(GtkWidget* cell, NodeId node, bool shown);

// "prepare" of a row cell's drag source: nothing (no drag) for a cell without a node id or a
// display row, or for a decoration row or section header; else the drag state records this
// list, the node id and the row, the cell becomes the drag icon held at (x, y), and the drag
// carries the node id as a uint64 value.
GdkContentProvider* list_row_drag_prepare(ListState& list, GtkDragSource* source, GtkWidget* cell,
                                          double x, double y);
// "drag-end": no row drag is in progress any more.
void list_row_drag_end();
// Where a row dragged from this same list would go when dropped at y (the list view's
// coordinates): the row source's answer for the dragged row and the row under y; none while no
// drag from this list is in progress, without a mapping or rows, or when the source refuses.
std::optional<std::int64_t> list_drop_row(ListState& list, double y);
// The drop target's "motion" (move over a row that takes the drop, else no action) and "drop":
// the dragged row moves to the target unless that is its own place; false refuses the drop.
GdkDragAction list_drop_motion(ListState& list, double y);
bool list_drop(ListState& list, double y);

// --- pinned section headers (lists built with pinned headers) ---

// The overlay over the list's scrolled window with the header's backdrop and the pinned cell,
// which shows a copy of the section header of the rows at the top; records it in the list state.
GtkWidget* build_pinned_header_overlay(const std::shared_ptr<ListState>& list,
                                       GtkWidget* scrolled_window);
// Where the backdrop and the pinned cell go now: out of view without a section-header
// predicate, hidden above the top while no header is above the top row or the header is itself
// fully in view (a bind of the header row is asked for when the cell shows another), else at
// the top, pushed up by the next header below.
PinnedLayout pinned_header_layout(PinnedHeaderRecord& record);
// After a change of the rows: the pinned cell counts as unbound and the header is searched anew.
void refresh_pinned_header(PinnedHeaderRecord& record);
void queue_pinned_header_refresh(const std::shared_ptr<ListState>& list);

// Undoes what a list state holds on the widget's removal: its own callable runs, its signal
// connection (the frame clock's paint report) is cut and the list view leaves every per-widget
// table.
void release_list_state(ListState& list);

// Whether no list of the thread is still settling: a list with a visible-range callable whose view
// is mapped settles while a splice is scheduled, or while its visible range is due and can be
// reported (it has rows and a page; at most 30 paints are waited for). A list that waits for a
// report gets a redraw, so that the next paint reports.
bool lists_settled();

// --- tree lists ---

// The key a tree row's item holds as decimal text: at most 20 digits after an optional "+";
// none for anything else or a key above the 64-bit range.
std::optional<std::uint64_t> tree_row_key(GtkTreeListRow* row);

// A new list of the decimal keys of the parent's children (none: the top level), in order.
GtkStringList* tree_child_keys(const zun_core::tree_driver::TreeBinding& callbacks,
                               std::optional<std::uint64_t> parent);

// The framework's callbacks in place of the previous ones, then a rebuild of the tree model from
// an idle callback. Without a tree state the callbacks are dropped.
void set_tree_callbacks(GtkBackend& backend, GtkWidget* widget,
                        std::shared_ptr<const zun_core::tree_driver::TreeBinding> callbacks);

// Builds the tree's model anew from its callbacks (each row's children on demand) and sets it on
// the list view, then brings expansion and selection back.
void rebuild_tree_model(TreeState& tree);

// Expands exactly the expandable rows whose keys are in the expanded set (rows that appear by an
// expansion are visited in the same pass). Nothing without a model.
void sync_tree_expansion(TreeState& tree);

// Selects exactly the rows whose keys are selected. Nothing without a model.
void sync_list_selection(TreeState& tree);

// Builds a "zun.tree": a list view over the tree model (set by the first rebuild) whose rows
// are expanders holding cells, in a vertically scrolling window, under which the tree's state is
// recorded. A right click or a long press opens the pressed row's context menu.
GtkWidget* create_tree(const zun_spec::ListProps& props, std::uint64_t node);

// The tree item factory: setup gives the item an expander holding a cell; bind points the
// expander at the row, and for a row with a key sets its flags, watches its expansion and binds
// the key into the cell; unbind undoes that.
void tree_cell_setup(GtkListItem* item);
void tree_cell_bind(TreeState& tree, GtkListItem* item);
void tree_cell_unbind(TreeState& tree, GtkListItem* item);

// The keys of the selected tree rows, in position order.
std::vector<std::uint64_t> read_list_selection(GtkSelectionModel* model);
// The user's selection and expansion, reported to the tree's node unless the backend itself is
// changing them; an expansion also changes the expanded set.
void report_tree_selection(TreeState& tree, GtkSelectionModel* model);
void report_tree_expansion(TreeState& tree, GtkTreeListRow* row);

// Opens the context menu of the row under (x, y) of the list view; nothing off the rows or
// without a context-menu callable.
void tree_long_press_pick(TreeState& tree, double x, double y);

// A tree update of the element tree (the widget's tree state; nothing without one).
void update_tree(GtkWidget* widget, const zun_core::tree::TreeUpdate& update);

}  // namespace zun_toolkit_gtk
