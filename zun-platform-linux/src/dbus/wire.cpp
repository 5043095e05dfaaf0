// The D-Bus wire format: signatures, marshalling, the message header and stream framing.
//
// Everything written is little-endian; both byte orders are read. Every read is bounds-checked
// against the message's bytes, and the nesting, array and message limits hold in both
// directions. Dict entries stand only as array items: a signature with a dict entry anywhere
// else makes the bus daemon drop the connection. The reader refuses what the writer could not
// write back (padding that is not zero, header fields of the wrong type or missing, serial 0,
// bad names), so that every message read can be written again as it was.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include <errno.h>

#include <fmt/core.h>

#include <zun/text.hpp>
#include <zun_platform_linux/dbus.hpp>

namespace zun_platform_linux::dbus {

// Two empty arrays are equal only if their element signatures are, which matters because the
// signature is what gets written for them.
bool operator==(const Array& a, const Array& b) {
  return a.element_signature == b.element_signature && a.items == b.items;
}
bool operator==(const Struct& a, const Struct& b) {
  return a.fields == b.fields;
}

namespace {
// Compares the compact and the spelled-out form of a byte array, byte by byte, after signature and
// size have matched.
bool same_bytes(const ByteArray& bytes, const Array& array) {
  if (array.element_signature != "y" || array.items.size() != bytes.bytes.size()) return false;
  for (std::size_t i = 0; i < bytes.bytes.size(); ++i) {
    // An Array can be built with items that do not fit its signature, so each item is tested for
    // being a Byte; one that is not makes the two unequal.
    const Byte* b = array.items[i].get_if<Byte>();
    if (!b || b->value != bytes.bytes[i]) return false;
  }
  return true;
}
}  // namespace

// Equality follows the content and not the storage where bytes are concerned: bytes read from a
// message arrive as a ByteArray and still equal an Array of "y" built by a caller. Both orders of
// the operands are tried to keep the comparison symmetric.
bool operator==(const Value& a, const Value& b) {
  if (const auto* bytes = a.get_if<ByteArray>())
    if (const auto* array = b.get_if<Array>()) return same_bytes(*bytes, *array);
  if (const auto* bytes = b.get_if<ByteArray>())
    if (const auto* array = a.get_if<Array>()) return same_bytes(*bytes, *array);
  return a.storage == b.storage;
}

namespace {

// What is_basic_code accepts as a dict entry key: no container and no variant.
constexpr std::string_view kBasicCodes = "ybnqiuxtdsog";
// The type code of each alternative of Value, in order.
constexpr std::string_view kTypeCodes = "ybnqiuxtdsoga({va";

DbusError protocol(std::string text) {
  return DbusError::Protocol{std::move(text)};
}

// The bare Err converts to a DbusResult of any value type, so functions with different results can
// all write `return fail(...)`.
zun::Err<DbusError> fail(std::string text) {
  return zun::Err(protocol(std::move(text)));
}

// The single-quoted form of the character at the head of `text`, for "unsupported type code".
std::string quote_char(std::string_view text) {
  // Overwritten with the length of the decoded character, which the default case uses to copy it
  // whole.
  std::size_t len = 1;
  const std::optional<char32_t> c = zun::utf8::decode(text, 0, len);
  // Reached for a byte that starts no valid UTF-8 character: 0x80 gives '\x{80}'.
  if (!c) return fmt::format("'\\x{{{:02x}}}'", static_cast<unsigned char>(text[0]));
  switch (*c) {
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case 0:
      return "'\\0'";
    default:
      if (*c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c <= 0x9F))
        return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(*c));
      return "'" + std::string(text.substr(0, len)) + "'";
  }
}

