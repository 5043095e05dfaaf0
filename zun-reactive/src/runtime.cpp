#include <algorithm>
#include <atomic>

#include <fmt/core.h>

#include <zun/thread_slot.hpp>
#include <zun_reactive/detail/runtime_core.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_reactive {

constinit detail::NoNode detail::no_node;

namespace {

// Owns the thread's runtime; at thread exit it destroys every node, scope, value, hook and
// callback and runs none of them. The reads on the hot paths go through the cached pointer
// detail::t_live_runtime instead of the slot.
struct RuntimeHolder {
  RuntimeHolder() = default;
  RuntimeHolder(const RuntimeHolder&) = delete;
  RuntimeHolder& operator=(const RuntimeHolder&) = delete;
  ~RuntimeHolder() { delete std::exchange(detail::t_live_runtime, nullptr); }
};
using RuntimeSlot = zun::ThreadSlot<RuntimeHolder>;

std::atomic<std::uint32_t> g_next_runtime_id{1};

// Removes the first occurrence of `key` by moving the last entry into its place.
template <class K>
void swap_remove(std::vector<K>& list, K key) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == key) {
      list[i] = list.back();
      list.pop_back();
      return;
    }
  }
}

}  // namespace

std::string CreationSite::to_string() const {
  return fmt::format("{}:{}:{}", file, line, column);
}

std::vector<ReactiveKey> ReactiveNode::sources() const {
  std::vector<ReactiveKey> out;
  const bool run = in_run();
  if (run && !read_any()) return out;
  for (Link* l = deps(); l; l = l->next_dep) {
    out.push_back(l->dep->key);
    if (run && l == deps_cursor) break;
  }
  return out;
}

bool read_before_cursor(const Link& l) noexcept {
  const ReactiveNode& sub = *l.sub;
  if (!sub.read_any()) return false;
  for (const Link* x = sub.deps();; x = x->next_dep) {
    if (x == &l) return true;
    if (x == sub.deps_cursor) return false;
  }
}

std::vector<ReactiveKey> ReactiveNode::subscribers() const {
  std::vector<ReactiveKey> out;
  for (Link* l = subs; l; l = l->next_sub) {
    if (l->sub->in_run() && !read_in_current_run(*l)) continue;  // dropped by that run
    out.push_back(l->sub->key);
  }
  return out;
}

namespace detail {

thread_local constinit Runtime* t_live_runtime = nullptr;
thread_local constinit std::uint32_t t_runtime_id = 0;

Runtime& create_runtime() {
  if (t_live_runtime) return *t_live_runtime;
  if (!RuntimeSlot::get()) {  // registers the thread-exit destruction
    zun::panic("zun-reactive: the reactive runtime of this thread was already destroyed");
  }
  t_live_runtime = new Runtime();
  t_runtime_id = t_live_runtime->id;
  return *t_live_runtime;
}

}  // namespace detail

std::optional<RuntimeAccess> try_runtime() {
  if (RuntimeSlot::state() == zun::SlotState::kDestroyed) return std::nullopt;
  Runtime& rt = detail::this_runtime();
  if (rt.held()) return std::nullopt;
  rt.hold();
  return RuntimeAccess(rt);
}

Runtime::Runtime() : id(g_next_runtime_id.fetch_add(1, std::memory_order_relaxed)), access(id) {
  root_owner = owner_store.insert(OwnerScope{});
  current_owner = root_owner;
}

Runtime::~Runtime() {
  // Nodes first: their values and callables may hold anything, but no user code runs.
  node_store.for_each([this](ReactiveKey, ReactiveNode*& n) {
    free_node(*n);
    n = nullptr;
  });
  node_cleanups.clear();  // cleanups never run, after the nodes as before
}

NodePool::~NodePool() {
  for (Slab* s = slabs_; s;) {
    Slab* next = s->next;
    s->~Slab();
    ::operator delete (s, std::align_val_t{kSlabBytes});
    s = next;
  }
}

