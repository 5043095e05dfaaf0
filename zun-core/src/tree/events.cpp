// The event queue, the event pump and its dispatch by kind, and the deferred callbacks.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <zun/panic.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/image.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/list.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/present.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_spec/clock.hpp>
#include <zun_spec/updates.hpp>

namespace zun_core::tree {
namespace {

using gesture::GestureKind;

// The node an event is for: none for the application target and for ids that name no node
// (version 0), which never reach the tree.
std::optional<NodeId> node_of(std::uint64_t target) {
  if (target == kNoTarget) return std::nullopt;
  NodeId key = NodeId::from_u64(target);
  if (key.version == 0) return std::nullopt;
  return key;
}

std::optional<QueuedEvent> take_front(ThreadState& ts) {
  auto queue = ts.pending_events.write();
  if (queue->empty()) return std::nullopt;
  QueuedEvent front = std::move(queue->front());
  queue->pop_front();
  return front;
}

// The tree queries of the dispatch hold the tree for their call only and do not flush: they run
// inside the pump, and the deferred callbacks wait until the pump is done, so that events queued
// during a tree call are all delivered before the callbacks deferred during it.

// The node that handles the kind for an event that arrived on the node: the node itself when it
// declared the kind, else the nearest ancestor that did (following links), else the node.
NodeId handling_node(NodeId node, GestureKind kind) {
  return with_tree([&](TreeInterface& t) { return t.gesture_target(node, kind); }).value_or(node);
}

void dispatch_list(const gesture::NodeEvents& events) {
  for (const auto& [node, event] : events)
    dispatch_to_node(node, event);
}

// Events that a node inside a disabled subtree does not receive.
bool blocked_when_disabled(const NativeEvent& event) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, PressChanged>)
          return e.pressed;  // a release always passes
        else if constexpr (std::is_same_v<E, Hover>)
          return e.phase != kPhaseEnded;
        else
          return std::is_same_v<E, Click> || std::is_same_v<E, Tap> ||
                 std::is_same_v<E, LongPress> || std::is_same_v<E, DoubleTap> ||
                 std::is_same_v<E, Touches> || std::is_same_v<E, Drag> ||
                 std::is_same_v<E, Pinch> || std::is_same_v<E, Rotate> ||
                 std::is_same_v<E, Scroll> || std::is_same_v<E, Key> || std::is_same_v<E, Pan> ||
                 std::is_same_v<E, Fling>;
      },
      event);
}

void set_input_kind(std::uint8_t kind) {
  ThreadState& ts = thread_state();
  if (!ts.input_kind) {
    // The toolkit's default device kind is the mouse; so is the answer without a tree.
    ts.input_kind = zun_reactive::create_signal(zun_reactive::root_owner(), std::uint8_t{1});
  }
  zun_reactive::Signal<std::uint8_t> signal = *ts.input_kind;
  signal.set(kind);
}

