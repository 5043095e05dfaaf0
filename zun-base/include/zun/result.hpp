/*
 * Keeps a success or a failure in one object and makes the caller find out which before using it.
 * A function returns Ok or Err, and the converting constructors turn that wrapper into the
 * matching side of the Result. The accessors check the side first and panic on the wrong one,
 * while map carries a success onward and copies or moves an error through untouched. The void
 * specialization follows the same protocol but stores just an optional error.
 */
#pragma once

// zun::Result<T, E>: the value of an operation that can fail, or the error it failed with.
//
//   zun::Result<int, std::string> parse(std::string_view s) {
//     if (s.empty()) return zun::Err(std::string("empty"));
//     return zun::Ok(42);
//   }
//
// Errors that cross the page boundary or the automation wire are values of E, never exceptions.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <zun/panic.hpp>

namespace zun {

template <class T>
struct Ok {
  T value;
};
template <>
struct Ok<void> {};
// With no argument there is nothing to deduce T from, so this guide makes a bare Ok() mean
// Ok<void>.
Ok()->Ok<void>;
template <class T>
Ok(T) -> Ok<T>;

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit, so a function can return Ok(42), an Ok<int>, as a Result<long, E>. Building by index
  // rather than by type keeps the sides apart even when T and E are the same type.
  template <class U>
  requires std::is_constructible_v<T, U&&> Result(Ok<U> ok)
      : v_(std::in_place_index<0>, std::move(ok.value)) {}
  template <class U>
  requires std::is_constructible_v<E, U&&> Result(Err<U> err)
      : v_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & {
    check_ok();
    return *std::get_if<0>(&v_);
  }
  const T& value() const& {
    check_ok();
    return *std::get_if<0>(&v_);
  }
  // The reference points into this Result, so move the value out before a temporary Result ends.
  T&& value() && {
    check_ok();
    return std::move(*std::get_if<0>(&v_));
  }
  E& error() & {
    check_err();
    return *std::get_if<1>(&v_);
  }
  const E& error() const& {
    check_err();
    return *std::get_if<1>(&v_);
  }
  E&& error() && {
    check_err();
    return std::move(*std::get_if<1>(&v_));
  }

  // Copies the stored value; the fallback is converted to T only when an error is held.
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? *std::get_if<0>(&v_) : static_cast<T>(std::forward<U>(fallback));
  }

  // Applies f to the value; an error passes through unchanged.
  template <class F>
  auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>, E> {
    using U = std::invoke_result_t<F, const T&>;
    if (!ok()) return Err<E>{error()};
    // A void call cannot initialize Ok<U>, so f runs as a statement and an empty Ok follows.
    if constexpr (std::is_void_v<U>) {
      std::forward<F>(f)(value());
      return Ok<void>{};
    } else {
      return Ok<U>{std::forward<F>(f)(value())};
    }
  }
  template <class F>
  auto map(F&& f) && -> Result<std::invoke_result_t<F, T&&>, E> {
    using U = std::invoke_result_t<F, T&&>;
    // Selects the rvalue error(), so a move-only E passes through as well.
    if (!ok()) return Err<E>{std::move(*this).error()};
    if constexpr (std::is_void_v<U>) {
      std::forward<F>(f)(std::move(*this).value());
      return Ok<void>{};
    } else {
      return Ok<U>{std::forward<F>(f)(std::move(*this).value())};
    }
  }

  // The variant compares the index first: in a Result<int, int>, Ok(1) and Err(1) differ.
  friend bool operator==(const Result& a, const Result& b) = default;

 private:
  void check_ok() const {
    if (!ok()) panic("zun: value() called on a Result that holds an error");
  }
  void check_err() const {
    if (ok()) panic("zun: error() called on a Result that holds a value");
  }

  std::variant<T, E> v_;
};

// A Result without a value: success or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result(Ok<void>) {}
  template <class U>
  requires std::is_constructible_v<E, U&&> Result(Err<U> err)
      : error_(std::in_place, std::move(err.error)) {}

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  void value() const {
    if (error_) panic("zun: value() called on a Result that holds an error");
  }
  const E& error() const& {
    if (!error_) panic("zun: error() called on a Result that holds a value");
    return *error_;
  }
  E&& error() && {
    if (!error_) panic("zun: error() called on a Result that holds a value");
    return std::move(*error_);
  }

  template <class F>
  auto map(F&& f) const -> Result<std::invoke_result_t<F>, E> {
    using U = std::invoke_result_t<F>;
    if (error_) return Err<E>{*error_};
    if constexpr (std::is_void_v<U>) {
      std::forward<F>(f)();
      return Ok<void>{};
    } else {
      return Ok<U>{std::forward<F>(f)()};
    }
  }

  friend bool operator==(const Result& a, const Result& b) = default;

 private:
  // Empty means success, so has_value() reads the opposite way round from ok().
  std::optional<E> error_;
};

}  // namespace zun
