// The Tree interface's list and outline operations: drivers, row cells and their records, list
// updates, the selection and option of a list widget, and scrolling to a target or a node.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/appearance.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/list.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_reactive/runtime.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

// A list cell: its children fill it inside the insets it was made with, and it is at least the
// insets' minimum height tall.
class ListCellBehavior final : public LayoutBehavior {
 public:
  explicit ListCellBehavior(CellInsets insets) : insets_(insets) {}

  // The width is the proposed one when there is one, otherwise the widest child plus the insets. A
  // proposed height only limits what the children are offered; the result follows the content.
  // With insets of 16 left and right and 4 above and below, a minimum height of 44 and a proposed
  // width of 300, the children are offered 268; a child 20 tall gives 20 + 8 = 28, so the cell
  // becomes 300 by 44.
  Size measure(LayoutContext& cx, const std::vector<NodeId>& children,
               const SizeProposal& proposal) const override {
    const double horizontal = insets_.leading + insets_.trailing;
    const double vertical = insets_.top + insets_.bottom;
    SizeProposal inner;
    // Clamped so that a proposal smaller than the insets offers 0 and not a negative size. A
    // missing proposal stays missing for the children as well.
    if (proposal.width) inner.width = std::max(0.0, *proposal.width - horizontal);
    if (proposal.height) inner.height = std::max(0.0, *proposal.height - vertical);
    Size content;
    for (NodeId child : children) {
      // The children lie on top of each other and are not stacked, so the largest width and the
      // largest height count, not their sums.
      Size s = cx.measure_child(child, inner);
      content.width = std::max(content.width, s.width);
      content.height = std::max(content.height, s.height);
    }
    return Size{proposal.width.value_or(content.width + horizontal),
                std::max(content.height + vertical, insets_.min_height)};
  }
  // Gives every child the same rectangle, matching the overlaid measuring above. It is in the
  // cell's own coordinates, so only the size of the bounds is used and not their origin.
  void arrange(LayoutContext& cx, const std::vector<NodeId>& children,
               const Rect& bounds) const override {
    const Rect inner{insets_.leading, insets_.top,
                     std::max(0.0, bounds.width - insets_.leading - insets_.trailing),
                     std::max(0.0, bounds.height - insets_.top - insets_.bottom)};
    for (NodeId child : children)
      cx.place_child(child, inner);
  }
  bool passes_label_metrics() const override { return false; }
  std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                 double) const override {
    return std::nullopt;
  }

 private:
  CellInsets insets_;
};

// Row kinds that reuse each other's cells: items, section headers, and each decoration alone.
bool same_cell_class(RowKind a, RowKind b) {
  // Items are class 0, section headers class 1 and the remaining kinds class 2. Class 2 lumps
  // different decorations together, so there the kinds must be equal too: kFill matches kFill but
  // no other decoration.
  auto cell_class = [](RowKind k) {
    return k == RowKind::kItem ? 0 : k == RowKind::kSectionHeader ? 1 : 2;
  };
  return cell_class(a) == cell_class(b) && (cell_class(a) != 2 || a == b);
}

// A parentless cell node for a row widget, owned by a new child of the current owner.
NodeId insert_cell(ElementTree& tree, Widget widget,
                   std::shared_ptr<const LayoutBehavior> behavior) {
  Node cell("zun.list_cell", std::move(behavior), LayoutProps{}, false,
            zun_reactive::new_child_owner());
  // Set before the insertion, so the cell is not in the tree without its widget, and
  // tell_cell_node finds it right afterwards.
  cell.widget = std::move(widget);
  return insert_node(tree, std::move(cell));
}

// Tells the backend that the row cell's widget shows the cell node (shown) or no longer does.
void tell_cell_node(ElementTree& tree, NodeId cell, bool shown) {
  const Node* node = tree.nodes.get(cell);
  if (!node || !node->widget) return;
  // The widget is copied out of the node before the call, because the backend receives the tree
  // and the node pointer might not outlive changes to it. The other operations that call the
  // backend follow the same pattern.
  const Widget widget = node->widget;
  tree.backend->set_row_cell_node(tree, widget, cell, shown);
}

