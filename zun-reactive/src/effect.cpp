#include <algorithm>
#include <bit>
#include <optional>

#include <fmt/core.h>

#include <zun/log.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_reactive {

bool detail::run_node_cleanups(Runtime& rt, ReactiveNode& n) {
  std::vector<zun::UniqueFunction<void()>> cleanups = rt.take_node_cleanups(n);
  rt.release();
  detail::run_cleanups(cleanups);
  rt.acquire();
  return !n.disposed;
}

bool detail::ready_after_guard(Runtime& rt, ReactiveNode& n) {
  if ((n.run_guard & ReactiveNode::kHasCleanups) && !run_node_cleanups(rt, n)) return false;
  return n.in_scope();
}

namespace {

constexpr const char* kLogTarget = "zun_reactive";

using detail::Pull;
using detail::run_node_cleanups;
using detail::RunScope;

// Whether a node whose run began is still there to run, after its cleanups (if any) ran.
inline bool ready_to_run(Runtime& rt, ReactiveNode& n) {
  return n.run_guard == 0 || detail::ready_after_guard(rt, n);
}

// Calls an effect's body with the effect as observer and its owner current, access released.
// The entry below is put back and the owner restored on the way out, also on failure. The owner is
// stored outright, not only when it differs: in a drain it mostly does (the drain's owner is the
// one current when it began, the effect's is its scope), and it is put back after every run.
[[gnu::always_inline]] inline void call_body(Runtime& rt, ReactiveNode& e) {
  const OwnerKey saved = rt.current_owner;
  rt.current_owner = e.owner;
  // An effect can run again inside its own run: the inner run's entry below is put back in the
  // node when it ends, for the rest of the outer run.
  ReactiveNode* const outer_below = e.below_observer;
  ReactiveNode* const below = rt.enter_observer(e);
  rt.release();
  try {
    e.fn.call();
    rt.acquire();
  } catch (...) {
    // Whatever held access inside the body released it on the way.
    rt.leave_observer(below);
    e.below_observer = outer_below;
    rt.current_owner = saved;
    throw;
  }
  rt.leave_observer(below);
  e.below_observer = outer_below;
  rt.current_owner = saved;
}

[[noreturn]] void memo_reads_itself(Runtime& rt, const ReactiveNode& m) {
  std::string site = m.created_at.to_string();
  rt.release();
  zun::panic(fmt::format(
      "zun-reactive: Memo created at {} read itself while computing its value (a memo cannot "
      "depend on itself)",
      site));
}

inline void update_memo(Runtime& rt, ReactiveNode& m);

// Whether a source counts as changed for a reader that last ran at `ran_at`.
bool changed_after(const ReactiveNode& source, std::uint64_t ran_at) {
  return source.changed_at > ran_at;
}

// How a walk over a node's sources ended: whether a source changed, and, when the walk stopped at
// its last source because that one is a memo still to bring up to date, that memo (the answer is
// then `changed` or whether that memo changed once it is up to date).
struct Walk {
  bool changed;
  ReactiveNode* tail;
};

// Brings each source of `n` up to date (memos), in read order, and notes whether one changed
// after n's last run; with `stop_at_first` the remaining sources are not examined once a changed
// one is found. The last source, when it is a memo to update, is left to the caller (Walk::tail).
// Access is held on entry and on return. The sources are those of the list when the walk began:
// updating a memo runs user code, and the walk goes on in place only when that code disposed no
// node and did not run `n` itself (nothing else changes n's list); otherwise it goes on over a
// copy of the remaining keys, taken before the update. `n` must not be used after this returns
// unless no node was disposed (always the case when a tail comes back).
[[gnu::always_inline]] inline Walk walk_sources(Runtime& rt, ReactiveNode& n, bool stop_at_first) {
  const std::uint64_t ran_at = n.ran_at;
  // (`n` is not computing: the check of a computing memo is a read of itself, refused before.)
  if (n.running && !n.read_any()) return {false, nullptr};
  bool changed = false;
  for (Link* l = n.deps(); l; l = l->next_dep) {
    const bool last = n.running && l == n.deps_cursor;
    ReactiveNode& s = *l->dep;
    if (head_stale_memo(head_of(s))) {
      if (last || !l->next_dep) return {changed, &s};
      // Updating the source runs user code; the walk goes on in place unless something that
      // could change n's list was about to happen meanwhile, which copied the keys still to
      // visit first (see SourceWalk).
      SourceWalk walk{&n, l, rt.walks};
      rt.walks = &walk;
      struct Pop {
        Runtime& rt;
        SourceWalk& walk;
        ~Pop() {
          if (rt.walks == &walk) rt.walks = walk.outer;
          if (walk.copied) rt.source_scratch.resize(walk.copy_begin);
        }
      } pop{rt, walk};
      update_memo(rt, s);
      rt.walks = walk.outer;
      if (!walk.copied) {
        if (changed_after(s, ran_at)) {
          changed = true;
          if (stop_at_first) return {true, nullptr};
        }
        continue;  // the list is as it was
      }
      const ReactiveNode* src = rt.find(rt.source_scratch[walk.copy_begin]);
      if (src && changed_after(*src, ran_at)) {
        changed = true;
        if (stop_at_first) return {true, nullptr};
      }
      for (std::size_t i = walk.copy_begin + 1; i < walk.copy_end; ++i) {
        const ReactiveKey key = rt.source_scratch[i];
        if (ReactiveNode* m = rt.find(key)) update_memo(rt, *m);
        src = rt.find(key);
        if (src && changed_after(*src, ran_at)) {
          changed = true;
          if (stop_at_first) break;
        }
      }
      return {changed, nullptr};
    }
    if (changed_after(s, ran_at)) {
      changed = true;
      if (stop_at_first) return {true, nullptr};
    }
    if (last) break;
  }
  return {changed, nullptr};
}

// walk_sources, with a node of one source (every step of a chain) handled in line.
inline Walk walk(Runtime& rt, ReactiveNode& n, bool stop_at_first) {
  if (ReactiveNode* s = n.sole_dep; s && !n.running) {
    if (head_stale_memo(head_of(*s))) return {false, s};
    return {changed_after(*s, n.ran_at), nullptr};
  }
  return walk_sources(rt, n, stop_at_first);
}

// Recomputes a memo found to be out of date and goes on up while its kind's step can (access
// held on entry and on return); `pull.done` is then the memo finished last.
inline void recompute_memo(Pull& pull, ReactiveNode& m) {
  if (m.fn) {
    m.fn.recompute_up(m, pull);
  } else {
    pull.done = &m;
  }
}

// The memo update with access held on entry and on return. A memo at "check" has its sources
// brought up to date in order, then is recomputed when one changed, or made clean. Going on into
// the last source (every step of a chain) is a loop over the runtime's stack of check frames,
// not a recursion.
// A check of a memo with several sources (or one whose run is in progress), on the way down:
// when it stops at a last source still to update, a frame is pushed for `n` and that source comes
// back; otherwise the memo (null when it went away) and whether to recompute it.
struct Descent {
  ReactiveNode* next;
  ReactiveNode* node;
  bool dirty;
};
[[gnu::noinline]] Descent check_many(Runtime& rt, ReactiveNode& n) {
  const ReactiveKey key = n.key;
  const std::uint64_t disposals = rt.disposals;
  const Walk w = walk_sources(rt, n, false);
  if (w.tail) {
    rt.check_frames.push(&n, w.changed ? CheckFrame::kChanged : 0);
    return {w.tail, nullptr, false};
  }
  ReactiveNode* node = rt.disposals == disposals ? &n : rt.find(key);
  return {nullptr, node, w.changed};
}

// A step up to a kept frame: the memo and its source are found by key. Answers the memo (null
// when it went away) and whether to recompute it.
[[gnu::noinline]] Descent finish_kept(Runtime& rt, const CheckFrame& f, ReactiveKey source_key) {
  ReactiveNode* n = rt.find(f.key);
  const ReactiveNode* source = rt.find(source_key);
  const bool changed =
      (f.flags() & CheckFrame::kChanged) || (source && changed_after(*source, f.ran_at));
  return {nullptr, n, changed};
}

// The way down from `m`, a memo at "check": a memo at "check" goes on into its last source when
// that one is a memo still to update (every step of a chain), leaving a frame to finish it on the
// way up. Answers the memo to finish first (null when it went away) and whether to recompute it.
[[gnu::always_inline]] inline Descent walk_down(Runtime& rt, CheckFrames& frames, ReactiveNode& m) {
  ReactiveNode* cur = &m;
  // The head and runs of `cur` (see head_and_runs_of).
  std::uint64_t word = head_and_runs_of(m);
  for (;;) {
    if (head_checks_only(head_part(word))) [[likely]] {
      // Along a chain while the one source is a memo at "check" too, not running (its whole
      // word then says just that): a frame each, nothing else (the stack's top kept in hand
      // meanwhile).
      CheckFrame* top = frames.end();
      CheckFrame* room_end = frames.room_end();
      for (ReactiveNode* s; !runs_part(word);) {
        s = cur->sole_dep;
        if (!s) break;
        const std::uint64_t w = head_and_runs_of(*s);
        if (w != kHeadMemoChecksOnly) break;
        if (top == room_end) [[unlikely]] {
          top = frames.grow_at(top);
          room_end = frames.room_end();
        }
        top->word = reinterpret_cast<std::uintptr_t>(cur);
        ++top;
        cur = s;
        word = w;
      }
      frames.set_top(top);
    } else {
      if (cur->computing) memo_reads_itself(rt, *cur);  // it would recurse without end
      return {nullptr, cur, true};
    }
    ReactiveNode* s = cur->sole_dep;
    if (s && !runs_part(word)) [[likely]] {
      // One source: no user code runs before it is settled, so the word read of it here is
      // still its word in the next step.
      word = head_and_runs_of(*s);
      if (!head_stale_memo(head_part(word))) return {nullptr, cur, changed_after(*s, cur->ran_at)};
      frames.push(cur, 0);
    } else {
      const Descent d = check_many(rt, *cur);
      if (!d.next) return d;
      s = d.next;
      word = head_and_runs_of(*s);
    }
    cur = s;
  }
}

// The way down from the top of the chain that marking went up last, while it holds (see
// Runtime::marked_chain): the frames walk_down would push, one for each of its memos, top first,
// and its dirty memo to recompute first.
[[gnu::always_inline]] inline Descent down_marked_chain(Runtime& rt, CheckFrames& frames) {
  ReactiveNode* const* chain = rt.marked_chain.begin();
  std::size_t count = rt.marked_chain.size();
  frames.reserve_room(count);
  CheckFrame* top = frames.end();
  while (count > 0)
    (top++)->word = reinterpret_cast<std::uintptr_t>(chain[--count]);
  frames.set_top(top);
  ReactiveNode* const start = rt.chain_start;
  rt.forget_marked_chain();
  return {nullptr, start, true};
}

// The update of a memo at "check": down its sources and back up. It starts on a cache line, as do
// the drain's step and marking: their loops run once per node they pass, and wherever the code
// before them happened to end moved them across fetch boundaries, a few per cent of a whole update.
[[gnu::noinline, gnu::aligned(64)]] void check_and_update(Pull& pull, ReactiveNode& m) {
  Runtime& rt = pull.rt;
  CheckFrames& frames = rt.check_frames;
  struct Unwind {
    CheckFrames& frames;
    std::size_t base;
    ~Unwind() { frames.shrink_to(base); }
  } unwind{frames, pull.base};
  frames.push(nullptr, CheckFrame::kBase);
  const Descent down =
      rt.marked_chain_holds(m) && head_and_runs_of(*rt.chain_start) == kHeadMemoDirty
          ? down_marked_chain(rt, frames)
          : walk_down(rt, frames, m);
  ReactiveNode* cur = down.node;
  const bool dirty = down.dirty;
  if (cur) {
    pull.done_key = cur->key;
    if (dirty) {
      recompute_memo(pull, *cur);
    } else {
      cur->level = kClean;
      pull.done = cur;
    }
  }
  // Up: finish the memos whose check went on into the one finished last, innermost first. Each
  // frame is taken off before its memo recomputes, which may push frames of its own.
  for (;;) {
    const CheckFrame& f = frames.back();
    ReactiveNode* n = f.node();
    bool changed;
    if (f.flags() == 0) [[likely]] {
      // Nothing disturbed and no other source changed: `done` is the memo's source, up to date.
      changed = changed_after(*pull.done, n->ran_at);
      pull.done_key = n->key;
    } else if (f.flags() & CheckFrame::kBase) {
      return;  // (the base frame goes with the unwinding)
    } else if (!(f.flags() & CheckFrame::kKept)) {
      changed = true;
      pull.done_key = n->key;
    } else {
      const Descent d = finish_kept(rt, f, pull.done_key);
      n = d.node;
      changed = d.dirty;
      pull.done_key = f.key;
    }
    frames.pop();
    pull.done = n;
    if (!n) continue;
    if (changed) {
      recompute_memo(pull, *n);
    } else {
      n->level = kClean;
    }
  }
}

// Of a memo at "check", not running, with a few sources that are all up to date: whether one
// changed after the memo last ran, as the general update's walk over them would find (kNotSo for
// any other memo).
constexpr int kFewSources = 8;
detail::OneSource check_few_sources(const ReactiveNode& m) noexcept {
  if (head_and_runs_of(m) != kHeadMemoChecksOnly) return detail::OneSource::kNotSo;
  bool changed = false;
  int count = 0;
  for (const Link* l = m.deps(); l; l = l->next_dep) {
    const ReactiveNode& s = *l->dep;
    if (++count > kFewSources || head_stale_memo(head_of(s))) return detail::OneSource::kNotSo;
    changed = changed || s.changed_at > m.ran_at;
  }
  return changed ? detail::OneSource::kChanged : detail::OneSource::kUnchanged;
}

// Settles a memo as what its check found tells: made clean when nothing changed, recomputed when
// something did. Answers whether it was settled (not when the check could not tell).
[[gnu::always_inline]] inline bool settle_as_found(Runtime& rt, ReactiveNode& m,
                                                   detail::OneSource found) {
  switch (found) {
    case detail::OneSource::kNotSo:
      return false;
    case detail::OneSource::kUnchanged:
      m.level = kClean;
      return true;
    case detail::OneSource::kChanged:
      if (m.fn) m.fn.recompute(rt, m);
      return true;
  }
  return false;
}

// A memo of several sources at "check", not running, settled without the general update's frames
// when all its sources are up to date (see check_few_sources). Answers whether it was settled.
[[gnu::always_inline]] inline bool settle_over_few_sources(Runtime& rt, ReactiveNode& m) {
  return settle_as_found(rt, m, check_few_sources(m));
}

// A memo at "check", not running, whose one source `s` is a memo at "check" too, settled without
// the general update's frames where check_one_source settles `s` (a memo of a memo of one just
// brought up to date: the source is settled first, then this memo). Answers whether the memo was
// settled (a memo disposed meanwhile is looked up again and updated the general way).
[[gnu::always_inline]] inline bool settle_over_source(Runtime& rt, ReactiveNode& m,
                                                      ReactiveNode& s) {
  switch (detail::check_one_source(s)) {
    case detail::OneSource::kNotSo:
      return false;
    case detail::OneSource::kUnchanged:
      s.level = kClean;
      break;
    case detail::OneSource::kChanged: {
      const ReactiveKey key = m.key;
      const std::uint64_t disposals = rt.disposals;
      if (s.fn) s.fn.recompute(rt, s);
      if (rt.disposals != disposals) {
        if (ReactiveNode* again = rt.find(key)) update_memo(rt, *again);
        return true;
      }
      break;
    }
  }
  return settle_as_found(rt, m, detail::check_one_source(m));
}

// A memo at "check", not running, settled without the general update's frames where it can be
// as the general update would settle it: one of several sources that are all up to date, or one
// whose one source is a memo at "check" that settle_over_source settles. Answers whether the memo
// was settled.
[[gnu::noinline]] bool settle_in_line(Runtime& rt, ReactiveNode& m) {
  ReactiveNode* s = m.sole_dep;
  if (!s) return settle_over_few_sources(rt, m);
  if (head_and_runs_of(m) != kHeadMemoChecksOnly) return false;
  return settle_over_source(rt, m, *s);
}

// The general update of a memo at "check": down its sources by check frames and back up.
[[gnu::noinline]] void update_by_frames(Runtime& rt, ReactiveNode& m) {
  Pull pull(rt, rt.check_frames.size());
  check_and_update(pull, m);
}

// A memo that is dirty or due recomputes at once; one at "check" has its sources checked first.
inline void update_memo(Runtime& rt, ReactiveNode& m) {
  const std::uint32_t head = head_of(m);
  if (!head_stale_memo(head)) return;
  if (head_checks_only(head)) {
    switch (detail::check_one_source(m)) {
      case detail::OneSource::kUnchanged:
        m.level = kClean;
        return;
      case detail::OneSource::kChanged:
        break;  // recomputed below
      case detail::OneSource::kNotSo: {
        if (settle_in_line(rt, m)) return;
        Pull pull(rt, rt.check_frames.size());
        check_and_update(pull, m);
        return;
      }
    }
  }
  if (m.computing) memo_reads_itself(rt, m);  // it would recurse without end
  if (m.fn) m.fn.recompute(rt, m);
}

// The update of an effect's one source, a memo to bring up to date, as update_memo does it, with
// the steps that settle_in_line would take for a memo at "check" taken in line: one whose sources
// are a few that are all up to date, whose one source is up to date (check_one_source's answer,
// from the words read here), or whose one source is a memo at "check" too (an effect over a chain).
[[gnu::always_inline]] inline void update_effect_source(Runtime& rt, ReactiveNode& m) {
  if (head_and_runs_of(m) != kHeadMemoChecksOnly) return update_memo(rt, m);
  ReactiveNode* s = m.sole_dep;
  if (!s) {
    if (!settle_over_few_sources(rt, m)) update_by_frames(rt, m);
    return;
  }
  const std::uint64_t word = head_and_runs_of(*s);
  if (word == kHeadMemoChecksOnly) {
    if (!settle_over_source(rt, m, *s)) update_by_frames(rt, m);
  } else if (!head_stale_memo(head_part(word))) {
    if (!changed_after(*s, m.ran_at)) {
      m.level = kClean;
    } else if (m.fn) {
      m.fn.recompute(rt, m);
    }
  } else {
    update_memo(rt, m);
  }
}

// The effect's check: whether a source changed after its last run (stopping at the first, so that
// a walk comes back with a last source to update only when no source before it changed).
bool sources_changed(Runtime& rt, ReactiveNode& n) {
  const std::uint64_t ran_at = n.ran_at;
  const Walk w = walk(rt, n, true);
  if (!w.tail) return w.changed;
  const std::uint64_t disposals = rt.disposals;
  const ReactiveKey key = w.tail->key;
  update_effect_source(rt, *w.tail);
  const ReactiveNode* src = rt.disposals == disposals ? w.tail : rt.find(key);
  return src && changed_after(*src, ran_at);
}

// Runs a live effect (its cleanups first) with access held; access is held again on return.
void run_effect(Runtime& rt, ReactiveNode& e) {
  RunScope run(rt, e);
  e.level = kClean;
  if (ready_to_run(rt, e)) call_body(rt, e);
  if (!e.disposed) e.ran_at = rt.clock;
  rt.clock += 1;
}

// Memos above a skipped effect may still be marked from the writes that were cut off; marking
// stops at a node that is already marked, so a later write would never reach the effect again.
// They are made clean for marking and recompute on their next read, as after a turn reset.
[[gnu::noinline, gnu::cold]] void unmark_memos_above(Runtime& rt, ReactiveNode& effect) {
  rt.forget_marked_chain();
  std::vector<ReactiveNode*> work;
  rt.for_each_current_source(effect, [&](ReactiveNode& s) {
    work.push_back(&s);
    return true;
  });
  while (!work.empty()) {
    ReactiveNode* n = work.back();
    work.pop_back();
    if (n->kind != kMemoNode || n->level == kClean) continue;
    n->level = kClean;
    n->recompute_pending = true;
    rt.for_each_current_source(*n, [&](ReactiveNode& s) {
      work.push_back(&s);
      return true;
    });
  }
}

// One queued effect of a pass. `round` identifies the drain round: an effect's run count
// restarts in every round. (On a cache line: see check_and_update.)
[[gnu::noinline, gnu::aligned(64)]] void run_queued_effect(Runtime& rt, PendingEffect queued,
                                                           std::uint64_t round) {
  ReactiveNode* n = queued.live();
  if (!n) return;
  ReactiveNode::RoundRuns& runs = n->round_runs;
  if (runs.round != round) {
    runs.round = round;
    runs.count = 0;
  }
  runs.count += 1;
  if (runs.count > kEffectRerunCap) {
    n->queued = false;
    n->level = kClean;
    unmark_memos_above(rt, *n);
    if (runs.count != kEffectRerunCap + 1) return;
    std::string site = n->created_at.to_string();
    rt.release();
    ZUN_LOG_WARN(kLogTarget,
                 "zun-reactive: effect created at {} exceeded the re-run cap; skipping it for "
                 "the rest of this drain (the next source write re-arms it)",
                 site);
    rt.acquire();
    return;
  }
  n->queued = false;
  if (n->level == kClean) return;
  if (n->level == kCheck) {
    const std::uint64_t disposals = rt.disposals;
    const bool changed = sources_changed(rt, *n);
    if (rt.disposals != disposals) n = queued.live();
    if (!n) return;
    if (!changed) {
      n->level = kClean;
      return;
    }
  }
  if (!n->fn) return;
  run_effect(rt, *n);
}

// How many effects ahead a pass asks for the node it will read.
constexpr std::size_t kPrefetchAhead = 4;

// Sorts ranked effects by rank, least significant byte first, skipping the bytes in which all
// ranks agree (a pass of one scope's effects differs in the low bytes of the creation number
// only). `scratch` is working storage.
void radix_sort(std::vector<RankedEffect>& ranked, std::vector<RankedEffect>& scratch) {
  std::uint64_t differ = 0;
  for (const RankedEffect& r : ranked)
    differ |= r.rank ^ ranked.front().rank;
  scratch.resize(ranked.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((differ >> shift) & 0xFF) == 0) continue;
    std::size_t start[257] = {};
    for (const RankedEffect& r : ranked)
      start[((r.rank >> shift) & 0xFF) + 1] += 1;
    for (std::size_t b = 1; b < 257; ++b)
      start[b] += start[b - 1];
    for (const RankedEffect& r : ranked)
      scratch[start[(r.rank >> shift) & 0xFF]++] = r;
    ranked.swap(scratch);
  }
}

