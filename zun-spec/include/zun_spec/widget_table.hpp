#pragma once

// Per-widget state tables. A toolkit backend keeps state beside the native widgets it builds (an
// animation, a CSS provider, a picker's options, a glide ticket...); each kind of such state
// lives in a WidgetTable<V>: a table owned by the UI thread that maps a widget's identity (its
// address; the table holds no reference on it) to that widget's value of one kind.
//
// Every table created on a thread registers a widget-removed hook in that thread's hook list, so
// that run_widget_removed_hooks(widget) makes every table forget the widget, in table-creation
// order. A backend adds a table by declaring one more per-thread WidgetTable and nothing else.
//
// Borrow rules. Each table's map is a guarded cell; a conflicting borrow is a panic naming the
// conflict and the source position of the operation. Inside a widget_table_with_mut closure the
// same table admits no operation, inside a widget_table_with closure only shared ones (contains,
// get, with). Since every table's hook runs for every discarded widget, discarding any widget
// inside such a closure panics. The closure of widget_table_update and the removal handlers run
// with no borrow held: they may use every table and discard further widgets.
//
// Widget lifetime. A backend whose widgets can announce their own finalisation installs a widget
// tracker (install_widget_tracker): it is called when a widget gains an entry in a table, and
// the backend attaches its marker that calls run_widget_finalized_hooks when the widget dies, so
// that a new widget at a reused address never inherits stale entries. Never drop a widget's last
// reference inside a with or with_mut closure.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <zun/guarded_cell.hpp>
#include <zun/thread_slot.hpp>
#include <zun/unique_function.hpp>

