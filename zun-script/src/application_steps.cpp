// The application family's steps that this host has.

#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <zun_script/conformance.hpp>
#include <zun_script/memory.hpp>

#include "families.hpp"

namespace zun_script::families {

namespace steps = zun_script_protocol::steps;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

Response unsupported_step(const Step& step) {
  return Response::failure(
      fmt::format("step {} is not supported by this host", zun_script_protocol::step_op_name(step)),
      false);
}

Response run_application_step(Step step, std::uint32_t& /*capture_revision*/) {
  return std::visit(
      [&](auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::Pause> ||
                      std::is_same_v<Kind, steps::ExpectExit>) {
          // The client waits; the host reads neither secs nor within.
          return Response::success();
        } else if constexpr (std::is_same_v<Kind, steps::MemoryUsage>) {
          return memory::memory_usage_report(kind.fail_if_above);
        } else if constexpr (std::is_same_v<Kind, steps::MemoryWatch>) {
          return Response::failure("memory_watch requires a transport connection", false);
        } else if constexpr (std::is_same_v<Kind, steps::Tests>) {
          return conformance::tests_step();
        } else if constexpr (std::is_same_v<Kind, steps::RunTests>) {
          return conformance::run_tests_step(kind);
        } else {
          return unsupported_step(step);
        }
      },
      step);
}

}  // namespace zun_script::families