// Puts a pass in drain order by the ranks of its entries when its live ranks lie within `range` of
// `least`, as the effects of one scope created close together do: each live effect goes to the
// slot of its rank's distance from the least (live ranks are unique), and the filled slots, which
// a bit each tells, are read in order into the runtime's scratch list, stale effects after them,
// which then becomes the pass. Answers false, changing nothing, when two ranks meet in one slot.
bool place_by_rank(Runtime& rt, std::vector<RankedEffect>& pass, std::uint64_t least,
                   std::size_t range) {
  constexpr std::size_t kWordBits = 64;
  std::vector<std::uint32_t>& slots = rt.drain_slots;
  std::vector<std::uint64_t>& filled = rt.drain_slots_filled;  // all clear between passes
  const std::size_t words = (range + kWordBits - 1) / kWordBits;
  if (slots.size() < range) slots.resize(range);
  if (filled.size() < words) filled.resize(words, 0);
  const std::size_t size = pass.size();
  for (std::size_t i = 0; i < size; ++i) {
    if (pass[i].rank == RankedEffect::kStale) continue;
    const std::uint64_t slot = pass[i].rank - least;
    std::uint64_t& word = filled[slot / kWordBits];
    const std::uint64_t bit = std::uint64_t{1} << (slot % kWordBits);
    if (word & bit) {
      std::fill_n(filled.begin(), words, 0);
      return false;
    }
    word |= bit;
    slots[slot] = static_cast<std::uint32_t>(i);
  }
  std::vector<RankedEffect>& placed = rt.ranked_scratch;
  placed.resize(size);  // each written below
  std::size_t out = 0;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = std::exchange(filled[w], 0); bits != 0; bits &= bits - 1)
      placed[out++] = pass[slots[w * kWordBits + std::countr_zero(bits)]];
  }
  if (out != size) {
    for (const RankedEffect& r : pass) {
      if (r.rank == RankedEffect::kStale) placed[out++] = r;
    }
  }
  pass.swap(placed);
  return true;
}