ReactiveNode& NodePool::take() {
  if (!free_) {
    // Aligned to its size, so that a node's cold part follows from its address (see cold_of).
    Slab* s = ::new (::operator new (sizeof(Slab), std::align_val_t{kSlabBytes})) Slab;
    s->next = std::exchange(slabs_, s);
    for (std::size_t i = kNodes; i-- > 0;) {
      s->cold[i].next_in_owner = free_;
      free_ = &s->nodes[i];
    }
  }
  ReactiveNode& n = *std::exchange(free_, free_->cold().next_in_owner);
  n.cold().next_in_owner = nullptr;
  return n;
}

void NodePool::give_back(ReactiveNode& n) noexcept {
  NodeCold& cold = n.cold();
  // The callable first, then the value, as the fields of one node went before.
  n.~ReactiveNode();
  cold.~NodeCold();
  // Default-initialised: every field has its initialiser, and value-initialising would clear the
  // whole node first, one slow string store per node freed.
  ::new (static_cast<void*>(&n)) ReactiveNode;
  ::new (static_cast<void*>(&cold)) NodeCold;
  cold.next_in_owner = free_;
  free_ = &n;
}

void Runtime::free_node(ReactiveNode& n) noexcept {
  node_pool_.give_back(n);
}

OwnerKey Runtime::insert_owner(OwnerKey parent) {
  OwnerScope scope;
  scope.parent = parent;
  OwnerScope* p = owner_store.get(parent);
  scope.depth = p ? p->depth + 1 : 1;
  OwnerKey key = owner_store.insert(std::move(scope));
  if (OwnerScope* live_parent = owner_store.get(parent)) live_parent->children.push_back(key);
  return key;
}

ReactiveNode& Runtime::insert_node(std::uint8_t kind, OwnerKey owner, const CreationSite& site) {
  ReactiveNode* n = &node_pool_.take();
  n->kind = kind;
  n->owner = owner;
  NodeCold& cold = n->cold();
  cold.creation_seq = creation_counter++;
  cold.created_at = site;
  try {
    n->key = node_store.insert(n);
  } catch (...) {
    free_node(*n);
    throw;
  }
  if (OwnerScope* scope = owner_store.get(owner)) {
    cold.depth = scope->depth;
    n->run_guard &= ~ReactiveNode::kOutOfScope;
    if (scope->last_node) {
      scope->last_node->cold().next_in_owner = n;
    } else {
      scope->first_node = n;
    }
    scope->last_node = n;
  }
  return *n;
}

void Runtime::add_node_cleanup(ReactiveNode& n, zun::UniqueFunction<void()> cleanup) {
  const std::uint32_t index = n.key.index;
  if (index >= node_cleanups.size()) node_cleanups.resize(index + 1);
  node_cleanups[index].push_back(std::move(cleanup));
  n.run_guard |= ReactiveNode::kHasCleanups;
}

std::vector<zun::UniqueFunction<void()>> Runtime::take_node_cleanups(ReactiveNode& n) noexcept {
  if (!(n.run_guard & ReactiveNode::kHasCleanups)) return {};
  n.run_guard &= ~ReactiveNode::kHasCleanups;
  return std::exchange(node_cleanups[n.key.index], {});
}

