#pragma once

// Signals: reactive values of a fixed type. A tracked read inside an effect or memo records a
// dependency; a write marks the dependants and, outside batches and drains, asks the UI thread's
// main loop for one drain of effects. Signals do not compare values: every write counts as a
// change (callers that want to avoid needless notifications compare before writing).

#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include <zun_reactive/runtime.hpp>

namespace zun_reactive {

namespace detail {

// Reads: the value cell of a live node, after recording the read for the current observer.
BoxedValue tracked_cell(ReactiveKey key);
// A read that found no value of the expected type.
[[noreturn]] void disposed_read(const char* what, const CreationSite& site);
// Writes: the cell of a live node, or null when the handle is stale or the node has no cell.
BoxedValue cell_for_write(ReactiveKey key);
[[noreturn]] void write_while_reading();
// Raises the reader count of a cell for one read; panics while a writer holds it.
class ReadBorrow {
 public:
  explicit ReadBorrow(ValueCell& cell);
  ~ReadBorrow() { cell_.borrow -= 1; }
  ReadBorrow(const ReadBorrow&) = delete;
  ReadBorrow& operator=(const ReadBorrow&) = delete;

 private:
  ValueCell& cell_;
};
ReactiveKey insert_signal(OwnerKey owner, BoxedValue cell, const CreationSite& site);

// Runs f on the value of a cell of type T, or answers none when the cell is absent or of another
// type.
template <class T, class F>
auto read_cell(const BoxedValue& cell, F&& f) {
  using R = std::invoke_result_t<F, const T&>;
  using Out = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  if (!cell || cell->type() != type_tag<T>()) return Out{};
  ReadBorrow borrow(*cell);
  const T& value = static_cast<const TypedCell<T>&>(*cell).value;
  if constexpr (std::is_void_v<R>) {
    std::forward<F>(f)(value);
    return true;
  } else {
    return Out(std::forward<F>(f)(value));
  }
}

}  // namespace detail

// Records a read of the node by the current observer.
void track_read(ReactiveKey key);

// Runs f with dependency tracking suspended; effects and memos created inside track normally.
template <class F>
decltype(auto) untrack(F&& f);

// Marks a changed node's dependants and answers the drain poster when the caller must request a
// drain (the first change while the runtime is idle); the caller calls it outside the runtime.
zun::SharedFn<void()> mark_signal_changed(ReactiveKey key, bool changed);

// Pops the top observer entry; nothing when the stack is empty.
void pop_observer();

template <class T>
class Signal;

// The operations through which a signal is handed to code that does not know its type, in their
// fixed slot order; the write operation fills three slots.
template <class T>
struct SignalBinding {
  T (*tracked_copy)(const Signal<T>&);
  T (*untracked_copy)(const Signal<T>&);
  void (*write)(const Signal<T>&, T);
  void (*write_2)(const Signal<T>&, T);
  void (*write_3)(const Signal<T>&, T);
  void (*drop_value)(T);
  void (*nothing)();
};

// Brings a memo up to date; does nothing for other kinds.
void update_if_necessary(ReactiveKey key);

namespace detail {

// The read forms of signal and memo handles: tracked and untracked, copying and by reference,
// failing and tolerant. A memo handle (kPull) brings the memo up to date before each read.
template <class T, bool kPull>
class ReadHandle {
 public:
  ReadHandle() = default;
  ReadHandle(ReactiveKey key, CreationSite site) : key_(key), site_(site) {}

  ReactiveKey key() const noexcept { return key_; }
  const CreationSite& created_at() const noexcept { return site_; }

  // Tracked read by reference. Do not write the same signal inside f.
  template <class F>
  auto with(F&& f) const {
    auto r = try_with(std::forward<F>(f));
    if (!r) disposed_read(kPull ? "Memo" : "Signal", site_);
    if constexpr (!std::is_same_v<decltype(r), bool>) return std::move(*r);
  }
  // Tracked read; none (false for f returning void) when the node is gone.
  template <class F>
  auto try_with(F&& f) const {
    if constexpr (kPull) {
      try {
        update_if_necessary(key_);
      } catch (...) {
        track_read(key_);  // the reader stays subscribed to a memo whose compute failed
        throw;
      }
    }
    return read_cell<T>(tracked_cell(key_), std::forward<F>(f));
  }
  T get() const {
    return with([](const T& v) { return v; });
  }
  std::optional<T> try_get() const {
    return try_with([](const T& v) { return v; });
  }
  T get_untracked() const {
    return untrack([&] { return get(); });
  }
  std::optional<T> try_get_untracked() const {
    return untrack([&] { return try_get(); });
  }

 protected:
  ReactiveKey key_{};
  CreationSite site_{};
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
    BoxedValue cell = detail::cell_for_write(this->key_);
    if (!cell) return;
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

  static const SignalBinding<T>& binding() {
    static constexpr SignalBinding<T> ops{
        [](const Signal& s) { return s.get(); },
        [](const Signal& s) { return s.get_untracked(); },
        [](const Signal& s, T v) { s.set(std::move(v)); },
        [](const Signal& s, T v) { s.set(std::move(v)); },
        [](const Signal& s, T v) { s.set(std::move(v)); },
        [](T) {},
        [] {},
    };
    return ops;
  }

  friend bool operator==(const Signal& a, const Signal& b) { return a.key() == b.key(); }
};

// Creates a signal under the given owner (the current owner or the root owner, usually).
template <class T>
Signal<std::decay_t<T>> create_signal(OwnerKey owner, T&& value,
                                      std::source_location loc = std::source_location::current()) {
  using V = std::decay_t<T>;
  CreationSite site = CreationSite::from(loc);
  ReactiveKey key = detail::insert_signal(owner, make_cell<V>(std::forward<T>(value)), site);
  return Signal<V>(key, site);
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
