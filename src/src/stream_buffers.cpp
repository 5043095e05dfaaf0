// The page's byte streams: gathering chunks in order, and what a complete stream does.

#include <string_view>
#include <utility>

#include <zun/text.hpp>
#include <zun_editor/files.hpp>

namespace zun_editor::files {

Answer append_chunk(StreamBuffer& buffer, std::span<const std::uint8_t> data, std::uint64_t stream,
                    std::uint64_t offset, bool end, std::uint64_t limit) {
  if (offset == 0) buffer = StreamBuffer{{}, stream, false};
  const bool continues = offset == 0 || (!buffer.complete && buffer.stream == stream);
  const bool in_place = offset == buffer.bytes.size();
  const bool within = data.size() <= limit && offset <= limit - data.size();
  if (!continues || !in_place || !within || end != data.empty()) {
    buffer = StreamBuffer{};
    return zun::Err(PageError::Invalid);
  }
  buffer.bytes.insert(buffer.bytes.end(), data.begin(), data.end());
  buffer.complete = end;
  return zun::Ok();
}

namespace {

// Stores or removes the recovery text of a completed stream.
zun::Task<Answer> store_recovery(Bytes bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!zun::utf8::is_valid(text)) co_return zun::Err(PageError::Invalid);
  if (text.empty()) {
    // Whether there was a text to remove does not matter to the page.
    zun_reactive::CancellableJob<bool> removal = store_job(std::string(kRecoveryKey), std::nullopt);
    co_await std::move(removal);
    co_return zun::Ok();
  }
  zun_reactive::CancellableJob<bool> job = store_job(std::string(kRecoveryKey), std::string(text));
  const bool stored = co_await std::move(job);
  if (!stored) co_return zun::Err(PageError::Recovery);
  co_return zun::Ok();
}

}  // namespace

zun::Task<Answer> receive_bytes(SharedEditorState state, std::string method, Bytes data,
                                std::uint64_t stream, std::uint64_t offset, bool end) {
  const bool save = method == "save";
  if (!save && method != "recovery") co_return zun::Err(PageError::Invalid);
  Bytes completed;
  {
    auto guard = state->write();
    StreamBuffer& buffer = save ? guard->save_buffer : guard->recovery_buffer;
    Answer taken =
        append_chunk(buffer, data, stream, offset, end, save ? kFileLimit : kRecoveryLimit);
    if (!taken.ok() || save || !buffer.complete) co_return taken;
    // The buffer keeps its number and stays complete: only a chunk at offset 0 starts the next.
    completed = std::exchange(buffer.bytes, {});
  }
  zun::Task<Answer> storing = store_recovery(std::move(completed));
  Answer stored = co_await std::move(storing);
  co_return stored;
}

}  // namespace zun_editor::files