void Runtime::link_new(ReactiveNode& o, ReactiveNode& read) {
  if (&o == &read) return;  // a node's read of itself is no dependency (none links to itself)
  // The observer was disposed during its run: it can depend on nothing any more.
  if (o.disposed) zun::panic(zun::kInvalidSlotKey);
  const std::uint64_t run = o.run_epoch;
  if (read.read_epoch == run) return;  // read earlier in this run
  if (read.read_epoch > run && o.read_any()) {
    // A run nested in this one read it since; look among the sources this one read so far (not
    // at those of its last run still after the cursor, which it has not read again).
    for (Link* l = o.deps();; l = l->next_dep) {
      if (l->dep == &read) {
        read.read_epoch = run;
        return;
      }
      if (l == o.deps_cursor) break;
    }
  }
  if (read.kind == kEffectNode) [[unlikely]]
    give_up_drain_rank(read);
  NodeCold& read_cold = read.cold();
  Link*& tail = read_cold.subs_tail;
  // A node of one subscriber or none takes any record; a node of more, see take_link_after.
  Link* l =
      tail && tail->prev_sub ? take_link_after(read_cold) : static_cast<Link*>(link_pool_.take());
  DepPlace* prev = o.deps_cursor;
  Link* next = prev->next_dep;
  *l = Link{{&read, next}, &o, prev, tail, nullptr};
  prev->next_dep = l;
  if (next) next->prev_dep = l;
  o.deps_cursor = l;
  if (tail) {
    tail->next_sub = l;
  } else {
    read.subs = l;
  }
  tail = l;
  read.read_epoch = run;
  o.refresh_sole_dep();
  read.refresh_sole_sub();
}

Link* Runtime::take_link_after(NodeCold& dep) {
  if (Link* spare = dep.spare_subs) {
    dep.spare_subs = spare->next_sub;
    return spare;
  }
  if (!dep.subs_tail->prev_sub->prev_sub) return static_cast<Link*>(link_pool_.take());
  // A fourth subscriber or later: its link and the next few side by side.
  Link* const l = static_cast<Link*>(link_pool_.take_run(kSubsRun));
  Link* const end = l + kSubsRun;
  for (Link* k = l + 1; k != end; ++k)
    *k = Link{{}, nullptr, nullptr, nullptr, k + 1 != end ? k + 1 : nullptr};
  dep.spare_subs = l + 1;
  return l;
}

void Runtime::unlink_from_subs(Link* l) noexcept {
  ReactiveNode& dep = *l->dep;
  if (l->prev_sub) {
    l->prev_sub->next_sub = l->next_sub;
  } else {
    dep.subs = l->next_sub;
  }
  if (l->next_sub) {
    l->next_sub->prev_sub = l->prev_sub;
  } else {
    dep.cold().subs_tail = l->prev_sub;
  }
  dep.refresh_sole_sub();
}

void Runtime::unlink_from_deps(Link* l) noexcept {
  ReactiveNode& sub = *l->sub;
  if (sub.deps_cursor == l) sub.deps_cursor = l->prev_dep;
  l->prev_dep->next_dep = l->next_dep;
  if (l->next_dep) l->next_dep->prev_dep = l->prev_dep;
  sub.refresh_sole_dep();
}

void Runtime::drop_links_from(Link* l) noexcept {
  l->prev_dep->next_dep = nullptr;
  l->sub->refresh_sole_dep();
  while (l) {
    Link* next = l->next_dep;
    unlink_from_subs(l);
    link_pool_.give_back(l);
    l = next;
  }
}

void Runtime::copy_walks() {
  // Outermost first: a walk's copy sits below those of the walks it contains.
  std::vector<SourceWalk*> order;
  for (SourceWalk* w = walks; w; w = w->outer)
    order.push_back(w);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    SourceWalk& w = **it;
    if (w.copied) continue;
    w.copied = true;
    w.copy_begin = source_scratch.size();
    const ReactiveNode& n = *w.node;
    for (Link* k = w.at; k; k = k->next_dep) {
      source_scratch.push_back(k->dep->key);
      if (n.in_run() && k == n.deps_cursor) break;
    }
    w.copy_end = source_scratch.size();
  }
}

