#pragma once

// A per-thread value, built on first use and destroyed at thread exit without running user code.
// A trivially destructible state byte beside it stays readable during and after that destruction,
// so late callers (exit handlers, destructors of other thread-locals) get a neutral answer instead
// of touching a dead object; the value is never built again on that thread.
//
//   struct Tables { ... };
//   Tables* t = zun::ThreadSlot<Tables>::get();   // null once the thread's value is gone
//
// Two slots of one type need distinct tags: ThreadSlot<std::vector<int>, struct HooksTag>.

#include <cstdint>

namespace zun {

enum class SlotState : std::uint8_t { kNeverBuilt, kAlive, kDestroyed };

template <class T, class Tag = T>
class ThreadSlot {
 public:
  // The thread's value, built now if it never was; null once it has been destroyed.
  static T* get() {
    if (state_ == SlotState::kDestroyed) return nullptr;
    thread_local Holder holder;
    return &holder.value;
  }

  // The thread's value only if it is alive; never builds it.
  static T* try_get() noexcept { return state_ == SlotState::kAlive ? get() : nullptr; }

  static SlotState state() noexcept { return state_; }

 private:
  static inline thread_local SlotState state_ = SlotState::kNeverBuilt;

  struct Holder {
    T value{};
    Holder() { state_ = SlotState::kAlive; }
    ~Holder() { state_ = SlotState::kDestroyed; }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
  };
};

}  // namespace zun
