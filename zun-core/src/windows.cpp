// The window registry, the window events of window nodes, window state, closing and quitting,
// and the window queries.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/ambient.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::windows {
namespace {

using Registry = std::vector<std::shared_ptr<WindowRecord>>;

// The registry belongs to the calling thread's block. A guard on it is dropped before effects,
// callbacks or nested closes run, since those come back here for a guard of their own.
zun::GuardedCell<Registry>& registry() {
  return tree::thread_block<WindowsBlock>().registry;
}

// Only an Open record can be closing; a record in another state answers false.
bool is_closing(const WindowRecord& record) {
  const Open* open = std::get_if<Open>(&record.state);
  return open && open->closing;
}

// Tests the state alone: a dialog or auxiliary window registered as Open counts too, even while it
// is closing.
bool is_main_kind(const WindowRecord& record) {
  return std::holds_alternative<Open>(record.state);
}

// A new reference to the node's record, or null.
std::shared_ptr<WindowRecord> record_of(tree::NodeId node) {
  // The guard ends on return, but the returned reference keeps the record alive even if
  // window_closed takes it out of the registry meanwhile.
  auto records = registry().read();
  for (const std::shared_ptr<WindowRecord>& record : *records) {
    if (record && record->node == node) return record;
  }
  return nullptr;
}

// The first record with that id that is not being closed.
std::shared_ptr<WindowRecord> record_by_id(std::string_view id) {
  auto records = registry().read();
  for (const std::shared_ptr<WindowRecord>& record : *records) {
    // Records without an id never match. Skipping closing windows lets a new window reuse an id
    // while the old one is still going away.
    if (record && record->id && *record->id == id && !is_closing(*record)) return record;
  }
  return nullptr;
}

// The old value is read untracked, so an effect that ends up here does not subscribe to the signal
// it is about to set.
void bump_revision() {
  zun_reactive::Signal<std::uint64_t> revision = revision_signal();
  revision.set(revision.get_untracked() + 1);
}

// The close procedure a close request posts: the application's close handler answers the first
// request of a window that is not closing yet; otherwise the window goes.
void run_close_request(tree::NodeId node) {
  // The handler is copied out, so no registry guard is held when it runs. Once it has run, nothing
  // here closes the window: that is left to the handler, for instance through close_window, which
  // marks the record closing so that the next request skips the handler.
  CloseHandler handler;
  if (std::shared_ptr<WindowRecord> record = record_of(node); record && !is_closing(*record))
    handler = record->close_handler;
  if (handler && *handler) {
    (*handler)();
    return;
  }
  window_closed(node);
}

// The handler holds the node id and not the record, so installing it does not prolong the record's
// life.
void install_window_handler(tree::NodeId node) {
  tree::install_node_handler(
      node, std::make_shared<std::function<void(const NativeEvent&)>>(on_window_event{node}));
  tree::flush_after_tree_call();
}

// Held by quit_app around each window_closed, so that closing the last window returns at the
// quitting check instead of ending the application from inside the loop. The destructor uses the
// try form because the thread's block may be gone by then, and there is nothing left to reset.
struct QuittingScope {
  QuittingScope() { tree::thread_block<WindowsBlock>().quitting = true; }
  ~QuittingScope() {
    if (WindowsBlock* block = tree::thread_block_try<WindowsBlock>()) block->quitting = false;
  }
  QuittingScope(const QuittingScope&) = delete;
  QuittingScope& operator=(const QuittingScope&) = delete;
};

}  // namespace

// --- registry accessors ---

std::vector<tree::NodeId> window_nodes() {
  // A snapshot of the ids: quit_app walks it while window_closed removes records from the
  // registry.
  std::vector<tree::NodeId> nodes;
  auto records = registry().read();
  for (const std::shared_ptr<WindowRecord>& record : *records) {
    if (record) nodes.push_back(record->node);
  }
  return nodes;
}

std::optional<tree::NodeId> find_by_id(std::string_view id) {
  std::shared_ptr<WindowRecord> record = record_by_id(id);
  if (!record) return std::nullopt;
  return record->node;
}

std::optional<tree::NodeId> resolve_by_id(std::string_view id) {
  std::shared_ptr<WindowRecord> record = record_by_id(id);
  if (!record) return std::nullopt;
  // Unlike find_by_id, a Root record answers with the tree's present first root and not with the
  // node stored at registration.
  if (std::holds_alternative<Root>(record->state)) return tree::first_root();
  return record->node;
}

