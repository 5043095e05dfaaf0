#pragma once

// Operations that pieces register for their element kinds ("zun.webview.eval" for the web view),
// invoked on a node by looking up the node's kind.

#include <any>
#include <string_view>

#include <zun/unique_function.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::piece_ops {

// A handler gets the node's wire id and the invocation's argument.
using Handler = zun::SharedFn<void(std::uint64_t node, std::any argument)>;

// Stores the handler for (kind, operation), both static texts, and answers the one it replaced.
Handler register_op(std::string_view kind, std::string_view operation, Handler handler);

// A new reference to the handler of (kind, operation), compared by content; null when none.
Handler find(std::string_view kind, std::string_view operation);

// Runs the operation on a node: the node's kind is asked of the installed tree and the handler
// of (kind, operation) called with the argument. Answers false (the argument destroyed) when no
// handler is registered for the node's kind.
bool invoke(tree::NodeId node, std::string_view operation, std::any argument);

}  // namespace zun_core::piece_ops
