// The delay future of local tasks.

#include <cstdint>
#include <memory>
#include <utility>

#include <zun_reactive/sleep.hpp>

namespace zun_reactive {

SleepFuture::SleepFuture(std::uint32_t delay_ms)
    : shared_(std::make_shared<WakeState>()), delay_ms_(delay_ms) {}

SleepFuture::SleepFuture(SleepFuture&& other) noexcept
    : shared_(std::move(other.shared_)),
      delay_ms_(other.delay_ms_),
      posted_(std::exchange(other.posted_, false)),
      task_(other.task_) {}

SleepFuture::~SleepFuture() {
  if (posted_ && !shared_->fired()) withdraw_delayed(task_);
}

Poll SleepFuture::poll(TaskContext& cx) {
  if (shared_->fired()) return Poll::kReady;
  shared_->set_waker([waker = cx.waker] { waker.wake(); });
  if (!posted_) {
    task_ = post_delayed_wake(delay_ms_, shared_);
    posted_ = true;  // after the hand-over: a refused one is tried again by the next poll
  }
  return Poll::kPending;
}

}  // namespace zun_reactive
