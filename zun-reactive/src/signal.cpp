#include <fmt/core.h>

#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_reactive {

namespace detail {

BoxedValue tracked_cell(ReactiveKey key) {
  return runtime()->tracked_value(key);
}

void disposed_read(const char* what, const CreationSite& site) {
  zun::panic(fmt::format(
      "zun-reactive: read of disposed {} created at {} (use try_with in closures that can outlive "
      "their scope)",
      what, site.to_string()));
}

BoxedValue cell_for_write(ReactiveKey key) {
  auto rt = runtime();
  ReactiveNode* n = rt->node_store.get(key);
  return n ? n->value : nullptr;
}

void write_while_reading() {
  zun::panic(
      "zun-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight — "
      "the write would be lost. Finish the read closure first (copy the value out with get()) and "
      "write after it returns.");
}

ReadBorrow::ReadBorrow(ValueCell& cell) : cell_(cell) {
  if (cell.borrow < 0) zun::panic(zun::kAlreadyMutablyBorrowed);
  cell.borrow += 1;
}

ReactiveKey insert_signal(OwnerKey owner, BoxedValue cell, const CreationSite& site) {
  auto rt = runtime();
  ReactiveKey key = rt->insert_node(kSignalNode, owner, site);
  rt->node(key).value = std::move(cell);
  return key;
}

void push_untracked() {
  runtime()->observer_stack.push_back(ReactiveKey{});
}

}  // namespace detail

void track_read(ReactiveKey key) {
  runtime()->add_dependency(key);
}

void pop_observer() {
  auto rt = runtime();
  if (!rt->observer_stack.empty()) rt->observer_stack.pop_back();
}

zun::SharedFn<void()> mark_signal_changed(ReactiveKey key, bool changed) {
  auto rt = runtime();
  ReactiveNode* n = rt->node_store.get(key);
  if (!n || !changed) return nullptr;
  n->changed_at = rt->clock++;
  rt->mark_subscribers(key, kDirty);
  if (rt->batch_depth == 0 && !rt->draining && !rt->drain_posted) {
    rt->drain_posted = true;
    return rt->drain_poster;
  }
  return nullptr;
}

}  // namespace zun_reactive
