// Paths from URIs, size-limited reads and file names.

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
#include <unistd.h>

#include <zun_pieces/files.hpp>
#include <zun_spec/transfer.hpp>

namespace zun_pieces::files {
namespace {

FileError os_error(int error) {
  return FileError{FileError::Kind::kIo, std::error_code(error, std::system_category())};
}

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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
  int raw = -1;
  do {
    raw = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return zun::Err(os_error(errno));
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return zun::Err(os_error(errno));
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit)
    return zun::Err(FileError{FileError::Kind::kInvalidData, {}});
  // One byte past the limit tells a file that grew meanwhile.
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  Bytes bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  constexpr std::size_t kChunk = 64 * 1024;
  while (bytes.size() < cap) {
    const std::uint64_t want = std::min<std::uint64_t>(kChunk, cap - bytes.size());
    const std::size_t old = bytes.size();
    bytes.resize(old + static_cast<std::size_t>(want));
    ssize_t got = ::read(fd.get(), bytes.data() + old, static_cast<std::size_t>(want));
    if (got < 0) {
      bytes.resize(old);
      if (errno == EINTR) continue;
      return zun::Err(os_error(errno));
    }
    bytes.resize(old + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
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
