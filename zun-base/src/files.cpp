#include <cstring>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zun/files.hpp>

namespace zun::files {

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd);
  if (old >= 0) ::close(old);
}

bool UniqueFd::close() noexcept {
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

UniqueFd open_file(const std::filesystem::path& path, int flags, mode_t mode) noexcept {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

long read_some(int fd, void* buffer, std::size_t size) noexcept {
  ssize_t n = -1;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

namespace {
// Hands every byte to `put` (a write or a send of some of them), again after EINTR; a call that
// takes nothing ends it with EIO.
template <class Put>
bool put_all(const void* data, std::size_t size, Put put) noexcept {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = put(p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool send_all(int fd, const void* data, std::size_t size) noexcept {
  return put_all(data, size,
                 [fd](const char* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

bool write_all(int fd, const void* data, std::size_t size) noexcept {
  return put_all(data, size, [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

void sync_directory(const std::filesystem::path& dir) noexcept {
  UniqueFd fd = open_file(dir.empty() ? std::filesystem::path(".") : dir, O_RDONLY | O_DIRECTORY);
  if (fd) ::fsync(fd.get());
}

zun::Result<void, std::string> replace_file_with(const std::filesystem::path& path,
                                                 const ReplaceOptions& options,
                                                 zun::UniqueFunction<bool(int fd)> write,
                                                 zun::UniqueFunction<bool()> verify) {
  const std::filesystem::path dir = path.parent_path();
  std::string temp = options.temp_name.empty() ? path.string() + options.temp_suffix + "XXXXXX"
                                               : (dir / (options.temp_name + "XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600, exclusively
  if (fd < 0) return zun::Err(std::string(std::strerror(errno)));

  mode_t mode = options.mode;
  if (options.keep_mode) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  }
  int error = 0;
  bool ok = false;
  try {
    ok = ::fchmod(fd, mode) == 0 && write(fd) && ::fsync(fd) == 0;
  } catch (...) {
    // A writer that throws (a panic unwinds) must not leave the temporary file behind.
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (!ok) error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && verify) {
    bool verified = false;
    try {
      verified = verify.call_once();
    } catch (...) {
      ::unlink(temp.c_str());
      throw;
    }
    if (!verified) {
      ::unlink(temp.c_str());
      return zun::Err(std::string(kVerifyRefused));
    }
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return zun::Err(std::string(std::strerror(error != 0 ? error : EIO)));
  }
  sync_directory(dir);
  return zun::Ok();
}

zun::Result<void, std::string> replace_file(const std::filesystem::path& path,
                                            std::string_view bytes, const ReplaceOptions& options) {
  return replace_file_with(path, options, [bytes](int fd) { return write_all(fd, bytes); });
}

}  // namespace zun::files
