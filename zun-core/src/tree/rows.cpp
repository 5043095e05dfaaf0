// Measurement of list and outline rows: each row is the root of its own subtree, hosted by its
// list or outline node; the tree measures it at the width the native view gives it and lays it
// out as a root.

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
double fallback_width(const ElementTree& tree, NodeId host) {
  if (const Node* node = tree.nodes.get(host); node && node->frame) return node->frame->width;
  if (tree.roots.empty()) zun::panic(kNoRoots);
  return tree.roots.front().width;
}

}  // namespace

void measure_list_row(ElementTree& tree, NodeId list, std::uint64_t row, double width) {
  auto entry = tree.list_drivers.find(list);
  if (entry == tree.list_drivers.end()) return;
  std::shared_ptr<ListDriverState> driver = entry->second;
  auto record = driver->rows.find(row);
  if (record == driver->rows.end() || !record->second.bound) return;
  const NodeId cell = record->second.cell;
  if (!record->second.width_known || !(record->second.width == width)) {
    mark_subtree_dirty(tree, cell);
    record_width(record->second, width);
  }

  double height = measure_node(tree, cell, SizeProposal{width, std::nullopt}).height;
  if (auto again = driver->rows.find(row); again != driver->rows.end()) {
    again->second.height_known = true;
    again->second.height = height;
  }
  layout_node(tree, cell, Rect{0.0, 0.0, width, height}, true, 0.0, 0.0);
  tree.nodes.at(cell).dirty = false;
}

void measure_list_row(ElementTree& tree, NodeId list, std::uint64_t row) {
  auto entry = tree.list_drivers.find(list);
  if (entry == tree.list_drivers.end()) return;
  auto record = entry->second->rows.find(row);
  if (record == entry->second->rows.end()) return;
  double width = record->second.width_known ? record->second.width : fallback_width(tree, list);
  measure_list_row(tree, list, row, width);
}

void measure_outline_row(ElementTree& tree, NodeId outline, std::uint64_t row, double width) {
  auto entry = tree.tree_drivers.find(outline);
  if (entry == tree.tree_drivers.end()) return;
  std::shared_ptr<TreeDriverState> driver = entry->second;
  auto record = driver->rows.find(row);
  if (record == driver->rows.end()) return;
  const NodeId cell = record->second.cell;
  if (!record->second.width_known || !(record->second.width == width)) {
    mark_subtree_dirty(tree, cell);
    record_width(record->second, width);
  }

  double height = 0.0;
  if (record->second.view_height_known)
    height = record->second.view_height;
  else if (!driver->driver->measure_rows)
    height = driver->driver->row_height;
  else
    height = measure_node(tree, cell, SizeProposal{width, std::nullopt}).height;
  if (auto again = driver->rows.find(row); again != driver->rows.end()) {
    again->second.height_known = true;
    again->second.height = height;
  }
  layout_node(tree, cell, Rect{0.0, 0.0, width, height}, true, 0.0, 0.0);
  tree.nodes.at(cell).dirty = false;
}

void ElementTree::measure_tree_row(NodeId outline, std::uint64_t row) {
  ElementTree& tree = *this;
  auto entry = tree.tree_drivers.find(outline);
  if (entry == tree.tree_drivers.end()) return;
  auto record = entry->second->rows.find(row);
  if (record == entry->second->rows.end()) return;
  double width = record->second.width_known ? record->second.width : fallback_width(tree, outline);
  measure_outline_row(tree, outline, row, width);
}

void scroll_list_to(ElementTree& tree, NodeId list, ListScrollRequest request) {
  Widget widget = widget_of(tree, list);
  if (!widget) return;
  request.animated = request.animated && !zun_core::reduced_motion();
  if (tree.backend->scroll_list_to_row(tree, widget, request)) return;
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
