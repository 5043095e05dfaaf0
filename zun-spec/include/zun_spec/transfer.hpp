#pragma once

// Content that crosses drag and drop and the clipboard: the payload of items in several
// representations and its byte form, what a drag offers a drop target, the drop target a node
// declares, and the parser of dropped "text/uri-list" data, which turns file URIs into local paths.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zun/unique_function.hpp>

namespace zun_spec::transfer {

// One representation of an item: a MIME type and its bytes, shared between copies.
struct Representation {
  std::string mime_type;
  std::shared_ptr<const std::vector<std::uint8_t>> data;
};

// An item of a payload, offered in one or more representations.
struct TransferItem {
  std::vector<Representation> representations;
};

using Payload = std::vector<TransferItem>;

// The MIME type under which the byte form of a payload travels; never a representation's type.
inline constexpr std::string_view kPayloadMimeType = "application/vnd.zun.transfer";

// Limits of the byte form.
inline constexpr std::size_t kMaxItems = 256;
inline constexpr std::size_t kMaxRepresentations = 32;
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024 * 1024;

// Whether a text may type a representation: shorter than 256 bytes, exactly one "/" with at least
// one character on each side, only ASCII letters, digits and ! # $ & + - . / ^ _, and not the
// payload's own type.
bool is_valid_mime_type(std::string_view type);

// The byte form of a payload: the magic "ZUNDND" 00 01, the item count, then per item its
// representation count and per representation the type length, the data length, the type and the
// data (all counts and lengths u32 little-endian, no padding). None when the payload has no item
// or more than 256, an item has no representation or more than 32, a type is invalid or repeats
// within its item, or the blob would exceed 64 MiB. A representation without data counts as empty.
std::optional<std::vector<std::uint8_t>> encode_payload(const Payload& items);

// The payload of a blob in the byte form above; none for anything the encoder would not write,
// a truncated blob, types that are not UTF-8, or bytes left after the last item.
std::optional<Payload> decode_payload(std::span<const std::uint8_t> blob);

// Operation bytes of a drag.
inline constexpr std::uint8_t kRefuse = 0;
inline constexpr std::uint8_t kCopy = 1;

// What a drag presents to a drop target: the offered types, the operations it allows, the pointer
// position in the target's coordinates, and whether it started inside this application.
struct DragOffer {
  std::vector<std::string> mime_types;
  std::vector<std::uint8_t> operations;
  double x = 0.0;
  double y = 0.0;
  bool from_this_application = false;
};

// What a node accepts as drops. A copy shares the callbacks and the hovering flag (the flag is
// shared with the backend's drop controllers too).
//
// The operation for an offer comes from the accept predicate when there is one, else it is kCopy
// when an offered type equals an accepted type; it stands only when it is not kRefuse and the
// offer allows it. The enter and leave callbacks follow the hovering flag: enter runs when it is
// set, leave when it is cleared, so each runs once per hover however often the state is reported.
struct DropTarget {
  std::vector<std::string> accepted_types;
  // Takes the dropped payload at the position, with the from-this-application flag and the chosen
  // operation; answers whether it took the drop.
  zun::SharedFn<bool(Payload payload, double x, double y, bool from_this_application,
                     std::uint8_t operation)>
      on_drop;
  // Decides the operation for an offer (kRefuse refuses); without it the types decide.
  zun::SharedFn<std::uint8_t(const DragOffer& offer)> accept;
  zun::SharedFn<void(const DragOffer& offer)> on_enter;
  zun::SharedFn<void()> on_leave;
  std::shared_ptr<bool> hovering = std::make_shared<bool>(false);

  // The drag moved over the target: answers the operation (kRefuse when refused), entering or
  // leaving the hovering state as the answer says.
  std::uint8_t hover(const DragOffer& offer);
  // The drag left the target, or its drop could not be read: ends the hovering state.
  void leave();
  // The drag was dropped on the target: the drop callback takes the payload when the offer stands,
  // and the hovering state ends either way. Answers whether the drop was taken.
  bool drop(DragOffer offer, Payload payload);
};

// Every accepted type of the targets, each once, in target order and then list order.
std::vector<std::string> union_accepted_types(std::span<const DropTarget> targets);

// The local paths named by "text/uri-list" data, in line order; none when the data is not UTF-8,
// a line is not a local "file://" URI (empty host or "localhost"), a path holds "?" or "#", a "%"
// escape is malformed, a NUL byte appears, there are more than 256 paths, or there is none.
// Lines end in LF or CR LF and are trimmed; empty lines and "#" comments are skipped. Paths are
// percent-decoded byte strings.
std::optional<std::vector<std::string>> file_paths_from_uri_list(std::string_view data);

}  // namespace zun_spec::transfer
