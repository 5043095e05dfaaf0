#pragma once

// A surface host that records what it is asked to do.

#include <utility>
#include <vector>

#include <zun_piece_webview/web_view.hpp>

namespace zun_piece_webview::testing {

struct RecordingHost final : SurfaceHost {
  bool private_browsing = true;
  std::vector<std::pair<NodeId, NodeId>> built;  // (parent, node)
  std::vector<ViewCommand> commands;

  void build(NodeId parent, NodeId node) override { built.emplace_back(parent, node); }
  void post(NodeId, ViewCommand command) override { commands.push_back(std::move(command)); }
  bool supports_private_browsing() const override { return private_browsing; }
};

}  // namespace zun_piece_webview::testing
