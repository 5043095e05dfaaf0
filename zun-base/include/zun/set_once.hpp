#pragma once

// A process-wide slot that is set at most once and then read from any thread without locking.
// The first value wins; later ones are dropped. The stored value is never destroyed: readers may
// still use it while the process exits (exit handlers, late posts from other threads).
//
//   constinit zun::SetOnce<Poster> g_poster;
//   g_poster.set(make_poster());      // true only for the first call
//   if (Poster* p = g_poster.get()) (*p)(task);

#include <atomic>
#include <mutex>
#include <utility>

namespace zun {

template <class T>
class SetOnce {
 public:
  constexpr SetOnce() noexcept = default;
  SetOnce(const SetOnce&) = delete;
  SetOnce& operator=(const SetOnce&) = delete;

  // Stores `value` if nothing was stored yet; answers whether this call stored it.
  bool set(T value) {
    bool stored = false;
    std::call_once(once_, [&] {
      value_.store(new T(std::move(value)), std::memory_order_release);
      stored = true;
    });
    return stored;
  }

  // The stored value, or null before the first set.
  T* get() const noexcept { return value_.load(std::memory_order_acquire); }
  bool is_set() const noexcept { return get() != nullptr; }

 private:
  std::once_flag once_;
  std::atomic<T*> value_{nullptr};
};

}  // namespace zun
