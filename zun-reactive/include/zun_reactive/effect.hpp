#pragma once

// Effects, memos and the effect drain. A write marks its dependants (push): direct readers become
// dirty, everything reached through a memo "check". The drain later runs the queued effects in a
// fixed order, pulling memos up to date only where an effect's check needs it (pull).
//
// Drain order: by priority (0 before 1), then by owner depth (outer scopes first), then by
// creation (older first). An effect that keeps re-queuing itself runs at most 100 times in one
// round; turn-end work that keeps queuing effects is cut after 8 rounds.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include <zun_reactive/signal.hpp>

namespace zun_reactive {

inline constexpr std::uint32_t kEffectRerunCap = 100;
inline constexpr std::uint32_t kTurnEndRounds = 8;

// Creates an effect under the current owner and runs it once at once; the reads of that run
// become its sources.
ReactiveKey create_effect(zun::SharedFn<void()> body, std::uint8_t priority,
                          const CreationSite& site);

template <class F>
requires(!std::is_convertible_v<F, zun::SharedFn<void()>> && std::is_invocable_v<F&>) ReactiveKey
    create_effect(F&& body, std::uint8_t priority = 1,
                  std::source_location loc = std::source_location::current()) {
  return create_effect(std::make_shared<std::function<void()>>(std::forward<F>(body)), priority,
                       CreationSite::from(loc));
}

// Registers a cleanup on the effect or memo now running: it runs before that node's next run and
// when the node is disposed. Outside any run it goes to the current owner scope instead.
void on_node_cleanup(zun::UniqueFunction<void()> cleanup);

// The drain. Returns at once when a drain is already running.
void flush_effects();
// The drain with the batch depth forced to 0 for its duration (restored afterwards).
void flush_effects_now();

namespace detail {
// Runs the callables once each, in order, untracked (cleanups never subscribe the observer that
// happens to be running).
void run_cleanups(std::vector<zun::UniqueFunction<void()>>& cleanups);
void batch_begin();
void batch_finish();
}  // namespace detail

// Lowers the batch depth by one, never below 0.
void batch_end();

// Runs f as one batch: writes inside queue their effects without requesting a drain, and the end
// of the outermost batch drains at once. When f fails the depth is lowered and nothing drains.
template <class F>
void batch(F&& f) {
  detail::batch_begin();
  {
    struct EndOnFailure {
      int uncaught = std::uncaught_exceptions();
      ~EndOnFailure() {
        if (std::uncaught_exceptions() > uncaught) batch_end();
      }
    } guard;
    std::forward<F>(f)();
  }
  detail::batch_finish();
}

// Queues a one-shot callback for the end of the next drain round (after the round's effects,
// before the after-drain hooks). When the runtime is idle this requests a drain, as a write would.
void on_turn_end(zun::UniqueFunction<void()> callback);

// Puts the runtime back into its between-turns state after a contained failure: no drain or
// batch in progress, no turn-end callbacks (destroyed unrun), no pending effects, an empty
// observer stack and the root owner current. Effects and memos left marked by the interrupted
// turn are made clean, so that later writes queue them again.
void reset_turn_state();

// --- memos ---

// Memo equality: a stateless comparison type, or NoEquals for a memo that notifies on every
// recomputation.
struct NoEquals {};

namespace detail {
ReactiveKey insert_memo(std::shared_ptr<ComputeFn> compute, EqualsFn equals,
                        const CreationSite& site);

template <class T, class Eq>
bool boxed_equals(const ValueCell& a, const ValueCell& b) {
  if (a.type() != b.type()) return false;
  return Eq{}(static_cast<const TypedCell<T>&>(a).value, static_cast<const TypedCell<T>&>(b).value);
}
}  // namespace detail

// A derived value, recomputed on demand when a source changed. A tracked read brings it up to
// date first. Copyable handle; owns nothing.
template <class T>
class Memo : public detail::ReadHandle<T, true> {
 public:
  using detail::ReadHandle<T, true>::ReadHandle;
};

// Creates a memo under the current owner. It computes on its first read, not at creation. With
// an equality type (std::equal_to<T> by default), a recomputed value equal to the old one is not
// a change: readers are verified, not re-run.
template <class Eq = void, class F, class T = std::decay_t<std::invoke_result_t<F&>>>
Memo<T> create_memo(F&& compute, std::source_location loc = std::source_location::current()) {
  using E = std::conditional_t<std::is_void_v<Eq>, std::equal_to<T>, Eq>;
  EqualsFn equals = nullptr;
  if constexpr (!std::is_same_v<E, NoEquals>) equals = &detail::boxed_equals<T, E>;
  auto fn = std::make_shared<ComputeFn>(
      [f = std::forward<F>(compute)]() mutable -> BoxedValue { return make_cell<T>(f()); });
  CreationSite site = CreationSite::from(loc);
  return Memo<T>(detail::insert_memo(std::move(fn), equals, site), site);
}

}  // namespace zun_reactive