namespace zun_spec {

// A widget's identity: its address.
using WidgetKey = const void*;

// The value of a table that is a set of widgets.
struct NoValue {
  friend bool operator==(NoValue, NoValue) = default;
};

template <class V>
using WidgetMap = std::unordered_map<WidgetKey, V>;

template <class V>
using WidgetMapCell = zun::GuardedCell<WidgetMap<V>>;

// Takes a removed value by value; it owns the value from then on.
template <class V>
using RemovalHandler = zun::SharedFn<void(V)>;

// Whether a table's removal handler also runs when the widget is finalised. Handlers that touch
// the dying widget's children (they are gone by then) ask to be skipped; the value is dropped.
enum class OnFinalize : std::uint8_t { kRunHandler, kDropValue };

template <class V>
struct WidgetTable {
  std::shared_ptr<WidgetMapCell<V>> map;
  RemovalHandler<V> removal_handler;
};

// How a hook is called: from run_widget_removed_hooks (at that source position) or from a
// widget's finalisation.
struct RemovalCall {
  std::source_location where;
  bool finalizing = false;
};

using WidgetRemovedHook = zun::SharedFn<void(WidgetKey, const RemovalCall&)>;

// Appends a hook to this thread's hook list. Panics after the thread's storage was torn down.
void append_widget_removed_hook(WidgetRemovedHook hook);

// Calls every hook of this thread, in creation order, on a copy of the list taken first (hooks
// appended meanwhile are not called for this widget). Nothing to do before the first table;
// panics after the thread's storage was torn down.
void run_widget_removed_hooks(WidgetKey widget,
                              std::source_location where = std::source_location::current());

// The same, for a widget that is being finalised: handlers registered with OnFinalize::kDropValue
// are skipped (their values dropped), and after the thread's storage was torn down, or on a
// thread that never had a table, it does nothing.
void run_widget_finalized_hooks(WidgetKey widget);

// Whether this thread's per-widget storage is already torn down (thread exit).
bool widget_tables_torn_down() noexcept;

// Called with a widget when it gains an entry in a table (after the table's borrow is released).
using WidgetTracker = void (*)(WidgetKey widget);

// Installs the tracker process-wide unless one is installed; later installs are ignored.
void install_widget_tracker(WidgetTracker tracker);

namespace detail {

void track_widget(WidgetKey widget);

[[noreturn]] void borrow_conflict(bool exclusive_wanted, const std::source_location& where);

template <class V>
typename WidgetMapCell<V>::WriteGuard write(WidgetMapCell<V>& cell,
                                            const std::source_location& where) {
  auto guard = cell.try_write();
  if (!guard) borrow_conflict(true, where);
  return std::move(*guard);
}

template <class V>
typename WidgetMapCell<V>::ReadGuard read(const WidgetMapCell<V>& cell,
                                          const std::source_location& where) {
  auto guard = cell.try_read();
  if (!guard) borrow_conflict(false, where);
  return std::move(*guard);
}

// Removes the widget's entry under a short exclusive borrow.
template <class V>
std::optional<V> remove_entry(WidgetMapCell<V>& cell, WidgetKey widget,
                              const std::source_location& where) {
  auto guard = write<V>(cell, where);
  auto it = guard->find(widget);
  if (it == guard->end()) return std::nullopt;
  std::optional<V> value(std::move(it->second));
  guard->erase(it);
  return value;
}

}  // namespace detail

// The hook of one table: removes the widget's entry; a value goes to the removal handler when
// there is one, else it is dropped, in both cases with the borrow released.
template <class V>
void widget_removed_hook(const std::shared_ptr<WidgetMapCell<V>>& map,
                         const RemovalHandler<V>& handler, OnFinalize on_finalize, WidgetKey widget,
                         const RemovalCall& call) {
  std::optional<V> value = detail::remove_entry<V>(*map, widget, call.where);
  if (!value) return;
  if (handler && !(call.finalizing && on_finalize == OnFinalize::kDropValue)) {
    (*handler)(std::move(*value));
  }
  // otherwise the value is dropped here
}

// Registers the hook of a table (its map share and handler share) in this thread's hook list.
template <class V>
void register_widget_removed_hook(std::shared_ptr<WidgetMapCell<V>> map, RemovalHandler<V> handler,
                                  OnFinalize on_finalize = OnFinalize::kRunHandler) {
  append_widget_removed_hook(std::make_shared<std::function<void(WidgetKey, const RemovalCall&)>>(
      [map = std::move(map), handler = std::move(handler), on_finalize](WidgetKey widget,
                                                                        const RemovalCall& call) {
        widget_removed_hook<V>(map, handler, on_finalize, widget, call);
      }));
}

// A new, empty table whose hook is registered on this thread.
template <class V>
WidgetTable<V> widget_table_new(RemovalHandler<V> removal_handler = nullptr,
                                OnFinalize on_finalize = OnFinalize::kRunHandler) {
  WidgetTable<V> table{std::make_shared<WidgetMapCell<V>>(), std::move(removal_handler)};
  register_widget_removed_hook<V>(table.map, table.removal_handler, on_finalize);
  return table;
}

// Puts the value under the widget; answers the value it replaced (drop it at once).
template <class V>
std::optional<V> widget_table_insert(const WidgetTable<V>& table, WidgetKey widget,
                                     std::type_identity_t<V> value,
                                     std::source_location where = std::source_location::current()) {
  std::optional<V> old;
  {
    auto guard = detail::write<V>(*table.map, where);
    auto [it, inserted] = guard->try_emplace(widget, std::move(value));
    if (!inserted) old.emplace(std::exchange(it->second, std::move(value)));
  }
  if (!old) detail::track_widget(widget);
  return old;
}

// Removes the widget's entry. With a removal handler the handler gets the value (after the
// borrow is released) and the answer is none; without one the value is the answer.
template <class V>
std::optional<V> widget_table_take(const WidgetTable<V>& table, WidgetKey widget,
                                   std::source_location where = std::source_location::current()) {
  std::optional<V> value = detail::remove_entry<V>(*table.map, widget, where);
  if (value && table.removal_handler) {
    (*table.removal_handler)(std::move(*value));
    return std::nullopt;
  }
  return value;
}

// Runs the closure on the widget's value (its default when it has none) with no borrow held and
// puts the result back; while the closure runs the table has no entry for the widget. Answers
// the closure's result.
template <class V, class F>
requires std::is_default_constructible_v<V> && std::is_invocable_v<F&, V&>
auto widget_table_update(const WidgetTable<V>& table, WidgetKey widget, F&& f,
                         std::source_location where = std::source_location::current()) {
  std::optional<V> taken = detail::remove_entry<V>(*table.map, widget, where);
  V working = taken ? std::move(*taken) : V{};
  taken.reset();
  if constexpr (std::is_void_v<std::invoke_result_t<F&, V&>>) {
    f(working);
    widget_table_insert(table, widget, std::move(working), where);
  } else {
    auto result = f(working);
    widget_table_insert(table, widget, std::move(working), where);
    return result;
  }
}

template <class V>
bool widget_table_contains(const WidgetTable<V>& table, WidgetKey widget,
                           std::source_location where = std::source_location::current()) {
  auto guard = detail::read<V>(*table.map, where);
  return guard->find(widget) != guard->end();
}

// A copy of the widget's value (a new reference for shared values and native objects), or none.
template <class V>
std::optional<V> widget_table_get(const WidgetTable<V>& table, WidgetKey widget,
                                  std::source_location where = std::source_location::current()) {
  auto guard = detail::read<V>(*table.map, where);
  auto it = guard->find(widget);
  if (it == guard->end()) return std::nullopt;
  return it->second;
}

// Runs the closure on the widget's value in place, holding the table exclusively; none (and the
// closure is not called) when the widget has no entry. A closure without a result gives whether
// it ran.
template <class V, class F>
requires std::is_invocable_v<F&, V&>
auto widget_table_with_mut(const WidgetTable<V>& table, WidgetKey widget, F&& f,
                           std::source_location where = std::source_location::current()) {
  using R = std::invoke_result_t<F&, V&>;
  auto guard = detail::write<V>(*table.map, where);
  auto it = guard->find(widget);
  if constexpr (std::is_void_v<R>) {
    if (it == guard->end()) return false;
    f(it->second);
    return true;
  } else {
    if (it == guard->end()) return std::optional<R>();
    return std::optional<R>(f(it->second));
  }
}

// Runs the closure on the whole map, holding a shared borrow; answers the closure's result.
template <class V, class F>
requires std::is_invocable_v < F&, const WidgetMap<V>
& > decltype(auto) widget_table_with(const WidgetTable<V>& table, F&& f,
                                     std::source_location where = std::source_location::current()) {
  auto guard = detail::read<V>(*table.map, where);
  return f(*guard);
}

}  // namespace zun_spec