void Runtime::remove_node(ReactiveNode& n, std::vector<zun::UniqueFunction<void()>>& cleanups) {
  before_disturbing();
  if (Link* first = n.deps()) drop_links_from(first);
  n.deps_cursor = &n.deps_head;
  if (n.run_guard & ReactiveNode::kHasCleanups) {
    for (auto& c : take_node_cleanups(n))
      cleanups.push_back(std::move(c));
  }
  for (Link* l = n.subs; l;) {
    Link* next = l->next_sub;
    unlink_from_deps(l);
    link_pool_.give_back(l);
    l = next;
  }
  NodeCold& cold = n.cold();
  n.subs = cold.subs_tail = nullptr;
  if (cold.spare_subs) [[unlikely]] {
    for (Link* spare = std::exchange(cold.spare_subs, nullptr); spare;)
      link_pool_.give_back(std::exchange(spare, spare->next_sub));
  }
  n.sole_sub = nullptr;
  node_store.remove(n.key);
  n.key = ReactiveKey{};  // handles to it now find it gone
  disposals += 2;
  if (n.in_run()) {
    // One of its runs is still on the stack: the run keeps the callable and the memory.
    n.disposed = true;
    n.drop_value();
  } else {
    free_node(n);  // value reference and callables die here
  }
}

void Runtime::add_dependency(ReactiveKey read) {
  ReactiveNode* o = observer;
  if (!o) return;
  // The observer was disposed during its run: it can depend on nothing any more.
  if (o->disposed) zun::panic(zun::kInvalidSlotKey);
  // A node that is gone has no value to depend on: the tolerant reads answer none.
  if (ReactiveNode* r = find(read)) track(*r);
}

BoxedValue Runtime::tracked_value(ReactiveKey key) {
  ReactiveNode* n = find(key);
  if (!n) {
    add_dependency(key);
    return nullptr;
  }
  track(*n);
  return n->cold().value;
}

void Runtime::mark_subscribers(ReactiveKey changed, std::uint8_t level) {
  mark_subscribers(node(changed), level);
}

namespace {
// Marking down a chain: while the one subscriber of `n` is a clean memo whose links are not those
// of a run in progress, it is marked "check" and the walk goes on into it. Answers the node where
// the chain ends.
[[gnu::always_inline]] inline ReactiveNode* mark_chain(ReactiveNode* n) noexcept {
  for (;;) {
    ReactiveNode* sub = n->sole_sub;
    if (!sub) return n;
    // Kind, level and runs in one read: a memo, clean (tested at once with the other two bytes
    // of the head and the runs, which are 0 in all but a few).
    const std::uint64_t word = head_and_runs_of(*sub);
    if (word != kMemoNode) [[unlikely]] {
      if ((word & 0xFFFF) != kMemoNode || (runs_part(word) && !read_in_current_run(*n->subs)))
        return n;
    }
    sub->level = kCheck;
    n = sub;
  }
}

// Whether `n` is the one source of its one subscriber, a memo that is clean and not running: the
// first step of a chain that marking notes (see Runtime::marked_chain).
inline bool chain_above(const ReactiveNode& n) noexcept {
  const ReactiveNode* sub = n.sole_sub;
  return sub && head_and_runs_of(*sub) == kMemoNode && sub->sole_dep == &n;
}

// mark_chain from a memo just made dirty with a chain above it, noting the chain while each memo
// met is clean and not running, and has the one before as its one source.
[[gnu::noinline]] ReactiveNode* mark_chain_noted(Runtime& rt, ReactiveNode* start) {
  rt.forget_marked_chain();  // until this one is noted whole
  PlainStack<ReactiveNode*>& chain = rt.marked_chain;
  chain.clear();
  ReactiveNode** top = chain.end();
  ReactiveNode** room_end = chain.room_end();
  ReactiveNode* n = start;
  for (;;) {
    ReactiveNode* sub = n->sole_sub;
    if (!sub) break;
    const std::uint64_t word = head_and_runs_of(*sub);
    if (word != kMemoNode || sub->sole_dep != n) [[unlikely]] {
      // Not a clean memo: the chain ends here, as mark_chain's would. A clean memo that is
      // running, due for a recompute or of several sources: marked on without a note.
      if ((word & 0xFFFF) != kMemoNode) break;
      chain.set_top(top);
      return mark_chain(n);
    }
    sub->level = kCheck;
    if (top == room_end) [[unlikely]] {
      top = chain.grow_at(top);
      room_end = chain.room_end();
    }
    *top++ = sub;
    n = sub;
  }
  chain.set_top(top);
  rt.chain_start = start;
  rt.chain_epoch = rt.epoch;
  rt.chain_disposals = rt.disposals;
  return n;
}
}  // namespace

