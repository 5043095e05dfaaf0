#pragma once

// File functions that accept a local path or a "file://" URI: the path it names, a size-limited
// read, and the last name component. Synchronous: they block the calling thread (the editor runs
// reads as blocking jobs).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <zun/result.hpp>

namespace zun_pieces::files {

// The local path named by a "file://" URI (its first path as a URI list, percent-decoded), or by
// a plain path text (itself); none for a "file://" URI that names no local file, for any other
// text containing "://", and for a text containing a NUL.
std::optional<std::filesystem::path> uri_to_path(std::string_view text);

// Why a read failed: the text names no local file (unsupported), the file is larger than the
// limit (invalid data), or the system refused (the error as the system gave it).
struct FileError {
  enum class Kind : std::uint8_t { kUnsupported = 0, kInvalidData = 1, kIo = 2 };
  Kind kind = Kind::kIo;
  std::error_code code;  // set for kIo
  std::string message() const;
  friend bool operator==(const FileError&, const FileError&) = default;
};

using Bytes = std::vector<std::uint8_t>;

// The whole contents of the local file the text names; refused (invalid data) when the file has
// more than `limit` bytes, also when it grew past the limit while being read.
zun::Result<Bytes, FileError> read_limited(std::string_view text, std::uint64_t limit);

// The last name component of a path or URI text, after trailing "/" and "\" are dropped, as
// written (no percent-decoding); none when nothing is left.
std::optional<std::string> file_name(std::string_view text);

}  // namespace zun_pieces::files
