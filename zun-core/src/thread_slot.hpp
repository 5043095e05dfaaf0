#pragma once

// A per-thread value, built on first use and destroyed at thread exit without running user code.
// A trivially destructible state byte beside it stays readable during and after that destruction,
// so late callers (exit handlers, destructors of other thread-locals) get a neutral answer instead
// of touching a dead object; the value is never built again.

#include <cstdint>

namespace zun_core::detail {

template <class T, class Tag = T>
class ThreadSlot {
 public:
  // The thread's value; null once it has been destroyed.
  static T* get() {
    if (state_ == kDestroyed) return nullptr;
    thread_local Holder holder;
    return &holder.value;
  }

 private:
  enum : std::uint8_t { kNeverBuilt, kAlive, kDestroyed };
  static inline thread_local std::uint8_t state_ = kNeverBuilt;

  struct Holder {
    T value{};
    Holder() { state_ = kAlive; }
    ~Holder() { state_ = kDestroyed; }
  };
};

}  // namespace zun_core::detail
