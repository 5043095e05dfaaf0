#pragma once

// What the list and tree bindings share.

#include <zun_core/list.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::list {

// Builds freshly mounted content: its elements under the cell, under the content's owner.
void build_row_content(const RowContent& content, tree::NodeId cell);

}  // namespace zun_core::list