// Taking the record out is what lets window_closed run its teardown once per window: a second call
// for the node gets null. The caller receives the reference, so the record is not destroyed under
// the write guard.
std::shared_ptr<WindowRecord> take_record(tree::NodeId node) {
  auto records = registry().write();
  auto it = std::find_if(records->begin(), records->end(),
                         [&](const auto& record) { return record && record->node == node; });
  if (it == records->end()) return nullptr;
  std::shared_ptr<WindowRecord> taken = std::move(*it);
  records->erase(it);
  return taken;
}

// True tells set_window_title to send the title to the tree now. A Pending record keeps the title
// for later and answers false; for an unknown window or another state the title is dropped.
bool store_pending_title(tree::NodeId node, std::string title) {
  std::shared_ptr<WindowRecord> record = record_of(node);
  if (!record) return false;
  if (std::holds_alternative<Open>(record->state)) return true;
  if (Pending* pending = std::get_if<Pending>(&record->state)) {
    auto held = registry().write();  // the registry's own change
    pending->title = std::move(title);
  }
  return false;
}

// The key makes an Open window appear in remembered_windows and has window_closed save its frame.
// For an unknown node the key is dropped.
void set_remember_key(tree::NodeId node, std::string key) {
  auto records = registry().write();
  for (const std::shared_ptr<WindowRecord>& record : *records) {
    if (record && record->node == node) {
      record->remember_key = std::move(key);
      return;
    }
  }
}

void register_record(Registration registration) {
  auto record = std::make_shared<WindowRecord>();
  record->id = std::move(registration.id);
  record->remember_key = std::move(registration.remember_key);
  record->state = std::move(registration.state);
  record->node = registration.node;
  record->second_node = registration.second_node;
  record->owner = registration.owner;
  record->auxiliary = registration.auxiliary;
  record->active = true;
  // Made before the registry is taken: the state effect runs once at once.
  WindowStateHandles state = create_window_state(registration.node, registration.owner);
  record->state_signal = state.signal;
  record->state_cell = std::move(state.cell);

  auto records = registry().write();
  for (const std::shared_ptr<WindowRecord>& other : *records) {
    // The new window becomes the active one. Clearing the flag on the others before the push
    // leaves a single active record, which front_window then finds.
    if (other) other->active = false;
  }
  records->push_back(std::move(record));
}

void store_app_descriptor(zun_spec::AppDescriptor descriptor) {
  std::optional<zun_spec::AppDescriptor> previous;
  {
    auto stored = tree::thread_block<WindowsBlock>().app_descriptor.write();
    previous = std::exchange(*stored, std::move(descriptor));
  }
  // Dropped after the borrow: its callables are the application's.
}

// Returns a copy, so the caller works with the descriptor while no guard is held.
std::optional<zun_spec::AppDescriptor> app_descriptor() {
  return *tree::thread_block<WindowsBlock>().app_descriptor.read();
}

std::vector<std::pair<tree::NodeId, std::string>> remembered_windows() {
  std::vector<std::pair<tree::NodeId, std::string>> out;
  auto records = registry().read();
  for (const std::shared_ptr<WindowRecord>& record : *records) {
    if (record && is_main_kind(*record) && record->remember_key)
      out.emplace_back(record->node, *record->remember_key);
  }
  return out;
}

void set_close_handler(tree::NodeId node, CloseHandler handler) {
  CloseHandler released;
  {
    auto records = registry().write();
    for (const std::shared_ptr<WindowRecord>& record : *records) {
      if (record && record->node == node) {
        released = std::exchange(record->close_handler, std::move(handler));
        break;
      }
    }
    if (handler) released = std::move(handler);  // no such window
  }
  // Released after the registry: its destructor may run application code.
}

// The same test as in run_close_request: true means a close request would go to the handler now
// and not straight to window_closed.
bool has_close_handler(tree::NodeId node) {
  std::shared_ptr<WindowRecord> record = record_of(node);
  return record && !is_closing(*record) && record->close_handler && *record->close_handler;
}

void add_close_callback(tree::NodeId node, zun::SharedFn<void()> callback) {
  if (std::shared_ptr<WindowRecord> record = record_of(node))
    record->shared->push_back(std::move(callback));
}

// --- signals ---

zun_reactive::Signal<std::monostate> active_window_signal() {
  WindowsBlock& block = tree::thread_block<WindowsBlock>();
  // Created on first use under the root owner, so disposing a single window's owner in
  // window_closed does not take it along.
  if (!block.active_window)
    block.active_window = zun_reactive::create_signal(zun_reactive::root_owner(), std::monostate{});
  return *block.active_window;
}