// The alignment of a value's first byte. For "a" it is that of the length field; the items are
// aligned separately, by their own code. "v", "g" and "y" fall to the default 1, because a variant
// and a signature start with a single length byte.
std::size_t alignment_of(char code) noexcept {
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

// The wire size of a fixed-size type code, 0 for the others.
std::size_t fixed_size_of(char code) noexcept {
  // read_array divides the byte length by this to guess the number of items: 12 bytes of "i" make
  // 3. "b" counts 4, as booleans are sent as 32-bit numbers.
  switch (code) {
    case 'y':
      return 1;
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
      return 4;
    case 'x':
    case 't':
    case 'd':
      return 8;
    default:
      return 0;
  }
}

// Reverses the bytes of an unsigned integer, so 0x0102 becomes 0x0201. Sizes other than 1, 2 and 4
// take the 64-bit branch. Signed numbers and doubles are cast to unsigned integers of their size
// before they come here.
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

bool is_basic_code(char c) noexcept {
  return kBasicCodes.find(c) != std::string_view::npos;
}

// How many arrays and structs enclose a type within its signature.
struct Nesting {
  // Arrays and structs are counted apart because each has its own limit. A dict entry adds to
  // neither.
  unsigned arrays = 0;
  unsigned structs = 0;
};

// Declared early because marshalling an array parses its element signature.
DbusResult<std::size_t> parse_type(std::string_view text, unsigned depth, Nesting nesting);

// Whether every dict entry in the signature stands directly after an "a". From `from` on: an
// array's element signature may itself be a dict entry.
DbusResult<void> check_dict_entries(std::string_view signature, std::size_t from) {
  // A plain scan is enough once the signature has parsed, as "{" can then only open a dict entry.
  // With `from` at 1 the first character goes untested, which lets the element signature "{sv}"
  // through while "({sv})" still fails.
  for (std::size_t i = from; i < signature.size(); ++i) {
    if (signature[i] == '{' && (i == 0 || signature[i - 1] != 'a'))
      return fail("dict entry outside an array");
  }
  return zun::Ok();
}

// --- marshalling

class Writer {
 public:
  // Keeps a reference to the buffer's bytes, so the buffer must outlive the writer. The byte order
  // is read once, here.
  explicit Writer(MarshalBuffer& buffer)
      : out_(buffer.bytes), big_(buffer.order == ByteOrder::Big) {}

  // Rounds the size up and fills with zeros, which the reader insists on: size 5 with align 4
  // gives 8, size 8 stays 8. Offsets count from the start of the buffer, so a buffer must begin
  // where the message, or a part of it aligned to 8, begins.
  void pad(std::size_t align) {
    const std::size_t size = out_.size();
    out_.resize((size + align - 1) / align * align, 0);
  }
  // Pads to the value's own size first, so callers do not align scalars themselves. The value
  // therefore may not start at the size the buffer had before the call.
  template <class U>
  void put(U value) {
    pad(sizeof(U));
    const std::size_t at = out_.size();
    out_.resize(at + sizeof(U));
    put_at(at, value);
  }
  // Overwrites bytes that are already in the buffer. put uses it for new values, and the array
  // code to fill in a length afterwards. The bytes are swapped only if the buffer's order differs
  // from the machine's.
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

// All checks come before the first write, so a refused string adds nothing to the buffer. "abc" is
// written in little-endian order as 03 00 00 00, the three letters and 00; the length leaves out
// the final NUL.
DbusResult<void> marshal_string(Writer& w, std::string_view text) {
  // The reader takes a NUL inside the text for a malformed string, so none may be written.
  if (text.find('\0') != std::string_view::npos) return fail("string contains a NUL byte");
  if (!zun::utf8::is_valid(text)) return fail("string is not UTF-8");
  if (text.size() > 0xFFFFFFFFu) return fail("string too long");
  w.put(static_cast<std::uint32_t>(text.size()));
  w.bytes(text);
  w.byte(0);
  return zun::Ok();
}

// Unlike a string, a signature has a one-byte length and no padding. Both checks are needed: the
// first covers syntax and length, the second the place of dict entries.
DbusResult<void> marshal_signature(Writer& w, std::string_view text) {
  if (auto ok = validate_signature(text); !ok) return ok;
  if (auto ok = check_dict_entries(text, 0); !ok) return ok;
  // validate_signature has refused text longer than 255 bytes, so the length fits in one byte.
  w.byte(static_cast<std::uint8_t>(text.size()));
  w.bytes(text);
  w.byte(0);
  return zun::Ok();
}

// Declared ahead of the visitor because the two call each other: marshal visits a value, and the
// container overloads marshal what they hold.
DbusResult<void> marshal(Writer& w, const Value& value, unsigned depth, bool array_item,
                         Nesting nesting);

// Writes one value, with one overload for each type a Value can hold. It is made afresh for each
// value by marshal; the fields carry the context from the value around it.
struct MarshalVisitor {
  Writer& w;
  unsigned depth;
  // True when the direct parent is an Array, the one place where a dict entry may stand.
  bool array_item;
  // The arrays and structs around the value since the last variant.
  Nesting nesting;

  DbusResult<void> operator()(const Byte& v) {
    w.byte(v.value);
    return zun::Ok();
  }
  DbusResult<void> operator()(const Boolean& v) {
    // A boolean takes four bytes on the wire, holding 1 or 0.
    w.put(std::uint32_t{v.value ? 1u : 0u});
    return zun::Ok();
  }
  // Casting to unsigned keeps the bits, so -2 is written as 0xFFFE, and lets the byte swap work on
  // plain unsigned integers.
  DbusResult<void> operator()(const Int16& v) { return fixed(static_cast<std::uint16_t>(v.value)); }
  DbusResult<void> operator()(const UInt16& v) { return fixed(v.value); }
  DbusResult<void> operator()(const Int32& v) { return fixed(static_cast<std::uint32_t>(v.value)); }
  DbusResult<void> operator()(const UInt32& v) { return fixed(v.value); }
  DbusResult<void> operator()(const Int64& v) { return fixed(static_cast<std::uint64_t>(v.value)); }
  DbusResult<void> operator()(const UInt64& v) { return fixed(v.value); }
  // Sends the bit pattern of the double as a 64-bit integer, which gives it the same alignment and
  // byte order handling.
  DbusResult<void> operator()(const Double& v) {
    return fixed(std::bit_cast<std::uint64_t>(v.value));
  }
  DbusResult<void> operator()(const String& v) { return marshal_string(w, v.value); }
  DbusResult<void> operator()(const ObjectPath& v) {
    if (!is_valid_object_path(v.value))
      return fail("invalid object path " + zun::debug_quote(v.value));
    return marshal_string(w, v.value);
  }
  DbusResult<void> operator()(const Signature& v) { return marshal_signature(w, v.value); }
  // The byte length stands before the items but is known only after them, so a 0 is written first
  // and replaced at the end. The element signature is checked before anything is written, which
  // also covers an empty array.
  DbusResult<void> operator()(const Array& v) {
    const std::string& element = v.element_signature;
    const Nesting inside{nesting.arrays + 1, nesting.structs};
    if (inside.arrays > kMaxArrayNesting) return fail("signature nests too deeply");
    // Parsed with this array already counted, so arrays and structs around the value and those
    // inside the element signature add up against one limit.
    auto length = parse_type(element, 0, inside);
    if (!length) return zun::Err(std::move(length).error());
    if (length.value() != element.size())
      return fail("array element signature " + zun::debug_quote(element) +
                  " is not a single complete type");
    // Starts at 1 because this array supplies the "a" in front of the element: "{sv}" is fine
    // here, "({sv})" is not.
    if (auto ok = check_dict_entries(element, 1); !ok) return ok;
    w.put(std::uint32_t{0});
    // Worked out backwards after the put, since the put may have padded. In a buffer of 5 bytes
    // the 0 lands at 8, the size becomes 12, and 12 - 4 finds it.
    const std::size_t length_at = w.size() - 4;
    // Done even when there are no items, as the reader expects this padding for an empty array
    // too.
    w.pad(alignment_of(element[0]));
    // Measured behind the padding, which the array length does not count.
    const std::size_t start = w.size();
    for (const Value& item : v.items) {
      // A reader decodes the items by the element signature alone, so an item of another type
      // would be misread along with what follows it.
      if (!value_matches_signature(item, element))
        return fail(fmt::format("array item {} does not match element signature {}",
                                value_signature(item), element));
      // The `true` marks the value as an array item and so admits dict entries.
      if (auto ok = marshal(w, item, depth + 1, true, inside); !ok) return ok;
    }
    const std::size_t bytes = w.size() - start;
    // The size is known only now. On failure the items stay in the buffer with the length still 0,
    // so the buffer must be dropped; encode_message does so by returning the error.
    if (bytes > kMaxArray) return fail("array longer than 64 MiB");
    w.put_at(length_at, static_cast<std::uint32_t>(bytes));
    return zun::Ok();
  }
  // Writes the same bytes as an Array of "y" without visiting items. Bytes have alignment 1, so
  // nothing is padded between the length and the data.
  DbusResult<void> operator()(const ByteArray& v) {
    if (nesting.arrays + 1 > kMaxArrayNesting) return fail("signature nests too deeply");
    if (v.bytes.size() > kMaxArray) return fail("array longer than 64 MiB");
    w.put(static_cast<std::uint32_t>(v.bytes.size()));
    w.bytes({reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()});
    return zun::Ok();
  }
  // The fields follow one another without any count; their number is known to a reader from the
  // signature alone.
  DbusResult<void> operator()(const Struct& v) {
    // "()" is not a valid signature, so an empty struct could not be described to the reader.
    if (v.fields.empty()) return fail("a struct needs at least one field");
    const Nesting inside{nesting.arrays, nesting.structs + 1};
    if (inside.structs > kMaxStructNesting) return fail("signature nests too deeply");
    w.pad(8);
    for (const Value& field : v.fields) {
      if (auto ok = marshal(w, field, depth + 1, false, inside); !ok) return ok;
    }
    return zun::Ok();
  }
  // Key and value are marshalled with array_item false, so a dict entry directly inside another is
  // refused. The nesting stays as it is, as it does for dict entries in parse_type.
  DbusResult<void> operator()(const DictEntry& v) {
    if (!array_item) return fail("dict entry outside an array");
    if (!is_basic(*v.key)) return fail("dict entry key must be a basic type");
    w.pad(8);
    if (auto ok = marshal(w, *v.key, depth + 1, false, nesting); !ok) return ok;
    return marshal(w, *v.value, depth + 1, false, nesting);
  }
  // Writes the held value's signature and then the value. A dict entry held directly is caught by
  // marshal_signature, as its signature starts with "{".
  DbusResult<void> operator()(const Variant& v) {
    const std::string signature = value_signature(*v.value);
    if (auto ok = marshal_signature(w, signature); !ok) return ok;
    // The inner value's signature is a signature of its own.
    return marshal(w, *v.value, depth + 1, false, Nesting{});
  }

  // Takes the unsigned form of a number; Writer::put adds the padding and the byte order.
  template <class U>
  DbusResult<void> fixed(U bits) {
    w.put(bits);
    return zun::Ok();
  }
};

DbusResult<void> marshal(Writer& w, const Value& value, unsigned depth, bool array_item,
                         Nesting nesting) {
  // The depth counts through variants, while Nesting starts again in each of them. This test is
  // therefore what stops a long chain of variants.
  if (depth > kMaxDepth) return fail("value nests too deeply");
  return std::visit(MarshalVisitor{w, depth, array_item, nesting}, value.storage);
}

// --- unmarshalling

class Reader {
 public:
  // Works on the caller's MessageReader by reference: the position moves there and outlasts this
  // object, while the memory budget belongs to the Reader.
  explicit Reader(MessageReader& r) : r_(r) {}

  // Rounds the position up as the writer does: at 5 with align 4 it goes to 8, and bytes 5 to 7
  // must be zero. The end is checked before those bytes are read, and the position moves only on
  // success.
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
    // Subtracting keeps a huge n from overflowing a sum. It relies on the position never being
    // past the end, which holds as long as each take follows a successful need.
    if (n > r_.data.size() - r_.position) return fail("message truncated");
    return zun::Ok();
  }
  // Pads to the value's size, checks, reads and moves on. The result is unsigned; callers cast it
  // to signed types or to a double.
  template <class U>
  DbusResult<U> get() {
    if (auto ok = pad(sizeof(U)); !ok) return zun::Err(std::move(ok).error());
    if (auto ok = need(sizeof(U)); !ok) return zun::Err(std::move(ok).error());
    U v;
    // memcpy because the address in memory need not be aligned for U, even when the offset in the
    // message is.
    std::memcpy(&v, r_.data.data() + r_.position, sizeof(U));
    if ((r_.order == ByteOrder::Big) != (std::endian::native == std::endian::big)) v = byte_swap(v);
    r_.position += sizeof(U);
    return zun::Ok(v);
  }
  // Does not check anything, so a need covering n must come first. The view points into the
  // message and is valid only as long as its bytes are.
  std::string_view take(std::size_t n) {
    const auto* p = reinterpret_cast<const char*>(r_.data.data() + r_.position);
    r_.position += n;
    return {p, n};
  }
  // Reads the current byte without moving. Like take, it relies on an earlier need.
  std::uint8_t peek() const { return r_.data[r_.position]; }
  std::size_t position() const noexcept { return r_.position; }
  std::size_t size() const noexcept { return r_.data.size(); }

  // What the values read may take in memory, about: each value its size, each box (of a variant
  // or a dict entry) one value more, texts and byte arrays their bytes.
  void limit_values(std::size_t bytes) noexcept { budget_ = bytes; }
  // Compared before subtracting, since an unsigned budget would wrap to a huge one. A refused
  // amount leaves the budget as it was.
  DbusResult<void> spend(std::size_t bytes) {
    if (bytes > budget_) return fail("message values would take too much memory");
    budget_ -= bytes;
    return zun::Ok();
  }
  // How many more values the budget holds.
  std::size_t affordable_values() const noexcept { return budget_ / sizeof(Value); }

 private:
  MessageReader& r_;
  // Unlimited until limit_values is called, so unmarshal_value reads without a memory limit while
  // decode_message sets one.
  std::size_t budget_ = std::numeric_limits<std::size_t>::max();
};

// Evaluates expr once, returns its error from the enclosing function, or declares `var` with the
// value. It expands to several statements and two variables, so it needs a braced scope in which
// neither `var` nor `var_result` exists yet.
#define ZUN_TRY_ASSIGN(var, expr)                                      \
  auto var##_result = (expr);                                          \
  if (!var##_result) return zun::Err(std::move(var##_result).error()); \
  auto var = std::move(var##_result).value()

DbusResult<std::string> read_signature(Reader& r) {
  if (auto ok = r.need(1); !ok) return zun::Err(std::move(ok).error());
  const std::size_t length = r.peek();
  // The position is still on the length byte. For a length of 3 this asks for 5 bytes: the length,
  // the text and the NUL.
  if (auto ok = r.need(length + 2); !ok) return zun::Err(std::move(ok).error());
  r.take(1);
  const std::string_view text = r.take(length);
  if (r.peek() != 0) return fail("signature is not NUL-terminated");
  r.take(1);
  if (!zun::utf8::is_valid(text)) return fail("signature is not ASCII");
  if (auto ok = validate_signature(text); !ok) return zun::Err(std::move(ok).error());
  if (auto ok = check_dict_entries(text, 0); !ok) return zun::Err(std::move(ok).error());
  // Copies the text, so the result does not depend on the message's bytes.
  return zun::Ok(std::string(text));
}

// Declared ahead because read_array and unmarshal call each other.
DbusResult<Value> unmarshal(Reader& r, std::string_view type, unsigned depth);

DbusResult<Value> read_string(Reader& r, bool object_path) {
  ZUN_TRY_ASSIGN(length, r.get<std::uint32_t>());
  // The addition is done in std::size_t, so the largest 32-bit length plus its NUL does not wrap.
  if (auto ok = r.need(std::size_t{length} + 1); !ok) return zun::Err(std::move(ok).error());
  // Comes before the std::string is built, so text beyond the budget is not copied.
  if (auto ok = r.spend(length); !ok) return zun::Err(std::move(ok).error());
  const std::string_view text = r.take(length);
  // The NUL must stand at the end and nowhere else: a length of 3 over the bytes "a", NUL, "b",
  // NUL is refused.
  if (r.peek() != 0 || text.find('\0') != std::string_view::npos)
    return fail("string is not NUL-terminated");
  r.take(1);
  if (!zun::utf8::is_valid(text)) return fail("string is not UTF-8");
  if (object_path) {
    if (!is_valid_object_path(text)) return fail("invalid object path " + zun::debug_quote(text));
    return zun::Ok(Value(ObjectPath{std::string(text)}));
  }
  return zun::Ok(Value(String{std::string(text)}));
}

// Reads the length, steps over the padding and then reads items until the position reaches the end
// thus marked.
DbusResult<Value> read_array(Reader& r, std::string_view type, unsigned depth) {
  const std::string_view element = type.substr(1);
  if (element.empty()) return fail("cannot read type " + zun::debug_quote(type));
  ZUN_TRY_ASSIGN(length, r.get<std::uint32_t>());
  if (length > kMaxArray) return fail("array longer than 64 MiB");
  if (auto ok = r.pad(alignment_of(element[0])); !ok) return zun::Err(std::move(ok).error());
  // For "ax" with the length field at 12, the items begin at 16; with a length of 24 the end is
  // 40.
  const std::size_t end = r.position() + length;
  // Checked ahead of the items, so that the length used for the reservation and for the bytes
  // below is known to lie in the message.
  if (end > r.size()) return fail("array runs past the message");
  // "ay" becomes a ByteArray, which value_signature and operator== treat like an Array of "y". It
  // spends one byte of the budget per byte read.
  if (element == "y") {
    if (auto ok = r.spend(length); !ok) return zun::Err(std::move(ok).error());
    const std::string_view bytes = r.take(length);
    return zun::Ok(Value(ByteArray{{bytes.begin(), bytes.end()}}));
  }
  Array array{std::string(element), {}};
  // The items' bytes are all there (the end is inside the message), but no more is reserved for
  // them than the values' budget holds.
  if (const std::size_t size = fixed_size_of(element[0]))
    array.items.reserve(std::min<std::size_t>(length / size, r.affordable_values()));
  while (r.position() < end) {
    ZUN_TRY_ASSIGN(item, unmarshal(r, element, depth + 1));
    array.items.push_back(std::move(item));
  }
  // The last item may read over the end of the array into what follows it. That is caught here
  // because the reads themselves are held only to the message's size.
  if (r.position() > end) return fail("array items overrun the array length");
  return zun::Ok(Value(std::move(array)));
}

DbusResult<Value> unmarshal(Reader& r, std::string_view type, unsigned depth) {
  if (depth > kMaxDepth) return fail("value nests too deeply");
  if (type.empty()) return fail("cannot read type " + zun::debug_quote(type));
  // A variant holds its value in a box, a dict entry its key and value.
  const std::size_t boxes = type[0] == 'v' ? 1 : type[0] == '{' ? 2 : 0;
  // Every level of nesting pays before it reads, so a small message that describes very many
  // values runs out of budget early. With a variant the amount is 2 * sizeof(Value), with a dict
  // entry 3 * sizeof(Value).
  if (auto ok = r.spend((1 + boxes) * sizeof(Value)); !ok) return zun::Err(std::move(ok).error());
  switch (type[0]) {
    case 'y': {
      if (auto ok = r.need(1); !ok) return zun::Err(std::move(ok).error());
      return zun::Ok(Value(Byte{static_cast<std::uint8_t>(r.take(1)[0])}));
    }
    case 'b': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint32_t>());
      // Any other number could not be written again as it was read, because marshalling knows only
      // 0 and 1.
      if (v > 1) return fail(fmt::format("boolean holds {}", v));
      return zun::Ok(Value(Boolean{v == 1}));
    }
    case 'n': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint16_t>());
      return zun::Ok(Value(Int16{static_cast<std::int16_t>(v)}));
    }
    case 'q': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint16_t>());
      return zun::Ok(Value(UInt16{v}));
    }
    case 'i': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint32_t>());
      return zun::Ok(Value(Int32{static_cast<std::int32_t>(v)}));
    }
    case 'u': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint32_t>());
      return zun::Ok(Value(UInt32{v}));
    }
    case 'x': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint64_t>());
      return zun::Ok(Value(Int64{static_cast<std::int64_t>(v)}));
    }
    case 't': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint64_t>());
      return zun::Ok(Value(UInt64{v}));
    }
    case 'd': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint64_t>());
      // get has already put the integer in the machine's byte order, so its bits can be taken as a
      // double directly.
      return zun::Ok(Value(Double{std::bit_cast<double>(v)}));
    }
    case 's':
      return read_string(r, false);
    case 'o':
      return read_string(r, true);
    case 'g': {
      ZUN_TRY_ASSIGN(text, read_signature(r));
      return zun::Ok(Value(Signature{std::move(text)}));
    }
    case 'v': {
      ZUN_TRY_ASSIGN(signature, read_signature(r));
      // An empty signature is valid as a value of type "g" but cannot describe what a variant
      // holds.
      if (signature.empty()) return fail("empty signature");
      ZUN_TRY_ASSIGN(length, parse_complete_type(signature, 0));
      // For "is" the first complete type is 1 long and the signature 2, so it is refused.
      if (length != signature.size())
        return fail("variant signature is not a single complete type");
      // `signature` is a local string and the callee only views it, which is sound because it
      // lives until the call has returned.
      ZUN_TRY_ASSIGN(inner, unmarshal(r, signature, depth + 1));
      return zun::Ok(Value(Variant{std::move(inner)}));
    }
    case 'a':
      return read_array(r, type, depth);
    case '(': {
      if (type.size() < 2 || type.back() != ')')
        return fail("cannot read type " + zun::debug_quote(type));
      // The 8 does not depend on the fields: "(yv)" behind 3 bytes starts at 8.
      if (auto ok = r.pad(8); !ok) return zun::Err(std::move(ok).error());
      Struct s;
      std::string_view inner = type.substr(1, type.size() - 2);
      // Field types are split off from the left, each field being read before the next type is
      // looked at.
      while (!inner.empty()) {
        ZUN_TRY_ASSIGN(split, split_first_type(inner));
        ZUN_TRY_ASSIGN(field, unmarshal(r, split.first, depth + 1));
        s.fields.push_back(std::move(field));
        inner = split.second;
      }
      return zun::Ok(Value(std::move(s)));
    }
    case '{': {
      if (type.size() < 4 || type.back() != '}')
        return fail("cannot read type " + zun::debug_quote(type));
      if (auto ok = r.pad(8); !ok) return zun::Err(std::move(ok).error());
      // Splits what is between the braces: "{sas}" gives "s" and "as". An empty second part is
      // refused by the unmarshal that receives it.
      ZUN_TRY_ASSIGN(split, split_first_type(type.substr(1, type.size() - 2)));
      ZUN_TRY_ASSIGN(key, unmarshal(r, split.first, depth + 1));
      ZUN_TRY_ASSIGN(value, unmarshal(r, split.second, depth + 1));
      return zun::Ok(Value(DictEntry{std::move(key), std::move(value)}));
    }
    default:
      return fail("cannot read type " + zun::debug_quote(type));
  }
}

