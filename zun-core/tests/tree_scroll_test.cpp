/*
 * Checks where scroll requests land and what reaches the backend for them. A list gets a row or
 * its end to glide to, a scroll view gets a rectangle to reveal, and the returned bool tells
 * whether the request could be served. ListFixture supplies a list whose item count can change
 * after setup, and its row method puts a labelled node into a bound cell, so that revealing the
 * node can be traced to a row. Selections and options are checked through the same recorded texts,
 * with item indices turned into row numbers where the list has a header.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/list.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::tree {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

// A list node with a widget and a driver of `count` items keyed 100 + index.
struct ListFixture {
  TreeHarness h;
  NodeId list;
  // The driver's count lambda shares this value, so writing 0 to it empties the list without
  // installing another driver.
  std::shared_ptr<std::uint64_t> count = std::make_shared<std::uint64_t>(3);
  explicit ListFixture(std::function<void(list::ListDriver&)> adjust = nullptr) {
    list = h.add(h.root(), "zun.list", "list");
    auto d = std::make_shared<list::ListDriver>();
    d->count = [count = count] { return *count; };
    // Keys differ from indices on purpose of the lookup: a row bound with key 101 has to be
    // matched to item 1 before its position is known.
    d->item_key = [](std::uint64_t i) { return 100 + i; };
    if (adjust) adjust(*d);
    h.ops.set_list_driver(list, d);
    // Drops what the setup recorded, so the expected texts start with a test's own first call.
    h.backend->clear();
  }
  // A bound row showing the item key, with a labelled node with a frame in its cell.
  NodeId row(std::uint64_t handle, RowKind kind, std::uint64_t item_key, std::string label) {
    RowCell cell = h.ops.list_cell(list, handle, h.backend->make_widget("row"), kind, item_key);
    h.ops.bind_list_row(list, handle, cell.cell, list::RowContent{}, kind, item_key);
    NodeId node = h.add(cell.cell, "zun.label");
    h.ops.set_accessibility_id(node, label);
    h.node(node).frame = Rect{0, 0, 10, 10};
    return node;
  }
};

TEST(TreeScrolling, ListsScrollToTheirEnds) {
  on_fresh_thread([] {
    ListFixture f([](list::ListDriver& d) { d.top_inset = 4; });
    EXPECT_TRUE(f.h.ops.scroll_to(f.list, ScrollTarget{ScrollTarget::Top{}}, true));
    EXPECT_TRUE(f.h.ops.scroll_to(f.list, ScrollTarget{ScrollTarget::Bottom{}}, false));
    // Edge and point targets are refused for a list, and the recorded texts show that they cause
    // no backend call.
    EXPECT_FALSE(f.h.ops.scroll_to(f.list, ScrollTarget{ScrollTarget::LeadingEdge{}}, false));
    EXPECT_FALSE(f.h.ops.scroll_to(f.list, ScrollTarget{ScrollTarget::Point{1, 2}}, false));
    EXPECT_EQ(f.h.backend->texts(), (Texts{"glide_list(list, row 0, position 1, animated)",
                                           "glide_list(list, end, position 0, instant)"}));

    // An empty list has nothing to scroll: the ends answer true without asking the widget.
    ListFixture empty;
    *empty.count = 0;
    EXPECT_TRUE(empty.h.ops.scroll_to(empty.list, ScrollTarget{ScrollTarget::Bottom{}}, false));
    EXPECT_TRUE(empty.h.ops.scroll_to(empty.list, ScrollTarget{ScrollTarget::Top{}}, false));
    EXPECT_FALSE(
        empty.h.ops.scroll_to(empty.list, ScrollTarget{ScrollTarget::LeadingEdge{}}, false));
    EXPECT_TRUE(empty.h.backend->texts().empty());
    NodeId driverless = empty.h.add(empty.h.root(), "zun.list", "other");
    EXPECT_FALSE(empty.h.ops.scroll_to(driverless, ScrollTarget{ScrollTarget::Top{}}, false));
  });
}

TEST(TreeScrolling, ScrollViewsRevealTheTargetsRectangle) {
  struct Case {
    ScrollTarget target;
    bool rtl;
    std::string revealed;
  };
  // An end is revealed as a 1 by 1 rectangle just inside the content: 900 - 1 = 899 for the
  // bottom, 500 - 1 = 499 for the far side. Right-to-left direction swaps the leading and trailing
  // sides. A point becomes the origin of a rectangle as large as the view's 200 by 100 frame.
  const Case cases[] = {
      {ScrollTarget{ScrollTarget::Top{}}, false, "(0, 0, 1, 1)"},
      {ScrollTarget{ScrollTarget::Bottom{}}, false, "(0, 899, 1, 1)"},
      {ScrollTarget{ScrollTarget::LeadingEdge{}}, false, "(0, 0, 1, 1)"},
      {ScrollTarget{ScrollTarget::LeadingEdge{}}, true, "(499, 0, 1, 1)"},
      {ScrollTarget{ScrollTarget::TrailingEdge{}}, false, "(499, 0, 1, 1)"},
      {ScrollTarget{ScrollTarget::TrailingEdge{}}, true, "(0, 0, 1, 1)"},
      {ScrollTarget{ScrollTarget::Point{30, 40}}, false, "(30, 40, 200, 100)"},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      TreeHarness h;
      NodeId scroll = h.add(h.root(), "zun.scroll", "scroll");
      h.node(scroll).frame = Rect{5, 5, 200, 100};
      h.node(scroll).content_size = Size{500, 900};
      if (c.rtl) h.ops.set_direction(scroll, kRightToLeft);
      h.backend->clear();
      EXPECT_TRUE(h.ops.scroll_to(scroll, c.target, true));
      EXPECT_EQ(h.backend->texts("scroll_reveal"),
                (Texts{"scroll_reveal(scroll, " + c.revealed + ", animated)"}))
          << c.target.value.index() << (c.rtl ? " rtl" : "");
    });
  }
  on_fresh_thread([] {
    TreeHarness h;
    NodeId scroll = h.add(h.root(), "zun.scroll", "scroll");
    NodeId bare = h.add(h.root(), "zun.scroll");
    NodeId label = h.add(h.root(), "zun.label", "label");
    // No frame or content size is set here, so the bottom has to come out at 0 and not one below
    // it.
    EXPECT_TRUE(h.ops.scroll_to(scroll, ScrollTarget{ScrollTarget::Bottom{}}, false));
    EXPECT_FALSE(h.ops.scroll_to(bare, ScrollTarget{ScrollTarget::Top{}}, false));
    EXPECT_FALSE(h.ops.scroll_to(label, ScrollTarget{ScrollTarget::Top{}}, false));
    // The id outlives its node, and scrolling to such an id must answer false.
    remove_subtree(h.tree, label);
    EXPECT_FALSE(h.ops.scroll_to(label, ScrollTarget{ScrollTarget::Top{}}, false));
    // Without a size the view reveals its origin.
    EXPECT_EQ(h.backend->texts("scroll_reveal"),
              (Texts{"scroll_reveal(scroll, (0, 0, 1, 1), instant)"}));
  });
}

TEST(TreeScrolling, ANodeIsRevealedInItsScrollView) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId scroll = h.add(h.root(), "zun.scroll", "scroll");
    NodeId panel = h.add(scroll, "zun.container", "panel");
    NodeId inner = h.add(panel, "zun.layout");
    NodeId target = h.add(inner, "zun.label", "target");
    h.ops.set_accessibility_id(target, "target");
    h.node(panel).frame = Rect{10, 300, 100, 100};
    h.node(inner).frame = Rect{2, 2, 50, 50};  // no widget: its origin is in the frames below
    h.node(target).frame = Rect{4, 20, 30, 10};
    h.backend->clear();
    // The search starts at the root and goes by accessibility id. The target's frame is moved into
    // the scroll view's coordinates by adding the panel's origin alone: 10 + 4 = 14 and 300 + 20 =
    // 320. Adding the layout's 2 as well would count it twice and give 16 and 322.
    EXPECT_TRUE(h.ops.scroll_to(h.root(), ScrollTarget{ScrollTarget::ElementId{"target"}}, true));
    EXPECT_EQ(h.backend->texts("scroll_reveal"),
              (Texts{"scroll_reveal(scroll, (14, 320, 30, 10), animated)"}));

    // Reduced motion reveals without animating.
    h.backend->clear();
    // The flag lives in thread state and not in the harness, so it is set back to false before the
    // remaining checks.
    thread_block<AppearanceBlock>().reduced_motion_flag = true;
    EXPECT_TRUE(h.ops.scroll_reveal(target, true));
    EXPECT_EQ(h.backend->texts("scroll_reveal"),
              (Texts{"scroll_reveal(scroll, (14, 320, 30, 10), instant)"}));
    thread_block<AppearanceBlock>().reduced_motion_flag = false;

    EXPECT_FALSE(h.ops.scroll_to(h.root(), ScrollTarget{ScrollTarget::ElementId{"nothing"}}, true));
    h.node(target).clear_frame();
    EXPECT_FALSE(h.ops.scroll_reveal(target, false));
    // A scroll view without a widget cannot reveal; nor can a node outside any.
    NodeId bare = h.add(h.root(), "zun.scroll");
    NodeId inside = h.add(bare, "zun.label", "inside");
    h.node(inside).frame = Rect{0, 0, 1, 1};
    EXPECT_FALSE(h.ops.scroll_reveal(inside, false));
    NodeId outside = h.add(h.root(), "zun.label", "outside");
    h.node(outside).frame = Rect{0, 0, 1, 1};
    EXPECT_FALSE(h.ops.scroll_reveal(outside, false));
  });
}

TEST(TreeScrolling, ANodeInAListRowScrollsTheListToTheRow) {
  on_fresh_thread([] {
    // Rows: 0 header, 1 section header, 2-3 items 0-1, 4 section header, 5 item 2.
    std::vector<std::uint64_t> keys{1, 1, 2};
    ListFixture f([&](list::ListDriver& d) {
      d.header = [] { return list::RowContent{}; };
      // The lambda holds its own copy of keys, which outlasts the local vector. Its index is
      // unchecked, so there must be a section key for each of the three items.
      d.sections = list::ListDriver::Sections{[keys](std::uint64_t i) { return keys[i]; }, nullptr};
    });
    // Key 101 is item 1, which sits at row 3 after the header, the first section header and item
    // 0. The first argument is a handle and says nothing about position: handle 1 shows row 3,
    // handle 3 shows row 0.
    NodeId item = f.row(1, RowKind::kItem, 101, "item");
    NodeId section = f.row(2, RowKind::kSectionHeader, list::section_id(2, 0), "section");
    NodeId header = f.row(3, RowKind::kHeader, 0, "header");
    NodeId stale = f.row(4, RowKind::kItem, 555, "gone");
    EXPECT_TRUE(f.h.ops.scroll_reveal(item, false));
    EXPECT_TRUE(f.h.ops.scroll_reveal(section, true));
    EXPECT_TRUE(f.h.ops.scroll_reveal(header, false));
    EXPECT_FALSE(f.h.ops.scroll_reveal(stale, false));  // no item has that key any more
    EXPECT_EQ(f.h.backend->texts("glide_list"),
              (Texts{"glide_list(list, row 3, position 0, instant)",
                     "glide_list(list, row 4, position 0, animated)",
                     "glide_list(list, row 0, position 0, instant)"}));

    // Without a model an item's row is its index, and only items are found.
    ListFixture plain;
    // Key 102 is item 2, and with no header or sections in front of it the row is 2 as well.
    NodeId second = plain.row(1, RowKind::kItem, 102, "second");
    NodeId footer = plain.row(2, RowKind::kFooter, 0, "footer");
    EXPECT_TRUE(plain.h.ops.scroll_reveal(second, false));
    EXPECT_FALSE(plain.h.ops.scroll_reveal(footer, false));
    EXPECT_EQ(plain.h.backend->texts("glide_list"),
              (Texts{"glide_list(list, row 2, position 0, instant)"}));
  });
}

TEST(TreeScrolling, ScrollingAListToAnItemsRow) {
  on_fresh_thread([] {
    ListFixture f([](list::ListDriver& d) { d.header = [] { return list::RowContent{}; }; });
    // The header takes row 0, so item 1 is row 2. The position, 2 here, is passed on unchanged. A
    // false second argument asks for the end instead, and the item index then plays no part.
    f.h.ops.scroll_list_to_row(f.list, true, 1, 2, true);
    f.h.ops.scroll_list_to_row(f.list, true, 50, 0, false);  // clamped to the last item
    f.h.ops.scroll_list_to_row(f.list, false, 1, 3, false);
    // The glide is still tried first and so appears in the texts, followed by the update. The
    // update names a row or the end but carries neither position nor animation.
    f.h.backend->list_scrolls = false;  // a widget that cannot: the list update instead
    f.h.ops.scroll_list_to_row(f.list, true, 0, 0, false);
    f.h.ops.scroll_list_to_row(f.list, false, 0, 0, false);
    EXPECT_EQ(f.h.backend->texts(),
              (Texts{"glide_list(list, row 2, position 2, animated)",
                     "glide_list(list, row 3, position 0, instant)",
                     "glide_list(list, end, position 3, instant)",
                     "glide_list(list, row 1, position 0, instant)",
                     "update_piece(list, zun.list, ListUpdate.scroll_to_row(1), none)",
                     "glide_list(list, end, position 0, instant)",
                     "update_piece(list, zun.list, ListUpdate.scroll_to_end, none)"}));
    f.h.backend->clear();
    *f.count = 0;
    // An empty list and a node that is no list both leave the backend untouched.
    f.h.ops.scroll_list_to_row(f.list, true, 0, 0, false);
    f.h.ops.scroll_list_to_row(f.h.root(), true, 0, 0, false);
    EXPECT_TRUE(f.h.backend->texts().empty());
  });
}

TEST(TreeScrolling, SelectionAndOptionReachTheListWidget) {
  on_fresh_thread([] {
    ListFixture f([](list::ListDriver& d) { d.header = [] { return list::RowContent{}; }; });
    // Items 0 and 2 become rows 1 and 3 because the header takes row 0, and item 7 is dropped.
    f.h.ops.set_list_selection(f.list, {0, 2, 7});  // item 7 has no row
    f.h.ops.set_list_option(f.list, 4);
    ListFixture plain;
    // Without a header the indices pass through as they are, so 7 is sent even though the list has
    // three items.
    plain.h.ops.set_list_selection(plain.list, {0, 7});
    NodeId bare = plain.h.add(plain.h.root(), "zun.list");
    // This node has neither widget nor driver, so the two calls leave no text, and the one
    // expected line comes from plain.list.
    plain.h.ops.set_list_selection(bare, {1});
    plain.h.ops.set_list_option(bare, 1);
    EXPECT_EQ(f.h.backend->texts(),
              (Texts{"update_piece(list, zun.list, ListUpdate.selection[1 3], none)",
                     "update_piece(list, zun.list, ListUpdate.option(4), none)"}));
    EXPECT_EQ(plain.h.backend->texts(),
              (Texts{"update_piece(list, zun.list, ListUpdate.selection[0 7], none)"}));
  });
}

}  // namespace
}  // namespace zun_core::tree