zun_reactive::Signal<std::uint64_t> revision_signal() {
  WindowsBlock& block = tree::thread_block<WindowsBlock>();
  if (!block.revision)
    block.revision = zun_reactive::create_signal(zun_reactive::root_owner(), std::uint64_t{0});
  return *block.revision;
}

// --- window events ---

void on_window_event::operator()(const NativeEvent& event) const {
  if (const auto* size = std::get_if<SizeChanged>(&event)) {
    tree::set_root_entry_size(node, size->width, size->height);
    const ambient::SizeClasses classes = ambient::size_classes(node, size->width, size->height);
    // The height class comes first here, although size_classes takes the width first.
    ambient::set_size_classes(node, classes.height_class, classes.width_class);
  } else if (std::holds_alternative<CloseRequested>(event)) {
    // Closed on a later turn, outside the toolkit's signal handler.
    const tree::NodeId window = node;
    // The posted call holds its own copy of the id, so it does not depend on this handler object
    // still existing.
    zun_reactive::post_main([window] { run_close_request(window); });
  } else if (const auto* active = std::get_if<WindowActiveChanged>(&event)) {
    {
      // The guard ends with this block, before the signals below are set, because effects that run
      // then may query the registry.
      auto records = registry().write();
      for (const std::shared_ptr<WindowRecord>& record : *records) {
        if (!record) continue;
        // Activation rewrites the flag on each record, deactivation only on its own. If B reports
        // active before A reports inactive, the first event already moves the flag from A to B,
        // and A's late event leaves B active.
        if (active->active)
          record->active = record->node == node;
        else if (record->node == node)
          record->active = false;
      }
    }
    active_window_signal().set(std::monostate{});
    bump_revision();
  } else if (const auto* state = std::get_if<zun_core::WindowState>(&event)) {
    std::shared_ptr<WindowRecord> record = record_of(node);
    if (!record) return;
    // The cast relies on both enums giving the same number to the same state.
    const auto reported = static_cast<windows::WindowState>(state->state);
    // The cell first: the state effect then sees that the toolkit already has this state.
    *record->state_cell = reported;
    if (record->state_signal) record->state_signal->set(reported);
  }
}

// --- opening, state, closing ---

void register_main_window(WindowId window, zun_reactive::OwnerKey owner) {
  // The record is registered before the event handler is installed, so a state event finds it. The
  // frame is restored last, once both are in place.
  register_window(window, std::nullopt, Open{}, owner, false);
  install_window_handler(window);
  tree::thread_block<WindowsBlock>().main_window = window;
  std::optional<zun_spec::AppDescriptor> descriptor = app_descriptor();
  if (descriptor && descriptor->frame_key) frames::restore_frame(window, *descriptor->frame_key);
}

void register_window(WindowId window, std::optional<std::string> name, RecordState kind,
                     zun_reactive::OwnerKey owner, bool auxiliary) {
  Registration registration;
  registration.id = std::move(name);
  registration.state = std::move(kind);
  registration.node = window;
  registration.second_node = window;
  registration.owner = owner;
  registration.auxiliary = auxiliary;
  register_record(std::move(registration));
  // Comes after register_record has released the registry, so an effect that reruns here can list
  // the windows and sees the new one.
  bump_revision();
}

std::optional<WindowId> open_window(std::shared_ptr<const tree::WindowDescriptor> descriptor,
                                    bool dialog, std::optional<std::string> id,
                                    std::optional<std::string> remember_key) {
  const tree::OpenWindowOutcome outcome = tree::open_window(std::move(descriptor), dialog);
  // A failed opening leaves no record, owner or handler behind.
  if (outcome.kind == tree::OpenWindowOutcome::kFailed) return std::nullopt;
  // Each opened window gets an owner of its own, which window_closed disposes together with the
  // state signal and effect created under it.
  const zun_reactive::OwnerKey owner = zun_reactive::child_owner_under(zun_reactive::root_owner());
  register_window(outcome.node, std::move(id), Open{}, owner, false);
  // Has to follow register_window, because set_remember_key looks the record up by its node.
  if (remember_key) set_remember_key(outcome.node, std::move(*remember_key));
  install_window_handler(outcome.node);
  return outcome.node;
}

