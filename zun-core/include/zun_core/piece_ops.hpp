#pragma once

// The per-thread registry behind piece commands (zun_core::pieces): the handler of each
// (element kind, command name) pair.

#include <string_view>

#include <zun_core/pieces.hpp>

namespace zun_core::piece_ops {

// Stores the handler for (kind, operation) and answers the one it replaced, for the caller to
// release.
pieces::CommandHandler register_op(std::string_view kind, std::string_view operation,
                                   pieces::CommandHandler handler);

// A new reference to the handler of (kind, operation), compared by content; null when none.
pieces::CommandHandler find(std::string_view kind, std::string_view operation);

}  // namespace zun_core::piece_ops
