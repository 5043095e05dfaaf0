#pragma once

// Signals: reactive values of a fixed type. A tracked read inside an effect or memo records a
// dependency; a write marks the dependants and, outside batches and drains, asks the UI thread's
// main loop for one drain of effects. Signals do not compare values: every write counts as a
// change (callers that want to avoid needless notifications compare before writing).
//
// Reactive state belongs to the thread whose runtime created it. Signal and memo handles carry
// the id of that runtime, and using one on another thread is a broken rule that panics (a
// worker's write would otherwise land in a runtime of its own and be lost): hand such work to the
// UI thread with post_main.

#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include <zun_reactive/detail/runtime_core.hpp>

namespace zun_reactive {

namespace detail {

// A read that found no value of the expected type.
[[noreturn]] void disposed_read(const char* what, const CreationSite& site);
[[noreturn]] void write_while_reading();
// A handle used on a thread other than its runtime's.
[[noreturn]] void foreign_handle(const char* what, const CreationSite& site);
// A read of a cell that a writer holds.
[[noreturn]] void borrowed_for_writing();
// Raises the reader count of a cell for one read, which keeps the cell (see ValueCell::end_read);
// panics while a writer holds it. No writer ever holds a memo's cell (see store_memo_value): its
// reads (kWritable false) need not look.
template <bool kWritable>
class ReadBorrow {
 public:
  explicit ReadBorrow(ValueCell& cell) : cell_(cell) {
    if constexpr (kWritable) {
      if (cell.borrow < 0) [[unlikely]]
        borrowed_for_writing();
    }
    cell.borrow += 1;
  }
  ~ReadBorrow() { cell_.end_read(); }
  ReadBorrow(const ReadBorrow&) = delete;
  ReadBorrow& operator=(const ReadBorrow&) = delete;

 private:
  ValueCell& cell_;
};
// Inserts a signal node holding the cell; answers it and the runtime's id.
std::pair<ReactiveNode*, std::uint32_t> insert_signal(OwnerKey owner, BoxedValue cell,
                                                      const CreationSite& site);
// The same for a signal whose value of a plain type is kept in the node (copied from `value`).
std::pair<ReactiveNode*, std::uint32_t> insert_local_signal(OwnerKey owner, const void* value,
                                                            std::size_t size,
                                                            const CreationSite& site);

// The runtime of the calling thread for a handle stamped with `stamp` (0: a handle that names
// nothing), with access free. Panics when the handle belongs to another thread's runtime, and
// while access is held.
Runtime& runtime_for_slow(std::uint32_t stamp, const char* what, const std::source_location& site);
[[gnu::always_inline]] inline Runtime& runtime_for(std::uint32_t stamp, const char* what,
                                                   const std::source_location& site) {
  Runtime* rt = t_live_runtime;
  // The access word is the runtime's id while access is free.
  if (rt && rt->access == stamp) [[likely]]
    return *rt;
  return runtime_for_slow(stamp, what, site);
}

// Runs f on the value of a cell of type T, or answers none when the cell is absent or of another
// type; a cell that writers may hold is kWritable (see ReadBorrow).
template <class T, bool kWritable, class F>
auto read_cell(ValueCell* cell, F&& f) {
  using R = std::invoke_result_t<F, const T&>;
  using Out = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  if (!cell || cell->type() != type_tag<T>()) return Out{};
  ReadBorrow<kWritable> borrow(*cell);
  const T& value = static_cast<const TypedCell<T>&>(*cell).value;
  if constexpr (std::is_void_v<R>) {
    std::forward<F>(f)(value);
    return true;
  } else {
    return Out(std::forward<F>(f)(value));
  }
}

// Whether a memo must be brought up to date before it is read.
inline bool memo_stale(const ReactiveNode& n) noexcept {
  return (head_of(n) & kHeadStale) != 0;
}
// Brings a live memo up to date for a read and answers it, or null when it went away meanwhile;
// when that fails, the read is still recorded (its reader stays subscribed to the failed memo)
// before the failure propagates.
ReactiveNode* pull_for_read(Runtime& rt, ReactiveNode& memo);

}  // namespace detail

// Records a read of the node by the current observer.
void track_read(ReactiveKey key);

// Runs f with dependency tracking suspended; effects and memos created inside track normally.
template <class F>
decltype(auto) untrack(F&& f);

// Marks a changed node's dependants and answers the drain poster when the caller must request a
// drain (the first change while the runtime is idle); the caller calls it outside the runtime.
zun::SharedFn<void()> mark_signal_changed(ReactiveKey key, bool changed);

// Pops the top observer entry; nothing when the stack is empty. Tolerant: does nothing while the
// runtime is held or gone, so that it can run in destructors.
void pop_observer() noexcept;

template <class T>
class Signal;

// The operations through which a signal is handed to code that does not know its type, in their
// fixed slot order; the one write operation fills the three write slots.
template <class T>
struct SignalBinding {
  T (*tracked_copy)(const Signal<T>&);
  T (*untracked_copy)(const Signal<T>&);
  void (*write[3])(const Signal<T>&, T);
  void (*drop_value)(T);
  void (*nothing)();
};

// Brings a memo up to date; does nothing for other kinds.
void update_if_necessary(ReactiveKey key);

namespace detail {

// A read of a signal's local value in progress, for the length of a with() callable; nothing for
// a memo (which no write can reach). The node is the signal's while its key is the one it had.
template <bool kPull>
class LocalRead {
 public:
  explicit LocalRead(ReactiveNode& n) noexcept : n_(n), key_(n.key) {
    if constexpr (!kPull) n.cold().local_readers += 1;
  }
  ~LocalRead() {
    if constexpr (!kPull) {
      if (n_.key == key_) n_.cold().local_readers -= 1;
    }
  }
  LocalRead(const LocalRead&) = delete;
  LocalRead& operator=(const LocalRead&) = delete;

