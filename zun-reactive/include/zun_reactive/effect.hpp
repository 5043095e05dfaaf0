#pragma once

// Effects, memos and the effect drain. A write marks its dependants (push): direct readers become
// dirty, everything reached through a memo "check". The drain later runs the queued effects in a
// fixed order, pulling memos up to date only where an effect's check needs it (pull).
//
// Drain order: by priority (0 before 1), then by owner depth (outer scopes first), then by
// creation (older first). An effect that keeps re-queuing itself runs at most 100 times in one
// round; turn-end work that keeps queuing effects is cut after 8 rounds.

#include <bit>
#include <cstdint>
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

namespace detail {
// The first run of a new effect, with access held; answers its key.
ReactiveKey first_run(Runtime& rt, ReactiveNode& effect);

template <class F>
void call_fn(void* slot) {
  (*NodeFn::target_in<F>(slot))();
}
template <class F>
inline constexpr NodeFn::Ops kEffectOps{&call_fn<F>, nullptr, nullptr, nullptr,
                                        &NodeFn::destroy_as<F>};
}  // namespace detail

// Creates an effect under the current owner and runs it once at once; the reads of that run
// become its sources.
ReactiveKey create_effect(zun::SharedFn<void()> body, std::uint8_t priority,
                          const CreationSite& site);

template <class F>
requires(!std::is_convertible_v<F, zun::SharedFn<void()>> && std::is_invocable_v<F&>) ReactiveKey
    create_effect(F&& body, std::uint8_t priority = 1,
                  std::source_location loc = std::source_location::current()) {
  using D = std::decay_t<F>;
  auto rt = runtime();
  ReactiveNode& n = rt->insert_effect_node(priority, CreationSite::from(loc));
  n.fn.emplace<D>(&detail::kEffectOps<D>, std::forward<F>(body));
  return detail::first_run(*rt, n);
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

inline void batch_begin() {
  Runtime& rt = this_runtime();
  require_free(rt);
  rt.batch_depth += 1;
}
inline void batch_finish() {
  Runtime& rt = this_runtime();
  require_free(rt);
  if (rt.batch_depth > 0) rt.batch_depth -= 1;
  if (rt.batch_depth == 0 && !rt.draining &&
      (!rt.pending_effects.empty() || !rt.turn_end_callbacks.empty())) {
    flush_effects();
  }
}
}  // namespace detail

// Lowers the batch depth by one, never below 0. Tolerant: does nothing while the runtime is held
// or gone, so that it can run in destructors.
void batch_end() noexcept;

