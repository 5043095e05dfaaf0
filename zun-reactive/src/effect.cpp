#include <algorithm>

#include <fmt/core.h>

#include <zun/log.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_reactive {

namespace {

constexpr const char* kLogTarget = "zun_reactive";

// Runs `body` with the node's owner current and the node as observer, when node and owner are
// live. The observer entry is popped and the owner restored on the way out, also on failure.
// Answers whether the body ran.
template <class F>
bool run_tracked(ReactiveKey key, F&& body) {
  OwnerKey saved;
  {
    auto rt = runtime();
    ReactiveNode* n = rt->node_store.get(key);
    if (!n || !rt->owner_live(n->owner)) return false;
    saved = rt->current_owner;
    rt->current_owner = n->owner;
    rt->observer_stack.push_back(key);
  }
  struct Restore {
    OwnerKey saved;
    ~Restore() {
      // Access is free here: whatever held it inside the body released it while unwinding.
      if (auto rt = try_runtime()) {
        if (!(*rt)->observer_stack.empty()) (*rt)->observer_stack.pop_back();
        (*rt)->current_owner = saved;
      }
    }
  } restore{saved};
  body();
  return true;
}

}  // namespace

// Cleanups run untracked: their reads belong to no observer, whatever run is on the stack.
void detail::run_cleanups(std::vector<zun::UniqueFunction<void()>>& cleanups) {
  if (cleanups.empty()) return;
  untrack([&] {
    for (auto& c : cleanups)
      c.call_once();
  });
}

namespace {

// Asks for a drain the way a write does, when the runtime is idle.
void request_drain_if_idle(Runtime& rt, zun::SharedFn<void()>& poster) {
  if (rt.batch_depth == 0 && !rt.draining && !rt.drain_posted) {
    rt.drain_posted = true;
    poster = rt.drain_poster;
  }
}

// Copies a node's sources onto the runtime's scratch stack for the duration of a check, so that
// checks (which recurse through memo chains) need no allocation of their own. Frames nest
// strictly; each pops what it pushed, also while a failure unwinds.
class SourceFrame {
 public:
  SourceFrame(Runtime& rt, const std::vector<ReactiveKey>& sources)
      : base_(rt.source_scratch.size()) {
    rt.source_scratch.insert(rt.source_scratch.end(), sources.begin(), sources.end());
    end_ = rt.source_scratch.size();
  }
  ~SourceFrame() {
    if (auto rt = try_runtime()) (*rt)->source_scratch.resize(base_);
  }
  SourceFrame(const SourceFrame&) = delete;
  SourceFrame& operator=(const SourceFrame&) = delete;

  // Brings each source up to date (memos) and answers whether one changed after `ran_at`. With
  // `stop_at_first` the remaining sources are not examined once a changed one is found.
  bool changed_since(std::uint64_t ran_at, bool stop_at_first) const {
    bool changed = false;
    for (std::size_t i = base_; i < end_; ++i) {
      ReactiveKey s = runtime()->source_scratch[i];
      update_if_necessary(s);
      auto rt = runtime();
      const ReactiveNode* src = rt->node_store.get(s);
      if (src && src->changed_at > ran_at) {
        changed = true;
        if (stop_at_first) break;
      }
    }
    return changed;
  }

