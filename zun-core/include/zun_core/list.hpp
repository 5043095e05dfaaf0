#pragma once

// The list module's view of native list events before they are posted.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <zun/guarded_cell.hpp>
#include <zun_core/native_event.hpp>

namespace zun_core::list {

// The event to post for a list event of the backend (possibly re-targeted or rewritten), or none
// when the list module consumed it. Events of nodes without a row model pass unchanged.
std::optional<NativeEvent> remap_list_event(std::uint64_t node, NativeEvent event);

// The list module's row models, by list node.
struct ListRowModel;
struct ListsBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::shared_ptr<ListRowModel>>> models;
};

}  // namespace zun_core::list
