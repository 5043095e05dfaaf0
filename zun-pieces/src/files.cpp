// Paths from URIs, size-limited reads and file names.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <zun/files.hpp>
#include <zun_pieces/files.hpp>
#include <zun_spec/transfer.hpp>

namespace zun_pieces::files {
namespace {

FileError os_error(int error) {
  return FileError{FileError::Kind::kIo, std::error_code(error, std::system_category())};
}

}  // namespace

std::string FileError::message() const {
  switch (kind) {
    case Kind::kUnsupported:
      return "not a local file";
    case Kind::kInvalidData:
      return "the file is larger than the limit";
    case Kind::kIo:
      break;
  }
  return code.message();
}

std::optional<std::filesystem::path> uri_to_path(std::string_view text) {
  if (text.size() >= 7 && text.starts_with("file://")) {
    std::optional<std::vector<std::string>> paths =
        zun_spec::transfer::file_paths_from_uri_list(text);
    if (!paths || paths->empty()) return std::nullopt;
    return std::filesystem::path(std::move(paths->front()));
  }
  if (text.find("://") != std::string_view::npos) return std::nullopt;
  // No file name holds a NUL: the system would see only the text before it, another file.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return std::filesystem::path(std::string(text));
}

zun::Result<Bytes, FileError> read_limited(std::string_view text, std::uint64_t limit) {
  std::optional<std::filesystem::path> path = uri_to_path(text);
  if (!path) return zun::Err(FileError{FileError::Kind::kUnsupported, {}});
  // Opened without blocking and without taking a terminal, so that a FIFO or a device opens at
  // once, and refused unless it is a regular file; the blocking mode comes back for the read.
  zun::files::UniqueFd fd = zun::files::open_file(*path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return zun::Err(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return zun::Err(os_error(errno));
  if (S_ISDIR(st.st_mode)) return zun::Err(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return zun::Err(os_error(EINVAL));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return zun::Err(os_error(errno));
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit)
    return zun::Err(FileError{FileError::Kind::kInvalidData, {}});
  // The read stops one byte past the limit, which tells a file that grew meanwhile.
  const auto read_limit = static_cast<std::size_t>(
      std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max()));
  Bytes bytes;
  // One byte more than the size, so that the read sees the end without growing the buffer.
  if (st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), read_limit) + 1));
  if (!zun::files::read_all(fd.get(), bytes, read_limit)) return zun::Err(os_error(errno));
  if (bytes.size() > limit) return zun::Err(FileError{FileError::Kind::kInvalidData, {}});
  return zun::Ok(std::move(bytes));
}

std::optional<std::string> file_name(std::string_view text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
    text.remove_suffix(1);
  const std::size_t cut = text.find_last_of("/\\");
  if (cut != std::string_view::npos) text.remove_prefix(cut + 1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace zun_pieces::files