 private:
  ReactiveNode& n_;
  ReactiveKey key_;
};

// The read forms of signal and memo handles: tracked and untracked, copying and by reference,
// failing and tolerant. A memo handle (kPull) brings the memo up to date before each read.
//
// A handle keeps its node's address beside the key. Nodes never move and their memory lives as
// long as their runtime, which a handle reaches only after its thread stamp was checked; the node
// is the handle's while its key equals the handle's (a disposed node loses its key).
template <class T, bool kPull>
class ReadHandle {
 public:
  static constexpr const char* kWhat = kPull ? "Memo" : "Signal";

  ReadHandle() = default;
  ReadHandle(ReactiveNode& node, std::source_location site, std::uint32_t runtime_id)
      : node_(&node), key_(node.key), site_(site), runtime_id_(runtime_id) {}

  ReactiveKey key() const noexcept { return key_; }
  CreationSite created_at() const noexcept { return CreationSite::from(site_); }

  // Tracked read by reference. Do not write the same signal inside f.
  template <class F>
  auto with(F&& f) const {
    auto r = try_with(std::forward<F>(f));
    if (!r) disposed_read(kWhat, created_at());
    if constexpr (!std::is_same_v<decltype(r), bool>) return std::move(*r);
  }
  // Tracked read; none (false for f returning void) when the node is gone.
  template <class F>
  auto try_with(F&& f) const {
    if constexpr (kLocalValue<T>) {
      // A value kept in the node: f gets a copy, which no write or recompute can change under
      // it. A signal counts the read as in progress, so that a write meanwhile still fails.
      using R = std::invoke_result_t<F, const T&>;
      using Out = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
      ReactiveNode* n = tracked_node();
      if (!n) return Out{};
      const T copy = local_value<T>(*n);
      LocalRead<kPull> read(*n);
      if constexpr (std::is_void_v<R>) {
        std::forward<F>(f)(copy);
        return true;
      } else {
        return Out(std::forward<F>(f)(copy));
      }
    } else {
      ReactiveNode* n = tracked_node();
      return read_cell<T, !kPull>(n ? n->value_cell : nullptr, std::forward<F>(f));
    }
  }
  [[gnu::always_inline]] T get() const {
    if constexpr (kLocalValue<T>) {
      ReactiveNode* n = tracked_node();
      if (!n) [[unlikely]]
        disposed_read(kWhat, created_at());
      return local_value<T>(*n);
    } else if constexpr (std::is_trivially_copyable_v<T>) {
      // No user code can run while a plain value is copied: no reference or borrow is needed.
      ReactiveNode* n = tracked_node();
      const ValueCell* cell = n ? n->value_cell : nullptr;
      if (!cell || cell->type() != type_tag<T>()) disposed_read(kWhat, created_at());
      return static_cast<const TypedCell<T>&>(*cell).value;
    } else {
      return with([](const T& v) { return v; });
    }
  }
  std::optional<T> try_get() const {
    if constexpr (kLocalValue<T>) {
      ReactiveNode* n = tracked_node();
      if (!n) return std::nullopt;
      return local_value<T>(*n);
    } else {
      return try_with([](const T& v) { return v; });
    }
  }
  T get_untracked() const {
    return untrack([&] { return get(); });
  }
  std::optional<T> try_get_untracked() const {
    return untrack([&] { return try_get(); });
  }