 private:
  std::size_t base_;
  std::size_t end_;
};

struct DrainEntry {
  ReactiveKey key;
  bool live;
  std::uint8_t priority;
  std::uint32_t depth;
  std::uint64_t creation_seq;
};

// Takes one pending pass, in drain order; empty when nothing is pending.
std::vector<ReactiveKey> take_pass() {
  std::vector<ReactiveKey> pass;
  std::vector<DrainEntry> entries;
  {
    auto rt = runtime();
    if (rt->pending_effects.empty()) return pass;
    pass = std::exchange(rt->pending_effects, std::move(rt->spare_pending));
    rt->pending_effects.clear();
    if (pass.size() == 1) return pass;
    entries.reserve(pass.size());
    for (ReactiveKey k : pass) {
      if (const ReactiveNode* n = rt->node_store.get(k)) {
        entries.push_back(DrainEntry{k, true, n->priority, n->depth, n->creation_seq});
      } else {
        entries.push_back(DrainEntry{k, false, 0, 0, 0});
      }
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const DrainEntry& a, const DrainEntry& b) {
    if (a.live != b.live) return a.live;
    if (!a.live) return false;
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.creation_seq < b.creation_seq;
  });
  for (std::size_t i = 0; i < entries.size(); ++i)
    pass[i] = entries[i].key;
  return pass;
}

// Hands a finished pass's storage back for the next one.
void recycle_pass(std::vector<ReactiveKey>&& pass) {
  pass.clear();
  auto rt = runtime();
  if (rt->spare_pending.capacity() < pass.capacity()) rt->spare_pending = std::move(pass);
}

// Memos above a skipped effect may still be marked from the writes that were cut off; marking
// stops at a node that is already marked, so a later write would never reach the effect again.
// They are made clean for marking and recompute on their next read, as after a turn reset.
void unmark_memos_above(Runtime& rt, ReactiveKey effect) {
  std::vector<ReactiveKey> work = rt.node(effect).sources;
  while (!work.empty()) {
    ReactiveKey key = work.back();
    work.pop_back();
    ReactiveNode* n = rt.node_store.get(key);
    if (!n || n->kind != kMemoNode || n->level == kClean) continue;
    n->level = kClean;
    n->recompute_pending = true;
    work.insert(work.end(), n->sources.begin(), n->sources.end());
  }
}

// One queued effect of a pass. `round` identifies the drain round: an effect's run count
// restarts in every round.
void run_queued_effect(ReactiveKey key, std::uint64_t round) {
  std::uint8_t level;
  std::uint64_t ran_at;
  std::optional<SourceFrame> sources;
  {
    auto rt = runtime();
    ReactiveNode* n = rt->node_store.get(key);
    if (!n) return;
    if (n->run_round != round) {
      n->run_round = round;
      n->run_count = 0;
    }
    n->run_count += 1;
    if (n->run_count > kEffectRerunCap) {
      n->queued = false;
      n->level = kClean;
      unmark_memos_above(*rt, key);
      if (n->run_count != kEffectRerunCap + 1) return;
      std::string site = n->created_at.to_string();
      rt.release();
      ZUN_LOG_WARN(kLogTarget,
                   "zun-reactive: effect created at {} exceeded the re-run cap; skipping it for "
                   "the rest of this drain (the next source write re-arms it)",
                   site);
      return;
    }
    n->queued = false;
    level = n->level;
    ran_at = n->ran_at;
    if (level == kClean) return;
    if (level == kCheck) sources.emplace(*rt, n->sources);
  }
  if (sources) {
    bool changed = sources->changed_since(ran_at, true);
    sources.reset();
    if (!changed) {
      auto rt = runtime();
      if (ReactiveNode* n = rt->node_store.get(key)) n->level = kClean;
      return;
    }
  }

  zun::SharedFn<void()> body;
  std::vector<zun::UniqueFunction<void()>> cleanups;
  {
    auto rt = runtime();
    ReactiveNode* n = rt->node_store.get(key);
    if (!n || !n->effect) return;
    body = n->effect;
    cleanups = rt->detach_for_run(key);
    n->level = kClean;
  }
  detail::run_cleanups(cleanups);
  run_tracked(key, [&] { (*body)(); });
  auto rt = runtime();
  if (ReactiveNode* n = rt->node_store.get(key)) n->ran_at = rt->clock;
  rt->clock += 1;
  // `body` is released after access.
  rt.release();
}

// The drain after its entry checks: rounds of passes, each round ending with the turn-end work.
void drain_rounds() {
  for (std::uint32_t round = 0;; ++round) {
    std::uint64_t round_id = ++runtime()->drain_round;
    for (;;) {
      std::vector<ReactiveKey> pass = take_pass();
      if (pass.empty()) break;
      for (ReactiveKey key : pass)
        run_queued_effect(key, round_id);
      recycle_pass(std::move(pass));
    }

    TurnEndWork work = runtime()->take_turn_end_work();
    for (auto& cb : work.callbacks)
      cb.call_once();
    for (auto& hook : work.hooks) {
      (*hook)();
      hook.reset();
    }

    auto rt = runtime();
    if (rt->pending_effects.empty()) return;
    rt->draining = true;
    if (round + 1 == kTurnEndRounds) {
      rt->draining = false;
      rt.release();
      ZUN_LOG_WARN(kLogTarget,
                   "zun-reactive: turn-end callbacks still scheduling work after {} rounds; "
                   "deferring the rest to the next turn",
                   kTurnEndRounds);
      return;
    }
  }
}

}  // namespace

ReactiveKey create_effect(zun::SharedFn<void()> body, std::uint8_t priority,
                          const CreationSite& site) {
  ReactiveKey key = runtime()->insert_effect_node(body, priority, site);
  run_tracked(key, [&] { (*body)(); });
  auto rt = runtime();
  if (ReactiveNode* n = rt->node_store.get(key)) n->ran_at = rt->clock;
  rt->clock += 1;
  return key;
}

void on_node_cleanup(zun::UniqueFunction<void()> cleanup) {
  zun::UniqueFunction<void()> unrun;
  auto rt = runtime();
  // The node now running is the innermost tracked entry: an untracked section inside its run
  // pushes an empty entry above it.
  ReactiveNode* n = nullptr;
  for (auto it = rt->observer_stack.rbegin(); it != rt->observer_stack.rend() && !n; ++it) {
    if (it->version != 0) n = rt->node_store.get(*it);
  }
  if (n) {
    n->cleanups.push_back(std::move(cleanup));
  } else if (OwnerScope* scope = rt->owner_store.get(rt->current_owner)) {
    scope->cleanups.push_back(std::move(cleanup));
  } else {
    unrun = std::move(cleanup);
  }
}

