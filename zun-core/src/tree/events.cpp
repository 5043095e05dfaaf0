// Posting events to nodes: the observer sees each event first, then it waits in the queue of
// the framework's event pump.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <zun/guarded_cell.hpp>
#include <zun_core/tree.hpp>

#include "thread_slot.hpp"

namespace zun_core::tree {
namespace {

struct QueuedEvent {
  std::uint64_t target = 0;
  NativeEvent event;
};

struct EventState {
  zun::GuardedCell<std::shared_ptr<EventObserver>> observer;
  zun::GuardedCell<std::deque<QueuedEvent>> pending_events;
};

using Slot = detail::ThreadSlot<EventState>;

}  // namespace

void post_event(std::uint64_t target, NativeEvent event) {
  EventState* state = Slot::get();
  if (!state) return;
  std::shared_ptr<EventObserver> observer = *state->observer.read();  // released before the call
  if (observer && *observer) (*observer)(target, event);
  state->pending_events.write()->push_back(QueuedEvent{target, std::move(event)});
}

void set_event_observer(std::optional<EventObserver> observer) {
  EventState* state = Slot::get();
  if (!state) return;
  std::shared_ptr<EventObserver> next;
  if (observer) next = std::make_shared<EventObserver>(std::move(*observer));
  std::shared_ptr<EventObserver> previous = std::exchange(*state->observer.write(), next);
  // the previous observer is released here, after the cell
}

}  // namespace zun_core::tree
