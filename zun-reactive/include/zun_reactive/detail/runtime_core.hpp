#pragma once

// The reactive runtime's own layout, for the runtime's sources and the signal and effect headers
// only: owner scopes and reactive nodes (signals, memos, effects) in two generational slot
// stores, plus the bookkeeping of dependency tracking and of the effect drain. What users of the
// runtime may touch is in runtime.hpp.
//
// Each operation takes exclusive access to the runtime for
// its own bookkeeping and releases it before it calls user code (effect bodies, computations,
// cleanups, hooks, posters), so user code may use the runtime freely. Taking access while it is
// held is a broken rule ("already borrowed"); three kinds of user code run while it is held and
// must therefore not touch the runtime: destructors of node values, callables and context values
// during disposal, and a memo's equality test.
//
// Dependencies are links: one record per (reader, source) pair, on two intrusive lists at once,
// the reader's sources in read order and the source's subscribers. A run that reads the same
// sources in the same order as the last one walks its links in place; a link is created only
// for a new source, and links the run no longer reached are dropped when it ends. Nodes and links
// come from the runtime's own pools and never move, so the lists hold plain pointers.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/slot_map.hpp>
#include <zun/unique_function.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_reactive {

// A boxed value with its own borrow word (0 free, -1 one writer, n readers). A cell whose last
// reference goes while readers hold it stays until the last of them is done (see end_read), so
// the value outlives a disposal or a replacement during the read without a reference per read.
// Cells never leave their thread, so their reference count is a plain integer.
class ValueCell {
 public:
  virtual ~ValueCell() = default;
  ValueCell(const ValueCell&) = delete;
  ValueCell& operator=(const ValueCell&) = delete;
  const void* type() const noexcept { return type_; }
  // Whether the holder of this reference is its only one (a memo may then store in place).
  bool unshared() const noexcept { return refs_ == 1 && borrow == 0; }
  // Ends one read (the borrow word counts it): the last reader of a cell that lost its last
  // reference meanwhile deletes it.
  void end_read() noexcept {
    borrow -= 1;
    if (borrow == kOrphaned) [[unlikely]]
      delete this;
  }
  std::int32_t borrow = 0;

 protected:
  explicit ValueCell(const void* type) noexcept : type_(type) {}

