// The dialog and web-evaluation steps against a tree over the recording fake backend: the
// answers that reach pending presentations, the assertions on them, and web_eval's polling of a
// fake evaluator that answers when the test lets it.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun/unique_function.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/evaluations.hpp>
#include <zun_script/executor.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_spec/host.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using zun_script::testing::expect_reply;
using zun_script::testing::failure;
using zun_script::testing::run;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;
namespace present = zun_core::present;

// --- dialogs ---

// Presentations registered as pending the way a presented dialog in scripted mode is; each
// slot shows the answer it got.
struct Dialogs {
  // Installed without any added elements, because the dialog steps name none and work on the
  // pending presentations.
  TreeHarness h;
  // Gives each presentation registered through the same Dialogs an id of its own.
  std::uint64_t next_id = 1;
  Dialogs() { h.install(); }

  // The registration and the caller share the slot, so a test can read the answer after a step has
  // filled it. A caller may also drop the returned pointer; the presentation stays pending.
  std::shared_ptr<present::AnswerSlot> pend(std::string title) {
    auto slot = std::make_shared<present::AnswerSlot>();
    present::register_presentation(next_id++,
                                   present::PresentSpec{present::Alert{std::move(title), "", {}}},
                                   slot, present::Shown::kByScript);
    return slot;
  }
  // Gives nullopt while the presentation is unanswered, which is how a test tells a pending dialog
  // from one that was dismissed.
  static std::optional<present::Answer> answer(const std::shared_ptr<present::AnswerSlot>& slot) {
    return *slot->answer.read();
  }
};

TEST(DialogSteps, TheModeChangesOnlyWhileNothingIsPending) {
  on_fresh_thread([] {
    Dialogs d;
    expect_reply(run(steps::DialogMode{present::DialogAnswerMode::kScripted}), Response::success(),
                 "scripted");
    auto slot = d.pend("Save changes?");
    // A change of mode is refused while a dialog waits for its answer. The failure is final,
    // because waiting does not answer the dialog; the script has to respond first.
    expect_reply(run(steps::DialogMode{present::DialogAnswerMode::kNative}),
                 failure("answer pending dialogs with respond before changing dialog_mode", false),
                 "native while pending");
    EXPECT_EQ(present::dialog_mode(), present::DialogAnswerMode::kScripted);
    // Asking for the mode already in force changes nothing, so it succeeds even while a dialog is
    // pending.
    expect_reply(run(steps::DialogMode{present::DialogAnswerMode::kScripted}), Response::success(),
                 "the same mode while pending");
    steps::Respond button;
    button.button = 1;
    // Answering empties the set of pending presentations, which is what lets the next change of
    // mode through.
    expect_reply(run(button), Response::success(), "respond");
    EXPECT_EQ(Dialogs::answer(slot), (present::Answer{present::Button{1}}));
    expect_reply(run(steps::DialogMode{present::DialogAnswerMode::kNative}), Response::success(),
                 "native after respond");
    EXPECT_EQ(present::dialog_mode(), present::DialogAnswerMode::kNative);
  });
}

