#pragma once

// The reactive runtime of a thread: owner scopes and reactive nodes (signals, memos, effects) in
// two generational slot stores, plus the bookkeeping of dependency tracking and of the effect
// drain. Owner scopes form a tree; every node and every cleanup belongs to a scope, and disposing
// a scope disposes its whole subtree.
//
// One runtime per thread, created by the first reactive operation on it and destroyed at thread
// exit without running any user code. Each operation takes exclusive access to the runtime for
// its own bookkeeping and releases it before it calls user code (effect bodies, computations,
// cleanups, hooks, posters), so user code may use the runtime freely. Taking access while it is
// held is a broken rule ("already borrowed"); three kinds of user code run while it is held and
// must therefore not touch the runtime: destructors of node values, callables and context values
// during disposal, and a memo's equality test.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/slot_map.hpp>
#include <zun/unique_function.hpp>

namespace zun_reactive {

// Keys of reactive nodes and owner scopes: (version, index) into the thread's stores.
using ReactiveKey = zun::SlotKey<struct ReactiveKeyTag>;
using OwnerKey = zun::SlotKey<struct OwnerKeyTag>;

// Parent of every parentless scope.
inline constexpr OwnerKey kNullOwner{1, 0xFFFFFFFFu};

// Where a signal, memo or effect was created; printed as "file:line:column".
struct CreationSite {
  const char* file = "";
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  static constexpr CreationSite from(const std::source_location& loc) noexcept {
    return CreationSite{loc.file_name(), loc.line(), loc.column()};
  }
  std::string to_string() const;
};

// A boxed value with its own borrow word (0 free, -1 one writer, n readers). Readers keep a
// reference to the cell while they read, so the value outlives a disposal during the read. Cells
// never leave their thread, so their reference count is a plain integer.
class ValueCell {
 public:
  virtual ~ValueCell() = default;
  ValueCell(const ValueCell&) = delete;
  ValueCell& operator=(const ValueCell&) = delete;
  const void* type() const noexcept { return type_; }
  std::int32_t borrow = 0;

 protected:
  explicit ValueCell(const void* type) noexcept : type_(type) {}

 private:
  friend class BoxedValue;
  const void* type_;
  std::uint32_t refs_ = 0;
};

// An owning reference to a value cell.
class BoxedValue {
 public:
  BoxedValue() noexcept = default;
  BoxedValue(std::nullptr_t) noexcept {}
  explicit BoxedValue(ValueCell* cell) noexcept : cell_(cell) { acquire(); }
  BoxedValue(const BoxedValue& o) noexcept : cell_(o.cell_) { acquire(); }
  BoxedValue(BoxedValue&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  BoxedValue& operator=(BoxedValue o) noexcept {
    std::swap(cell_, o.cell_);
    return *this;
  }
  ~BoxedValue() {
    if (cell_ && --cell_->refs_ == 0) delete cell_;
  }
  ValueCell* get() const noexcept { return cell_; }
  ValueCell& operator*() const noexcept { return *cell_; }
  ValueCell* operator->() const noexcept { return cell_; }
  explicit operator bool() const noexcept { return cell_ != nullptr; }

 private:
  void acquire() noexcept {
    if (cell_) ++cell_->refs_;
  }
  ValueCell* cell_ = nullptr;
};

namespace detail {
template <class T>
inline const char kTypeTag = 0;
}

// An identity per value type, compared by address.
template <class T>
const void* type_tag() noexcept {
  return &detail::kTypeTag<T>;
}

template <class T>
class TypedCell final : public ValueCell {
 public:
  template <class... A>
  explicit TypedCell(A&&... a) : ValueCell(type_tag<T>()), value(std::forward<A>(a)...) {}
  T value;
};

template <class T, class... A>
BoxedValue make_cell(A&&... a) {
  return BoxedValue(new TypedCell<T>(std::forward<A>(a)...));
}

using ComputeFn = std::function<BoxedValue()>;  // a memo's computation; null means "no value"
using EqualsFn = bool (*)(const ValueCell& old_value, const ValueCell& new_value);

// An owned local future, polled by the framework core's task executor.
class LocalFuture;
using CancelHandle = zun::UniqueFunction<void()>;
using LocalSpawner = zun::SharedFn<CancelHandle(std::unique_ptr<LocalFuture>)>;

enum NodeKind : std::uint8_t { kSignalNode = 0, kMemoNode = 1, kEffectNode = 2 };
enum Level : std::uint8_t { kClean = 0, kCheck = 1, kDirty = 2 };

struct OwnerScope {
  OwnerKey parent = kNullOwner;
  std::uint32_t depth = 0;
  std::vector<OwnerKey> children;
  std::vector<ReactiveKey> nodes;
  std::vector<zun::UniqueFunction<void()>> cleanups;
  std::unordered_map<std::type_index, std::shared_ptr<void>> context;
};

struct ReactiveNode {
  std::uint8_t kind = kSignalNode;
  OwnerKey owner{};
  std::uint32_t depth = 0;
  std::uint8_t priority = 1;
  std::uint64_t creation_seq = 0;
  std::uint64_t changed_at = 0;
  std::uint64_t ran_at = 0;
  std::uint8_t level = kClean;
  bool queued = false;
  CreationSite created_at{};
  BoxedValue value;
  std::shared_ptr<ComputeFn> compute;
  EqualsFn equals = nullptr;
  zun::SharedFn<void()> effect;
  std::vector<ReactiveKey> sources;
  std::vector<ReactiveKey> subscribers;
  std::vector<zun::UniqueFunction<void()>> cleanups;
  // A memo whose marks a turn reset cleared: recomputed on its next update.
  bool recompute_pending = false;
  // A memo whose compute is running: reading it again would recurse.
  bool computing = false;
  // How often the drain took this effect off the pending list in drain round `run_round`.
  std::uint64_t run_round = 0;
  std::uint32_t run_count = 0;
};

// What the turn-end phase of a drain hands over: the one-shot callbacks and copies of the hooks.
struct TurnEndWork {
  std::vector<zun::UniqueFunction<void()>> callbacks;
  std::vector<zun::SharedFn<void()>> hooks;
};

class Runtime {
 public:
  Runtime();  // the runtime's root scope is the first scope of the owner store
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  zun::SlotMap<ReactiveNode, ReactiveKey> node_store;
  zun::SlotMap<OwnerScope, OwnerKey> owner_store;
  std::vector<ReactiveKey> observer_stack;  // version 0 marks an untracked section
  std::vector<ReactiveKey> pending_effects;
  std::vector<zun::SharedFn<void()>> after_drain_hooks;
  std::vector<zun::UniqueFunction<void()>> turn_end_callbacks;
  OwnerKey root_owner{};
  OwnerKey current_owner{};
  std::uint64_t clock = 1;
  std::uint64_t creation_counter = 0;
  zun::SharedFn<void()> drain_poster;
  LocalSpawner local_spawner;
  std::uint32_t batch_depth = 0;
  bool draining = false;
  bool drain_posted = false;

