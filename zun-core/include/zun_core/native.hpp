#pragma once

// What the framework holds of the toolkit: opaque, reference-counted widget handles, and the
// type-erased change records it hands to widget updates.

#include <any>
#include <utility>

namespace zun_core {

// How a toolkit takes and drops references on its native objects (for GTK: g_object_ref and
// g_object_unref). The table must outlive every handle that uses it.
struct WidgetRefOps {
  void (*ref)(void* object) noexcept;
  void (*unref)(void* object) noexcept;
};

// An owned reference to a native widget, or none. Copying takes a new reference, destruction
// drops one. Two handles are equal when they name the same native object.
class Widget {
 public:
  Widget() noexcept = default;

  // Takes over one reference that the caller owns.
  static Widget adopt(void* object, const WidgetRefOps* ops) noexcept {
    Widget w;
    if (object && ops) {
      w.object_ = object;
      w.ops_ = ops;
    }
    return w;
  }
  // Takes a new reference of its own.
  static Widget retain(void* object, const WidgetRefOps* ops) noexcept {
    if (object && ops) ops->ref(object);
    return adopt(object, ops);
  }

  Widget(const Widget& other) noexcept : object_(other.object_), ops_(other.ops_) {
    if (object_) ops_->ref(object_);
  }
  Widget(Widget&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), ops_(std::exchange(other.ops_, nullptr)) {}
  Widget& operator=(Widget other) noexcept {
    std::swap(object_, other.object_);
    std::swap(ops_, other.ops_);
    return *this;
  }
  ~Widget() { reset(); }

  // Drops the reference; the handle names nothing afterwards.
  void reset() noexcept {
    if (object_) std::exchange(ops_, nullptr)->unref(std::exchange(object_, nullptr));
  }

  void* get() const noexcept { return object_; }
  const WidgetRefOps* ops() const noexcept { return ops_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  friend bool operator==(const Widget& a, const Widget& b) noexcept {
    return a.object_ == b.object_;
  }

 private:
  void* object_ = nullptr;
  const WidgetRefOps* ops_ = nullptr;
};

// A change record for a widget (props, piece updates), type-erased: the receiver asks for its
// type and takes out the record it expects.
using PieceUpdate = std::any;

}  // namespace zun_core
