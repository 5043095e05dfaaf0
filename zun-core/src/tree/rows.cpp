// Measurement of list and outline rows: each row is the root of its own subtree, hosted by its
// list or outline node; the tree measures it at the width the native view gives it and lays it
// out as a root.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include <zun/panic.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/list.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_core/tree_interface.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

// The width for a row without one of its own: its host's frame width, else the window's.
double row_width(const ElementTree& tree, NodeId host, const RowRecord& record) {
  if (record.width_known) return record.width;
  if (const Node* node = tree.nodes.get(host); node && node->frame) return node->frame->width;
  if (tree.roots.empty()) zun::panic(kNoRoots);
  return tree.roots.front().width;
}

struct RowHeights {
  std::optional<double> previous;  // recorded before this measurement
  double height = 0.0;
};

// The measurement list and outline rows share. A new width invalidates the row's subtree and is
// recorded; the rule gives the height, calling `measured` when it needs the cell's measured
// height at the width; the height is recorded.
template <class State, class Rule>
RowHeights record_height(ElementTree& tree, const std::shared_ptr<State>& state, std::uint64_t row,
                         double width, Rule rule) {
  auto* record = &state->rows.at(row);
  const NodeId cell = record->cell;
  if (!record->width_known || !(record->width == width)) {
    mark_subtree_dirty(tree, cell);
    record_width(*record, width);
  }
  RowHeights heights;
  if (record->height_known) heights.previous = record->height;
  heights.height = rule(*record, [&] {
    return measure_node(tree, cell, SizeProposal{width, std::nullopt}).height;
  });
  // Measuring reaches only the cell's subtree, but the record is looked up again all the same.
  if (auto again = state->rows.find(row); again != state->rows.end()) {
    again->second.height_known = true;
    again->second.height = heights.height;
  }
  return heights;
}

// Lays the row's cell out as a root at (0, 0) and clears its measurement flag; the row's own
// widget is placed by the native view.
void place_row(ElementTree& tree, NodeId cell, double width, double height) {
  layout_node(tree, cell, Rect{0.0, 0.0, width, height}, true, 0.0, 0.0);
  tree.nodes.at(cell).dirty = false;
}

// The height of the first bound row of the kind whose height is recorded, 0 without one.
double bound_height(const ListDriverState& state, RowKind kind) {
  for (const auto& [handle, row] : state.rows) {
    if (row.bound && row.kind == kind && row.height_known) return row.height;
  }
  return 0.0;
}

// The room a fill row has: the list's height less its spacers, header and footer, not below 0.
double remaining_height(const ElementTree& tree, NodeId list, const ListDriverState& state) {
  const list::ListDriver& driver = *state.driver;
  const Node* node = tree.nodes.get(list);
  double room = node && node->frame ? node->frame->height : 0.0;
  room -= std::max(driver.top_inset, 0.0) + std::max(driver.bottom_inset, 0.0);
  if (driver.header) room -= bound_height(state, RowKind::kHeader);
  if (driver.footer) room -= bound_height(state, RowKind::kFooter);
  return room > 0.0 ? room : (std::isnan(room) ? room : 0.0);
}

}  // namespace