// The ranges are spelled out in ASCII, so the result does not depend on the locale. Object paths,
// interfaces and members pass false for `dash`; bus names pass true.
bool is_name_char(char c, bool dash) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (dash && c == '-');
}
bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Two or more non-empty elements separated by "."; `dash` allows "-", `digit_first` lets an
// element begin with a digit.
bool is_dotted_name(std::string_view text, bool dash, bool digit_first) noexcept {
  // Takes the text apart at the dots. "org.example" has two elements and passes, "org" has one and
  // fails, and "a..b" fails on the empty element.
  std::size_t elements = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view element =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (element.empty()) return false;
    if (!digit_first && is_digit(element[0])) return false;
    for (char c : element) {
      if (!is_name_char(c, dash)) return false;
    }
    ++elements;
    if (dot == std::string_view::npos) break;
    // After a trailing dot this equals the text's size; substr then gives an empty element, which
    // is refused in the next round.
    start = dot + 1;
  }
  return elements >= 2;
}

void append_signature(std::string& out, const Value& value) {
  const std::size_t index = value.storage.index();
  // The table follows the order of the alternatives in Value's storage, so a change there must be
  // made in the table too.
  out.push_back(kTypeCodes[index]);
  if (value.get_if<ByteArray>()) {
    out.push_back('y');
  } else if (const auto* a = value.get_if<Array>()) {
    // Taken from the array and not from its items, which gives an empty array a full signature as
    // well.
    out += a->element_signature;
  } else if (const auto* s = value.get_if<Struct>()) {
    for (const Value& field : s->fields)
      append_signature(out, field);
    out.push_back(')');
  } else if (const auto* d = value.get_if<DictEntry>()) {
    append_signature(out, *d->key);
    append_signature(out, *d->value);
    out.push_back('}');
  }
}