// Disposes the content of a row record that goes: its owner, and its cell with everything under
// it.
void dispose_row(ElementTree& tree, const RowRecord& record) {
  // The owner goes first, while the cell's nodes are still in the tree. Callers take the record
  // out of the row map before they call this, so code that runs during the disposal does not find
  // a half-disposed row there.
  zun_reactive::dispose_owner(record.owner);
  detach_node(tree, record.cell);
}

// A record replaced by new content for the same row: the old content's owner goes, and so do its
// elements (the cell's children, or the whole cell when the new record names another one).
void dispose_replaced(ElementTree& tree, const RowRecord& old, const RowRecord& fresh) {
  // An owner carried over to the new record is still in use and must survive. Binding a row again
  // with the same owner, cell and content therefore disposes nothing.
  if (old.owner != fresh.owner) zun_reactive::dispose_owner(old.owner);
  if (old.cell != fresh.cell) {
    detach_node(tree, old.cell);
    return;
  }
  // Same cell and same content: the children under the cell still belong to the row.
  if (old.content == fresh.content) return;
  const Node* cell = tree.nodes.get(old.cell);
  if (!cell) return;
  // Every child the cell has at this point goes, so elements of the new content may be added only
  // after the row is bound. The list is copied because detaching a child can change the cell's own
  // list during the loop.
  for (NodeId child : std::vector<NodeId>(cell->children))
    detach_node(tree, child);
}

// Records a row bound to new content in place of its earlier record, whose content goes (a host
// without an entry only releases the content).
template <class State, class Fill>
void bind_row(ElementTree& tree, std::unordered_map<NodeId, std::shared_ptr<State>>& drivers,
              NodeId host, std::uint64_t row, NodeId cell, list::RowContent content, Fill fill) {
  auto entry = drivers.find(host);
  if (entry == drivers.end()) return;
  // This copy keeps the state alive to the end of the function, even if the disposal below leads
  // to the host's entry being replaced.
  std::shared_ptr<State> state = entry->second;
  // The record type comes from the state's own map, so one template serves list rows and outline
  // rows. The record starts fresh: a width, a height or a sizing mark of the earlier record does
  // not carry over.
  typename decltype(State::rows)::mapped_type record;
  record.cell = cell;
  record.owner = content.owner;
  record.content = std::move(content.builder);
  fill(record);
  std::optional<decltype(record)> old;
  if (auto it = state->rows.find(row); it != state->rows.end()) old = std::move(it->second);
  // The new record is in the map before the old content is disposed, so a lookup made during the
  // disposal finds the new content.
  state->rows[row] = record;
  if (old) dispose_replaced(tree, *old, record);
}

// Drops every row of an entry that is replaced or goes.
template <class State>
void dispose_rows(ElementTree& tree, const std::shared_ptr<State>& state) {
  if (!state) return;
  // The rows are moved out before the first one is disposed, so the loop does not run over a map
  // that a disposal might change.
  auto rows = std::move(state->rows);
  // A moved-from map is valid but its contents are unspecified; clearing makes it surely empty.
  state->rows.clear();
  for (const auto& [handle, record] : rows)
    dispose_row(tree, record);
}

// Removes the entry and hands it to the caller, or returns a default value when the key is absent.
// For the driver maps that is a null pointer, which dispose_rows accepts.
template <class Map>
auto take_entry(Map& map, NodeId key) {
  typename Map::mapped_type value;
  if (auto it = map.find(key); it != map.end()) {
    value = std::move(it->second);
    map.erase(it);
  }
  return value;
}

// An update for a list without a widget is dropped, not queued. The last argument is the
// transition, and list updates carry none.
void send_list_update(ElementTree& tree, NodeId list, ListUpdate update) {
  if (Widget widget = widget_of(tree, list))
    tree.backend->update_piece(tree, widget, "zun.list", std::move(update), std::nullopt);
}

void send_tree_update(ElementTree& tree, NodeId outline, TreeUpdate update) {
  if (Widget widget = widget_of(tree, outline))
    tree.backend->update_piece(tree, widget, "zun.tree", std::move(update), std::nullopt);
}

