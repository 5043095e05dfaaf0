#include <atomic>
#include <mutex>
#include <vector>

#include <fmt/core.h>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun_spec/widget_table.hpp>

namespace zun_spec {

namespace {

enum class SlotState : std::uint8_t { kNeverBuilt, kAlive, kDestroyed };

// Trivially destructible, so it stays readable while and after the holder below is destroyed.
thread_local SlotState t_hooks_state = SlotState::kNeverBuilt;

struct HookList {
  zun::GuardedCell<std::vector<WidgetRemovedHook>> hooks;
  HookList() { t_hooks_state = SlotState::kAlive; }
  // The state is marked first: values dropped while the maps go may finalise widgets, whose
  // markers must then find the storage gone instead of touching it.
  ~HookList() { t_hooks_state = SlotState::kDestroyed; }
};

constexpr const char* kTornDown =
    "zun: per-widget tables used after this thread's storage was torn down";

zun::GuardedCell<std::vector<WidgetRemovedHook>>* widget_removed_hooks(bool create) {
  if (t_hooks_state == SlotState::kDestroyed) return nullptr;
  if (t_hooks_state == SlotState::kNeverBuilt && !create) return nullptr;
  thread_local HookList list;
  return &list.hooks;
}

void run_hooks(WidgetKey widget, const RemovalCall& call) {
  auto* cell = widget_removed_hooks(false);
  if (cell == nullptr) return;
  std::vector<WidgetRemovedHook> copy = *cell->read();  // released before any hook runs
  for (WidgetRemovedHook& hook : copy) {
    (*hook)(widget, call);
    hook.reset();  // each copied share goes after its call
  }
}

std::atomic<WidgetTracker> g_tracker{nullptr};

}  // namespace

void append_widget_removed_hook(WidgetRemovedHook hook) {
  auto* cell = widget_removed_hooks(true);
  if (cell == nullptr) zun::panic(kTornDown);
  if (hook) cell->write()->push_back(std::move(hook));
}

void run_widget_removed_hooks(WidgetKey widget, std::source_location where) {
  if (t_hooks_state == SlotState::kDestroyed) zun::panic(kTornDown);
  run_hooks(widget, RemovalCall{where, false});
}

void run_widget_finalized_hooks(WidgetKey widget) {
  run_hooks(widget, RemovalCall{std::source_location::current(), true});
}

bool widget_tables_torn_down() noexcept {
  return t_hooks_state == SlotState::kDestroyed;
}

void install_widget_tracker(WidgetTracker tracker) {
  WidgetTracker none = nullptr;
  g_tracker.compare_exchange_strong(none, tracker, std::memory_order_acq_rel);
}

namespace detail {

void track_widget(WidgetKey widget) {
  if (WidgetTracker tracker = g_tracker.load(std::memory_order_acquire)) tracker(widget);
}

void borrow_conflict(bool exclusive_wanted, const std::source_location& where) {
  // An exclusive borrow fails on any borrow ("already borrowed"); a shared one on a writer.
  zun::panic(fmt::format("{}: widget table at {}:{}",
                         exclusive_wanted ? zun::kAlreadyBorrowed : zun::kAlreadyMutablyBorrowed,
                         where.file_name(), where.line()));
}

void record_after_teardown() {
  zun::panic(kTornDown);
}

}  // namespace detail

}  // namespace zun_spec
