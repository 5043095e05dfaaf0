/*
 * Checks how element ID declarations become one JSON document that is built once and then kept.
 * The first test installs declarations into the shared DECLARATIONS and reads them through
 * catalogue_copy(), so the install has to come before the first read. The other two work on
 * entries of their own: one races several threads on a CatalogueCopy whose builder fails, the
 * other changes the entries after the document has been made.
 */
#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun_core/element_ids.hpp>
#include <zun_pieces/element_ids.hpp>
#include <zun_script_protocol/catalog.hpp>

namespace zun_script_protocol {
namespace {

// The editor declares its own ID beside the libraries'.
constexpr zun_core::ElementIdDeclaration kEditor[] = {
    {"editor", "zun-editor", "0.1.1", "", 0, false}};

// Holds what differs from row to row; package and version are derived from the family in the loop
// below.
struct Family {
  std::string family;
  bool keyed;
};

TEST(CatalogueCopy, TheProgramsDeclarationsAsOneDocument) {
  ASSERT_TRUE(zun_core::DECLARATIONS.install(
      {zun_core::element_id_declarations(), zun_pieces::element_id_declarations(), kEditor}));
  auto copy = catalogue_copy();
  ASSERT_TRUE(copy.ok()) << copy.error();
  // A reference into the kept copy, whose address is compared again at the end of the test.
  const IdCatalogDocument& document = copy.value().get();

  // Sorted by bytes across all sources: editor falls among the other families, and zun::search
  // precedes zun_inspector_done because a colon sorts below an underscore.
  const Family expected[] = {
      {"color_picker", false},
      {"color_picker_cancel", false},
      {"color_picker_done", false},
      {"color_picker_hue", false},
      {"color_picker_opacity", false},
      {"color_picker_panel", false},
      {"color_picker_presets", false},
      {"color_picker_shade", false},
      {"color_picker_value", false},
      {"document_close", true},
      {"document_new", true},
      {"document_strip", true},
      {"document_tab", true},
      {"editor", false},
      {"nav_menu", false},
      {"nav_reorder_list", false},
      {"nav_sections", false},
      {"number_field", false},
      {"sidebar", true},
      {"stepper", false},
      {"stepper_decrement", true},
      {"stepper_increment", true},
      {"zun::search", false},
      {"zun::sidebar_toggle", false},
      {"zun_inspector_done", false},
      {"zun_menu_item", true},
      {"zun_split_divider", false},
  };
  // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(document.declarations.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const IdDeclaration& d = document.declarations[i];
    bool editor = expected[i].family == "editor";
    EXPECT_EQ(d, (IdDeclaration{expected[i].family,
                                editor ? "zun-editor" : "zun-pieces",
                                editor ? "0.1.1" : "0.8.6",
                                {},
                                expected[i].keyed}))
        << i;
  }
  EXPECT_EQ(document.schema_version, 1u);

  // Object keys come out sorted, so declarations opens the text and schema_version closes it.
  std::string text = zun::json::write(to_json_value(document)).value();
  EXPECT_TRUE(text.starts_with(
      R"({"declarations":[{"family":"color_picker","keyed":false,"locations":[],"package":"zun-pieces","version":"0.8.6"},{"family":"color_picker_cancel",)"))
      << text;
  EXPECT_TRUE(text.ends_with(
      R"({"family":"zun_split_divider","keyed":false,"locations":[],"package":"zun-pieces","version":"0.8.6"}],"schema_version":1})"))
      << text;

  // Later reads answer the same copy.
  EXPECT_EQ(&catalogue_copy().value().get(), &document);
}

TEST(CatalogueCopy, BuiltOnceAndAnErrorStays) {
  // The two entries differ in the keyed flag alone, which is enough for a conflict.
  std::vector<zun_core::CatalogueEntry> entries{
      {"stepper", "zun-pieces", "0.8.6", {}, false},
      {"stepper", "zun-pieces", "0.8.6", {}, true},
  };
  auto conflict = zun_core::build_element_id_catalogue(entries);
  ASSERT_FALSE(conflict.ok());
  // Atomic because the builder runs on whichever reader thread gets there first.
  std::atomic<int> builds = 0;
  // The builder captures by reference, so builds and conflict are declared before the copy and
  // outlive it.
  CatalogueCopy copy([&]() -> zun_core::Catalogue {
    ++builds;
    return zun::Err(conflict.error());
  });
  // Several first readers at once: one builds, all get the text.
  std::vector<std::thread> readers;
  // Sized before the threads start: each writes its own slot, and the vector never reallocates
  // under them.
  std::vector<std::string> errors(4);
  for (std::size_t i = 0; i < errors.size(); ++i)
    readers.emplace_back([&, i] { errors[i] = copy.get().error(); });
  for (std::thread& t : readers)
    t.join();
  for (const std::string& e : errors) {
    EXPECT_TRUE(e.starts_with("conflicting element ID declaration: stepper")) << e;
    EXPECT_EQ(e, conflict.error());
  }
  // A read after the failure repeats the kept error; the count of 1 below shows that the builder
  // was not tried again.
  EXPECT_EQ(copy.get().error(), conflict.error());
  EXPECT_EQ(builds.load(), 1);
}

TEST(CatalogueCopy, KeepsDeepCopiesOfTheEntries) {
  std::vector<zun_core::CatalogueEntry> entries{{"a", "lib", "1", {"a.cpp:3", "b.cpp:9"}, true}};
  IdCatalogDocument document = catalogue_document(entries);
  // Both the list of sites and the name are changed, so a document that still referred to the
  // entries would fail the comparison.
  entries.front().sites.clear();
  entries.front().id = "changed";
  ASSERT_EQ(document.declarations.size(), 1u);
  EXPECT_EQ(document.declarations[0],
            (IdDeclaration{"a", "lib", "1", {"a.cpp:3", "b.cpp:9"}, true}));
  EXPECT_EQ(
      zun::json::write(to_json_value(document)).value(),
      R"({"declarations":[{"family":"a","keyed":true,"locations":["a.cpp:3","b.cpp:9"],"package":"lib","version":"1"}],"schema_version":1})");
}

}  // namespace
}  // namespace zun_script_protocol