// The reload of operations 150 and 152: the model is rebuilt at its next query, the widget gets
// the update, and the empty state is tracked (scrolling to the empty-state row once when the list
// has just become empty).
void reload(ElementTree& tree, NodeId list, ListUpdate update) {
  auto entry = tree.list_drivers.find(list);
  if (entry == tree.list_drivers.end()) return;
  std::shared_ptr<ListDriverState> state = entry->second;
  // Marked before the update is sent, so that a row query made while the backend handles the
  // update already rebuilds the model.
  if (state->model) state->model->stale = true;
  send_list_update(tree, list, std::move(update));
  const list::ListDriver& driver = *state->driver;
  // A driver without an empty state has no such row to scroll to; the flag is reset so that it
  // says nothing about an earlier count.
  if (!driver.empty) {
    state->empty = false;
    return;
  }
  const bool was_empty = state->empty;
  // A driver without a count function counts as having no items.
  state->empty = (driver.count ? driver.count() : 0) == 0;
  // Only the change from filled to empty scrolls. Going from 3 items to 0 scrolls once; a further
  // reload at 0 finds was_empty set and leaves the position alone; going to 2 items clears the
  // flag, so the next time the list empties it scrolls again.
  if (state->empty && !was_empty && state->model) {
    if (std::optional<std::uint64_t> row = list::decoration_row(*state->model, RowKind::kFill))
      scroll_list_to(tree, list, ListScrollRequest{true, *row, false, 0});
  }
}

}  // namespace

// --- 140-153: lists ---

void ElementTreeOps::set_list_driver(NodeId node, std::shared_ptr<const list::ListDriver> driver) {
  // A null driver is ignored and leaves the present one in place; it does not remove it.
  if (!driver || !tree.nodes.contains(node)) return;
  std::shared_ptr<list::ListRowModel> model;
  // Only some drivers need a row model, which maps items to displayed rows around headers and
  // decorations. Without one, an item's index is its row, and the other operations test the model
  // pointer to tell the two cases apart.
  if (list::needs_row_model(*driver)) model = list::new_list_rows(node.to_u64(), driver);
  auto state = std::make_shared<ListDriverState>();
  state->driver = driver;
  state->model = model;
  // The old entry must leave the map before the emplace below, which would keep an existing entry
  // and drop the new state. Its rows are disposed here too, since their content came from the old
  // driver.
  dispose_rows(tree, take_entry(tree.list_drivers, node));
  tree.list_drivers.emplace(node, state);
  // The binding reaches the widget only after the new entry is registered, so cells requested in
  // response are looked up in the new state. The state took its own copy of the driver above,
  // which is why the pointers can be moved here.
  auto binding = std::make_shared<const list::ListBinding>(
      list::build_list_binding(node, std::move(driver), std::move(model)));
  if (Widget widget = widget_of(tree, node))
    tree.backend->set_list_row_source(tree, widget, std::move(binding));
}

// Returns the row's existing cell with its content, or a new cell with null content. Null content
// tells the caller that the row still has to be bound: a new cell has no record until
// bind_list_row stores one. An unregistered list gives an empty RowCell.
RowCell ElementTreeOps::list_cell(NodeId list, std::uint64_t row, Widget cell_widget,
                                  RowKind row_kind, std::uint64_t item_key) {
  auto entry = tree.list_drivers.find(list);
  if (entry == tree.list_drivers.end()) return RowCell{};
  std::shared_ptr<ListDriverState> state = entry->second;
  if (auto it = state->rows.find(row); it != state->rows.end()) {
    ListRowRecord& record = it->second;
    // This holds only for equal kinds, so the record's kind needs no update, while the item key
    // may have changed and is stored again.
    if (same_cell_class(record.kind, row_kind)) {
      record.bound = true;
      record.item_key = item_key;
      // A row marked by park_list_row serves for sizing only: its ids stay parked and the backend
      // is not told that the cell is shown.
      if (!record.sizing_only) {
        unpark_ids(tree, record.cell);
        tell_cell_node(tree, record.cell, true);
      }
      return RowCell{record.content, record.cell};
    }
    // The cell has the wrong kind and cannot be reused. The record is moved out before the erase,
    // which ends the life of the reference, and is disposed after it.
    ListRowRecord gone = std::move(record);
    state->rows.erase(it);
    dispose_row(tree, gone);
  }
  // The insets depend on the row kind and are fixed when the cell is made, which is why a cell
  // does not change from one kind to another.
  auto behavior = std::make_shared<const ListCellBehavior>(cell_insets(tree, list, row_kind));
  const NodeId cell = insert_cell(tree, std::move(cell_widget), std::move(behavior));
  tell_cell_node(tree, cell, true);
  return RowCell{nullptr, cell};
}

