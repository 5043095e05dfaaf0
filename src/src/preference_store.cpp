// The editor's keys in the preference store, read and written on the blocking pool.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <zun/json.hpp>
#include <zun/no_destructor.hpp>
#include <zun_editor/files.hpp>
#include <zun_part_preferences/file.hpp>

namespace zun_editor::files {

namespace {

// Writes to one key are made in order on the UI thread but run on any pool thread: each carries
// the number it was made with, and one older than the last write done for its key is skipped, so
// an overtaken write never brings back an older value.
struct WriteOrder {
  std::mutex lock;  // held across each write, so a write and its record are one step
  std::map<std::string, std::uint64_t, std::less<>> last_done;
  std::atomic<std::uint64_t> next{0};
};

WriteOrder& write_order() {
  static zun::NoDestructor<WriteOrder> order;
  return *order;
}

}  // namespace

zun_reactive::CancellableJob<bool> store_job(std::string key, std::optional<std::string> value) {
  const std::uint64_t number = ++write_order().next;
  return zun_reactive::CancellableJob<bool>(
      [key = std::move(key), value = std::move(value), number]() mutable {
        WriteOrder& order = write_order();
        std::lock_guard lock(order.lock);
        std::uint64_t& last = order.last_done[key];
        if (last > number) return true;
        // Only a write that took place overtakes the older ones: after a failed one they still
        // have to be made.
        const bool done =
            value ? zun_part_preferences::set(key, *value) : zun_part_preferences::remove(key);
        if (done) last = number;
        return done;
      },
      false);
}

zun_reactive::CancellableJob<std::optional<std::string>> stored_job(std::string key) {
  return zun_reactive::CancellableJob<std::optional<std::string>>(
      [key = std::move(key)] { return zun_part_preferences::get(key); }, std::nullopt);
}

zun::Task<Answer> store_settings(nlohmann::json value) {
  // A string that is not UTF-8 has no JSON text.
  zun::Result<std::string, zun::json::Error> text = zun::json::write(value);
  if (!text.ok() || text.value().size() > kSettingsLimit) co_return zun::Err(PageError::Settings);
  zun_reactive::CancellableJob<bool> job =
      store_job(std::string(kSettingsKey), std::move(text).value());
  const bool stored = co_await std::move(job);
  if (!stored) co_return zun::Err(PageError::Settings);
  co_return zun::Ok();
}

zun::Task<nlohmann::json> stored_settings() {
  zun_reactive::CancellableJob<std::optional<std::string>> job =
      stored_job(std::string(kSettingsKey));
  std::optional<std::string> text = co_await std::move(job);
  if (!text) co_return nullptr;
  auto parsed = zun::json::parse(*text);
  if (!parsed.ok()) co_return nullptr;
  co_return zun::json::to_nlohmann(parsed.value());
}

}  // namespace zun_editor::files
