#pragma once

// The element IDs the editor declares: "editor", its document editor element.

#include <span>

#include <zun_core/element_ids.hpp>

namespace zun_editor {

std::span<const zun_core::ElementIdDeclaration> element_id_declarations();

}  // namespace zun_editor
