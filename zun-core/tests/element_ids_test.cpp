/*
 * Checks how element ID declarations turn into one sorted catalogue, and how a few small text
 * routines split, name and escape strings. Records become entries, and entries with the same ID
 * either merge their sites or make the whole build fail with a message. The catalogue test near
 * the middle depends on process state, because it expects an empty declaration table and then
 * installs one. The remaining tests are plain input and output pairs in which the odd inputs carry
 * the rules.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/element_ids.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/routines.hpp>
#include <zun_core/tree_interface.hpp>

namespace zun_core {
namespace {

using Texts = std::vector<std::string>;

// Takes the keyed flag before the sites, unlike the field order of CatalogueEntry, so that a
// declaration without a source location can leave the last argument off.
CatalogueEntry declared(std::string id, std::string library, std::string version, bool keyed,
                        Texts sites = {}) {
  return CatalogueEntry{std::move(id), std::move(library), std::move(version), std::move(sites),
                        keyed};
}

TEST(ElementIdCatalogue, MergesIdenticalDeclarationsAndSortsByBytes) {
  auto built = build_element_id_catalogue({
      declared("zun_menu_item", "p", "1", true),
      declared("zun::sidebar_toggle", "p", "1", false),
      declared("nav_reorder_list", "p", "1", false, {"b:2"}),
      declared("zun::search", "p", "1", false),
      declared("nav_reorder_list", "p", "1", false, {"a:9"}),
      declared("nav_menu", "p", "1", false),
      declared("nav_reorder_list", "p", "1", false, {"b:2"}),
  });
  ASSERT_TRUE(built.ok());
  Texts ids;
  for (const CatalogueEntry& e : built.value())
    ids.push_back(e.id);
  // Byte order puts "zun::search" before "zun_menu_item", because ':' (0x3A) sorts below '_'
  // (0x5F).
  EXPECT_EQ(ids, (Texts{"nav_menu", "nav_reorder_list", "zun::search", "zun::sidebar_toggle",
                        "zun_menu_item"}));
  // The three nav_reorder_list declarations gave b:2, a:9 and b:2; the merged entry keeps each
  // site once, in sorted order.
  EXPECT_EQ(built.value()[1].sites, (Texts{"a:9", "b:2"}));
  EXPECT_TRUE(built.value()[4].keyed);

  // No declarations is a valid input that yields an empty catalogue, not an error.
  EXPECT_TRUE(build_element_id_catalogue({}).value().empty());
}

TEST(ElementIdCatalogue, ContradictionsAreReportedWithBothDescriptions) {
  struct Case {
    std::vector<CatalogueEntry> declarations;
    const char* error;
  };
  // A difference in library, version or keyed flag is enough to conflict. The site shown is the
  // first in sorted order, so y.rs:2 wins over z.rs:4. In the last case the first two declarations
  // agree and merge, which is how f:1 gets into the message, and the report stops at b without
  // mentioning c.
  const Case cases[] = {
      {{declared("x", "a", "1.0", false), declared("x", "b", "1.0", true)},
       "conflicting element ID declaration: x (static in a 1.0; keyed in b 1.0)"},
      {{declared("x", "a", "1.0", true, {"z.rs:4", "y.rs:2"}), declared("x", "a", "1.1", true)},
       "conflicting element ID declaration: x (keyed in a 1.0 at y.rs:2; keyed in a 1.1)"},
      {{declared("x", "a", "1", false), declared("x", "a", "1", false, {"f:1"}),
        declared("x", "b", "1", false, {"g:7"}), declared("x", "c", "1", true)},
       "conflicting element ID declaration: x (static in a 1 at f:1; static in b 1 at g:7)"},
  };
  for (const Case& c : cases) {
    auto built = build_element_id_catalogue(c.declarations);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), c.error);
  }
}

TEST(ElementIdCatalogue, RecordsBecomeEntriesWithAtMostOneSite) {
  // A file and line are joined into "src/a.cpp:3", while an empty file name gives an entry without
  // sites.
  static constexpr ElementIdDeclaration kRecords[] = {
      {"a", "lib", "0.1", "src/a.cpp", 3, false},
      {"a", "lib", "0.1", "", 0, false},
  };
  std::vector<CatalogueEntry> entries = declaration_entries(kRecords);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], declared("a", "lib", "0.1", false, {"src/a.cpp:3"}));
  EXPECT_EQ(entries[1], declared("a", "lib", "0.1", false));
  auto built = build_element_id_catalogue(entries);
  ASSERT_TRUE(built.ok());
  ASSERT_EQ(built.value().size(), 1u);
  EXPECT_EQ(built.value()[0].sites, Texts{"src/a.cpp:3"});
}

TEST(ElementIdCatalogue, TheProcessCatalogueIsBuiltOnceFromTheInstalledTable) {
  static constexpr ElementIdDeclaration kLibrary[] = {{"b", "lib", "1", "", 0, false},
                                                      {"a", "lib", "1", "", 0, true}};
  // Holds only while nothing else in the process has installed a table, so another test that
  // installs one before this point would break it.
  EXPECT_TRUE(element_id_declarations().empty());
  EXPECT_TRUE(DECLARATIONS.install({element_id_declarations(), kLibrary}));
  EXPECT_FALSE(DECLARATIONS.install({}));  // the first install counts
  Catalogue first = element_id_catalogue();
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.value().size(), 2u);
  EXPECT_EQ(first.value()[0].id, "a");
  Catalogue again = element_id_catalogue();
  // Equal data pointers show that the second call returned the same storage and not an equal copy
  // built again.
  EXPECT_EQ(again.value().data(), first.value().data());
}

TEST(ElementIdBase, TheTextBeforeTheFirstSingleColon) {
  struct Case {
    std::string_view id;
    std::string_view base;
  };
  // A double colon is passed over as a pair. In "n:::m" the first two colons form a pair and the
  // third one splits, which leaves "n::".
  for (Case c : {Case{"a::b:k", "a::b"}, Case{"id:k", "id"}, Case{"id", "id"}, Case{":x", ""},
                 Case{"n:::m", "n::"}, Case{"a::", "a::"}, Case{"a:", "a"}}) {
    EXPECT_EQ(tree::element_id_base(c.id), c.base) << c.id;
  }
}

TEST(ListRoutines, LinesStepsAndCopies) {
  // A final newline ends the last line and does not open an empty one, so "\n" is one empty line
  // and "" is none. A '\r' is removed only in front of '\n'.
  EXPECT_EQ(text_lines("a\r\nb\r\n"), (Texts{"a", "b"}));
  EXPECT_EQ(text_lines(""), Texts{});
  EXPECT_EQ(text_lines("a\n\nb"), (Texts{"a", "", "b"}));
  EXPECT_EQ(text_lines("\n"), Texts{""});
  EXPECT_EQ(text_lines("a\r"), Texts{"a\r"});
  // The split stops after two colons, so the third part keeps any further ones.
  EXPECT_EQ(split_step("a:b:c:d"), (Texts{"a", "b", "c:d"}));
  EXPECT_EQ(split_step("tap:x"), (Texts{"tap", "x"}));
  EXPECT_EQ(split_step("wait"), Texts{"wait"});
  EXPECT_EQ(clone_string_list({"x", "y"}), (Texts{"x", "y"}));
}

TEST(ListRoutines, ConformanceCasesAreNamedByTheirPath) {
  // The name comes from the last path segment, with outer spaces trimmed and '_' turned into '-'.
  // It replaces whatever name the function set, while other fields such as proves stay.
  static constexpr conformance::TestRecord kTests[] = {
      {"zun::pieces::button_tap",
       [] {
         conformance::TestCase test_case;
         test_case.name = "ignored";
         test_case.proves = {"tap"};
         return test_case;
       }},
      {" list_scroll_end ", [] { return conformance::TestCase{}; }},
  };
  std::vector<conformance::TestCase> cases = conformance_case_records(kTests);
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].name, "button-tap");
  EXPECT_EQ(cases[0].proves, std::vector<std::string>{"tap"});
  EXPECT_EQ(cases[1].name, "list-scroll-end");
}

TEST(RouteTexts, QueryPairsEscapeKeysAndValues) {
  EXPECT_EQ(nav::query_pairs({}), Texts{});
  // Keys and values are escaped before they are joined, so the one bare '=' in a result is the
  // separator, even when both sides are empty.
  EXPECT_EQ(nav::query_pairs({{"q", "1=2"}, {"a&b", "c/d?%"}, {"", ""}}),
            (Texts{"q=1%3D2", "a%26b=c%2Fd%3F%25", "="}));
  EXPECT_EQ(nav::percent_encode("a b/é"), "a b%2Fé");
}

}  // namespace
}  // namespace zun_core
