// The payload's byte form, drop targets and dropped URI lists.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zun/text.hpp>
#include <zun_spec/transfer.hpp>

namespace zun_spec::transfer {
namespace {

constexpr std::size_t kMaxPaths = 256;
constexpr std::array<std::uint8_t, 8> kMagic{'Z', 'U', 'N', 'D', 'N', 'D', 0x00, 0x01};
constexpr std::size_t kMaxTypeBytes = 255;

// Includes "/", so the check that a type has exactly one slash is made separately in
// is_valid_mime_type.
bool is_type_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$&+-./^_").find(c) != std::string_view::npos;
}

// Lowest byte first: 300 is written as 2C 01 00 00. Only the low 32 bits of the value are kept.
void put_u32(std::vector<std::uint8_t>& out, std::size_t v) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads the byte form front to back; every read refuses to run past the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
  std::size_t remaining() const { return rest_.size(); }
  // Mirrors put_u32. Each byte is widened to unsigned 32 bits before its shift, because a plain
  // byte would be promoted to signed int and could reach the sign bit.
  std::optional<std::uint32_t> u32() {
    if (rest_.size() < 4) return std::nullopt;
    const std::uint32_t v = std::uint32_t{rest_[0]} | std::uint32_t{rest_[1]} << 8 |
                            std::uint32_t{rest_[2]} << 16 | std::uint32_t{rest_[3]} << 24;
    rest_ = rest_.subspan(4);
    return v;
  }
  // Returns a view into the input, not a copy, so the input must outlive it. A refused read leaves
  // the position unchanged.
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (rest_.size() < n) return std::nullopt;
    std::span<const std::uint8_t> taken = rest_.first(n);
    rest_ = rest_.subspan(n);
    return taken;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

bool holds(const std::vector<std::string_view>& seen, std::string_view type) {
  return std::find(seen.begin(), seen.end(), type) != seen.end();
}

// The decoded path of one "file://" URI line, or none.
std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  constexpr std::string_view kLocalhost = "localhost/";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.starts_with(kLocalhost))
    rest.remove_prefix(kLocalhost.size() - 1);  // keeps the "/" after the host
  else if (!rest.starts_with('/'))
    return std::nullopt;  // another host, or nothing at all
  // Tested before decoding, so a literal "?" or "#" is refused while "%23" still yields a "#" in
  // the path.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // A digit missing at the end counts as -1, so a cut-off escape such as "%2" refuses the
      // whole URI. For "%20" the result is 2 * 16 + 0 = 32, a space.
      const int hi = i + 1 < rest.size() ? zun::hex_digit_value(rest[i + 1]) : -1;
      const int lo = i + 2 < rest.size() ? zun::hex_digit_value(rest[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Runs after decoding and so also catches "%00", which would end the path early in C calls.
    if (c == '\0') return std::nullopt;
    path.push_back(c);
  }
  return path;
}

// The operation an offer gets from a target: the predicate's answer, else a type match; it stands
// only when the offer allows it.
std::uint8_t operation_for(const DropTarget& target, const DragOffer& offer) {
  std::uint8_t operation = kRefuse;
  // A predicate decides alone, and the accepted types are then not consulted. The local copy keeps
  // the call on the same handle even if the field is reassigned meanwhile.
  if (auto accept = target.accept; accept && *accept) {
    operation = (*accept)(offer);
  } else {
    for (const std::string& offered : offer.mime_types) {
      if (std::find(target.accepted_types.begin(), target.accepted_types.end(), offered) !=
          target.accepted_types.end()) {
        operation = kCopy;
        break;
      }
    }
  }
  if (operation == kRefuse) return kRefuse;
  // Applies to both ways of deciding: a type match asks for a copy, so an offer that does not list
  // copy is refused.
  const bool allowed = std::find(offer.operations.begin(), offer.operations.end(), operation) !=
                       offer.operations.end();
  return allowed ? operation : kRefuse;
}

}  // namespace

// Accepts "text/plain" but refuses "text/", "/plain" and "a/b/c". Parameters fail too, as ";" and
// "=" are not allowed characters. The payload's own type is reserved and cannot name a
// representation.
bool is_valid_mime_type(std::string_view type) {
  if (type.size() > kMaxTypeBytes || type == kPayloadMimeType) return false;
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  if (type.find('/', slash + 1) != std::string_view::npos) return false;
  return std::all_of(type.begin(), type.end(), is_type_char);
}

// Layout: magic, item count, then per item a representation count, and per representation the type
// size, data size, type bytes and data bytes. One item holding "text/plain" with 5 data bytes
// takes 8 + 4 + 4 + 8 + 10 + 5 = 39 bytes. Any broken limit gives no value, never a partial blob.
std::optional<std::vector<std::uint8_t>> encode_payload(const Payload& items) {
  if (items.empty() || items.size() > kMaxItems) return std::nullopt;
  std::vector<std::uint8_t> blob(kMagic.begin(), kMagic.end());
  put_u32(blob, items.size());
  for (const TransferItem& item : items) {
    const auto& reps = item.representations;
    if (reps.empty() || reps.size() > kMaxRepresentations) return std::nullopt;
    // Keeps the blob within the limit after the count is added, so the room computed below cannot
    // wrap below zero.
    if (blob.size() + 4 > kMaxPayloadBytes) return std::nullopt;
    put_u32(blob, reps.size());
    std::vector<std::string_view> seen;
    for (const Representation& rep : reps) {
      if (!is_valid_mime_type(rep.mime_type) || holds(seen, rep.mime_type)) return std::nullopt;
      seen.push_back(rep.mime_type);
      // Missing data is written with size 0 and so comes back from decode_payload as an empty
      // vector, not a null pointer.
      const std::size_t data_size = rep.data ? rep.data->size() : 0;
      // Each term is checked on its own, so the sum cannot overflow.
      const std::size_t room = kMaxPayloadBytes - blob.size();
      // The 8 covers the two size fields. The data size is tested first so that the subtraction
      // after it cannot wrap.
      if (data_size > room || 8 + rep.mime_type.size() > room - data_size) return std::nullopt;
      put_u32(blob, rep.mime_type.size());
      put_u32(blob, data_size);
      blob.insert(blob.end(), rep.mime_type.begin(), rep.mime_type.end());
      if (rep.data) blob.insert(blob.end(), rep.data->begin(), rep.data->end());
    }
  }
  return blob;
}

