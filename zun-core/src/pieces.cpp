// Piece commands: registration and dispatch to the handler of a node's kind.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <zun_core/piece_ops.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core::pieces {

void register_piece_command(std::string_view kind, std::string_view command,
                            CommandHandler handler) {
  // The replaced handler is released here, after the registry.
  CommandHandler replaced = piece_ops::register_op(kind, command, std::move(handler));
}

bool dispatch_piece_command(tree::NodeId node, std::string_view command, std::string argument,
                            CommandReply reply) {
  const std::optional<std::string> kind = tree::node_kind(node);
  if (!kind) return false;  // a stale node; the reply goes with this frame
  const CommandHandler handler = piece_ops::find(*kind, command);
  if (!handler || !*handler) return false;
  (*handler)(node, std::move(argument), std::move(reply));
  return true;
}

}  // namespace zun_core::pieces
