#pragma once

// zun::SlotMap<T, Key>: a generational slot store. Keys are (index, version) pairs; a key is live
// while its slot's version equals the key's. Versions of occupied slots are odd, of vacant slots
// even, so a key with version 0 never names a value and serves as "none". Slot 0 is vacant for
// good, so the first value gets index 1. The most recently freed slot is reused first, with its
// version raised again: keys to the old value stay stale.
//
// Owner scopes, reactive nodes and tree nodes all live in stores of this kind.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <zun/panic.hpp>

namespace zun {

// A key with named fields; its u64 wire form (version in the high half) is written here once.
template <class Tag>
struct SlotKey {
  std::uint32_t version = 0;
  std::uint32_t index = 0;

  constexpr std::uint64_t to_u64() const noexcept {
    return (static_cast<std::uint64_t>(version) << 32) | index;
  }
  static constexpr SlotKey from_u64(std::uint64_t v) noexcept {
    return SlotKey{static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
  }
  // A key that can name a value (version odd); says nothing about whether it still does.
  constexpr bool is_some() const noexcept { return (version & 1u) != 0; }
  // One comparison of the whole key, not two of its fields.
  friend constexpr bool operator==(SlotKey a, SlotKey b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  }
};

inline constexpr const char* kInvalidSlotKey = "zun: invalid SlotMap key used";

template <class T, class Key = SlotKey<void>>
class SlotMap {
 public:
  using key_type = Key;
  static constexpr std::uint32_t kMaxSlots = 0xFFFFFFFFu;

  explicit SlotMap(std::uint32_t max_slots = kMaxSlots) : max_slots_(max_slots) {
    slots_.push_back(Slot{0, 0, std::nullopt});
  }
  SlotMap(const SlotMap&) = default;
  SlotMap& operator=(const SlotMap&) = default;
  // A moved-from store holds nothing, as its slots went with the move.
  SlotMap(SlotMap&& o) noexcept
      : slots_(std::move(o.slots_)),
        slot_count_(std::exchange(o.slot_count_, 0)),
        free_head_(std::exchange(o.free_head_, 0)),
        len_(std::exchange(o.len_, 0)),
        max_slots_(o.max_slots_) {}
  SlotMap& operator=(SlotMap&& o) noexcept {
    slots_ = std::move(o.slots_);
    slot_count_ = std::exchange(o.slot_count_, 0);
    free_head_ = std::exchange(o.free_head_, 0);
    len_ = std::exchange(o.len_, 0);
    max_slots_ = o.max_slots_;
    return *this;
  }

  Key insert(T value) {
    std::uint32_t idx = free_head_;
    if (idx < slot_count_) {
      Slot& s = slots_[idx];
      free_head_ = s.next_free;
      s.version |= 1u;
      s.value.emplace(std::move(value));
      ++len_;
      return make_key(idx, s.version);
    }
    if (slots_.size() >= max_slots_) panic("zun: SlotMap cannot grow beyond its slot limit");
    idx = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{1, 0, std::optional<T>(std::move(value))});
    slot_count_ = idx + 1;
    free_head_ = idx + 1;
    ++len_;
    return make_key(idx, 1);
  }

  // Removes and returns the value; a stale key answers none and changes nothing.
  std::optional<T> remove(Key key) {
    if (!contains(key)) return std::nullopt;
    Slot& s = slots_[key.index];
    std::optional<T> out(std::move(s.value));
    s.value.reset();
    --len_;
    if (s.version == 0xFFFFFFFFu) {
      // The version would wrap to a value an old key could still hold: retire the slot.
      s.version = 0xFFFFFFFEu;
      return out;
    }
    s.version += 1;
    s.next_free = free_head_;
    free_head_ = key.index;
    return out;
  }

  bool contains(Key key) const noexcept {
    return key.index < slot_count_ && slots_[key.index].version == key.version &&
           (key.version & 1u) != 0;
  }

  T* get(Key key) noexcept { return contains(key) ? &*slots_[key.index].value : nullptr; }
  const T* get(Key key) const noexcept {
    return contains(key) ? &*slots_[key.index].value : nullptr;
  }

  // Access to a key the caller has just validated or created; a stale key is a broken rule.
  T& at(Key key) {
    if (!contains(key)) panic(kInvalidSlotKey);
    return *slots_[key.index].value;
  }
  const T& at(Key key) const {
    if (!contains(key)) panic(kInvalidSlotKey);
    return *slots_[key.index].value;
  }

  std::uint32_t size() const noexcept { return len_; }
  bool empty() const noexcept { return len_ == 0; }

  // Calls f(key, value) for every occupied slot, in slot order.
  template <class F>
  void for_each(F&& f) {
    for (std::uint32_t i = 1; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      if (s.value) f(make_key(i, s.version), *s.value);
    }
  }

 private:
  struct Slot {
    std::uint32_t version;
    std::uint32_t next_free;
    std::optional<T> value;
  };

  static Key make_key(std::uint32_t index, std::uint32_t version) {
    Key k{};
    k.index = index;
    k.version = version;
    return k;
  }

  std::vector<Slot> slots_;
  std::uint32_t slot_count_ = 1;  // slots_.size(), kept apart for the cheap bounds check
  std::uint32_t free_head_ = 1;
  std::uint32_t len_ = 0;
  std::uint32_t max_slots_;
};

}  // namespace zun

// Keys hash by their wire form, so maps keyed by them need no hasher of their own.
template <class Tag>
struct std::hash<zun::SlotKey<Tag>> {
  std::size_t operator()(zun::SlotKey<Tag> key) const noexcept {
    return std::hash<std::uint64_t>{}(key.to_u64());
  }
};
