#pragma once

// What the wire format's sources share: the byte writer and the bounds-checked reader, alignment
// and byte order, the signature parser and the entry points of marshalling and unmarshalling.
// Private to the bus client.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <zun_platform_linux/dbus.hpp>

namespace zun_platform_linux::dbus::wire {

inline DbusError protocol(std::string text) {
  return DbusError::Protocol{std::move(text)};
}

inline zun::Err<DbusError> fail(std::string text) {
  return zun::Err(protocol(std::move(text)));
}

inline std::size_t alignment_of(char code) noexcept {
  switch (code) {
    case '(':
    case '{':
    case 'd':
    case 't':
    case 'x':
      return 8;
    case 'a':
    case 'b':
    case 'h':
    case 'i':
    case 'o':
    case 's':
    case 'u':
      return 4;
    case 'n':
    case 'q':
      return 2;
    default:
      return 1;
  }
}

template <class U>
U byte_swap(U value) noexcept {
  if constexpr (sizeof(U) == 1) {
    return value;
  } else if constexpr (sizeof(U) == 2) {
    return static_cast<U>(__builtin_bswap16(value));
  } else if constexpr (sizeof(U) == 4) {
    return static_cast<U>(__builtin_bswap32(value));
  } else {
    return static_cast<U>(__builtin_bswap64(value));
  }
}

// How many arrays and structs enclose a type within its signature.
struct Nesting {
  unsigned arrays = 0;
  unsigned structs = 0;
};

class Writer {
 public:
  explicit Writer(MarshalBuffer& buffer)
      : out_(buffer.bytes), big_(buffer.order == ByteOrder::Big) {}

  void pad(std::size_t align) {
    const std::size_t size = out_.size();
    out_.resize((size + align - 1) / align * align, 0);
  }
  template <class U>
  void put(U value) {
    pad(sizeof(U));
    const std::size_t at = out_.size();
    out_.resize(at + sizeof(U));
    put_at(at, value);
  }
  template <class U>
  void put_at(std::size_t at, U value) {
    if (big_ != (std::endian::native == std::endian::big)) value = byte_swap(value);
    std::memcpy(out_.data() + at, &value, sizeof(U));
  }
  void bytes(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
  void byte(std::uint8_t b) { out_.push_back(b); }
  std::size_t size() const noexcept { return out_.size(); }

 private:
  std::vector<std::uint8_t>& out_;
  bool big_;
};

class Reader {
 public:
  explicit Reader(MessageReader& r) : r_(r) {}

  DbusResult<void> pad(std::size_t align) {
    const std::size_t to = (r_.position + align - 1) / align * align;
    if (to > r_.data.size()) return fail("message truncated in padding");
    for (std::size_t i = r_.position; i < to; ++i)
      if (r_.data[i] != 0) return fail("padding is not zero");
    r_.position = to;
    return zun::Ok();
  }
  // Checks that n more bytes are there.
  DbusResult<void> need(std::size_t n) const {
    if (n > r_.data.size() - r_.position) return fail("message truncated");
    return zun::Ok();
  }
  template <class U>
  DbusResult<U> get() {
    if (auto ok = pad(sizeof(U)); !ok) return zun::Err(std::move(ok).error());
    if (auto ok = need(sizeof(U)); !ok) return zun::Err(std::move(ok).error());
    U v;
    std::memcpy(&v, r_.data.data() + r_.position, sizeof(U));
    if ((r_.order == ByteOrder::Big) != (std::endian::native == std::endian::big)) v = byte_swap(v);
    r_.position += sizeof(U);
    return zun::Ok(v);
  }
  std::string_view take(std::size_t n) {
    const auto* p = reinterpret_cast<const char*>(r_.data.data() + r_.position);
    r_.position += n;
    return {p, n};
  }
  std::uint8_t peek() const { return r_.data[r_.position]; }
  std::size_t position() const noexcept { return r_.position; }
  std::size_t size() const noexcept { return r_.data.size(); }

  // What the values read may take in memory, about: each value its size, each box (of a variant
  // or a dict entry) one value more, texts and byte arrays their bytes.
  void limit_values(std::size_t bytes) noexcept { budget_ = bytes; }
  DbusResult<void> spend(std::size_t bytes) {
    if (bytes > budget_) return fail("message values would take too much memory");
    budget_ -= bytes;
    return zun::Ok();
  }
  // How many more values the budget holds.
  std::size_t affordable_values() const noexcept { return budget_ / sizeof(Value); }

 private:
  MessageReader& r_;
  std::size_t budget_ = std::numeric_limits<std::size_t>::max();
};

#define ZUN_TRY_ASSIGN(var, expr)                                      \
  auto var##_result = (expr);                                          \
  if (!var##_result) return zun::Err(std::move(var##_result).error()); \
  auto var = std::move(var##_result).value()

// Parses one complete type at the head of `text` and gives its length.
DbusResult<std::size_t> parse_type(std::string_view text, unsigned depth, Nesting nesting);

// Whether every dict entry in the signature stands directly after an "a". From `from` on: an
// array's element signature may itself be a dict entry.
DbusResult<void> check_dict_entries(std::string_view signature, std::size_t from);

// Appends the signature of `value` to `out`.
void append_signature(std::string& out, const Value& value);

// Writes `value`; `array_item` lets it be a dict entry.
DbusResult<void> marshal(Writer& w, const Value& value, unsigned depth, bool array_item,
                         Nesting nesting);

// Reads one value of the single complete type `type`.
DbusResult<Value> unmarshal(Reader& r, std::string_view type, unsigned depth);

}  // namespace zun_platform_linux::dbus::wire
