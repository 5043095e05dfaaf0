/*
 * Follows the turn reset hook from an empty slot through two installs to a contained panic, while
 * a log capture counts the failures the guard contains.
 */
#include <string>
#include <vector>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_spec/turn_reset.hpp>

namespace {

using zun::log::Level;

std::vector<std::string> contained(const zun::log::Capture& cap) {
  return cap.messages(Level::Error, "zun_process::ffi_guard");
}

// The hook slot is process-wide and set once, so its whole story is one test.
TEST(TurnResetHook, FirstInstallWinsAndTheGuardRunsItAfterContaining) {
  zun::log::Capture cap;
  EXPECT_FALSE(zun_spec::turn_reset_hook_installed());
  zun_process::ffi_guard([] { zun::panic("before any hook"); });  // contained, nothing to run
  zun_spec::run_turn_reset_hook();

  // Static so that the captureless hooks can reach it.
  static std::vector<std::string> calls;
  zun_spec::install_turn_reset_hook([] { calls.push_back("first"); });
  zun_spec::install_turn_reset_hook([] { calls.push_back("second"); });
  EXPECT_TRUE(zun_spec::turn_reset_hook_installed());

  zun_process::ffi_guard([] {});
  EXPECT_TRUE(calls.empty()) << "the hook runs only after a contained failure";
  zun_process::ffi_guard([] {
    calls.push_back("body");
    zun::panic("boom");
  });
  EXPECT_EQ(calls, (std::vector<std::string>{"body", "first"}));
  // One message for the panic before the installs and one for "boom"; the guarded body that does
  // nothing adds none.
  EXPECT_EQ(contained(cap).size(), 2u);
}

}  // namespace
