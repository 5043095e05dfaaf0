/*
 * Checks two lookups on element IDs: whether an ID names a declared family and has a fitting key,
 * and which IDs a step mentions. IDs go through `check`, which flattens the result to one string
 * so that accepted and refused IDs can share a table. Steps are parsed from JSON by `step_of` and
 * handed to `step_element_ids`, which takes no catalogue.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <zun_script_protocol/catalog.hpp>
#include <zun_script_protocol/ids.hpp>

#include "step_reading.hpp"

namespace zun_script_protocol {
namespace {

using testing::step_of;

// The last member tells whether the family takes a key: `document_tab` needs a colon and key part,
// `stepper` must stand alone. `zun::search` appears twice with opposite flags, so `zun::search:x`
// would pass if the second entry were reached. Keep the order, since a check below relies on index
// 2.
const std::vector<IdDeclaration> kCatalogue{
    {"document_tab", "zun-pieces", "0.8.6", {}, true},
    {"stepper", "zun-pieces", "0.8.6", {}, false},
    {"zun::search", "zun-pieces", "0.8.6", {}, false},
    {"zun::search", "other", "1", {}, true},  // a later entry of the same family is not consulted
    {"a::", "zun-pieces", "0.8.6", {}, true},
};

std::string check(std::string_view id) {
  auto r = ids::validate_element_id(kCatalogue, id);
  return r ? "ok " + r.value().get().family : r.error();
}

// The key starts after a colon that is not half of a `::` pair, pairing from the left: `a:::b`
// splits into `a::` and `b`, while `document_tab::x` has no such colon and is looked up whole. %41
// and %7E are refused because `A` and `~` can stand bare. %C3 lacks its continuation byte, and
// %C0%AF is an overlong `/`.
TEST(ValidateElementId, ShapeAndCanonicalKeys) {
  struct Case {
    std::string_view id;
    std::string_view result;
  };
  const Case cases[] = {
      {"stepper", "ok stepper"},
      {"stepper:1", "element ID stepper:1 has wrong static/keyed shape"},
      {"document_tab", "element ID document_tab has wrong static/keyed shape"},
      {"document_tab:", "ok document_tab"},
      {"document_tab:a%20b", "ok document_tab"},
      {"document_tab:Az09-._~", "ok document_tab"},
      {"document_tab:%C3%A9", "ok document_tab"},
      {"document_tab:%F0%9F%98%80", "ok document_tab"},
      {"document_tab:a%2fb", "element key escapes require uppercase hexadecimal"},
      {"document_tab:a%G0", "element key escapes require uppercase hexadecimal"},
      {"document_tab:a%41", "unnecessary element key escape"},
      {"document_tab:%7E", "unnecessary element key escape"},
      {"document_tab:a%2", "noncanonical element key; use percent-encoded UTF-8"},
      {"document_tab:%", "noncanonical element key; use percent-encoded UTF-8"},
      {"document_tab:x:y", "noncanonical element key; use percent-encoded UTF-8"},
      {"document_tab:a b", "noncanonical element key; use percent-encoded UTF-8"},
      {"document_tab:\xc3\xa9", "noncanonical element key; use percent-encoded UTF-8"},
      {"document_tab:%C3", "element key is not UTF-8"},
      {"document_tab:%C0%AF", "element key is not UTF-8"},
      // The first failing byte decides.
      {"document_tab:%zz%41", "element key escapes require uppercase hexadecimal"},
      {"zun::search", "ok zun::search"},
      {"zun::search:x", "element ID zun::search:x has wrong static/keyed shape"},
      {"a:::b", "ok a::"},
      {"document_tab::x", "undeclared element ID document_tab::x"},
      {"nothere:1", "undeclared element ID nothere"},
      {":x", "undeclared element ID "},
      {"", "undeclared element ID "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(c.id), c.result) << c.id;
  // Compares addresses, not contents: the result refers to the catalogue's own entry, here the
  // first of the two with this family, so the catalogue must outlive it.
  EXPECT_EQ(&ids::validate_element_id(kCatalogue, "zun::search").value().get(), &kCatalogue[2]);
}

// `item` counts as an element ID in `toolbar` but not in `menu`, and the optional `id` of `key`
// counts when it is given.
TEST(StepElementIds, TheIdsAStepNamesInOrder) {
  struct Case {
    std::string_view step;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {R"({"op":"context_menu","id":"list","item_id":"zun_menu_item:copy"})",
       {"list", "zun_menu_item:copy"}},
      {R"({"op":"context_menu","id":"list"})", {"list"}},
      {R"({"op":"assert_frame","id":"a","relative_to":"b"})", {"a", "b"}},
      {R"({"op":"toolbar","item":"bold"})", {"bold"}},
      {R"({"op":"key","key":"Enter"})", {}},
      {R"({"op":"key","key":"Enter","id":"field"})", {"field"}},
      {R"({"op":"menu","item":"Save"})", {}},
      {R"({"op":"navigate","route":"/a"})", {}},
      {R"(["undo"])", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ids::step_element_ids(step_of(c.step)), c.ids) << c.step;
}

}  // namespace
}  // namespace zun_script_protocol