// Completes what list_cell began: from here on the row has a record and list_cell can reuse it.
// The kind stored here decides whether it may, and the item key lets scroll_reveal find the row
// again after items have moved.
void ElementTreeOps::bind_list_row(NodeId list, std::uint64_t row, NodeId cell,
                                   list::RowContent content, RowKind row_kind,
                                   std::uint64_t item_key) {
  bind_row(tree, tree.list_drivers, list, row, cell, std::move(content),
           [&](ListRowRecord& record) {
             record.item_key = item_key;
             record.bound = true;
             record.kind = row_kind;
           });
}

void ElementTreeOps::measure_list_row(NodeId list, std::uint64_t row) {
  // The qualified name is needed, because inside the class the plain name finds this member and
  // would call itself.
  zun_core::tree::measure_list_row(tree, list, row);
}

// A new width is measured before it is recorded, so that the measurement sees it change and
// invalidates the row's subtree; rows that are not measured now (unbound ones) keep it too.
void ElementTreeOps::set_list_row_width(NodeId list, std::uint64_t row, double width) {
  zun_core::tree::measure_list_row(tree, list, row, width);
  // The record is looked up after the measuring and not before, so the pointer does not have to
  // survive it.
  if (RowRecord* record = find_row(tree.list_drivers, list, row)) record_width(*record, width);
}

// An unbound row reports 0 even though its record still exists.
double ElementTreeOps::list_row_height(NodeId list, std::uint64_t row) {
  const ListRowRecord* record = find_row(tree.list_drivers, list, row);
  return record && record->bound ? known_height(*record) : 0.0;
}

// The handles come in the order of the row map, which need not be the order on screen.
std::vector<std::uint64_t> ElementTreeOps::bound_row_handles(NodeId list) {
  std::vector<std::uint64_t> out;
  if (auto it = tree.list_drivers.find(list); it != tree.list_drivers.end()) {
    for (const auto& [handle, row] : it->second->rows) {
      if (row.bound) out.push_back(handle);
    }
  }
  return out;
}

// The record, the cell and its content stay, so list_cell can take the row up again without
// building it anew. The height is forgotten because the row may come back with another item. Use
// remove_list_row to dispose the content.
void ElementTreeOps::unbind_list_row(NodeId list, std::uint64_t row) {
  ListRowRecord* record = find_row(tree.list_drivers, list, row);
  if (!record) return;
  record->bound = false;
  record->height_known = false;
  park_ids(tree, record->cell);
  tell_cell_node(tree, record->cell, false);
}

void ElementTreeOps::remove_list_row(NodeId list, std::uint64_t row) {
  auto it = tree.list_drivers.find(list);
  if (it == tree.list_drivers.end()) return;
  auto r = it->second->rows.find(row);
  if (r == it->second->rows.end()) return;
  ListRowRecord record = std::move(r->second);
  it->second->rows.erase(r);
  dispose_row(tree, record);
}

// Unlike unbinding, this leaves the row bound: it still appears in bound_row_handles and still
// reports its height.
void ElementTreeOps::park_list_row(NodeId list, std::uint64_t row) {
  ListRowRecord* record = find_row(tree.list_drivers, list, row);
  if (!record) return;
  record->sizing_only = true;
  park_ids(tree, record->cell);
  tell_cell_node(tree, record->cell, false);
}

void ElementTreeOps::reload_list(NodeId list) {
  reload(tree, list, ListUpdate{ListUpdate::Reload{}});
}

