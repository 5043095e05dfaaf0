// Script evaluation against a web view element over the recording fake backend: futures,
// callbacks, the retry of a refused eval, and what waiters hear when the view goes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>

#include "recording_host.hpp"
#include "web_view_element_fixture.hpp"

namespace zun_piece_webview::testing {
namespace {

// Plays the page's part by hand: the tests read the Evaluate commands that the fake backend
// recorded and answer them with complete_evaluation. A reply is "1", the \x1F separator and a JSON
// text, or "0", the separator, an error name, the separator and a message. Futures are polled
// directly with a waker that counts its calls here, so a test can tell when an answer wakes its
// task. Callback evaluations need no poll, and disposing the element's scope ends whatever still
// waits.
int wakes = 0;
void count_wake(std::uint64_t) {
  ++wakes;
}

// The record grows from the moment Element::build clears it, so the sizes checked below are
// running totals, not the number of new commands.
std::vector<vc::Evaluate> evaluations(const TreeHarness& h) {
  std::vector<vc::Evaluate> out;
  for (const ViewCommand& c : posted(h))
    if (const auto* e = std::get_if<vc::Evaluate>(&c)) out.push_back(*e);
  return out;
}

TEST(WebViewEvaluation, AFutureSendsOnItsFirstPollAndRetriesARefusedEvalOnce) {
  on_fresh_thread([] {
    Element e;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.set_signals(signals);
    e.build(props);
    zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
    wakes = 0;

    ScriptEvaluation sum = evaluate(signals, "1 + 1");
    // Creating the future posts nothing; the command goes out with the first poll.
    EXPECT_TRUE(posted(e.h).empty());
    EXPECT_EQ(sum.poll(cx), std::nullopt);
    std::vector<vc::Evaluate> sent = evaluations(e.h);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, sum.id());
    EXPECT_EQ(sent[0].script, wrap_eval_script("1 + 1"));
    EXPECT_FALSE(sent[0].raw);

    // The page forbids eval: the raw script goes once more under the same id.
    complete_evaluation(sum.id(),
                        "0\x1FZunEvalRefused\x1F"
                        "EvalError: refused");
    sent = evaluations(e.h);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].id, sum.id());
    EXPECT_EQ(sent[1].script, "1 + 1");
    EXPECT_TRUE(sent[1].raw);
    // The refusal is not passed on: the future stays pending while the raw script is out, and its
    // waker is not called until the real answer comes.
    EXPECT_EQ(sum.poll(cx), std::nullopt);
    EXPECT_EQ(wakes, 0);
    // The literal is split because a hex escape takes in every hex digit after it: "\x1F2" would
    // be one escape, not a separator and a 2.
    complete_evaluation(sum.id(),
                        "1\x1F"
                        "2");
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(sum.poll(cx), std::optional<EvalResult>(zun::Ok(std::string("2"))));

    // Without a raw copy there is no retry: the refusal is an EvalError.
    ScriptEvaluation guarded = evaluate_prepared(signals, "posted", std::nullopt);
    EXPECT_EQ(guarded.poll(cx), std::nullopt);
    complete_evaluation(guarded.id(), "0\x1FZunEvalRefused\x1Fno");
    EXPECT_EQ(guarded.poll(cx),
              std::optional<EvalResult>(zun::Err(ScriptError::script("EvalError", "no"))));
    // Two commands came from the first evaluation and one from this one, so the refusal sent
    // nothing more.
    EXPECT_EQ(evaluations(e.h).size(), 3u);

    // A dropped evaluation is forgotten: its late reply finds nothing.
    std::uint64_t dropped = 0;
    {
      ScriptEvaluation gone = evaluate(signals, "x");
      EXPECT_EQ(gone.poll(cx), std::nullopt);
      // The id is kept because the future is destroyed at the end of this block, before its reply
      // arrives.
      dropped = gone.id();
    }
    complete_evaluation(dropped, "0\x1FZunEvalRefused\x1Fno");
    EXPECT_EQ(evaluations(e.h).size(), 4u);  // no retry either
  });
}

TEST(WebViewEvaluation, CallbacksAnswerTextsAndEveryWaiterHearsWhenTheViewGoes) {
  on_fresh_thread([] {
    Element e;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.set_signals(signals);
    NodeId view = e.build(props);
    zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
    std::vector<std::string> answers;
    auto answer = [&](zun_core::pieces::CommandResult r) {
      answers.push_back(r.ok() ? "ok:" + r.value() : "err:" + r.error());
    };

    // The callback form sends at once: both commands are recorded without any poll.
    evaluate_with_callback(view, "'a'", answer);
    evaluate_with_callback(view, "b", answer);
    std::vector<vc::Evaluate> sent = evaluations(e.h);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].script, wrap_eval_script("'a'"));
    complete_evaluation(sent[0].id, "1\x1F\"a\"");
    complete_evaluation(sent[1].id,
                        "0\x1FReferenceError\x1F"
                        "b is not defined");
    complete_evaluation(sent[1].id,
                        "1\x1F"
                        "1");  // answered already: nothing
    // Values stay JSON text, so the string keeps its quotes, while an error is joined as name,
    // colon and message.
    EXPECT_EQ(answers,
              (std::vector<std::string>{"ok:\"a\"", "err:ReferenceError: b is not defined"}));

    evaluate_with_callback(view, "c", answer);
    ScriptEvaluation pending = evaluate(signals, "d");
    // This poll sends the evaluation, so both a callback and a future are waiting when the scope
    // goes.
    EXPECT_EQ(pending.poll(cx), std::nullopt);
    // The signals were made under the outer owner, not in e.scope, so they can still be used after
    // this. The callback is answered during the call itself.
    zun_reactive::dispose_owner(e.scope);
    EXPECT_EQ(answers.back(), "err:the web view is gone");
    EXPECT_EQ(pending.poll(cx), std::optional<EvalResult>(zun::Err(ScriptError::gone())));
    // A new evaluation of signals that name no view is gone at once.
    ScriptEvaluation late = evaluate(signals, "e");
    EXPECT_EQ(late.poll(cx), std::optional<EvalResult>(zun::Err(ScriptError::gone())));
  });
}

TEST(WebViewEvaluation, ARefusedElementAnswersUnsupported) {
  on_fresh_thread([] {
    Element e;
    auto host = std::make_shared<testing::RecordingHost>();
    // The host has no private browsing while the props ask for it, and that mismatch gets the
    // element refused.
    host->private_browsing = false;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.surface_host = host;
    props.private_browsing = true;
    props.set_signals(signals);
    NodeId view = e.build(props);
    zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
    ScriptEvaluation refused = evaluate(signals, "1");
    EXPECT_EQ(refused.poll(cx), std::optional<EvalResult>(zun::Err(ScriptError::unsupported())));
    std::vector<std::string> answers;
    evaluate_with_callback(
        view, "1", [&](zun_core::pieces::CommandResult r) { answers.push_back(r.error()); });
    // The callback has already run when evaluate_with_callback returns, with no page and no reply
    // involved.
    EXPECT_EQ(answers, std::vector<std::string>{std::string(kEvaluationUnsupported)});
    EXPECT_TRUE(host->commands.empty());
  });
}

}  // namespace
}  // namespace zun_piece_webview::testing
