#pragma once

// The element operations of the step handlers: how a step finds the element it names in the
// installed tree and reads it. Each answers its result or the ready failure reply that the
// handler returns as the step's reply. Every failure here is retryable, since the element may
// still appear, be laid out or be enabled. UI thread only; all tree reads go through the tree
// accessors (services.hpp).

#include <optional>
#include <string_view>

#include <zun/result.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script {

template <class T>
using StepResult = zun::Result<T, zun_script_protocol::Response>;

// "no element {}" with the ID quoted.
zun_script_protocol::Response no_element(std::string_view id);
// "ui transitions still settling".
zun_script_protocol::Response transitions_still_settling();

// The node that carries the element ID (among several, one under the front-most window).
StepResult<zun_core::tree::NodeId> resolve_element(std::string_view id);

// The element's inspection values; "element vanished" when the node went between the lookup and
// the read.
StepResult<zun_core::tree::NodeInfo> probe_element(std::string_view id);

// The element has a laid-out frame wider and taller than 0; else "{} has no visible frame".
StepResult<void> require_visible_frame(std::string_view id);

// For steps that act only on a settled UI: fails while a view transition runs or a host's frame
// is pending.
StepResult<void> require_settled_ui();

// The node's frame in window coordinates: the size of its node frame, at its origin plus the
// frame origins of the ancestors below the root that have a native widget and a frame (a node
// frame is relative to its nearest ancestor with a widget). None for a node without a frame.
std::optional<zun_core::tree::Rect> frame_in_window(zun_core::tree::NodeId node);

// The point a pointer step aims at, in the node's own coordinates: the given one, else the
// centre of the node's frame, (width / 2, height / 2), not offset by the frame's origin; (0, 0)
// for a node without a frame.
zun_script_protocol::Point target_point(zun_core::tree::NodeId node,
                                        const std::optional<zun_script_protocol::Point>& at);

// Posts the event to the element's node and then runs the pending effects, so that the event's
// consequences are in place before the step replies.
StepResult<void> post_to_element(std::string_view id, zun_core::NativeEvent event);

}  // namespace zun_script
