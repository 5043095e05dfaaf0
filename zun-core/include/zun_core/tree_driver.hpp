#pragma once

// Tree elements ("zun.tree"): what the application describes hierarchical rows with
// (TreeDriver) and the callables the backend's tree view calls (TreeBinding). Rows are known by
// row ids the application chooses; a tree has no display-row model, so the binding forwards the
// driver's row callables unchanged and binds row content through the element tree's row cells.
//
// UI thread only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <zun_core/list.hpp>
#include <zun_core/native.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::tree_driver {

// The hierarchy as the backend's tree view asks for it; the binding passes these through.
struct TreeRowCallables {
  // The number of children of a row, or of the top level without a parent.
  std::function<std::uint64_t(std::optional<std::uint64_t> parent)> child_count;
  // The row id of the child at a position.
  std::function<std::uint64_t(std::optional<std::uint64_t> parent, std::uint64_t index)> child_key;
  std::function<bool(std::uint64_t row)> has_children;
  // A per-row flag that the tree view gives its meaning.
  std::function<bool(std::uint64_t row)> row_predicate;
  // Opens the row's context menu at a point of the row.
  std::function<void(std::uint64_t row, double x, double y)> context_menu;
};

// A record the tree view fills for a row; its type is the backend's.
using RowRecordFn = std::function<void(std::uint64_t row, std::any& out)>;

// How the application describes a tree. Shared and never changed once set on a tree node.
struct TreeDriver {
  struct Moving {
    // True refuses moving the row under the parent (none: the top level) at the position (none:
    // the end).
    std::function<bool(std::uint64_t row, std::optional<std::uint64_t> parent,
                       std::optional<std::uint64_t> position)>
        refuse_move;
    std::function<void(std::uint64_t row, std::optional<std::uint64_t> parent,
                       std::optional<std::uint64_t> position)>
        move_row;
  };

  TreeRowCallables row_callables;
  // The content of a row, given the row's cell node.
  std::function<list::RowContent(std::uint64_t row, tree::NodeId cell)> row_content;
  RowRecordFn row_record;
  // The row a text names; the automation host resolves rows with it before a move.
  std::function<std::optional<std::uint64_t>(std::string_view text)> find_row;
  RowRecordFn row_extra;  // optional
  std::optional<Moving> moving;

  // --- read by the element tree's rows ---

  // Rows are measured; else every row is row_height tall (unless the tree view sets a height).
  bool measure_rows = true;
  double row_height = 0.0;

  // --- read by the backend's tree view ---

  // The user may select several rows at once (else at most one).
  bool multi_selection = false;
};

// The callables the backend's tree view calls. The row forwarders call the driver's members;
// the row-cell members reach the element tree and answer whether it was there. Optional members
// are empty when the driver lacks them.
struct TreeBinding {
  TreeRowCallables rows;
  std::function<void(std::uint64_t row, const Widget& handle)> bind_row;
  std::function<bool(const Widget& handle)> park_row;
  std::function<bool(const Widget& handle, double width)> set_row_width;
  std::function<bool(const Widget& handle, double width, double height)> set_row_size;
  std::function<list::RowHeight(const Widget& handle)> row_height;
  RowRecordFn row_record;
  RowRecordFn row_extra;
  decltype(TreeDriver::Moving::refuse_move) refuse_move;
  decltype(TreeDriver::Moving::move_row) move_row;
  // The driver's multi_selection.
  bool multi_selection = false;
};

TreeBinding build_tree_binding(tree::NodeId tree_node, std::shared_ptr<const TreeDriver> driver);

}  // namespace zun_core::tree_driver