TEST(DialogSteps, RespondChoosesTheAnswerByTheFirstRuleThatApplies) {
  on_fresh_thread([] {
    Dialogs d;
    // Fixes the base for relative paths, so the expected "/srv/scratch/notes.md" does not depend
    // on the machine. It is lifted again at the end of the test.
    zun_spec::set_temp_dir_override(std::filesystem::path("/srv/scratch"));
    // Builds a step in which only the fields that fill touches differ from the defaults, so each
    // case shows just what it is about.
    const auto respond = [](auto fill) {
      steps::Respond r;
      fill(r);
      return r;
    };
    struct Case {
      const char* name;
      steps::Respond step;
      present::Answer answer;
    };
    // Button indices are kept in 32 bits while the step carries 64. The maximum, 4294967295,
    // passes unchanged; -1 and 4294967296 do not fit and dismiss the dialog. Cutting the latter
    // down to 32 bits would have pressed button 0 instead.
    const std::vector<Case> cases{
        {"a relative path goes under the temporary directory",
         respond([](steps::Respond& r) { r.path = "notes.md"; }),
         std::vector<std::string>{"/srv/scratch/notes.md"}},
        {"an absolute path stays as it is", respond([](steps::Respond& r) { r.path = "/x"; }),
         std::vector<std::string>{"/x"}},
        {"dismiss wins over a text", respond([](steps::Respond& r) {
           r.dismiss = true;
           r.text = "ignored";
         }),
         present::Dismissed{}},
        {"a text wins over a path and a button", respond([](steps::Respond& r) {
           // All three fields are set, and only the text reaches the slot.
           r.text = "Draft 2";
           r.path = "notes.md";
           r.button = 0;
         }),
         std::string("Draft 2")},
        {"a button", respond([](steps::Respond& r) { r.button = 2; }), present::Button{2}},
        {"the largest button index",
         respond([](steps::Respond& r) { r.button = std::numeric_limits<std::uint32_t>::max(); }),
         present::Button{std::numeric_limits<std::uint32_t>::max()}},
        {"a negative button", respond([](steps::Respond& r) { r.button = -1; }),
         present::Dismissed{}},
        {"a button beyond 32 bits",
         respond([](steps::Respond& r) { r.button = std::int64_t{1} << 32; }),
         present::Dismissed{}},
        {"nothing given", steps::Respond{}, present::Dismissed{}},
    };
    // Each round registers one presentation and answers it, so there is never an older one that
    // could take the answer meant for this case.
    for (const Case& c : cases) {
      auto slot = d.pend(c.name);
      expect_reply(run(c.step), Response::success(), c.name);
      EXPECT_EQ(Dialogs::answer(slot), c.answer) << c.name;
    }
    // Every presentation above has been answered. Having none is retryable, since a dialog may
    // still be about to open.
    expect_reply(run(steps::Respond{}), failure("no modal to respond to", true), "none pending");
    zun_spec::set_temp_dir_override(std::nullopt);
  });
}

TEST(DialogSteps, RespondAnswersTheOldestOfSeveral) {
  on_fresh_thread([] {
    Dialogs d;
    // The order of registration decides which one counts as the oldest.
    auto older = d.pend("First");
    auto newer = d.pend("Second");
    steps::Respond text;
    text.text = "one";
    expect_reply(run(text), Response::success(), "first");
    EXPECT_EQ(Dialogs::answer(older), (present::Answer{std::string("one")}));
    // One respond step settles one presentation; the second still waits for a step of its own.
    EXPECT_EQ(Dialogs::answer(newer), std::nullopt);
  });
}

TEST(DialogSteps, AssertionsReadTheOldestPendingPresentation) {
  on_fresh_thread([] {
    Dialogs d;
    // With nothing pending, the assertion that wants a dialog may be retried, while its opposite
    // succeeds at once.
    expect_reply(run(steps::AssertPresented{"Notes"}), failure("no modal presented", true),
                 "none yet");
    expect_reply(run(steps::AssertNotPresented{}), Response::success(), "none pending");
    // U+2068 and U+2069 are Unicode's invisible isolation marks, as put around inserted text to
    // keep its direction apart from the surroundings. A script's author would hardly type them
    // into an expected title.
    d.pend("\u2068Notes\u2069 changed on disk");
    d.pend("Later");
    struct Case {
      const char* name;
      Step step;
      Response reply;
    };
    // The marks are removed from both sides before comparing, and the mismatch message shows the
    // title without them. assert_not_presented quotes the title with its marks. "Later" is pending
    // too, but it fails because only the oldest presentation is looked at.
    const std::vector<Case> cases{
        {"no title", steps::AssertPresented{}, Response::success()},
        {"isolation marks are not compared", steps::AssertPresented{"Notes changed on disk"},
         Response::success()},
        {"marks in the expectation too",
         steps::AssertPresented{"\u2068Notes changed on disk\u2069"}, Response::success()},
        {"another title", steps::AssertPresented{"Later"},
         failure("modal title \"Notes changed on disk\" != expected \"Later\"", true)},
        {"the older of two is named", steps::AssertNotPresented{},
         failure("unanswered presentation: \"\u2068Notes\u2069 changed on disk\"", true)},
    };
    // The assertions answer nothing, so the same two presentations serve all the cases.
    for (const Case& c : cases)
      expect_reply(run(c.step), c.reply, c.name);
  });
}