 private:
  friend class BoxedValue;
  // Added to the borrow word of a cell whose last reference went while readers held it, so that
  // the end of a read tests one word.
  static constexpr std::int32_t kOrphaned = std::int32_t{1} << 30;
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
  ~BoxedValue() { reset(); }
  void reset() noexcept {
    // A cell that readers still hold is deleted by the last of them (see ValueCell::end_read).
    if (ValueCell* c = std::exchange(cell_, nullptr); c && --c->refs_ == 0) {
      if (c->borrow == 0) {
        delete c;
      } else {
        c->borrow += ValueCell::kOrphaned;
      }
    }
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

enum NodeKind : std::uint8_t { kSignalNode = 0, kMemoNode = 1, kEffectNode = 2 };
enum Level : std::uint8_t { kClean = 0, kCheck = 1, kDirty = 2 };

struct ReactiveNode;
class Runtime;
class RuntimeAccess;

struct Link;

// A place in a node's list of sources: the list's head (naming no source) or a link.
struct DepPlace {
  ReactiveNode* dep = nullptr;
  Link* next_dep = nullptr;
};

// One dependency: `sub` read `dep` during its current or its last run.
struct Link : DepPlace {
  ReactiveNode* sub;
  DepPlace* prev_dep;  // the sub's sources, in read order
  Link* prev_sub;      // the dep's subscribers
  Link* next_sub;
};

namespace detail {
struct Pull;
}

// The callable of a memo or an effect, kept inside its node when it is small; a larger one lives
// on the heap, its address in the same place. The operations are given that place (`slot`) and
// find the callable from it by its type (see target_in), so the node holds no second pointer. A
// memo's step of the pull recomputes it and goes on up the pull's frames while they hold memos of
// its own kind (see detail::recompute_up).
class NodeFn {
 public:
  struct Ops {
    void (*call)(void* slot);
    void (*recompute_up)(void* slot, ReactiveNode& memo, detail::Pull& pull);
    // A read's update of a memo that is not up to date (access free); answers the memo, or null
    // when it went away.
    ReactiveNode* (*pull_for_read)(void* slot, Runtime& rt, ReactiveNode& memo);
    // Recomputes a memo, nothing more (access held).
    void (*recompute)(void* slot, Runtime& rt, ReactiveNode& memo);
    void (*destroy)(void* slot) noexcept;
  };
  static constexpr std::size_t kInline = 48;

  NodeFn() noexcept = default;
  NodeFn(const NodeFn&) = delete;
  NodeFn& operator=(const NodeFn&) = delete;
  ~NodeFn() { reset(); }

  template <class F>
  static constexpr bool kKeptInline = sizeof(F) <= kInline && alignof(F) <= alignof(void*);

  template <class F, class... A>
  void emplace(const Ops* ops, A&&... args) {
    reset();
    if constexpr (kKeptInline<F>) {
      ::new (static_cast<void*>(buffer_)) F(std::forward<A>(args)...);
    } else {
      F* heap = new F(std::forward<A>(args)...);
      std::memcpy(buffer_, &heap, sizeof heap);
    }
    ops_ = ops;
  }
  void reset() noexcept {
    if (const Ops* ops = std::exchange(ops_, nullptr)) ops->destroy(slot());
  }
  explicit operator bool() const noexcept { return ops_ != nullptr; }
  void call() const { ops_->call(slot()); }
  void recompute_up(ReactiveNode& memo, detail::Pull& pull) const {
    ops_->recompute_up(slot(), memo, pull);
  }
  void recompute(Runtime& rt, ReactiveNode& memo) const { ops_->recompute(slot(), rt, memo); }
  ReactiveNode* pull_for_read(Runtime& rt, ReactiveNode& memo) const {
    return ops_->pull_for_read(slot(), rt, memo);
  }
  const Ops* ops() const noexcept { return ops_; }
  void* slot() const noexcept { return const_cast<unsigned char*>(buffer_); }
  // The callable of type F kept at `slot`: the slot itself when F is kept inline (no load), else
  // the heap address stored there.
  template <class F>
  static F* target_in(void* slot) noexcept {
    if constexpr (kKeptInline<F>) {
      return static_cast<F*>(slot);
    } else {
      F* heap;
      std::memcpy(&heap, slot, sizeof heap);
      return heap;
    }
  }

  template <class F>
  static void destroy_as(void* slot) noexcept {
    if constexpr (kKeptInline<F>) {
      target_in<F>(slot)->~F();
    } else {
      delete target_in<F>(slot);
    }
  }

 private:
  const Ops* ops_ = nullptr;
  alignas(void*) unsigned char buffer_[kInline]{};
};

// What a node keeps that the propagation paths never read, in its pool beside the node (see
// NodePool), so that the node itself is three cache lines: set at creation, read at disposal and
// by the slower paths (boxed values, new links, the drain order of a pass that does not fit a
// rank, failure texts).
struct NodeCold {
  BoxedValue value;  // the value of a type that is not kept in local_value (see value_cell)
  Link* subs_tail = nullptr;
  // Link records kept for the node's next subscribers, side by side after its last one's and
  // listed through next_sub (see Runtime::take_link_after).
  Link* spare_subs = nullptr;
  ReactiveNode* next_in_owner = nullptr;  // the owner scope's nodes, in creation order
  std::uint64_t creation_seq = 0;
  CreationSite created_at{};
  std::uint32_t depth = 0;
  // Reads of a signal's local value in progress (with() and try_with() callables running): a
  // write meanwhile is a broken rule, as with a borrowed value cell.
  std::uint32_t local_readers = 0;
};

// The creation site of the node it is a member of, read from the node's cold part.
struct NodeSite {
  const CreationSite& get() const noexcept;
  std::string to_string() const { return get().to_string(); }
};

// A node's first cache line holds what marking and the pull's checks read of every node they
// pass: the state bytes, the key, the one source or subscriber, the subscribers, the stamps (and an
// effect's drain order). The second holds what a run and a read reach (the run's number and
// cursor, the local value or an effect's round count, the owner), the third the callable and the
// entry below a run's.
struct alignas(64) ReactiveNode {
  // The first four fields are read as one word on the pull's paths (see head_of).
  std::uint8_t kind = kSignalNode;
  std::uint8_t level = kClean;
  // A memo whose marks were cleared (turn reset, re-run cap, failed compute): recomputed on its
  // next update.
  bool recompute_pending = false;
  // A memo whose compute is running: reading it again would recurse.
  bool computing = false;
  // Runs of this node on the stack (an effect can be run again from inside its own run), counted
  // for an effect's whole run; a memo's run counts here only while its cleanups run (the only way
  // a memo can run again inside its run), and `computing` marks the rest (see in_run). With the
  // four bytes before it, the word that marking and the pull's steps read of a node they pass
  // (see head_and_runs_of).
  std::uint32_t running = 0;
  std::uint8_t priority = 1;
  bool queued = false;
  // Disposed while one of its runs was still on the stack: gone from the store, its memory and
  // callable kept until that run ends.
  bool disposed = false;
  // What a run must see to before it calls the node's callable, as bits, so that a run with
  // nothing to see to tests one byte: kOutOfScope while the node was not created under a live
  // owner, kHasCleanups while the runtime holds cleanups of it (see Runtime::add_node_cleanup).
  static constexpr std::uint8_t kOutOfScope = 1;
  static constexpr std::uint8_t kHasCleanups = 2;
  std::uint8_t run_guard = kOutOfScope;
  // A signal or memo whose value of a plain type is in local_value (see kLocalValue).
  bool has_local_value = false;
  // An effect whose drain rank is not in drain_rank: one that became a source (see
  // give_up_drain_rank), or whose rank does not fit one word (see RankedEffect::kUnranked).
  bool rank_elsewhere = false;
  ReactiveKey key{};
  // The source of the only link among the sources, and the subscriber of the only link among
  // the subscribers; null for none or several. Kept with every change of the lists, so that
  // the steps of a chain go from node to node without reading the link.
  ReactiveNode* sole_dep = nullptr;
  ReactiveNode* sole_sub = nullptr;
  Link* subs = nullptr;  // subscribers
  // A source's stamp of its last change; an effect, seldom a source, keeps its drain order there
  // instead (see Runtime::insert_effect_node), beside the key that the drain reads, until it
  // becomes one (see give_up_drain_rank).
  union {
    std::uint64_t changed_at = 0;
    std::uint64_t drain_rank;
  };
  std::uint64_t ran_at = 0;

  std::uint64_t run_epoch = 0;   // the current or last run's number
  std::uint64_t read_epoch = 0;  // the number of the run that last read this node
  // The sources, in read order, after a head of the node's own that names no source, so that
  // the cursor always points at a place in the list.
  DepPlace deps_head{};
  // During a run: the last source read so far (the head before the first); else the last.
  DepPlace* deps_cursor = &deps_head;
  // A signal's or memo's value of a plain type, or the cell of a boxed one (the cell that the
  // cold part's reference holds, here for reads, which then need not reach the cold part; null
  // before a memo's first compute and once the node is disposed); an effect, which has no value,
  // counts its runs of the drain round there instead.
  struct RoundRuns {
    std::uint64_t round;  // the drain round of `count`
    std::uint32_t count;  // how often the drain took this effect in that round
  };
  union {
    alignas(8) unsigned char local_value[16]{};
    ValueCell* value_cell;
    RoundRuns round_runs;
  };
  OwnerKey owner{};

  NodeFn fn;
  // While a run of this node is on the observer entries: the entry below its own (see
  // Runtime::observer_stack). Beside the callable, which a run reads too, and out of the lines
  // that a read of a signal touches.
  ReactiveNode* below_observer = nullptr;

  // Where the node was created (kept in its cold part).
  [[no_unique_address]] NodeSite created_at;

  // The rest of the node, beside it in its pool (see NodePool).
  NodeCold& cold() const noexcept;
  // Gives a signal or memo the boxed value `cell`, dropping its old one; drops a node's boxed
  // value, if it has one.
  void hold_value(BoxedValue cell) noexcept;
  void drop_value() noexcept;

  Link* deps() const noexcept { return deps_head.next_dep; }
  // Whether a run of this node is in progress: `computing` or a counted run (one word read).
  bool in_run() const noexcept;
  // Created under a live owner (and so listed in it): while the node lives, so does its owner.
  bool in_scope() const noexcept { return !(run_guard & kOutOfScope); }
  // Brings sole_dep and sole_sub up to date after a change of the lists.
  void refresh_sole_dep() noexcept {
    const Link* first = deps_head.next_dep;
    sole_dep = first && !first->next_dep ? first->dep : nullptr;
  }
  void refresh_sole_sub() noexcept { sole_sub = subs && !subs->next_sub ? subs->sub : nullptr; }
  // Whether the run in progress read a source yet.
  bool read_any() const noexcept { return deps_cursor != &deps_head; }

  // The sources and subscribers as keys, in list order (for inspection).
  std::vector<ReactiveKey> sources() const;
  std::vector<ReactiveKey> subscribers() const;
};
static_assert(offsetof(ReactiveNode, run_epoch) == 64 && offsetof(ReactiveNode, fn) == 128 &&
                  sizeof(ReactiveNode) == 192,
              "the node's parts each fill one cache line");

namespace detail {
// The node a handle that names nothing points at: its key is none that a handle holds (its version
// is even, unlike a live node's, and not 0, unlike the key of a handle that names nothing), so a
// handle compares keys without testing its pointer first. Never written.
struct NoNode : ReactiveNode {
  constexpr NoNode() noexcept { key = ReactiveKey{2, 0}; }
};
extern constinit NoNode no_node;
}  // namespace detail

// The node's first four bytes (kind, level, recompute_pending, computing) as one word, lowest
// byte first.
inline std::uint32_t head_of(const ReactiveNode& n) noexcept {
  static_assert(std::endian::native == std::endian::little);
  static_assert(offsetof(ReactiveNode, kind) == 0 && offsetof(ReactiveNode, level) == 1 &&
                offsetof(ReactiveNode, recompute_pending) == 2 &&
                offsetof(ReactiveNode, computing) == 3);
  std::uint32_t head;
  std::memcpy(&head, &n, sizeof head);
  return head;
}
// The head (low four bytes) and the run count (high four) as one word.
inline std::uint64_t head_and_runs_of(const ReactiveNode& n) noexcept {
  static_assert(offsetof(ReactiveNode, running) == 4);
  std::uint64_t word;
  std::memcpy(&word, &n, sizeof word);
  return word;
}
inline constexpr std::uint32_t head_part(std::uint64_t word) noexcept {
  return static_cast<std::uint32_t>(word);
}
// Whether the node is in a run (see ReactiveNode::in_run): `computing` or the run count.
inline constexpr bool runs_part(std::uint64_t word) noexcept {
  static_assert(offsetof(ReactiveNode, computing) == 3);
  return (word >> 24) != 0;
}
inline constexpr std::uint8_t kind_part(std::uint64_t word) noexcept {
  return static_cast<std::uint8_t>(word);
}
inline constexpr std::uint8_t level_part(std::uint64_t word) noexcept {
  return static_cast<std::uint8_t>(word >> 8);
}
inline bool ReactiveNode::in_run() const noexcept {
  return runs_part(head_and_runs_of(*this));
}
// Makes a memo that is not computing clean and not due for a recompute, in one store: a read of
// the head soon after (the next step of a chain reads the memo just stored) is then served from
// that store.
inline void settle_memo_head(ReactiveNode& n) noexcept {
  const std::uint32_t head = kMemoNode;
  std::memcpy(static_cast<void*>(&n), &head, sizeof head);
}
inline constexpr std::uint32_t kHeadKind = 0xFF;
inline constexpr std::uint32_t kHeadStale = 0xFFFF00;  // level or recompute_pending set
// The head of a memo at "check", not due for a recompute and not computing.
inline constexpr std::uint32_t kHeadMemoChecksOnly = std::uint32_t{kCheck} << 8 | kMemoNode;
// The head of a memo that is dirty, not due for a recompute for another reason and not computing.
inline constexpr std::uint32_t kHeadMemoDirty = std::uint32_t{kDirty} << 8 | kMemoNode;
// A node at "check", not due for a recompute and not computing (the pull asks it of memos).
inline bool head_checks_only(std::uint32_t head) noexcept {
  return (head & ~kHeadKind) == std::uint32_t{kCheck} << 8;
}
// A memo to bring up to date before it is read.
inline bool head_stale_memo(std::uint32_t head) noexcept {
  return (head & kHeadKind) == kMemoNode && (head & kHeadStale) != 0;
}

// Whether the subscriber of `l`, while one of its runs is in progress, read the source of `l` in
// that run (a link it has not read again belongs to its last run, and goes when the run ends). The
// source's read_epoch is the number of the last run that read it: the subscriber's, it did; a
// lower one, it did not; a higher one, a run nested in the subscriber's read it since, and the
// subscriber's sources read so far tell.
bool read_before_cursor(const Link& l) noexcept;
inline bool read_in_current_run(const Link& l) noexcept {
  const std::uint64_t run = l.sub->run_epoch;
  const std::uint64_t last = l.dep->read_epoch;
  if (last == run) return true;
  if (last < run) return false;
  return read_before_cursor(l);
}

// A signal's or memo's value of a plain type lives in its node instead of a value cell: readers
// copy it out (a with() callable gets the copy), so a write or a recompute can replace it in
// place, and the node needs no heap cell.
template <class T>
inline constexpr bool kLocalValue = std::is_trivially_copyable_v<T> &&
                                    sizeof(T) <= sizeof(ReactiveNode::local_value) &&
                                    alignof(T) <= 8;

template <class T>
T& local_value(ReactiveNode& n) noexcept {
  return *std::launder(reinterpret_cast<T*>(n.local_value));
}
template <class T>
const T& local_value(const ReactiveNode& n) noexcept {
  return *std::launder(reinterpret_cast<const T*>(n.local_value));
}

struct OwnerScope {
  OwnerKey parent = kNullOwner;
  std::uint32_t depth = 0;
  std::vector<OwnerKey> children;
  ReactiveNode* first_node = nullptr;  // nodes created under this scope, in creation order
  ReactiveNode* last_node = nullptr;
  std::vector<zun::UniqueFunction<void()>> cleanups;
  std::unordered_map<std::type_index, std::shared_ptr<void>> context;
};

// What the turn-end phase of a drain hands over: the one-shot callbacks and copies of the hooks.
struct TurnEndWork {
  std::vector<zun::UniqueFunction<void()>> callbacks;
  std::vector<zun::SharedFn<void()>> hooks;
};

// A pool of fixed-size records that never move; freed records are reused first, then the
// records of the newest slab that were never taken, in address order (so that a run of records
// taken together sits side by side: see take_run).
template <class T>
class RecordPool {
 public:
  RecordPool() = default;
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;
  ~RecordPool() {
    for (Slab* s = slabs_; s;)
      delete std::exchange(s, s->next);
  }
  void* take() {
    if (free_) return std::exchange(free_, free_->next);
    if (fresh_ == fresh_end_) grow();
    return fresh_++;
  }
  // `count` records side by side (at most a slab's), to be given back one by one.
  void* take_run(std::size_t count) {
    if (static_cast<std::size_t>(fresh_end_ - fresh_) < count) grow();
    return std::exchange(fresh_, fresh_ + count);
  }
  void give_back(void* record) noexcept {
    Free* f = static_cast<Free*>(record);
    f->next = free_;
    free_ = f;
  }

 private:
  union Free {
    Free* next;
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  struct Slab {
    static constexpr std::size_t kRecords = 256;
    Free records[kRecords];
    Slab* next;
  };
  void grow() {
    Slab* s = new Slab;
    s->next = std::exchange(slabs_, s);
    while (fresh_ != fresh_end_)  // the last slab's records never taken
      give_back(fresh_++);
    fresh_ = s->records;
    fresh_end_ = s->records + Slab::kRecords;
  }
  Free* free_ = nullptr;
  Free* fresh_ = nullptr;
  Free* fresh_end_ = nullptr;
  Slab* slabs_ = nullptr;
};

// The runtime's nodes. A node stays a constructed object while it sits in the pool, in its
// default state (no key), so a handle's cached node pointer always reads a valid key: a freed or
// reused node answers a key other than the handle's. Nodes never move and are freed only with
// the runtime.
//
// A node's cold part sits in the same slab, at the node's index among the slab's nodes: slabs are
// aligned to their size, so the slab, and from it the cold part, follow from the node's address.
class NodePool {
 public:
  static constexpr std::size_t kSlabBytes = std::size_t{64} << 10;
  static constexpr std::size_t kNodes =
      (kSlabBytes - sizeof(void*)) / (sizeof(ReactiveNode) + sizeof(NodeCold));
  struct Slab {
    ReactiveNode nodes[kNodes];
    NodeCold cold[kNodes];
    Slab* next = nullptr;
  };
  static_assert(sizeof(Slab) <= kSlabBytes);

  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();
  ReactiveNode& take();
  // Destroys the node's contents (values, callables) and keeps it for reuse.
  void give_back(ReactiveNode& n) noexcept;

  // The cold part of a pooled node.
  static NodeCold& cold_of(const ReactiveNode& n) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(&n);
    auto* slab = reinterpret_cast<Slab*>(address & ~(kSlabBytes - 1));
    return slab->cold[(address - reinterpret_cast<std::uintptr_t>(slab)) / sizeof(ReactiveNode)];
  }

 private:
  ReactiveNode* free_ = nullptr;
  Slab* slabs_ = nullptr;
};

inline NodeCold& ReactiveNode::cold() const noexcept {
  return NodePool::cold_of(*this);
}
inline void ReactiveNode::hold_value(BoxedValue cell) noexcept {
  value_cell = cell.get();
  cold().value = std::move(cell);
}
inline void ReactiveNode::drop_value() noexcept {
  if (BoxedValue& value = cold().value) {
    value_cell = nullptr;
    value.reset();
  }
}
inline const CreationSite& NodeSite::get() const noexcept {
  const auto* node = reinterpret_cast<const ReactiveNode*>(reinterpret_cast<const char*>(this) -
                                                           offsetof(ReactiveNode, created_at));
  return node->cold().created_at;
}

// A memo whose check went on into its last source, a memo to bring up to date first (see the
// memo update), and whether its other sources changed. The memo's key and ran_at are read when
// the frame is taken off: nothing else can change them, move the memo or free it meanwhile
// unless something disturbs the pulls in progress (a disposal, cleanups), which first keeps
// both in every frame (see CheckFrames::keep); a kept frame finds its memo and the memo's source
// by key.
//
// The memo's address and the flags share one word (nodes are 64-byte aligned, so the low bits of
// the address are free): a push is one store, and the step up tests a frame with one load.
struct CheckFrame {
  static constexpr std::uintptr_t kChanged = 1;  // another source changed
  static constexpr std::uintptr_t kKept = 2;     // key and ran_at are kept here
  // The bottom of one update's frames, naming no memo: the steps up stop at it without
  // counting frames.
  static constexpr std::uintptr_t kBase = 4;
  static constexpr std::uintptr_t kFlags = 7;
  static_assert(alignof(ReactiveNode) > kFlags);

  std::uintptr_t word;  // the memo's address | flags
  ReactiveKey key;
  std::uint64_t ran_at;

  ReactiveNode* node() const noexcept { return reinterpret_cast<ReactiveNode*>(word & ~kFlags); }
  std::uintptr_t flags() const noexcept { return word & kFlags; }
  // The memo of a frame without flags (the word is then its address).
  ReactiveNode* plain_node() const noexcept { return reinterpret_cast<ReactiveNode*>(word); }
};

// A queued effect: its node, which is the effect's while its key is the one queued (nodes never
// move, and a freed node loses its key), so that the drain reaches it without the node store.
struct PendingEffect {
  ReactiveNode* node;
  ReactiveKey key;
  // The effect's node while it lives, else null.
  ReactiveNode* live() const noexcept { return node->key == key ? node : nullptr; }
};

// An effect of a drain pass with its drain order (priority, owner depth, creation), stale ones
// last.
struct DrainEntry {
  bool stale;
  std::uint8_t priority;
  std::uint32_t depth;
  std::uint64_t creation_seq;
  PendingEffect effect;

  friend bool operator<(const DrainEntry& a, const DrainEntry& b) noexcept {
    if (a.stale != b.stale) return b.stale;
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.creation_seq < b.creation_seq;
  }
};

// The same drain order as one word, for a pass whose depths and creation numbers fit it (all but
// a runtime that made more than 2^40 nodes or nests scopes 65,535 deep): priority in the top
// byte, then the depth, then the creation number; a stale effect ranks last. Sorted by radix.
struct RankedEffect {
  static constexpr std::uint32_t kDepthLimit = (1u << 16) - 1;  // no live rank is kStale
  static constexpr std::uint64_t kCreationLimit = std::uint64_t{1} << 40;
  static constexpr std::uint64_t kStale = ~std::uint64_t{0};
  // The drain rank of an effect whose depth or creation number does not fit (no live rank has
  // a depth of kDepthLimit either).
  static constexpr std::uint64_t kUnranked = kStale - 1;

  std::uint64_t rank;
  PendingEffect effect;
};

// An effect's drain rank, from its priority, depth and creation number (none of which change).
inline std::uint64_t drain_rank_of(const ReactiveNode& effect) noexcept {
  const NodeCold& cold = effect.cold();
  return cold.depth < RankedEffect::kDepthLimit && cold.creation_seq < RankedEffect::kCreationLimit
             ? std::uint64_t{effect.priority} << 56 | std::uint64_t{cold.depth} << 40 |
                   cold.creation_seq
             : RankedEffect::kUnranked;
}
// What marking saw of the drain ranks of the effects it queued since the pending list was last
// taken, so that a pass already in drain order, or in reverse drain order (as marking queues the
// effects of one subscriber list), is known as such without reading its effects again.
struct QueuedOrder {
  // The rank of the last effect queued; above every rank before the first. Live ranks never tie.
  std::uint64_t last_rank = RankedEffect::kStale;
  // How many effects were queued with a rank above the last one's.
  std::uint32_t steps_up = 0;
  // An effect whose rank is not in its node was queued: what was queued as its rank is not.
  bool unranked = false;

  // Notes an effect queued with `rank` from its node, which is not its rank when `elsewhere`.
  void note(std::uint64_t rank, bool elsewhere) noexcept {
    if (elsewhere) [[unlikely]] {
      unranked = true;
      return;
    }
    steps_up += rank > last_rank;
    last_rank = rank;
  }
  // Whether the ranks queued are the effects' (none of which change), and so whether the
  // `queued` effects were queued in drain order (ascending) or in reverse drain order
  // (descending). An effect disposed since keeps its place: a stale key is passed over wherever
  // it stands.
  bool known() const noexcept { return !unranked; }
  bool ascending(std::size_t queued) const noexcept { return steps_up + 1 == queued; }
  bool descending() const noexcept { return steps_up == 0; }
};

// Before an effect becomes a source (a read of its key is recorded) or is marked changed on its
// key: its changed_at goes back to being its stamp of a change (none yet), and a pass works its
// drain rank out again when it asks for it.
inline void give_up_drain_rank(ReactiveNode& effect) noexcept {
  if (effect.rank_elsewhere) return;
  effect.rank_elsewhere = true;
  effect.changed_at = 0;
}

// A stack of plain records whose push and pop are in line (growing is out of line). A record
// is pushed by asking for its slot, so that it is written in place.
template <class T>
class PlainStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PlainStack() = default;
  PlainStack(const PlainStack&) = delete;
  PlainStack& operator=(const PlainStack&) = delete;
  ~PlainStack() { delete[] begin_; }

  std::size_t size() const noexcept { return static_cast<std::size_t>(top_ - begin_); }
  bool empty() const noexcept { return top_ == begin_; }
  [[gnu::always_inline]] T& push() {
    if (top_ == end_) [[unlikely]]
      grow();
    return *top_++;
  }
  T& back() noexcept { return top_[-1]; }
  void pop() noexcept { --top_; }
  void shrink_to(std::size_t size) noexcept { top_ = begin_ + size; }
  void clear() noexcept { top_ = begin_; }
  T* begin() const noexcept { return begin_; }
  T* end() const noexcept { return top_; }
  // A run of pushes with nothing else using the stack meanwhile keeps the top in hand: it starts
  // at end(), writes records below room_end() (grow_at() when it reaches it, which answers the new
  // top), and hands the top back with set_top().
  T* room_end() const noexcept { return end_; }
  void set_top(T* top) noexcept { top_ = top; }
  T* grow_at(T* top) {
    top_ = top;
    grow();
    return top_;
  }
  // Room for `count` records from end() on (growing when there is less).
  void reserve_room(std::size_t count) {
    if (static_cast<std::size_t>(end_ - top_) < count) [[unlikely]]
      grow(count);
  }

 private:
  [[gnu::noinline]] void grow(std::size_t room = 1) {
    const std::size_t size = this->size();
    const std::size_t capacity = std::max({std::size_t{64}, 2 * size, size + room});
    T* records = new T[capacity];
    std::copy(begin_, top_, records);
    delete[] std::exchange(begin_, records);
    top_ = begin_ + size;
    end_ = begin_ + capacity;
  }
  T* begin_ = nullptr;
  T* top_ = nullptr;
  T* end_ = nullptr;
};

// The stack of check frames.
class CheckFrames : public PlainStack<CheckFrame> {
 public:
  using PlainStack::push;
  void push(ReactiveNode* node, std::uintptr_t flags) {
    push().word = reinterpret_cast<std::uintptr_t>(node) | flags;
  }
  // Keeps the key and ran_at of each frame's memo in the frame. Frames are kept from the bottom
  // up: those pushed since the last call are the ones above the topmost kept frame.
  void keep() noexcept {
    for (CheckFrame* f = end(); f != begin() && !(f[-1].flags() & CheckFrame::kKept); --f) {
      CheckFrame& frame = f[-1];
      if (!(frame.flags() & CheckFrame::kBase)) {
        frame.key = frame.node()->key;
        frame.ran_at = frame.node()->ran_at;
      }
      frame.word |= CheckFrame::kKept;
    }
  }
};

// A walk over the sources of `node` that is bringing the source at `at` up to date. That runs
// user code, after which the walk goes on along the list in place. What could change the list or
// free its links meanwhile first copies the keys of the sources from `at` on (see
// Runtime::copy_walks), and the walk goes on over the copy: a disposal, and cleanups. (A run of
// `node` itself would too, but none can happen without one of these first: `node` is not
// running, a drain is not re-entered, and a pull of `node` from inside the update reaches a memo
// that is computing, which is a broken rule, unless a cleanup started it.)
struct SourceWalk {
  ReactiveNode* node;
  Link* at;
  SourceWalk* outer;
  bool copied = false;
  std::size_t copy_begin = 0;  // in source_scratch
  std::size_t copy_end = 0;
};

class Runtime {
 public:
  Runtime();  // the runtime's root scope is the first scope of the owner store
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  zun::SlotMap<ReactiveNode*, ReactiveKey> node_store;
  zun::SlotMap<OwnerScope, OwnerKey> owner_store;
  // The observer entries, innermost on top: one per run of a memo or effect, one per memo update
  // (whose computations take it in turn) and one per untracked section (a null entry). The top
  // entry is `observer`. The entry below a run's lives in the run's node (`below_observer`) and in
  // the run's own frame, which puts it back when the run ends; the entry below an update's or an
  // untracked section's lives here, one slot each, innermost last (a memo computing in an update
  // names below_in_stack() instead). So a run saves and restores its entry without this stack.
  PlainStack<ReactiveNode*> observer_stack;
  // The queued effects, each with the drain rank in its node then (see QueuedOrder).
  std::vector<RankedEffect> pending_effects;
  QueuedOrder queued_order;  // of pending_effects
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