void update_if_necessary(ReactiveKey key) {
  {
    std::uint64_t ran_at;
    std::optional<SourceFrame> sources;
    {
      auto rt = runtime();
      ReactiveNode* m = rt->node_store.get(key);
      if (!m || m->kind != kMemoNode) return;
      if (m->level == kClean && !m->recompute_pending) return;
      ran_at = m->ran_at;
      if (m->level == kCheck && !m->recompute_pending) sources.emplace(*rt, m->sources);
    }
    if (sources && !sources->changed_since(ran_at, false)) {
      sources.reset();
      auto rt = runtime();
      if (ReactiveNode* m = rt->node_store.get(key)) m->level = kClean;
      return;
    }
  }

  std::shared_ptr<ComputeFn> compute;
  std::vector<zun::UniqueFunction<void()>> cleanups;
  {
    auto rt = runtime();
    ReactiveNode* m = rt->node_store.get(key);
    if (!m || !m->compute) return;
    if (m->computing) {
      // Recomputing it again would recurse without end.
      std::string site = m->created_at.to_string();
      rt.release();
      zun::panic(fmt::format(
          "zun-reactive: Memo created at {} read itself while computing its value (a memo cannot "
          "depend on itself)",
          site));
    }
    compute = m->compute;
    cleanups = rt->detach_for_run(key);
  }
  detail::run_cleanups(cleanups);
  BoxedValue value;
  {
    // A failed compute leaves the memo clean for marking, so that later writes to its sources
    // still reach its readers, and due for a recompute at its next read.
    struct Computing {
      ReactiveKey key;
      int uncaught = std::uncaught_exceptions();
      ~Computing() {
        auto rt = try_runtime();
        if (!rt) return;
        ReactiveNode* m = (*rt)->node_store.get(key);
        if (!m) return;
        m->computing = false;
        if (std::uncaught_exceptions() > uncaught) {
          m->level = kClean;
          m->recompute_pending = true;
        }
      }
    } computing{key};
    runtime()->node(key).computing = true;
    if (!run_tracked(key, [&] { value = (*compute)(); })) return;
  }
  if (value) runtime()->store_memo_value(key, std::move(value));
}

void flush_effects() {
  {
    auto rt = runtime();
    if (rt->draining) return;
    rt->draining = true;
  }
  drain_rounds();
}

void flush_effects_now() {
  std::uint32_t saved = std::exchange(runtime()->batch_depth, 0);
  struct Restore {
    std::uint32_t saved;
    ~Restore() { runtime()->batch_depth = saved; }
  } restore{saved};
  flush_effects();
}

namespace detail {

void batch_begin() {
  runtime()->batch_depth += 1;
}

void batch_finish() {
  bool drain;
  {
    auto rt = runtime();
    if (rt->batch_depth > 0) rt->batch_depth -= 1;
    drain = rt->batch_depth == 0 && !rt->draining &&
            (!rt->pending_effects.empty() || !rt->turn_end_callbacks.empty());
  }
  if (drain) flush_effects();
}

ReactiveKey insert_memo(std::shared_ptr<ComputeFn> compute, EqualsFn equals,
                        const CreationSite& site) {
  auto rt = runtime();
  ReactiveKey key = rt->insert_node(kMemoNode, rt->current_owner, site);
  ReactiveNode& m = rt->node(key);
  m.compute = std::move(compute);
  m.equals = equals;
  m.level = kDirty;  // computes on its first read
  return key;
}

}  // namespace detail

void batch_end() {
  auto rt = runtime();
  if (rt->batch_depth > 0) rt->batch_depth -= 1;
}

void on_turn_end(zun::UniqueFunction<void()> callback) {
  zun::SharedFn<void()> poster;
  {
    auto rt = runtime();
    rt->turn_end_callbacks.push_back(std::move(callback));
    request_drain_if_idle(*rt, poster);
  }
  if (poster) (*poster)();
}

void reset_turn_state() {
  std::vector<zun::UniqueFunction<void()>> unrun;
  auto rt = runtime();
  rt->draining = false;
  rt->drain_posted = false;
  rt->batch_depth = 0;
  unrun = std::exchange(rt->turn_end_callbacks, {});
  rt->pending_effects.clear();
  rt->observer_stack.clear();
  rt->current_owner = rt->root_owner;
  // Effects dropped from the pending list, or left unrun by an interrupted pass, keep their
  // queued mark and level, and marking skips such nodes: clear both, so that later writes queue
  // them again. A memo left marked would stop later marking the same way; it is made clean for
  // marking but recomputes on its next read, since its sources may have changed.
  rt->node_store.for_each([](ReactiveKey, ReactiveNode& n) {
    if (n.kind == kEffectNode) {
      n.queued = false;
      n.level = kClean;
    } else if (n.kind == kMemoNode && n.level != kClean) {
      n.level = kClean;
      n.recompute_pending = true;
    }
  });
  rt.release();
}

}  // namespace zun_reactive
