/*
 * Reads steps from JSON text for the tests and reports how a reading went. A text passes first
 * through the JSON parser and then through read_step, so a failure can come from either stage.
 * step_of expects success and hands back the step, step_fault turns the outcome into a string to
 * compare, and expect_readings chooses between the two for each row of a table. The sample texts
 * feed the round-trip test. PrintTo sits in the namespace of the step kinds because GoogleTest
 * finds it there by argument-dependent lookup.
 */
#pragma once

// Helpers for the step tests: read a step from JSON text, and the fault a text gives.

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <zun/json.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script_protocol::testing {

// One step of every kind with its fields away from their defaults, as JSON text.
inline constexpr std::string_view kSampleOfEveryKind[] = {
    R"(["id_catalog"])",
    R"(["id_mounted"])",
    R"({"op":"wait_for","id":"stepper","timeout_secs":2.5})",
    R"(["wait_idle"])",
    R"({"op":"memory_usage","fail_if_above":"512 MiB"})",
    R"({"op":"memory_watch","interval_ms":250})",
    R"({"op":"scroll_to","id":"list","edge":"top","x":1,"y":-2})",
    R"({"op":"tap","id":"a","if_present":true,"repeat":2,"at":[1,2],"modifiers":["shift"]})",
    R"({"op":"key","key":"Enter","id":"field","modifiers":["ctrl"],"phase":"up"})",
    R"({"op":"press","id":"a","at":[0.5,0.25],"release":true})",
    R"({"op":"long_press","id":"a","at":[3,4]})",
    R"({"op":"double_tap","id":"a","at":[3,4]})",
    R"({"op":"touches","id":"a","points":[[1,2],[3,4]],"phase":"moved"})",
    R"({"op":"pointer","kind":"stylus"})",
    R"({"op":"drop","id":"a","files":["/tmp/x y"],"text":"hi","at":[1,1],"phase":"enter"})",
    R"({"op":"drag","id":"a","from":[0,0],"to":[10,5],"steps":4,"modifiers":["alt"],"velocity":[1,2]})",
    R"({"op":"hover","id":"a","at":[2,2],"leave":true})",
    R"({"op":"pan","id":"a","by":[5,-5],"steps":3})",
    R"({"op":"pinch","id":"a","scale":1.5,"steps":2})",
    R"({"op":"rotate","id":"a","rotation":-90,"steps":2})",
    R"({"op":"submit","id":"form"})",
    R"({"op":"input","id":"field","text":"héllo","key":"greeting","args":{"n":2,"who":{"a":[null]}}})",
    R"({"op":"set_value","id":"slider","value":0.75})",
    R"({"op":"toggle","id":"check","value":true})",
    R"({"op":"activate","id":"list","index":18446744073709551615})",
    R"({"op":"select","id":"combo","index":-3,"if_present":true})",
    R"({"op":"reorder","id":"list","from":1,"to":4})",
    R"(["undo"])",
    R"(["redo"])",
    R"({"op":"expand","id":"tree","row":"notes","expanded":false})",
    R"({"op":"tree_move","id":"tree","row":"a","parent":"b","index":2})",
    R"({"op":"delete_row","id":"list","row":7})",
    R"({"op":"swipe_row","id":"list","row":1,"edge":"leading","action":2,"label":"Pin","key":"pin"})",
    R"({"op":"web_eval","id":"editor","script":"1+1","contains":"2","text":"2","timeout_secs":1})",
    R"({"op":"context_menu","id":"a","if_present":true,"item_id":"m","item":"Copy","key":"copy","path":["Edit","Copy"]})",
    R"({"op":"menu","id":"bar","item":"Save","key":"save","path":["File"]})",
    R"({"op":"toolbar","item":"bold","text":"B","key":"bold","args":{"x":1},"on":false,"index":3,"submit":true})",
    R"({"op":"assert_visible","id":"a"})",
    R"({"op":"assert_missing","id":"a"})",
    R"({"op":"assert_hidden","id":"a"})",
    R"({"op":"assert_text","id":"a","text":"x","key":"k","args":{"n":1},"timeout_secs":3})",
    R"({"op":"assert_value","id":"a","value":[1,"two",{"three":3}]})",
    R"({"op":"assert_frame","id":"a","width":10,"height":20,"x":1,"y":2,"relative_to":"b","tolerance":0.5})",
    R"({"op":"assert_displayed","id":"a","opacity":0.5,"tx":1,"ty":2,"width":3,"height":4,"background":"#112233","tolerance":0.1})",
    R"({"op":"sample_pixel","id":"a","x":3,"y":4.5,"color":"#AABBCC","tolerance":255})",
    R"({"op":"assert_opened_url","url":"https://example.org/a?b"})",
    R"({"op":"assert_announced","text":"Saved"})",
    R"({"op":"assert_native","id":"a","text":"t","number":2,"checked":true,"enabled":false,"visible":true})",
    R"({"op":"assert_no_placeholders","allow":["zun.piece.webview"]})",
    R"({"op":"close_window","window":"main"})",
    R"({"op":"screenshot","name":"s","timeout_secs":2,"window":"w","in_process":false})",
    R"({"op":"pause","secs":0.25})",
    R"({"op":"deep_link","url":"zun://notes/1"})",
    R"({"op":"open_url","url":"zun://notes/1"})",
    R"({"op":"navigate","route":"/settings"})",
    R"({"op":"nav_back","native":true})",
    R"({"op":"assert_route","route":"/"})",
    R"({"op":"dialog_mode","mode":"scripted"})",
    R"(["assert_not_presented"])",
    R"({"op":"assert_presented","title":"Save?"})",
    R"({"op":"respond","button":-1,"text":"name","path":"/tmp/f","dismiss":true})",
    R"({"op":"a11y_audit","id":"a"})",
    R"(["tests"])",
    R"({"op":"run_tests","filter":["tap"],"shots":"always","timeout_secs":60,"case_timeout_secs":5})",
    R"({"op":"focus","id":"a","focused":false})",
    R"({"op":"assert_focused","id":"a","focused":true})",
    R"({"op":"expect_exit","within":5})",
    R"({"op":"size_class","width":"compact","height":"medium"})",
    R"({"op":"resize","width":800,"height":600,"restore":true})",
};

// The step read from a JSON text (the test fails when it does not read).
inline Step step_of(std::string_view text) {
  auto value = zun::json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  // EXPECT_TRUE records the failure but lets the function go on, and the ASSERT macros cannot be
  // used in a function that returns a value. This return keeps value() from being called on a
  // failed parse. Undo has no fields to fill in and merely gives the caller a step to hold.
  if (!value) return steps::Undo{};
  auto step = read_step(value.value());
  // The streamed operands are evaluated only when the check fails, so error() is not asked of a
  // step that was read.
  EXPECT_TRUE(step.ok()) << text << ": " << step.error().text();
  if (!step) return steps::Undo{};
  return std::move(step).value();
}

// The fault of reading a step from a JSON text, without its position; "<read>" when it reads.
inline std::string step_fault(std::string_view text) {
  auto value = zun::json::parse(text);
  // The angle brackets mark an outcome that is not a fault of the step reader. A case with broken
  // JSON therefore shows up as a mismatch, "<not JSON: ...>" against, say, "missing field `id`".
  if (!value) return "<not JSON: " + value.error().text() + ">";
  auto step = read_step(value.value());
  // No test failure is recorded here, whatever the outcome; the caller compares the string.
  return step ? std::string("<read>") : step.error().message;
}

// A step text and what reading it gives: the step, or (without one) the fault.
struct StepCase {
  std::string_view text;
  // Decides which comparison a row gets. A row written as {text, {}, "fault"} leaves it empty and
  // so expects a fault.
  std::optional<Step> step;
  // Not looked at when step is set. A row that gives neither cannot pass with a readable text,
  // because "<read>" differs from the empty default.
  std::string_view fault = {};
};

inline void expect_readings(std::span<const StepCase> cases) {
  // The EXPECT checks do not stop the loop, so one run reports all rows that differ, each named by
  // its text.
  for (const StepCase& c : cases) {
    if (c.step) {
      // A text that does not read fails the test even if the expected step is Undo, because
      // step_of has already recorded the failure before it returns its fallback.
      EXPECT_EQ(step_of(c.text), *c.step) << c.text;
    } else {
      EXPECT_EQ(step_fault(c.text), c.fault) << c.text;
    }
  }
}

}  // namespace zun_script_protocol::testing

namespace zun_script_protocol::steps {
// Steps in test failures: their JSON form.
template <class Kind>
requires(kind_index<Kind>() < kStepKindCount) void PrintTo(const Kind& kind, std::ostream* os) {
  *os << zun::json::write(step_to_json_value(Step(kind))).value();
}
}  // namespace zun_script_protocol::steps