  // Identifies this runtime among those of all threads (never 0); signal and memo handles
  // carry it.
  std::uint32_t id = 0;
  // The exclusive-access word: the runtime's id while access is free, 0 while it is held. A
  // handle compares its thread stamp with it once for both of its checks.
  std::uint32_t access = 0;
  // The top observer entry (null outside any run, and in an untracked section).
  ReactiveNode* observer = nullptr;
  // Numbers runs, for the links each run visits.
  std::uint64_t epoch = 0;
  // Counts disposed nodes, in steps of two (check frames keep a flag in the lowest bit). A walk
  // over a source list that called user code goes on in place only when no node was disposed
  // meanwhile (disposal is what unlinks other nodes' sources).
  std::uint64_t disposals = 0;
  // Working storage, kept to avoid allocations: the id of the current drain round, the pending
  // pass, the marking stack, and the stack of sources under check.
  std::uint64_t drain_round = 0;
  std::vector<RankedEffect> spare_pending;
  std::vector<ReactiveNode*> mark_stack;  // marking's work queue
  std::vector<DrainEntry> drain_entries;
  std::vector<RankedEffect> ranked_scratch;
  std::vector<std::uint32_t> drain_slots;         // see place_by_rank in effect.cpp
  std::vector<std::uint64_t> drain_slots_filled;  // the same
  std::vector<ReactiveKey> source_scratch;
  std::vector<std::vector<zun::UniqueFunction<void()>>> node_cleanups;  // by slot index
  SourceWalk* walks = nullptr;                                          // innermost first
  CheckFrames check_frames;
  // The chain of one-source memos that marking went up last from a memo it made dirty (see
  // mark_subscribers), bottom up, above `chain_start`. While no run began and no node was
  // disposed since (`chain_epoch`, `chain_disposals`), nothing that the pull's way down a chain
  // reads of these memos changed: a check of the top one takes its frames from here instead of
  // going down the chain (see check_and_update). Null `chain_start`: no chain.
  PlainStack<ReactiveNode*> marked_chain;
  ReactiveNode* chain_start = nullptr;
  std::uint64_t chain_epoch = 0;
  std::uint64_t chain_disposals = 0;
  // Whether the marked chain is still as marking left it, with `top` on top.
  bool marked_chain_holds(const ReactiveNode& top) const noexcept {
    return chain_start && marked_chain.end()[-1] == &top && chain_epoch == epoch &&
           chain_disposals == disposals;
  }
  // Drops the note: while marking writes a new one, and after levels were lowered without a run
  // (a turn reset, a capped effect's memos).
  void forget_marked_chain() noexcept { chain_start = nullptr; }
  // Queues an effect for the drain, noting how its rank follows the last queued.
  void queue_effect(ReactiveNode& effect) {
    // (All read before the stores, which could otherwise be taken to change them.)
    const std::uint64_t rank = effect.drain_rank;
    const ReactiveKey key = effect.key;
    const bool elsewhere = effect.rank_elsewhere;
    effect.queued = true;
    queued_order.note(rank, elsewhere);
    pending_effects.push_back({rank, {&effect, key}});
  }
  // What was noted of the pending effects' order, which starts over for the effects queued next:
  // taken with the pending list.
  QueuedOrder take_queued_order() noexcept { return std::exchange(queued_order, QueuedOrder{}); }

