/*
 * Checks how a driver's items, sections and decorations become display rows, and how rows and
 * items are mapped onto each other. A Source builds drivers that read its key vector live and
 * count section key calls, so a case can tell a cached row list from a rebuilt one. The first
 * cases build rows and query a ListRowModel directly. The last two go through the current thread's
 * registry, which finds a model by its list id to translate events and holds reorder handlers, so
 * they run on a fresh thread.
 */
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/list.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>

namespace zun_core::list {
namespace {

using tree::RowKind;
using zun::testing::on_fresh_thread;

constexpr std::uint64_t kA = 0xA;
constexpr std::uint64_t kB = 0xB;

// A driver over a vector of section keys (one item per key), with what the case adds.
struct Source {
  explicit Source(std::vector<std::uint64_t> keys) : keys(std::move(keys)) {}

  std::vector<std::uint64_t> keys;
  // Shared with the drivers' callables, so driver() can be const and the count still adds up over
  // all drivers of one Source.
  std::shared_ptr<int> section_key_calls = std::make_shared<int>(0);

  // The callables point at the keys instead of copying them: a later change is seen by the next
  // call, and the Source must outlive the driver.
  std::shared_ptr<ListDriver> driver(bool sections = true) const {
    auto d = std::make_shared<ListDriver>();
    d->count = [keys = &keys] { return keys->size(); };
    d->item_key = [](std::uint64_t i) { return 100 + i; };
    if (sections) {
      d->sections =
          ListDriver::Sections{[keys = &keys, calls = section_key_calls](std::uint64_t i) {
                                 // One build asks once for each item, so the counter grows by the
                                 // item count whenever the rows are rebuilt.
                                 ++*calls;
                                 return (*keys)[i];
                               },
                               [](std::uint64_t) { return RowContent{}; }};
    }
    return d;
  }
};

// The index is that of the section's first item, so header(2) opens a section at item 2. Items and
// section headers both carry kTopSpace as their row kind, so it does not tell them apart.
DisplayRow header(std::uint64_t index) {
  return DisplayRow{DisplayRowKind::kSectionHeader, RowKind::kTopSpace, index};
}
DisplayRow item(std::uint64_t index) {
  return DisplayRow{DisplayRowKind::kItem, RowKind::kTopSpace, index};
}
DisplayRow decoration(RowKind kind) {
  // Decorations belong to no item, and their index is 0.
  return DisplayRow{DisplayRowKind::kDecoration, kind, 0};
}

TEST(ListRows, SectionsStartWhereTheKeyDiffersFromThePreviousItem) {
  Source source{{kA, kA, kB}};
  DisplayRows built = build_display_rows(*source.driver(), 3);
  // Item 0 opens a section because nothing precedes it, item 1 has the same key, and item 2 opens
  // the next one.
  EXPECT_EQ(built.rows, (std::vector<DisplayRow>{header(0), item(0), item(1), header(2), item(2)}));
  // Indexed by item: item 2 is display row 4, after two headers and two items.
  EXPECT_EQ(built.item_rows, (std::vector<std::uint64_t>{1, 2, 4}));
  ASSERT_EQ(built.sections.size(), 2u);
  EXPECT_EQ(built.sections[0].header_row, 0u);
  EXPECT_EQ(built.sections[1].header_row, 3u);
  EXPECT_EQ(*source.section_key_calls, 3);  // once per item

  // A key that comes back after another one is a new section with an id of its own; the ids of
  // first occurrences do not depend on what follows.
  Source again{{kA, kB, kA}};
  DisplayRows three = build_display_rows(*again.driver(), 3);
  ASSERT_EQ(three.sections.size(), 3u);
  EXPECT_NE(three.sections[0].id, three.sections[2].id);
  // The id of a first occurrence is computed from the key alone, so it stays the same when other
  // items are added or removed.
  EXPECT_EQ(three.sections[0].id, std::rotl(kA, 29) ^ 0xD1B54A32D192ED03ULL);
  EXPECT_EQ(three.sections[0].id, built.sections[0].id);
  EXPECT_EQ(three.sections[1].id, built.sections[1].id);
  // The second argument counts earlier sections with the same key, which keeps the two sections of
  // kA apart.
  EXPECT_EQ(three.sections[2].id, section_id(kA, 1));
}

TEST(ListRows, DecorationsSurroundTheItems) {
  struct Case {
    const char* name;
    std::uint64_t count;
    double top, bottom;
    bool header, empty, footer;
    std::vector<DisplayRow> rows;
    // Where the first item is or would go: after the top spacer, header and empty state, but
    // before the footer and bottom spacer, even with no items.
    std::uint64_t first_item_row;
  };
  const Case cases[] = {
      {"empty with header, empty state and footer",
       0,
       0,
       0,
       true,
       true,
       true,
       {decoration(RowKind::kHeader), decoration(RowKind::kFill), decoration(RowKind::kFooter)},
       2},
      {"the empty state only without items", 2, 0, 0, false, true, false, {item(0), item(1)}, 0},
      {"spacers above 0 only",
       1,
       8,
       -3,
       true,
       false,
       false,
       {decoration(RowKind::kTopSpace), decoration(RowKind::kHeader), item(0)},
       2},
      {"a zero inset adds nothing",
       1,
       0,
       0,
       false,
       false,
       true,
       {item(0), decoration(RowKind::kFooter)},
       0},
      {"no items, a bottom spacer",
       0,
       0,
       4,
       false,
       false,
       false,
       {decoration(RowKind::kBottomSpace)},
       0},
      {"no items, nothing after them",
       0,
       2,
       0,
       true,
       false,
       false,
       {decoration(RowKind::kTopSpace), decoration(RowKind::kHeader)},
       2},
  };
  on_fresh_thread([&] {
    for (const Case& c : cases) {
      std::vector<std::uint64_t> keys(c.count, kA);
      Source source{keys};
      // Sections are off, so the keys matter here only through their number.
      auto d = source.driver(false);
      d->top_inset = c.top;
      d->bottom_inset = c.bottom;
      // The callable being set is what adds the row; that it returns empty content makes no
      // difference.
      if (c.header) d->header = [] { return RowContent{}; };
      if (c.empty) d->empty = [] { return RowContent{}; };
      if (c.footer) d->footer = [] { return RowContent{}; };
      ListRowModel model(d);
      EXPECT_EQ(build_display_rows(*d, c.count).rows, c.rows) << c.name;
      EXPECT_EQ(first_item_row(model), c.first_item_row) << c.name;
      // The count is one past the last item index, and the row count one past the last row; the
      // first gives an empty optional, the second a row of kind kNone.
      EXPECT_FALSE(display_row_of_item(model, c.count)) << c.name;
      EXPECT_EQ(display_row_at(model, c.rows.size()).kind, DisplayRowKind::kNone) << c.name;
    }
  });
}

TEST(ListRows, QueriesRebuildWhenTheCountChangesOrTheModelIsStale) {
  Source source{{kA, kA, kB}};
  auto d = source.driver();
  d->header = [] { return RowContent{}; };
  ListRowModel model(d);
  EXPECT_EQ(display_row_count(model), 6u);  // header, A header, 2 items, B header, item
  EXPECT_EQ(display_row_of_item(model, 2), 5u);
  EXPECT_EQ(decoration_row(model, RowKind::kHeader), 0u);
  EXPECT_FALSE(decoration_row(model, RowKind::kFooter));
  EXPECT_EQ(section_id_at(model, 4), section_id(kB, 0));
  EXPECT_FALSE(section_id_at(model, 2));  // an item row
  EXPECT_EQ(display_row_at(model, 4), header(2));
  // The queries so far shared one build: three items, three calls.
  EXPECT_EQ(*source.section_key_calls, 3);

  // A changed key at the same count is seen only once the model is marked stale.
  source.keys[1] = kB;
  EXPECT_EQ(display_row_count(model), 6u);
  // The count has not changed, so the cached rows are used and the new key goes unnoticed.
  EXPECT_EQ(*source.section_key_calls, 3);
  model.stale = true;
  // The keys are now A, B, B, which still makes six rows; the B header has just moved up to row 3
  // and starts at item 1.
  EXPECT_EQ(display_row_count(model), 6u);
  EXPECT_EQ(display_row_at(model, 3), header(1));
  // A changed count always rebuilds.
  source.keys.pop_back();
  // Keys A and B are left: header, A header, item 0, B header, item 1. The stale flag was not
  // needed.
  EXPECT_EQ(display_row_count(model), 5u);

  // A rebuild while a row list is read is a broken rule.
  auto held = model.rows.read();
  // The count is unchanged, so the flag is what forces the rebuild, and that needs to write the
  // rows while the read above is still held.
  model.stale = true;
  EXPECT_PANIC(refresh_rows(model), zun::kAlreadyBorrowed);
}

TEST(ListRows, SectionRangesCoverTheItemsOfOneSection) {
  Source source{{kA, kA, kB, kB, kB}};
  ListRowModel model(source.driver());
  // Rows: 0 header A, 1-2 items 0-1, 3 header B, 4-6 items 2-4.
  EXPECT_EQ(section_range_of_row(model, 1), (SectionRange{1, 2, 1}));
  // The numbers are the first row, the last row and the difference between a row and its item: row
  // 5 is item 5 - 2 = 3.
  EXPECT_EQ(section_range_of_row(model, 5), (SectionRange{4, 6, 2}));
  EXPECT_FALSE(section_range_of_row(model, 3));  // a header
  EXPECT_FALSE(section_range_of_row(model, 7));  // out of range

  Source flat{{kA, kA}};
  auto d = flat.driver(false);
  d->top_inset = 4;
  ListRowModel plain(d);
  // Without sections the items form a single range; the spacer at row 0 is left out and gives the
  // difference of 1.
  EXPECT_EQ(section_range_of_row(plain, 2), (SectionRange{1, 2, 1}));

  EXPECT_EQ(clamp_to_section(SectionRange{4, 6, 2}, 9), 6u);
  EXPECT_EQ(clamp_to_section(SectionRange{4, 6, 2}, 0), 4u);
  // A range whose first row lies after its last has nothing to clamp to and panics.
  EXPECT_PANIC(clamp_to_section(SectionRange{5, 4, 0}, 4), kEmptySectionRange);
}

TEST(ListRows, BackendListEventsArriveAsSourceIndices) {
  on_fresh_thread([] {
    Source source{{kA, kA, kB}};
    // The registry does not keep models alive, so this variable has to stay in scope while events
    // are translated.
    auto model = new_list_rows(7, source.driver());
    struct Case {
      NativeEvent event;
      // Empty when the event is dropped instead of posted.
      std::optional<NativeEvent> posted;
    };
    // Rows: 0 A header, 1-2 items 0-1, 3 B header, 4 item 2. A selection of -1 passes unchanged,
    // but in a list of rows -1, headers and rows past the end are left out, and the rest keep
    // their order: 4 and 1 become 2 and 0.
    const Case cases[] = {
        {Selected{-1}, Selected{-1}},
        {Selected{0}, std::nullopt},  // a section header is dropped
        {Selected{4}, Selected{2}},
        {Selected{9}, std::nullopt},
        {ItemActivated{2}, ItemActivated{1}},
        {ItemActivated{3}, std::nullopt},
        {SelectedRows{{-1, 0, 4, 1, 99}}, SelectedRows{{2, 0}}},
        {Click{}, Click{}},
    };
    for (const Case& c : cases)
      EXPECT_EQ(remap_list_event(7, c.event), c.posted) << c.event.index();
    // Lists without a model have display rows that are their items.
    EXPECT_EQ(remap_list_event(8, Selected{0}), NativeEvent{Selected{0}});
  });
}

TEST(ListRows, TheRegistrySeesModelsOnlyWhileTheyLive) {
  on_fresh_thread([] {
    Source source{{kA}};
    auto first = new_list_rows(1, source.driver());
    EXPECT_EQ(lookup_list_rows(1), first);
    auto second = new_list_rows(1, source.driver());  // a new driver on the node
    // The newer model takes over the id at once, even while the first is still alive.
    EXPECT_EQ(lookup_list_rows(1), second);
    first.reset();

    auto other = new_list_rows(2, source.driver());
    other.reset();
    // The entry for id 2 may still exist, but its model is gone, so the lookup gives null.
    EXPECT_EQ(lookup_list_rows(2), nullptr);
    // Registering drops the entries of models that are gone.
    register_list_rows(3, second);
    // Ids 1 and 3 are left, both with the second model; the entry for id 2 went during the
    // registration.
    EXPECT_EQ(tree::thread_block<ListsBlock>().models.read()->size(), 2u);

    EXPECT_EQ(reorder_handler_for(1), nullptr);
    set_reorder_handler(
        1, std::make_shared<std::function<ReorderResult(std::uint64_t, std::uint64_t)>>(
               [](std::uint64_t, std::uint64_t to) { return zun::Ok(to); }));
    ASSERT_NE(reorder_handler_for(1), nullptr);
    EXPECT_EQ((*reorder_handler_for(1))(0, 3).value(), 3u);
    // Setting null removes the handler.
    set_reorder_handler(1, nullptr);
    EXPECT_EQ(reorder_handler_for(1), nullptr);
  });
}

}  // namespace
}  // namespace zun_core::list