// --- web_eval ---

// A window with a web view element ("editor") and a label, and a fake evaluator for the web
// view's kind that keeps each evaluation's reply for the test to complete, or completes at once
// with the answer it was given.
struct WebWindow {
  TreeHarness h;
  NodeId editor, label;
  std::vector<std::string> scripts;  // every script sent, in order
  // Replies of the evaluations still in flight, oldest first. It stays empty when at_once is set.
  std::vector<zun_core::pieces::CommandReply> replies;
  // When set, the evaluator answers inside the call that sends the script, instead of leaving the
  // reply for complete().
  std::optional<zun_core::pieces::CommandResult> at_once;

  // The evaluator is registered for the web view's kind and not for the label's, so "label" can
  // stand for an element that exists but cannot evaluate. Its callback points to this WebWindow,
  // which must therefore stay in place while steps run.
  WebWindow() {
    editor = h.add(h.root(), "zun.piece.webview", "editor");
    label = h.add(h.root(), "zun.label", "label");
    h.install();
    zun_core::tree::set_node_accessibility(editor, "editor");
    zun_core::tree::set_node_accessibility(label, "label");
    zun_core::pieces::register_piece_command(
        "zun.piece.webview", zun_script::kEvalOperation,
        std::make_shared<std::function<void(NodeId, std::string, zun_core::pieces::CommandReply)>>(
            [this](NodeId, std::string script, zun_core::pieces::CommandReply reply) {
              // Recorded before any answer, so the size of scripts counts how often a script was
              // sent, whatever came of it.
              scripts.push_back(std::move(script));
              if (at_once) {
                // Passes a copy, so at_once keeps its value for later evaluations.
                reply(*at_once);
              } else {
                replies.push_back(std::move(reply));
              }
            }));
  }

  // Completes the oldest evaluation still waiting.
  void complete(zun_core::pieces::CommandResult result) {
    // On failure this returns from complete() alone, which avoids reading the front of an empty
    // vector; the calling test goes on.
    ASSERT_FALSE(replies.empty());
    // Taken out of the vector before it is called, so anything the reply sets off finds replies
    // already without it.
    zun_core::pieces::CommandReply reply = std::move(replies.front());
    replies.erase(replies.begin());
    reply(std::move(result));
  }
};

steps::WebEval eval(std::string script, std::optional<std::string> text = {},
                    std::optional<std::string> contains = {}, std::string id = "editor") {
  // The order differs from the helper's parameters: WebEval takes contains before text, while
  // eval() takes text first. Swapping two arguments here would compile, as both are optional
  // strings.
  return steps::WebEval{std::move(id), std::move(script), std::move(contains), std::move(text),
                        std::nullopt};
}

// The reply of an attempt that has neither a result to judge nor an earlier failure to repeat. It
// is retryable, so a script keeps polling.
const Response kAwaiting = Response::failure("web_eval \"editor\": awaiting the engine", true);