  // Bookkeeping steps; each expects exclusive access to be held by the caller.
  OwnerKey insert_owner(OwnerKey parent);
  ReactiveNode& insert_node(std::uint8_t kind, OwnerKey owner, const CreationSite& site);
  // An effect node under the current owner; its body is filled in by the caller.
  ReactiveNode& insert_effect_node(std::uint8_t priority, const CreationSite& site);
  // Stores a memo's computed value (defined with the memos, in effect.hpp).
  template <class T, class Eq>
  void store_memo_value(ReactiveNode& memo, T&& value);
  void add_dependency(ReactiveKey read);
  BoxedValue tracked_value(ReactiveKey key);
  void mark_subscribers(ReactiveKey changed, std::uint8_t level);
  void mark_subscribers(ReactiveNode& changed, std::uint8_t level);
  // The cleanups of a live node's current run (see on_node_cleanup), kept here by its slot:
  // nodes seldom have any, and their run guard says whether they do.
  void add_node_cleanup(ReactiveNode& n, zun::UniqueFunction<void()> cleanup);
  std::vector<zun::UniqueFunction<void()>> take_node_cleanups(ReactiveNode& n) noexcept;
  TurnEndWork take_turn_end_work();

  // The node of a live key, else null.
  ReactiveNode* find(ReactiveKey key) const noexcept {
    ReactiveNode* const* n = node_store.get(key);
    return n ? *n : nullptr;
  }
  // A key that is not live here is a broken rule of the caller.
  ReactiveNode& node(ReactiveKey key) {
    ReactiveNode* n = find(key);
    if (!n) zun::panic(zun::kInvalidSlotKey);
    return *n;
  }
  bool node_live(ReactiveKey key) const { return node_store.contains(key); }
  bool owner_live(OwnerKey key) const { return owner_store.contains(key); }