 protected:
  // The node while it is this handle's, else null; the thread stamp checked, access free.
  [[gnu::always_inline]] ReactiveNode* live_node(Runtime*& rt) const {
    rt = &runtime_for(runtime_id_, kWhat, site_);
    ReactiveNode* n = node_;
    if (n->key != key_) [[unlikely]] {
      require_free(*rt);  // a handle that names nothing passes the stamp check while held
      return nullptr;
    }
    return n;
  }
  // The node after recording the read (a memo brought up to date first); null when it is gone.
  // A node it answers holds its value: a live signal from its creation on, a memo from its first
  // compute (one that is not stale has computed, and an update answers the memo only when it
  // computed or found its sources unchanged since it last did).
  //
  // The usual read (stamp and key match, a memo up to date) records the dependency with no call
  // on its way, so that what the caller stored in the runtime just before (a run's observer entry)
  // is still known to the compiler; every other read goes out of line.
  [[gnu::always_inline]] ReactiveNode* tracked_node() const {
    Runtime* rt = t_live_runtime;
    ReactiveNode* n = node_;
    if (rt && rt->access == runtime_id_ && n->key == key_) [[likely]] {
      if constexpr (kPull) {
        if (memo_stale(*n)) return recorded(*rt, n->fn.pull_for_read(*rt, *n));
      }
      rt->track(*n);
      return n;
    }
    return tracked_node_slow();
  }
  [[gnu::noinline]] ReactiveNode* tracked_node_slow() const {
    Runtime* rt;
    ReactiveNode* n = live_node(rt);
    if constexpr (kPull) {
      if (n && memo_stale(*n)) n = n->fn.pull_for_read(*rt, *n);
    }
    return recorded(*rt, n);
  }
  // Records the read of `n`, the node or null when it is gone; answers `n`.
  [[gnu::always_inline]] ReactiveNode* recorded(Runtime& rt, ReactiveNode* n) const {
    if (n) {
      rt.track(*n);
    } else {
      rt.add_dependency(key_);  // records nothing, but refuses an observer that is gone
    }
    return n;
  }

  ReactiveNode* node_ = &no_node;  // a handle that names nothing points at no_node
  ReactiveKey key_{};
  std::source_location site_{};  // one pointer, to the compiler's record of the site
  std::uint32_t runtime_id_ = 0;
};

}  // namespace detail

// A handle to a signal: its key and where it was created. Copyable; owns nothing. The handle may
// outlive its signal: reads then fail (or answer none through the try_ forms) and writes are
// ignored.
template <class T>
class Signal : public detail::ReadHandle<T, false> {
 public:
  using detail::ReadHandle<T, false>::ReadHandle;