// (On a cache line, as the pull's walk is: see check_and_update in effect.cpp.)
[[gnu::aligned(64)]] void Runtime::mark_subscribers(ReactiveNode& changed, std::uint8_t level) {
  // Depth first. A subscriber already at least as dirty is left out (its dependants were reached
  // then), and so are the links of a run in progress that it has not read again. Effects are
  // queued as they are met; a memo's subscribers are marked "check" in turn, the last memo met
  // next, the others from a work stack (in place for the first few, the runtime's beyond), last
  // pushed first. So the effects of one subscriber list are queued in reverse order, which the
  // drain puts right without sorting. (The order in which memos are taken up does not change what
  // ends up marked.)
  // A memo of a list of several whose one subscriber is an effect has that marked at once instead
  // of being taken up in turn, and so has the chain of one-subscriber memos below such a memo
  // (while marking "check"), with the effect at its end.
  constexpr std::size_t kLocal = 32;
  ReactiveNode* local[kLocal];
  std::size_t depth = 0;
  // The last effect met as the one subscriber of a memo and left marked: the next memos of the
  // list with that one subscriber (every memo of a diamond) have nothing more to mark.
  const ReactiveNode* marked_effect = nullptr;
  // Marks an effect met through a memo (`word` is its head_and_runs_of); answers whether it is
  // marked now, so that the next memos leading to it need not test it again.
  auto mark_effect = [this](ReactiveNode& e, std::uint64_t word, const Link& s, std::uint8_t l) {
    if (level_part(word) >= l) return true;
    if (runs_part(word) && !read_in_current_run(s)) return false;
    e.level = l;
    if (!e.queued) queue_effect(e);
    return true;
  };
  ReactiveNode* n = &changed;
  // The head and runs of `n` once it is a memo marked here. Marking stores one byte of a memo's
  // head and takes the memo up at once: the word is made from what was read before that store,
  // as a read of the whole word right after the store could not be served from it and would
  // wait for it.
  std::uint64_t n_word = head_and_runs_of(changed);
  const auto marked_word = [](std::uint64_t word, std::uint8_t l) {
    return (word & ~std::uint64_t{0xFF00}) | std::uint64_t{l} << 8;
  };
  for (std::uint8_t l = level;; l = kCheck) {
    if (l == kCheck) {
      // A memo just made dirty has its chain noted.
      n = n_word == kHeadMemoDirty && chain_above(*n) ? mark_chain_noted(*this, n) : mark_chain(n);
    }
    ReactiveNode* next = nullptr;
    std::uint64_t next_word = 0;
    Link* first = nullptr;
    if (ReactiveNode* sub = n->sole_sub) [[likely]] {
      // One subscriber (every step of a chain).
      const std::uint64_t word = head_and_runs_of(*sub);
      if (level_part(word) < l && !(runs_part(word) && !read_in_current_run(*n->subs))) {
        sub->level = l;
        if (kind_part(word) == kMemoNode) {
          n = sub;
          n_word = marked_word(word, l);
          continue;
        }
        if (kind_part(word) == kEffectNode && !sub->queued) queue_effect(*sub);
      }
    } else {
      first = n->subs;
    }
    for (Link* s = first; s; s = s->next_sub) {
      ReactiveNode* sub = s->sub;
      const std::uint64_t word = head_and_runs_of(*sub);
      if (level_part(word) >= l || (runs_part(word) && !read_in_current_run(*s))) continue;
      sub->level = l;
      if (kind_part(word) == kMemoNode) {
        // The memo where the chain of one-subscriber memos from `sub` ends, and its head.
        ReactiveNode* end = sub;
        std::uint64_t end_word = marked_word(word, l);
        if (ReactiveNode* only = sub->sole_sub) {
          if (only == marked_effect) continue;
          std::uint64_t only_word = head_and_runs_of(*only);
          if (kind_part(only_word) == kMemoNode && l == kCheck) {
            // Marked down at once, as taking `sub` up in turn would (a memo made dirty here is
            // taken up in turn, so that its chain is noted).
            end = mark_chain(sub);
            end_word = kHeadMemoChecksOnly;  // (not dirty: all that the walk asks of it)
            only = end->sole_sub;
            if (only) {
              if (only == marked_effect) continue;
              only_word = head_and_runs_of(*only);
            }
          }
          if (only && kind_part(only_word) == kEffectNode) {
            if (mark_effect(*only, only_word, *end->subs, kCheck)) marked_effect = only;
            continue;
          }
        }
        if (next) {
          if (depth < kLocal) [[likely]] {
            local[depth++] = next;
          } else {
            mark_stack.push_back(next);
          }
        }
        next = end;
        next_word = end_word;
      } else if (kind_part(word) == kEffectNode && !sub->queued) {
        queue_effect(*sub);
      }
    }
    if (!next) {
      if (!mark_stack.empty()) [[unlikely]] {
        next = mark_stack.back();
        mark_stack.pop_back();
      } else if (depth > 0) {
        next = local[--depth];
      } else {
        return;
      }
      next_word = head_and_runs_of(*next);  // marked a while ago
    }
    n = next;
    n_word = next_word;
  }
}