  // Records a read of `read` (a live node) by the current observer. A read of the source read
  // just before, or of the next source of the last run, reuses its link in place.
  [[gnu::always_inline]] void track(ReactiveNode& read) {
    ReactiveNode* o = observer;
    if (!o) return;
    DepPlace* cursor = o->deps_cursor;
    // The next source of the last run first: a run's first read (the cursor then names the
    // head, which names no source) never is the source just read.
    Link* next = cursor->next_dep;
    if (next && next->dep == &read) [[likely]] {
      o->deps_cursor = next;
      read.read_epoch = o->run_epoch;
      return;
    }
    if (cursor->dep == &read) return;
    link_new(*o, read);
  }

  bool held() const noexcept { return access == 0; }
  void hold() noexcept { access = 0; }
  void release() noexcept { access = id; }
  // Takes exclusive access (back); fails with "already borrowed" while it is held.
  [[gnu::always_inline]] void acquire() {
    if (held()) [[unlikely]]
      zun::panic(zun::kAlreadyBorrowed);
    hold();
  }

  // Makes `owner` current, storing it only when another one is: runs of one scope's nodes in a
  // row store nothing.
  [[gnu::always_inline]] void switch_owner(OwnerKey owner) noexcept {
    if (current_owner != owner) [[unlikely]]
      current_owner = owner;
  }