TEST(WebEvalStep, AwaitsTheEngineThenComparesTheResult) {
  on_fresh_thread([] {
    WebWindow w;
    // The first attempt sends the script and returns without waiting. The second finds the
    // evaluation still pending, and the one after complete() takes the result.
    expect_reply(run(eval("document.title", "Notes")), kAwaiting, "first attempt");
    expect_reply(run(eval("document.title", "Notes")), kAwaiting, "still pending");
    w.complete(zun::Ok(std::string("\"Notes\"")));  // as a later idle of the page would
    expect_reply(run(eval("document.title", "Notes")), Response::success(),
                 "a JSON string compares without its quotes");
    // Three attempts, one send: polling does not evaluate the script again.
    EXPECT_EQ(w.scripts, std::vector<std::string>{"document.title"});

    struct Case {
      const char* name;
      std::string json;
      steps::WebEval step;
      Response reply;
    };
    // A result arrives as JSON text. A string is compared after decoding, while numbers, objects
    // and null are compared as the text they arrived in. The last case meets its text but not its
    // contains, so one satisfied expectation is not enough. Each case has a script of its own and
    // therefore starts without an earlier outcome.
    const std::vector<Case> cases{
        {"a number", "42", eval("6 * 7", "42"), Response::success()},
        {"an object is its JSON text", "{\"a\":[1,2]}", eval("({a: [1, 2]})", "{\"a\":[1,2]}"),
         Response::success()},
        {"contains", "\"Notes \\u2014 draft\"", eval("s", {}, "draft"), Response::success()},
        {"undefined", "null", eval("void 0", "null"), Response::success()},
        {"unmet text", "\"Draft\"", eval("t", "Notes"),
         failure("web_eval \"editor\": result \"Draft\", expected \"Notes\"", true)},
        {"unmet contains first", "\"Draft\"", eval("u", "Draft", "Notes"),
         failure("web_eval \"editor\": result \"Draft\" does not contain \"Notes\"", true)},
    };
    for (const Case& c : cases) {
      // Two attempts per case: this one sends the script, the one after complete() judges the
      // answer.
      expect_reply(run(c.step), kAwaiting, c.name);
      w.complete(zun::Ok(c.json));
      expect_reply(run(c.step), c.reply, c.name);
    }
    // An unmet expectation took the outcome: the next attempt evaluates again, and tells what
    // the last result was meanwhile.
    const std::size_t sent = w.scripts.size();
    // Uses the script of the unmet text case above, so there is an earlier outcome to repeat. The
    // reply looks the same as before, and only the count below shows that a new evaluation went
    // out.
    expect_reply(run(eval("t", "Notes")),
                 failure("web_eval \"editor\": result \"Draft\", expected \"Notes\"", true),
                 "again");
    EXPECT_EQ(w.scripts.size(), sent + 1);
  });
}

// The dispatcher retries every 100 ms and a page answers within milliseconds, so a step's
// attempts alternate between taking an outcome and sending the script again; whichever attempt
// the deadline falls on, its reply must say why the script fails.
TEST(WebEvalStep, AFailedOutcomeStaysTheReplyWhileTheScriptIsEvaluatedAgain) {
  struct Case {
    const char* name;
    steps::WebEval step;
    // Delivered anew in each round, so the page keeps failing in the same way.
    zun_core::pieces::CommandResult outcome;
    Response reply;
  };
  const std::vector<Case> cases{
      {"the page threw", eval("x.y"),
       zun::Err(std::string("ReferenceError: Can't find variable: x")),
       failure("web_eval \"editor\": ReferenceError: Can't find variable: x", true)},
      {"an unmet text", eval("document.title", "Notes"), zun::Ok(std::string("\"Draft\"")),
       failure("web_eval \"editor\": result \"Draft\", expected \"Notes\"", true)},
      {"an unmet contains", eval("document.title", {}, "ote"), zun::Ok(std::string("\"Draft\"")),
       failure("web_eval \"editor\": result \"Draft\" does not contain \"ote\"", true)},
  };
  // Each case gets a thread and a window of its own. Two of them use the same script, and a
  // remembered outcome would otherwise change the first reply of the later one.
  for (const Case& c : cases) {
    on_fresh_thread([&c] {
      WebWindow w;
      expect_reply(run(c.step), kAwaiting, fmt::format("{}: no outcome yet", c.name));
      // A round completes the evaluation in flight, takes its outcome, sends the script again and
      // polls once. All three attempts must give the failure, never the neutral awaiting reply.
      for (int round = 1; round <= 3; ++round) {
        w.complete(c.outcome);
        expect_reply(run(c.step), c.reply, fmt::format("{}: round {} takes it", c.name, round));
        expect_reply(run(c.step), c.reply, fmt::format("{}: round {} sends again", c.name, round));
        // One send before the loop and one in each round: 2 after the first round, 4 after the
        // third.
        EXPECT_EQ(w.scripts.size(), static_cast<std::size_t>(round + 1)) << c.name;
        expect_reply(run(c.step), c.reply, fmt::format("{}: round {} pending", c.name, round));
      }
    });
  }
}

