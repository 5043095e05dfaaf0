// Animation frames: subscriptions, tick requests through the frame scheduler, and pausing.

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <zun_core/frames.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::frames {
namespace {

FramesBlock& block() {
  return tree::thread_block<FramesBlock>();
}

// Scans the subscriptions of all nodes. The caller must already hold the store.
bool has_active(const FrameStore& store, tree::NodeId node) {
  return std::any_of(store.subscriptions.begin(), store.subscriptions.end(),
                     [&](const auto& s) { return s.second.node == node && s.second.active; });
}

// Runs one subscription's callback with its frame; answers whether it is finished. A callback
// that is running already (it re-entered its own tick) counts as finished; so does one that
// fails, whose failure the caller passes on once the tick is over.
bool run_callback(zun::GuardedCell<FrameCallback>& cell, const FrameInfo& info,
                  std::exception_ptr& failure) {
  // A failed try_write means the callback is running further up the stack.
  auto callback = cell.try_write();
  if (!callback || !**callback) return true;
  try {
    return (**callback)(info);
  } catch (...) {
    // Only the first failure of a tick is kept; later ones still end their subscriptions.
    if (!failure) failure = std::current_exception();
    return true;
  }
}

}  // namespace

std::uint64_t subscribe(tree::NodeId node, FrameCallback callback) {
  std::uint64_t key = 0;
  {
    auto store = block().store.write();
    key = ++store->last_key;
    FrameSubscription subscription;
    subscription.node = node;
    // Shared so that a tick in progress keeps the callback alive when its subscription is removed.
    subscription.callback = std::make_shared<zun::GuardedCell<FrameCallback>>(std::move(callback));
    store->subscriptions.emplace(key, std::move(subscription));
  }
  // Called after the scope above has released the store, which request_tick borrows again.
  request_tick(node);
  return key;
}

void install_tree_scheduler() {
  FrameScheduler scheduler =
      std::make_shared<std::function<FrameHandle(tree::NodeId, TickCallback)>>(
          [](tree::NodeId node, TickCallback callback) {
            return attach_frame_callback(node, std::move(callback));
          });
  // The old scheduler is held in a local, so it is destroyed after the write guard is gone.
  FrameScheduler previous = std::exchange(block().store.write()->scheduler, std::move(scheduler));
}

FrameScheduler scheduler() {
  return block().store.read()->scheduler;
}

// --- the tick registry ---

std::uint64_t register_tick_callback(TickCallback callback) {
  auto registry = block().tick_registry.write();
  const std::uint64_t id = ++registry->counter;
  TickCallback replaced = std::exchange(registry->callbacks[id], std::move(callback));
  // Locals are destroyed in reverse order, so without this the replaced callback would go while
  // the registry is still held.
  registry.release();
  return id;
}

// The entry is removed before the call, so an ID fires at most once and the callback may register
// another. An unknown ID does nothing.
void fire_tick_callback(std::uint64_t id, const FrameTickArgs& args) {
  TickCallback callback;
  {
    auto registry = block().tick_registry.write();
    auto it = registry->callbacks.find(id);
    if (it == registry->callbacks.end()) return;
    callback = std::move(it->second);
    registry->callbacks.erase(it);
  }
  if (callback) callback.call_once(args);
}

void unregister_tick_callback(std::uint64_t id) {
  // Declared before the guard, so the callback's captures are destroyed after the borrow ends.
  TickCallback gone;
  auto registry = block().tick_registry.write();
  if (auto it = registry->callbacks.find(id); it != registry->callbacks.end()) {
    gone = std::move(it->second);
    registry->callbacks.erase(it);
  }
  registry.release();
}

// --- the procedures ---

void request_tick(tree::NodeId node) {
  // Marks the request under the borrow, then calls the scheduler outside it, since the scheduler
  // may re-enter this code.
  std::optional<std::pair<FrameScheduler, std::uint64_t>> request = prepare_request(node);
  if (!request || !request->first || !*request->first) return;
  // Travels with the callback, so begin_tick can tell this request from one cancelled or replaced
  // later.
  const std::uint64_t generation = request->second;
  FrameHandle handle = (*request->first)(
      node, [node, generation](const FrameTickArgs& args) { on_tick(node, generation, args); });
  store_handle(node, std::move(handle));
}

// Collects the runs, calls them, flushes effects, closes the tick and then asks for the next one.
// Animation goes on through that last request for as long as the node has an active subscription.
void on_tick(tree::NodeId node, std::uint64_t generation, const FrameTickArgs& args) {
  FramesBlock& frames = block();
  if (!frames.first_tick_time) frames.first_tick_time = args.frame_time;
  frames.last_tick_time = args.frame_time;

  const std::vector<TickRun> runs = begin_tick(node, generation, args.frame_time);
  std::exception_ptr failure;
  zun_reactive::batch([&] {
    for (const TickRun& run : runs) {
      // Checked again for each run, because an earlier callback may have paused frames or removed
      // this subscription.
      std::optional<FrameInfo> info =
          frame_info(run.key, run.generation, args.frame_time, args.target_time);
      if (!info) continue;
      if (run_callback(*run.callback, *info, failure)) finish_subscription(run.key, run.generation);
    }
  });
  // Effects run while in_tick is still set, so requests they make for this node are refused; the
  // request after end_tick covers them.
  zun_reactive::flush_effects_now();
  end_tick(node);
  if (FrameHandle idle = release_if_idle(node)) idle.call_once();
  request_tick(node);
  // Rethrown last: leaving earlier would keep in_tick set, and the node would get no more ticks.
  if (failure) std::rethrow_exception(failure);
}

void view_changed(tree::NodeId node) {
  FrameHandle stale;
  {
    auto store = block().store.write();
    if (!has_active(*store, node)) return;
    auto it = store->tick_entries.find(node.to_u64());
    // During a tick nothing is cancelled, since on_tick asks for a new frame when it ends.
    if (it != store->tick_entries.end() && it->second.requested && !it->second.in_tick) {
      NodeTickEntry& entry = it->second;
      // With generation 4 outstanding, this makes it 5 and the new request makes it 6, so a late
      // tick carrying 4 is ignored.
      ++entry.generation;
      entry.requested = false;
      stale = std::move(entry.handle);
    }
  }
  if (stale) stale.call_once();
  request_tick(node);
}

bool has_node_frames(tree::NodeId node) {
  FramesBlock* frames = tree::thread_block_try<FramesBlock>();
  // This query does not create the block; without one there are no frames.
  if (!frames) return false;
  auto store = frames->store.try_read();
  if (!store) return false;  // held: the frame code itself is removing nodes
  const FrameStore& s = **store;
  return s.tick_entries.contains(node.to_u64()) ||
         std::any_of(s.subscriptions.begin(), s.subscriptions.end(),
                     [&](const auto& entry) { return entry.second.node == node; });
}

void drop_node_frames(tree::NodeId node) {
  auto [handle, subscriptions] = remove_node(node);
  subscriptions.clear();           // their callbacks go before the tick is cancelled
  if (handle) handle.call_once();  // outside the borrow: the backend may re-enter
}

bool paused() {
  return block().store.read()->paused;
}

// One loop serves both directions. When pausing, release_if_idle gives back the handle and
// request_tick does nothing; when resuming, active nodes keep theirs and request_tick asks for a
// frame.
void apply_pause(bool paused) {
  for (tree::NodeId node : set_paused(paused)) {
    if (FrameHandle handle = release_if_idle(node)) handle.call_once();
    request_tick(node);
  }
}

// --- the steps ---

std::optional<std::pair<FrameScheduler, std::uint64_t>> prepare_request(tree::NodeId node) {
  auto store = block().store.write();
  // Tested before the entry is looked up, because operator[] would create one for a node that
  // needs no tick.
  if (store->paused || !has_active(*store, node) || !store->scheduler) return std::nullopt;
  NodeTickEntry& entry = store->tick_entries[node.to_u64()];
  // Keeps each node to one outstanding request, however many subscriptions it has.
  if (entry.requested || entry.in_tick) return std::nullopt;
  entry.requested = true;
  ++entry.generation;
  return std::pair{store->scheduler, entry.generation};
}

void store_handle(tree::NodeId node, FrameHandle handle) {
  FrameHandle replaced;  // dropped, not called, after the borrow
  auto store = block().store.write();
  auto it = store->tick_entries.find(node.to_u64());
  // The node was dropped while the scheduler ran, so there is nowhere to keep the handle.
  if (it == store->tick_entries.end()) {
    replaced = std::move(handle);
  } else {
    replaced = std::exchange(it->second.handle, std::move(handle));
  }
  store.release();
}

std::vector<TickRun> begin_tick(tree::NodeId node, std::uint64_t generation, double time) {
  FrameHandle fired;  // dropped after the borrow
  std::vector<TickRun> runs;
  auto store = block().store.write();
  auto it = store->tick_entries.find(node.to_u64());
  if (it == store->tick_entries.end()) return runs;
  NodeTickEntry& entry = it->second;
  if (!entry.requested || entry.generation != generation) return runs;  // stale or cancelled
  // The request is used up even if the time below is refused; on_tick then asks for another frame.
  entry.requested = false;
  fired = std::move(entry.handle);
  // Written as a negated comparison because every comparison with NaN is false.
  if (!(time >= 0.0) || time >= 18446744073709551616.0) return runs;  // negative, NaN, too big
  entry.in_tick = true;
  // The runs are fixed here, so a subscription made by a callback waits for the next tick.
  for (const auto& [key, subscription] : store->subscriptions) {
    if (subscription.node == node && subscription.active)
      runs.push_back(TickRun{key, subscription.generation, subscription.callback});
  }
  // Keys grow with each subscription, so older subscriptions run first.
  std::sort(runs.begin(), runs.end(),
            [](const TickRun& a, const TickRun& b) { return a.key < b.key; });
  store.release();
  return runs;
}

// Also moves the subscription's last time forward, so it is called once per run. With a last time
// of 10.0, now 10.5 gives a delta of 0.5, while now 9.0 gives time 10.0 and delta 0. The first
// frame has delta 0.
std::optional<FrameInfo> frame_info(std::uint64_t key, std::uint64_t generation, double now,
                                    std::optional<double> target) {
  auto store = block().store.write();
  if (store->paused) return std::nullopt;
  auto it = store->subscriptions.find(key);
  if (it == store->subscriptions.end()) return std::nullopt;
  FrameSubscription& subscription = it->second;
  if (!subscription.active || subscription.generation != generation) return std::nullopt;
  double t = now;
  double delta = 0.0;
  if (subscription.last_time) {
    // A clock that went back keeps the last time; a last time that is no number gives way.
    t = std::isnan(*subscription.last_time) ? now : std::max(now, *subscription.last_time);
    delta = t - *subscription.last_time;
  }
  subscription.last_time = t;
  FrameInfo info;
  info.time = FrameDuration(t);
  info.delta = FrameDuration(delta);
  // A target earlier than the reported time is left out: with t at 10.0, a target of 9.9 is not
  // passed on.
  if (target && std::isfinite(*target) && *target >= 0.0 && *target >= t)
    info.target_time = FrameDuration(*target);
  return info;
}

void finish_subscription(std::uint64_t key, std::uint64_t generation) {
  auto store = block().store.write();
  auto it = store->subscriptions.find(key);
  if (it == store->subscriptions.end() || it->second.generation != generation) return;
  // Marked inactive rather than erased; remove_node takes the entry out with its node.
  it->second.active = false;
  it->second.last_time.reset();
}

void end_tick(tree::NodeId node) {
  auto store = block().store.write();
  // Looks the entry up without creating it, since a callback may have dropped the node.
  if (auto it = store->tick_entries.find(node.to_u64()); it != store->tick_entries.end())
    it->second.in_tick = false;
}

// A paused node counts as idle too. The handle is returned rather than called, so that the caller
// cancels it once the store is released. An empty handle means there is nothing to cancel.
FrameHandle release_if_idle(tree::NodeId node) {
  auto store = block().store.write();
  if (!store->paused && has_active(*store, node)) return FrameHandle();
  auto it = store->tick_entries.find(node.to_u64());
  if (it == store->tick_entries.end()) return FrameHandle();
  NodeTickEntry& entry = it->second;
  // Makes a tick that still arrives for the old request stale.
  ++entry.generation;
  entry.requested = false;
  return std::move(entry.handle);
}

std::vector<tree::NodeId> set_paused(bool paused) {
  std::vector<tree::NodeId> nodes;
  std::unordered_set<std::uint64_t> seen;
  auto store = block().store.write();
  // Setting the same state again returns no nodes, so apply_pause does nothing.
  if (store->paused == paused) return nodes;
  store->paused = paused;
  auto add = [&](tree::NodeId node) {
    if (seen.insert(node.to_u64()).second) nodes.push_back(node);
  };
  for (auto& [key, subscription] : store->subscriptions) {
    // Runs already collected by a tick in progress carry the old generation, and frame_info
    // refuses them.
    ++subscription.generation;
    // Keeps the pause out of the next delta: paused at 5.0 and resumed at 65.0, the first frame
    // reports 0, not 60.
    subscription.last_time.reset();
    add(subscription.node);
  }
  // A node may have a tick entry but no subscription, and its handle has to be released too.
  for (const auto& [node, entry] : store->tick_entries)
    add(tree::NodeId::from_u64(node));
  return nodes;
}

// Moves the handle and subscriptions out instead of destroying them here, so captured objects are
// destroyed by the caller after the store is released.
std::pair<FrameHandle, std::vector<FrameSubscription>> remove_node(tree::NodeId node) {
  std::pair<FrameHandle, std::vector<FrameSubscription>> removed;
  auto store = block().store.write();
  for (auto it = store->subscriptions.begin(); it != store->subscriptions.end();) {
    if (it->second.node == node) {
      removed.second.push_back(std::move(it->second));
      it = store->subscriptions.erase(it);
    } else {
      ++it;
    }
  }
  if (auto it = store->tick_entries.find(node.to_u64()); it != store->tick_entries.end()) {
    removed.first = std::move(it->second.handle);
    store->tick_entries.erase(it);
  }
  return removed;
}

}  // namespace zun_core::frames