  // A run of `node` begins: it becomes the top entry. Answers the entry below, which the caller
  // puts back with leave_observer when the run ends.
  [[gnu::always_inline]] ReactiveNode* enter_observer(ReactiveNode& node) noexcept {
    ReactiveNode* below = observer;
    node.below_observer = below;
    observer = &node;
    return below;
  }
  [[gnu::always_inline]] void leave_observer(ReactiveNode* below) noexcept { observer = below; }
  // What a memo computing in an update names as the entry below its own: the top slot of the stack.
  static ReactiveNode* below_in_stack() noexcept {
    return reinterpret_cast<ReactiveNode*>(std::uintptr_t{alignof(ReactiveNode)});  // no node's
  }
  // An update's entry: the first memo to compute takes it on top, the next ones in place (a memo's
  // mark is stored only when it changes: an update's memos keep it from one update to the next).
  [[gnu::always_inline]] void enter_update_entry(ReactiveNode& memo) {
    if (memo.below_observer != below_in_stack()) [[unlikely]]
      memo.below_observer = below_in_stack();
    push_entry(&memo);
  }
  [[gnu::always_inline]] void replace_update_entry(ReactiveNode& memo) noexcept {
    if (memo.below_observer != below_in_stack()) [[unlikely]]
      memo.below_observer = below_in_stack();
    observer = &memo;
  }
  // An entry whose entry below goes to the stack: an update's, or an untracked section's (null).
  [[gnu::always_inline]] void push_entry(ReactiveNode* top) {
    observer_stack.push() = observer;
    observer = top;
  }
  // Takes such an entry off (nothing when none is on).
  [[gnu::always_inline]] void pop_entry() noexcept {
    if (observer_stack.empty()) [[unlikely]]
      return;
    observer = observer_stack.back();
    observer_stack.pop();
  }
  // The innermost run on the observer entries whose node is not disposed, else null.
  ReactiveNode* innermost_live_run() const noexcept;