TEST(WebEvalStep, AMetExpectationOrTheTwentySixthPollForgetsTheLastOutcome) {
  on_fresh_thread([] {
    WebWindow w;
    const Response threw = failure("web_eval \"editor\": TypeError: not ready", true);
    // First of the six sends that are counted at the end of this test.
    expect_reply(run(eval("ready()", "true")), kAwaiting, "first attempt");
    w.complete(zun::Err(std::string("TypeError: not ready")));
    expect_reply(run(eval("ready()", "true")), threw, "the page threw");
    expect_reply(run(eval("ready()", "true")), threw, "sent again");
    // Replaces the remembered error: from the next attempt on, the reply speaks of the result
    // "false" and no longer of the exception.
    w.complete(zun::Ok(std::string("false")));
    const Response unmet =
        failure("web_eval \"editor\": result \"false\", expected \"true\"", true);
    expect_reply(run(eval("ready()", "true")), unmet, "an unmet expectation");
    expect_reply(run(eval("ready()", "true")), unmet, "sent again after it");
    // The last outcome is judged against the attempt's own step: it meets this one.
    expect_reply(run(eval("ready()", {}, "fal")), kAwaiting, "another step, pending");
    // Answers the third send, which was still pending while the other step polled it.
    w.complete(zun::Ok(std::string("true")));
    // Success clears what was remembered, so the next attempt sends the script and reports that it
    // is waiting, not an old failure.
    expect_reply(run(eval("ready()", "true")), Response::success(), "met");
    expect_reply(run(eval("ready()", "true")), kAwaiting, "a new step starts afresh");

    // A page that stops answering: the 26th poll drops the evaluation, and with it the outcome
    // that no longer tells what the page does.
    w.complete(zun::Err(std::string("TypeError: not ready")));
    expect_reply(run(eval("ready()", "true")), threw, "threw again");
    // Sends the script for the fifth time; this evaluation is never completed.
    expect_reply(run(eval("ready()", "true")), threw, "the attempt that sends");
    // Polls 1 to 25 repeat the last error. The 26th is written out below because its reply
    // differs.
    for (int poll = 1; poll < 26; ++poll)
      expect_reply(run(eval("ready()", "true")), threw, fmt::format("poll {}", poll));
    expect_reply(run(eval("ready()", "true")), kAwaiting, "the 26th poll");
    expect_reply(run(eval("ready()", "true")), kAwaiting, "the attempt after the 26th poll");
    // The sends: the first attempt, one after the exception, one after the unmet result, one after
    // success, one after the second exception, and one after the 26th poll.
    EXPECT_EQ(w.scripts.size(), 6u);
  });
}

TEST(WebEvalStep, AnEvaluationThatCompletesBeforeItIsKeptIsTakenNextTime) {
  on_fresh_thread([] {
    WebWindow w;
    // The evaluator now replies before the call that sends the script has returned, so the result
    // is there before the step has noted the evaluation as pending. It must not be lost.
    w.at_once = zun::Ok(std::string("42"));
    // Even with the answer already in, the attempt that sends reports that it is waiting; the
    // result is taken by the next one.
    expect_reply(run(eval("6 * 7", "42")), kAwaiting, "first attempt");
    expect_reply(run(eval("6 * 7", "42")), Response::success(), "second attempt");
    EXPECT_EQ(w.scripts.size(), 1u);
  });
}

TEST(WebEvalStep, AnEngineErrorIsRetryableAndTheScriptIsSentAgain) {
  on_fresh_thread([] {
    WebWindow w;
    expect_reply(run(eval("x.y")), kAwaiting, "first attempt");
    // Completing with an error ends the evaluation just as a value would, so the attempt after the
    // one that reports it has to send the script again.
    w.complete(zun::Err(std::string("ReferenceError: Can't find variable: x")));
    expect_reply(run(eval("x.y")),
                 failure("web_eval \"editor\": ReferenceError: Can't find variable: x", true),
                 "the page's error");
    expect_reply(run(eval("x.y")),
                 failure("web_eval \"editor\": ReferenceError: Can't find variable: x", true),
                 "sent again, the last error stays the reply");
    // The first and the third attempt sent the script; the second only took the error.
    EXPECT_EQ(w.scripts.size(), 2u);
  });
}