// Takes deltas counted in items and turns them into displayed rows for splice_list.
void ElementTreeOps::update_list_items(NodeId list, std::vector<RowDelta> deltas) {
  auto entry = tree.list_drivers.find(list);
  if (entry == tree.list_drivers.end()) return;
  std::shared_ptr<ListDriverState> state = entry->second;
  const list::ListDriver& driver = *state->driver;
  // Item changes of a list with sections or an empty state move rows the deltas do not name.
  if (driver.sections || driver.empty) {
    reload_list(list);
    return;
  }
  if (state->model) {
    // The shift is read before splice_list marks the model stale. With one row above the first
    // item the shift is 1, so a delta at item 2 becomes a delta at row 3.
    const std::uint64_t shift = list::first_item_row(*state->model);
    for (RowDelta& delta : deltas) {
      delta.first += shift;
      // For kind 2 the second number is a row position as well and must move along; for the other
      // kinds it is left as it is.
      if (delta.kind == 2) delta.second += shift;
    }
  }
  splice_list(list, std::move(deltas));
}

// The deltas must already be in displayed rows. Going through reload also marks the model stale
// and tracks the empty state, as a full reload does.
void ElementTreeOps::splice_list(NodeId list, std::vector<RowDelta> deltas) {
  reload(tree, list, ListUpdate{ListUpdate::Splice{std::move(deltas)}});
}

// The records are copied into the result, so a caller may bind or remove rows while going through
// it.
std::vector<BoundRow> ElementTreeOps::bound_rows(NodeId list) {
  std::vector<BoundRow> out;
  if (auto it = tree.list_drivers.find(list); it != tree.list_drivers.end()) {
    for (const auto& [handle, row] : it->second->rows) {
      if (row.bound) out.push_back(BoundRow{row.content, handle, row.item_key, row.kind});
    }
  }
  return out;
}

// --- 167-169: scrolling, selection and option of a list widget ---

void ElementTreeOps::scroll_list_to_row(NodeId list, bool to_row, std::uint64_t row,
                                        std::uint8_t position, bool animated) {
  auto entry = tree.list_drivers.find(list);
  if (entry == tree.list_drivers.end()) return;
  std::shared_ptr<ListDriverState> state = entry->second;
  const std::uint64_t count = state->driver->count ? state->driver->count() : 0;
  if (count == 0) return;
  // Without a target row only the position counts; the 0 is a filler.
  if (!to_row) {
    scroll_list_to(tree, list, ListScrollRequest{false, 0, animated, position});
    return;
  }
  // The row is an item index, and one past the end goes to the last item: with 5 items, row 9
  // becomes 4. The subtraction cannot wrap, since a count of 0 has returned above. The model then
  // turns the index into a displayed row.
  std::uint64_t target = std::min(row, count - 1);
  if (state->model) target = list::display_row_of_item(*state->model, target).value_or(target);
  scroll_list_to(tree, list, ListScrollRequest{true, target, animated, position});
}

// The rows come in as item indices, but the widget counts displayed rows. With one header above
// the items, {0, 2} is sent as {1, 3}. Items the model has no row for are left out; without a
// model the indices go out unchanged.
void ElementTreeOps::set_list_selection(NodeId list, std::vector<std::uint64_t> rows) {
  if (auto entry = tree.list_drivers.find(list);
      entry != tree.list_drivers.end() && entry->second->model) {
    std::shared_ptr<list::ListRowModel> model = entry->second->model;
    std::vector<std::uint64_t> shown;
    for (std::uint64_t index : rows) {
      if (std::optional<std::uint64_t> row = list::display_row_of_item(*model, index))
        shown.push_back(*row);
    }
    rows = std::move(shown);
  }
  send_list_update(tree, list, ListUpdate{ListUpdate::Selection{std::move(rows)}});
}

// The option is not recorded in the tree, so one sent while the list has no widget is lost.
void ElementTreeOps::set_list_option(NodeId list, std::uint8_t option) {
  send_list_update(tree, list, ListUpdate{ListUpdate::Option{option}});
}

// --- 50, 51: scrolling to a target or to a node ---