// Focus changes, gesture state, the input kind, the disabled-subtree filter and the routing of
// interaction events through the recognisers.
void dispatch_to_tree(std::uint64_t target, const NativeEvent& event) {
  const std::optional<NodeId> node = node_of(target);

  if (const auto* focus = std::get_if<FocusChanged>(&event)) {
    // A focus gain queued for another node is handled before this loss.
    if (!focus->focused) {
      if (std::optional<QueuedEvent> gain = take_focus_gain_event(target))
        dispatch_to_tree(gain->target, gain->event);
    }
    if (node) with_tree([&](TreeInterface& t) { t.set_focused(*node, focus->focused); });
    dispatch_to_node(target, event);
    return;
  }
  if (const auto* update = std::get_if<GestureStateUpdate>(&event)) {
    if (node && update->kind < gesture::kGestureKindCount) {
      NodeId h = handling_node(*node, static_cast<GestureKind>(update->kind));
      gesture::record_event(h.to_u64(), event);
    }
    return;
  }
  if (const auto* pointer = std::get_if<PointerKindChanged>(&event)) {
    set_input_kind(pointer->kind);
    return;
  }
  if (node && blocked_when_disabled(event) &&
      with_tree([&](TreeInterface& t) { return t.disabled_ancestor(*node); }))
    return;
  if (!node) {
    dispatch_to_node(target, event);
    return;
  }

  const double t = zun_spec::elapsed_seconds();
  if (const auto* tap = std::get_if<Tap>(&event)) {
    NodeId h = handling_node(*node, GestureKind::kTap);
    if (gesture::tap_recognise(h.to_u64(), t, tap->x, tap->y)) {
      const Tap at = *tap;
      gesture::NodeEvents out =
          gesture::collect_outputs(h.to_u64(), [at, t](gesture::GestureState& s, auto& outputs) {
            gesture::tap_action(s, at.x, at.y, t, outputs);
          });
      dispatch_list(gesture::bubble_unclaimed(h.to_u64(), GestureKind::kTap, std::move(out), t));
    } else {
      dispatch_to_node(h.to_u64(), event);
    }
  } else if (const auto* press = std::get_if<PressChanged>(&event)) {
    NodeId h = handling_node(*node, GestureKind::kPress);
    const PressChanged at = *press;
    dispatch_list(
        gesture::collect_outputs(h.to_u64(), [at, t](gesture::GestureState& s, auto& outputs) {
          gesture::press_action(s, at.pressed, at.x, at.y, t, outputs);
        }));
  } else if (const auto* drag = std::get_if<Drag>(&event)) {
    NodeId h = handling_node(*node, GestureKind::kDrag);
    const Drag update = *drag;
    gesture::track_drag(h.to_u64(), update.phase, std::nullopt, t,
                        gesture::Point{update.x, update.y});
    gesture::NodeEvents out =
        gesture::collect_outputs(h.to_u64(), [update, t](gesture::GestureState& s, auto& outputs) {
          gesture::drag_action(s, update, t, outputs);
        });
    dispatch_list(gesture::bubble_unclaimed(h.to_u64(), GestureKind::kDrag, std::move(out), t));
  } else if (const auto* scroll = std::get_if<Scroll>(&event)) {
    // Scrolling drives panning: the pan tracker follows it, then the scroll is delivered.
    NodeId h = handling_node(*node, GestureKind::kPan);
    gesture::track_pan(h.to_u64(), scroll->phase, scroll->dx, scroll->dy, t);
    dispatch_to_node(h.to_u64(), event);
  } else if (const auto* fling = std::get_if<Fling>(&event)) {
    // The velocity a swipe ended with, kept for the end of the drag or pan it belongs to.
    if (fling->kind < gesture::kGestureKindCount) {
      NodeId h = handling_node(*node, static_cast<GestureKind>(fling->kind));
      gesture::set_fling_velocity(h.to_u64(), fling->kind,
                                  gesture::Velocity{fling->velocity_x, fling->velocity_y});
    }
    dispatch_to_node(target, event);
  } else {
    dispatch_to_node(target, event);
  }
}

// One queued entry, by kind.
void dispatch_entry(const QueuedEvent& entry) {
  const NativeEvent& event = entry.event;
  if (const auto* answer = std::get_if<PresentationAnswer>(&event)) {
    present::deliver_answer(answer->id, answer->answer);
  } else if (const auto* decoded = std::get_if<ImageDecoded>(&event)) {
    image::complete_decode(decoded->request_id, decoded->result);
  } else if (const auto* encoded = std::get_if<ImageEncoded>(&event)) {
    if (std::optional<image::EncodeCompletion> c = image::take_encode(encoded->request_id))
      image::deliver_result(std::move(*c), encoded->result);
  } else if (const auto* exported = std::get_if<ImageExported>(&event)) {
    image::complete_image_export(exported->request_id, exported->result);
  } else if (const auto* pdf = std::get_if<PdfExported>(&event)) {
    if (std::optional<image::PdfExportCompletion> c = image::take_pdf_export(pdf->request_id))
      image::deliver_result(std::move(*c), pdf->result);
  } else if (const auto* command = std::get_if<MenuCommand>(&event)) {
    menu::run_action(command->action_id);
  } else if (const auto* item = std::get_if<ToolbarItem>(&event)) {
    toolbar::handle_item_event(item->command, item->event);
  } else if (std::holds_alternative<SystemBack>(event) && entry.target == kNoTarget) {
    nav::system_back();
  } else if (const auto* phase = std::get_if<Lifecycle>(&event)) {
    lifecycle::emit_phase(static_cast<lifecycle::LifecyclePhase>(phase->phase));
  } else {
    dispatch_to_tree(entry.target, event);
  }
}

}  // namespace

void handle_native_event(std::uint64_t target, NativeEvent event) {
  if (std::optional<NativeEvent> remapped = list::remap_list_event(target, std::move(event)))
    post_event(target, std::move(*remapped));
}

void post_event(std::uint64_t target, NativeEvent event) {
  ThreadState* ts = thread_state_try();
  if (!ts) return;  // the thread is going away: nobody is left to handle it
  SharedEventObserver observer = *ts->event_observer.read();  // released before the call
  if (observer && *observer) (*observer)(target, event);
  queue_event(QueuedEvent{target, std::move(event)});
  if (ts->tree.borrow_state() != 0)
    ts->events_pending = true;
  else
    pump_events();
}

