// The control family: steps that work controls, lists and trees without the pointer. They post
// the framework event a control's native widget sends when the user works it, call the list and
// tree operations of the framework (which apply the list's own rules and guards), ask the tree to
// scroll, or call the application's undo handler. A step that fails changes nothing, except
// set_value, whose first event stays delivered when the second cannot be.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/list.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/localized.hpp>
#include <zun_script/services.hpp>

#include "families.hpp"

namespace zun_script::families {

namespace steps = zun_script_protocol::steps;
using zun_core::tree::NodeId;
using zun_core::tree::ScrollTarget;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

// Posts the event to the element and answers the step's reply.
Response post(std::string_view id, zun_core::NativeEvent event) {
  if (StepResult<void> posted = post_to_element(id, std::move(event)); !posted)
    return std::move(posted).error();
  return Response::success();
}

// --- controls ---

Response set_value(const steps::SetValue& step) {
  if (StepResult<void> changed = post_to_element(step.id, zun_core::ValueChanged{step.value});
      !changed)
    return std::move(changed).error();
  return post(step.id, zun_core::ValueCommitted{step.value});
}

Response toggle(const steps::Toggle& step) {
  if (step.value) return post(step.id, zun_core::Toggled{*step.value});
  StepResult<zun_core::tree::NodeInfo> info = probe_element(step.id);
  if (!info) return std::move(info).error();
  return post(step.id, zun_core::Toggled{!info.value().checked});
}

Response select(const steps::Select& step) {
  if (step.if_present) {
    zun_reactive::flush_effects();
    if (StepResult<void> settled = require_settled_ui(); !settled)
      return std::move(settled).error();
    if (!services::find_by_text(step.id)) return Response::success();
  }
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  StepResult<zun_core::tree::NodeInfo> info = probe_element(step.id);
  if (!info) return std::move(info).error();
  // Only a picker knows how many options it has; lists and list boxes check their own rows.
  if (zun_core::tree::node_kind(node.value()) == "zun.picker") {
    const std::size_t options = info.value().options.size();
    if (step.index < 0 || static_cast<std::uint64_t>(step.index) >= options)
      return fail(fmt::format("select {}: index {} is out of range for {} options",
                              in_quotes(step.id), step.index, options),
                  false);
  }
  return post(step.id, zun_core::Selected{step.index});
}

Response undo_redo(bool redo) {
  if (!services::undo_redo(redo)) return fail("no undo stack installed", false);
  return flushed_success();
}

// --- lists ---

Response reorder(const steps::Reorder& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  zun_core::list::ReorderResult moved =
      zun_core::list::reorder_row(node.value(), step.from, step.to);
  if (!moved)
    return fail(
        fmt::format("reorder {} {}->{}: {}", in_quotes(step.id), step.from, step.to, moved.error()),
        false);
  return flushed_success();
}

Response delete_row(const steps::DeleteRow& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  zun_core::list::ActionResult deleted = zun_core::list::delete_row(node.value(), step.row);
  if (!deleted)
    return fail(fmt::format("delete_row {} {}: {}", in_quotes(step.id), step.row, deleted.error()),
                false);
  return flushed_success();
}

Response swipe_row(const steps::SwipeRow& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  std::uint8_t side = zun_core::list::kSwipeTrailing;
  if (step.edge && *step.edge == "leading") {
    side = zun_core::list::kSwipeLeading;
  } else if (step.edge && *step.edge != "trailing") {
    return fail(fmt::format("swipe_row {}: edge {} (leading|trailing)", in_quotes(step.id),
                            in_quotes(*step.edge)),
                false);
  }
  std::optional<std::string> expected = step.label;
  if (!expected && step.key) expected = localized_expectation(*step.key, std::nullopt);
  zun::Result<std::string, std::string> pressed = zun_core::list::press_swipe_action(
      node.value(), step.row, side, step.action,
      expected ? std::optional<std::string_view>(*expected) : std::nullopt);
  if (!pressed)
    return fail(fmt::format("swipe_row {} {}: {}", in_quotes(step.id), step.row, pressed.error()),
                false);
  return flushed_success();
}

// --- trees ---

// The tree driver of the element, and the step's failure when the element has none.
StepResult<std::shared_ptr<const zun_core::tree_driver::TreeDriver>> tree_of(std::string_view op,
                                                                             std::string_view id,
                                                                             NodeId node) {
  std::shared_ptr<const zun_core::tree_driver::TreeDriver> driver =
      zun_core::list::tree_driver_of(node);
  if (!driver)
    return zun::Err(fail(fmt::format("{} {}: no tree at this node", op, in_quotes(id)), false));
  return zun::Ok(std::move(driver));
}

// The row id the tree's driver gives the key text; none for a row it does not know (yet).
std::optional<std::uint64_t> row_id(const zun_core::tree_driver::TreeDriver& driver,
                                    std::string_view key) {
  if (!driver.find_row) return std::nullopt;
  return driver.find_row(key);
}

Response expand(const steps::Expand& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  auto driver = tree_of("expand", step.id, node.value());
  if (!driver) return std::move(driver).error();
  const std::optional<std::uint64_t> row = row_id(*driver.value(), step.row);
  if (!row)
    return fail(fmt::format("expand {}: no row {}", in_quotes(step.id), in_quotes(step.row)), true);
  return post(step.id, zun_core::RowExpansion{*row, step.expanded});
}

Response tree_move(const steps::TreeMove& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  auto driver = tree_of("tree_move", step.id, node.value());
  if (!driver) return std::move(driver).error();
  const std::optional<std::uint64_t> row = row_id(*driver.value(), step.row);
  if (!row)
    return fail(fmt::format("tree_move {}: no row {}", in_quotes(step.id), in_quotes(step.row)),
                true);
  std::optional<std::uint64_t> parent;
  if (step.parent) {
    parent = row_id(*driver.value(), *step.parent);
    if (!parent)
      return fail(fmt::format("tree_move {}: no parent row {}", in_quotes(step.id),
                              in_quotes(*step.parent)),
                  true);
  }
  zun_core::list::ActionResult moved =
      zun_core::list::move_tree_node(node.value(), *row, parent, step.index);
  if (!moved)
    return fail(
        fmt::format("tree_move {} {}: {}", in_quotes(step.id), in_quotes(step.row), moved.error()),
        false);
  return flushed_success();
}

// --- scrolling ---

Response scroll_to(const steps::ScrollTo& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  std::optional<ScrollTarget> target;
  if (step.edge) {
    // The edge alone decides; x and y are then ignored.
    const std::string& edge = *step.edge;
    if (edge == "top") {
      target = ScrollTarget{ScrollTarget::Top{}};
    } else if (edge == "bottom") {
      target = ScrollTarget{ScrollTarget::Bottom{}};
    } else if (edge == "leading") {
      target = ScrollTarget{ScrollTarget::LeadingEdge{}};
    } else if (edge == "trailing") {
      target = ScrollTarget{ScrollTarget::TrailingEdge{}};
    } else {
      return fail(
          fmt::format("scroll_to: unknown edge {} (top|bottom|leading|trailing)", in_quotes(edge)),
          false);
    }
  } else if (step.x || step.y) {
    target = ScrollTarget{ScrollTarget::Point{step.x.value_or(0.0), step.y.value_or(0.0)}};
  }
  if (target) {
    if (!services::scroll_node_to(node.value(), std::move(*target), false))
      return fail(
          fmt::format("scroll_to: {} does not support this scroll target", in_quotes(step.id)),
          true);
    return flushed_success();
  }
  if (!services::reveal_node(node.value(), false))
    return fail(fmt::format("scroll_to: {} has no enclosing scroll", in_quotes(step.id)), true);
  return flushed_success();
}

}  // namespace

Response run_control_step(Step step, std::uint32_t& /*capture_revision*/) {
  return std::visit(
      [&](const auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::ScrollTo>) {
          return scroll_to(kind);
        } else if constexpr (std::is_same_v<Kind, steps::SetValue>) {
          return set_value(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Toggle>) {
          return toggle(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Activate>) {
          return post(kind.id, zun_core::ItemActivated{kind.index});
        } else if constexpr (std::is_same_v<Kind, steps::Select>) {
          return select(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Reorder>) {
          return reorder(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Undo>) {
          return undo_redo(false);
        } else if constexpr (std::is_same_v<Kind, steps::Redo>) {
          return undo_redo(true);
        } else if constexpr (std::is_same_v<Kind, steps::Expand>) {
          return expand(kind);
        } else if constexpr (std::is_same_v<Kind, steps::TreeMove>) {
          return tree_move(kind);
        } else if constexpr (std::is_same_v<Kind, steps::DeleteRow>) {
          return delete_row(kind);
        } else if constexpr (std::is_same_v<Kind, steps::SwipeRow>) {
          return swipe_row(kind);
        } else {
          return unsupported_step(step);
        }
      },
      step);
}

}  // namespace zun_script::families