bool ElementTreeOps::scroll_reveal(NodeId node, bool animated) {
  const Node* n = tree.nodes.get(node);
  // A node that has not been laid out has no rectangle to reveal.
  if (!n || !n->frame) return false;
  Rect rect = *n->frame;
  const bool animate = animated && !zun_core::reduced_motion();

  // Up to the nearest scroll view, moving the rectangle into each widget's coordinates on the way.
  NodeId top = node;
  // Has three states: empty when no scroll view was met, false when the nearest one has no widget,
  // and true when the request was sent to it. Only the empty state goes on to the list search
  // below.
  std::optional<bool> revealed;
  for_each_ancestor(tree, n->parent, [&](NodeId key, const Node& ancestor) {
    // Ends as the last ancestor visited, which for a node inside a row is the row's cell.
    top = key;
    if (ancestor.kind == "zun.scroll") {
      revealed = static_cast<bool>(ancestor.widget);
      if (ancestor.widget) {
        Widget widget = ancestor.widget;
        tree.backend->scroll_reveal(tree, widget, rect, animate);
      }
      return true;
    }
    // A frame at (5, 10) inside a widget at (20, 100) becomes (25, 110) one widget further up.
    // Ancestors without a widget add nothing, since frames are relative to the nearest ancestor
    // with one. The scroll view returned above, so its own origin is not added.
    if (ancestor.widget && ancestor.frame) {
      rect.x += ancestor.frame->x;
      rect.y += ancestor.frame->y;
    }
    return false;
  });
  if (revealed) return *revealed;

  // In a list row: scroll the list to the row that shows it.
  std::optional<NodeId> host = host_of(tree, top);
  if (!host) return false;
  // The lookups with at() throw on a missing key; they rely on host_of having found the cell's
  // place and on the place naming a registered list.
  const RowPlace& place = tree.row_places.at(top);
  // Only lists are scrolled to a row here; a node in an outline reports failure.
  if (place.outline) return false;
  std::shared_ptr<ListDriverState> state = tree.list_drivers.at(place.host);
  const ListRowRecord& record = state->rows.at(place.row);
  const RowKind kind = record.kind;
  const std::uint64_t key = record.item_key;
  const list::ListDriver& driver = *state->driver;
  list::ListRowModel* model = state->model.get();

  std::optional<std::uint64_t> row;
  if (kind == RowKind::kItem) {
    const std::uint64_t count = driver.count ? driver.count() : 0;
    // The record holds the item's key and not its index, so the driver is searched for it. With
    // keys 7, 9 and 12, key 9 gives index 1, and with one header above that is displayed row 2.
    // The first match wins for duplicate keys, and a driver without item_key finds nothing.
    for (std::uint64_t index = 0; index < count && driver.item_key; ++index) {
      if (driver.item_key(index) != key) continue;
      row = model ? list::display_row_of_item(*model, index) : std::optional<std::uint64_t>(index);
      break;
    }
  } else if (model) {
    // Headers and decorations exist only in the row model, so its displayed rows are searched. For
    // a section header the record's item key is the section's id; a decoration is found by its
    // kind.
    const std::uint64_t rows = list::display_row_count(*model);
    for (std::uint64_t r = 0; r < rows && !row; ++r) {
      if (kind == RowKind::kSectionHeader) {
        if (list::section_id_at(*model, r) == key) row = r;
      } else {
        const list::DisplayRow shown = list::display_row_at(*model, r);
        if (shown.kind == list::DisplayRowKind::kDecoration && shown.decoration == kind) row = r;
      }
    }
  }
  // The item or section has left the list since the row was bound.
  if (!row) return false;
  scroll_list_to(tree, place.host, ListScrollRequest{true, *row, animated, 0});
  return true;
}

