#include <glib.h>

#include <zun_core/event_pump.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_toolkit_gtk {

namespace {

// One per scheduled source: owned by the source and freed by its destroy notification, which
// also drops a callable that never ran.
struct ScheduledCallable {
  zun::UniqueFunction<void()> callable;
};

// The source's dispatch: takes the callable out of its record and runs it.
gboolean run_once_callable(gpointer data) {
  return zun_process::ffi_guard([data]() -> gboolean {
    auto* record = static_cast<ScheduledCallable*>(data);
    // Taken out before it runs, so it runs at most once even if the loop re-enters here.
    zun::UniqueFunction<void()> callable = std::move(record->callable);
    if (callable) callable.call_once();
    return G_SOURCE_REMOVE;
  });
}

void destroy_record(gpointer data) {
  zun_process::ffi_guard([data] { delete static_cast<ScheduledCallable*>(data); });
}

}  // namespace

std::uint32_t idle_once(zun::UniqueFunction<void()> callable, int priority) {
  auto* record = new ScheduledCallable{std::move(callable)};
  return g_idle_add_full(priority, run_once_callable, record, destroy_record);
}

std::uint32_t timeout_add(std::uint32_t delay_ms, zun::UniqueFunction<void()> callable) {
  auto* record = new ScheduledCallable{std::move(callable)};
  return g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_once_callable, record,
                            destroy_record);
}

zun_reactive::MainPoster main_poster() {
  return std::make_shared<std::function<void(zun_reactive::Task)>>([](zun_reactive::Task task) {
    idle_once(
        [task = std::move(task)]() mutable { zun_core::tree::run_or_defer(std::move(task)); });
  });
}

zun_reactive::DelayedPoster delayed_poster() {
  return std::make_shared<
      std::function<zun_reactive::DelayedCancel(std::uint32_t, zun_reactive::Task)>>(
      [](std::uint32_t delay_ms, zun_reactive::Task task) -> zun_reactive::DelayedCancel {
        const std::uint32_t source = timeout_add(delay_ms, std::move(task));
        // Called only while the source has not run, so it is still on the loop.
        return [source] { g_source_remove(source); };
      });
}

namespace {

class MainLoopClock final : public LoopClock {
 public:
  std::uint32_t start_timer(std::uint32_t delay_ms, zun::UniqueFunction<void()> fire) override {
    return timeout_add(delay_ms, std::move(fire));
  }
  // Its owner calls it only for a timer that has not fired, so the source is still on the loop.
  void cancel_timer(std::uint32_t id) override { g_source_remove(id); }
  void post_idle(zun::UniqueFunction<void()> run) override {
    idle_once(std::move(run), kPriorityIdle);
  }
};

}  // namespace

std::shared_ptr<LoopClock> main_loop_clock() {
  // Never destroyed: timers may still be cancelled during exit.
  static const auto* clock = new std::shared_ptr<LoopClock>(std::make_shared<MainLoopClock>());
  return *clock;
}

void install_posters() {
  zun_reactive::install_main_poster(main_poster());
  zun_reactive::install_delayed_poster(delayed_poster());
}

}  // namespace zun_toolkit_gtk