// Enforces the same limits as encode_payload and accepts the input only as a whole.
std::optional<Payload> decode_payload(std::span<const std::uint8_t> blob) {
  if (blob.size() > kMaxPayloadBytes || blob.size() < kMagic.size() + 4) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return std::nullopt;
  Reader in(blob.subspan(kMagic.size()));
  // Can be read without a test, because the size check above guarantees four bytes after the
  // magic.
  const std::uint32_t item_count = *in.u32();
  if (item_count == 0 || item_count > kMaxItems) return std::nullopt;
  Payload items;
  // Counts are checked before they are used to reserve, so a false count cannot ask for huge
  // memory.
  items.reserve(item_count);
  for (std::uint32_t i = 0; i < item_count; ++i) {
    const std::optional<std::uint32_t> rep_count = in.u32();
    if (!rep_count || *rep_count == 0 || *rep_count > kMaxRepresentations) return std::nullopt;
    TransferItem item;
    item.representations.reserve(*rep_count);
    std::vector<std::string_view> seen;
    for (std::uint32_t r = 0; r < *rep_count; ++r) {
      const std::optional<std::uint32_t> type_size = in.u32();
      const std::optional<std::uint32_t> data_size = in.u32();
      if (!type_size || !data_size || *type_size > kMaxTypeBytes) return std::nullopt;
      const auto type_bytes = in.bytes(*type_size);
      if (!type_bytes) return std::nullopt;
      const std::string_view type(reinterpret_cast<const char*>(type_bytes->data()),
                                  type_bytes->size());
      // Valid types are ASCII, so this also proves them UTF-8.
      if (!is_valid_mime_type(type) || holds(seen, type)) return std::nullopt;
      seen.push_back(type);
      const auto data = in.bytes(*data_size);
      if (!data) return std::nullopt;
      item.representations.push_back(Representation{
          std::string(type),
          std::make_shared<const std::vector<std::uint8_t>>(data->begin(), data->end())});
    }
    items.push_back(std::move(item));
  }
  // Bytes left over after the last item make the whole blob invalid.
  if (in.remaining() != 0) return std::nullopt;
  return items;
}

// Called for each offer over the target. on_enter runs only when the state changes from outside to
// hovering, and a refusal ends the hover at once.
std::uint8_t DropTarget::hover(const DragOffer& offer) {
  const std::uint8_t operation = operation_for(*this, offer);
  if (operation != kRefuse) {
    // The flag is set before the callback runs, so a nested call does not enter twice.
    if (!std::exchange(*hovering, true)) {
      if (auto enter = on_enter; enter && *enter) (*enter)(offer);
    }
    return operation;
  }
  leave();
  return kRefuse;
}

// May be called repeatedly: on_leave runs only if the target was hovering.
void DropTarget::leave() {
  if (!std::exchange(*hovering, false)) return;
  if (auto left = on_leave; left && *left) (*left)();
}

bool DropTarget::drop(DragOffer offer, Payload payload) {
  // Decided afresh from this offer; an earlier hover answer is not reused.
  const std::uint8_t operation = operation_for(*this, offer);
  bool taken = false;
  if (operation != kRefuse) {
    if (auto take = on_drop; take && *take)
      taken = (*take)(std::move(payload), offer.x, offer.y, offer.from_this_application, operation);
  }
  // Ends the hover whether or not the drop was taken, so on_leave comes after on_drop.
  leave();
  return taken;
}

// Keeps the order of first appearance; the comparison is exact, so types differing in case both
// stay.
std::vector<std::string> union_accepted_types(std::span<const DropTarget> targets) {
  std::vector<std::string> types;
  for (const DropTarget& target : targets) {
    for (const std::string& type : target.accepted_types) {
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
  }
  return types;
}

// Blank lines and "#" comments are skipped, but one line that is not a usable local file URI
// refuses the whole list. A list without paths gives no value.
std::optional<std::vector<std::string>> file_paths_from_uri_list(std::string_view data) {
  if (!zun::utf8::is_valid(data)) return std::nullopt;
  std::vector<std::string> paths;
  while (!data.empty()) {
    const std::size_t lf = data.find('\n');
    std::string_view line = data.substr(0, lf);
    // The last line may lack a newline; the rest is then consumed whole and the loop ends.
    data.remove_prefix(lf == std::string_view::npos ? data.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = zun::utf8::trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    std::optional<std::string> path = local_path(line);
    if (!path) return std::nullopt;
    // Path 257 refuses the list instead of cutting it short, so the caller never gets a partial
    // list.
    if (paths.size() == kMaxPaths) return std::nullopt;
    paths.push_back(std::move(*path));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace zun_spec::transfer