// The drain order of a pass whose depth or creation numbers do not fit a rank.
[[gnu::noinline, gnu::cold]] void order_pass_by_entries(Runtime& rt,
                                                        std::vector<RankedEffect>& pass) {
  std::vector<DrainEntry>& entries = rt.drain_entries;
  entries.clear();
  for (const RankedEffect& r : pass) {
    const ReactiveNode* n = r.effect.live();
    entries.push_back(
        n ? DrainEntry{false, n->priority, n->cold().depth, n->cold().creation_seq, r.effect}
          : DrainEntry{true, 0, 0, 0, r.effect});
  }
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i < entries.size(); ++i)
    pass[i].effect = entries[i].effect;
}

// An effect's drain rank as a pass sees it: kStale for a stale key.
std::uint64_t rank_in_pass(PendingEffect queued) noexcept {
  const ReactiveNode* n = queued.live();
  if (!n) return RankedEffect::kStale;
  return n->rank_elsewhere ? drain_rank_of(*n) : n->drain_rank;
}

// The way to take a pass in drain order.
enum class PassDirection : bool { kForward, kBackward };

// Works out the ranks of a pass's entries anew, and tells the way to take the pass when it is in
// drain order or in reverse drain order already; none for a pass in neither order.
std::optional<PassDirection> rank_pass(std::vector<RankedEffect>& pass) {
  const std::size_t size = pass.size();
  bool ascending = true;
  bool descending = true;
  bool fits = true;
  for (std::size_t i = 0; i < size; ++i) {
    // Its key and its drain order, on one line.
    if (i + kPrefetchAhead < size) __builtin_prefetch(pass[i + kPrefetchAhead].effect.node);
    const std::uint64_t rank = rank_in_pass(pass[i].effect);
    fits = fits && rank != RankedEffect::kUnranked;
    if (i > 0) {
      if (rank < pass[i - 1].rank) {
        ascending = false;
      } else {
        descending = false;
      }
    }
    pass[i].rank = rank;
  }
  if (fits && ascending) return PassDirection::kForward;
  if (fits && descending) return PassDirection::kBackward;
  return std::nullopt;
}