bool ElementTreeOps::scroll_to(NodeId node, ScrollTarget target, bool animated) {
  // An element id is looked up through the whole tree, so the given node plays no part in this
  // case.
  if (const auto* id = std::get_if<ScrollTarget::ElementId>(&target.value)) {
    std::optional<NodeId> found = find_by_text(id->id);
    return found && scroll_reveal(*found, animated);
  }
  const Node* n = tree.nodes.get(node);
  if (!n) return false;
  if (n->kind == "zun.list") {
    auto entry = tree.list_drivers.find(node);
    if (entry == tree.list_drivers.end()) return false;
    std::shared_ptr<ListDriverState> state = entry->second;
    // With a model this counts displayed rows, headers and decorations included, and not just
    // items.
    const std::uint64_t rows = state->model           ? list::display_row_count(*state->model)
                               : state->driver->count ? state->driver->count()
                                                      : 0;
    const bool top = std::holds_alternative<ScrollTarget::Top>(target.value);
    const bool bottom = std::holds_alternative<ScrollTarget::Bottom>(target.value);
    // A list handles only the top and the bottom. With no rows either one counts as reached and
    // returns true without a request; another target returns false, whatever the row count.
    if (rows == 0 || !(top || bottom)) return rows == 0 && (top || bottom);
    // The top is a request for row 0 with position 1; the bottom is a request without a row and
    // with position 0.
    scroll_list_to(
        tree, node,
        ListScrollRequest{!bottom, 0, animated, top ? std::uint8_t{1} : std::uint8_t{0}});
    return true;
  }
  if (n->kind != "zun.scroll" || !n->widget) return false;
  Size content;
  // Without a known content size the frame's size stands in, and with neither the content counts
  // as 0 by 0.
  if (n->content_size)
    content = *n->content_size;
  else if (n->frame)
    content = Size{n->frame->width, n->frame->height};
  const Size frame = n->frame ? Size{n->frame->width, n->frame->height} : Size{};
  // The leading edge is the left one, or the right one when the direction in force at this node
  // runs right to left.
  const bool rtl = zun_core::tree::effective_direction(tree, node) == kRightToLeft;
  const Rect start{0.0, 0.0, 1.0, 1.0};
  // The edges are given as rectangles of 1 by 1 at the border of the content: a content width of
  // 500 gives x = 499. The clamp keeps empty content at 0 and not at -1.
  const Rect far_edge{std::max(content.width - 1.0, 0.0), 0.0, 1.0, 1.0};
  // The top has no branch in the visit below and keeps this rectangle.
  Rect rect = start;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        // A content height of 1200 gives y = 1199. For a point the rectangle is as large as the
        // frame, so that showing the whole of it puts the point at the corner of the visible area.
        if constexpr (std::is_same_v<T, ScrollTarget::Bottom>)
          rect = Rect{0.0, std::max(content.height - 1.0, 0.0), 1.0, 1.0};
        else if constexpr (std::is_same_v<T, ScrollTarget::LeadingEdge>)
          rect = rtl ? far_edge : start;
        else if constexpr (std::is_same_v<T, ScrollTarget::TrailingEdge>)
          rect = rtl ? start : far_edge;
        else if constexpr (std::is_same_v<T, ScrollTarget::Point>)
          rect = Rect{t.x, t.y, frame.width, frame.height};
      },
      target.value);
  Widget widget = n->widget;
  tree.backend->scroll_reveal(tree, widget, rect, animated && !zun_core::reduced_motion());
  return true;
}

std::shared_ptr<const list::ListDriver> ElementTreeOps::list_driver(NodeId list) {
  auto it = tree.list_drivers.find(list);
  return it == tree.list_drivers.end() ? nullptr : it->second->driver;
}

// --- 171-183: outlines ---

void ElementTreeOps::set_tree_driver(NodeId node,
                                     std::shared_ptr<const tree_driver::TreeDriver> driver) {
  // Follows the order of set_list_driver: the old entry leaves the map and its rows are disposed,
  // then the new state is registered, then the widget gets its binding. An outline has no row
  // model and no empty state to track.
  if (!driver || !tree.nodes.contains(node)) return;
  auto state = std::make_shared<TreeDriverState>();
  state->driver = driver;
  dispose_rows(tree, take_entry(tree.tree_drivers, node));
  tree.tree_drivers.emplace(node, state);
  auto binding = std::make_shared<const tree_driver::TreeBinding>(
      tree_driver::build_tree_binding(node, std::move(driver)));
  if (Widget widget = widget_of(tree, node))
    tree.backend->set_tree_callbacks(tree, widget, std::move(binding));
}