// --- signatures

DbusResult<std::size_t> parse_type(std::string_view text, unsigned depth, Nesting nesting) {
  // Bounds the recursion, which goes one level deeper for each container. A depth equal to
  // kMaxDepth is still accepted.
  if (depth > kMaxDepth) return fail("signature nests too deeply");
  if (text.empty()) return fail("empty signature");
  switch (text[0]) {
    case 'b':
    case 'd':
    case 'g':
    case 'i':
    case 'n':
    case 'o':
    case 'q':
    case 's':
    case 't':
    case 'u':
    case 'v':
    case 'x':
    case 'y':
      // One-letter types, the variant among them: what it holds is described in the message's data
      // and not in the signature.
      return zun::Ok(std::size_t{1});
    case 'a': {
      const Nesting inside{nesting.arrays + 1, nesting.structs};
      if (inside.arrays > kMaxArrayNesting) return fail("signature nests too deeply");
      // The element is a whole type of its own, so "a(ii)s" gives 1 + 4 = 5 and leaves the "s" to
      // the caller.
      ZUN_TRY_ASSIGN(element, parse_type(text.substr(1), depth + 1, inside));
      return zun::Ok(1 + element);
    }
    case '(': {
      const Nesting inside{nesting.arrays, nesting.structs + 1};
      if (inside.structs > kMaxStructNesting) return fail("signature nests too deeply");
      std::size_t pos = 1;
      while (true) {
        if (pos >= text.size()) return fail("unterminated struct in signature");
        // Tested before a member is parsed, as ")" is not a type code. At position 1 nothing has
        // been read yet and the struct is empty.
        if (text[pos] == ')') {
          if (pos == 1) return fail("empty struct in signature");
          return zun::Ok(pos + 1);
        }
        ZUN_TRY_ASSIGN(member, parse_type(text.substr(pos), depth + 1, inside));
        // Moves behind the member just parsed: in "(aii)" from 1 to 3, then to 4, where the ")"
        // stands.
        pos += member;
      }
    }
    case '{': {
      // The key is one byte long, so testing a single character is enough; "{(i)s}" fails on its
      // "(".
      if (text.size() < 2 || !is_basic_code(text[1]))
        return fail("dict entry key must be a basic type");
      ZUN_TRY_ASSIGN(value, parse_type(text.substr(2), depth + 1, nesting));
      // The index is tested before it is used. "{si" fails on the length, "{sis}" on the character
      // at index 3.
      if (2 + value >= text.size() || text[2 + value] != '}')
        return fail("dict entry must hold exactly two types");
      return zun::Ok(value + 3);
    }
    default:
      return fail("unsupported type code " + quote_char(text) + " in signature");
  }
}

}  // namespace

