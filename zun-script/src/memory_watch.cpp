// The memory watch thread and its sample lines.

#include <chrono>
#include <system_error>
#include <utility>

#include <zun/panic.hpp>
#include <zun_core/memory_profile.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_script/memory.hpp>
#include <zun_script/memory_watch.hpp>
#include <zun_script_protocol/messages.hpp>

namespace zun_script::memory_watch {

std::string sample_line(std::optional<std::uint64_t> bytes) {
  zun_script_protocol::Response sample = zun_script_protocol::Response::success();
  sample.memory_sample = zun_script_protocol::MemorySample{bytes, memory::kMetric};
  // A reply of plain values always encodes, so the fallback line never stands in for it.
  return zun_script_protocol::frame_reply(sample);
}

bool write_sample(ConnectionWriter& writer) {
  return writer.write_line(sample_line(zun_core::memory_profile::sample_rss()));
}

void watch_loop(zun::ReplyReceiver<Stop> stop, std::shared_ptr<ConnectionWriter> writer,
                std::uint64_t interval_ms) {
  for (;;) {
    // A value (stop) or ReplyDropped (the sender went away) ends the watch after this sample.
    const bool stopped = stop.wait_for(std::chrono::milliseconds(interval_ms)).has_value();
    if (!write_sample(*writer) || stopped) return;
  }
}

MemoryWatch start(std::shared_ptr<ConnectionWriter> writer, std::uint64_t interval_ms) {
  auto [stop_sender, stop_receiver] = zun::reply_slot<Stop>();
  write_sample(*writer);
  try {
    std::thread thread([stop = std::move(stop_receiver), writer = std::move(writer),
                        interval_ms]() mutable {
      zun_process::ffi_guard([&] { watch_loop(std::move(stop), std::move(writer), interval_ms); });
    });
    return MemoryWatch(std::move(stop_sender), std::move(thread));
  } catch (const std::system_error&) {
    zun::panic("failed to spawn thread");
  }
}

void MemoryWatch::finish() {
  if (thread_.joinable()) {
    if (stop_sender_) std::move(*stop_sender_).send(Stop{});
    thread_.join();
  }
  stop_sender_.reset();
}

void stop(MemoryWatch watch) {
  watch.finish();
}

}  // namespace zun_script::memory_watch
