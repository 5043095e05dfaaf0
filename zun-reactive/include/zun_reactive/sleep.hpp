#pragma once

// SleepFuture: a local future that completes once a delay has passed on the UI thread's delayed
// poster. Nothing happens until its first poll, which starts the delay; so a delay of 0 completes
// on the next main-loop turn, never during the poll that started it (awaiting it yields once).
//
// The future and the posted delayed task share one WakeState: the task sets its fired flag and
// wakes the waker that the latest poll stored. Destroying the future before it fired withdraws
// the delayed task and its backend timer (a time-out that lost a race leaves nothing behind).

#include <cstdint>
#include <memory>

#include <zun_reactive/future.hpp>
#include <zun_reactive/poster.hpp>

namespace zun_reactive {

class SleepFuture final : public LocalFuture {
 public:
  explicit SleepFuture(std::uint32_t delay_ms);
  SleepFuture(SleepFuture&& other) noexcept;
  SleepFuture(const SleepFuture&) = delete;
  SleepFuture& operator=(const SleepFuture&) = delete;
  SleepFuture& operator=(SleepFuture&&) = delete;
  ~SleepFuture() override;

  // Ready once the delay has passed. Every poll stores the context's waker (dropping the one
  // before); the first also hands the shared state to post_delayed_wake, which panics when no
  // delayed poster is installed.
  Poll poll(TaskContext& cx) override;

  std::uint32_t delay_ms() const noexcept { return delay_ms_; }
  // Whether the delay was started (the first poll happened).
  bool posted() const noexcept { return posted_; }

 private:
  std::shared_ptr<WakeState> shared_;
  std::uint32_t delay_ms_;
  bool posted_ = false;
  std::uint64_t task_ = 0;  // the delayed task's id, once posted
};

}  // namespace zun_reactive