// Counts arrays and structs from zero, for a signature that stands by itself. Marshalling an array
// calls parse_type directly, to have the enclosing ones counted.
DbusResult<std::size_t> parse_complete_type(std::string_view text, unsigned depth) {
  return parse_type(text, depth, Nesting{});
}

// Checks a sequence of types, as in a message body: "ia{sv}" is two and the empty text none. Each
// starts at depth 0 with its own nesting count.
DbusResult<void> validate_signature(std::string_view text) {
  if (text.size() > kMaxSignature) return fail("signature longer than 255 bytes");
  while (!text.empty()) {
    ZUN_TRY_ASSIGN(length, parse_complete_type(text, 0));
    text.remove_prefix(length);
  }
  return zun::Ok();
}

// Lets callers walk a signature type by type, by feeding the second part back in until it is
// empty. The parts are views and must not outlive the text given.
DbusResult<std::pair<std::string_view, std::string_view>> split_first_type(
    std::string_view signature) {
  ZUN_TRY_ASSIGN(length, parse_complete_type(signature, 0));
  return zun::Ok(std::pair{signature.substr(0, length), signature.substr(length)});
}

std::string value_signature(const Value& value) {
  std::string out;
  append_signature(out, value);
  return out;
}

// Asks whether the value could be written under `type`. For arrays it goes by the declared element
// signature, leaving the items to be checked when they are marshalled.
bool value_matches_signature(const Value& value, std::string_view type) {
  if (value.get_if<ByteArray>()) return type == "ay";
  if (const auto* a = value.get_if<Array>()) {
    return !type.empty() && type[0] == 'a' && type.substr(1) == a->element_signature;
  }
  if (const auto* s = value.get_if<Struct>()) {
    if (type.size() < 2 || type.front() != '(' || type.back() != ')' || s->fields.empty())
      return false;
    std::string_view inner = type.substr(1, type.size() - 2);
    for (const Value& field : s->fields) {
      if (inner.empty()) return false;
      auto split = split_first_type(inner);
      // A type that does not parse counts as a mismatch.
      if (!split || !value_matches_signature(field, split.value().first)) return false;
      inner = split.value().second;
    }
    // Anything left means the struct has fewer fields than the signature names.
    return inner.empty();
  }
  if (const auto* d = value.get_if<DictEntry>()) {
    if (type.size() < 2 || type.front() != '{' || type.back() != '}') return false;
    auto split = split_first_type(type.substr(1, type.size() - 2));
    return split && value_matches_signature(*d->key, split.value().first) &&
           value_matches_signature(*d->value, split.value().second);
  }
  return type.size() == 1 && type[0] == kTypeCodes[value.storage.index()];
}

