#pragma once

// The host's own handlers of the step families, as far as it has them; the executor's family
// table (executor.cpp) names them. A family's kinds that its handler does not have yet answer
// unsupported_step.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <zun/text.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script::families {

// The replies and texts every family writes.
inline zun_script_protocol::Response fail(std::string message, bool retryable) {
  return zun_script_protocol::Response::failure(std::move(message), retryable);
}
inline std::string in_quotes(std::string_view text) {
  return zun::debug_quote(text);
}
// Success once the effects the step set off have run, so that the reply sees their results.
inline zun_script_protocol::Response flushed_success() {
  zun_reactive::flush_effects();
  return zun_script_protocol::Response::success();
}

// "step {op} is not supported by this host", not retryable.
zun_script_protocol::Response unsupported_step(const zun_script_protocol::Step& step);

// The pointer, touch, key, text-input, focus and drop steps.
zun_script_protocol::Response run_input_step(zun_script_protocol::Step step,
                                             std::uint32_t& capture_revision);

// The control, list, tree and scroll steps.
zun_script_protocol::Response run_control_step(zun_script_protocol::Step step,
                                               std::uint32_t& capture_revision);

// menu, context_menu and toolbar.
zun_script_protocol::Response run_menu_step(zun_script_protocol::Step step,
                                            std::uint32_t& capture_revision);

// The dialog steps and web_eval.
zun_script_protocol::Response run_dialog_web_step(zun_script_protocol::Step step,
                                                  std::uint32_t& capture_revision);

// The element assertions and wait_for, which checks what assert_visible checks.
zun_script_protocol::Response run_assertion_step(zun_script_protocol::Step step,
                                                 std::uint32_t& capture_revision);

// screenshot and sample_pixel.
zun_script_protocol::Response run_capture_step(zun_script_protocol::Step step,
                                               std::uint32_t& capture_revision);

// The application's steps: waiting, memory, the element-ID catalogue, links, navigation, the
// logs of opened URLs and announcements, windows, size classes and the
// conformance runs (tests, run_tests).
zun_script_protocol::Response run_application_step(zun_script_protocol::Step step,
                                                   std::uint32_t& capture_revision);

}  // namespace zun_script::families
