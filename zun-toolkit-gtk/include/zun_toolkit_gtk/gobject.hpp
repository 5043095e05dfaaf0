#pragma once

// Owning holders for GObject references: GRef<T> owns one strong reference, WeakRef<T> one
// separately allocated weak reference. Both are copyable, so they can be per-widget table values:
// copying a GRef takes a new reference; copying a WeakRef makes a fresh weak reference to the
// same object (never a copy of the old one).

#include <memory>
#include <utility>

#include <glib-object.h>

namespace zun_toolkit_gtk {

template <class T>
class GRef {
 public:
  GRef() noexcept = default;
  GRef(std::nullptr_t) noexcept {}

  // Takes over a reference the caller owns (a floating one is sunk first).
  static GRef adopt(T* object) noexcept {
    GRef r;
    if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
    r.object_ = object;
    return r;
  }
  // Takes a new reference of its own; a floating reference stays floating and the caller's.
  static GRef retain(T* object) noexcept {
    GRef r;
    if (object != nullptr) r.object_ = static_cast<T*>(g_object_ref(object));
    return r;
  }

  GRef(const GRef& o) noexcept : object_(o.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GRef(GRef&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(object_, o.object_);
    return *this;
  }
  ~GRef() { reset(); }

  void reset() noexcept {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }
  // Gives up the reference to the caller.
  [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  friend bool operator==(const GRef& a, const GRef& b) noexcept { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

template <class T>
class WeakRef {
 public:
  WeakRef() noexcept = default;
  explicit WeakRef(T* object) : ref_(new GWeakRef) { g_weak_ref_init(ref_.get(), object); }
  WeakRef(const WeakRef& o) : WeakRef() {
    if (o.ref_) *this = WeakRef(o.upgrade().get());
  }
  WeakRef(WeakRef&&) noexcept = default;
  WeakRef& operator=(WeakRef o) noexcept {
    std::swap(ref_, o.ref_);
    return *this;
  }
  ~WeakRef() = default;

  // A strong reference to the object while it is alive, else none.
  GRef<T> upgrade() const {
    if (!ref_) return {};
    return GRef<T>::adopt(static_cast<T*>(g_weak_ref_get(ref_.get())));
  }
  bool empty() const noexcept { return !ref_; }

 private:
  struct Clear {
    void operator()(GWeakRef* r) const noexcept {
      g_weak_ref_clear(r);
      delete r;
    }
  };
  std::unique_ptr<GWeakRef, Clear> ref_;
};

}  // namespace zun_toolkit_gtk