// --- values

DbusResult<void> marshal_value(MarshalBuffer& buffer, const Value& value, unsigned depth) {
  // Appends behind what the buffer already holds, so calls in a row write values in sequence. The
  // `false` makes a dict entry passed on its own fail.
  Writer w(buffer);
  return marshal(w, value, depth, false, Nesting{});
}

DbusResult<Value> unmarshal_value(MessageReader& reader, std::string_view type, unsigned depth) {
  // The position lives in the caller's MessageReader, so the next call continues behind this
  // value. After a failure it may stand part of the way through the value.
  Reader r(reader);
  return unmarshal(r, type, depth);
}

Value array_value(std::string element_signature, std::vector<Value> items) {
  return Array{std::move(element_signature), std::move(items)};
}

// Builds an "a{sv}". The entries are taken by value, so keys and values can be moved out of them.
Value dict_sv(std::vector<std::pair<std::string, Value>> entries) {
  Array array{"{sv}", {}};
  array.items.reserve(entries.size());
  for (auto& [key, value] : entries)
    array.items.emplace_back(DictEntry{String{std::move(key)}, Variant{std::move(value)}});
  return array;
}

Value byte_array(std::span<const std::uint8_t> bytes) {
  return ByteArray{{bytes.begin(), bytes.end()}};
}

Value variant(Value value) {
  return Variant{std::move(value)};
}

namespace {
const Value& through_variants(const Value& value) noexcept {
  // A pointer and not a reference, since it is set anew for each variant passed through.
  const Value* v = &value;
  while (const auto* inner = v->get_if<Variant>())
    v = &*inner->value;
  return *v;
}
}  // namespace

// The pointer leads into `value` and stays good only while that is neither changed nor destroyed.
const std::string* value_as_str(const Value& value) noexcept {
  const Value& v = through_variants(value);
  if (const auto* s = v.get_if<String>()) return &s->value;
  if (const auto* o = v.get_if<ObjectPath>()) return &o->value;
  if (const auto* g = v.get_if<Signature>()) return &g->value;
  return nullptr;
}

const std::vector<Value>* value_as_array(const Value& value) noexcept {
  const auto* a = through_variants(value).get_if<Array>();
  return a ? &a->items : nullptr;
}

// Looks through variants like its siblings, so a variant around a struct yields the struct's
// fields; anything else gives null.
const std::vector<Value>* value_as_struct(const Value& value) noexcept {
  const auto* s = through_variants(value).get_if<Struct>();
  return s ? &s->fields : nullptr;
}

// --- names

bool is_valid_object_path(std::string_view text) noexcept {
  // "/" alone is valid. Otherwise the path is made of non-empty elements of letters, digits and
  // "_": "/a/b1" passes, while "/a/", "/a//b" and "/a-b" fail.
  if (text.empty() || text[0] != '/') return false;
  if (text.size() == 1) return true;
  if (text.back() == '/') return false;
  // Starts as the leading slash, so that "//a" fails on its second character.
  char previous = '/';
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/') {
      if (previous == '/') return false;
    } else if (!is_name_char(c, false)) {
      return false;
    }
    previous = c;
  }
  return true;
}

// Also used for error names, which follow the same rules: no "-" and no element that begins with a
// digit.
bool is_valid_interface_name(std::string_view text) noexcept {
  return text.size() <= 255 && is_dotted_name(text, false, false);
}

// A single element, so a dot is refused, as is a leading digit.
bool is_valid_member_name(std::string_view text) noexcept {
  if (text.empty() || text.size() > 255 || is_digit(text[0])) return false;
  for (char c : text) {
    if (!is_name_char(c, false)) return false;
  }
  return true;
}

// Behind a ":" elements may begin with a digit, so ":1.42" is valid while "1.42" is not. The 255
// bytes include the colon.
bool is_valid_bus_name(std::string_view text) noexcept {
  if (text.empty() || text.size() > 255) return false;
  if (text[0] == ':') return is_dotted_name(text.substr(1), true, true);
  return is_dotted_name(text, true, false);
}

// --- messages

std::string_view message_type_name(MessageType type) noexcept {
  switch (type) {
    case MessageType::MethodCall:
      return "MethodCall";
    case MessageType::MethodReturn:
      return "MethodReturn";
    case MessageType::Error:
      return "Error";
    case MessageType::Signal:
      return "Signal";
  }
  // Reached only for a number that is none of the four enumerators.
  return "MethodCall";
}

// Fills in the fields without checking them: bad names come to light in encode_message. The serial
// is not set here, and a message with serial 0 is refused when read.
Message new_method_call(std::string destination, std::string path, std::string interface,
                        std::string member, std::vector<Value> body) {
  Message m;
  m.type = MessageType::MethodCall;
  m.destination = std::move(destination);
  m.path = std::move(path);
  m.interface = std::move(interface);
  m.member = std::move(member);
  m.body = std::move(body);
  return m;
}

Message new_signal(std::string path, std::string interface, std::string member,
                   std::vector<Value> body) {
  Message m;
  m.type = MessageType::Signal;
  m.path = std::move(path);
  m.interface = std::move(interface);
  m.member = std::move(member);
  m.body = std::move(body);
  return m;
}

