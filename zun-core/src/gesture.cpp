#include <zun_core/gesture.hpp>

namespace zun_core::gesture {

// Gesture state is created only by the gesture recognisers of a node; no node carries any yet,
// so there is nothing to drop.
void remove_state(std::uint64_t) {}

}  // namespace zun_core::gesture
