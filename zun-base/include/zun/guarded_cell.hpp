#pragma once

// zun::GuardedCell<T>: a value with a borrow word, for state that belongs to one thread and must
// not be re-entered. The word is 0 when free, -1 while one writer holds it, n > 0 while n readers
// hold it. A conflicting take is a broken rule of the caller and panics; the try_ forms answer
// nothing instead. Guards release on destruction, also while a panic unwinds.
//
// Never call out (callbacks, effects, handlers, the toolkit) while holding a guard: copy what is
// needed, release, then call. The toolkit re-enters synchronously.

#include <cstdint>
#include <optional>
#include <utility>

#include <zun/panic.hpp>

namespace zun {

inline constexpr const char* kAlreadyBorrowed = "already borrowed";
inline constexpr const char* kAlreadyMutablyBorrowed = "already mutably borrowed";

template <class T>
class GuardedCell {
 public:
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard() { release(); }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }
    void release() noexcept {
      if (cell_) std::exchange(cell_, nullptr)->word_ -= 1;
    }

   private:
    friend class GuardedCell;
    explicit ReadGuard(const GuardedCell* c) : cell_(c) {}
    const GuardedCell* cell_;
  };

  class WriteGuard {
   public:
    WriteGuard(WriteGuard&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() { release(); }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }
    void release() noexcept {
      if (cell_) std::exchange(cell_, nullptr)->word_ = 0;
    }

   private:
    friend class GuardedCell;
    explicit WriteGuard(GuardedCell* c) : cell_(c) {}
    GuardedCell* cell_;
  };

  GuardedCell() = default;
  template <class... A>
  explicit GuardedCell(std::in_place_t, A&&... a) : value_(std::forward<A>(a)...) {}
  explicit GuardedCell(T value) : value_(std::move(value)) {}

  // Panic texts for a conflicting take; the defaults are the framework's standard ones.
  void set_conflict_texts(const char* read_while_written, const char* write_while_borrowed) {
    read_conflict_ = read_while_written;
    write_conflict_ = write_while_borrowed;
  }

  ReadGuard read() const {
    if (word_ < 0) panic(read_conflict_);
    word_ += 1;
    return ReadGuard(this);
  }
  WriteGuard write() {
    if (word_ != 0) panic(write_conflict_);
    word_ = -1;
    return WriteGuard(this);
  }
  std::optional<ReadGuard> try_read() const {
    if (word_ < 0) return std::nullopt;
    word_ += 1;
    return ReadGuard(this);
  }
  std::optional<WriteGuard> try_write() {
    if (word_ != 0) return std::nullopt;
    word_ = -1;
    return WriteGuard(this);
  }

  // The borrow word: 0 free, -1 written, n readers.
  std::int32_t borrow_state() const noexcept { return word_; }

 private:
  T value_{};
  mutable std::int32_t word_ = 0;
  const char* read_conflict_ = kAlreadyMutablyBorrowed;
  const char* write_conflict_ = kAlreadyBorrowed;
};

}  // namespace zun
