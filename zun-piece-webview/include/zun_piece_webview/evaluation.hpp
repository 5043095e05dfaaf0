#pragma once

// Script evaluation: native code runs JavaScript in a web view element's page and gets back the
// script's value as JSON text or a named error. Every script is wrapped: the wrapper probes
// whether the page allows eval, evaluates the script's text, serialises the value and answers
// one line framed by U+001F ("1", U+001F, the JSON; or "0", U+001F, the name, U+001F, the
// message). The host runs it and hands the reply back as a web view event whose number is the
// evaluation's id; complete_evaluation decodes it and finishes the evaluation. A page that
// forbids eval gets one retry of the raw script, whose value the host frames.
//
// UI thread only: the tables and slots belong to the thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <zun/result.hpp>
#include <zun_core/pieces.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/future.hpp>

namespace zun_piece_webview {

// Why an evaluation gave no value.
struct ScriptError {
  enum class Kind : std::uint8_t {
    Unsupported = 0,  // the element refuses evaluation
    Script = 1,       // the script failed: name and message
    Gone = 2,         // the view is gone
    Undecodable = 3,  // the reply had no known form: message holds it
  };
  Kind kind = Kind::Unsupported;
  std::string name;
  std::string message;

  static ScriptError unsupported() { return {Kind::Unsupported, {}, {}}; }
  static ScriptError script(std::string name, std::string message) {
    return {Kind::Script, std::move(name), std::move(message)};
  }
  static ScriptError gone() { return {Kind::Gone, {}, {}}; }
  static ScriptError undecodable(std::string reply) {
    return {Kind::Undecodable, {}, std::move(reply)};
  }

  // "javascript evaluation is unsupported here", "{name}: {message}", "the web view is gone",
  // "undecodable reply: {reply}".
  std::string display() const;
  friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// The JSON text of the value, or the error.
using EvalResult = zun::Result<std::string, ScriptError>;

namespace detail {
struct EvalSlot;
}

// The future of one evaluation. Nothing is sent until it is first polled; dropping it before
// the reply came forgets the evaluation (a later reply is ignored).
class [[nodiscard]] ScriptEvaluation {
 public:
  ScriptEvaluation(ScriptEvaluation&& other) noexcept;
  ScriptEvaluation& operator=(ScriptEvaluation&& other) noexcept;
  ~ScriptEvaluation();

  std::uint64_t id() const noexcept { return id_; }
  std::optional<EvalResult> poll(zun_reactive::TaskContext& cx);

 private:
  friend ScriptEvaluation evaluate_prepared(const WebSignals&, std::string,
                                            std::optional<std::string>);
  friend std::optional<EvalResult> poll_eval_result(ScriptEvaluation&, const zun_reactive::Waker&);
  ScriptEvaluation() = default;
  void forget();

  std::string posted_;
  std::optional<std::string> raw_;
  std::optional<zun_reactive::Signal<ViewStatus>> status_;
  std::optional<zun_reactive::Signal<std::optional<NodeId>>> view_key_;
  std::uint64_t id_ = 0;
  bool started_ = false;
  std::shared_ptr<detail::EvalSlot> slot_;
};

// An evaluation of the script in the element's view: the wrapped script is posted, the script
// itself is the raw copy for the retry.
ScriptEvaluation evaluate(const WebSignals& signals, std::string script);
// The same with a posted text built by the caller (already wrapped, and possibly guarded) and
// the raw copy it wants retried in a page that forbids eval (none: no retry).
ScriptEvaluation evaluate_prepared(const WebSignals& signals, std::string posted,
                                   std::optional<std::string> raw);

// Ready with the result, or pending with the waker kept for the reply.
std::optional<EvalResult> poll_eval_result(ScriptEvaluation& evaluation,
                                           const zun_reactive::Waker& waker);

// Runs a script in the view's page and calls back with its value as JSON text or the error's
// display text (the automation evaluator's form).
void evaluate_with_callback(NodeId view, std::string script, zun_core::pieces::CommandReply done);

// Finishes the evaluation with that id with the page's reply text; a reply nobody waits for is
// ignored.
void complete_evaluation(std::uint64_t id, std::string_view reply);

// Finishes every evaluation still pending for the view with Gone (its element was disposed).
void finish_view_evaluations(NodeId view);

// An evaluation text that begins with this names a native operation on the view (the JSON
// request follows), not a script: it is posted to the view as it is, never wrapped.
inline constexpr std::string_view kViewOperationPrefix = "zun-web-data:";

// The script text as a JavaScript string literal in double quotes.
std::string js_string_literal(std::string_view text);
// The wrapper: probe eval, evaluate the script's literal, serialise the value, framed.
std::string wrap_eval_script(std::string_view script);
// A reply text read back.
EvalResult decode_eval_reply(std::string_view reply);

// The display text of an evaluation the view cannot run.
inline constexpr std::string_view kEvaluationUnsupported =
    "javascript evaluation is unsupported here";

}  // namespace zun_piece_webview
