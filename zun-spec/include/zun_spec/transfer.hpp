#pragma once

// Content that crosses drag and drop and the clipboard: the payload of items in several
// representations, what a drag offers a drop target, the drop target a node declares, and the
// parser of dropped "text/uri-list" data, which turns file URIs into local paths.

#include <cstdint>
#include <memory>
#include <optional>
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
};

// The local paths named by "text/uri-list" data, in line order; none when the data is not UTF-8,
// a line is not a local "file://" URI (empty host or "localhost"), a path holds "?" or "#", a "%"
// escape is malformed, a NUL byte appears, there are more than 256 paths, or there is none.
// Lines end in LF or CR LF and are trimmed; empty lines and "#" comments are skipped. Paths are
// percent-decoded byte strings.
std::optional<std::vector<std::string>> file_paths_from_uri_list(std::string_view data);

}  // namespace zun_spec::transfer
