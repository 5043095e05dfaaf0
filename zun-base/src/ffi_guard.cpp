#include <atomic>
#include <exception>
#include <string>

#include <zun/log.hpp>
#include <zun/set_once.hpp>
#include <zun_process/ffi_guard.hpp>

namespace zun_process {

namespace {

constinit std::atomic<PanicRecorder> g_recorder{nullptr};
// Set once and never freed: guards at C boundaries may still run while the process exits.
constinit zun::SetOnce<std::function<void()>> g_turn_reset;

}  // namespace

void install_panic_recorder(PanicRecorder recorder) {
  PanicRecorder none = nullptr;
  g_recorder.compare_exchange_strong(none, recorder, std::memory_order_acq_rel);
}

}  // namespace zun_process

namespace zun_process::detail {

void set_turn_reset(std::function<void()> hook) {
  if (!hook) return;
  g_turn_reset.set(std::move(hook));
}

bool turn_reset_set() noexcept {
  return g_turn_reset.is_set();
}

void run_turn_reset() {
  if (std::function<void()>* hook = g_turn_reset.get()) (*hook)();
}

namespace {

// The failure's message when it carries a text, else "<non-string panic>".
std::string current_message() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? s : "<non-string panic>";
  } catch (...) {
    return "<non-string panic>";
  }
}

void log_contained(const std::string& message) noexcept {
  try {
    ZUN_LOG_ERROR(kFfiGuardTarget, "panic contained at an FFI boundary: {}", message);
  } catch (...) {
    // Logging could not even format the line; the failure is still contained.
  }
}

}  // namespace

void contain_current_exception() noexcept {
  std::string message;
  try {
    message = current_message();
  } catch (...) {
    message = "<non-string panic>";
  }
  log_contained(message);
  if (PanicRecorder recorder = g_recorder.load(std::memory_order_acquire)) recorder(message);
  try {
    run_turn_reset();
  } catch (...) {
    // A failing reset is contained the same way, without running the hook again.
    std::string again;
    try {
      again = current_message();
    } catch (...) {
      again = "<non-string panic>";
    }
    log_contained(again);
  }
}

}  // namespace zun_process::detail