ReactiveNode* Runtime::innermost_live_run() const noexcept {
  // Down the entries from the top: a run's node names the entry below its own; a null entry (an
  // untracked section's) and a memo computing in an update have theirs in the stack, the slots
  // taken from the top in turn. Inside a run of an effect nested in a run of itself, the outer
  // run's entry below is out of reach: the walk past such a disposed effect can come back to a
  // node it met, and ends there (Brent's check along each stretch of node links).
  ReactiveNode* entry = observer;
  std::size_t slot = observer_stack.size();
  for (;;) {
    ReactiveNode* seen = entry;
    std::size_t stretch = 1;
    std::size_t steps = 0;
    while (entry) {
      if (!entry->disposed) return entry;
      ReactiveNode* below = entry->below_observer;
      if (below == below_in_stack()) break;
      entry = below;
      if (entry == seen) return nullptr;
      if (++steps == stretch) {
        seen = entry;
        stretch *= 2;
        steps = 0;
      }
    }
    if (slot == 0) return nullptr;
    entry = observer_stack.begin()[--slot];
  }
}

TurnEndWork Runtime::take_turn_end_work() {
  draining = false;
  drain_posted = false;
  return TurnEndWork{std::exchange(turn_end_callbacks, {}), after_drain_hooks};
}

// --- owner scopes ---

OwnerKey root_owner() {
  return runtime()->root_owner;
}
OwnerKey current_owner() {
  return runtime()->current_owner;
}
void set_current_owner(OwnerKey owner) {
  runtime()->current_owner = owner;
}
void restore_owner(OwnerKey saved) noexcept {
  if (auto rt = try_runtime()) (*rt)->current_owner = saved;
}

OwnerKey new_child_owner() {
  auto rt = runtime();
  return rt->insert_owner(rt->current_owner);
}

OwnerKey child_owner_under(OwnerKey parent) {
  return run_under_owner(parent, [] { return new_child_owner(); });
}

