#pragma once

// Named commands that pieces (elements a backend renderer implements) offer for their element
// kinds, run on a node by code that does not know the piece: the web view registers
// "zun.webview.eval" for "zun.piece.webview" and "zun.canvas", and the automation host dispatches
// it to evaluate script in a page. UI thread only; handlers live in zun_core::piece_ops.

#include <string>
#include <string_view>

#include <zun/result.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::pieces {

// A command's outcome: its result text, or an error text.
using CommandResult = zun::Result<std::string, std::string>;
// Called at most once with the outcome; the handler owns it.
using CommandReply = zun::UniqueFunction<void(CommandResult)>;
// Runs a command on a node of its kind with the argument text.
using CommandHandler =
    zun::SharedFn<void(tree::NodeId node, std::string argument, CommandReply reply)>;

// Registers the handler of (kind, command); a handler registered there before is released.
void register_piece_command(std::string_view kind, std::string_view command,
                            CommandHandler handler);

// Runs the handler registered for (the node's kind, command) with the node, the argument and the
// reply, and answers true. False when the node is stale or its kind has no such command: the reply
// is then destroyed without being called. Handlers run with the registry released, so they may
// register or dispatch commands themselves.
bool dispatch_piece_command(tree::NodeId node, std::string_view command, std::string argument,
                            CommandReply reply);

}  // namespace zun_core::pieces
