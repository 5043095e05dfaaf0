#pragma once

// A web view element over the recording fake backend, and what its effects posted there.

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun_core/event_pump.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_piece_webview::testing {

namespace vc = view_command;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_reactive::create_signal;
using zun_reactive::current_owner;

// The commands the fake backend's update_piece was handed, in order.
inline std::vector<ViewCommand> posted(const TreeHarness& h) {
  std::vector<ViewCommand> commands;
  for (const auto& call : h.backend->calls()) {
    if (call.op != "update_piece") continue;
    if (const auto* command = std::any_cast<ViewCommand>(&call.update))
      commands.push_back(*command);
  }
  return commands;
}

inline std::vector<std::size_t> tags(const std::vector<ViewCommand>& commands) {
  std::vector<std::size_t> out;
  for (const ViewCommand& c : commands)
    out.push_back(c.index());
  return out;
}

// A tree with the framework's posters, and a web view element under its root in a scope of its
// own; the test changes the inputs' signals and reads what was posted.
struct Element {
  TreeHarness h;
  zun_reactive::OwnerKey scope;
  NodeId view{};

  Element() {
    zun_core::testing::install_queue_posters();
    h.install();
    scope = zun_reactive::new_child_owner();
  }
  NodeId build(WebProps props) {
    zun_reactive::run_under_owner(scope,
                                  [&] { view = build_web_view(std::move(props), h.root()); });
    h.backend->clear();
    return view;
  }
  void send(zun_core::ControlValue event) {
    zun_core::tree::post_event(view.to_u64(), std::move(event));
    zun_core::tree::flush_after_tree_call();
  }
};

// Props of a view that starts on a blank page.
inline WebProps blank() {
  WebProps props = web_view("p");
  props.page_source = std::optional<PageSource>(std::string("about:blank"));
  return props;
}

}  // namespace zun_piece_webview::testing