// The signal holds the state that is wanted or known, the cell the state the toolkit last
// reported. Both start as Normal, so the effect's first run sends nothing and only subscribes to
// the signal. The effect keeps last between its runs.
WindowStateHandles create_window_state(WindowId window, zun_reactive::OwnerKey owner) {
  auto cell = std::make_shared<WindowState>(WindowState::Normal);
  auto signal = zun_reactive::run_under_owner(owner, [&] {
    auto created = zun_reactive::create_signal(zun_reactive::current_owner(), WindowState::Normal);
    zun_reactive::create_effect([created, cell, window, last = WindowState::Normal]() mutable {
      apply_window_state(created, cell, window, last);
    });
    return created;
  });
  return WindowStateHandles{signal, std::move(cell)};
}

void apply_window_state(const zun_reactive::Signal<WindowState>& signal,
                        const std::shared_ptr<WindowState>& cell, WindowId window,
                        WindowState& last_seen) {
  // Read outside untrack, so this signal is the one dependency apply_window_state adds to the
  // effect.
  const std::optional<WindowState> value = signal.try_get();
  if (!value || *value == last_seen) return;
  zun_reactive::untrack([&] {
    // If the toolkit reports state S, on_window_event writes S to the cell and then to the signal;
    // the effect finds them equal and sends no request. If the application sets S itself, the cell
    // still holds the older state and the request goes out.
    if (*cell == *value) return;  // what the toolkit reported: not sent back
    std::shared_ptr<WindowRecord> record = record_of(window);
    if (!record || !is_main_kind(*record)) return;
    tree::set_window_state(window,
                           std::make_shared<const tree::WindowStateRequest>(
                               tree::WindowStateRequest{tree::WindowStateRequest::State{*value}}));
  });
  // Updated even when the lambda returned early, so a state that was not sent is not tried again
  // until the signal holds a different one.
  last_seen = *value;
}

// Does not call the tree itself: setting the record's signal reruns the effect that does. For an
// unregistered window the value goes to a fresh signal that no window's effect reads.
void set_window_state(WindowId window, WindowState state) {
  std::optional<zun_reactive::Signal<WindowState>> signal;
  if (std::shared_ptr<WindowRecord> record = record_of(window)) signal = record->state_signal;
  if (!signal)
    signal = zun_reactive::create_signal(zun_reactive::current_owner(), WindowState::Normal);
  signal->set(state);
}

void set_window_title(WindowId window, std::string title) {
  // Copied first, because store_pending_title takes the title over before it is known whether the
  // tree needs it too.
  std::string sent = title;
  if (store_pending_title(window, std::move(title)))
    tree::set_window_title(window, std::move(sent));
}

void close_window(WindowId window) {
  bool close_natively = false;
  {
    auto records = registry().read();
    for (const std::shared_ptr<WindowRecord>& record : *records) {
      if (!record || record->node != window) continue;
      // The first call marks the window closing and asks the tree to close it; a second call finds
      // the flag set and only bumps the revision. The record stays registered until window_closed
      // takes it.
      if (Open* open = std::get_if<Open>(&record->state); open && !open->closing) {
        open->closing = true;
        close_natively = true;
      }
      break;
    }
  }
  // Runs after the guard is released and before the tree is asked, so readers already see the
  // window as closing and front_window skips it.
  bump_revision();
  if (close_natively) tree::close_window(window);
}

