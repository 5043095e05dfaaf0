// The step executor's entry and the kinds it handles so far.

#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <zun_core/appearance.hpp>
#include <zun_script/executor.hpp>
#include <zun_script/memory.hpp>

namespace zun_script {

namespace steps = zun_script_protocol::steps;
using zun_script_protocol::Response;

Response run_step(zun_script_protocol::Step step, std::uint32_t& /*capture_revision*/) {
  return std::visit(
      [&](auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::Pause> ||
                      std::is_same_v<Kind, steps::ExpectExit>) {
          return Response::success();
        } else if constexpr (std::is_same_v<Kind, steps::MemoryUsage>) {
          return memory::memory_usage_report(kind.fail_if_above);
        } else if constexpr (std::is_same_v<Kind, steps::MemoryWatch>) {
          return Response::failure("memory_watch requires a transport connection", false);
        } else {
          return Response::failure(fmt::format("step {} is not supported by this host",
                                               zun_script_protocol::step_op_name(step)),
                                   false);
        }
      },
      step);
}

Response execute_step(zun_script_protocol::Step step, std::uint32_t capture_revision) {
  Response reply = run_step(std::move(step), capture_revision);
  reply.fast_animations = zun_core::reduced_motion();
  return reply;
}

}  // namespace zun_script