// Answers `call`: its serial goes into reply_serial so the caller can match the two, and its
// sender becomes the destination. If the call has no sender, the reply has no destination. The
// text is the one body value.
Message new_error_reply(const Message& call, std::string error_name, std::string text) {
  Message m;
  m.type = MessageType::Error;
  m.flags = kNoReplyExpected;
  m.reply_serial = call.serial;
  m.destination = call.sender;
  m.error_name = std::move(error_name);
  m.body.emplace_back(String{std::move(text)});
  return m;
}

namespace {
// The header fields each type requires, and the names' rules: the same for what is written and
// what is read.
DbusResult<void> check_header(const Message& message) {
  const std::string_view type_name = message_type_name(message.type);
  // Yields an error such as "Signal without a path, interface and member".
  auto without = [&](std::string_view what) {
    return fail(fmt::format("{} without {}", type_name, what));
  };
  switch (message.type) {
    case MessageType::MethodCall:
      // The interface is not required for a method call, unlike for a signal below.
      if (!message.path) return without("a path");
      if (!message.member) return without("a member");
      break;
    case MessageType::MethodReturn:
      if (!message.reply_serial) return without("a reply serial");
      break;
    case MessageType::Error:
      if (!message.error_name || !message.reply_serial)
        return without("an error name and reply serial");
      break;
    case MessageType::Signal:
      if (!message.path || !message.interface || !message.member)
        return without("a path, interface and member");
      break;
  }
  // From here on each name is checked if it is present, whether or not the type requires it. The
  // sender is not among them.
  if (message.path && !is_valid_object_path(*message.path))
    return fail("invalid object path " + zun::debug_quote(*message.path));
  if (message.interface && !is_valid_interface_name(*message.interface))
    return fail("invalid interface name " + zun::debug_quote(*message.interface));
  if (message.error_name && !is_valid_interface_name(*message.error_name))
    return fail("invalid error name " + zun::debug_quote(*message.error_name));
  if (message.member && !is_valid_member_name(*message.member))
    return fail("invalid member name " + zun::debug_quote(*message.member));
  if (message.destination && !is_valid_bus_name(*message.destination))
    return fail("invalid bus name " + zun::debug_quote(*message.destination));
  return zun::Ok();
}
}  // namespace

// The body is marshalled first because the header carries its length and signature. Header and
// body are then joined in `out`.
DbusResult<std::vector<std::uint8_t>> encode_message(const Message& message) {
  if (auto ok = check_header(message); !ok) return zun::Err(std::move(ok).error());

  // A buffer of its own, with offsets from 0. The alignment stays right after joining because the
  // body is put at a multiple of 8, the largest alignment in use.
  MarshalBuffer body;
  std::string signature;
  for (const Value& value : message.body) {
    if (auto ok = marshal_value(body, value, 0); !ok) return zun::Err(std::move(ok).error());
    // The signatures are strung together: an Int32 and a String give "is".
    append_signature(signature, value);
  }
  // Values that are each fine can together exceed the 255 bytes, so the joined signature is
  // checked again.
  if (auto ok = validate_signature(signature); !ok) return zun::Err(std::move(ok).error());
  if (auto ok = check_dict_entries(signature, 0); !ok) return zun::Err(std::move(ok).error());

  // The header fields form an ordinary array of (code, variant) structs, so the general
  // marshalling code writes them.
  Array fields{"(yv)", {}};
  auto field = [&](std::uint8_t code, Value value) {
    fields.items.emplace_back(Struct{{Byte{code}, Variant{std::move(value)}}});
  };
  // The codes here must agree with the switch and the type table in decode_message.
  if (message.path) field(1, ObjectPath{*message.path});
  if (message.interface) field(2, String{*message.interface});
  if (message.member) field(3, String{*message.member});
  if (message.error_name) field(4, String{*message.error_name});
  if (message.reply_serial) field(5, UInt32{*message.reply_serial});
  if (message.destination) field(6, String{*message.destination});
  if (message.sender) field(7, String{*message.sender});
  // Without body values the field is left out; decode_message then reads no values.
  if (!signature.empty()) field(8, Signature{signature});

  if (body.bytes.size() > 0xFFFFFFFFu) return fail("body too long");
  MarshalBuffer out;
  // Only saves reallocations; a header longer than 128 bytes makes the vector grow.
  out.bytes.reserve(128 + body.bytes.size());
  Writer w(out);
  // The fixed part: order mark, type, flags and protocol version in bytes 0 to 3, the body length
  // at 4 and the serial at 8.
  w.byte('l');
  w.byte(static_cast<std::uint8_t>(message.type));
  w.byte(message.flags);
  w.byte(1);
  w.put(static_cast<std::uint32_t>(body.bytes.size()));
  w.put(message.serial);
  // The array's length lands at offset 12 and its first struct at 16, so there is no padding
  // between them.
  if (auto ok = marshal_value(out, fields, 0); !ok) return zun::Err(std::move(ok).error());
  // The array length written above does not include this padding. It is there even if the body is
  // empty.
  w.pad(8);
  out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
  // Covers header, padding and body together, a sum that neither part shows by itself.
  if (out.bytes.size() > kMaxMessage) return fail("message longer than 128 MiB");
  return zun::Ok(std::move(out.bytes));
}

