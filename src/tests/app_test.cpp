// The editor's descriptor, title and catalogs.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun_editor/app.hpp>
#include <zun_editor/page.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_toolkit_gtk/application.hpp>

#include "editor_testing.hpp"

namespace zun_editor {
namespace {

using zun::testing::on_fresh_thread;
using zun::testing::ScopedEnv;

// The message keys of a Fluent source, in order, and whether every message is plain text.
std::vector<std::string> message_keys(std::string_view source, bool& plain) {
  std::vector<std::string> keys;
  // One message with a brace is enough to turn this false for the whole source.
  plain = true;
  // "go_to = Go to line" gives the key go_to. The spaces around the equals sign and a text after
  // it are required, so indented continuation lines do not match.
  const std::regex message("^([a-z][a-z0-9_]*) = (.+)$");
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    // A last line without a newline ends at the source's end; start then becomes size + 1 and the
    // loop stops.
    if (end == std::string_view::npos) end = source.size();
    const std::string line(source.substr(start, end - start));
    std::smatch match;
    if (std::regex_match(line, match, message)) {
      // The match points into line, which lives for one round only; the key is stored as a string
      // of its own.
      keys.push_back(match[1]);
      // Braces enclose the placeables of Fluent, where arguments go.
      if (match[2].str().find_first_of("{}") != std::string::npos) plain = false;
    } else if (!line.empty() && line[0] != '#') {
      // The failure is not fatal: the scan goes on, so one run names every bad line.
      ADD_FAILURE() << "not a message line: " << line;
    }
    start = end + 1;
  }
  return keys;
}

TEST(AppDescriptor, TheEditorsFieldsOverTheFrameworkDefaults) {
  ScopedEnv env;
  // Unset first, so that the version expected below is the built-in one whatever the test run's
  // environment holds.
  env.unset("ZUN_APP_VERSION");
  const zun_spec::AppDescriptor d = app_descriptor();
  EXPECT_EQ(d.name, "Zun") << "the title replaces it at launch";
  EXPECT_EQ(d.display_name, std::nullopt);
  EXPECT_EQ(d.source_locale, std::optional<std::string_view>("en"));
  // An assertion, because the lines below index both entries.
  ASSERT_EQ(d.catalogs.size(), 2u);
  EXPECT_EQ(d.catalogs[0].locale, "en");
  EXPECT_EQ(d.catalogs[1].locale, "fr");
  EXPECT_EQ(d.catalogs[0].source, editor_catalogs()[0].source);
  EXPECT_EQ(d.default_size, (zun_spec::WindowSize{1136, 756}));
  EXPECT_EQ(d.min_size, (zun_spec::WindowSize{320, 400}));
  EXPECT_EQ(d.version, "0.1.1");
  EXPECT_TRUE(d.title);
  EXPECT_EQ(d.frame_key, std::nullopt);
  EXPECT_EQ(d.title_bar_style, zun_spec::TitleBarStyle::Standard);
}

TEST(AppDescriptor, TheVersionComesFromTheEnvironmentWhenItNamesOne) {
  struct Case {
    std::optional<std::string> env;
    // The byte \xff never occurs in UTF-8, so that value is no text and the built-in version
    // stands, as it does when the variable is unset.
    std::string version;
  } cases[] = {
      {"2.0.0-beta", "2.0.0-beta"}, {"", "0.1.1"}, {"\xff", "0.1.1"}, {std::nullopt, "0.1.1"}};
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("ZUN_APP_VERSION", c.env);
    EXPECT_EQ(app_descriptor().version, c.version) << c.env.value_or("(unset)");
  }
}

TEST(AppDescriptor, TheTitleIsTheSameTextInBothLanguages) {
  for (const char* locale : {"en", "fr"}) {
    // The catalogs are installed on the calling thread, so each language gets a thread of its own
    // and cannot see the other's texts.
    on_fresh_thread([&] {
      testing::install_editor_catalogs(locale);
      EXPECT_EQ(app_descriptor().title(), "Zun Editor") << locale;
      EXPECT_EQ(app_title(), "Zun Editor");
    });
  }
}

TEST(EditorCatalogs, BothHoldTheLabelKeysInCatalogOrderAsPlainTexts) {
  ASSERT_EQ(editor_catalogs().size(), 2u);
  // Whole lists are compared: a key that is missing, extra or out of place in either language
  // fails, so a new label needs its message at the same position in both catalogs.
  const std::vector<std::string> expected(kLabelKeys.begin(), kLabelKeys.end());
  for (const zun_localization::Catalog& catalog : editor_catalogs()) {
    bool plain = false;
    EXPECT_EQ(message_keys(catalog.source, plain), expected) << catalog.tag;
    EXPECT_TRUE(plain) << catalog.tag << ": a message with arguments";
  }
}

TEST(EditorCatalogs, TheEnglishTextsOfTheMenusAndMessages) {
  on_fresh_thread([] {
    testing::install_editor_catalogs("en");
    const std::pair<const char*, const char*> texts[] = {
        {"file_menu", "File"},
        {"open", "Open\u2026"},
        {"save_as", "Save as\u2026"},
        {"close", "Close document"},
        {"reopen", "Reopen closed tab"},
        {"go_to", "Go to line"},
        {"sidebar", "Toggle sidebar"},
        {"settings", "Editor settings"},
        {"open_error", "Couldn\u2019t open this file. Choose UTF-8 text up to 32 MiB."},
        {"unavailable", "The editor could not start. Check that the system web view is available."},
        {"cpp", "C++"},
        {"go_lang", "Go"},
    };
    for (const auto& [key, text] : texts)
      EXPECT_EQ(zun_localization::tr(key), text) << key;
  });
}

TEST(EditorPackaging, TheInstalledFilesAreNamedForTheIdTheProgramRunsUnder) {
  // The string view makes this a comparison of the characters and not of two addresses.
  EXPECT_EQ(std::string_view(ZUN_EDITOR_APP_ID), zun_toolkit_gtk::kDefaultApplicationId);
}

}  // namespace
}  // namespace zun_editor
