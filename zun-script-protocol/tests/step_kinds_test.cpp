/*
 * Checks how step kinds are read from JSON, in two ways. The first test is driven by a table of
 * field names: from one full sample of each kind it builds shortened, overlong, incomplete and
 * doubled forms and compares the readings or faults. The second lists single cases for defaults,
 * nulls, number ranges and enum spellings that the table cannot express. Both depend on the shared
 * samples and helpers, and on the table here having the same order as `kStepKinds` and the
 * alternatives of `Step`. A last test covers how a memory limit is written back.
 */
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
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

// Every kind's fields in declaration order, the required ones (which all stand first) counted.
struct KindFields {
  std::string_view op;
  // Works as a boundary in `fields`: indexes below it are required, the rest optional. This holds
  // only while required fields come first.
  std::size_t required;
  // The order is part of the protocol, since the array form assigns values by position.
  std::vector<std::string_view> fields;
};

// Built on the first call and kept for the whole run, so the reference handed out stays valid and
// calling it inside a loop costs no rebuild.
const std::vector<KindFields>& kind_fields() {
  // Rows are matched with `kStepKinds` and `kSampleOfEveryKind` by index, so a new kind needs its
  // row at the same place in each. An entry such as {"touches", 2, {"id", "points", "phase"}} says
  // that `["touches", id, points]` is the shortest array that reads and that `phase` may follow.
  static const std::vector<KindFields> table{
      {"id_catalog", 0, {}},
      {"id_mounted", 0, {}},
      {"wait_for", 1, {"id", "timeout_secs"}},
      {"wait_idle", 0, {}},
      {"memory_usage", 0, {"fail_if_above"}},
      {"memory_watch", 1, {"interval_ms"}},
      {"scroll_to", 1, {"id", "edge", "x", "y"}},
      {"tap", 1, {"id", "if_present", "repeat", "at", "modifiers"}},
      {"key", 1, {"key", "id", "modifiers", "phase"}},
      {"press", 1, {"id", "at", "release"}},
      {"long_press", 1, {"id", "at"}},
      {"double_tap", 1, {"id", "at"}},
      {"touches", 2, {"id", "points", "phase"}},
      {"pointer", 1, {"kind"}},
      {"drop", 1, {"id", "files", "text", "at", "phase"}},
      {"drag", 3, {"id", "from", "to", "steps", "modifiers", "velocity"}},
      {"hover", 1, {"id", "at", "leave"}},
      {"pan", 2, {"id", "by", "steps"}},
      {"pinch", 2, {"id", "scale", "steps"}},
      {"rotate", 2, {"id", "rotation", "steps"}},
      {"submit", 1, {"id"}},
      {"input", 1, {"id", "text", "key", "args"}},
      {"set_value", 2, {"id", "value"}},
      {"toggle", 1, {"id", "value"}},
      {"activate", 2, {"id", "index"}},
      {"select", 2, {"id", "index", "if_present"}},
      {"reorder", 3, {"id", "from", "to"}},
      {"undo", 0, {}},
      {"redo", 0, {}},
      {"expand", 2, {"id", "row", "expanded"}},
      {"tree_move", 2, {"id", "row", "parent", "index"}},
      {"delete_row", 2, {"id", "row"}},
      {"swipe_row", 2, {"id", "row", "edge", "action", "label", "key"}},
      {"web_eval", 2, {"id", "script", "contains", "text", "timeout_secs"}},
      {"context_menu", 1, {"id", "if_present", "item_id", "item", "key", "path"}},
      {"menu", 0, {"id", "item", "key", "path"}},
      {"toolbar", 1, {"item", "text", "key", "args", "on", "index", "submit"}},
      {"assert_visible", 1, {"id"}},
      {"assert_missing", 1, {"id"}},
      {"assert_hidden", 1, {"id"}},
      {"assert_text", 1, {"id", "text", "key", "args", "timeout_secs"}},
      {"assert_value", 2, {"id", "value"}},
      {"assert_frame", 1, {"id", "width", "height", "x", "y", "relative_to", "tolerance"}},
      {"assert_displayed",
       1,
       {"id", "opacity", "tx", "ty", "width", "height", "background", "tolerance"}},
      {"sample_pixel", 4, {"id", "x", "y", "color", "tolerance"}},
      {"assert_opened_url", 1, {"url"}},
      {"assert_announced", 1, {"text"}},
      {"assert_native", 1, {"id", "text", "number", "checked", "enabled", "visible"}},
      {"assert_no_placeholders", 0, {"allow"}},
      {"close_window", 0, {"window"}},
      {"screenshot", 1, {"name", "timeout_secs", "window", "in_process"}},
      {"pause", 1, {"secs"}},
      {"deep_link", 1, {"url"}},
      {"open_url", 1, {"url"}},
      {"navigate", 1, {"route"}},
      {"nav_back", 0, {"native"}},
      {"assert_route", 1, {"route"}},
      {"dialog_mode", 1, {"mode"}},
      {"assert_not_presented", 0, {}},
      {"assert_presented", 0, {"title"}},
      {"respond", 0, {"button", "text", "path", "dismiss"}},
      {"a11y_audit", 0, {"id"}},
      {"tests", 0, {}},
      {"run_tests", 0, {"filter", "shots", "timeout_secs", "case_timeout_secs"}},
      {"focus", 1, {"id", "focused"}},
      {"assert_focused", 1, {"id", "focused"}},
      {"expect_exit", 0, {"within"}},
      {"size_class", 1, {"width", "height"}},
      {"resize", 0, {"width", "height", "restore"}},
  };
  return table;
}

