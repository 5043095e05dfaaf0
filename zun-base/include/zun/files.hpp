#pragma once

// File descriptors and whole-file reads and writes, written once for every library.
//
// Writing files that hold the user's data never leaves half a file behind: the new content goes
// to an unnamed file in the target's directory (O_TMPFILE), is synced, gets a unique name (never
// an existing one, so a planted link is never followed) and is renamed over the target; the
// directory is synced after the rename. A crash leaves the old file or the new one, and one
// during the write leaves no stray file. Where the file system refuses unnamed files, the new
// content goes to a file created exclusively under its unique name from the start. On any
// failure the temporary file is removed and the target is untouched.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include <zun/result.hpp>
#include <zun/unique_function.hpp>

namespace zun::files {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the held descriptor (errors ignored) and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes and answers whether close reported no error: a late write error shows up there, so
  // writers of user data check it. Errno tells why.
  bool close() noexcept;

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added, repeated when a signal interrupts it. An empty UniqueFd on
// failure (errno tells why).
UniqueFd open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) noexcept;

// One read(2), repeated when a signal interrupts it.
long read_some(int fd, void* buffer, std::size_t size) noexcept;

// Reads to the end of the file, appending to `out` (a std::string or a vector of bytes). It stops
// once more than `limit` bytes were added, so the caller sees a file over the limit (or one that
// grew meanwhile) as out.size() > old size + limit without reading all of it. False on a read
// error, with errno set and what was read so far kept.
template <class Bytes>
bool read_all(int fd, Bytes& out, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  constexpr std::size_t kChunk = 64 * 1024;
  const std::size_t start = out.size();
  const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  while (out.size() - start < cap) {
    // Room the caller reserved is filled in one read (a file read into a buffer of its size
    // plus one byte needs no second allocation to see its end).
    const std::size_t room = out.capacity() - out.size();
    const std::size_t want = std::min(room > 0 ? room : kChunk, cap - (out.size() - start));
    const std::size_t old = out.size();
    out.resize(old + want);
    const long got = read_some(fd, out.data() + old, want);
    if (got < 0) {
      const int error = errno;
      out.resize(old);
      errno = error;
      return false;
    }
    out.resize(old + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return true;
}

// Writes every byte, retrying after interruptions; false on failure (errno tells why).
bool write_all(int fd, const void* data, std::size_t size) noexcept;
inline bool write_all(int fd, std::string_view bytes) noexcept {
  return write_all(fd, bytes.data(), bytes.size());
}

// Sends every byte on a socket with MSG_NOSIGNAL, so a peer that went away gives an error
// (EPIPE) instead of a SIGPIPE that would end the process. A signal's interruption repeats the
// call and a short send goes on with the rest; a time-out (EAGAIN / EWOULDBLOCK) or any other
// error is a failed send: false, with errno set.
bool send_all(int fd, const void* data, std::size_t size) noexcept;
inline bool send_all(int fd, std::string_view bytes) noexcept {
  return send_all(fd, bytes.data(), bytes.size());
}

// fsync of a directory, so that a rename inside it is durable. Failures are ignored: the rename
// itself already happened.
void sync_directory(const std::filesystem::path& dir) noexcept;

struct ReplaceOptions {
  // The temporary file's name (given late to an unnamed copy) is
  // "<target path><temp_suffix>XXXXXX", or "<target dir>/<temp_name>XXXXXX" when temp_name is set.
  std::string temp_suffix = ".tmp.";
  std::string temp_name;
  // Permission bits of the new file; with keep_mode an existing target keeps its own.
  mode_t mode = 0600;
  bool keep_mode = false;
  // With keep_owner, the new file gets an existing target's owner and group and its extended
  // attributes (POSIX ACLs included), as far as the user may give them: what the system refuses
  // (another owner for a user who is not root, a group the user is not in, a security label) is
  // left out and is no failure.
  bool keep_owner = false;
  // Without sync the new content is neither synced before the rename nor the directory after
  // it: for tool output rewritten often, where a crash may lose the latest copy but the rename
  // still never leaves a half-written file.
  bool sync = true;
};

// The failure of a replace whose verify step refused it.
inline constexpr std::string_view kVerifyRefused = "the target changed before the replace";

// Replaces the file at `path` (a symbolic link there is replaced, not followed) with what `write`
// puts into the temporary file's descriptor; `write` answers false (errno set) on failure. The
// error is the system's text for what failed.
//
// `verify`, when given, runs once the new content is synced, just before it is named and renamed:
// a caller that must not replace a target someone else changed meanwhile re-reads it there. Its
// false removes the temporary file, leaves the target untouched and fails with kVerifyRefused; a
// throw does the same and comes out of the call.
zun::Result<void, std::string> replace_file_with(const std::filesystem::path& path,
                                                 const ReplaceOptions& options,
                                                 zun::UniqueFunction<bool(int fd)> write,
                                                 zun::UniqueFunction<bool()> verify = {});

// replace_file_with writing `bytes`.
zun::Result<void, std::string> replace_file(const std::filesystem::path& path,
                                            std::string_view bytes,
                                            const ReplaceOptions& options = {});

}  // namespace zun::files
