#include <fmt/core.h>

#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_reactive {

namespace {

enum class RuntimeState : std::uint8_t { kNeverBuilt, kAlive, kDestroyed };

// The state byte is trivially destructible, so late callers during thread exit still read it.
thread_local RuntimeState t_state = RuntimeState::kNeverBuilt;

struct RuntimeOwner {
  ~RuntimeOwner() {
    t_state = RuntimeState::kDestroyed;
    // Destroys every node, scope, value, hook and callback; runs none of them.
    delete std::exchange(detail::t_live_runtime, nullptr);
  }
};
thread_local RuntimeOwner t_runtime_owner;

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

namespace detail {

thread_local constinit zun::GuardedCell<Runtime>* t_live_runtime = nullptr;

zun::GuardedCell<Runtime>& create_runtime() {
  if (t_state == RuntimeState::kDestroyed) {
    zun::panic("zun-reactive: the reactive runtime of this thread was already destroyed");
  }
  if (t_live_runtime) return *t_live_runtime;
  (void)&t_runtime_owner;  // registers the thread-exit destructor
  t_live_runtime = new zun::GuardedCell<Runtime>(std::in_place);
  t_state = RuntimeState::kAlive;
  return *t_live_runtime;
}

}  // namespace detail

std::optional<RuntimeAccess> try_runtime() {
  if (t_state == RuntimeState::kDestroyed) return std::nullopt;
  return detail::create_runtime().try_write();
}

Runtime::Runtime() {
  root_owner = owner_store.insert(OwnerScope{});
  current_owner = root_owner;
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

ReactiveKey Runtime::insert_node(std::uint8_t kind, OwnerKey owner, const CreationSite& site) {
  ReactiveNode n;
  n.kind = kind;
  n.owner = owner;
  n.creation_seq = creation_counter++;
  n.created_at = site;
  OwnerScope* scope = owner_store.get(owner);
  n.depth = scope ? scope->depth : 0;
  ReactiveKey key = node_store.insert(std::move(n));
  if (scope) owner_store.at(owner).nodes.push_back(key);
  return key;
}

ReactiveKey Runtime::insert_effect_node(zun::SharedFn<void()> body, std::uint8_t priority,
                                        const CreationSite& site) {
  ReactiveKey key = insert_node(kEffectNode, current_owner, site);
  ReactiveNode& n = node(key);
  n.effect = std::move(body);
  n.priority = priority;
  return key;
}

void Runtime::add_dependency(ReactiveKey read) {
  if (observer_stack.empty()) return;
  ReactiveKey observer = observer_stack.back();
  if (observer.version == 0 || observer == read) return;
  ReactiveNode& o = node(observer);
  // A node that is gone has no value to depend on: the tolerant reads answer none.
  ReactiveNode* r = node_store.get(read);
  if (!r) return;
  for (ReactiveKey s : o.sources) {
    if (s == read) return;
  }
  o.sources.push_back(read);
  r->subscribers.push_back(observer);
}

BoxedValue Runtime::tracked_value(ReactiveKey key) {
  add_dependency(key);
  ReactiveNode* n = node_store.get(key);
  return n ? n->value : nullptr;
}

void Runtime::mark_subscribers(ReactiveKey changed, std::uint8_t level) {
  std::vector<std::pair<ReactiveKey, std::uint8_t>> work;
  for (ReactiveKey s : node(changed).subscribers)
    work.emplace_back(s, level);
  while (!work.empty()) {
    auto [key, l] = work.back();
    work.pop_back();
    ReactiveNode* n = node_store.get(key);
    if (!n || n->level >= l) continue;
    n->level = l;
    if (n->kind == kMemoNode) {
      for (ReactiveKey s : n->subscribers)
        work.emplace_back(s, kCheck);
    } else if (n->kind == kEffectNode && !n->queued) {
      n->queued = true;
      pending_effects.push_back(key);
    }
  }
}

void Runtime::store_memo_value(ReactiveKey memo, BoxedValue value) {
  ReactiveNode* m = node_store.get(memo);
  if (!m) return;  // the value dies with `value`
  std::uint64_t t = clock;
  if (m->value && m->equals) {
    bool equal;
    {
      detail::ReadBorrow borrow(*m->value);
      equal = m->equals(*m->value, *value);
    }
    m->ran_at = t;
    m->level = kClean;
    m->recompute_pending = false;
    if (equal) return;
  }
  m->ran_at = t;
  m->level = kClean;
  m->recompute_pending = false;
  m->value = std::move(value);
  m->changed_at = t;
  clock += 1;
}

TurnEndWork Runtime::take_turn_end_work() {
  draining = false;
  drain_posted = false;
  return TurnEndWork{std::exchange(turn_end_callbacks, {}), after_drain_hooks};
}

std::vector<zun::UniqueFunction<void()>> Runtime::detach_for_run(ReactiveKey key) {
  ReactiveNode& n = node(key);
  for (ReactiveKey s : n.sources) {
    if (ReactiveNode* src = node_store.get(s)) swap_remove(src->subscribers, key);
  }
  n.sources.clear();
  return std::exchange(n.cleanups, {});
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
void restore_owner(OwnerKey saved) {
  runtime()->current_owner = saved;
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
    children = scope->children;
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
    for (ReactiveKey key : removed->nodes) {
      ReactiveNode* n = rt->node_store.get(key);
      if (!n) continue;
      for (ReactiveKey s : n->sources) {
        if (ReactiveNode* src = rt->node_store.get(s)) swap_remove(src->subscribers, key);
      }
      for (auto& c : n->cleanups)
        node_cleanups.push_back(std::move(c));
      for (ReactiveKey s : n->subscribers) {
        if (ReactiveNode* sub = rt->node_store.get(s)) swap_remove(sub->sources, key);
      }
      rt->node_store.remove(key);  // value reference and callables die here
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