  // Replaces the value and notifies the dependants. Ignored when the signal is gone.
  void set(T value) const {
    Runtime* rt;
    ReactiveNode* n = this->live_node(rt);
    if constexpr (kLocalValue<T>) {
      // A value kept in the node is replaced in place; no user code runs.
      if (!n) return;
      if (n->cold().local_readers != 0) detail::write_while_reading();
      local_value<T>(*n) = value;
      notify(*rt, *n, true);
      return;
    }
    if (!n || !n->value_cell) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
      // Assigning a plain value runs no user code: done in place, without a cell reference.
      ValueCell& cell = *n->value_cell;
      if (cell.borrow != 0) detail::write_while_reading();
      bool changed = cell.type() == type_tag<T>();
      if (changed) static_cast<TypedCell<T>&>(cell).value = value;
      notify(*rt, *n, changed);
    } else {
      BoxedValue cell(n->value_cell);
      if (cell->borrow != 0) detail::write_while_reading();
      bool changed = false;
      if (cell->type() == type_tag<T>()) {
        cell->borrow = -1;
        struct Release {
          ValueCell& c;
          ~Release() { c.borrow = 0; }
        } release{*cell};
        static_cast<TypedCell<T>&>(*cell).value = std::move(value);
        changed = true;
      }
      if (zun::SharedFn<void()> poster = mark_signal_changed(this->key_, changed)) (*poster)();
    }
  }

  static const SignalBinding<T>& binding() {
    constexpr auto write = [](const Signal& s, T v) { s.set(std::move(v)); };
    static constexpr SignalBinding<T> ops{
        [](const Signal& s) { return s.get(); },
        [](const Signal& s) { return s.get_untracked(); },
        {write, write, write},
        [](T) {},
        [] {},
    };
    return ops;
  }

  friend bool operator==(const Signal& a, const Signal& b) { return a.key() == b.key(); }

 private:
  static void notify(Runtime& rt, ReactiveNode& n, bool changed);
};

namespace detail {
// A changed signal marks its dependants; the drain poster, when one must be called, comes back.
const zun::SharedFn<void()>* mark_changed(Runtime& rt, ReactiveNode& n);
}  // namespace detail

template <class T>
void Signal<T>::notify(Runtime& rt, ReactiveNode& n, bool changed) {
  if (!changed) return;
  if (n.subs == nullptr && (rt.batch_depth != 0 || rt.draining || rt.drain_posted)) {
    n.changed_at = rt.clock++;  // nothing to mark, no drain to request
    return;
  }
  if (const zun::SharedFn<void()>* poster = detail::mark_changed(rt, n)) {
    zun::SharedFn<void()> call = *poster;
    (*call)();
  }
}

// Creates a signal under the given owner (the current owner or the root owner, usually).
template <class T>
Signal<std::decay_t<T>> create_signal(OwnerKey owner, T&& value,
                                      std::source_location loc = std::source_location::current()) {
  using V = std::decay_t<T>;
  if constexpr (kLocalValue<V>) {
    const V local(std::forward<T>(value));
    auto [node, runtime_id] =
        detail::insert_local_signal(owner, &local, sizeof local, CreationSite::from(loc));
    return Signal<V>(*node, loc, runtime_id);
  } else {
    auto [node, runtime_id] =
        detail::insert_signal(owner, make_cell<V>(std::forward<T>(value)), CreationSite::from(loc));
    return Signal<V>(*node, loc, runtime_id);
  }
}

// --- untrack ---

namespace detail {
void push_untracked();
}

template <class F>
decltype(auto) untrack(F&& f) {
  detail::push_untracked();
  struct Pop {
    ~Pop() { pop_observer(); }
  } pop;
  return std::forward<F>(f)();
}

}  // namespace zun_reactive
