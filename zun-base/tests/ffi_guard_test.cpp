/*
 * Runs throwing lambdas through a guard that swallows the failure, logs it as an error and answers
 * a default value. Each test opens a log capture first, makes its guarded calls and then compares
 * the captured messages by level and target. The last test also installs a recorder, whose
 * messages collect in one global vector that nothing here clears.
 */
#include <string>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_process/ffi_guard.hpp>

namespace {

using zun::log::Level;

std::vector<std::string> contained(const zun::log::Capture& cap) {
  return cap.messages(Level::Error, "zun_process::ffi_guard");
}

TEST(FfiGuard, ContainsEveryKindOfFailureAndAnswersTheDefault) {
  zun::log::Capture cap;
  EXPECT_EQ(zun_process::ffi_guard([] { return 7; }), 7);
  // The lambda names its return type because a body that only panics gives nothing to deduce; the
  // guard then answers 0 for int.
  EXPECT_EQ(zun_process::ffi_guard([]() -> int { zun::panic("already borrowed"); }), 0);
  zun_process::ffi_guard([] { throw std::runtime_error("io failed"); });
  zun_process::ffi_guard([] { throw std::string("a string"); });
  zun_process::ffi_guard([] { throw "a literal"; });
  zun_process::ffi_guard([] { throw 42; });
  // Five failures give five messages in call order; the call that returned 7 logs nothing, and the
  // int 42 carries no text, so a fixed placeholder stands in.
  EXPECT_EQ(contained(cap), (std::vector<std::string>{
                                "panic contained at an FFI boundary: already borrowed",
                                "panic contained at an FFI boundary: io failed",
                                "panic contained at an FFI boundary: a string",
                                "panic contained at an FFI boundary: a literal",
                                "panic contained at an FFI boundary: <non-string panic>",
                            }));
}

TEST(FfiGuard, LogsNothingWhenTheTargetIsNotEnabled) {
  zun::log::Capture cap;
  Level saved = zun::log::max_level();
  zun::log::set_max_level(Level::Off);
  zun_process::ffi_guard([] { zun::panic("quiet"); });
  zun::log::set_max_level(saved);
  EXPECT_TRUE(cap.records().empty());
}

// The recorder slot is process-wide and set once too.
std::vector<std::string> g_recorded;
void record_first(const std::string& message) noexcept {
  g_recorded.push_back("first: " + message);
}
void record_second(const std::string& message) noexcept {
  g_recorded.push_back("second: " + message);
}

TEST(PanicRecorder, FirstInstallWinsAndHearsEveryContainedMessage) {
  zun::log::Capture cap;
  zun_process::install_panic_recorder(&record_first);
  zun_process::install_panic_recorder(&record_second);
  // A guarded call that returns normally reaches neither the recorder nor the log.
  zun_process::ffi_guard([] {});
  zun_process::ffi_guard([] { zun::panic("already borrowed"); });
  zun_process::ffi_guard([] { throw 42; });
  EXPECT_EQ(g_recorded,
            (std::vector<std::string>{"first: already borrowed", "first: <non-string panic>"}));
  EXPECT_EQ(contained(cap).size(), 2u);
}

}  // namespace
