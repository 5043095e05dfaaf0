#pragma once

// The window registry of the UI thread: one WindowRecord per open or pending window, kept in
// ThreadState in opening order.

#include <memory>
#include <optional>

#include <zun/unique_function.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::windows {

// What runs when the user asks to close a window (the editor spawns its quit task from it).
using CloseHandler = zun::SharedFn<void()>;

struct WindowRecord {
  tree::NodeId node{};  // the window's root node
  CloseHandler close_handler;
  bool front_most = false;  // the window the user works in
};

// Stores the handler in the record of the window with that node, releasing the one stored
// before; without such a window the handler is released unused.
void set_close_handler(tree::NodeId node, CloseHandler handler);

// The root node of the front-most window, or none.
std::optional<tree::NodeId> front_root();

}  // namespace zun_core::windows
