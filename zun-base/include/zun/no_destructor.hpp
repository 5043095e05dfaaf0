#pragma once

// A value that is built once and never destroyed, for function-local statics that must stay
// usable while the process exits (exit handlers, other threads still running):
//
//   Registry& registry() {
//     static zun::NoDestructor<Registry> r;
//     return *r;
//   }
//
// The storage lives inside the static itself, so no heap cell is leaked either.

#include <new>
#include <utility>

namespace zun {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;  // the value is deliberately never destroyed

  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() noexcept { return *get(); }
  const T& operator*() const noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  const T* operator->() const noexcept { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace zun