  // A run of a memo or effect begins: the links of the last run are walked anew. It ends with
  // end_run, which drops the links the run did not reach (and frees a node disposed meanwhile).
  // Copies the keys still to visit of every walk in progress (see SourceWalk).
  void copy_walks();
  // Before something that could change the source lists or free nodes and links that pulls and
  // walks in progress hold on to (a disposal, cleanups): keeps what they need by key.
  void before_disturbing() {
    if (walks) copy_walks();
    check_frames.keep();
  }

  [[gnu::always_inline]] void begin_run(ReactiveNode& n) noexcept {
    n.running += 1;
    begin_uncounted_run(n, ++epoch);
  }
  [[gnu::always_inline]] void end_run(ReactiveNode& n) noexcept {
    n.running -= 1;
    end_uncounted_run(n);
  }
  // Takes `count` run numbers, answers the first (the others follow it).
  std::uint64_t reserve_run_numbers(std::uint64_t count) noexcept {
    const std::uint64_t first = epoch + 1;
    epoch += count;
    return first;
  }
  // A run without its count: a memo's whole run (see ReactiveNode::running), and the rest of an
  // effect's. Numbered by the caller: a number of its own, greater than every run's that ended
  // before (see reserve_run_numbers).
  [[gnu::always_inline]] void begin_uncounted_run(ReactiveNode& n, std::uint64_t number) noexcept {
    n.run_epoch = number;
    n.deps_cursor = &n.deps_head;
  }
  [[gnu::always_inline]] void end_uncounted_run(ReactiveNode& n) noexcept {
    if (n.disposed) {
      if (n.running == 0) free_node(n);
      return;
    }
    // Sources of the last run that this one did not read are dropped.
    Link* rest = n.deps_cursor->next_dep;
    if (rest) [[unlikely]]
      drop_links_from(rest);
  }

