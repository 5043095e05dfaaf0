/*
 * Checks that steps are read from JSON and written back by fixed rules, down to the exact wording
 * of the faults. Text cases go through step_of and step_fault, while values built in memory go
 * straight to read_step_value. The tests move from the table of kinds to the outer form of a step,
 * then to its fields, and last to the writer, whose output is read again to close the circle.
 * kListedKinds serves twice: as the expected table and as the source of the long list in the
 * unknown-op fault.
 */
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun_script_protocol/step.hpp>

#include "step_reading.hpp"

namespace zun_script_protocol {
namespace {

using testing::expect_readings;
using testing::kSampleOfEveryKind;
using testing::step_fault;
using testing::step_of;
using testing::StepCase;
using zun_core::present::DialogAnswerMode;

// Both listings of the kinds (the numbered table with variant names, and the plain list of op
// words), which agree.
constexpr std::array<std::array<std::string_view, 2>, 69> kListedKinds{{
    {"id_catalog", "IdCatalog"},
    {"id_mounted", "IdMounted"},
    {"wait_for", "WaitFor"},
    {"wait_idle", "WaitIdle"},
    {"memory_usage", "MemoryUsage"},
    {"memory_watch", "MemoryWatch"},
    {"scroll_to", "ScrollTo"},
    {"tap", "Tap"},
    {"key", "Key"},
    {"press", "Press"},
    {"long_press", "LongPress"},
    {"double_tap", "DoubleTap"},
    {"touches", "Touches"},
    {"pointer", "Pointer"},
    {"drop", "Drop"},
    {"drag", "Drag"},
    {"hover", "Hover"},
    {"pan", "Pan"},
    {"pinch", "Pinch"},
    {"rotate", "Rotate"},
    {"submit", "Submit"},
    {"input", "Input"},
    {"set_value", "SetValue"},
    {"toggle", "Toggle"},
    {"activate", "Activate"},
    {"select", "Select"},
    {"reorder", "Reorder"},
    {"undo", "Undo"},
    {"redo", "Redo"},
    {"expand", "Expand"},
    {"tree_move", "TreeMove"},
    {"delete_row", "DeleteRow"},
    {"swipe_row", "SwipeRow"},
    {"web_eval", "WebEval"},
    {"context_menu", "ContextMenu"},
    {"menu", "Menu"},
    {"toolbar", "Toolbar"},
    {"assert_visible", "AssertVisible"},
    {"assert_missing", "AssertMissing"},
    {"assert_hidden", "AssertHidden"},
    {"assert_text", "AssertText"},
    {"assert_value", "AssertValue"},
    {"assert_frame", "AssertFrame"},
    {"assert_displayed", "AssertDisplayed"},
    {"sample_pixel", "SamplePixel"},
    {"assert_opened_url", "AssertOpenedUrl"},
    {"assert_announced", "AssertAnnounced"},
    {"assert_native", "AssertNative"},
    {"assert_no_placeholders", "AssertNoPlaceholders"},
    {"close_window", "CloseWindow"},
    {"screenshot", "Screenshot"},
    {"pause", "Pause"},
    {"deep_link", "DeepLink"},
    {"open_url", "OpenUrl"},
    {"navigate", "Navigate"},
    {"nav_back", "NavBack"},
    {"assert_route", "AssertRoute"},
    {"dialog_mode", "DialogMode"},
    {"assert_not_presented", "AssertNotPresented"},
    {"assert_presented", "AssertPresented"},
    {"respond", "Respond"},
    {"a11y_audit", "A11yAudit"},
    {"tests", "Tests"},
    {"run_tests", "RunTests"},
    {"focus", "Focus"},
    {"assert_focused", "AssertFocused"},
    {"expect_exit", "ExpectExit"},
    {"size_class", "SizeClass"},
    {"resize", "Resize"},
}};

// Builds the tail of the fault for an unknown op from the list above. The fault is compared as one
// whole string, so the order of the list matters as much as its words.
std::string all_op_words() {
  std::string out = "one of ";
  // The first word gets only its opening backtick, later ones a comma and a space before it: "one
  // of `id_catalog`, `id_mounted`, ...".
  for (std::size_t i = 0; i < kListedKinds.size(); ++i)
    out += (i ? ", `" : "`") + std::string(kListedKinds[i][0]) + "`";
  return out;
}

// Pins both the names and the order of the kinds. Moving a kind changes its index, so a reordering
// has to be made in the table, in Step and in the list here together.
TEST(StepKinds, TheOpTableInDeclarationOrder) {
  // The bound comes from the test's own list, so kStepKinds must have at least as many entries for
  // the indexing to be valid.
  for (std::size_t i = 0; i < kListedKinds.size(); ++i) {
    EXPECT_EQ(kStepKinds[i].op, kListedKinds[i][0]) << i;
    EXPECT_EQ(kStepKinds[i].variant, kListedKinds[i][1]) << i;
  }
  // The index of a kind is its place in `Step` too.
  static_assert(kind_index<steps::IdCatalog>() == 0);
  // These are checked at compile time, at the start, inside and at the end of the list. A kind
  // inserted before SetValue would shift it from 22 to 23 and stop the build.
  static_assert(kind_index<steps::SetValue>() == 22);
  static_assert(kind_index<steps::AssertNotPresented>() == 58);
  // The last of 69 kinds, counted from 0.
  static_assert(kind_index<steps::Resize>() == 68);
  // The op word depends on the kind alone, so steps with default fields are enough. These two
  // names hold a digit and a shortened word, where a rule for turning one spelling into the other
  // could slip.
  EXPECT_EQ(step_op_name(steps::A11yAudit{}), "a11y_audit");
  EXPECT_EQ(step_op_name(steps::AssertOpenedUrl{}), "assert_opened_url");
}

TEST(StepEnvelope, Faults) {
  // Op words are matched with their case, so `Tap` is unknown although `tap` exists. Several rows
  // below share this text.
  const std::string unknown_tap = "unknown variant `Tap`, expected " + all_op_words();
  struct Case {
    std::string_view text;
    // An owning string, unlike the views in the other case tables, because one of the faults is
    // put together at run time.
    std::string fault;
  };
  // A step is an object with an `op` member or an array with the op first and the fields after it
  // by position. Lengths in the faults leave the op out: ["toggle","a",true,1] has length 3. Too
  // few and too many elements are worded differently: a short array names the struct variant, as
  // in "struct variant Step::Toggle with 2 elements", and a long one says "2 elements in
  // sequence".
  const Case cases[] = {
      {R"({"op":"Tap","id":"a"})", unknown_tap},
      // The op is judged before any field, wherever it stands.
      {R"({"id":5,"op":"Tap"})", unknown_tap},
      {R"(["Tap",5])", unknown_tap},
      {R"({"op":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"([null])", "invalid type: null, expected variant identifier"},
      {R"("tap")", R"(invalid type: string "tap", expected internally tagged enum Step)"},
      {"null", "invalid type: null, expected internally tagged enum Step"},
      {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum Step"},
      {"{}", "missing field `op`"},
      {"[]", "missing field `op`"},
      // Keys are compared byte for byte.
      {R"({"OP":"undo"})", "missing field `op`"},
      {R"({"op":"tap","op":"tap"})", "duplicate field `op`"},
      {R"({"op":"tap","id":"a","id":"a"})", "duplicate field `id`"},
      {R"({"op":"tap"})", "missing field `id`"},
      {R"({"op":"tap","Id":"a"})", "missing field `id`"},
      {R"(["toggle"])", "invalid length 0, expected struct variant Step::Toggle with 2 elements"},
      {R"(["assert_visible"])",
       "invalid length 0, expected struct variant Step::AssertVisible with 1 element"},
      {R"(["toggle","a",true,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["submit","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["undo",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["tests",null])", "invalid length 1, expected 0 elements in sequence"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(step_fault(c.text), c.fault) << c.text;
}

TEST(StepEnvelope, TheOpMayStandAnywhere) {
  // The fields no text below mentions: no repeat, no point and an empty list of modifiers.
  const steps::Tap tap{"stepper", true, std::nullopt, std::nullopt, {}};
  // In two of the objects a field comes before the op, so its value is met while the kind is still
  // unknown. The array gives just two of the five fields of a tap, which shows that trailing
  // fields with defaults may be left out there.
  for (std::string_view text :
       {R"({"op":"tap","id":"stepper","if_present":true})",
        R"({"id":"stepper","op":"tap","if_present":true})",
        R"({"id":"stepper","if_present":true,"op":"tap"})", R"(["tap","stepper",true])"})
    EXPECT_EQ(step_of(text), Step(tap)) << text;
}

// An object may carry members the kind does not know, but an array may not carry extra elements,
// since an element has no name by which it could be skipped.
TEST(StepEnvelope, KindsWithoutFieldsSkipMembersAndRefuseElements) {
  for (std::string_view op :
       {"id_catalog", "id_mounted", "wait_idle", "undo", "redo", "assert_not_presented", "tests"}) {
    // A string_view cannot be joined to a std::string with +, so the word is copied first.
    std::string name(op);
    // `note` stands twice and `id` is null, yet neither is a fault: the checks for repeats and
    // types apply to fields the kind has, and these kinds have none.
    Step object = step_of(R"({"note":1,"note":{"x":[]},"op":")" + name + R"(","id":null})");
    Step array = step_of(R"([")" + name + R"("])");
    // Comparing the two readings with each other is not enough, as both could be the same wrong
    // kind. This check ties them to the op that was asked for.
    EXPECT_EQ(step_op_name(object), op);
    EXPECT_EQ(object, array) << op;
    // Even an empty object counts as an element, which gives length 1.
    EXPECT_EQ(step_fault(R"([")" + name + R"(",{}])"),
              "invalid length 1, expected 0 elements in sequence");
  }
}

// Each value form, its defaults and its faults, through a kind that has it.
TEST(StepFields, ValueForms) {
  using namespace steps;
  // Null means "none" for optional fields such as `repeat`, `at` and the value of toggle, but is a
  // type fault for fields that merely have a default, such as `if_present` and `modifiers`. Whole
  // numbers convert to floating point, never the other way: 1e3 is refused as a count. The limits
  // are tried on both sides: 4294967295 fits in 32 bits and 4294967296 does not, and
  // 9223372036854775808 is one above the largest signed 64-bit value. A repeated argument name
  // keeps its last value, so `n` ends as [true].
  const StepCase cases[] = {
      // text, with no trimming or case folding
      {R"({"op":"navigate","route":""})", Navigate{""}},
      {R"({"op":"navigate","route":null})", {}, "invalid type: null, expected a string"},
      {R"({"op":"navigate","route":5})", {}, "invalid type: integer `5`, expected a string"},
      // flags: a default is no licence for null
      {R"({"op":"tap","id":"a","if_present":null})", {}, "invalid type: null, expected a boolean"},
      {R"({"op":"toggle","id":"a","value":null})", Toggle{"a", std::nullopt}},
      {R"({"op":"toggle","id":"a","value":false})", Toggle{"a", false}},
      {R"({"op":"expand","id":"sidebar","row":"notes"})", Expand{"sidebar", "notes", true}},
      // numbers: integers convert
      {R"({"op":"set_value","id":"a","value":3})", SetValue{"a", 3.0}},
      {R"({"op":"set_value","id":"a","value":-2.5e-3})", SetValue{"a", -0.0025}},
      {R"({"op":"set_value","id":"a","value":"3"})",
       {},
       R"(invalid type: string "3", expected f64)"},
      {R"({"op":"set_value","id":"a","value":null})", {}, "invalid type: null, expected f64"},
      // counts (64-bit) and small counts (32-bit)
      {R"(["memory_watch",18446744073709551615])", MemoryWatch{18446744073709551615u}},
      {R"(["memory_watch",100.0])", {}, "invalid type: floating point `100.0`, expected u64"},
      {R"(["memory_watch",-1])", {}, "invalid value: integer `-1`, expected u64"},
      {R"(["activate","a",1.0])", {}, "invalid type: floating point `1.0`, expected u64"},
      {R"(["activate","a",1e3])", {}, "invalid type: floating point `1000.0`, expected u64"},
      {R"({"op":"tap","id":"a","repeat":4294967295})",
       Tap{"a", false, 4294967295u, std::nullopt, {}}},
      {R"({"op":"tap","id":"a","repeat":4294967296})",
       {},
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"tap","id":"a","repeat":-1})", {}, "invalid value: integer `-1`, expected u32"},
      {R"({"op":"tap","id":"a","repeat":2.0})",
       {},
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"op":"tap","id":"a","repeat":null})", Tap{"a", false, std::nullopt, std::nullopt, {}}},
      // signed integers
      {R"({"op":"select","id":"a","index":-1})", Select{"a", -1, false}},
      {R"({"op":"select","id":"a","index":9223372036854775808})",
       {},
       "invalid value: integer `9223372036854775808`, expected i64"},
      // points
      {R"({"op":"tap","id":"a","at":[10,20.5]})",
       Tap{"a", false, std::nullopt, Point{10, 20.5}, {}}},
      {R"({"op":"tap","id":"a","at":null})", Tap{"a", false, std::nullopt, std::nullopt, {}}},
      {R"({"op":"tap","id":"a","at":{"x":10,"y":20}})",
       {},
       "invalid type: map, expected an array of length 2"},
      {R"({"op":"tap","id":"a","at":[10]})", {}, "invalid length 1, expected an array of length 2"},
      {R"({"op":"tap","id":"a","at":[1,2,3]})",
       {},
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"tap","id":"a","at":["1",2]})", {}, R"(invalid type: string "1", expected f64)"},
      // lists
      {R"({"op":"tap","id":"a","modifiers":["shift","cmd"]})",
       Tap{"a", false, std::nullopt, std::nullopt, {"shift", "cmd"}}},
      {R"({"op":"tap","id":"a","modifiers":null})", {}, "invalid type: null, expected a sequence"},
      {R"({"op":"tap","id":"a","modifiers":[1]})",
       {},
       "invalid type: integer `1`, expected a string"},
      {R"({"op":"touches","id":"a","points":[]})", Touches{"a", {}, std::nullopt}},
      {R"({"op":"touches","id":"a","points":[[1,2],[3]]})",
       {},
       "invalid length 1, expected an array of length 2"},
      // arguments: any member values, the last of a repeated name
      {R"({"op":"input","id":"a","args":{"n":1,"s":"x","n":[true]}})",
       Input{"a", std::nullopt, std::nullopt,
             Arguments{{"n", nlohmann::json::array({true})}, {"s", "x"}}}},
      {R"({"op":"input","id":"a","args":null})",
       Input{"a", std::nullopt, std::nullopt, std::nullopt}},
      {R"({"op":"input","id":"a","args":[]})", {}, "invalid type: sequence, expected a map"},
      // any value, null included
      {R"({"op":"assert_value","id":"a","value":null})", AssertValue{"a", nullptr}},
      {R"({"op":"assert_value","id":"a","value":{"b":[1,"c"]}})",
       AssertValue{"a", nlohmann::json{{"b", {1, "c"}}}}},
      {R"({"op":"assert_value","id":"a"})", {}, "missing field `value`"},
      // dialog answer mode: a word, or an object with the word as its key and null
      {R"({"op":"dialog_mode","mode":"scripted"})", DialogMode{DialogAnswerMode::kScripted}},
      {R"({"op":"dialog_mode","mode":{"native":null}})", DialogMode{DialogAnswerMode::kNative}},
      {R"({"op":"dialog_mode","mode":{"scripted":{}}})", {}, "invalid type: map, expected unit"},
      {R"({"op":"dialog_mode","mode":{"scripted":1}})",
       {},
       "invalid type: integer `1`, expected unit"},
      {R"({"op":"dialog_mode","mode":{}})",
       {},
       "invalid value: map, expected map with a single key"},
      {R"({"op":"dialog_mode","mode":{"native":null,"scripted":null}})",
       {},
       "invalid value: map, expected map with a single key"},
      {R"({"op":"dialog_mode","mode":"Native"})",
       {},
       "unknown variant `Native`, expected `native` or `scripted`"},
      {R"({"op":"dialog_mode","mode":null})", {}, "invalid type: null, expected string or map"},
  };
  // Whole steps are compared, so a row also checks the defaults of fields its text leaves out,
  // such as `expanded` being true for expand.
  expect_readings(cases);
}

// When several things are wrong with one text, the fault reported must be a predictable one. These
// rows fix which fault wins.
TEST(StepFields, MissingFieldsAndRepeatsInDeclarationOrder) {
  struct Case {
    std::string_view text;
    std::string_view fault;
  };
  // The first text lacks both `id` and `from`, and the fault names `id`, which is declared first.
  // For arrays the expected count covers all fields of the kind: a drag cut off before `to` is
  // told of 6 elements, although its last three fields may be left out of an object.
  const Case cases[] = {
      {R"({"op":"drag","to":[1,2]})", "missing field `id`"},
      {R"({"op":"drag","id":"a","to":[1,2]})", "missing field `from`"},
      {R"({"op":"drag","id":"a","from":[1,2]})", "missing field `to`"},
      // A repeated field is refused before its value is looked at; an unknown one is skipped.
      {R"({"op":"drag","id":"a","x":1,"x":2,"from":[1,2],"from":"bad"})", "duplicate field `from`"},
      {R"(["drag","a",[1,2]])",
       "invalid length 2, expected struct variant Step::Drag with 6 elements"},
      // A bad element is reported before the array turns out short.
      {R"(["drag","a",{}])", "invalid type: map, expected an array of length 2"},
      {R"(["reorder","l",1])",
       "invalid length 2, expected struct variant Step::Reorder with 3 elements"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(step_fault(c.text), c.fault) << c.text;
}

TEST(StepValue, SameRulesWithoutPositions) {
  // Values built in memory meet their members in key order, each key once.
  auto tap = read_step_value(nlohmann::json{{"op", "tap"}, {"id", "a"}, {"repeat", 3}});
  // ASSERT leaves the test on failure, so value() below is not reached without a step. The error
  // of this reader is a plain string and can be streamed as it is.
  ASSERT_TRUE(tap.ok()) << tap.error();
  EXPECT_EQ(tap.value(), Step(steps::Tap{"a", false, 3u, std::nullopt, {}}));

  // The inner {1} becomes a JSON array with one element, a point that lacks its second coordinate.
  auto bad = read_step_value(nlohmann::json{{"op", "tap"}, {"id", "a"}, {"at", {1}}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid length 1, expected an array of length 2");
  auto unknown = read_step_value(nlohmann::json{{"op", "Tap"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown variant `Tap`, expected " + all_op_words());
  // The op is not counted here either: "mouse" and "x" make length 2, where pointer takes one
  // field.
  auto array = read_step_value(nlohmann::json::array({"pointer", "mouse", "x"}));
  ASSERT_FALSE(array.ok());
  EXPECT_EQ(array.error(), "invalid length 2, expected 1 element in sequence");
}

// Gives the exact JSON text of a step. A failed write is recorded and yields an empty string,
// which keeps value() from being called without a text.
std::string written(const Step& step) {
  auto text = zun::json::write(step_to_json_value(step));
  EXPECT_TRUE(text.ok());
  return text.ok() ? text.value() : std::string();
}

// Compares whole texts, so the order of members, the spelling of numbers and the presence of nulls
// are all part of what is checked.
TEST(StepWriter, MembersByKeyWithNullsAndThreeOmissions) {
  struct Case {
    std::string_view read;
    std::string_view written;
  };
  // Fields at their defaults are normally written out, nulls and empty lists included. The
  // exceptions are `if_present` of select, `timeout_secs` of screenshot and `native` of nav_back,
  // which appear only when set; the `if_present` of a tap is written even when false.
  // Floating-point fields keep a decimal point, so the point [1,2.5] comes out as [1.0,2.5] while
  // the count `repeat` stays 2. Keys are sorted inside nested arguments too.
  const Case cases[] = {
      {R"({"id":"stepper","op":"tap"})",
       R"({"at":null,"id":"stepper","if_present":false,"modifiers":[],"op":"tap","repeat":null})"},
      {R"({"op":"tap","id":"a","at":[1,2.5],"repeat":2})",
       R"({"at":[1.0,2.5],"id":"a","if_present":false,"modifiers":[],"op":"tap","repeat":2})"},
      {R"({"op":"select","id":"list","index":2})", R"({"id":"list","index":2,"op":"select"})"},
      {R"({"op":"select","id":"list","index":2,"if_present":true})",
       R"({"id":"list","if_present":true,"index":2,"op":"select"})"},
      {R"({"op":"screenshot","name":"s1"})",
       R"({"in_process":true,"name":"s1","op":"screenshot","window":null})"},
      {R"({"op":"screenshot","name":"s1","timeout_secs":2})",
       R"({"in_process":true,"name":"s1","op":"screenshot","timeout_secs":2.0,"window":null})"},
      {R"({"op":"nav_back"})", R"({"op":"nav_back"})"},
      {R"({"op":"nav_back","native":true})", R"({"native":true,"op":"nav_back"})"},
      {R"({"op":"undo","note":1})", R"({"op":"undo"})"},
      {R"({"op":"dialog_mode","mode":{"scripted":null}})",
       R"({"mode":"scripted","op":"dialog_mode"})"},
      {R"({"op":"run_tests"})",
       R"({"case_timeout_secs":null,"filter":[],"op":"run_tests","shots":"on-failure","timeout_secs":null})"},
      {R"({"op":"input","id":"a","args":{"z":1,"a":{"y":2,"b":3}}})",
       R"({"args":{"a":{"b":3,"y":2},"z":1},"id":"a","key":null,"op":"input","text":null})"},
      {R"({"op":"assert_value","id":"a","value":null})",
       R"({"id":"a","op":"assert_value","value":null})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written(step_of(c.read)), c.written) << c.read;

  // Reading the written select back restores the flag that was left out.
  Step select = step_of(R"({"op":"select","id":"list","index":2})");
  // This goes through the in-memory value rather than text, and if_present has to come back as
  // false from its default.
  EXPECT_EQ(read_step_value(step_to_json_value(select)).value(), select);
}

// The samples hold values away from the defaults, so a field that the writer dropped or the reader
// ignored would come back as its default and make the steps differ.
TEST(StepWriter, EveryKindReadsBackAsItWasWritten) {
  // Collects the index of the kinds met, so a second sample of the same kind adds nothing.
  std::set<std::size_t> kinds;
  for (std::string_view text : kSampleOfEveryKind) {
    Step step = step_of(text);
    kinds.insert(step.index());
    nlohmann::json value = step_to_json_value(step);
    // at() throws when the member is missing, so a step written without its op fails the test as
    // well.
    EXPECT_EQ(value.at("op"), std::string(step_op_name(step))) << text;
    auto again = read_step_value(value);
    // Ends the whole test at the first sample that does not read back, leaving later samples
    // untried in that run.
    ASSERT_TRUE(again.ok()) << text << ": " << again.error();
    EXPECT_EQ(again.value(), step) << text;
    // The written text reads back too, through the reader of request lines.
    EXPECT_EQ(step_of(written(step)), step) << text;
  }
  // Guards the sample list itself: a kind added to the protocol without a sample leaves the set
  // one short and fails here.
  EXPECT_EQ(kinds.size(), kStepKindCount);
}

// JSON has no notation for infinity or NaN, so such a number is lost on writing and the step
// cannot be restored.
TEST(StepWriter, NumbersThatAreNotFiniteBecomeNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(written(steps::SetValue{"a", inf}), R"({"id":"a","op":"set_value","value":null})");
  // Required: a type fault when read back; optional: none; in a point: a type fault.
  EXPECT_EQ(read_step_value(step_to_json_value(steps::SetValue{"a", nan})).error(),
            "invalid type: null, expected f64");
  // The reading succeeds but differs from the step that was written: a NaN timeout comes back as
  // no timeout.
  EXPECT_EQ(read_step_value(step_to_json_value(steps::WaitFor{"a", nan})).value(),
            Step(steps::WaitFor{"a", std::nullopt}));
  // One bad coordinate is enough to refuse the point, although the 1 beside it is fine.
  EXPECT_EQ(
      read_step_value(step_to_json_value(steps::Tap{"a", false, std::nullopt, Point{inf, 1}, {}}))
          .error(),
      "invalid type: null, expected f64");
}

}  // namespace
}  // namespace zun_script_protocol
