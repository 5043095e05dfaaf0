#include <vector>

#include <fmt/core.h>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/set_once.hpp>
#include <zun_spec/widget_table.hpp>

namespace zun_spec {

namespace {

// The thread's widget-removed hooks. The slot is marked destroyed before the list goes: values
// dropped meanwhile may finalise widgets, whose markers must then find the storage gone instead
// of touching it.
using HookSlot = zun::ThreadSlot<zun::GuardedCell<std::vector<WidgetRemovedHook>>, struct HookList>;

constexpr const char* kTornDown =
    "zun: per-widget tables used after this thread's storage was torn down";

void run_hooks(WidgetKey widget, const RemovalCall& call) {
  auto* cell = HookSlot::try_get();
  if (cell == nullptr) return;
  std::vector<WidgetRemovedHook> copy = *cell->read();  // released before any hook runs
  for (WidgetRemovedHook& hook : copy) {
    (*hook)(widget, call);
    hook.reset();  // each copied share goes after its call
  }
}

constinit zun::SetOnce<WidgetTracker> g_tracker;

}  // namespace

void append_widget_removed_hook(WidgetRemovedHook hook) {
  auto* cell = HookSlot::get();
  if (cell == nullptr) zun::panic(kTornDown);
  if (hook) cell->write()->push_back(std::move(hook));
}

void run_widget_removed_hooks(WidgetKey widget, std::source_location where) {
  if (HookSlot::state() == zun::SlotState::kDestroyed) zun::panic(kTornDown);
  run_hooks(widget, RemovalCall{where, false});
}

void run_widget_finalized_hooks(WidgetKey widget) {
  run_hooks(widget, RemovalCall{std::source_location::current(), true});
}

bool widget_tables_torn_down() noexcept {
  return HookSlot::state() == zun::SlotState::kDestroyed;
}

void install_widget_tracker(WidgetTracker tracker) {
  if (tracker != nullptr) g_tracker.set(tracker);
}

namespace detail {

void track_widget(WidgetKey widget) {
  if (const WidgetTracker* tracker = g_tracker.get()) (*tracker)(widget);
}

void borrow_conflict(bool exclusive_wanted, const std::source_location& where) {
  // An exclusive borrow fails on any borrow ("already borrowed"); a shared one on a writer.
  zun::panic(fmt::format("{}: widget table at {}:{}",
                         exclusive_wanted ? zun::kAlreadyBorrowed : zun::kAlreadyMutablyBorrowed,
                         where.file_name(), where.line()));
}

}  // namespace detail

}  // namespace zun_spec
