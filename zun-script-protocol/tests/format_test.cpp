/*
 * Checks the YAML written for scripts, partly by exact text and partly by reading it back. For the
 * second way, yaml-cpp loads the text, to_json turns the nodes into JSON, and the result is
 * compared with what expected_item derives from the step's own JSON form. The later tests cover
 * members that a script carries beside the step's own, nested collections and text that is not
 * UTF-8.
 */
#include <charconv>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <zun/testing.hpp>
#include <zun/text.hpp>
#include <zun_script_protocol/format.hpp>

#include "step_reading.hpp"

namespace zun_script_protocol::format {
namespace {

using zun_script_protocol::testing::kSampleOfEveryKind;
using zun_script_protocol::testing::step_of;

// A YAML node as JSON, resolving plain scalars the way a YAML 1.1 reader would; a plain scalar
// that some reader would take as something other than a string or a decimal number (0x1F, 1_000,
// 1:20, .inf, a date) comes back marked, so that writing it plain fails the comparison.
nlohmann::json to_json(const YAML::Node& node) {
  // Scalars alone leave the switch and go on to the patterns below.
  switch (node.Type()) {
    case YAML::NodeType::Null:
      return nullptr;
    case YAML::NodeType::Sequence: {
      nlohmann::json out = nlohmann::json::array();
      for (const YAML::Node& item : node)
        out.push_back(to_json(item));
      return out;
    }
    case YAML::NodeType::Map: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& member : node)
        out[member.first.as<std::string>()] = to_json(member.second);
      return out;
    }
    case YAML::NodeType::Scalar:
      break;
    default:
      return "<undefined>";
  }
  const std::string& text = node.Scalar();
  // Has to come before the patterns, so that a quoted "yes" or "1" stays text. yaml-cpp gives
  // quoted scalars this tag.
  if (node.Tag() == "!") return text;  // quoted
  static const std::regex kBool(
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF");
  static const std::regex kInt("[-+]?[0-9]+");
  // A dot is required: 1.0e+20 passes as a float, while 1e3 falls through to kOther and is marked.
  static const std::regex kFloat(R"([-+]?([0-9]+\.[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?)");
  static const std::regex kOther(
      R"([-+]?(0x|0o|0b)?[0-9_:.]+.*|[-+]?\.(inf|Inf|INF|nan|NaN|NAN)|~|<<|=)");
  // Only the lowercase true and false become booleans. A plain yes turns into an object, which can
  // never equal the expected string.
  if (std::regex_match(text, kBool))
    return text == "true" || text == "false" ? nlohmann::json(text == "true")
                                             : nlohmann::json{{"<ambiguous>", text}};
  // Negative numbers go through the signed type and the rest through the unsigned one, so both
  // -9223372036854775808 and 18446744073709551615 keep their exact value.
  if (std::regex_match(text, kInt)) {
    if (text.front() == '-') {
      std::int64_t i = 0;
      std::from_chars(text.data(), text.data() + text.size(), i);
      return i;
    }
    std::uint64_t u = 0;
    std::from_chars(text.data(), text.data() + text.size(), u);
    return u;
  }
  if (std::regex_match(text, kFloat)) return std::stod(text);
  // Tested last, because kOther also matches ordinary numbers such as 12 and 1.0.
  if (std::regex_match(text, kOther)) return nlohmann::json{{"<ambiguous>", text}};
  return text;
}

nlohmann::json read_back(const std::string& yaml) {
  return to_json(YAML::Load(yaml));
}

// What the script must say about a step, from its JSON form: {op: members without nulls}.
nlohmann::json expected_item(const Step& step) {
  nlohmann::json body = step_to_json_value(step);
  body.erase("op");
  // erase returns the following iterator, so the loop steps forward only when a member is kept.
  for (auto it = body.begin(); it != body.end();)
    it = it->is_null() ? body.erase(it) : std::next(it);
  // A step with nothing left to say is written as null, as in "undo: null".
  if (body.empty()) body = nullptr;
  return {{std::string(step_op_name(step)), body}};
}

TEST(YamlScript, EmptyAndTwoSteps) {
  EXPECT_EQ(steps_to_yaml_script({}), "flow: []\n");
  std::vector<Step> steps{step_of(R"({"op":"tap","id":"stepper"})"), steps::Undo{}};
  // Unset values are left out, while false and the empty list stay.
  EXPECT_EQ(steps_to_yaml_script(steps),
            "flow:\n"
            "- tap:\n"
            "    id: stepper\n"
            "    if_present: false\n"
            "    modifiers: []\n"
            "- undo: null\n");
}

TEST(YamlScript, EveryKindReadsBackAsItsMembers) {
  std::vector<Step> steps;
  nlohmann::json expected = nlohmann::json::array();
  for (std::string_view text : kSampleOfEveryKind) {
    steps.push_back(step_of(text));
    expected.push_back(expected_item(steps.back()));
  }
  std::string yaml = steps_to_yaml_script(steps);
  EXPECT_EQ(read_back(yaml), (nlohmann::json{{"flow", expected}})) << yaml;
  EXPECT_EQ(yaml.find("on_failure"), std::string::npos);

  // Each step's item begins a line with "- " in the first column, and nothing else does.
  std::size_t items = 0;
  // Visits the start of each line. The final newline ends the loop: the last find gives size - 1,
  // and adding 1 gives size. Without that newline, npos + 1 would wrap to 0 and start over.
  for (std::size_t at = 0; at < yaml.size(); at = yaml.find('\n', at) + 1)
    items += yaml.compare(at, 2, "- ") == 0;
  EXPECT_EQ(items, steps.size());
}

TEST(YamlScript, TextsThatYamlWouldRetypeAreQuoted) {
  // Mixes words that must stay plain text with ones that look like booleans, numbers, dates or
  // syntax. The byte order mark and "bom" are separate literals because the hex escape would
  // otherwise swallow the b.
  const std::vector<std::string> texts{
      "stepper",
      "zun::search",
      "document_tab:a%20b",
      "/tmp/a b",
      "Save as",
      "yes",
      "Yes",
      "NO",
      "y",
      "on",
      "Off",
      "true",
      "null",
      "Null",
      "~",
      "",
      " lead",
      "trail ",
      "1",
      "-1",
      "1.0",
      "1e3",
      "0x1F",
      "0o17",
      "1_000",
      "1:20",
      ".inf",
      "-.inf",
      ".nan",
      "2001-12-14",
      "a: b",
      "a:",
      "- x",
      "-x",
      "#c",
      "a #c",
      "@x",
      "`x",
      "!x",
      "&x",
      "*x",
      "%x",
      "|x",
      ">x",
      "[x",
      "{x",
      ",x",
      "?x",
      "'x",
      "\"x",
      "<<",
      "=",
      "é",
      "tab\there",
      "line\nbreak",
      "cr\r",
      "back\\slash",
      "nul\x01",
      "del\x7f",
      "\xc2\x85next",
      "\xe2\x80\xa8sep",
      "\xef\xbb\xbf"
      "bom",
      "emoji \xf0\x9f\x98\x80",
  };
  std::vector<Step> steps;
  nlohmann::json expected = nlohmann::json::array();
  for (const std::string& text : texts) {
    steps.push_back(steps::Navigate{text});
    expected.push_back({{"navigate", {{"route", text}}}});
  }
  // Keys of arguments go through the same rule.
  Arguments args;
  for (const std::string& text : texts)
    args[text] = text;
  // text and key are unset, so the expected body holds args and id alone.
  steps.push_back(steps::Input{"field", std::nullopt, std::nullopt, args});
  expected.push_back({{"input", {{"args", args}, {"id", "field"}}}});
  std::string yaml = steps_to_yaml_script(steps);
  EXPECT_EQ(read_back(yaml), (nlohmann::json{{"flow", expected}})) << yaml;
}

TEST(YamlScript, NumbersKeepTheirKind) {
  // Covers both ends of the integer ranges. The lowest signed value is spelled as a subtraction
  // because 9223372036854775808 does not fit a signed literal.
  std::vector<Step> steps{steps::Pause{5.0},
                          steps::Pause{1e20},
                          steps::Pause{-0.25},
                          steps::Pause{1e-7},
                          steps::Pause{0.1},
                          steps::MemoryWatch{0},
                          steps::Select{"l", -9223372036854775807 - 1, false},
                          steps::MemoryWatch{18446744073709551615u}};
  nlohmann::json expected = nlohmann::json::array();
  for (const Step& step : steps)
    expected.push_back(expected_item(step));
  std::string yaml = steps_to_yaml_script(steps);
  nlohmann::json back = read_back(yaml);
  EXPECT_EQ(back, (nlohmann::json{{"flow", expected}})) << yaml;
  // Needed beside the comparison above, since nlohmann::json treats 5 and 5.0 as equal and a lost
  // decimal point would go unnoticed.
  EXPECT_TRUE(back["flow"][0]["pause"]["secs"].is_number_float()) << yaml;
  EXPECT_NE(yaml.find("secs: 1.0e+20\n"), std::string::npos) << yaml;
}

TEST(YamlScript, ExtraMembersAndTheDocumentsOwn) {
  // The step's own members win; nav_back alone decides "native"; a null that the script
  // carries stays, the step's own nulls go; false, 0 and empty lists stay.
  ScriptStep back{steps::NavBack{false}, {{"native", true}, {"note", nullptr}}};
  EXPECT_EQ(flow_item(back), (nlohmann::json{{"nav_back", {{"note", nullptr}}}}));
  ScriptStep native{steps::NavBack{true}, {}};
  EXPECT_EQ(flow_item(native), (nlohmann::json{{"nav_back", {{"native", true}}}}));
  // The carried id loses to the step's own. The step's unset at replaces the 5 but stays as null,
  // because the script names that key; repeat, which it does not name, is left out.
  ScriptStep tap{step_of(R"({"op":"tap","id":"a"})"), {{"id", "overridden"}, {"at", 5}}};
  EXPECT_EQ(flow_item(tap), (nlohmann::json{{"tap",
                                             {{"at", nullptr},
                                              {"id", "a"},
                                              {"if_present", false},
                                              {"modifiers", nlohmann::json::array()}}}}));
  ScriptStep menu{steps::Menu{}, {}};
  EXPECT_EQ(flow_item(menu), (nlohmann::json{{"menu", nullptr}}));

  // The on_failure among the carried members does not reach the text while the typed field is
  // unset; once that is set below, its value is written.
  ScriptDocument document{{back}, {{"name", "smoke"}, {"on_failure", "continue"}}, std::nullopt};
  EXPECT_EQ(document_text(document),
            "flow:\n"
            "- nav_back:\n"
            "    note: null\n"
            "name: smoke\n");
  document.on_failure = FailurePolicy::kStop;
  EXPECT_EQ(document_text(document),
            "flow:\n"
            "- nav_back:\n"
            "    note: null\n"
            "name: smoke\n"
            "on_failure: stop\n");
}

TEST(YamlScript, NestedCollections) {
  // A list inside a list opens on its parent's dash line, giving "- - 1", while empty collections
  // are written inline as {} and [].
  ScriptStep step{step_of(R"({"op":"assert_value","id":"a","value":[[1,[2]],{"k":[{}]},[]]})"), {}};
  ScriptDocument document{{step}, {}, std::nullopt};
  std::string yaml = document_text(document);
  EXPECT_EQ(yaml,
            "flow:\n"
            "- assert_value:\n"
            "    id: a\n"
            "    value:\n"
            "    - - 1\n"
            "      - - 2\n"
            "    - k:\n"
            "      - {}\n"
            "    - []\n");
  EXPECT_EQ(read_back(yaml)["flow"][0], flow_item(step));
}

TEST(YamlScript, TextThatIsNotUtf8IsABrokenInvariant) {
  // The byte 0xff occurs in no UTF-8 text. The writer panics on it instead of returning an error,
  // so callers must pass valid UTF-8.
  std::vector<Step> steps{steps::Navigate{"bad \xff"}};
  EXPECT_PANIC(steps_to_yaml_script(steps), "JSON zunscript document serializes as YAML");
}

}  // namespace
}  // namespace zun_script_protocol::format
