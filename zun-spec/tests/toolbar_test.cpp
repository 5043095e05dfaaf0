/*
 * Exercises the free functions that edit a plain vector of toolbar items: inserting by position,
 * removing by id, and applying an update addressed to an item id. Where two items share an id, the
 * first one is affected. An update answers with a bool whether it took effect; enabled and label
 * changes go through on any item tried here, while the others depend on the kind of control the
 * item holds. Whole orders are compared as lists of ids.
 */
#include <algorithm>
#include <any>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_spec/toolbar.hpp>

namespace zun_spec {
namespace {

using Item = ToolbarItem;
using U = ToolbarUpdate;

// The label is copied from out.id because the parameter has been moved from by then. Tests rely on
// label and id starting out equal: an untouched item("menu") must still read "menu".
Item item(std::string id, Item::Control control = Item::Button{}) {
  Item out;
  out.id = std::move(id);
  out.label = out.id;
  out.control = std::move(control);
  return out;
}

std::vector<std::string> ids(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items)
    out.push_back(i.id);
  return out;
}

// The id must be present, since the search result is dereferenced directly. The reference points
// into the vector and is good only until the vector changes.
const Item& by_id(const std::vector<Item>& items, const std::string& id) {
  return *std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
}

TEST(ToolbarItems, InsertClampsAndRemoveTakesTheFirstMatch) {
  std::vector<Item> items{item("a"), item("b")};
  toolbar_items_insert(items, 99, item("end"));
  toolbar_items_insert(items, 0, item("start"));
  // Position 2 lies in front of the existing "b", so the new item ends up at index 2 and the old
  // one at index 3.
  toolbar_items_insert(items, 2, item("b"));
  EXPECT_EQ(ids(items), (std::vector<std::string>{"start", "a", "b", "b", "end"}));

  // Both items share an id, so only the label can show which of them the removal hands back.
  items[2].label = "first b";
  std::optional<Item> removed = toolbar_items_remove(items, "b");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->label, "first b");
  EXPECT_EQ(ids(items), (std::vector<std::string>{"start", "a", "b", "end"}));
  EXPECT_FALSE(toolbar_items_remove(items, "B"));  // ids match byte for byte
  EXPECT_EQ(items.size(), 4u);
}

TEST(ToolbarItems, UpdatesApplyOnlyWhereTheControlTakesThem) {
  // Also serves as the expected control where an update is refused, which must leave text,
  // placeholder and list as they were.
  const Item::TextField field{"query", "Search", {"one"}};
  // Two segments make 0 and 1 the valid selections; the cases try 1 as the last valid index and 2
  // as the first one beyond.
  const Item::Segmented segmented{{{"Day", {}}, {"Week", std::uint8_t{3}}}, 0};
  const std::vector<Item> base{item("button"), item("toggle", Item::Toggle{false}),
                               item("search", field), item("segments", segmented)};
  struct Case {
    std::string name;
    U update;
    bool applied;
    Item::Control control;  // of the addressed item afterwards
  };
  const Case cases[] = {
      {"focus a search field", {"search", U::Focus{}}, true, field},
      {"focus a button", {"button", U::Focus{}}, false, Item::Button{}},
      {"search text", {"search", U::Text{"new"}}, true, Item::TextField{"new", "Search", {"one"}}},
      {"text on a toggle", {"toggle", U::Text{"new"}}, false, Item::Toggle{false}},
      {"toggle state", {"toggle", U::On{true}}, true, Item::Toggle{true}},
      {"state of a search field", {"search", U::On{true}}, false, field},
      {"segment in range",
       {"segments", U::Selected{1}},
       true,
       Item::Segmented{segmented.segments, 1}},
      {"segment = count", {"segments", U::Selected{2}}, false, segmented},
      {"segment of a toggle", {"toggle", U::Selected{0}}, false, Item::Toggle{false}},
      {"list",
       {"search", U::Entries{{"x", "y"}}},
       true,
       Item::TextField{"query", "Search", {"x", "y"}}},
      {"list of a button", {"button", U::Entries{{"x"}}}, false, Item::Button{}},
      {"placeholder",
       {"search", U::SecondText{"Find"}},
       true,
       Item::TextField{"query", "Find", {"one"}}},
      {"placeholder of a toggle", {"toggle", U::SecondText{"Find"}}, false, Item::Toggle{false}},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps one update from changing the starting point of the next.
    std::vector<Item> items = base;
    EXPECT_EQ(toolbar_items_apply_update(items, c.update), c.applied) << c.name;
    const Item::Control& control = by_id(items, c.update.item_id).control;
    // Must hold before the std::get calls below, which throw when the alternatives differ. A
    // Button has no branch of its own there, so this comparison is its whole check.
    ASSERT_EQ(control.index(), c.control.index()) << c.name;
    if (const auto* f = std::get_if<Item::TextField>(&control)) {
      EXPECT_EQ(*f, std::get<Item::TextField>(c.control)) << c.name;
    } else if (const auto* t = std::get_if<Item::Toggle>(&control)) {
      EXPECT_EQ(*t, std::get<Item::Toggle>(c.control)) << c.name;
    } else if (const auto* s = std::get_if<Item::Segmented>(&control)) {
      EXPECT_EQ(*s, std::get<Item::Segmented>(c.control)) << c.name;
    }
  }
}

TEST(ToolbarItems, EnabledAndLabelApplyToAnyItemAndOnlyTheFirstWithTheId) {
  Item::Menu menu;
  // The entries are type-erased in a std::any, which has no comparison, so the check below casts
  // back to the exact vector type.
  menu.entries = std::vector<int>{1, 2};
  std::vector<Item> items{item("menu", menu), item("menu"), item("sep", Item::Separator{})};
  items[0].second_text = "old tip";
  EXPECT_TRUE(toolbar_items_apply_update(items, {"menu", U::Enabled{false}}));
  EXPECT_TRUE(toolbar_items_apply_update(items, {"menu", U::Label{"Open", std::nullopt}}));
  EXPECT_TRUE(toolbar_items_apply_update(items, {"sep", U::Label{"Gap", "tip"}}));
  EXPECT_FALSE(items[0].enabled);
  EXPECT_EQ(items[0].label, "Open");
  EXPECT_EQ(items[0].second_text, std::nullopt);  // replaced together with the label
  EXPECT_EQ(std::any_cast<std::vector<int>>(std::get<Item::Menu>(items[0].control).entries),
            (std::vector<int>{1, 2}));
  EXPECT_TRUE(items[1].enabled);
  EXPECT_EQ(items[1].label, "menu");
  EXPECT_EQ(items[2].second_text, "tip");

  EXPECT_FALSE(toolbar_items_apply_update(items, {"missing", U::Enabled{false}}));
  EXPECT_TRUE(items[2].enabled);
}

}  // namespace
}  // namespace zun_spec
