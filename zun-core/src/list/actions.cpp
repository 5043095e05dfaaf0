// The scripted list and tree actions: what the automation host asks of a list or tree, run
// through the driver's own guards and callables, answered with a result or the reply's text.
// Nothing in the data source changes before the last step of an action.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include <zun_core/list.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_driver.hpp>

namespace zun_core::list {
namespace {

inline constexpr const char* kNoList = "no list at this node";
inline constexpr const char* kNotDeletable = "list is not deletable";
inline constexpr const char* kOutOfBounds = "row index out of bounds";
inline constexpr const char* kDeleteDenied = "delete denied by the guard";
inline constexpr const char* kNotReorderable = "list is not reorderable";
inline constexpr const char* kReorderDenied = "reorder denied by the guard";
inline constexpr const char* kLeavesSection = "reorder would leave the row's section";
inline constexpr const char* kNoSwipeActions = "list has no swipe actions";
inline constexpr const char* kNoSuchAction = "no such action in this row's offer";
inline constexpr const char* kOtherAction = "the offer holds {}, expected {} — not pressed";
inline constexpr const char* kNoTree = "no tree at this node";
inline constexpr const char* kNotMovable = "tree is not movable";
inline constexpr const char* kMoveDenied = "move denied by the guard";

zun::Err<std::string> refuse(const char* text) {
  return zun::Err(std::string(text));
}

// A driver without a count callable is treated as empty, so each index checked against it is out
// of bounds.
std::uint64_t count_of(const ListDriver& driver) {
  return driver.count ? driver.count() : 0;
}

}  // namespace

// The index is a source index and is used as it is, without asking a row model. The checks run
// from the cheapest to the guard, so neither the guard nor the deletion is handed an index past
// the count.
ActionResult delete_row(tree::NodeId node, std::uint64_t index) {
  std::shared_ptr<const ListDriver> driver = tree::list_driver(node);
  if (!driver) return refuse(kNoList);
  if (!driver->deletion) return refuse(kNotDeletable);
  if (index >= count_of(*driver)) return refuse(kOutOfBounds);
  if (!driver->deletion->guard(index)) return refuse(kDeleteDenied);
  driver->deletion->delete_item(index);
  tree::reload_list(node);
  return zun::Ok();
}

ReorderResult reorder_row(tree::NodeId node, std::uint64_t from, std::uint64_t to) {
  // A handler set for this node takes over the whole request: its answer is returned as it is, and
  // none of the bounds checks, the clamping or the reload below applies.
  if (ReorderHandler handler = reorder_handler_for(node.to_u64())) return (*handler)(from, to);
  std::shared_ptr<const ListDriver> driver = tree::list_driver(node);
  if (!driver) return refuse(kNoList);
  if (!driver->reorder) return refuse(kNotReorderable);
  const std::uint64_t count = count_of(*driver);
  if (from >= count || to >= count) return refuse(kOutOfBounds);

  // A sectioned list keeps the row in its section: the target is clamped into it first.
  std::optional<SectionRange> range;
  if (std::shared_ptr<ListRowModel> model = lookup_list_rows(node.to_u64())) {
    if (std::optional<std::uint64_t> row = display_row_of_item(*model, from))
      range = section_range_of_row(*model, *row);
    if (range) {
      const std::uint64_t target_row = display_row_of_item(*model, to).value_or(range->last);
      // Clamping works in display rows, the driver in source indices. With two sections of three
      // items and no decorations, items 0 to 2 are rows 1 to 3 and items 3 to 5 are rows 5 to 7.
      // Moving item 1 to 4 aims at row 6, is clamped to row 3 and, less the offset of 1, asks for
      // index 2.
      to = clamp_to_section(*range, target_row) - range->offset;
    }
  }
  // The driver may settle on another index than the one asked for; a negative answer refuses the
  // move.
  const std::int64_t accepted = driver->reorder->target(from, to);
  if (accepted < 0) return refuse(kReorderDenied);
  // With 5 items an accepted 9 becomes 4. The subtraction cannot wrap, because the bounds check
  // has shown that the count is at least 1.
  const std::uint64_t final_index = std::min(static_cast<std::uint64_t>(accepted), count - 1);
  // The driver's answer can lie outside the section even though the request was clamped. In the
  // example above, an accepted 3 is row 4, past the last row 3, and is refused before anything is
  // committed.
  if (range &&
      (final_index + range->offset < range->first || final_index + range->offset > range->last))
    return refuse(kLeavesSection);
  // Source index against source index: an accepted target equal to the row's own index moves
  // nothing.
  if (final_index != from) driver->reorder->commit(from, final_index);
  tree::reload_list(node);
  return zun::Ok(final_index);
}

zun::Result<std::string, std::string> press_swipe_action(
    tree::NodeId node, std::uint64_t index, std::uint8_t edge, std::uint64_t action,
    std::optional<std::string_view> expected_label) {
  std::shared_ptr<const ListDriver> driver = tree::list_driver(node);
  if (!driver) return refuse(kNoList);
  if (!driver->swipe) return refuse(kNoSwipeActions);
  if (index >= count_of(*driver)) return refuse(kOutOfBounds);
  // The offer is asked for at the time of the press, so the action number counts within what the
  // row offers now.
  const std::vector<SwipeAction> offered = driver->swipe->offer(index, edge);
  if (action >= offered.size()) return refuse(kNoSuchAction);
  std::string label = offered[action].label;
  // Guards against a number that has come to mean another action: expecting "Delete" where the
  // offer holds "Archive" returns both labels and performs nothing.
  if (expected_label && *expected_label != label)
    return zun::Err(fmt::format(kOtherAction, label, *expected_label));
  driver->swipe->perform(index, edge, action);
  return zun::Ok(std::move(label));
}

ActionResult move_tree_node(tree::NodeId node, std::uint64_t row,
                            std::optional<std::uint64_t> parent,
                            std::optional<std::uint64_t> position) {
  std::shared_ptr<const tree_driver::TreeDriver> driver = tree::tree_driver(node);
  if (!driver) return refuse(kNoTree);
  if (!driver->moving) return refuse(kNotMovable);
  // Here true means refusal, the reverse of the deletion guard, where true allows.
  if (driver->moving->refuse_move(row, parent, position)) return refuse(kMoveDenied);
  driver->moving->move_row(row, parent, position);
  return zun::Ok();
}

std::shared_ptr<const tree_driver::TreeDriver> tree_driver_of(tree::NodeId node) {
  return tree::tree_driver(node);
}

}  // namespace zun_core::list
