// The dialog and web-evaluation family. dialog_mode, respond, assert_presented and
// assert_not_presented see and answer the dialogs the application presents, through the
// framework's presentation service. web_eval evaluates a script in a web view's page: the page
// answers later, so an attempt that starts an evaluation, or finds it still running, fails
// retryably (with the last outcome's failure once there was one) and the dispatcher polls again
// until an outcome passes.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zun/guarded_cell.hpp>
#include <zun/text.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/evaluations.hpp>
#include <zun_spec/host.hpp>

#include "families.hpp"

namespace zun_script {

// --- pending evaluations ---

namespace {

struct PendingEvaluation {
  std::uint32_t polls = 0;
  std::shared_ptr<EvalTicket> ticket;
};

using EvaluationKey = std::pair<std::string, std::string>;  // (element ID, script)

struct EvaluationBlock {
  zun::GuardedCell<std::map<EvaluationKey, PendingEvaluation>> pending;
  // The outcome an attempt last took and failed on, until one passes (or the page stops
  // answering): the attempts between two outcomes report it, since the page answers within
  // milliseconds and a step's deadline falls on any attempt, which must still say why it fails.
  zun::GuardedCell<std::map<EvaluationKey, EvalTicket::Outcome>> last_failed;
};

EvaluationBlock& evaluation_block() {
  return zun_core::tree::thread_block<EvaluationBlock>();
}

}  // namespace

void eval_completion(const std::shared_ptr<EvalTicket>& ticket,
                     zun_core::pieces::CommandResult outcome) {
  if (outcome) {
    ticket->outcome = EvalTicket::Succeeded{std::move(outcome).value()};
  } else {
    ticket->outcome = EvalTicket::Failed{std::move(outcome).error()};
  }
}

namespace families {

namespace steps = zun_script_protocol::steps;
namespace present = zun_core::present;
using zun_core::tree::NodeId;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

// An evaluation still pending after this many polls is dropped, so that the next attempt sends
// the script again (the page may have been replaced meanwhile).
constexpr std::uint32_t kPollsBeforeResend = 26;

// --- dialogs ---

Response dialog_mode(const steps::DialogMode& step) {
  if (zun::Result<void, std::string> set = present::set_dialog_mode(step.mode); !set)
    return fail(std::move(set).error(), false);
  return Response::success();
}

present::Answer answer_of(const steps::Respond& step) {
  if (step.dismiss) return present::Dismissed{};
  if (step.text) return *step.text;
  if (step.path) {
    if (step.path->starts_with('/')) return std::vector<std::string>{*step.path};
    const std::filesystem::path path = zun_spec::temp_dir() / *step.path;
    return std::vector<std::string>{zun::utf8::lossy(path.native())};
  }
  if (step.button) {
    // An index no button can have answers as a dialog closed without a button does.
    if (*step.button < 0 || *step.button > std::numeric_limits<std::uint32_t>::max())
      return present::Dismissed{};
    return present::Button{static_cast<std::uint32_t>(*step.button)};
  }
  return present::Dismissed{};
}

Response respond(const steps::Respond& step) {
  std::optional<std::pair<std::uint64_t, present::PresentSpec>> oldest = present::oldest_pending();
  if (!oldest) return fail("no modal to respond to", true);
  // False when someone else answered meanwhile: the service drops the answer then.
  present::respond(oldest->first, answer_of(step));
  zun_reactive::flush_effects();
  return Response::success();
}

Response assert_presented(const steps::AssertPresented& step) {
  std::optional<std::pair<std::uint64_t, present::PresentSpec>> oldest = present::oldest_pending();
  if (!oldest) return fail("no modal presented", true);
  if (!step.title) return Response::success();
  const std::string shown = zun_localization::strip_isolation_marks(oldest->second.title());
  if (shown == zun_localization::strip_isolation_marks(*step.title)) return Response::success();
  return fail(
      fmt::format("modal title {} != expected {}", in_quotes(shown), in_quotes(*step.title)), true);
}

Response assert_not_presented() {
  std::optional<std::pair<std::uint64_t, present::PresentSpec>> oldest = present::oldest_pending();
  if (!oldest) return Response::success();
  return fail(fmt::format("unanswered presentation: {}", in_quotes(oldest->second.title())), true);
}

// --- web_eval ---

// The result text compared: the content of a JSON string, else the JSON text itself.
std::string result_text(std::string json_text) {
  nlohmann::json value = nlohmann::json::parse(json_text, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return json_text;
}

// Why the outcome fails the step (the page's error, or the expectation it does not meet); none
// when it passes.
std::optional<std::string> failure_of(const steps::WebEval& step,
                                      const EvalTicket::Outcome& outcome) {
  if (const auto* failed = std::get_if<EvalTicket::Failed>(&outcome)) return failed->error;
  const std::string result = result_text(std::get<EvalTicket::Succeeded>(outcome).json);
  if (step.contains && result.find(*step.contains) == std::string::npos)
    return fmt::format("result {} does not contain {}", in_quotes(result),
                       in_quotes(*step.contains));
  if (step.text && result != *step.text)
    return fmt::format("result {}, expected {}", in_quotes(result), in_quotes(*step.text));
  return std::nullopt;
}

Response web_eval(const steps::WebEval& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const std::string element = in_quotes(step.id);
  EvaluationKey key{step.id, step.script};
  // While the next outcome is awaited, the reply is the last one's failure, judged against
  // this step; "awaiting the engine" only until an outcome has come.
  const auto awaiting = [&] {
    auto last = evaluation_block().last_failed.read();
    auto found = last->find(key);
    std::optional<std::string> why;
    if (found != last->end()) why = failure_of(step, found->second);
    return fail(fmt::format("web_eval {}: {}", element, why.value_or("awaiting the engine")), true);
  };

  std::optional<EvalTicket::Outcome> outcome;
  {
    auto pending = evaluation_block().pending.write();
    auto entry = pending->find(key);
    if (entry != pending->end()) {
      // Taken out: the ticket is pending again.
      outcome = std::exchange(entry->second.ticket->outcome, EvalTicket::Pending{});
      if (std::holds_alternative<EvalTicket::Pending>(*outcome)) {
        if (++entry->second.polls < kPollsBeforeResend) return awaiting();
        // The page stopped answering: what it last answered no longer tells what it does.
        pending->erase(entry);
        evaluation_block().last_failed.write()->erase(key);
        return fail(fmt::format("web_eval {}: awaiting the engine", element), true);
      }
      pending->erase(entry);
    }
  }

  if (outcome) {
    std::optional<std::string> why = failure_of(step, *outcome);
    if (!why) {
      evaluation_block().last_failed.write()->erase(key);
      return Response::success();
    }
    (*evaluation_block().last_failed.write())[key] = std::move(*outcome);
    return fail(fmt::format("web_eval {}: {}", element, *why), true);
  }

  // No evaluation under way: start one. The table is not borrowed meanwhile, since the
  // evaluator may complete at once.
  auto ticket = std::make_shared<EvalTicket>();
  bool started = false;
  try {
    started = zun_core::pieces::dispatch_piece_command(
        node.value(), kEvalOperation, step.script,
        [ticket](zun_core::pieces::CommandResult result) mutable {
          eval_completion(ticket, std::move(result));
          ticket.reset();
        });
  } catch (const std::exception& e) {
    // An evaluator that throws instead of answering is an engine error like any other; nothing
    // is kept, so the next attempt sends the script again.
    return fail(fmt::format("web_eval {}: {}", element, e.what()), true);
  }
  if (!started)
    return fail(fmt::format("web_eval {}: not a web view (or no webview piece registered an "
                            "evaluator)",
                            element),
                false);
  (*evaluation_block().pending.write())[key] = PendingEvaluation{0, std::move(ticket)};
  return awaiting();
}

}  // namespace

Response run_dialog_web_step(Step step, std::uint32_t& /*capture_revision*/) {
  return std::visit(
      [&](const auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::DialogMode>) {
          return dialog_mode(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Respond>) {
          return respond(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertPresented>) {
          return assert_presented(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertNotPresented>) {
          return assert_not_presented();
        } else if constexpr (std::is_same_v<Kind, steps::WebEval>) {
          return web_eval(kind);
        } else {
          return unsupported_step(step);
        }
      },
      step);
}

}  // namespace families

}  // namespace zun_script