// Sorts a pass into drain order by the ranks of its entries: by priority, owner depth and
// creation, stale keys last. Live effects never tie (creation numbers are unique), so no stable
// sort is needed.
void sort_pass(Runtime& rt, std::vector<RankedEffect>& pass) {
  const std::size_t size = pass.size();
  std::uint64_t least = RankedEffect::kStale;
  std::uint64_t greatest = 0;
  for (const RankedEffect& r : pass) {
    least = std::min(least, r.rank);
    greatest = std::max(greatest, r.rank);
  }
  if (greatest >= RankedEffect::kUnranked) {
    // A stale key, or an effect whose rank does not fit: the greatest is that of the live ranks.
    bool fits = true;
    greatest = 0;
    for (const RankedEffect& r : pass) {
      fits = fits && r.rank != RankedEffect::kUnranked;
      if (r.rank != RankedEffect::kStale) greatest = std::max(greatest, r.rank);
    }
    if (!fits) {
      order_pass_by_entries(rt, pass);
      return;
    }
  }
  if (size >= 64 && least <= greatest && greatest - least < 4 * size &&
      place_by_rank(rt, pass, least, greatest - least + 1)) {
    return;
  }
  if (size < 64) {
    std::sort(pass.begin(), pass.end(),
              [](const RankedEffect& a, const RankedEffect& b) { return a.rank < b.rank; });
  } else {
    radix_sort(pass, rt.ranked_scratch);
  }
}