  // Working storage of the drain, kept to avoid allocations: the id of the current drain round,
  // the storage of the last pending pass, and the stack of source lists under check.
  std::uint64_t drain_round = 0;
  std::vector<ReactiveKey> spare_pending;
  std::vector<ReactiveKey> source_scratch;

  // Bookkeeping steps; each expects exclusive access to be held by the caller.
  OwnerKey insert_owner(OwnerKey parent);
  ReactiveKey insert_node(std::uint8_t kind, OwnerKey owner, const CreationSite& site);
  ReactiveKey insert_effect_node(zun::SharedFn<void()> body, std::uint8_t priority,
                                 const CreationSite& site);
  void add_dependency(ReactiveKey read);
  BoxedValue tracked_value(ReactiveKey key);
  void mark_subscribers(ReactiveKey changed, std::uint8_t level);
  void store_memo_value(ReactiveKey memo, BoxedValue value);
  TurnEndWork take_turn_end_work();
  // Detaches a node from its sources (the node's sources become empty) and takes its cleanups.
  std::vector<zun::UniqueFunction<void()>> detach_for_run(ReactiveKey key);

  // A key that is not live here is a broken rule of the caller.
  ReactiveNode& node(ReactiveKey key) { return node_store.at(key); }
  bool node_live(ReactiveKey key) const { return node_store.contains(key); }
  bool owner_live(OwnerKey key) const { return owner_store.contains(key); }
};

using RuntimeAccess = zun::GuardedCell<Runtime>::WriteGuard;

namespace detail {
// This thread's runtime while it is alive, else null (before first use and after thread exit).
extern thread_local constinit zun::GuardedCell<Runtime>* t_live_runtime;
zun::GuardedCell<Runtime>& create_runtime();
}  // namespace detail

// Exclusive access to this thread's runtime, creating it on first use. Fails with "already
// borrowed" while access is held, and after the runtime was destroyed at thread exit.
inline RuntimeAccess runtime() {
  zun::GuardedCell<Runtime>* cell = detail::t_live_runtime;
  return (cell ? *cell : detail::create_runtime()).write();
}
// The same, answering none instead of failing (access held, or the runtime already destroyed).
std::optional<RuntimeAccess> try_runtime();

// --- owner scopes ---

OwnerKey root_owner();
OwnerKey current_owner();
void set_current_owner(OwnerKey owner);
// Restores an owner saved when a scoped section began.
void restore_owner(OwnerKey saved);
OwnerKey new_child_owner();
OwnerKey child_owner_under(OwnerKey parent);
OwnerKey new_root_owner();
bool owner_alive(OwnerKey owner);
void on_cleanup(OwnerKey owner, zun::UniqueFunction<void()> cleanup);
void dispose_owner(OwnerKey owner);

// Makes `owner` current while f runs, restoring the previous owner afterwards (also when f
// fails). The key is not checked for liveness.
template <class F>
decltype(auto) run_under_owner(OwnerKey owner, F&& f) {
  struct Restore {
    OwnerKey saved;
    ~Restore() { restore_owner(saved); }
  } restore{current_owner()};
  set_current_owner(owner);
  return std::forward<F>(f)();
}

// --- context values of a scope ---

namespace detail {
void put_context(OwnerKey owner, std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> find_context(std::type_index type);
}  // namespace detail

// Stores a value of type T in the current owner scope, replacing an earlier one of that type.
template <class T>
void provide_context(T value) {
  detail::put_context(current_owner(), std::type_index(typeid(T)),
                      std::make_shared<T>(std::move(value)));
}

// The value of type T provided by the current scope or the nearest ancestor that has one.
template <class T>
std::optional<T> use_context() {
  std::shared_ptr<void> found = detail::find_context(std::type_index(typeid(T)));
  if (!found) return std::nullopt;
  return *static_cast<const T*>(found.get());
}

// --- hooks the framework core installs ---

void register_after_drain_hook(zun::SharedFn<void()> hook);
void set_drain_poster(zun::SharedFn<void()> poster);
void set_local_spawner(LocalSpawner spawner);
LocalSpawner local_spawner();

}  // namespace zun_reactive