void measure_list_row(ElementTree& tree, NodeId list, std::uint64_t row, double width) {
  auto entry = tree.list_drivers.find(list);
  if (entry == tree.list_drivers.end()) return;
  std::shared_ptr<ListDriverState> state = entry->second;
  const ListRowRecord* found = find_row(tree.list_drivers, list, row);
  if (!found || !found->bound) return;
  const RowKind kind = found->kind;
  const NodeId cell = found->cell;
  const list::ListDriver& driver = *state->driver;

  const auto [previous, height] =
      record_height(tree, state, row, width, [&](const ListRowRecord&, auto measured) {
        switch (kind) {
          case RowKind::kTopSpace:
            return driver.top_inset;
          case RowKind::kBottomSpace:
            return driver.bottom_inset;
          case RowKind::kItem:
            return driver.measure_items ? measured() : driver.item_height;
          case RowKind::kFill: {
            const double content = measured();
            const double room = remaining_height(tree, list, *state);
            return std::isnan(room) ? content : std::max(content, room);
          }
          default:
            return measured();
        }
      });
  const bool changed = !previous || moved(*previous, height);
  if (previous && changed) {
    if (Widget widget = widget_of(tree, list)) {
      tree.backend->update_piece(tree, widget, "zun.list",
                                 ListUpdate{ListUpdate::RowHeight{row, height}}, std::nullopt);
    }
  }
  place_row(tree, cell, width, height);

  // A target recorded for the cell that lost its node or widget is forgotten.
  if (auto target = tree.cell_targets.find(cell);
      target != tree.cell_targets.end() && tree.nodes.at(cell).widget) {
    const Node* recorded = tree.nodes.get(target->second);
    if (!recorded || !recorded->widget) tree.cell_targets.erase(target);
  }

  // A header or footer that got or changed its height changes the fill row's room.
  if ((kind == RowKind::kHeader || kind == RowKind::kFooter) && changed) {
    for (const auto& [handle, fill] : state->rows) {
      if (handle == row || !fill.bound || fill.kind != RowKind::kFill) continue;
      measure_list_row(tree, list, handle, fill.width_known ? fill.width : width);
      break;
    }
  }
}

void measure_list_row(ElementTree& tree, NodeId list, std::uint64_t row) {
  if (const ListRowRecord* record = find_row(tree.list_drivers, list, row))
    measure_list_row(tree, list, row, row_width(tree, list, *record));
}

void measure_outline_row(ElementTree& tree, NodeId outline, std::uint64_t row, double width) {
  auto entry = tree.tree_drivers.find(outline);
  if (entry == tree.tree_drivers.end() || !entry->second->rows.contains(row)) return;
  std::shared_ptr<TreeDriverState> state = entry->second;
  const tree_driver::TreeDriver& driver = *state->driver;
  const NodeId cell = state->rows.at(row).cell;
  const double height =
      record_height(tree, state, row, width, [&](const OutlineRowRecord& record, auto measured) {
        if (record.view_height_known) return record.view_height;
        return driver.measure_rows ? measured() : driver.row_height;
      }).height;
  place_row(tree, cell, width, height);
}

void ElementTree::measure_tree_row(NodeId outline, std::uint64_t row) {
  if (const OutlineRowRecord* record = find_row(tree_drivers, outline, row))
    measure_outline_row(*this, outline, row, row_width(*this, outline, *record));
}

void scroll_list_to(ElementTree& tree, NodeId list, ListScrollRequest request) {
  Widget widget = widget_of(tree, list);
  if (!widget) return;
  request.animated = request.animated && !zun_core::reduced_motion();
  if (tree.backend->glide_list(tree, widget, request)) return;
  ListUpdate update;
  if (request.to_row)
    update.change = ListUpdate::ScrollToRow{request.row};
  else
    update.change = ListUpdate::ScrollToEnd{};
  tree.backend->update_piece(tree, widget, "zun.list", std::move(update), std::nullopt);
}

CellInsets cell_insets(const ElementTree& tree, NodeId node, RowKind kind) {
  CellInsets insets;
  double extra = 0.0;
  if (widget_of(tree, node)) {
    insets = CellInsets{8.0, 12.0, 8.0, 12.0, 44.0};
    extra = 12.0;
  }
  if (kind == RowKind::kSectionHeader) {
    insets.top = insets.bottom = insets.min_height = 0.0;
  } else if (kind != RowKind::kItem) {
    insets = CellInsets{};
    extra = 0.0;
  }
  if (auto entry = tree.list_drivers.find(node); entry != tree.list_drivers.end()) {
    const list::ListDriver& driver = *entry->second->driver;
    insets.leading = driver.leading_inset + extra;
    insets.trailing = driver.trailing_inset + extra;
  }
  return insets;
}

}  // namespace zun_core::tree