// Puts a pending pass of several effects in drain order, or in reverse drain order. Most passes
// are queued in order, or in reverse order (as marking queues the effects of one subscriber list):
// those are left as they are, to be taken forwards or backwards. What marking noted as it queued
// the effects (`queued`) tells that, and their ranks, without reading them, unless one had its
// rank elsewhere then (the ranks are then worked out anew).
PassDirection order_pass(Runtime& rt, std::vector<RankedEffect>& pass, const QueuedOrder& queued) {
  if (queued.known()) {
    if (queued.ascending(pass.size())) return PassDirection::kForward;
    if (queued.descending()) return PassDirection::kBackward;
  } else if (const std::optional<PassDirection> direction = rank_pass(pass)) {
    return *direction;
  }
  sort_pass(rt, pass);
  return PassDirection::kForward;
}

// A pass of several effects, in drain order. It works on the runtime's spare list, taken over for
// the pass (and given back when it ends): taking the pending list is then a swap, without an
// allocation.
[[gnu::noinline]] void run_pass(Runtime& rt, std::uint64_t round_id) {
  std::vector<RankedEffect> pass;
  pass.swap(rt.spare_pending);
  struct GiveBack {
    Runtime& rt;
    std::vector<RankedEffect>& pass;
    ~GiveBack() {
      pass.clear();
      if (rt.spare_pending.capacity() < pass.capacity()) rt.spare_pending.swap(pass);
    }
  } give_back{rt, pass};
  pass.swap(rt.pending_effects);
  const QueuedOrder queued = rt.take_queued_order();
  // The nodes of a long pass are seldom in cache: each is asked for a few effects ahead, up to
  // the last few.
  const PassDirection direction = order_pass(rt, pass, queued);
  const RankedEffect* const first = pass.data();
  const RankedEffect* const end = first + pass.size();
  const std::size_t ahead = std::min(pass.size(), kPrefetchAhead);
  if (direction == PassDirection::kForward) {
    const RankedEffect* p = first;
    for (const RankedEffect* const stop = end - ahead; p != stop; ++p) {
      __builtin_prefetch(p[kPrefetchAhead].effect.node);
      run_queued_effect(rt, p->effect, round_id);
    }
    for (; p != end; ++p)
      run_queued_effect(rt, p->effect, round_id);
  } else {
    const RankedEffect* p = end;
    for (const RankedEffect* const stop = first + ahead; p != stop; --p) {
      __builtin_prefetch(p[-1 - static_cast<std::ptrdiff_t>(kPrefetchAhead)].effect.node);
      run_queued_effect(rt, p[-1].effect, round_id);
    }
    for (; p != first; --p)
      run_queued_effect(rt, p[-1].effect, round_id);
  }
}