// Takes the value without a check, so it is meant for JSON that can be written, such as the values
// built in these tests.
std::string text_of(const nlohmann::json& value) {
  return zun::json::write(value).value();
}

// Follows the wording of the faults, where one is singular and zero is plural: "1 element", "0
// elements".
std::string elements(std::size_t n, std::string_view what) {
  return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s");
}

// For every kind, from its sample with every field set: the array form takes the fields by
// position, as short as the required fields and as long as all of them; the faults name the
// kind's struct variant, its field count and its fields.
TEST(StepKinds, FieldsByNameAndByPositionForEveryKind) {
  // Has to come first and has to stop the test: the loop below indexes the table up to
  // `kStepKindCount`, and a shorter table would be read past its end.
  ASSERT_EQ(kind_fields().size(), kStepKindCount);
  for (std::size_t i = 0; i < kStepKindCount; ++i) {
    const KindFields& kind = kind_fields()[i];
    // Stops at the first row out of step, since all later comparisons would otherwise blame the
    // wrong kind.
    ASSERT_EQ(kind.op, kStepKinds[i].op);
    Step sample = step_of(kSampleOfEveryKind[i]);
    // The position in the table must also be the index of the alternative in `Step`, so that a
    // kind's number means the same everywhere.
    ASSERT_EQ(sample.index(), i) << kind.op;
    // The source of all field values below. The sample sets every field, so `at` finds each name
    // of the row; a field missing from the written form would make it throw.
    nlohmann::json object = step_to_json_value(sample);
    std::size_t n = kind.fields.size();
    const std::string variant = fmt::format("struct variant Step::{}", kStepKinds[i].variant);

    // Every prefix from the required fields on reads, and the whole array is the sample.
    for (std::size_t k = kind.required; k <= n; ++k) {
      // The count k runs from the required fields to all of them. For `press`, with one required
      // field of three, it takes the values 1, 2 and 3; for `undo`, with no fields, the loop still
      // runs once, with the bare `["undo"]`.
      nlohmann::json array = nlohmann::json::array({kind.op});
      nlohmann::json partial = nlohmann::json{{"op", kind.op}};
      for (std::size_t f = 0; f < k; ++f) {
        array.push_back(object.at(std::string(kind.fields[f])));
        // Builds the object form with the same k fields, so the two forms can be compared without
        // knowing the defaults: whatever a left-out field becomes, it must be the same in both.
        partial[std::string(kind.fields[f])] = object.at(std::string(kind.fields[f]));
      }
      Step by_position = step_of(text_of(array));
      EXPECT_EQ(by_position, step_of(text_of(partial))) << text_of(array);
      // Shorter prefixes lack values that the sample has, so the comparison with the sample holds
      // only for the full length.
      if (k == n) {
        EXPECT_EQ(by_position, sample) << text_of(array);
      }
    }
    // One element short of the required fields; one more than the fields.
    if (kind.required > 0) {
      // Kinds without required fields are left out because nothing can be too short for them, and
      // `kind.required - 1` would wrap around.
      nlohmann::json array = nlohmann::json::array({kind.op});
      for (std::size_t f = 0; f + 1 < kind.required; ++f)
        array.push_back(object.at(std::string(kind.fields[f])));
      // The fault gives the number of elements found but the number of all fields, not of the
      // required ones. `touches` requires two of its three fields, so with the ID alone it says
      // "invalid length 1, expected struct variant Step::Touches with 3 elements".
      EXPECT_EQ(step_fault(text_of(array)),
                fmt::format("invalid length {}, expected {} with {}", kind.required - 1, variant,
                            elements(n, "element")));
    }
    nlohmann::json too_long = nlohmann::json::array({kind.op});
    for (std::string_view field : kind.fields)
      too_long.push_back(object.at(std::string(field)));
    // The extra element is null to show that it is counted and not skipped as an absent value. For
    // `touches` the fault is "invalid length 4, expected 3 elements in sequence"; unlike the one
    // for a short array, it does not name the variant.
    too_long.push_back(nullptr);
    EXPECT_EQ(
        step_fault(text_of(too_long)),
        fmt::format("invalid length {}, expected {} in sequence", n + 1, elements(n, "element")));

    for (std::size_t f = 0; f < n; ++f) {
      std::string name(kind.fields[f]);
      // A required field left out is missing; an optional one takes its absent value.
      nlohmann::json without = object;
      // Works on a fresh copy for each field, so exactly one field is missing at a time and the
      // fault can name no other.
      without.erase(name);
      if (f < kind.required) {
        EXPECT_EQ(step_fault(text_of(without)), "missing field `" + name + "`");
      } else {
        EXPECT_EQ(step_fault(text_of(without)), "<read>") << text_of(without);
      }
      // Any field given twice, whatever the values.
      std::string twice = text_of(object);
      // The repeated member is spliced into the text because a JSON object in memory holds a key
      // once. The last character is the closing brace, and `op` is always there, so the inserted
      // comma follows a member: `{"id":"a","op":"submit"}` becomes
      // `{"id":"a","op":"submit","id":"a"}`.
      twice.insert(twice.size() - 1, ",\"" + name + "\":" + text_of(object.at(name)));
      EXPECT_EQ(step_fault(twice), "duplicate field `" + name + "`") << twice;
      // A key that differs in case is skipped.
      std::string upper = name;
      // Plain character arithmetic is enough, as the field names in the table all begin with a
      // small letter.
      upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
      // Starts from the copy without the field, so the misspelt key stands alone; next to the
      // right one it would prove nothing.
      nlohmann::json renamed = without;
      renamed[upper] = object.at(name);
      // The outcome must be that of leaving the field out: the same missing-field fault for a
      // required field, a clean reading for an optional one.
      EXPECT_EQ(step_fault(text_of(renamed)), step_fault(text_of(without))) << upper;
    }
  }
}

