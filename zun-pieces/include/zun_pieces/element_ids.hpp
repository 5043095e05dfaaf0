#pragma once

// The element IDs this library hands out, declared for the program's element-ID catalogue.

#include <span>

#include <zun_core/element_ids.hpp>

namespace zun_pieces {

inline constexpr const char* kLibraryName = "zun-pieces";
inline constexpr const char* kLibraryVersion = "0.8.6";

// The library's declarations, in declaration order; an identifier declared at two places has
// two records.
std::span<const zun_core::ElementIdDeclaration> element_id_declarations();

}  // namespace zun_pieces
