#pragma once

// The outcome of a script evaluation that web_eval started in a web view's page. The page
// answers later, on the UI thread, through the evaluation's completion callback; the step's
// attempts share the ticket with that callback and take the outcome out of it once it is there.
// UI thread only; the sharing is by reference count, without locks.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <zun_core/pieces.hpp>

namespace zun_script {

// The piece operation that evaluates a script in the page of a web view element, registered by
// the web view piece for its kinds: it answers the JSON text of the script's value ("null" for
// undefined), or an error text.
inline constexpr std::string_view kEvalOperation = "zun.webview.eval";

struct EvalTicket {
  struct Pending {};
  struct Succeeded {
    std::string json;  // the JSON text of the script's value
  };
  struct Failed {
    std::string error;
  };
  using Outcome = std::variant<Pending, Succeeded, Failed>;

  Outcome outcome;
};

// Stores the evaluator's outcome into the ticket.
void eval_completion(const std::shared_ptr<EvalTicket>& ticket,
                     zun_core::pieces::CommandResult outcome);

}  // namespace zun_script