TEST(WebEvalStep, AnEvaluatorThatThrowsIsAnEngineErrorAndKeepsNothing) {
  on_fresh_thread([] {
    WebWindow w;
    // Registering again for the same kind and operation takes the place of the evaluator that
    // WebWindow set up.
    zun_core::pieces::register_piece_command(
        "zun.piece.webview", zun_script::kEvalOperation,
        std::make_shared<std::function<void(NodeId, std::string, zun_core::pieces::CommandReply)>>(
            [&w](NodeId, std::string script, zun_core::pieces::CommandReply) {
              w.scripts.push_back(std::move(script));
              // The reply is dropped uncalled. The step catches the exception and uses its message
              // as a retryable failure, in the first attempt already.
              throw std::runtime_error("the web process is gone");
            }));
    // The second attempt would poll if the failed send had been kept as pending; the count of
    // scripts below shows that it sends instead.
    for (int attempt = 0; attempt < 2; ++attempt)
      expect_reply(run(eval("document.title")),
                   failure("web_eval \"editor\": the web process is gone", true),
                   fmt::format("attempt {}", attempt));
    EXPECT_EQ(w.scripts.size(), 2u) << "each attempt sends the script anew";
  });
}

TEST(WebEvalStep, ANeverCompletingEvaluationIsSentAgainAfterTheTwentySixthPoll) {
  on_fresh_thread([] {
    WebWindow w;
    expect_reply(run(eval("hang()")), kAwaiting, "the attempt that sends");
    // Runs up to and including the 26th poll, which gives the evaluation up but does not send yet,
    // so the count is still 1 after the loop. With no outcome ever received, the reply stays the
    // same throughout.
    for (int poll = 1; poll <= 26; ++poll)
      expect_reply(run(eval("hang()")), kAwaiting, fmt::format("poll {}", poll));
    EXPECT_EQ(w.scripts.size(), 1u);
    expect_reply(run(eval("hang()")), kAwaiting, "the attempt after the 26th poll");
    // Only the attempt after the 26th poll sends the script a second time.
    EXPECT_EQ(w.scripts.size(), 2u);
  });
}

TEST(WebEvalStep, StepsWithTheSameElementAndScriptShareOneEvaluation) {
  on_fresh_thread([] {
    WebWindow w;
    // A step that timed out leaves its evaluation; a later step with the same script takes the
    // late result, whatever it expects.
    expect_reply(run(eval("document.title", "Notes")), kAwaiting, "the first step");
    // The expectation differs, but element and script are the same, so this attempt polls the
    // evaluation already in flight and sends nothing.
    expect_reply(run(eval("document.title", {}, "ote")), kAwaiting, "a second step");
    EXPECT_EQ(w.scripts.size(), 1u);
    w.complete(zun::Ok(std::string("\"Notes\"")));
    // The result is judged by the step that takes it: "Notes" contains "ote", although the step
    // that sent the script wanted the whole title.
    expect_reply(run(eval("document.title", {}, "ote")), Response::success(), "the late result");
    // Another script is another evaluation.
    expect_reply(run(eval("location.href")), kAwaiting, "another script");
    EXPECT_EQ(w.scripts.size(), 2u);
  });
}

TEST(WebEvalStep, AnElementWithoutAnEvaluatorFailsForGood) {
  on_fresh_thread([] {
    WebWindow w;
    // The label exists, but its kind has no evaluator. Waiting does not change that, so the
    // failure is final, unlike the absent element below.
    expect_reply(run(eval("1", {}, {}, "label")),
                 failure("web_eval \"label\": not a web view (or no webview piece registered an "
                         "evaluator)",
                         false),
                 "label");
    expect_reply(run(eval("1", {}, {}, "nobody")), failure("no element \"nobody\"", true),
                 "absent");
    // Both steps failed before any script was handed to the evaluator.
    EXPECT_TRUE(w.scripts.empty());
  });
}

}  // namespace
