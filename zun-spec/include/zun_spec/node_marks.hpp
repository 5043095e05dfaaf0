#pragma once

// Two per-thread marks on tree nodes (by wire id) that the backend's input code consults: key
// handling and hit testing ask for the first mark, input-method focus and pointer handling for
// both. A node carrying the second mark always carries the first. The marks of a node go when the
// element tree removes it (zun_spec::forget_node).

#include <cstdint>

namespace zun_spec {

// Whether the node carries the first mark.
bool has_first_mark(std::uint64_t node);
// Whether the node carries both marks.
bool has_both_marks(std::uint64_t node);

// Gives the node the first mark.
void set_first_mark(std::uint64_t node);
// Gives the node both marks.
void set_both_marks(std::uint64_t node);

}  // namespace zun_spec