// The turn-end phase of a round: the one-shot callbacks, then the hooks, with access released.
[[gnu::noinline]] void run_turn_end(RuntimeAccess& rt) {
  TurnEndWork work = rt->take_turn_end_work();
  rt.release();
  for (auto& cb : work.callbacks)
    cb.call_once();
  for (auto& hook : work.hooks) {
    (*hook)();
    hook.reset();
  }
  rt.acquire();
}

// The drain after its entry checks: rounds of passes, each round ending with the turn-end work.
// `rt` holds access, and draining is set.
void drain_rounds(RuntimeAccess& rt) {
  for (std::uint32_t round = 0;; ++round) {
    const std::uint64_t round_id = ++rt->drain_round;
    while (!rt->pending_effects.empty()) {
      if (rt->pending_effects.size() == 1) {
        // A pass of one needs no list: its key is taken out, and the effects it queues go to
        // the next pass as always.
        const PendingEffect queued = rt->pending_effects.front().effect;
        rt->pending_effects.clear();
        rt->take_queued_order();
        run_queued_effect(*rt, queued, round_id);
      } else {
        run_pass(*rt, round_id);
      }
    }

    if (rt->turn_end_callbacks.empty() && rt->after_drain_hooks.empty()) {
      rt->draining = false;  // the turn-end phase, with nothing to run
      rt->drain_posted = false;
    } else {
      run_turn_end(rt);
    }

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

// The body of an effect made from a shared callable.
struct SharedBody {
  zun::SharedFn<void()> body;
  void operator()() const { (*body)(); }
};

}  // namespace

// Cleanups run untracked: their reads belong to no observer, whatever run is on the stack.
void detail::run_cleanups(std::vector<zun::UniqueFunction<void()>>& cleanups) {
  if (cleanups.empty()) return;
  this_runtime().before_disturbing();
  untrack([&] {
    for (auto& c : cleanups)
      c.call_once();
  });
}

ReactiveNode& Runtime::insert_effect_node(std::uint8_t priority, const CreationSite& site) {
  ReactiveNode& n = insert_node(kEffectNode, current_owner, site);
  n.priority = priority;
  // Priority, depth and creation never change: the drain order is worked out once.
  n.drain_rank = drain_rank_of(n);
  if (n.drain_rank == RankedEffect::kUnranked) give_up_drain_rank(n);
  return n;
}

ReactiveKey detail::first_run(Runtime& rt, ReactiveNode& e) {
  const ReactiveKey key = e.key;
  if (e.in_scope()) {
    RunScope run(rt, e);
    call_body(rt, e);
    if (!e.disposed) e.ran_at = rt.clock;
  } else {
    e.ran_at = rt.clock;
  }
  rt.clock += 1;
  return key;
}

ReactiveKey create_effect(zun::SharedFn<void()> body, std::uint8_t priority,
                          const CreationSite& site) {
  auto rt = runtime();
  ReactiveNode& n = rt->insert_effect_node(priority, site);
  n.fn.emplace<SharedBody>(&detail::kEffectOps<SharedBody>, SharedBody{std::move(body)});
  return detail::first_run(*rt, n);
}

ReactiveNode& detail::insert_memo(RuntimeAccess& rt, const CreationSite& site) {
  ReactiveNode& m = rt->insert_node(kMemoNode, rt->current_owner, site);
  m.level = kDirty;  // computes on its first read
  return m;
}

void on_node_cleanup(zun::UniqueFunction<void()> cleanup) {
  zun::UniqueFunction<void()> unrun;
  auto rt = runtime();
  ReactiveNode* n = rt->innermost_live_run();
  if (n) {
    rt->add_node_cleanup(*n, std::move(cleanup));
  } else if (OwnerScope* scope = rt->owner_store.get(rt->current_owner)) {
    scope->cleanups.push_back(std::move(cleanup));
  } else {
    unrun = std::move(cleanup);
  }
}

bool detail::memo_ready_after_guard(Runtime& rt, ReactiveNode& memo) {
  if (memo.run_guard & ReactiveNode::kHasCleanups) {
    // The cleanups may read the memo, which runs it again, or dispose it, which then leaves its
    // memory to this run.
    struct Count {
      ReactiveNode& memo;
      explicit Count(ReactiveNode& m) noexcept : memo(m) { memo.running += 1; }
      ~Count() { memo.running -= 1; }
    } count{memo};
    if (!run_node_cleanups(rt, memo)) return false;
  }
  return memo.in_scope();
}

bool detail::memo_ready_after_guard(Pull& pull, ReactiveNode& memo) {
  if (memo.run_guard & ReactiveNode::kHasCleanups) pull.end_section();
  return memo_ready_after_guard(pull.rt, memo);
}

void detail::abandon_compute(ReactiveNode& m) noexcept {
  m.computing = false;
  if (!m.disposed) {
    m.level = kClean;
    m.recompute_pending = true;
  }
}

void update_if_necessary(ReactiveKey key) {
  auto rt = runtime();
  if (ReactiveNode* m = rt->find(key)) update_memo(*rt, *m);
}

ReactiveNode* detail::pull_for_read(Runtime& rt, ReactiveNode& memo) {
  const ReactiveKey key = memo.key;
  rt.hold();  // free: the read checked
  try {
    update_memo(rt, memo);
  } catch (...) {
    // Whatever held access on the way released it, or the update's own failure did. The reader
    // stays subscribed to a memo whose compute failed, so that the next write to the memo's
    // sources reaches it.
    rt.release();
    if (memo.key == key) rt.track(memo);
    throw;
  }
  rt.release();
  return memo.key == key ? &memo : nullptr;
}

void flush_effects() {
  auto rt = runtime();
  if (rt->draining) return;
  rt->draining = true;
  drain_rounds(rt);
}

void flush_effects_now() {
  std::uint32_t saved = std::exchange(runtime()->batch_depth, 0);
  struct Restore {
    std::uint32_t saved;
    ~Restore() {
      if (auto rt = try_runtime()) (*rt)->batch_depth = saved;
    }
  } restore{saved};
  flush_effects();
}

void batch_end() noexcept {
  if (auto rt = try_runtime()) {
    if ((*rt)->batch_depth > 0) (*rt)->batch_depth -= 1;
  }
}

void on_turn_end(zun::UniqueFunction<void()> callback) {
  zun::SharedFn<void()> poster;
  {
    auto rt = runtime();
    rt->turn_end_callbacks.push_back(std::move(callback));
    if (rt->batch_depth == 0 && !rt->draining && !rt->drain_posted) {
      rt->drain_posted = true;
      poster = rt->drain_poster;
    }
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
  rt->take_queued_order();
  rt->observer_stack.clear();
  rt->observer = nullptr;
  rt->current_owner = rt->root_owner;
  rt->forget_marked_chain();
  // Effects dropped from the pending list, or left unrun by an interrupted pass, keep their
  // queued mark and level, and marking skips such nodes: clear both, so that later writes queue
  // them again. A memo left marked would stop later marking the same way; it is made clean for
  // marking but recomputes on its next read, since its sources may have changed.
  rt->node_store.for_each([](ReactiveKey, ReactiveNode*& n) {
    if (n->kind == kEffectNode) {
      n->queued = false;
      n->level = kClean;
    } else if (n->kind == kMemoNode && n->level != kClean) {
      n->level = kClean;
      n->recompute_pending = true;
    }
  });
  rt.release();
}

}  // namespace zun_reactive
