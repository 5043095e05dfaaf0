// The dialog and web-evaluation family, as far as the host has it: web_eval evaluates a script
// in a web view element's page through the piece's evaluator and checks the result. The page
// answers later, so the first attempt fails as retryable ("awaiting the engine") and the
// dispatcher polls again until the outcome is in; an unmet expectation is retryable too, so that
// web_eval can wait for the page to reach a state.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <zun/json.hpp>
#include <zun/text.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_script/elements.hpp>

#include "families.hpp"

namespace zun_script::families {

namespace steps = zun_script_protocol::steps;
using zun_script_protocol::Response;

namespace {

constexpr std::string_view kEvalCommand = "zun.webview.eval";
// A pending evaluation still unanswered at this many polls is dropped, so that the next attempt
// sends the script anew.
constexpr std::uint32_t kEvalPollLimit = 26;

// The outcome of one evaluation, shared between the table and the completion callback.
struct EvalTicket {
  std::optional<zun_core::pieces::CommandResult> outcome;  // none while pending
};

struct PendingEvaluation {
  std::uint32_t polls = 0;
  std::shared_ptr<EvalTicket> ticket;
};

// The thread's evaluations, by (element ID, script).
struct EvalBlock {
  std::map<std::pair<std::string, std::string>, PendingEvaluation> pending;
};

EvalBlock& eval_block() {
  return zun_core::tree::thread_block<EvalBlock>();
}

// The evaluation's completion callback: stores the outcome in the ticket and releases its
// share of it.
zun_core::pieces::CommandReply eval_completion(std::shared_ptr<EvalTicket> ticket) {
  return [ticket = std::move(ticket)](zun_core::pieces::CommandResult result) mutable {
    ticket->outcome = std::move(result);
    ticket.reset();
  };
}

Response fail(std::string message, bool retryable) {
  return Response::failure(std::move(message), retryable);
}

Response awaiting(const std::string& id) {
  return fail(fmt::format("web_eval {}: awaiting the engine", zun::debug_quote(id)), true);
}

// A result that reads as a JSON string is compared by its content; any other JSON text as it is.
std::string result_text(const std::string& json) {
  auto parsed = zun::json::parse(json);
  if (parsed.ok())
    if (const std::string* text = parsed.value().string()) return *text;
  return json;
}

Response checked(const steps::WebEval& step, const std::string& json) {
  const std::string result = result_text(json);
  std::optional<std::string> inner;
  if (step.contains && result.find(*step.contains) == std::string::npos) {
    inner = fmt::format("result {} does not contain {}", zun::debug_quote(result),
                        zun::debug_quote(*step.contains));
  } else if (step.text && result != *step.text) {
    inner = fmt::format("result {}, expected {}", zun::debug_quote(result),
                        zun::debug_quote(*step.text));
  }
  if (inner) return fail(fmt::format("web_eval {}: {}", zun::debug_quote(step.id), *inner), true);
  return Response::success();
}

Response run_web_eval(const steps::WebEval& step) {
  StepResult<zun_core::tree::NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  auto& pending = eval_block().pending;
  const auto key = std::make_pair(step.id, step.script);
  if (auto it = pending.find(key); it != pending.end()) {
    std::optional<zun_core::pieces::CommandResult> outcome =
        std::exchange(it->second.ticket->outcome, std::nullopt);
    if (!outcome) {
      if (++it->second.polls >= kEvalPollLimit) pending.erase(it);
      return awaiting(step.id);
    }
    pending.erase(it);
    if (!outcome->ok())
      return fail(fmt::format("web_eval {}: {}", zun::debug_quote(step.id), outcome->error()),
                  true);
    return checked(step, outcome->value());
  }
  auto ticket = std::make_shared<EvalTicket>();
  const bool dispatched = zun_core::pieces::dispatch_piece_command(
      node.value(), kEvalCommand, step.script, eval_completion(ticket));
  if (!dispatched)
    return fail(fmt::format("web_eval {}: not a web view (or no webview piece registered an "
                            "evaluator)",
                            zun::debug_quote(step.id)),
                false);
  pending.insert_or_assign(key, PendingEvaluation{0, std::move(ticket)});
  return awaiting(step.id);
}

}  // namespace

Response run_dialog_web_step(zun_script_protocol::Step step, std::uint32_t&) {
  if (const auto* eval = std::get_if<steps::WebEval>(&step)) return run_web_eval(*eval);
  return unsupported_step(step);
}

}  // namespace zun_script::families
