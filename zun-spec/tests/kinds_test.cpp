/*
 * Pins the built-in kind names to their numbers, the set of kinds that measure a text baseline,
 * and the defaults of an application descriptor. Names and numbers are checked in both directions,
 * with unknown names falling into one catch-all kind. A failure here means that a number, name or
 * default has changed for the code that uses it.
 */
#include <gtest/gtest.h>

#include <zun_spec/app_descriptor.hpp>
#include <zun_spec/kinds.hpp>

namespace {

using zun_spec::builtin_kind_from_name;
using zun_spec::BuiltinKind;
using zun_spec::kind_measures_baseline;

TEST(BuiltinKinds, MapExactNamesToTheirNumbers) {
  // The position in this list is the expected number, from 0 for "zun.container" to 24 for
  // "zun.list_item". Inserting or reordering an entry shifts the numbers of those after it.
  const char* names[] = {
      "zun.container",  "zun.label",          "zun.button",    "zun.toggle",     "zun.slider",
      "zun.text_field", "zun.text_area",      "zun.picker",    "zun.divider",    "zun.scroll",
      "zun.image",      "zun.progress",       "zun.canvas",    "zun.nav",        "zun.nav_page",
      "zun.nav_menu",   "zun.list",           "zun.list_cell", "zun.tree",       "zun.cover",
      "zun.inspector",  "zun.inspector_pane", "zun.split",     "zun.split_pane", "zun.list_item",
  };
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(static_cast<int>(builtin_kind_from_name(names[i])), i) << names[i];
    EXPECT_EQ(zun_spec::builtin_kind_name(static_cast<BuiltinKind>(i)), names[i]);
  }
  // Matching is exact: another case, a blank at either end, a longer or a shorter name all give
  // 255.
  for (const char* other :
       {"zun.piece.webview", "Zun.Label", "zun.label ", " zun.label", "zun.labels", "zun", ""}) {
    EXPECT_EQ(static_cast<int>(builtin_kind_from_name(other)), 255) << other;
  }
  // The catch-all kind has no name to give back, so turning a name into a kind and back loses an
  // unknown name.
  EXPECT_EQ(zun_spec::builtin_kind_name(BuiltinKind::Other), "");
}

TEST(BuiltinKinds, BaselineKindsAreTextKindsAndPieces) {
  // "zun.piece.webview" is no built-in kind, as the test above shows, yet it measures a baseline.
  // The answer therefore has to come from the name; the number 255 alone could not tell a piece
  // from a misspelt kind.
  struct Case {
    const char* kind;
    bool baseline;
  } cases[] = {
      {"zun.label", true},     {"zun.button", true},        {"zun.text_field", true},
      {"zun.text_area", true}, {"zun.picker", true},        {"zun.tree", true},
      {"zun.list_item", true}, {"zun.piece.webview", true}, {"zun.container", false},
      {"zun.toggle", false},   {"zun.list", false},         {"zun.list_cell", false},
      {"zun.image", false},    {"zun.split_pane", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kind_measures_baseline(c.kind), c.baseline) << c.kind;
}

TEST(AppDescriptor, DefaultsAreZunAt480By640WithNothingOptional) {
  // Nothing is assigned, so each value below comes from the type's own initialisers.
  zun_spec::AppDescriptor d;
  EXPECT_EQ(d.name, "Zun");
  EXPECT_EQ(d.default_size, (zun_spec::WindowSize{480.0, 640.0}));
  EXPECT_EQ(d.min_size, std::nullopt);
  EXPECT_EQ(d.version, std::nullopt);
  EXPECT_EQ(d.display_name, std::nullopt);
  EXPECT_EQ(d.frame_key, std::nullopt);
  EXPECT_FALSE(d.title);
  EXPECT_EQ(d.source_locale, std::nullopt);
  EXPECT_TRUE(d.catalogs.empty());
  EXPECT_FALSE(d.start_hidden);
  EXPECT_TRUE(d.decorated);
  EXPECT_TRUE(d.resizable);
  EXPECT_EQ(d.title_bar_style, zun_spec::TitleBarStyle::Standard);
  EXPECT_EQ(d.background, 3);
}

}  // namespace
