// The tree binding: the driver's row callables forwarded to the backend's tree view, and row
// content bound through the element tree's row cells.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <zun_core/list.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_reactive/effect.hpp>

#include "list/internal.hpp"

namespace zun_core::tree_driver {
namespace {

// A callable that calls the driver's member; the shared driver, and so the member, stays alive
// with it.
template <class R, class... A>
std::function<R(A...)> forwarder(const std::shared_ptr<const TreeDriver>& driver,
                                 const std::function<R(A...)>& member) {
  return [driver, fn = &member](A... args) -> R { return (*fn)(std::forward<A>(args)...); };
}

}  // namespace

TreeBinding build_tree_binding(tree::NodeId tree_node, std::shared_ptr<const TreeDriver> driver) {
  using list::row_handle;
  TreeBinding b;
  b.rows.child_count = forwarder(driver, driver->row_callables.child_count);
  b.rows.child_key = forwarder(driver, driver->row_callables.child_key);
  b.rows.has_children = forwarder(driver, driver->row_callables.has_children);
  b.rows.row_predicate = forwarder(driver, driver->row_callables.row_predicate);
  b.rows.context_menu = forwarder(driver, driver->row_callables.context_menu);
  b.multi_selection = driver->multi_selection;

  b.bind_row = [tree_node, driver](std::uint64_t row, const Widget& handle) {
    const std::uint64_t id = row_handle(handle);
    std::optional<tree::RowCell> cell = tree::tree_cell(tree_node, id, handle);
    // Nothing while the tree is busy or gone, or once the tree node has lost its driver.
    if (!cell || tree::is_null(cell->cell)) return;
    if (cell->content && cell->content->rebind) {
      cell->content->rebind(row);
    } else {
      list::RowContent content =
          driver->row_content ? driver->row_content(row, cell->cell) : list::empty_row_content();
      tree::bind_tree_row(tree_node, id, cell->cell, content);
      list::build_row_content(content, cell->cell);
      tree::flush_after_tree_call();
    }
    zun_reactive::flush_effects();
    tree::measure_tree_row(tree_node, id);
    tree::flush_after_tree_call();
  };
  b.park_row = [tree_node](const Widget& handle) {
    return tree::park_tree_row(tree_node, row_handle(handle));
  };
  b.set_row_width = [tree_node](const Widget& handle, double width) {
    return tree::set_tree_row_width(tree_node, row_handle(handle), width);
  };
  b.set_row_size = [tree_node](const Widget& handle, double width, double height) {
    return tree::set_tree_row_size(tree_node, row_handle(handle), width, height);
  };
  b.row_height = [tree_node](const Widget& handle) {
    return list::RowHeight{handle,
                           tree::tree_row_height(tree_node, row_handle(handle)).value_or(0.0)};
  };
  b.row_record = forwarder(driver, driver->row_record);
  if (driver->row_extra) b.row_extra = forwarder(driver, driver->row_extra);
  if (driver->moving) {
    b.refuse_move = forwarder(driver, driver->moving->refuse_move);
    b.move_row = forwarder(driver, driver->moving->move_row);
  }
  return b;
}

}  // namespace zun_core::tree_driver
