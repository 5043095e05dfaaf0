#pragma once

// The memory watch: a thread of its own that sends an unsolicited reply line with a sample of the
// resident set over a client's connection at a fixed interval, until the server stops it or a
// sample cannot be written. The connection server keeps at most one per connection and stops the
// old one before it starts another.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <zun_reactive/reply_slot.hpp>
#include <zun_script/connection.hpp>

namespace zun_script::memory_watch {

// A stop message carries nothing; the watch also ends when the stop sender goes away.
using Stop = std::monostate;

// The handle of a running watch. Destroying it stops the watch as stop() does, so a connection
// that ends for any reason never leaves a watch thread writing.
class MemoryWatch {
 public:
  MemoryWatch(zun::ReplySender<Stop> stop_sender, std::thread thread)
      : stop_sender_(std::move(stop_sender)), thread_(std::move(thread)) {}
  MemoryWatch(MemoryWatch&&) noexcept = default;
  MemoryWatch& operator=(MemoryWatch&&) = delete;
  ~MemoryWatch() { finish(); }

 private:
  friend void stop(MemoryWatch watch);
  void finish();

  std::optional<zun::ReplySender<Stop>> stop_sender_;
  std::thread thread_;
};

// Writes the first sample at once, on the calling thread (so it reaches the client before the
// reply to the request that started the watch), then starts the watch thread. Panics with
// "failed to spawn thread" when the thread cannot be started.
MemoryWatch start(std::shared_ptr<ConnectionWriter> writer, std::uint64_t interval_ms);

// Sends the stop message and returns once the watch thread has written its last sample and ended.
void stop(MemoryWatch watch);

// The watch thread's body: waits up to the interval for a stop, writes a sample whatever ended
// the wait, and ends after a stop, a closed stop channel or a failed write.
void watch_loop(zun::ReplyReceiver<Stop> stop, std::shared_ptr<ConnectionWriter> writer,
                std::uint64_t interval_ms);

// Measures once and writes one sample line; whether every byte was written. Not logged.
bool write_sample(ConnectionWriter& writer);

// The sample line for a measurement (none: it failed), line feed included.
std::string sample_line(std::optional<std::uint64_t> bytes);

}  // namespace zun_script::memory_watch
