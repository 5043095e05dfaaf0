// web_eval over a fake web view: the piece's evaluator answers when the test says so, and the
// step polls for the outcome, checks it, and evaluates again when an expectation was not met.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/pieces.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/executor.hpp>
#include <zun_script_protocol/messages.hpp>

namespace {

using zun_core::pieces::CommandReply;
using zun_core::pieces::CommandResult;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using zun_script_protocol::Response;
namespace steps = zun_script_protocol::steps;

// A window with a fake web view ("page") whose evaluator keeps each evaluation's reply for the
// test to call, and a label ("note") that is no web view.
struct FakeWebView {
  TreeHarness h;
  std::vector<std::string> scripts;
  // Grows in step with the evaluations and shrinks as they are answered; a reply left in it is an
  // evaluation the step still sees as pending.
  std::vector<CommandReply> replies;

  FakeWebView() {
    const NodeId page = h.add(h.root(), "zun.test.webview", "page");
    const NodeId note = h.add(h.root(), "zun.label", "note");
    h.install();
    zun_core::tree::set_node_accessibility(page, "page");
    zun_core::tree::set_node_accessibility(note, "note");
    // The evaluator captures this, so the object must stay where it was built for as long as the
    // command can be called. Each test keeps it as a local that outlives its steps.
    zun_core::pieces::register_piece_command(
        "zun.test.webview", "zun.webview.eval",
        std::make_shared<std::function<void(NodeId, std::string, CommandReply)>>(
            [this](NodeId, std::string script, CommandReply reply) {
              scripts.push_back(std::move(script));
              replies.push_back(std::move(reply));
            }));
  }
  // Answers the newest evaluation. At least one must be waiting, because back() on an empty vector
  // is undefined.
  void answer(CommandResult result) {
    CommandReply reply = std::move(replies.back());
    // Removed before it is called, so the list is already consistent should the reply lead to
    // another evaluation.
    replies.pop_back();
    reply(std::move(result));
  }
};

// Makes one attempt at the step. The revision starts at 1 on every call, so it cannot be what
// links a poll to the evaluation sent by an earlier attempt.
Response run(const steps::WebEval& step) {
  std::uint32_t revision = 1;
  return zun_script::run_step(step, revision);
}

// An empty contains and text mean no expectation on the result. The script is always the same, so
// tests can compare what the evaluator received with "document.title".
steps::WebEval eval(std::string id, std::optional<std::string> contains,
                    std::optional<std::string> text) {
  return steps::WebEval{std::move(id), "document.title", std::move(contains), std::move(text), {}};
}

// The true marks the failure as retryable: awaiting is reported as a failure that a later attempt
// may turn into a success.
const Response kAwaiting = Response::failure("web_eval \"page\": awaiting the engine", true);

TEST(WebEvalStep, AwaitsThePageThenChecksItsResult) {
  on_fresh_thread([] {
    FakeWebView w;
    struct Case {
      const char* what;
      steps::WebEval step;
      CommandResult outcome;
      Response reply;
    };
    // The engine answers in JSON text. The answer "Notes" arrives with its quotes and is compared
    // without them, so the expectation Notes matches, while 42 has no quotes to lose and is
    // compared as it is.
    const Case cases[] = {
        {"a JSON string compared by its content", eval("page", {}, "Notes"),
         zun::Ok(std::string("\"Notes\"")), Response::success()},
        {"a number stays its JSON text", eval("page", {}, "42"), zun::Ok(std::string("42")),
         Response::success()},
        {"contains", eval("page", "ot", {}), zun::Ok(std::string("\"Notes\"")),
         Response::success()},
        {"contains, unmet", eval("page", "x", {}), zun::Ok(std::string("\"Notes\"")),
         Response::failure("web_eval \"page\": result \"Notes\" does not contain \"x\"", true)},
        {"text, unmet", eval("page", {}, "Other"), zun::Ok(std::string("\"Notes\"")),
         Response::failure("web_eval \"page\": result \"Notes\", expected \"Other\"", true)},
        {"the engine's error", eval("page", {}, {}),
         zun::Err(std::string("ReferenceError: x is not defined")),
         Response::failure("web_eval \"page\": ReferenceError: x is not defined", true)},
    };
    for (const Case& c : cases) {
      // Only the scripts need clearing; both evaluations of a case are answered, which leaves
      // replies empty.
      w.scripts.clear();
      EXPECT_EQ(run(c.step), kAwaiting) << c.what;
      EXPECT_EQ(run(c.step), kAwaiting) << c.what;  // still pending: not sent again
      ASSERT_EQ(w.scripts, std::vector<std::string>{"document.title"}) << c.what;
      w.answer(c.outcome);
      EXPECT_EQ(run(c.step), c.reply) << c.what;
      // The outcome was taken: the next attempt evaluates anew.
      EXPECT_EQ(run(c.step), kAwaiting) << c.what;
      EXPECT_EQ(w.scripts.size(), 2u) << c.what;
      // Finishes the second evaluation and takes its outcome. All cases ask the same script of the
      // same page, so one left pending here could be picked up by the next case's first attempt.
      w.answer(c.outcome);
      (void)run(c.step);
    }
  });
}

TEST(WebEvalStep, APageThatNeverAnswersIsAskedAgainAfterItsPollLimit) {
  on_fresh_thread([] {
    FakeWebView w;
    const steps::WebEval step = eval("page", {}, {});
    EXPECT_EQ(run(step), kAwaiting);
    // The first attempt sent the script and these 26 only poll, so 27 attempts make one
    // evaluation. The 28th, below, gives up on it and sends the script again, still reporting that
    // it awaits the engine.
    for (int poll = 1; poll <= 26; ++poll)
      EXPECT_EQ(run(step), kAwaiting) << poll;
    EXPECT_EQ(w.scripts.size(), 1u);
    EXPECT_EQ(run(step), kAwaiting);
    EXPECT_EQ(w.scripts.size(), 2u);
  });
}

TEST(WebEvalStep, AnElementThatIsNoWebViewOrIsMissingFails) {
  on_fresh_thread([] {
    FakeWebView w;
    // Not retryable, unlike the missing element below: waiting does not turn a label into a web
    // view, but an absent element may still appear.
    EXPECT_EQ(run(eval("note", {}, {})),
              Response::failure("web_eval \"note\": not a web view (or no webview piece "
                                "registered an evaluator)",
                                false));
    const Response missing = run(eval("absent", {}, {}));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.retryable);
    // Neither step got as far as the evaluator.
    EXPECT_TRUE(w.scripts.empty());
  });
}

}  // namespace
