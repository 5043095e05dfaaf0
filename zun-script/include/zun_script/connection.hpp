#pragma once

// The two ends of one automation connection: a writer that the server thread and the memory
// watch share, which sends each line whole under its lock, and a buffered reader of request
// lines over a second handle of the same socket.

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <zun/files.hpp>

namespace zun_script {

// The longest request line accepted: bytes before its line feed. A longer line ends the
// connection without a reply, and no more than this is ever buffered for one line.
inline constexpr std::size_t kRequestLineLimit = std::size_t{64} * 1024 * 1024;

// The connection's writing side, shared between the server thread and the memory watch thread;
// the socket closes when the last share lets go. Callers build the complete line first, so lines
// of the two threads never interleave.
class ConnectionWriter {
 public:
  explicit ConnectionWriter(zun::files::UniqueFd socket) : socket_(std::move(socket)) {}
  ConnectionWriter(const ConnectionWriter&) = delete;
  ConnectionWriter& operator=(const ConnectionWriter&) = delete;

  // Sends every byte of the line while holding the writer lock. False when the send failed: an
  // error, or no progress within the socket's send time-out.
  bool write_line(std::string_view line);

 private:
  std::mutex mutex_;
  zun::files::UniqueFd socket_;
};

enum class LineRead {
  kLine,     // a line: up to and including its line feed, or the last bytes before the end
  kEnd,      // the peer closed its side and nothing was left
  kFailed,   // the read failed
  kTooLong,  // more than the limit before a line feed
};

// The text of the line being read: one block of memory that grows by remapping, so that a long
// line is never copied while it grows and costs no more than its own bytes. Kept for the next
// line, unless it grew past a mebibyte.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer();

  // False when the memory cannot be had.
  bool append(const char* bytes, std::size_t size);
  void clear();
  std::string_view text() const noexcept { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads lines through one buffer of 8192 bytes. No read time-out applies.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  LineReader(zun::files::UniqueFd socket, std::size_t limit = kRequestLineLimit)
      : socket_(std::move(socket)), limit_(limit) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Empties the line, then fills it with the next one (kFailed also when memory runs out).
  LineRead read_line();
  // The line read last, valid until the next read.
  std::string_view line() const noexcept { return line_.text(); }

 private:
  zun::files::UniqueFd socket_;
  std::size_t limit_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<char, kBufferSize> buffer_{};
  LineBuffer line_;
};

}  // namespace zun_script
