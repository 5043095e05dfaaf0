#pragma once

// How work from anywhere reaches the GTK main loop: one-shot callables scheduled as GLib idle and
// timeout sources on the default main context, and the reactive runtime's main-thread and delayed
// posters built on them. Scheduling is safe from any thread; the callable always runs on the
// thread that runs the default main context, the GTK main thread, inside the FFI guard.

#include <cstdint>
#include <memory>

#include <zun/unique_function.hpp>
#include <zun_reactive/poster.hpp>

namespace zun_toolkit_gtk {

// GLib's G_PRIORITY_DEFAULT and G_PRIORITY_DEFAULT_IDLE: posted work runs at the first,
// follow-ups that must wait for layout or the end of a GTK emission at the second.
inline constexpr int kPriorityDefault = 0;
inline constexpr int kPriorityIdle = 200;

// Runs the callable once on the main loop as an idle source, by default at G_PRIORITY_DEFAULT, so
// posted work runs in posting order ahead of redraws and idle-priority work. The callable is
// destroyed after it ran, or unrun with the source when the loop removes it first. Answers the
// source id.
std::uint32_t idle_once(zun::UniqueFunction<void()> callable, int priority = kPriorityDefault);

// Runs the callable once on the main loop after the delay, at G_PRIORITY_DEFAULT; the same
// ownership as idle_once. Answers the source id.
std::uint32_t timeout_add(std::uint32_t delay_ms, zun::UniqueFunction<void()> callable);

// Timers and idle work as a value, so that code whose timing matters can run on a test's fake
// clock instead of the main loop.
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  // Runs the callable once after the delay; answers a non-zero id for cancel_timer.
  virtual std::uint32_t start_timer(std::uint32_t delay_ms, zun::UniqueFunction<void()> fire) = 0;
  // Cancels a timer that has not fired yet.
  virtual void cancel_timer(std::uint32_t id) = 0;
  // Runs the callable once at idle priority (kPriorityIdle).
  virtual void post_idle(zun::UniqueFunction<void()> run) = 0;
};

// The default main context's timeouts (timeout_add) and idle sources (idle_once).
std::shared_ptr<LoopClock> main_loop_clock();

// The backend's posters: the main-thread poster hands each task to idle_once, which hands it to
// zun_core::tree::run_or_defer (so a task that finds a tree call in progress waits for its end);
// the delayed poster hands the delay and the task to timeout_add, and answers a cancel that
// removes that source.
zun_reactive::MainPoster main_poster();
zun_reactive::DelayedPoster delayed_poster();

// Installs both into the reactive runtime's process-wide slots (the first installation wins).
// The launch code calls it before the GTK application runs.
void install_posters();

}  // namespace zun_toolkit_gtk