OwnerKey new_root_owner() {
  auto rt = runtime();
  OwnerScope scope;
  scope.parent = kNullOwner;
  scope.depth = 0;
  return rt->owner_store.insert(std::move(scope));
}

bool owner_alive(OwnerKey owner) {
  return runtime()->owner_live(owner);
}

void on_cleanup(OwnerKey owner, zun::UniqueFunction<void()> cleanup) {
  zun::UniqueFunction<void()> unrun;  // destroyed after access is released
  auto rt = runtime();
  if (OwnerScope* scope = rt->owner_store.get(owner)) {
    scope->cleanups.push_back(std::move(cleanup));
  } else {
    unrun = std::move(cleanup);
  }
}

void dispose_owner(OwnerKey owner) {
  std::vector<OwnerKey> children;
  {
    auto rt = runtime();
    OwnerScope* scope = rt->owner_store.get(owner);
    if (!scope) return;
    if (!scope->children.empty()) children = scope->children;
  }
  for (OwnerKey child : children)
    dispose_owner(child);

  std::vector<zun::UniqueFunction<void()>> node_cleanups;
  std::vector<zun::UniqueFunction<void()>> own_cleanups;
  {
    auto rt = runtime();
    std::optional<OwnerScope> removed = rt->owner_store.remove(owner);
    if (!removed) return;  // a child's cleanup disposed this scope already
    removed->context.clear();
    removed->children.clear();
    own_cleanups = std::move(removed->cleanups);
    if (OwnerScope* parent = rt->owner_store.get(removed->parent)) {
      swap_remove(parent->children, owner);
    }
    for (ReactiveNode* n = removed->first_node; n;) {
      ReactiveNode* next = n->cold().next_in_owner;
      rt->remove_node(*n, node_cleanups);
      n = next;
    }
  }
  detail::run_cleanups(node_cleanups);
  detail::run_cleanups(own_cleanups);
}

namespace detail {

void put_context(OwnerKey owner, std::type_index type, std::shared_ptr<void> value) {
  std::shared_ptr<void> replaced;  // destroyed after access is released
  auto rt = runtime();
  if (OwnerScope* scope = rt->owner_store.get(owner)) {
    std::shared_ptr<void>& slot = scope->context[type];
    replaced = std::exchange(slot, std::move(value));
  } else {
    replaced = std::move(value);
  }
}

std::shared_ptr<void> find_context(std::type_index type) {
  auto rt = runtime();
  OwnerKey key = rt->current_owner;
  while (const OwnerScope* scope = rt->owner_store.get(key)) {
    auto it = scope->context.find(type);
    if (it != scope->context.end()) return it->second;
    key = scope->parent;
  }
  return nullptr;
}

}  // namespace detail

// --- hooks ---

void register_after_drain_hook(zun::SharedFn<void()> hook) {
  runtime()->after_drain_hooks.push_back(std::move(hook));
}

void remove_after_drain_hook(const zun::SharedFn<void()>& hook) {
  if (RuntimeSlot::state() == zun::SlotState::kDestroyed || !hook) return;
  zun::SharedFn<void()> removed;  // released after the runtime
  auto rt = runtime();
  std::vector<zun::SharedFn<void()>>& hooks = rt->after_drain_hooks;
  if (auto it = std::find(hooks.begin(), hooks.end(), hook); it != hooks.end()) {
    removed = std::move(*it);
    hooks.erase(it);
  }
  rt.release();
}

void set_drain_poster(zun::SharedFn<void()> poster) {
  zun::SharedFn<void()> previous;
  auto rt = runtime();
  previous = std::exchange(rt->drain_poster, std::move(poster));
  rt.release();
}

void set_local_spawner(LocalSpawner spawner) {
  LocalSpawner previous;
  auto rt = runtime();
  previous = std::exchange(rt->local_spawner, std::move(spawner));
  rt.release();
}

LocalSpawner local_spawner() {
  return runtime()->local_spawner;
}

}  // namespace zun_reactive