void queue_event(QueuedEvent event) {
  thread_state().pending_events.write()->push_back(std::move(event));
}

void queue_events(std::vector<QueuedEvent> events) {
  auto queue = thread_state().pending_events.write();
  for (QueuedEvent& e : events)
    queue->push_back(std::move(e));
}

std::optional<QueuedEvent> take_focus_gain_event(std::uint64_t target) {
  auto queue = thread_state().pending_events.write();
  for (auto it = queue->begin(); it != queue->end(); ++it) {
    const auto* focus = std::get_if<FocusChanged>(&it->event);
    if (it->target != target && focus && focus->focused) {
      QueuedEvent found = std::move(*it);
      queue->erase(it);
      return found;
    }
  }
  return std::nullopt;
}

void pump_events() {
  ThreadState& ts = thread_state();
  if (ts.pumping) return;  // the running pump drains what was queued
  ts.pumping = true;
  struct ClearPumping {
    ThreadState& ts;
    ~ClearPumping() { ts.pumping = false; }
  } clear{ts};
  do {
    image::release_pending_images();
    ++ts.pump_turn;
    nav::report_route_change();
    while (std::optional<QueuedEvent> entry = take_front(ts))
      dispatch_entry(*entry);
    zun_reactive::flush_effects();
    nav::report_route_change();
    nav::sync_back_enabled();
  } while (!ts.pending_events.read()->empty());
}

void dispatch_to_node(std::uint64_t target, const NativeEvent& event) {
  std::optional<NodeId> node;
  if (target == kNoTarget)
    node = with_tree([](TreeInterface& t) { return t.first_root(); });
  else
    node = node_of(target);
  if (!node) return;
  if (std::optional<GestureKind> kind = gesture::interaction_kind(event))
    node = handling_node(*node, *kind);
  const bool with_ancestors =
      std::holds_alternative<Key>(event) || std::holds_alternative<FocusChanged>(event);
  std::vector<NodeHandler> handlers = with_tree([&](TreeInterface& t) {
    std::vector<NodeHandler> found = t.handlers(*node);
    if (with_ancestors) {
      for (NodeId ancestor : t.wrapper_ancestors(*node)) {
        std::vector<NodeHandler> more = t.handlers(ancestor);
        found.insert(found.end(), more.begin(), more.end());
      }
    }
    return found;
  });
  if (handlers.empty()) return;
  zun_reactive::batch([&] {
    for (const NodeHandler& handler : handlers) {
      if (handler && *handler) (*handler)(event);
    }
  });
}

void run_or_defer(Deferred callback) {
  ThreadState* ts = thread_state_try();
  if (!ts) return;  // destroyed unrun
  if (ts->tree.borrow_state() != 0)
    defer_callback(std::move(callback));
  else
    callback.call_once();
}

void defer_callback(Deferred callback) {
  ThreadState* ts = thread_state_try();
  if (!ts) {
    callback.reset();
    zun::panic(kThreadStateGone);
  }
  ts->deferred.write()->push_back(std::move(callback));
}

void run_deferred() {
  ThreadState& ts = thread_state();
  for (;;) {
    std::vector<Deferred> taken = std::exchange(*ts.deferred.write(), {});
    if (taken.empty()) return;
    std::size_t next = 0;
    // A failing callback leaves the pass; the ones after it wait, in order, for the next run.
    struct KeepRest {
      ThreadState& ts;
      std::vector<Deferred>& taken;
      std::size_t& next;
      ~KeepRest() {
        if (next >= taken.size()) return;
        auto deferred = ts.deferred.write();
        deferred->insert(deferred->begin(), std::make_move_iterator(taken.begin() + next),
                         std::make_move_iterator(taken.end()));
      }
    } keep{ts, taken, next};
    while (next < taken.size())
      taken[next++].call_once();
  }
}

void set_event_observer(std::optional<EventObserver> observer) {
  SharedEventObserver next;
  if (observer && *observer) {
    next = std::make_shared<std::function<void(std::uint64_t, const NativeEvent&)>>(
        [f = std::make_shared<EventObserver>(std::move(*observer))](
            std::uint64_t target, const NativeEvent& event) { (*f)(target, event); });
  }
  SharedEventObserver previous = std::exchange(*thread_state().event_observer.write(), next);
  // the previous observer is released here, after the cell
}

}  // namespace zun_core::tree

namespace zun_core {

double elapsed_seconds() {
  return zun_spec::elapsed_seconds();
}

}  // namespace zun_core