// The particular readings and faults of the kinds' fields.
TEST(StepKinds, DefaultsAndFaultsOfParticularFields) {
  using namespace steps;
  // A case gives the step's text and the expected step, or `{}` and the expected fault. Null means
  // absent only for fields without a default of their own, such as `fail_if_above`, `focused` or
  // the path of `menu`. Fields that fall back to a list, a boolean or a policy refuse it, such as
  // `files`, `release` and `shots`. The fallback need not be false: `in_process` is true when left
  // out. With several fields missing, the first in declaration order is named: `sample_pixel`
  // without `x` and `color` reports `x`.
  const StepCase cases[] = {
      // waiting, memory and scrolling
      {R"({"op":"wait_for","id":"a","timeout_secs":"1"})",
       {},
       R"(invalid type: string "1", expected f64)"},
      {R"(["memory_watch",50])", MemoryWatch{50}},
      {R"({"op":"scroll_to","id":"a","Edge":"top","y":40})",
       ScrollTo{"a", std::nullopt, std::nullopt, 40.0}},
      {R"({"op":"memory_usage","fail_if_above":"500MB"})", MemoryUsage{500000000}},
      {R"({"op":"memory_usage","fail_if_above":null})", MemoryUsage{std::nullopt}},
      {R"({"op":"memory_usage","fail_if_above":-1})",
       {},
       "data did not match any variant of untagged enum Input"},
      {R"({"op":"memory_usage","fail_if_above":"MB"})",
       {},
       "memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, or "
       "512MiB"},
      // taps, keys and pointers
      {R"({"op":"key","id":"a"})", {}, "missing field `key`"},
      {R"({"op":"key","key":"Enter"})", Key{"Enter", std::nullopt, {}, std::nullopt}},
      {R"({"op":"press","id":"a","release":null})", {}, "invalid type: null, expected a boolean"},
      {R"({"op":"touches","id":"a","points":null})", {}, "invalid type: null, expected a sequence"},
      {R"(["touches","a"])",
       {},
       "invalid length 1, expected struct variant Step::Touches with 3 elements"},
      {R"({"op":"pointer","kind":"Mouse"})", Pointer{"Mouse"}},
      // drops, displayed state and pixels
      {R"({"op":"drop","id":"a","files":null})", {}, "invalid type: null, expected a sequence"},
      {R"({"op":"drop","id":"a","files":[1]})", {}, "invalid type: integer `1`, expected a string"},
      {R"({"op":"assert_displayed","id":"a","opacity":null,"background":5})",
       {},
       "invalid type: integer `5`, expected a string"},
      {R"({"op":"sample_pixel","id":"a","x":3,"y":4.5,"color":"#AABBCC"})",
       SamplePixel{"a", 3.0, 4.5, "#AABBCC", std::nullopt}},
      {R"({"op":"sample_pixel","id":"a","x":null,"y":1,"color":"#000000"})",
       {},
       "invalid type: null, expected f64"},
      {R"({"op":"sample_pixel","id":"a","x":1,"y":1,"color":"#000000","tolerance":256})",
       {},
       "invalid value: integer `256`, expected u8"},
      {R"({"op":"sample_pixel","id":"a","x":1,"y":1,"color":"#000000","tolerance":10.0})",
       {},
       "invalid type: floating point `10.0`, expected u8"},
      {R"({"op":"sample_pixel","id":"a","y":1})", {}, "missing field `x`"},
      {R"(["sample_pixel","stepper",0.5])",
       {},
       "invalid length 2, expected struct variant Step::SamplePixel with 5 elements"},
      // drags, hovers, gestures and text input
      {R"({"op":"drag","id":"a","from":[1,2],"to":[3,4],"steps":-1})",
       {},
       "invalid value: integer `-1`, expected u32"},
      {R"({"op":"drag","id":"a","from":[1,2],"to":[3,4],"steps":2.5})",
       {},
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"op":"drag","id":"a","from":[1,2],"to":[3,4],"steps":4294967296})",
       {},
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"drag","id":"a","from":[1,2],"to":[3,4],"steps":null,"modifiers":null})",
       {},
       "invalid type: null, expected a sequence"},
      {R"({"op":"drag","id":"a","from":null,"to":[3,4]})",
       {},
       "invalid type: null, expected an array of length 2"},
      {R"({"op":"hover","id":"a","leave":null})", {}, "invalid type: null, expected a boolean"},
      {R"({"op":"pinch","id":"a","scale":2})", Pinch{"a", 2.0, std::nullopt}},
      {R"({"op":"pinch","id":"a","scale":"2"})", {}, R"(invalid type: string "2", expected f64)"},
      // web content, menus and the toolbar
      {R"({"op":"menu"})", Menu{std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {R"({"op":"menu","path":null})",
       Menu{std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {R"({"op":"context_menu","id":"a","path":"File"})",
       {},
       R"(invalid type: string "File", expected a sequence)"},
      {R"({"op":"toolbar"})", {}, "missing field `item`"},
      {R"({"op":"toolbar","item":"b","index":-1})",
       {},
       "invalid value: integer `-1`, expected u64"},
      // element assertions and further checks
      {R"(["assert_frame","stepper"])",
       AssertFrame{"stepper", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt}},
      {R"({"op":"assert_announced","text":null})", {}, "invalid type: null, expected a string"},
      {R"(["assert_native","id",null,2])",
       AssertNative{"id", std::nullopt, 2.0, std::nullopt, std::nullopt, std::nullopt}},
      {R"({"op":"assert_native","id":"a","checked":null,"enabled":false})",
       AssertNative{"a", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt}},
      {R"({"op":"assert_native","id":"a","number":"3"})",
       {},
       R"(invalid type: string "3", expected f64)"},
      {R"(["assert_no_placeholders"])", AssertNoPlaceholders{}},
      {R"({"op":"assert_no_placeholders","allow":null})",
       {},
       "invalid type: null, expected a sequence"},
      {R"({"op":"focus","id":"a","focused":null})", Focus{"a", std::nullopt}},
      // windows, screenshots, navigation and dialogs
      {R"({"op":"close_window","window":5})", {}, "invalid type: integer `5`, expected a string"},
      {R"(["screenshot","s"])", Screenshot{"s", std::nullopt, std::nullopt, true}},
      {R"(["screenshot","s",2,"w"])", Screenshot{"s", 2.0, "w", true}},
      {R"({"op":"screenshot","name":"s","in_process":null})",
       {},
       "invalid type: null, expected a boolean"},
      {R"({"op":"pause","secs":-0.25})", Pause{-0.25}},
      {R"({"op":"deep_link","route":"/a"})", {}, "missing field `url`"},
      {R"({"op":"nav_back","native":1})", {}, "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"nav_back","native":null})", {}, "invalid type: null, expected a boolean"},
      {R"({"op":"dialog_mode","mode":"Scripted"})",
       {},
       "unknown variant `Scripted`, expected `native` or `scripted`"},
      {R"({"op":"dialog_mode","mode":{"scripted":null}})", DialogMode{DialogAnswerMode::kScripted}},
      {R"({"op":"assert_presented","title":5})",
       {},
       "invalid type: integer `5`, expected a string"},
      {R"(["respond",null,null,null,true])",
       Respond{std::nullopt, std::nullopt, std::nullopt, true}},
      {R"({"op":"respond","button":-1})", Respond{-1, std::nullopt, std::nullopt, false}},
      {R"({"op":"respond","button":1.0})", {}, "invalid type: floating point `1.0`, expected i64"},
      {R"({"op":"respond","button":9223372036854775808})",
       {},
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"respond","dismiss":null})", {}, "invalid type: null, expected a boolean"},
      // tests, the expected exit and the window size
      {R"({"op":"run_tests"})", RunTests{{}, ShotPolicy::kOnFailure, std::nullopt, std::nullopt}},
      {R"(["run_tests",[],"never",10,2])", RunTests{{}, ShotPolicy::kNever, 10.0, 2.0}},
      {R"({"op":"run_tests","shots":{"always":null}})",
       RunTests{{}, ShotPolicy::kAlways, std::nullopt, std::nullopt}},
      {R"({"op":"run_tests","shots":"on_failure"})",
       {},
       "unknown variant `on_failure`, expected one of `never`, `on-failure`, `always`"},
      {R"({"op":"run_tests","shots":null})", {}, "invalid type: null, expected string or map"},
      {R"({"op":"run_tests","filter":null})", {}, "invalid type: null, expected a sequence"},
      {R"({"op":"expect_exit","within":5})", ExpectExit{5.0}},
      {R"({"op":"expect_exit","within":"5"})", {}, R"(invalid type: string "5", expected f64)"},
      {R"({"op":"size_class","height":"compact"})", {}, "missing field `width`"},
      {R"(["resize",800,600,true])", Resize{800.0, 600.0, true}},
      {R"({"op":"resize","restore":null})", {}, "invalid type: null, expected a boolean"},
  };
  // For integer fields a fractional number is a wrong type, even 1.0, while a whole number out of
  // range is a wrong value: 4294967296 is 2^32, one past u32, and 9223372036854775808 is 2^63, one
  // past i64. Floating point fields accept whole numbers, so 2 reads as 2.0. Enum names must match
  // exactly, as in `on-failure` with its hyphen, but may also be written as an object with the
  // name as key and null as value.
  expect_readings(cases);
}

TEST(StepKinds, MemoryLimitsAreWrittenAsByteCounts) {
  auto text = zun::json::write(
      step_to_json_value(step_of(R"({"op":"memory_usage","fail_if_above":"500MB"})")));
  // The limit is kept as a number, so the unit the script used is gone when the step is written.
  // The keys come out sorted, which puts `op` last here.
  EXPECT_EQ(text.value(), R"({"fail_if_above":500000000,"op":"memory_usage"})");
}

}  // namespace
}  // namespace zun_script_protocol