// Takes exactly one whole message: the fixed bytes, then the header fields, then a body that must
// fill the rest. Reading goes through one Reader, whose position passes from each part to the
// next.
DbusResult<Message> decode_message(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxMessage) return fail("message longer than 128 MiB");
  // The empty test stands first so that bytes[0] exists.
  if (bytes.empty() || (bytes[0] != 'l' && bytes[0] != 'B')) return fail("unknown byte order mark");
  if (bytes.size() < 4) return fail("message truncated");
  // Four types are known, so the cast below gives a declared enumerator.
  if (bytes[1] < 1 || bytes[1] > 4) return fail(fmt::format("unknown message type {}", bytes[1]));
  if (bytes[3] != 1) return fail(fmt::format("unsupported protocol version {}", bytes[3]));

  Message m;
  m.type = static_cast<MessageType>(bytes[1]);
  m.flags = bytes[2];
  // Starts at 4, behind the bytes handled above, but views the whole message, so that alignment
  // counts from its start.
  MessageReader reader{bytes, 4, bytes[0] == 'B' ? ByteOrder::Big : ByteOrder::Little};
  Reader r(reader);
  // This length is only a claim until it is compared with the bytes left behind the header. It is
  // therefore capped at the message's size when the header's budget is worked out.
  ZUN_TRY_ASSIGN(body_length, r.get<std::uint32_t>());
  // A peer can make the values cost at most a small multiple of what it sent: the header's from
  // the bytes before the body, the body's (below) from its own.
  r.limit_values(kValueCostPerByte *
                     (bytes.size() - std::min<std::size_t>(body_length, bytes.size())) +
                 kValueCostAllowance);
  ZUN_TRY_ASSIGN(serial, r.get<std::uint32_t>());
  m.serial = serial;
  ZUN_TRY_ASSIGN(fields, unmarshal(r, "a(yv)", 0));

  if (serial == 0) return fail("message serial is 0");

  std::optional<std::string> signature;
  // The get_if results here need no null test: unmarshal was given "a(yv)", so each entry is a
  // struct of a Byte and a Variant.
  for (const Value& entry : fields.get_if<Array>()->items) {
    const std::vector<Value>& parts = entry.get_if<Struct>()->fields;
    const std::uint8_t code = parts[0].get_if<Byte>()->value;
    const Value& content = *parts[1].get_if<Variant>()->value;
    if (code == 0) return fail("invalid header field code 0");
    if (code > 9) continue;  // codes this reader does not know are skipped
    // The type each known field must have, by code.
    constexpr std::string_view kFieldTypes = "osssussgu";
    // Codes count from 1: code 5 picks index 4, "u", and code 8 picks "g".
    const char type = kFieldTypes[code - 1];
    // Demands the exact type. value_as_str would also take an object path where a string belongs,
    // and writing the message again would then change it.
    if (!value_matches_signature(content, std::string_view(&type, 1)))
      return fail(fmt::format("header field {} is of type {}, not {}", code,
                              value_signature(content), type));
    // Returns a copy. The type check ensures that the codes using it hold text, so the pointer is
    // not null. A field that appears twice overwrites the earlier one.
    auto text = [&] { return *value_as_str(content); };
    switch (code) {
      case 1:
        m.path = text();
        break;
      case 2:
        m.interface = text();
        break;
      case 3:
        m.member = text();
        break;
      case 4:
        m.error_name = text();
        break;
      case 5:
        m.reply_serial = content.get_if<UInt32>()->value;
        break;
      case 6:
        m.destination = text();
        break;
      case 7:
        m.sender = text();
        break;
      case 8:
        signature = text();
        break;
      case 9:
        // A count of 0 is harmless and accepted; no descriptors are received here.
        if (content.get_if<UInt32>()->value != 0) return fail("unix fds were not negotiated");
        break;
    }
  }
  // Only possible after the loop, as the fields may come in any order.
  if (auto ok = check_header(m); !ok) return zun::Err(std::move(ok).error());
  // What the bus daemon puts there; written by no one else, so tested only here.
  if (m.sender && !is_valid_bus_name(*m.sender))
    return fail("invalid bus name " + zun::debug_quote(*m.sender));
  if (auto ok = r.pad(8); !ok) return zun::Err(std::move(ok).error());
  // Must match exactly: a body that is cut short and extra bytes behind it are both refused.
  if (r.size() - r.position() != body_length) return fail("body length does not match the header");
  // The body has a budget of its own, from its own bytes: written again it has the same bytes
  // (the header may lose fields this reader skips), so what is read here reads again.
  r.limit_values(kValueCostPerByte * body_length + kValueCostAllowance);
  // Without a signature no values are read, and a body that is not empty then fails the position
  // test below.
  if (signature) {
    if (auto ok = validate_signature(*signature); !ok) return zun::Err(std::move(ok).error());
    std::string_view rest = *signature;
    while (!rest.empty()) {
      ZUN_TRY_ASSIGN(split, split_first_type(rest));
      // Each body value starts at depth 0, as in encode_message. The position carries over, so
      // padding between values is checked as part of the next one.
      ZUN_TRY_ASSIGN(value, unmarshal(r, split.first, 0));
      m.body.push_back(std::move(value));
      rest = split.second;
    }
  }
  // The values must use up the body; bytes that the signature does not describe are refused.
  if (r.position() != r.size()) return fail("body shorter than its length");
  return zun::Ok(std::move(m));
}

// --- stream framing

namespace {
// A read may deliver less than asked, so it repeats until `size` bytes are in. The caller's buffer
// must have that much room. With a size of 0 it succeeds without reading.
DbusResult<void> read_exact(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const long got = zun::files::read_some(fd, out, size);
    // errno is read at once, before another call can change it.
    if (got < 0) return zun::Err(DbusError::os(errno));
    // The stream ended before all bytes arrived, even if it ended neatly between two messages.
    if (got == 0) return zun::Err(DbusError::io(DbusError::IoKind::UnexpectedEof, "end of stream"));
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return zun::Ok();
}
}  // namespace

// Reads just one message and leaves the next in the stream. The first 16 bytes hold both lengths
// from which the total follows; everything else is left for decode_message to check.
DbusResult<std::vector<std::uint8_t>> read_message_bytes(int fd) {
  std::vector<std::uint8_t> bytes(16);
  if (auto ok = read_exact(fd, bytes.data(), 16); !ok) return zun::Err(std::move(ok).error());
  if (bytes[0] != 'l' && bytes[0] != 'B')
    return zun::Err(DbusError::io(DbusError::IoKind::InvalidData, "unknown byte order mark"));
  MessageReader header{bytes, 4, bytes[0] == 'B' ? ByteOrder::Big : ByteOrder::Little};
  Reader r(header);
  // The value can be taken without a test: offset 4 is aligned and all 16 bytes are present.
  const std::uint64_t body_length = r.get<std::uint32_t>().value();
  // Jumps over the serial to the length of the header fields. The Reader refers to `header`, so it
  // sees the change.
  header.position = 12;
  const std::uint64_t fields_length = r.get<std::uint32_t>().value();
  // The fields are padded to 8 before the body: a fields length of 61 counts as 64, and with a
  // body of 10 the total is 16 + 64 + 10 = 90. In 64 bits this sum cannot overflow.
  const std::uint64_t total = 16 + (fields_length + 7) / 8 * 8 + body_length;
  // Tested before the resize, so that lengths claimed by the peer do not lead to an allocation
  // above the limit.
  if (body_length > kMaxMessage || fields_length > kMaxMessage || total > kMaxMessage)
    return zun::Err(DbusError::io(DbusError::IoKind::InvalidData, "message too long"));
  // Keeps the 16 bytes already read but may move the storage, so `header` and `r` are not used
  // after this.
  bytes.resize(total);
  if (auto ok = read_exact(fd, bytes.data() + 16, total - 16); !ok)
    return zun::Err(std::move(ok).error());
  return zun::Ok(std::move(bytes));
}

}  // namespace zun_platform_linux::dbus
