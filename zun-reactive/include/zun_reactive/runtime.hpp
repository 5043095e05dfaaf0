#pragma once

// The public face of the reactive runtime of a thread: the keys of its nodes and owner scopes,
// owner scopes with their cleanups and context values, and the hooks the framework core installs.
// Signals, memos and effects are in signal.hpp and effect.hpp; the runtime's own layout (nodes,
// links, pools, check frames, the runtime and access to it) is in detail/runtime_core.hpp, which
// only those headers and the runtime's sources include.
//
// One runtime per thread, created by the first reactive operation on it and destroyed at thread
// exit without running any user code. Owner scopes form a tree; every node and every cleanup
// belongs to a scope, and disposing a scope disposes its whole subtree.

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <typeindex>
#include <utility>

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

// An owned local future, polled by the framework core's task executor.
class LocalFuture;
using CancelHandle = zun::UniqueFunction<void()>;
using LocalSpawner = zun::SharedFn<CancelHandle(std::unique_ptr<LocalFuture>)>;

// --- owner scopes ---

OwnerKey root_owner();
OwnerKey current_owner();
void set_current_owner(OwnerKey owner);
// Restores an owner saved when a scoped section began. Tolerant: does nothing while the runtime
// is held or gone, so that it can run in destructors.
void restore_owner(OwnerKey saved) noexcept;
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
// Removes the registered hook that is this very callable (from the next drain on); nothing when
// it is not registered or the runtime is already gone.
void remove_after_drain_hook(const zun::SharedFn<void()>& hook);
void set_drain_poster(zun::SharedFn<void()> poster);
void set_local_spawner(LocalSpawner spawner);
LocalSpawner local_spawner();

}  // namespace zun_reactive
