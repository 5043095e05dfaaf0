#pragma once

// A one-shot reply slot: a sender that delivers one value and a receiver that a local task
// awaits. A sender destroyed without sending closes the slot, and the receiver sees that
// (ReplyDropped) instead of waiting forever: a channel reset that drops its pending calls, or a
// job that never ran, wakes whoever waits on them.
//
//   auto [tx, rx] = zun::reply_slot<Json>();
//   pending.emplace(id, std::move(tx));
//   auto reply = co_await std::move(rx);  // zun::Result<Json, zun::ReplyDropped>
//
// The two ends may live on different threads (a blocking job delivers from a pool thread); the
// slot's state sits behind a mutex, and the receiver's waker is called after it was released.
// A thread that is not a local task (the automation server waiting for the UI thread) blocks on
// the receiver with wait_for instead of polling it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <zun/panic.hpp>
#include <zun/result.hpp>
#include <zun_reactive/future.hpp>

namespace zun {

// The sender went away without sending.
struct ReplyDropped {
  friend bool operator==(const ReplyDropped&, const ReplyDropped&) = default;
};

namespace detail {
template <class T>
struct ReplyState {
  std::mutex mutex;
  std::condition_variable answered;  // for receivers blocked in wait_for
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  std::optional<zun_reactive::Waker> waker;
};
}  // namespace detail

template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ReplySender() { close(); }

  // Delivers the value and wakes the receiver. Answers false (the value is dropped) when the
  // receiver is gone. The sender is used up either way.
  bool send(T value) && {
    std::shared_ptr<detail::ReplyState<T>> state = std::move(state_);
    if (!state) zun::panic("zun: send on a reply slot that was already used");
    std::optional<zun_reactive::Waker> waker;
    {
      std::lock_guard lock(state->mutex);
      if (state->receiver_gone) return false;
      state->value.emplace(std::move(value));
      state->sender_gone = true;
      waker = std::exchange(state->waker, std::nullopt);
    }
    state->answered.notify_all();
    if (waker) waker->wake();
    return true;
  }

  // Whether a receiver may still take a value.
  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_gone;
  }

 private:
  void close() {
    std::shared_ptr<detail::ReplyState<T>> state = std::move(state_);
    if (!state) return;
    std::optional<zun_reactive::Waker> waker;
    {
      std::lock_guard lock(state->mutex);
      state->sender_gone = true;
      waker = std::exchange(state->waker, std::nullopt);
    }
    state->answered.notify_all();
    if (waker) waker->wake();
  }

  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ReplyReceiver() { close(); }

  // Ready with the value, or with ReplyDropped once the sender went away without one; pending
  // (the waker stored) while neither happened. One answer only: a poll after it is a broken rule.
  std::optional<Result<T, ReplyDropped>> poll(zun_reactive::TaskContext& cx) {
    if (!state_) zun::panic("zun: a reply slot was polled after it answered");
    std::optional<Result<T, ReplyDropped>> answer;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->value) {
        answer.emplace(Ok(std::move(*state_->value)));
        state_->value.reset();
      } else if (state_->sender_gone) {
        answer.emplace(Err(ReplyDropped{}));
      } else {
        state_->waker = cx.waker;
        return std::nullopt;
      }
    }
    close();
    return answer;
  }

  // Blocks the calling thread until the value arrives or the sender goes away without one (the
  // same one answer as poll), or until the time-out passes: then none, and the receiver is still
  // waiting for its answer. Not for local tasks, which must not block the UI thread.
  std::optional<Result<T, ReplyDropped>> wait_for(std::chrono::steady_clock::duration timeout) {
    if (!state_) zun::panic("zun: a reply slot was polled after it answered");
    std::optional<Result<T, ReplyDropped>> answer;
    {
      std::unique_lock lock(state_->mutex);
      if (!state_->answered.wait_for(lock, timeout,
                                     [&] { return state_->value || state_->sender_gone; }))
        return std::nullopt;
      if (state_->value) {
        answer.emplace(Ok(std::move(*state_->value)));
        state_->value.reset();
      } else {
        answer.emplace(Err(ReplyDropped{}));
      }
    }
    close();
    return answer;
  }

 private:
  void close() {
    std::shared_ptr<detail::ReplyState<T>> state = std::move(state_);
    if (!state) return;
    std::optional<T> unread;
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
    state->waker.reset();
    unread = std::move(state->value);
    state->value.reset();
    // `unread` is destroyed after the lock is released (declared before it).
  }

  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_slot() {
  auto state = std::make_shared<detail::ReplyState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace zun