// Works as list_cell does, with null content for a cell that bind_tree_row has yet to record.
// Outline rows have no kind, so an existing record is reused without a check.
RowCell ElementTreeOps::tree_cell(NodeId outline, std::uint64_t row, Widget cell_widget) {
  auto entry = tree.tree_drivers.find(outline);
  if (entry == tree.tree_drivers.end()) return RowCell{};
  if (auto it = entry->second->rows.find(row); it != entry->second->rows.end()) {
    unpark_ids(tree, it->second.cell);
    tell_cell_node(tree, it->second.cell, true);
    return RowCell{it->second.content, it->second.cell};
  }
  const NodeId cell = insert_cell(tree, std::move(cell_widget), root_behavior());
  tell_cell_node(tree, cell, true);
  return RowCell{nullptr, cell};
}

void ElementTreeOps::bind_tree_row(NodeId outline, std::uint64_t row, NodeId cell,
                                   list::RowContent content) {
  bind_row(tree, tree.tree_drivers, outline, row, cell, std::move(content),
           [](OutlineRowRecord&) {});
}

void ElementTreeOps::measure_tree_row(NodeId outline, std::uint64_t row) {
  tree.measure_tree_row(outline, row);
}

void ElementTreeOps::set_tree_row_width(NodeId outline, std::uint64_t row, double width) {
  measure_outline_row(tree, outline, row, width);  // records the width (see set_list_row_width)
}

// Stores the height before setting the width, because setting the width measures the row and the
// measurement should see the new height.
void ElementTreeOps::set_tree_row_size(NodeId outline, std::uint64_t row, double width,
                                       double height) {
  if (OutlineRowRecord* record = find_row(tree.tree_drivers, outline, row)) {
    // An unchanged height leaves the subtree clean. The negated comparison also counts a height
    // that is not a number as changed.
    if (!record->view_height_known || !(record->view_height == height)) {
      record->view_height_known = true;
      record->view_height = height;
      mark_subtree_dirty(tree, record->cell);
    }
  }
  set_tree_row_width(outline, row, width);
}

// Outline records have no bound state, so a parked row still reports its height, unlike an unbound
// list row.
double ElementTreeOps::tree_row_height(NodeId outline, std::uint64_t row) {
  const OutlineRowRecord* record = find_row(tree.tree_drivers, outline, row);
  return record ? known_height(*record) : 0.0;
}

// The record stays as it is; tree_cell takes the ids back into use when the row is asked for
// again.
void ElementTreeOps::park_tree_row(NodeId outline, std::uint64_t row) {
  if (const OutlineRowRecord* record = find_row(tree.tree_drivers, outline, row)) {
    park_ids(tree, record->cell);
    tell_cell_node(tree, record->cell, false);
  }
}

// Row records and their content stay, since only the widget is told. There is no model to mark
// stale as there is for lists.
void ElementTreeOps::reload_tree(NodeId outline) {
  send_tree_update(tree, outline, TreeUpdate{TreeUpdate::Reload{}});
}

void ElementTreeOps::set_tree_item_flag(NodeId outline, std::uint64_t item_key, std::uint8_t flag) {
  send_tree_update(tree, outline, TreeUpdate{TreeUpdate::ItemFlag{item_key, flag}});
}

void ElementTreeOps::update_tree_items(NodeId outline, std::shared_ptr<const TreeItems> items) {
  send_tree_update(tree, outline, TreeUpdate{TreeUpdate::Items{std::move(items)}});
}

void ElementTreeOps::send_tree_item(NodeId outline, std::uint64_t item_key) {
  send_tree_update(tree, outline, TreeUpdate{TreeUpdate::Item{item_key}});
}

std::shared_ptr<const tree_driver::TreeDriver> ElementTreeOps::tree_driver(NodeId outline) {
  auto it = tree.tree_drivers.find(outline);
  return it == tree.tree_drivers.end() ? nullptr : it->second->driver;
}

}  // namespace zun_core::tree