// Runs f as one batch: writes inside queue their effects without requesting a drain, and the end
// of the outermost batch drains at once. When f fails the depth is lowered and nothing drains.
template <class F>
void batch(F&& f) {
  detail::batch_begin();
  try {
    std::forward<F>(f)();
  } catch (...) {
    batch_end();
    throw;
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
ReactiveNode& insert_memo(RuntimeAccess& rt, const CreationSite& site);
}  // namespace detail

// Stores a computed value, with access held, and ends the memo's compute (its head is made clean
// in one store, which clears `computing` too): equal to the old one (when the memo compares), it
// changes nothing but the stamps; else it replaces the value (in place when no reader holds the
// old one) and the memo counts as changed. When the equality test fails, the caller clears
// `computing` (see end_failed_compute).
template <class T, class Eq>
[[gnu::always_inline]] inline void Runtime::store_memo_value(ReactiveNode& m, T&& value) {
  if (m.disposed) [[unlikely]] {
    m.computing = false;
    return;  // the value dies with the caller's copy
  }
  const std::uint64_t t = clock;
  if constexpr (kLocalValue<T>) {
    if (m.has_local_value) [[likely]] {
      T& old = local_value<T>(m);
      if constexpr (!std::is_same_v<Eq, NoEquals>) {
        if (Eq{}(std::as_const(old), std::as_const(value))) {
          m.ran_at = t;
          settle_memo_head(m);
          return;
        }
      }
      old = value;
    } else {
      ::new (static_cast<void*>(m.local_value)) T(value);
      m.has_local_value = true;
    }
    m.ran_at = t;
    settle_memo_head(m);
    m.changed_at = t;
    clock = t + 1;
    return;
  }
  auto* cell = static_cast<TypedCell<T>*>(m.value_cell);
  if constexpr (!std::is_same_v<Eq, NoEquals>) {
    if (cell) {
      // No writer ever holds a memo's cell, so readers only ever share it with this comparison.
      const bool equal = Eq{}(std::as_const(cell->value), std::as_const(value));
      m.ran_at = t;
      settle_memo_head(m);
      if (equal) return;
    }
  }
  m.ran_at = t;
  settle_memo_head(m);
  if (cell && cell->unshared()) {
    cell->value = std::move(value);
  } else {
    m.hold_value(make_cell<T>(std::move(value)));  // readers of the old cell keep the old value
  }
  m.changed_at = t;
  clock = t + 1;
}

// Whether storing a memo's value runs no user code: a plain value (see kLocalValue) compared by
// the built-in equality, or not compared. Access need not be held for such a store, so a compute
// for a read, and the computes of a chain one after the other, leave it free from the compute on;
// they only check that the compute gave it back.
template <class T, class Eq>
inline constexpr bool kPlainStore = kLocalValue<T> &&
                                    (std::is_same_v<Eq, NoEquals> ||
                                     (std::is_same_v<Eq, std::equal_to<T>> && std::is_scalar_v<T>));

namespace detail {

// Keeps a run of a node open for a scope: an effect's run, counted in `running`, or a memo's,
// numbered by the caller and not counted (see ReactiveNode::running). A node disposed during its
// run is freed when the run ends; its callable's destructor then runs with access released, as it
// may use the runtime.
template <bool kCounted>
class NodeRun {
 public:
  [[gnu::always_inline]] NodeRun(Runtime& rt, ReactiveNode& n) noexcept requires(kCounted)
      : rt_(rt), n_(n) {
    rt.begin_run(n);
  }
  [[gnu::always_inline]] NodeRun(Runtime& rt, ReactiveNode& n, std::uint64_t number) noexcept
      requires(!kCounted)
      : rt_(rt), n_(n) {
    rt.begin_uncounted_run(n, number);
  }
  [[gnu::always_inline]] ~NodeRun() {
    if (!n_.disposed || !rt_.held()) [[likely]] {
      end();
      return;
    }
    rt_.release();
    end();
    rt_.hold();
  }
  NodeRun(const NodeRun&) = delete;
  NodeRun& operator=(const NodeRun&) = delete;

 private:
  [[gnu::always_inline]] void end() noexcept {
    if constexpr (kCounted) {
      rt_.end_run(n_);
    } else {
      rt_.end_uncounted_run(n_);
    }
  }
  Runtime& rt_;
  ReactiveNode& n_;
};
using RunScope = NodeRun<true>;
using MemoRunScope = NodeRun<false>;

// One memo update (see update_if_necessary): its check frames start at `base` in the runtime's
// stack, with a frame marked kBase; `done` is the memo finished last (null when it went away) with
// its key, taken before it recomputed.
//
// The computations of one update share one section: the first makes its memo the top observer
// entry and its owner current, the next ones put theirs in place, and the section ends with the
// update (or before anything else runs user code: cleanups, a callable's destructor).
struct Pull {
  Runtime& rt;
  std::size_t base;
  ReactiveNode* done = nullptr;
  ReactiveKey done_key{};
  OwnerKey saved_owner{};
  bool section_open = false;

  Pull(Runtime& runtime, std::size_t frames_base) noexcept : rt(runtime), base(frames_base) {}
  ~Pull() { end_section(); }
  Pull(const Pull&) = delete;
  Pull& operator=(const Pull&) = delete;

  // (`runtime` is `rt`, passed on so that it stays in a register.)
  void enter_section(Runtime& runtime, ReactiveNode& m) {
    if (section_open) {
      runtime.replace_update_entry(m);
    } else {
      saved_owner = runtime.current_owner;
      runtime.enter_update_entry(m);
      section_open = true;
    }
    runtime.switch_owner(m.owner);
  }
  void end_section() noexcept {
    if (!section_open) return;
    section_open = false;
    rt.pop_entry();
    rt.switch_owner(saved_owner);
  }
};

// The node's cleanups, run before it runs (untracked, access released); answers whether it is
// still there.
bool run_node_cleanups(Runtime& rt, ReactiveNode& node);
// For an effect whose run began with something in its run guard: runs its cleanups, if any, and
// answers whether it is still there to run (and in scope).
bool ready_after_guard(Runtime& rt, ReactiveNode& node);
// The same for a memo, whose run counts while its cleanups run (see ReactiveNode::running).
bool memo_ready_after_guard(Runtime& rt, ReactiveNode& memo);
// The same for a memo of a pull, whose section ends before cleanups run.
bool memo_ready_after_guard(Pull& pull, ReactiveNode& memo);
// A computation that failed: the memo is left clean for marking, so that later writes to its
// sources still reach its readers, and due for a recompute at its next read.
void abandon_compute(ReactiveNode& memo) noexcept;
// After a failure between a memo's compute and the end of its store: the compute failed (see
// abandon_compute), or, once it returned, its value's store did, which leaves the memo as it was.
inline void end_failed_compute(ReactiveNode& memo, bool computed) noexcept {
  if (!computed) {
    abandon_compute(memo);
  } else {
    memo.computing = false;
  }
}

// Recomputes a live memo (access held on entry and on return), then goes on up the pull's frames
// while the next one holds a memo of the same kind, nothing was disposed meanwhile, and the
// memo's one source is the memo just recomputed, changed: every step of a chain of like memos
// runs here, without a call per step.
template <class T, class Eq, class F>
void recompute_up(void* slot, ReactiveNode& memo, Pull& pull);
template <class T, class Eq, class F>
ReactiveNode* pull_memo_for_read(void* slot, Runtime& rt, ReactiveNode& memo);
template <class T, class Eq, class F>
void recompute_once(void* slot, Runtime& rt, ReactiveNode& memo);
template <class T, class Eq, class F>
inline constexpr NodeFn::Ops kMemoOps{nullptr, &recompute_up<T, Eq, F>,
                                      &pull_memo_for_read<T, Eq, F>, &recompute_once<T, Eq, F>,
                                      &NodeFn::destroy_as<F>};

template <class T, class Eq, class F>
[[gnu::always_inline]] inline void recompute_up_in_line(ReactiveNode& memo, Pull& pull) {
  Runtime& rt = pull.rt;
  ReactiveNode* m = &memo;
  // Plain stores run no user code, and neither does the bookkeeping between computes: a chain
  // of them leaves access free from here to the end of the loop (cleanups take it back while
  // they are seen to).
  constexpr bool kFreeLoop = kPlainStore<T, Eq>;
  // The pull's section is open at the top of every step: only cleanups close it (opened again
  // when the memo is still to compute, else the loop ends) and a disposal (which ends the loop).
  if (!pull.section_open) pull.enter_section(rt, *m);
  if constexpr (kFreeLoop) rt.release();
  // A run number for each step (at most one per frame above the base, and the first memo's).
  std::uint64_t run_number = rt.reserve_run_numbers(rt.check_frames.size() - pull.base);
  for (;;) {
    {
      MemoRunScope run(rt, *m, run_number++);
      if (m->run_guard != 0) [[unlikely]] {
        if constexpr (kFreeLoop) rt.hold();
        const bool ready = memo_ready_after_guard(pull, *m);
        if (ready && !pull.section_open) pull.enter_section(rt, *m);
        if constexpr (kFreeLoop) rt.release();
        if (!ready) break;  // the update's own loop goes on (see below)
      }
      // The entry and the owner go in through this thread's runtime as the computation's reads
      // find it (`rt` is that one, but the compiler cannot know): what those reads load of the
      // entry is then known to be what was stored here.
      Runtime& own = *t_live_runtime;
      own.switch_owner(m->owner);
      own.replace_update_entry(*m);
      m->computing = true;
      if constexpr (!kFreeLoop) rt.release();
      bool computed = false;
      try {
        T value = (*NodeFn::target_in<F>(m->fn.slot()))();
        if constexpr (kFreeLoop) {
          require_free(rt);
        } else {
          rt.acquire();
        }
        computed = true;
        rt.store_memo_value<T, Eq>(*m, std::move(value));
      } catch (...) {
        // Whatever held access inside the computation released it on the way; a failed
        // store comes with access held.
        end_failed_compute(*m, computed);
        pull.end_section();
        throw;
      }
      if (m->disposed) [[unlikely]]
        pull.end_section();  // its run ends next, and its callable's destructor may read
    }
    CheckFrames& frames = rt.check_frames;
    ReactiveNode* up = frames.back().plain_node();  // at worst the update's base frame
    if ((reinterpret_cast<std::uintptr_t>(up) & CheckFrame::kFlags) != 0 ||
        up->fn.ops() != &kMemoOps<T, Eq, F> || m->changed_at <= up->ran_at)
      break;
    m = up;
    frames.pop();
  }
  // The update's own loop goes on. A memo disposed in its run was freed as the run ended and has
  // lost its key, like one that is gone.
  if constexpr (kFreeLoop) rt.hold();
  pull.done = m;
  pull.done_key = m->key;
}

template <class T, class Eq, class F>
void recompute_up(void* /*slot*/, ReactiveNode& memo, Pull& pull) {
  recompute_up_in_line<T, Eq, F>(memo, pull);
}

// Recomputes a live memo on its own, access held on entry and on return (with kFree: free on
// entry and on return; no user code runs before the compute, so the bookkeeping before it needs
// no access taken): the memo is the observer and its owner current while it computes (with access
// released). Answers whether the memo is still there: one disposed meanwhile is freed as its run
// ends. With kFree the compute serves a read, which a failure of the compute still records (the
// reader stays subscribed to the failed memo, see pull_for_read).
template <class T, class Eq, class F, bool kFree = false>
[[gnu::always_inline]] inline bool recompute_once_in_line(void* slot, Runtime& rt,
                                                          ReactiveNode& m) {
  MemoRunScope run(rt, m, rt.reserve_run_numbers(1));
  if (m.run_guard != 0) [[unlikely]] {
    if constexpr (kFree) rt.hold();
    const bool ready = memo_ready_after_guard(rt, m);
    if constexpr (kFree) rt.release();
    if (!ready) return !m.disposed;
  }
  const OwnerKey saved = rt.current_owner;
  // Through the runtime as the computation's reads find it (see recompute_up_in_line).
  Runtime& own = *t_live_runtime;
  own.switch_owner(m.owner);
  // The entry below is read back from the node: no run of this memo can start inside its compute.
  own.enter_observer(m);
  m.computing = true;
  if constexpr (!kFree) rt.release();
  bool computed = false;
  try {
    T value = (*NodeFn::target_in<F>(slot))();
    if constexpr (kFree && kPlainStore<T, Eq>) {
      require_free(rt);
    } else {
      rt.acquire();
    }
    computed = true;
    rt.leave_observer(m.below_observer);
    rt.switch_owner(saved);
    rt.store_memo_value<T, Eq>(m, std::move(value));
  } catch (...) {
    end_failed_compute(m, computed);
    if (!computed) {  // the computation failed (a failed store found the section closed)
      rt.leave_observer(m.below_observer);
      rt.switch_owner(saved);
    }
    if constexpr (kFree) {
      rt.release();
      if (!m.disposed) rt.track(m);
    }
    throw;
  }
  // Before the run ends, which may free the memo.
  if constexpr (kFree && !kPlainStore<T, Eq>) rt.release();
  return !m.disposed;
}

template <class T, class Eq, class F>
void recompute_once(void* slot, Runtime& rt, ReactiveNode& memo) {
  recompute_once_in_line<T, Eq, F>(slot, rt, memo);
}

// What the update of a memo at "check" finds when the memo is not running and its one source is
// up to date: the memo is stale exactly when that source changed after the memo last ran. Such a
// memo is settled in line (made clean, or left to recompute at once) instead of by the general
// update, which would come to the same through a check frame of its own.
enum class OneSource : std::uint8_t { kNotSo, kUnchanged, kChanged };
inline OneSource check_one_source(const ReactiveNode& memo) noexcept {
  const ReactiveNode* s = memo.sole_dep;
  if (!s || head_and_runs_of(memo) != kHeadMemoChecksOnly || head_stale_memo(head_of(*s)))
    return OneSource::kNotSo;
  return s->changed_at > memo.ran_at ? OneSource::kChanged : OneSource::kUnchanged;
}

// A read of a memo that is dirty or due recomputes it here, and so does one at "check" whose one
// source is up to date and changed; another one at "check" (or one that is computing: a read of
// itself) takes the general update.
template <class T, class Eq, class F>
ReactiveNode* pull_memo_for_read(void* slot, Runtime& rt, ReactiveNode& memo) {
  if (head_checks_only(head_of(memo)) || memo.computing) {
    switch (check_one_source(memo)) {
      case OneSource::kUnchanged:
        memo.level = kClean;
        return &memo;
      case OneSource::kChanged:
        break;
      case OneSource::kNotSo:
        return pull_for_read(rt, memo);
    }
  }
  // Free: the read checked.
  return recompute_once_in_line<T, Eq, F, true>(slot, rt, memo) ? &memo : nullptr;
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
  using D = std::decay_t<F>;
  auto rt = runtime();
  ReactiveNode& n = detail::insert_memo(rt, CreationSite::from(loc));
  n.fn.emplace<D>(&detail::kMemoOps<T, E, D>, std::forward<F>(compute));
  return Memo<T>(n, loc, rt->id);
}

}  // namespace zun_reactive
