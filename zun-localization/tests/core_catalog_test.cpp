/*
 * Guards the built-in catalogs as data: the tags and their order, the same keys in the same order
 * for each language, the same variables per message, and byte equality between the embedded
 * sources and the packaged core.ftl files. English serves as the reference the other languages are
 * compared with, which needs it to come first.
 */
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_localization/catalog.hpp>

namespace zun_localization {
namespace {

std::vector<std::string> ids_in_order(const FluentResource& res) {
  std::vector<std::string> ids;
  for (const ast::Message& m : res.messages)
    ids.push_back(m.id);
  return ids;
}

// The variables a message's value uses, in order.
std::vector<std::string> variables(const ast::Message& m) {
  // Reads m.value unchecked, so callers must know the message has a value. Variables nested inside
  // another expression are not collected.
  std::vector<std::string> out;
  for (const ast::PatternElement& e : m.value->elements) {
    if (e.placeable && e.placeable->kind == ast::ExprKind::Variable) {
      out.push_back(e.placeable->value);
    }
  }
  return out;
}

TEST(CoreCatalog, SevenLanguagesWithTheSameKeysInTheSameOrder) {
  std::span<const Catalog> core = core_catalogs();
  std::vector<std::string> tags;
  for (const Catalog& c : core)
    tags.emplace_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"en", "fr", "es", "de", "ja", "zh", "ar"}));

  ParseResult en = parse_ftl(core[0].source);
  ASSERT_TRUE(en.errors.empty());
  std::vector<std::string> keys = ids_in_order(en.resource);
  ASSERT_EQ(keys.size(), 61u);
  EXPECT_EQ(keys.front(), "zun_ok");
  EXPECT_EQ(keys.back(), "zun_settings_done");
  const std::set<std::string> with_variables = {"zun_about_app", "zun_quit_app",
                                                "zun_about_version", "zun_about_build"};
  // English is checked against itself first, which also proves its values present before
  // variables(base) reads them for the other languages.
  for (const Catalog& c : core) {
    ParseResult r = parse_ftl(c.source);
    EXPECT_TRUE(r.errors.empty()) << c.tag;
    EXPECT_EQ(ids_in_order(r.resource), keys) << c.tag;
    // Bounded by both lists because a key mismatch above does not stop the test.
    for (std::size_t i = 0; i < r.resource.messages.size() && i < keys.size(); ++i) {
      const ast::Message& m = r.resource.messages[i];
      const ast::Message& base = en.resource.messages[i];
      EXPECT_TRUE(m.attributes.empty()) << c.tag << " " << m.id;
      ASSERT_TRUE(m.value.has_value()) << c.tag << " " << m.id;
      EXPECT_EQ(variables(m), variables(base)) << c.tag << " " << m.id;
      // Holds in both directions: these four keys must use a variable and no other key may.
      EXPECT_EQ(!variables(m).empty(), with_variables.count(m.id) == 1) << c.tag << " " << m.id;
      // Core texts may hold plain variables only: no selects, functions or references.
      for (const ast::PatternElement& e : m.value->elements) {
        if (e.placeable) {
          EXPECT_EQ(e.placeable->kind, ast::ExprKind::Variable) << c.tag << " " << m.id;
        }
      }
    }
  }
}

TEST(CoreCatalog, EnglishTextsAndTheEmbeddedCopyMatchThePackagedFiles) {
  for (const Catalog& c : core_catalogs()) {
    // Binary mode keeps line endings as stored, so the comparison is byte for byte.
    std::ifstream in(std::string(ZUN_CORE_LOCALES_DIR) + "/" + std::string(c.tag) + "/core.ftl",
                     std::ios::binary);
    ASSERT_TRUE(in) << c.tag;
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, c.source) << c.tag;
  }
  struct Case {
    const char* key;
    const char* en;
  };
  const Case cases[] = {
      {"zun_open_folder", "Choose Folder"},
      {"zun_fullscreen", "Enter Full Screen"},
      {"zun_bring_all_front", "Bring All to Front"},
      {"zun_color_shade", "Saturation and brightness"},
      {"zun_check_for_updates", "Check for Updates\u2026"},
      {"zun_about_acknowledgements", "Acknowledgements"},
  };
  CatalogSet set = build_catalog_set(core_catalogs());
  for (const Case& c : cases) {
    EXPECT_EQ(select_bundle(set, "en", c.key, nullptr), std::optional<std::string>(c.en));
  }
  // With no arguments the placeable stays visible as {$app} inside the isolation marks, showing
  // its place in the sentence.
  EXPECT_EQ(select_bundle(set, "ja", "zun_about_app", nullptr),
            std::optional<std::string>("\u2068{$app}\u2069について"));
  EXPECT_EQ(select_bundle(set, "zh", "zun_about_app", nullptr),
            std::optional<std::string>("关于\u2068{$app}\u2069"));
}

}  // namespace
}  // namespace zun_localization
