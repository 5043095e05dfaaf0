/*
 * Covers what happens to one step once it is on the UI thread. Stub handlers set per step family
 * give fixed replies, so the tests on execute_step see just what it adds, the id evidence and the
 * fast-animation flag, and those on run_step see which handler was chosen. The last group calls
 * the element functions that look up, check and probe a node. Handlers belong to the calling
 * thread and Window installs the tree, so these bodies build a Window on a fresh thread.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/executor.hpp>
#include <zun_script_protocol/ids.hpp>
#include <zun_script_protocol/messages.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::FamilyHandler;
using zun_script::StepFamily;
using zun_script_protocol::EvidenceClass;
using zun_script_protocol::IdEvidence;
using zun_script_protocol::Point;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;
using Evidence = std::vector<IdEvidence>;

// A window with three identified elements (the IDs of script_testing.hpp): "stepper" (80 by 20 at
// (100, 40)), one tab of "document_tab" and an element whose ID nobody declared.
struct Window {
  TreeHarness h;
  NodeId stepper;
  NodeId tab;
  NodeId undeclared;

  // The harness is installed before the accessibility calls because those take no tree and work on
  // the installed one.
  Window() {
    stepper = h.add(h.root(), "zun.stepper", "stepper");
    tab = h.add(h.root(), "zun.tab", "tab");
    undeclared = h.add(h.root(), "zun.label", "label");
    // The other two elements stay without a frame, which the target point test uses for its (0, 0)
    // case.
    h.node(stepper).frame = Rect{100, 40, 80, 20};
    h.install();
    zun_core::tree::set_node_accessibility(stepper, "stepper");
    // The key is in its percent-encoded form, where %20 is a space; the evidence table also tries
    // the raw space, which proves nothing.
    zun_core::tree::set_node_accessibility(tab, "document_tab:a%20b");
    zun_core::tree::set_node_accessibility(undeclared, "undeclared_thing");
  }
};

// Wraps the function in the shared pointer that set_family_handler takes; a null pointer there
// means that the thread goes back to the host's own handler.
FamilyHandler handler(std::function<Response(Step, std::uint32_t&)> fn) {
  return std::make_shared<std::function<Response(Step, std::uint32_t&)>>(std::move(fn));
}

FamilyHandler answering(Response reply) {
  return handler([reply](Step, std::uint32_t&) { return reply; });
}

void for_every_family(const FamilyHandler& h) {
  for (std::size_t f = 0; f < zun_script::kStepFamilyCount; ++f)
    zun_script::set_family_handler(static_cast<StepFamily>(f), h);
}

Response execute(Step step) {
  return zun_script::execute_step(std::move(step), 7);
}

steps::Tap tap(std::string id, bool if_present = false) {
  steps::Tap t;
  t.id = std::move(id);
  t.if_present = if_present;
  return t;
}

// The two optional arguments decide the evidence: with either one the step asserts something, with
// neither it has only observed the element.
steps::WebEval web_eval(std::optional<std::string> contains, std::optional<std::string> text) {
  return steps::WebEval{"stepper", "document.title", std::move(contains), std::move(text), {}};
}

// --- evidence ---

TEST(ExecuteStep, ASuccessOnADeclaredIdProvesWhatItsKindProves) {
  // Checked first and with ASSERT: without the declarations, the rows that expect evidence would
  // fail for the same unrelated reason.
  ASSERT_TRUE(zun_script::testing::test_ids_declared());
  on_fresh_thread([] {
    Window w;
    for_every_family(answering(Response::success()));
    struct Case {
      const char* name;
      Step step;
      Evidence evidence;
    };
    const IdEvidence stepper_interaction{"stepper", EvidenceClass::kInteraction};
    // A keyed id is credited to its family, so document_tab:a%20b proves document_tab, while the
    // family name alone or a key with a raw space proves nothing. With if_present, success on an
    // absent element does not show that anything was touched, so unmounted_panel earns nothing;
    // without it the handler's success is taken at its word and the same id counts. From
    // double_tap on, the steps earn no evidence even when they name stepper.
    const std::vector<Case> cases{
        {"declared", tap("stepper"), {stepper_interaction}},
        {"keyed, family without the key",
         tap("document_tab:a%20b"),
         {{"document_tab", EvidenceClass::kInteraction}}},
        {"undeclared", tap("undeclared_thing"), {}},
        {"keyed family named without a key", tap("document_tab"), {}},
        {"key not canonical", tap("document_tab:a b"), {}},
        {"if_present on a present element", tap("stepper", true), {stepper_interaction}},
        {"if_present on an absent element", tap("unmounted_panel", true), {}},
        {"absent element without if_present",
         tap("unmounted_panel"),
         {{"unmounted_panel", EvidenceClass::kInteraction}}},
        {"select if_present, absent", steps::Select{"unmounted_panel", 1, true}, {}},
        {"context_menu if_present, absent",
         steps::ContextMenu{"unmounted_panel", true, "stepper", {}, {}, {}},
         {}},
        {"context_menu: its id, not its item_id",
         steps::ContextMenu{"document_tab:x", false, "stepper", {}, {}, {}},
         {{"document_tab", EvidenceClass::kInteraction}}},
        {"menu by id", steps::Menu{"stepper", {}, {}, {}}, {stepper_interaction}},
        {"menu by label", steps::Menu{{}, "Save", {}, {}}, {}},
        {"toolbar item",
         steps::Toolbar{"stepper", {}, {}, {}, {}, {}, false},
         {stepper_interaction}},
        {"assert_missing",
         steps::AssertMissing{"stepper"},
         {{"stepper", EvidenceClass::kNegative}}},
        {"assert_hidden", steps::AssertHidden{"stepper"}, {{"stepper", EvidenceClass::kNegative}}},
        {"assert_text",
         steps::AssertText{"stepper", "1", {}, {}, {}},
         {{"stepper", EvidenceClass::kAssertion}}},
        {"wait_for", steps::WaitFor{"stepper", {}}, {{"stepper", EvidenceClass::kObserved}}},
        {"web_eval with contains", web_eval("Notes", {}), {{"stepper", EvidenceClass::kAssertion}}},
        {"web_eval with text", web_eval({}, "Notes"), {{"stepper", EvidenceClass::kAssertion}}},
        {"web_eval without either", web_eval({}, {}), {{"stepper", EvidenceClass::kObserved}}},
        {"double_tap", steps::DoubleTap{"stepper", {}}, {}},
        {"press", steps::Press{"stepper", {}, false}, {}},
        {"long_press", steps::LongPress{"stepper", {}}, {}},
        {"touches", steps::Touches{"stepper", {}, {}}, {}},
        {"drop", steps::Drop{"stepper", {}, "text", {}, {}}, {}},
        {"activate", steps::Activate{"stepper", 0}, {}},
        {"pointer", steps::Pointer{"mouse"}, {}},
        {"undo", steps::Undo{}, {}},
        {"redo", steps::Redo{}, {}},
    };
    for (const Case& c : cases) {
      const Response reply = execute(c.step);
      EXPECT_TRUE(reply.ok) << c.name;
      EXPECT_EQ(reply.id_evidence, c.evidence) << c.name;
      EXPECT_TRUE(reply.fast_animations.has_value()) << c.name;
    }
  });
}

TEST(ExecuteStep, AFailureCarriesNoEvidenceButTheFastAnimationFlag) {
  on_fresh_thread([] {
    Window w;
    for_every_family(answering(Response::failure("no element \"stepper\"", true)));
    // Two sorts of evidence are at stake: a tap that failed is no interaction, and an
    // assert_missing that failed must not count as proof that the element is absent.
    for (const Step& step : std::vector<Step>{tap("stepper"), steps::AssertMissing{"stepper"}}) {
      const Response reply = execute(step);
      EXPECT_FALSE(reply.ok);
      EXPECT_TRUE(reply.retryable);
      EXPECT_EQ(reply.error, "no element \"stepper\"");
      EXPECT_TRUE(reply.id_evidence.empty());
      EXPECT_TRUE(reply.fast_animations.has_value());
    }
  });
}

TEST(ExecuteStep, TheHandlersEvidenceIsReplacedAndItsOtherMembersKept) {
  on_fresh_thread([] {
    Window w;
    Response own = Response::success();
    // Id and class both differ from what the tap earns, so a merged or kept entry would show in
    // the comparison.
    own.id_evidence = {{"made_up", EvidenceClass::kNegative}};
    own.data = nlohmann::json{{"unread", {"frame"}}};
    own.capture_revision = 3;
    for_every_family(answering(own));
    Response reply = execute(tap("stepper"));
    EXPECT_EQ(reply.id_evidence, (Evidence{{"stepper", EvidenceClass::kInteraction}}));
    EXPECT_EQ(reply.data, own.data);
    EXPECT_EQ(reply.capture_revision, 3u);
    // Where the frame attaches nothing, what the handler answered stays.
    EXPECT_EQ(execute(steps::Undo{}).id_evidence, own.id_evidence);
  });
}

using FastAnimationsInChild = zun::testing::ChildProcessTest;

TEST_F(FastAnimationsInChild, EveryReplyCarriesTheFlag) {
  // Presence counts here, not the value. It is read in the child, whose environment the parent
  // test chose.
  const bool expected = std::getenv("ZUN_TEST_FAST") != nullptr;
  on_fresh_thread([expected] {
    Window w;
    // Just two families get a stub, so the four calls below take different routes: a handler's
    // success, a handler's failure, the host's own answer for Pause and a family with no stub.
    zun_script::set_family_handler(StepFamily::kInput, answering(Response::success()));
    zun_script::set_family_handler(StepFamily::kAssertion,
                                   answering(Response::failure("nope", false)));
    // An empty optional compares unequal to false, so a missing flag fails in a run without
    // ZUN_TEST_FAST too.
    EXPECT_EQ(execute(tap("stepper")).fast_animations, expected);
    EXPECT_EQ(execute(steps::AssertVisible{"stepper"}).fast_animations, expected);
    EXPECT_EQ(execute(steps::Pause{1}).fast_animations, expected);
    EXPECT_EQ(execute(steps::Menu{}).fast_animations, expected);  // no handler here
  });
}

TEST(ExecuteStep, FastAnimationsFollowZunTestFast) {
  // The child compares the flag with its own environment, so one run could not expose a flag stuck
  // at a single value; hence two runs with different settings. 0 is the exit code of a passing
  // child.
  EXPECT_EQ(zun::testing::run_child("FastAnimationsInChild.EveryReplyCarriesTheFlag",
                                    {"ZUN_TEST_FAST=1", "ZUN_REDUCE_MOTION"}),
            0);
  EXPECT_EQ(zun::testing::run_child("FastAnimationsInChild.EveryReplyCarriesTheFlag",
                                    {"ZUN_TEST_FAST", "ZUN_REDUCE_MOTION"}),
            0);
}

// --- families ---

TEST(RunStep, EachKindGoesToTheHandlerOfItsFamily) {
  on_fresh_thread([] {
    Window w;
    // Each handler records its own family with the step's name, so a misrouted step shows up under
    // the family that received it.
    std::vector<std::pair<StepFamily, std::string>> seen;
    for (std::size_t f = 0; f < zun_script::kStepFamilyCount; ++f) {
      const auto family = static_cast<StepFamily>(f);
      zun_script::set_family_handler(family, handler([&seen, family](Step s, std::uint32_t& r) {
                                       seen.emplace_back(family,
                                                         zun_script_protocol::step_op_name(s));
                                       EXPECT_EQ(r, 7u) << "the capture revision is handed on";
                                       return Response::success();
                                     }));
    }
    const std::vector<std::pair<Step, StepFamily>> cases{
        {tap("stepper"), StepFamily::kInput},
        {steps::Focus{"stepper", {}}, StepFamily::kInput},
        {steps::Drop{}, StepFamily::kInput},
        {steps::ScrollTo{}, StepFamily::kControl},
        {steps::Undo{}, StepFamily::kControl},
        {steps::SwipeRow{}, StepFamily::kControl},
        {steps::ContextMenu{}, StepFamily::kMenu},
        {steps::Toolbar{}, StepFamily::kMenu},
        {steps::WaitFor{}, StepFamily::kAssertion},
        {steps::IdMounted{}, StepFamily::kAssertion},
        {steps::SamplePixel{}, StepFamily::kCapture},
        {steps::IdCatalog{}, StepFamily::kApplication},
        {steps::Resize{}, StepFamily::kApplication},
        {steps::Pause{}, StepFamily::kApplication},
        {steps::WebEval{}, StepFamily::kDialogWeb},
        {steps::Respond{}, StepFamily::kDialogWeb},
    };
    for (const auto& [step, family] : cases) {
      // Emptied for each step, so a size of 1 below means that exactly one handler ran, once.
      seen.clear();
      std::uint32_t revision = 7;
      EXPECT_TRUE(zun_script::run_step(step, revision).ok);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].first, family) << seen[0].second;
      EXPECT_EQ(seen[0].second, zun_script_protocol::step_op_name(step));
      EXPECT_EQ(zun_script::step_family(step), family);
    }
  });
}

TEST(RunStep, TheHostsOwnHandlersAndAReplacementOfOne) {
  on_fresh_thread([] {
    Window w;
    std::uint32_t revision = 1;
    // Equality with a bare success shows that run_step adds neither evidence nor flag; those come
    // with execute_step.
    EXPECT_EQ(zun_script::run_step(steps::Pause{100}, revision), Response::success());
    EXPECT_EQ(zun_script::run_step(steps::ExpectExit{30.0}, revision), Response::success());
    EXPECT_EQ(zun_script::run_step(steps::MemoryWatch{100}, revision),
              Response::failure("memory_watch requires a transport connection", false));
    const Response memory = zun_script::run_step(steps::MemoryUsage{}, revision);
    EXPECT_TRUE(memory.ok);
    EXPECT_EQ(memory.data.value_or(nullptr).value("metric", ""), "resident_set");

    // A handler put in place serves its family until it is taken away again.
    zun_script::set_family_handler(StepFamily::kApplication,
                                   answering(Response::failure("replaced", false)));
    EXPECT_EQ(zun_script::run_step(steps::Pause{1}, revision).error, "replaced");
    // A null handler does not leave the family without service: the host's own answers Pause
    // again.
    zun_script::set_family_handler(StepFamily::kApplication, nullptr);
    EXPECT_TRUE(zun_script::run_step(steps::Pause{1}, revision).ok);
  });
}

TEST(RunStep, AReplacementIsTheCallingThreadsOwn) {
  on_fresh_thread([] {
    Window w;
    zun_script::set_family_handler(StepFamily::kInput,
                                   answering(Response::failure("replaced", false)));
    std::uint32_t revision = 1;
    EXPECT_EQ(zun_script::run_step(tap("stepper"), revision).error, "replaced");
    // The outer thread still has its replacement when the inner one starts. The inner thread has
    // set none and needs a Window of its own, and its tap succeeds through the host's handler.
    on_fresh_thread([] {
      Window other;
      std::uint32_t r = 1;
      EXPECT_TRUE(zun_script::run_step(tap("stepper"), r).ok);
    });
  });
}

// --- element operations ---

TEST(Elements, ResolvingFailsRetryablyWithTheIdQuoted) {
  on_fresh_thread([] {
    Window w;
    EXPECT_EQ(zun_script::resolve_element("stepper").value(), w.stepper);
    EXPECT_EQ(zun_script::resolve_element("document_tab:a%20b").value(), w.tab);
    // Retryable, so dispatch_step asks again and an element mounted a moment later can still be
    // found.
    EXPECT_EQ(zun_script::resolve_element("x").error(),
              Response::failure("no element \"x\"", true));
    // The id is escaped as well as quoted: the quotation marks and the newline come out as
    // backslash sequences, so the message stays on one line.
    EXPECT_EQ(zun_script::resolve_element("say \"hi\"\n").error().error,
              "no element \"say \\\"hi\\\"\\n\"");
  });
}

TEST(Elements, AVisibleFrameIsKnownWiderAndTallerThanZero) {
  on_fresh_thread([] {
    Window w;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
      std::optional<Rect> frame;
      bool visible;
    };
    // Only the size matters, so an origin of (-5, -5) is fine and half a unit is enough. NaN is
    // not greater than zero and therefore counts as invisible, as does a node without a frame.
    const std::vector<Case> cases{
        {Rect{100, 40, 80, 20}, true}, {Rect{-5, -5, 0.5, 0.5}, true},
        {Rect{100, 40, 0, 20}, false}, {Rect{100, 40, 80, 0}, false},
        {Rect{0, 0, -3, 20}, false},   {Rect{0, 0, nan, 20}, false},
        {Rect{0, 0, 80, nan}, false},  {std::nullopt, false},
    };
    for (const Case& c : cases) {
      w.h.node(w.stepper).frame = c.frame;
      const zun_script::StepResult<void> visible = zun_script::require_visible_frame("stepper");
      EXPECT_EQ(visible.ok(), c.visible) << (c.frame ? c.frame->width : -1);
      if (!c.visible) {
        EXPECT_EQ(visible.error(), Response::failure("\"stepper\" has no visible frame", true));
      }
    }
    // The lookup comes first: an unknown id gives its error and not the one about the frame.
    EXPECT_EQ(zun_script::require_visible_frame("gone").error().error, "no element \"gone\"");
  });
}

TEST(Elements, TheTargetPointIsTheCentreInTheNodesOwnCoordinates) {
  on_fresh_thread([] {
    Window w;
    // Half of 80 by 20 is (40, 10). The frame's origin (100, 40) is left out; with it added the
    // centre would be (140, 50).
    EXPECT_EQ(zun_script::target_point(w.stepper, std::nullopt), (Point{40, 10}));
    EXPECT_EQ(zun_script::target_point(w.stepper, Point{3, 4}), (Point{3, 4}));
    EXPECT_EQ(zun_script::target_point(w.tab, std::nullopt), (Point{0, 0}));  // never laid out
  });
}

TEST(Elements, TheProbeIsReadAfterTheLookupAndMayFindTheNodeGone) {
  on_fresh_thread([] {
    Window w;
    w.h.node(w.stepper).value = 4.5;
    w.h.node(w.stepper).checked = true;
    // The root is disabled, not the stepper itself, so enabled has to be worked out from the
    // ancestors.
    w.h.tree.disabled.insert(w.h.root());
    zun_script::StepResult<zun_core::tree::NodeInfo> probe = zun_script::probe_element("stepper");
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe.value().value, 4.5);
    EXPECT_TRUE(probe.value().checked);
    EXPECT_FALSE(probe.value().enabled) << "a disabled ancestor disables the element";
    EXPECT_EQ(zun_script::probe_element("nobody").error().error, "no element \"nobody\"");

    // The lookup's flush runs deferred work, which here removes the node before it is read.
    zun_core::tree::defer_callback([&] { zun_core::tree::remove_node(w.stepper); });
    // The id was still found, so the error differs from the "no element" of a failed lookup. Being
    // retryable, it lets a later attempt look the id up again.
    EXPECT_EQ(zun_script::probe_element("stepper").error(),
              Response::failure("element vanished", true));
  });
}

TEST(Elements, ASettledUiIsOneWithoutARunningTransition) {
  on_fresh_thread([] {
    Window w;
    EXPECT_TRUE(zun_script::require_settled_ui().ok());
    w.h.backend->idle = false;
    EXPECT_EQ(zun_script::require_settled_ui().error(),
              Response::failure("ui transitions still settling", true));
  });
}

TEST(Elements, PostingReachesTheElementsHandlers) {
  on_fresh_thread([] {
    Window w;
    std::vector<zun_core::NativeEvent> got;
    zun_core::tree::install_node_handler(
        w.stepper, std::make_shared<std::function<void(const zun_core::NativeEvent&)>>(
                       [&](const zun_core::NativeEvent& e) { got.push_back(e); }));
    EXPECT_TRUE(zun_script::post_to_element("stepper", zun_core::Activated{}).ok());
    // Read straight after the call, so the handler has to have run before post_to_element
    // returned.
    EXPECT_EQ(got, (std::vector<zun_core::NativeEvent>{zun_core::Activated{}}));
    EXPECT_EQ(zun_script::post_to_element("nobody", zun_core::Activated{}).error().error,
              "no element \"nobody\"");
    // Still one: the post to an unknown id reached no handler.
    EXPECT_EQ(got.size(), 1u);
  });
}

}  // namespace
