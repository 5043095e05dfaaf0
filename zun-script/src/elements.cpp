// The element operations of the step handlers.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/services.hpp>

namespace zun_script {

using zun_core::tree::NodeId;
using zun_script_protocol::Point;
using zun_script_protocol::Response;

// Retryable, so a step that names an element not yet mounted is polled until it appears or the
// budget ends.
Response no_element(std::string_view id) {
  return Response::failure("no element " + zun::debug_quote(id), true);
}

Response transitions_still_settling() {
  return Response::failure("ui transitions still settling", true);
}

StepResult<NodeId> resolve_element(std::string_view id) {
  std::optional<NodeId> node = services::find_by_text(id);
  if (!node) return zun::Err(no_element(id));
  return zun::Ok(*node);
}

// The lookup and the probe are separate calls; a node found by the first but unknown to the second
// gives a retryable failure, and the next attempt looks it up afresh.
StepResult<zun_core::tree::NodeInfo> probe_element(std::string_view id) {
  StepResult<NodeId> node = resolve_element(id);
  if (!node) return zun::Err(std::move(node).error());
  std::optional<zun_core::tree::NodeInfo> info = services::probe(node.value());
  if (!info) return zun::Err(Response::failure("element vanished", true));
  return zun::Ok(std::move(*info));
}

// An element without a frame and one with zero width or height fail alike, and retryably, since
// layout may still come.
StepResult<void> require_visible_frame(std::string_view id) {
  StepResult<NodeId> node = resolve_element(id);
  if (!node) return zun::Err(std::move(node).error());
  const std::optional<zun_core::tree::Rect> frame = zun_core::tree::node_frame(node.value());
  // Written so that a NaN size fails too.
  if (frame && frame->width > 0 && frame->height > 0) return zun::Ok();
  return zun::Err(
      Response::failure(fmt::format("{} has no visible frame", zun::debug_quote(id)), true));
}

StepResult<void> require_settled_ui() {
  if (!services::transitions_settled()) return zun::Err(transitions_still_settling());
  return zun::Ok();
}

// Adds the origins of the ancestors that have a native widget. A node at (10, 5) in a plain parent
// at (3, 3), inside a native one at (20, 30), ends at (30, 35); its size is unchanged.
std::optional<zun_core::tree::Rect> frame_in_window(NodeId node) {
  std::optional<zun_core::tree::Rect> frame = zun_core::tree::node_frame(node);
  if (!frame) return std::nullopt;
  // The ancestors walked so far: a broken record that leads back into them ends the walk.
  std::vector<NodeId> walked{node};
  for (std::optional<NodeId> up = services::parent(node); up; up = services::parent(*up)) {
    if (std::find(walked.begin(), walked.end(), *up) != walked.end()) break;
    walked.push_back(*up);
    // This test must come before the addition, or the root's own origin would be counted too.
    if (!services::parent(*up)) break;  // the root is the window itself
    if (!services::has_native_widget(*up)) continue;
    if (const std::optional<zun_core::tree::Rect> outer = zun_core::tree::node_frame(*up)) {
      frame->x += outer->x;
      frame->y += outer->y;
    }
  }
  return frame;
}

// The point is relative to the element, not the window: for an 80 by 20 element the default is
// (40, 10), wherever it stands. A given point is returned as is, with no check against the frame.
Point target_point(NodeId node, const std::optional<Point>& at) {
  if (at) return *at;
  const std::optional<zun_core::tree::Rect> frame = zun_core::tree::node_frame(node);
  if (!frame) return Point{0, 0};
  return Point{frame->width * 0.5, frame->height * 0.5};
}

// Success means that the element was found and the event posted, not that anything handled it.
// Effects are flushed before returning, so what they update is current when the caller goes on.
StepResult<void> post_to_element(std::string_view id, zun_core::NativeEvent event) {
  StepResult<NodeId> node = resolve_element(id);
  if (!node) return zun::Err(std::move(node).error());
  zun_core::tree::post_event(node.value().to_u64(), std::move(event));
  zun_reactive::flush_effects();
  return zun::Ok();
}

}  // namespace zun_script
