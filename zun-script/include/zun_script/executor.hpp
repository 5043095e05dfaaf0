#pragma once

// The step executor's UI-thread entry: the dispatcher's posted work (and later the conformance
// run) hands it one step at a time. Kinds whose handling this host does not have answer a
// failure that says so.

#include <cstdint>

#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script {

// Runs the step on the UI thread (a tree is installed there: the dispatcher made sure) and
// completes its reply: `fast_animations` is set on every path.
zun_script_protocol::Response execute_step(zun_script_protocol::Step step,
                                           std::uint32_t capture_revision);

// Selects the handling of the step's kind. pause and expect_exit succeed at once (the client
// does the waiting), memory_usage reports the resident set, and memory_watch, which only a
// connection can serve, fails with "memory_watch requires a transport connection". Any other
// kind fails, not retryably, with "step {op} is not supported by this host".
zun_script_protocol::Response run_step(zun_script_protocol::Step step,
                                       std::uint32_t& capture_revision);

}  // namespace zun_script
