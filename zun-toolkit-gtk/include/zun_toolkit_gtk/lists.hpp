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
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

class GtkBackend;

// --- flat lists ---

// Queues row changes (none: a reload, which drops every delta queued before or after it until
// the splice runs) and schedules the splice when none is scheduled yet.
void queue_list_deltas(const std::shared_ptr<ListState>& list,
                       std::optional<std::vector<zun_core::tree::RowDelta>> deltas);

// Applies what is queued: the deltas row by row when they fit the rows shown and leave as many
// rows as the row source has, else (with a warning) a reload to the source's row count that keeps
// the scroll offset. The remembered selection survives, the framework's pending one first.
void apply_list_splice(ListState& list);

// The framework's selection: the first of the rows (none, or a row above the 32-bit range, selects
// nothing), applied from an idle callback.
void set_list_selection(const std::shared_ptr<ListState>& list,
                        const std::vector<std::uint64_t>& rows);

// Scrolls the list at once so that the display row is at the top, or to its end; rows are taken
// as all of one height, the model's average.
void scroll_list_toward(ListState& list, const zun_core::tree::ListScrollRequest& request);

// The framework's row source in place of the previous one, then a reload. Without a list state
// the source is dropped.
void set_list_row_source(GtkBackend& backend, GtkWidget* widget,
                         std::shared_ptr<const zun_core::list::ListBinding> source);

// Hands the scroll request to the list; false when the widget has no list state (the element
// tree then sends it as a list update).
bool glide_list(GtkBackend& backend, GtkWidget* widget,
                const zun_core::tree::ListScrollRequest& request);

// A list update of the element tree (the widget's list state; nothing without one).
void update_list(GtkWidget* widget, const zun_core::tree::ListUpdate& update);

// Undoes what a list state holds on the widget's removal: its own callable runs, its signal
// connection is cut and the list view leaves every per-widget table.
void release_list_state(ListState& list);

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

// A tree update of the element tree (the widget's tree state; nothing without one).
void update_tree(GtkWidget* widget, const zun_core::tree::TreeUpdate& update);

}  // namespace zun_toolkit_gtk
