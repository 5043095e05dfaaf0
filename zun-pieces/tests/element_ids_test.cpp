/*
 * Joins the element ID declarations of three sources into one list, builds the catalogue from it
 * and checks the catalogue's size, order, libraries and keyed IDs.
 */
#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/element_ids.hpp>
#include <zun_pieces/element_ids.hpp>

namespace zun_pieces {
namespace {

TEST(PieceElementIds, TheirCatalogueWithTheEditorsDeclaration) {
  // The program's table holds the framework's, this library's and the editor's declarations.
  static constexpr zun_core::ElementIdDeclaration kEditor[] = {
      {"editor", "zun-editor", "0.1.1", "", 0, false}};
  std::vector<zun_core::ElementIdDeclaration> records;
  for (auto list : {zun_core::element_id_declarations(), element_id_declarations(),
                    std::span<const zun_core::ElementIdDeclaration>(kEditor)})
    records.insert(records.end(), list.begin(), list.end());
  // This library gives 30 records and the editor one, so zun_core's list adds none.
  EXPECT_EQ(records.size(), 31u);

  auto built = zun_core::build_element_id_catalogue(zun_core::declaration_entries(records));
  ASSERT_TRUE(built.ok()) << built.error();
  const std::vector<zun_core::CatalogueEntry>& entries = built.value();
  // Four IDs are declared twice (nav_menu, nav_reorder_list, sidebar and zun::search) and become
  // one entry each: 31 - 4 = 27. A declaration with a new ID changes both counts.
  ASSERT_EQ(entries.size(), 27u);
  std::vector<std::string> ids;
  std::set<std::string> keyed;
  for (const auto& e : entries) {
    ids.push_back(e.id);
    if (e.keyed) keyed.insert(e.id);
    EXPECT_TRUE(e.sites.empty()) << e.id;
    EXPECT_EQ(e.library, e.id == "editor" ? "zun-editor" : "zun-pieces");
  }
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.front(), "color_picker");
  EXPECT_EQ(ids.back(), "zun_split_divider");
  // An absent ID is found at end(), so the result is false when the first one is missing.
  auto before = [&](const char* a, const char* b) {
    return std::find(ids.begin(), ids.end(), a) < std::find(ids.begin(), ids.end(), b);
  };
  EXPECT_TRUE(before("zun::search", "zun::sidebar_toggle"));
  EXPECT_TRUE(before("nav_menu", "nav_reorder_list"));
  // In byte order ":" comes before "_", so the zun:: IDs precede the zun_ ones.
  EXPECT_TRUE(before("zun::sidebar_toggle", "zun_inspector_done"));
  EXPECT_EQ(keyed, (std::set<std::string>{"document_close", "document_new", "document_strip",
                                          "document_tab", "sidebar", "stepper_decrement",
                                          "stepper_increment", "zun_menu_item"}));
}

}  // namespace
}  // namespace zun_pieces
