// The element's content rules text: what reads as rule lists, what does not, and what the
// element does with each (a command with the lists, or a report that changes nothing).

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun_piece_webview/content.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>

#include "web_view_element_fixture.hpp"

namespace zun_piece_webview::testing {
namespace {

using content::ContentRuleList;

// The source is a string that happens to hold JSON. The reader carries it as text, as the cases
// with "[1]" and an empty source show.
constexpr const char* kOneList = R"([{"id":"ads","source":"[]","version":"1"}])";

// An empty reason marks a text that must read, and only then are the lists compared.
struct TextCase {
  const char* what;
  std::string text;
  std::vector<ContentRuleList> lists;  // when it reads
  std::string reason;                  // when it does not
};

// Both the reader's test and the element's test run over these cases, the latter skipping those
// that read. Members may come in any order and unknown ones are ignored, but a known member may
// not appear twice. A repeated id spoils the whole text even when the versions differ.
std::vector<TextCase> text_cases() {
  return {
      {"empty: no lists", "", {}, ""},
      {"one list", kOneList, {{"ads", "[]", "1"}}, ""},
      {"three lists, other members ignored",
       R"([{"id":"a","source":"[1]","version":"1","note":7},)"
       R"({"version":"2","source":"[2]","id":"b"},{"id":"c","source":"","version":""}])",
       {{"a", "[1]", "1"}, {"b", "[2]", "2"}, {"c", "", ""}},
       ""},
      {"not JSON", "[{", {}, "EOF while parsing"},
      {"an object instead of an array",
       R"({"id":"a","source":"[]","version":"1"})",
       {},
       "invalid type: map, expected a list of rule lists"},
      {"a list that is no object",
       R"(["a"])",
       {},
       "invalid type: string \"a\", expected a rule list"},
      {"a missing version", R"([{"id":"a","source":"[]"}])", {}, "missing field `version`"},
      {"a number as source",
       R"([{"id":"a","source":5,"version":"1"}])",
       {},
       "invalid type: integer `5`, expected a string"},
      {"a member twice",
       R"([{"id":"a","id":"b","source":"[]","version":"1"}])",
       {},
       "duplicate field `id`"},
      {"a repeated id",
       R"([{"id":"a","source":"[]","version":"1"},{"id":"a","source":"[]","version":"2"}])",
       {},
       "rule list \"a\" given twice"},
  };
}

TEST(ContentRulesText, ReadsAListOfRuleListsAndSaysWhyAnythingElseDoesNot) {
  for (const TextCase& c : text_cases()) {
    auto read = content::read_rule_lists(c.text);
    if (c.reason.empty()) {
      ASSERT_TRUE(read.ok()) << c.what << ": " << read.error();
      EXPECT_EQ(read.value(), c.lists) << c.what;
    } else {
      ASSERT_FALSE(read.ok()) << c.what;
      // The reason is looked for as a part of the message, which may say more, such as where
      // parsing stopped.
      EXPECT_NE(read.error().find(c.reason), std::string::npos) << c.what << ": " << read.error();
    }
  }
}

TEST(ContentRulesText, ABadTextPostsNothingAndIsReportedOnceAsARulesError) {
  on_fresh_thread([] {
    Element e;
    // Starts empty, so the element is built without lists and the texts set later arrive as
    // changes.
    zun_reactive::Signal<std::string> rules = create_signal(current_owner(), std::string());
    std::vector<ContentRulesError> errors;
    WebProps props = blank();
    props.content_rules = WebInput<std::string>([rules] { return rules.get(); });
    props.on_rules_error = std::make_shared<std::function<void(const ContentRulesError&)>>(
        [&](const ContentRulesError& error) { errors.push_back(error); });
    e.build(props);

    rules.set(kOneList);
    zun_reactive::flush_effects();
    std::vector<ViewCommand> commands = posted(e.h);
    // Nothing was cleared since the build, so a count of one also shows that the empty first text
    // posted no command.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<vc::SetContentRules>(commands[0]).lists,
              (std::vector<ContentRuleList>{{"ads", "[]", "1"}}));

    for (const TextCase& c : text_cases()) {
      if (c.reason.empty()) continue;
      // The backend, the errors and the log capture start afresh for each text, so the counts
      // below belong to that text alone.
      e.h.backend->clear();
      errors.clear();
      zun::log::Capture log;
      rules.set(c.text);
      zun_reactive::flush_effects();
      EXPECT_TRUE(posted(e.h).empty()) << c.what;
      ASSERT_EQ(errors.size(), 1u) << c.what;
      // The id is empty because the text as a whole failed. This holds even for the repeated id
      // "a", which is named in the message only.
      EXPECT_EQ(errors[0].id, "") << c.what;
      EXPECT_NE(errors[0].message.find(c.reason), std::string::npos) << c.what;
      EXPECT_EQ(log.messages(zun::log::Level::Warn, "zun_piece_webview::content"),
                std::vector<std::string>{
                    "zun-piece-webview: content rules text is not a list of rule lists: " +
                    errors[0].message})
          << c.what;
    }

    // The empty text removes the view's filters: a command with no lists.
    e.h.backend->clear();
    // The bad texts posted nothing, so the ads list sent first was never replaced until this
    // command.
    rules.set("");
    zun_reactive::flush_effects();
    commands = posted(e.h);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::get<vc::SetContentRules>(commands[0]).lists.empty());
  });
}

TEST(ContentRulesText, ABadFirstTextIsReportedWhenTheElementIsBuilt) {
  on_fresh_thread([] {
    // The count stands for both the reports and the logged warnings, since a bad text must cause
    // one of each.
    struct Case {
      std::string text;
      std::size_t errors;
    };
    // An object is not a list of rule lists and gives one error, while the empty text reads as no
    // lists and gives none.
    for (const Case& c : {Case{kOneList, 0}, Case{"{}", 1}, Case{"", 0}}) {
      Element e;
      std::size_t errors = 0;
      WebProps props = blank();
      // A plain string instead of a signal: the text is there from the start and does not change
      // later.
      props.content_rules = c.text;
      props.on_rules_error = std::make_shared<std::function<void(const ContentRulesError&)>>(
          [&](const ContentRulesError&) { ++errors; });
      zun::log::Capture log;
      e.build(props);
      // Checked straight after the build with no flush between, so the report must come during the
      // build itself.
      EXPECT_EQ(errors, c.errors) << c.text;
      EXPECT_EQ(log.messages(zun::log::Level::Warn, "zun_piece_webview::content").size(), c.errors)
          << c.text;
      // The lists travel with the view's creation: nothing is posted for them.
      EXPECT_TRUE(posted(e.h).empty()) << c.text;
    }
  });
}

}  // namespace
}  // namespace zun_piece_webview::testing