// The full teardown. Taking the record first means that a nested call for the same window, say
// from a close callback, returns at once, and that queries made during the teardown no longer find
// the window.
void window_closed(WindowId window) {
  std::shared_ptr<WindowRecord> record = take_record(window);
  if (!record) return;
  bump_revision();
  // Has to come before the window's frame entries and its root are dropped below.
  if (record->remember_key && is_main_kind(*record)) frames::save_window_frame(*record);
  frames::drop_node_frames(window);
  toolbar::remove_node_toolbars(window);
  // Ends the window's state effect before its nodes are removed, so it cannot send a request for a
  // window that is being dismantled.
  zun_reactive::dispose_owner(record->owner);
  ambient::forget_window(window);

  // The window's nodes: what its root links to, then the root with its subtree.
  std::optional<tree::NodeId> previous;
  // Each pass removes the node the root links to at that moment, so a chain is taken off one by
  // one. Getting the same node twice in a row means the removal had no effect, and the loop stops
  // instead of spinning forever.
  while (std::optional<tree::NodeId> linked = tree::linked_node(window)) {
    if (linked == previous) break;  // the tree would not let it go
    tree::remove_node(*linked);
    previous = linked;
  }
  tree::remove_root(window);
  tree::mark_layout_dirty();
  remove_window_hooks(window);

  // Iterates over a copy, so a callback may add to the shared list without invalidating the loop.
  const CloseCallbacks callbacks = *record->shared;
  for (const zun::SharedFn<void()>& callback : callbacks) {
    if (callback && *callback) (*callback)();
  }

  // Closing an auxiliary window never ends the application. This also stops the recursion below,
  // where the remaining windows are all auxiliary.
  if (record->auxiliary) return;
  std::vector<tree::NodeId> remaining;
  {
    auto records = registry().read();
    for (const std::shared_ptr<WindowRecord>& other : *records) {
      if (!other) continue;
      // One other window that is not auxiliary keeps the application running, whatever the policy
      // says.
      if (!other->auxiliary) return;
      remaining.push_back(other->node);
    }
  }
  WindowsBlock& block = tree::thread_block<WindowsBlock>();
  if (block.quitting) return;
  switch (block.keep_alive_policy) {
    case KeepAlivePolicy::kKeepRunning:
      return;
    case KeepAlivePolicy::kAutomatic:
      // With one status item, closing the last window leaves the application running; with none it
      // goes on to terminate.
      if (block.status_item_count > 0) return;
      break;
    case KeepAlivePolicy::kEndWithLastWindow:
      break;
  }
  // Works on the copied ids, since each nested call removes its own record from the registry.
  for (tree::NodeId other : remaining)
    window_closed(other);
  lifecycle::emit_phase(lifecycle::LifecyclePhase::WillTerminate);
  tree::quit_application();
}

void quit_app() {
  for (tree::NodeId window : window_nodes()) {
    // Entered anew for each window, so the flag is cleared again before WillTerminate is emitted.
    // Termination is then announced once, after the loop, even when there were no windows.
    QuittingScope quitting;
    window_closed(window);
  }
  lifecycle::emit_phase(lifecycle::LifecyclePhase::WillTerminate);
  tree::quit_application();
}

void set_keep_alive_policy(KeepAlivePolicy policy) {
  tree::thread_block<WindowsBlock>().keep_alive_policy = policy;
}

// Only stored: window_closed reads the count, so lowering it from 1 to 0 with no window open ends
// nothing here.
void set_status_item_count(std::size_t count) {
  tree::thread_block<WindowsBlock>().status_item_count = count;
}

// --- queries ---

std::optional<WindowId> main_window() {
  std::optional<tree::NodeId> main = tree::thread_block<WindowsBlock>().main_window;
  // The stored id is not cleared when the window closes, so it counts only while a record for it
  // is still registered.
  if (!main || !record_of(*main)) return std::nullopt;
  return main;
}

std::optional<WindowId> front_window() {
  auto records = registry().read();
  for (const std::shared_ptr<WindowRecord>& record : *records) {
    if (record && record->active && !is_closing(*record)) return record->node;
  }
  return std::nullopt;
}

// Falls back to the tree's first root when no window is active, for example after the active one
// reported that it lost activation.
WindowId front_window_or_root() {
  if (std::optional<WindowId> front = front_window()) return *front;
  return tree::first_root();
}

std::optional<WindowId> current_window() {
  // Every answer is a registered window: with none, there is nothing to ask the tree.
  if (registry().read()->empty()) return std::nullopt;
  // The order matters: the tree's first root if it is registered, then the active window, then the
  // main window. The last one still answers when no window is active.
  const tree::NodeId root = tree::first_root();
  if (record_of(root)) return root;
  if (std::optional<WindowId> front = front_window()) return front;
  return main_window();
}

std::vector<DisplayInfo> displays() {
  std::vector<tree::Monitor> monitors = tree::monitors();
  std::vector<DisplayInfo> out;
  if (!monitors.empty()) {
    for (const tree::Monitor& m : monitors)
      out.push_back(DisplayInfo{m.id, m.name, m.geometry, m.work_area, m.scale_factor, m.primary});
    return out;
  }
  // Without monitors a single primary display stands in, with scale 1 and the first root's size. A
  // root frame of 800 by 600 gives an 800 by 600 display at the origin, and no frame gives 0 by 0,
  // so the result is never empty.
  std::optional<tree::Rect> frame = tree::first_root_frame();
  tree::flush_after_tree_call();
  const tree::Rect area{0.0, 0.0, frame ? frame->width : 0.0, frame ? frame->height : 0.0};
  out.push_back(DisplayInfo{"0", std::string(), area, area, 1.0, true});
  return out;
}

void save_remembered_frames() {
  frames::save_all_frames();
}

}  // namespace zun_core::windows
