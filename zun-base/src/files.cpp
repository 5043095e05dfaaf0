#include <atomic>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

namespace {

constexpr std::string_view kNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The template with its trailing "XXXXXX" replaced by random letters and digits.
std::string random_name(std::string_view name_template) {
  std::string name(name_template);
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No entropy to be had: the clock and a counter still make a collision unlikely, and a
    // name that exists is tried again anyway.
    static std::atomic<unsigned> counter{0};
    const auto seed = static_cast<unsigned long long>(::time(nullptr)) * 2654435761u +
                      counter.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(seed >> (i * 8));
  }
  for (std::size_t i = 0; i < sizeof random; ++i)
    name[name.size() - sizeof random + i] = kNameLetters[random[i] % kNameLetters.size()];
  return name;
}

// The new content while it is written: an unnamed file (O_TMPFILE) that gets its name only when
// it is complete, or, where the file system has no unnamed files, a file created exclusively
// under its name. Whatever the replace does not rename in the end is removed.
class NewCopy {
 public:
  // An empty copy in the directory (errno tells why on failure).
  static std::optional<NewCopy> create(const std::filesystem::path& dir,
                                       std::string name_template) {
    NewCopy copy;
    copy.name_template_ = name_template;
    copy.fd_ =
        open_file(dir.empty() ? std::filesystem::path(".") : dir, O_TMPFILE | O_WRONLY, 0600);
    if (copy.fd_) return copy;
    int fd = ::mkostemp(name_template.data(), O_CLOEXEC);  // created 0600, exclusively
    if (fd < 0) return std::nullopt;
    copy.fd_.reset(fd);
    copy.name_ = std::move(name_template);
    return copy;
  }

  NewCopy(NewCopy&& other) noexcept
      : fd_(std::move(other.fd_)),
        name_template_(std::move(other.name_template_)),
        name_(std::exchange(other.name_, std::string())) {}
  NewCopy& operator=(NewCopy&&) = delete;
  ~NewCopy() { discard(); }

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }

  // Gives an unnamed copy a unique name beside the target (a name that exists is never taken:
  // linkat does not replace); nothing for a copy that has one. False with errno on failure.
  bool give_name() {
    if (!name_.empty()) return true;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = random_name(name_template_);
      int linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc, the descriptor itself (which needs the right to search any directory).
      if (linked != 0 && errno == ENOENT)
        linked = ::linkat(fd_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
      if (linked == 0) {
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  // Closes the descriptor; false with errno when close reported an error.
  bool close() { return fd_.close(); }

  // The copy's name goes with the rename that put it in the target's place.
  void renamed() { name_.clear(); }

  // Closes the descriptor and removes the name the copy has; an unnamed copy goes with its
  // descriptor.
  void discard() noexcept {
    fd_.reset();
    if (!name_.empty()) ::unlink(name_.c_str());
    name_.clear();
  }

 private:
  NewCopy() = default;
  UniqueFd fd_;
  std::string name_template_;
  std::string name_;  // empty while the copy is unnamed
};

// Gives the new copy the owner and group of the file it replaces. Nothing here is an error: a
// user who is not root cannot give a file away, and then keeps the group when it is one of
// theirs, else the file is theirs with their own group.
void keep_owner_and_group(int to, const struct stat& old) {
  if (::fchown(to, old.st_uid, old.st_gid) == 0) return;
  (void)::fchown(to, static_cast<uid_t>(-1), old.st_gid);
}

// The names of the file's extended attributes as the system lists them (each ends in a NUL);
// empty when it has none or they cannot be listed.
std::string attribute_names(const std::filesystem::path& path) {
  std::string names;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return {};
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return {};  // ERANGE: the list grew meanwhile
  }
  return {};
}

// Copies the extended attributes of the file it replaces (the POSIX ACLs are two of them) to the
// new copy. An attribute that cannot be read or set (a security label the policy refuses, a
// trusted.* one for a user who is not root, a file system without them) is left out: what the
// user cannot keep is not an error. It runs after the mode is set, which would change an ACL's
// mask.
void keep_attributes(const std::filesystem::path& from, int to) {
  const std::string names = attribute_names(from);
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
      if (got >= 0) {
        (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
        break;
      }
      if (errno != ERANGE) break;
    }
  }
}

}  // namespace

zun::Result<void, std::string> replace_file_with(const std::filesystem::path& path,
                                                 const ReplaceOptions& options,
                                                 zun::UniqueFunction<bool(int fd)> write,
                                                 zun::UniqueFunction<bool()> verify) {
  const std::filesystem::path dir = path.parent_path();
  std::string name_template = options.temp_name.empty()
                                  ? path.string() + options.temp_suffix + "XXXXXX"
                                  : (dir / (options.temp_name + "XXXXXX")).string();
  std::optional<NewCopy> copy = NewCopy::create(dir, std::move(name_template));
  if (!copy) return zun::Err(std::string(std::strerror(errno)));

  // The file being replaced (through a link at the path), for what the new copy keeps of it.
  struct stat old {};
  const bool keeps = (options.keep_mode || options.keep_owner) && ::stat(path.c_str(), &old) == 0;
  const mode_t mode = keeps && options.keep_mode ? old.st_mode & 07777 : options.mode;
  int error = 0;
  // Owner first, as a change of owner clears the set-user-ID and set-group-ID bits.
  if (keeps && options.keep_owner) keep_owner_and_group(copy->fd(), old);
  bool ok = ::fchmod(copy->fd(), mode) == 0;
  if (ok && keeps && options.keep_owner) keep_attributes(path, copy->fd());
  // A writer or verify step that throws (a panic unwinds) leaves no temporary file behind: the
  // copy goes with the unwinding.
  ok = ok && write(copy->fd()) && (!options.sync || ::fsync(copy->fd()) == 0);
  if (!ok) {
    error = errno;
    return zun::Err(std::string(std::strerror(error != 0 ? error : EIO)));
  }
  if (verify && !verify.call_once()) return zun::Err(std::string(kVerifyRefused));
  // Named only now, complete and synced, just before the rename: a crash before this point
  // leaves nothing in the directory.
  if (!copy->give_name() || !copy->close() || ::rename(copy->name().c_str(), path.c_str()) != 0) {
    error = errno;
    return zun::Err(std::string(std::strerror(error != 0 ? error : EIO)));
  }
  copy->renamed();
  if (options.sync) sync_directory(dir);
  return zun::Ok();
}

zun::Result<void, std::string> replace_file(const std::filesystem::path& path,
                                            std::string_view bytes, const ReplaceOptions& options) {
  return replace_file_with(path, options, [bytes](int fd) { return write_all(fd, bytes); });
}

}  // namespace zun::files
