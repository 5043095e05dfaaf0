#pragma once

// Shared value types of menus and views. TextValue is a text that is either fixed or live: a live
// text calls its callback on every read, and the signals the callback reads are tracked by
// whatever reactive computation is running, so a title built from a live text follows them (a
// localized title follows the interface language).

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <zun/unique_function.hpp>

namespace zun_core {

class TextValue {
 public:
  using Live = zun::SharedFn<std::string()>;

  // The empty fixed text.
  TextValue() = default;
  TextValue(std::string fixed) : value_(std::move(fixed)) {}
  TextValue(const char* fixed) : value_(std::string(fixed)) {}
  // A live text; a null callback reads as the empty text.
  static TextValue live(Live callback) {
    TextValue t;
    t.value_ = std::move(callback);
    return t;
  }

  bool is_live() const noexcept { return std::holds_alternative<Live>(value_); }

  // The current text: a copy of a fixed text, or the callback's result (its reads tracked).
  std::string get() const;
  // The same without subscribing the running computation to what the callback reads.
  std::string get_untracked() const;

 private:
  std::variant<std::string, Live> value_;
};

}  // namespace zun_core
