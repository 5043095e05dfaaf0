// The list module's remapping of native list events.

#include <optional>
#include <utility>

#include <zun_core/list.hpp>

namespace zun_core::list {

std::optional<NativeEvent> remap_list_event(std::uint64_t, NativeEvent event) {
  // Only lists with a row model have their events remapped; no model is registered here.
  return event;
}

}  // namespace zun_core::list
