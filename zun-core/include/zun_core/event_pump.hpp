#pragma once

// The framework's event pump. Every native event ends as a queued entry for a target node (or
// for the application, kNoTarget); the pump drains the queue in order and dispatches each entry
// by kind: presentation answers, image results, menu commands, toolbar item events, system back
// and lifecycle phases to their modules; focus changes, gesture state, the input-device kind and
// interaction events (through the gesture recognisers) to the tree; everything else to the
// handlers of the target node.
//
// The pump never nests: a pump started while one runs returns at once, and the running one
// drains what was queued. While a tree call holds the tree, posting only queues the event and
// marks the tree dirty; the flush at the end of that call pumps. Work deferred while the tree was
// held runs after the pump, until none remains.
//
// No cell of the ThreadState is held while a handler, observer or deferred callback runs.

#include <cstdint>
#include <optional>

#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>

namespace zun_core::tree {

using EventObserver = zun::UniqueFunction<void(std::uint64_t target, const NativeEvent& event)>;

// The backend's event handler: the list module may remap or consume the event; what it returns
// is posted.
void handle_native_event(std::uint64_t target, NativeEvent event);

// The observer sees the event first; then it is queued, and the pump runs at once when the tree
// is free (else only events_pending is set). Events posted after the thread's context is gone are
// dropped.
void post_event(std::uint64_t target, NativeEvent event);

// Append to the back of the queue.
void queue_event(QueuedEvent event);
void queue_events(std::vector<QueuedEvent> events);

// Removes and answers the first queued focus gain of another node than the target.
std::optional<QueuedEvent> take_focus_gain_event(std::uint64_t target);

// Drains the queue; returns at once while a pump runs.
void pump_events();

// Delivers one event to the handlers of its target (the first root without a target), inside
// one reactive batch.
void dispatch_to_node(std::uint64_t target, const NativeEvent& event);

// Runs the callable now, or defers it while a tree call is in progress; without a context it is
// destroyed unrun.
void run_or_defer(Deferred callback);

// Appends to the deferred callbacks. Without a context the callback is destroyed and the call
// is a broken rule.
void defer_callback(Deferred callback);

// Takes the deferred callbacks out and runs them in order, again until none remain (callbacks
// deferred meanwhile run too).
void run_deferred();

// Installs or replaces (none: removes) the observer of posted events.
void set_event_observer(std::optional<EventObserver> observer);

}  // namespace zun_core::tree

namespace zun_core {

// Seconds since the process-wide start instant.
double elapsed_seconds();

}  // namespace zun_core
