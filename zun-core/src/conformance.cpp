// Recording for conformance cases.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/text.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/routines.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_process/ffi_guard.hpp>

namespace zun_core::conformance {
namespace {

bool record(zun::GuardedCell<std::optional<std::vector<std::string>>>& log,
            const std::string& text) {
  auto held = log.write();
  if (!*held) return false;
  (*held)->push_back(text);
  return true;
}

void reset(zun::GuardedCell<std::optional<std::vector<std::string>>>& log, bool recording) {
  std::optional<std::vector<std::string>> previous = std::exchange(
      *log.write(), recording ? std::optional(std::vector<std::string>{}) : std::nullopt);
}

// The guard's recorder: tolerant, since it runs wherever a failure was contained.
void record_contained_panic(const std::string& message) noexcept {
  try {
    if (!tree::on_ui_thread()) return;
    ConformanceBlock* block = tree::thread_block_try<ConformanceBlock>();
    if (!block) return;
    auto slot = block->recorded_panic.try_write();
    if (slot) **slot = message;
  } catch (...) {
    // Out of memory while copying the message: the log line still tells it.
  }
}

}  // namespace

std::string test_name(std::string_view path) {
  const std::size_t last = path.rfind("::");
  std::string name(
      zun::utf8::trim_white_space(last == std::string_view::npos ? path : path.substr(last + 2)));
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

void declare_runtime(Declaration declaration) {
  tree::thread_block<ConformanceBlock>().runtime_declarations.write()->push_back(
      std::move(declaration));
}

void append_runtime_declarations(std::vector<Declaration>& list) {
  auto declared = tree::thread_block<ConformanceBlock>().runtime_declarations.read();
  for (const Declaration& d : *declared) {
    bool present = std::any_of(list.begin(), list.end(),
                               [&](const Declaration& e) { return e.identity == d.identity; });
    if (!present) list.push_back(d);
  }
}

bool record_opened_url(const std::string& url) {
  return record(tree::thread_block<ConformanceBlock>().opened_urls, url);
}

bool record_announcement(const std::string& text) {
  return record(tree::thread_block<ConformanceBlock>().announcements, text);
}

void reset_opened_urls(bool recording) {
  reset(tree::thread_block<ConformanceBlock>().opened_urls, recording);
}

void reset_announcements(bool recording) {
  reset(tree::thread_block<ConformanceBlock>().announcements, recording);
}

void set_recording(bool recording) {
  reset_opened_urls(recording);
  reset_announcements(recording);
}

std::optional<std::vector<std::string>> opened_urls() {
  auto log = tree::thread_block<ConformanceBlock>().opened_urls.read();
  if (!*log) return std::nullopt;
  return clone_string_list(**log);
}

std::optional<std::vector<std::string>> announcements() {
  auto log = tree::thread_block<ConformanceBlock>().announcements.read();
  if (!*log) return std::nullopt;
  return clone_string_list(**log);
}

void set_current_case(std::optional<CaseRecord> record) {
  std::optional<CaseRecord> previous = std::exchange(
      *tree::thread_block<ConformanceBlock>().current_case.write(), std::move(record));
}

std::optional<CaseRecord> current_case() {
  return *tree::thread_block<ConformanceBlock>().current_case.read();
}

void record_panic(std::string message) {
  *tree::thread_block<ConformanceBlock>().recorded_panic.write() = std::move(message);
}

std::optional<std::string> take_recorded_panic() {
  return std::exchange(*tree::thread_block<ConformanceBlock>().recorded_panic.write(),
                       std::nullopt);
}

void install_panic_recording() {
  zun_process::install_panic_recorder(&record_contained_panic);
}

}  // namespace zun_core::conformance
