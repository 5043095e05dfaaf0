/*
 * Carries the shared, untyped part of signals: reports of misuse, creation of signal nodes, and
 * the marking that follows a write. Creation returns the node with the id of its runtime, and
 * runtime_for_slow compares such a stamp with the calling thread's runtime. A write reaches
 * mark_changed, which dirties the subscribers and may return a poster for the caller to run.
 */
#include <cstring>

#include <fmt/core.h>

#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_reactive {

namespace detail {

void disposed_read(const char* what, const CreationSite& site) {
  zun::panic(fmt::format(
      "zun-reactive: read of disposed {} created at {} (use try_with in closures that can outlive "
      "their scope)",
      what, site.to_string()));
}

void write_while_reading() {
  zun::panic(
      "zun-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight — "
      "the write would be lost. Finish the read closure first (copy the value out with get()) and "
      "write after it returns.");
}

void foreign_handle(const char* what, const CreationSite& site) {
  zun::panic(fmt::format(
      "zun-reactive: {} created at {} was used on another thread; reactive state belongs to the "
      "thread that created it (the UI thread): hand the work to that thread with post_main",
      what, site.to_string()));
}

// A stamp of 0 fits whichever runtime the thread has. Another stamp must equal the live runtime's
// id or t_runtime_id, otherwise the handle is reported as foreign.
Runtime& runtime_for_slow(std::uint32_t stamp, const char* what, const std::source_location& site) {
  Runtime* rt = t_live_runtime;
  if (!rt || (stamp != rt->id && stamp != 0)) {
    if (stamp != 0 && stamp != t_runtime_id) foreign_handle(what, CreationSite::from(site));
    rt = &create_runtime();
  }
  require_free(*rt);
  return *rt;
}

void borrowed_for_writing() {
  zun::panic(zun::kAlreadyMutablyBorrowed);
}

std::pair<ReactiveNode*, std::uint32_t> insert_signal(OwnerKey owner, BoxedValue cell,
                                                      const CreationSite& site) {
  auto rt = runtime();
  ReactiveNode& n = rt->insert_node(kSignalNode, owner, site);
  n.hold_value(std::move(cell));
  return {&n, rt->id};
}

std::pair<ReactiveNode*, std::uint32_t> insert_local_signal(OwnerKey owner, const void* value,
                                                            std::size_t size,
                                                            const CreationSite& site) {
  auto rt = runtime();
  ReactiveNode& n = rt->insert_node(kSignalNode, owner, site);
  // Copies raw bytes, so the value must be trivially copyable and fit in local_value.
  std::memcpy(n.local_value, value, size);
  n.has_local_value = true;
  return {&n, rt->id};
}

void push_untracked() {
  runtime()->push_entry(nullptr);
}

const zun::SharedFn<void()>* mark_changed(Runtime& rt, ReactiveNode& n) {
  if (n.kind == kEffectNode) [[unlikely]]
    give_up_drain_rank(n);  // (mark_signal_changed takes any node's key)
  n.changed_at = rt.clock++;
  rt.mark_subscribers(n, kDirty);
  // Inside a batch or a drain no poster is returned. Otherwise drain_posted lets just the first of
  // several writes ask for a drain.
  if (rt.batch_depth == 0 && !rt.draining && !rt.drain_posted) {
    rt.drain_posted = true;
    return rt.drain_poster ? &rt.drain_poster : nullptr;
  }
  return nullptr;
}

}  // namespace detail

void track_read(ReactiveKey key) {
  runtime()->add_dependency(key);
}

void pop_observer() noexcept {
  if (auto rt = try_runtime()) (*rt)->pop_entry();
}

zun::SharedFn<void()> mark_signal_changed(ReactiveKey key, bool changed) {
  auto rt = runtime();
  ReactiveNode* n = rt->find(key);
  if (!n || !changed) return nullptr;
  const zun::SharedFn<void()>* poster = detail::mark_changed(*rt, *n);
  // Returned as a copy and not called here, because rt still holds the runtime.
  return poster ? *poster : nullptr;
}

}  // namespace zun_reactive