  // Removes every node of a disposed scope (its cleanups go to `cleanups`).
  void remove_node(ReactiveNode& n, std::vector<zun::UniqueFunction<void()>>& cleanups);
  // The sources of a node in read order, or during one of its runs those read so far.
  template <class F>
  void for_each_current_source(const ReactiveNode& n, F&& f) const {
    const bool in_run = n.in_run();
    if (in_run && !n.read_any()) return;
    for (Link* l = n.deps(); l; l = l->next_dep) {
      if (!f(*l->dep)) return;
      if (in_run && l == n.deps_cursor) return;
    }
  }

 private:
  void link_new(ReactiveNode& observer, ReactiveNode& read);
  void drop_links_from(Link* first) noexcept;  // the links from `first` to the end of its list
  // The record for a new subscriber link of a node of two subscribers or more: one kept beside
  // its last ones (see NodeCold::spare_subs), else a new one; from its fourth subscriber on, taken
  // with the next few, kept for it, so that marking reads the links of a long list from a few
  // lines instead of one line each. The first three stay where the reads that made them put them,
  // beside the links of the reader's run, which marking and the pull go on to (a node of up to
  // three subscribers is the common case, and loses that closeness if its links are kept apart).
  [[gnu::noinline]] Link* take_link_after(NodeCold& dep);
  void unlink_from_subs(Link* l) noexcept;
  void unlink_from_deps(Link* l) noexcept;
  void free_node(ReactiveNode& n) noexcept;

  NodePool node_pool_;
  RecordPool<Link> link_pool_;
  // Link records taken side by side for a long subscriber list (see take_link_after).
  static constexpr std::uint32_t kSubsRun = 4;
};

// Exclusive access to a runtime, released on destruction (also while a failure unwinds).
class RuntimeAccess {
 public:
  explicit RuntimeAccess(Runtime& rt) noexcept : rt_(&rt) {}
  RuntimeAccess(RuntimeAccess&& o) noexcept : rt_(o.rt_), held_(std::exchange(o.held_, false)) {}
  RuntimeAccess& operator=(RuntimeAccess&&) = delete;
  ~RuntimeAccess() { release(); }

  Runtime* operator->() const noexcept { return rt_; }
  Runtime& operator*() const noexcept { return *rt_; }
  void release() noexcept {
    if (held_) {
      rt_->release();
      held_ = false;
    }
  }
  // Takes access again after a release; fails with "already borrowed" while it is held.
  void acquire() {
    rt_->acquire();
    held_ = true;
  }
  bool held() const noexcept { return held_; }
  // Takes access back right after this guard released it, with no user code in between that
  // could hold it.
  void retake() noexcept {
    rt_->hold();
    held_ = true;
  }

 private:
  Runtime* rt_;
  bool held_ = true;
};

namespace detail {
// This thread's runtime while it is alive, else null (before first use and after thread exit).
extern thread_local constinit Runtime* t_live_runtime;
// The id of this thread's runtime once it was created (kept after its destruction).
extern thread_local constinit std::uint32_t t_runtime_id;
Runtime& create_runtime();

// This thread's runtime, created on first use; access is not taken.
inline Runtime& this_runtime() {
  Runtime* rt = t_live_runtime;
  return rt ? *rt : create_runtime();
}
// Fails with "already borrowed" while the runtime is held.
inline void require_free(const Runtime& rt) {
  if (rt.held()) zun::panic(zun::kAlreadyBorrowed);
}
}  // namespace detail

// Exclusive access to this thread's runtime, creating it on first use. Fails with "already
// borrowed" while access is held, and after the runtime was destroyed at thread exit.
inline RuntimeAccess runtime() {
  Runtime& rt = detail::this_runtime();
  rt.acquire();
  return RuntimeAccess(rt);
}
// The same, answering none instead of failing (access held, or the runtime already destroyed).
std::optional<RuntimeAccess> try_runtime();

}  // namespace zun_reactive
