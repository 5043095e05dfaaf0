// Navigation containers (tabs, view stacks, three columns) and navigation menus on real widgets.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "gtk_fixture.hpp"
#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun_core::ControlValue;
using zun_core::NativeEvent;
using zun_core::Selected;
using zun_core::SizeChanged;

// Builds navigation containers and menus, then changes them from two sides: toolkit calls stand
// for the user, while update and command calls stand for the framework. User changes have to
// arrive as events on the container's or the menu's node, and the framework's own changes have to
// stay silent. A menu is attached at index 0 and pages from index 1 on, so page n sits at attach
// index n + 1. The tests at the end use real pointer input, each in a child process with its own
// display.
constexpr std::uint64_t kNavNode = 10;
// Selections are expected on this node, the menu's, while tab closes, tab moves and new-tab
// requests are expected on the container's node.
constexpr std::uint64_t kMenuNode = 20;

// Fixture that creates widgets through the backend by kind name, as the framework would. The
// inherited events_ collects what the backend reports, and take_events() clears it between the
// steps of a test.
class Nav : public testing::WidgetTest {
 protected:
  // The handle keeps its own reference, so a test can still look at a widget after it has been
  // detached from its container.
  GRef<GtkWidget> make(std::string_view kind, std::any props, std::uint64_t node) {
    return GRef<GtkWidget>::adopt(create_widget(backend_, kind, props, node));
  }
  // The slot matters in a column container. Tabs and view stacks are given pages with the default
  // one.
  GRef<GtkWidget> page(std::string title, std::uint64_t node,
                       ColumnSlot slot = ColumnSlot::Content) {
    return make("zun.nav_page", NavPageProps{std::move(title), slot}, node);
  }
  // Each menu made here has the node kMenuNode and no selection. A test that needs a second menu
  // creates it by hand with another node, as the nested stack test does with 21.
  GRef<GtkWidget> menu(std::vector<NavMenuItem> items) {
    return make("zun.nav_menu", NavMenuProps{std::move(items), std::nullopt}, kMenuNode);
  }
  GRef<GtkWidget> tabs(std::optional<std::string> new_tab_button = std::nullopt) {
    // Setting the tabs option is what makes this a tab container; props left at their defaults
    // give columns.
    NavProps props;
    props.tabs = NavTabOptions{std::move(new_tab_button)};
    return make("zun.nav", props, kNavNode);
  }

  // The events of that kind, with their nodes.
  template <class E>
  std::vector<std::pair<std::uint64_t, E>> events_of() const {
    std::vector<std::pair<std::uint64_t, E>> out;
    for (const Event& e : events_) {
      // Events of other types are skipped and the rest keep their order of arrival, so tests can
      // compare whole vectors and catch an extra or misplaced event.
      if (const E* event = std::get_if<E>(&e.second)) out.emplace_back(e.first, *event);
    }
    return out;
  }

  GtkBackend backend_{register_renderers({})};
};

NavMenuItem item(std::string id, std::string title) {
  NavMenuItem i;
  i.id = std::move(id);
  i.title = std::move(title);
  return i;
}

AdwTabView* tab_view_of(GtkWidget* tabs) {
  // The container has to be a tab container: the record is used without a null check. The returned
  // pointer is borrowed from the record.
  return nav_container(tabs)->tabs.tab_view.get();
}

std::string tab_title(GtkWidget* tabs, int index) {
  return adw_tab_page_get_title(adw_tab_view_get_nth_page(tab_view_of(tabs), index));
}

// The page widget shown in tab `index`.
GtkWidget* tab_child(GtkWidget* tabs, int index) {
  // A tab does not hold the page widget directly. Its child is a wrapper and the page is the
  // wrapper's first child; the wrapper is also the key in the record's id table.
  return gtk_widget_get_first_child(
      adw_tab_page_get_child(adw_tab_view_get_nth_page(tab_view_of(tabs), index)));
}

// --- tabs ---

TEST_F(Nav, TabsKeepTheMenuOutOfViewAndTitleTheirPagesFromIt) {
  GRef<GtkWidget> container = tabs();
  // Three items for four pages, one of them with an empty title, so that each step of the title
  // fallback is met: item title, then "Zun" for an empty or absent one.
  GRef<GtkWidget> labels = menu({item("a", "A"), item("b", "B"), item("c", "")});
  // Index 0 is the menu's place. The menu goes into the hidden box and gets no tab, hence the page
  // count of 0 below.
  attach_child(container.get(), labels.get(), 0);
  const std::shared_ptr<NavContainerRecord> record = nav_container(container.get());
  ASSERT_TRUE(record);
  EXPECT_EQ(gtk_widget_get_parent(labels.get()), record->tabs.hidden_box.get());
  EXPECT_FALSE(gtk_widget_get_visible(record->tabs.hidden_box.get()));
  EXPECT_EQ(adw_tab_view_get_n_pages(record->tabs.tab_view.get()), 0);

  std::vector<GRef<GtkWidget>> pages;
  pages.push_back(page("Own title", 31));
  pages.push_back(page("Second own", 32));
  pages.push_back(page("", 33));
  pages.push_back(page("", 34));
  // The menu holds index 0, so pages[0] is attached at 1 and still becomes tab 0.
  for (std::size_t i = 0; i < pages.size(); ++i)
    attach_child(container.get(), pages[i].get(), i + 1);
  ASSERT_EQ(adw_tab_view_get_n_pages(record->tabs.tab_view.get()), 4);
  EXPECT_EQ(tab_child(container.get(), 0), pages[0].get());
  EXPECT_EQ(tab_title(container.get(), 0), "A") << "the menu's title before the page's own";
  // The id comes from the menu item at the page's position when it is attached: tab 0 takes "a"
  // from item 0.
  EXPECT_EQ(record->tabs.ids.at(
                adw_tab_page_get_child(adw_tab_view_get_nth_page(record->tabs.tab_view.get(), 0))),
            "a");
  EXPECT_EQ(tab_title(container.get(), 1), "B");
  EXPECT_EQ(tab_title(container.get(), 2), "Zun") << "an empty title on both sides";
  EXPECT_EQ(tab_title(container.get(), 3), "Zun") << "no menu item and no title";
  EXPECT_TRUE(events_.empty()) << "the backend's own appends and selection send nothing";

  // A page whose node died without a detach takes its tab along.
  remove_widget(backend_, pages[1].get());
  // No detach_child came first, so both the tab view and the record's page list have to drop the
  // page by themselves, going from 4 to 3.
  EXPECT_EQ(adw_tab_view_get_n_pages(record->tabs.tab_view.get()), 3);
  EXPECT_EQ(record->pages.size(), 3u);
  EXPECT_TRUE(events_.empty());
}

// Closing a tab is a request: the toolkit's close is turned down, an event with the tab's id goes
// out, and the tab leaves when the framework removes the page.
TEST_F(Nav, ATabClosedByTheUserStaysUntilItsPageNodeGoes) {
  GRef<GtkWidget> container = tabs();
  GRef<GtkWidget> labels = menu({item("a", "A"), item("b", "B"), item("c", "C")});
  attach_child(container.get(), labels.get(), 0);
  std::vector<GRef<GtkWidget>> pages;
  for (std::uint64_t i = 0; i < 4; ++i) {
    pages.push_back(page("", 31 + i));
    attach_child(container.get(), pages.back().get(), i + 1);
  }
  AdwTabView* view = tab_view_of(container.get());

  // The user's close of tab 2 (what its close button does) is refused and reported.
  adw_tab_view_close_page(view, adw_tab_view_get_nth_page(view, 2));
  // All four tabs remain, and the single event names the tab by its menu id: tab 2 was attached
  // with the third item, so it is "c".
  EXPECT_EQ(adw_tab_view_get_n_pages(view), 4);
  ASSERT_EQ(events_of<ControlValue>().size(), 1u);
  EXPECT_EQ(events_of<ControlValue>()[0],
            (std::pair<std::uint64_t, ControlValue>{kNavNode, {"c", "zun:tab-close", 0.0}}));

  // The framework answers by removing the page node: the tab closes with no second event.
  take_events();
  // The events were cleared just before, so a close event sent in answer to the framework's own
  // removal would show up below.
  detach_child(container.get(), pages[2].get());
  remove_widget(backend_, pages[2].get());
  EXPECT_EQ(adw_tab_view_get_n_pages(view), 3);
  // With the tab at 2 gone, the fourth page moves from 3 to 2. It had no menu item when attached,
  // which makes it the tab without an id for the next steps.
  EXPECT_EQ(tab_child(container.get(), 2), pages[3].get());
  EXPECT_TRUE(events_of<ControlValue>().empty());

  // A tab without an id (no menu item for it) sends nothing, and still stays.
  adw_tab_view_close_page(view, adw_tab_view_get_nth_page(view, 2));
  EXPECT_EQ(adw_tab_view_get_n_pages(view), 3);
  EXPECT_TRUE(events_of<ControlValue>().empty());
  // A move event names its tab by id as well, so a tab without one has nothing to send, although
  // the move itself goes ahead.
  adw_tab_view_reorder_page(view, adw_tab_view_get_nth_page(view, 2), 0);
  EXPECT_TRUE(events_of<ControlValue>().empty()) << "nor does its move";
}

// Goes through the tab events in turn, with the queue cleared after each. The order of steps
// matters: the move at the start changes the tab order that the selection at the end relies on.
TEST_F(Nav, TabMovesNewTabsAndSelectionsReachTheFrameworkButCommandsDoNot) {
  GRef<GtkWidget> container = tabs(std::string("New document"));
  GRef<GtkWidget> labels = menu({item("a", "A"), item("b", "B"), item("c", "C"), item("d", "D")});
  attach_child(container.get(), labels.get(), 0);
  std::vector<GRef<GtkWidget>> pages;
  for (std::uint64_t i = 0; i < 4; ++i) {
    pages.push_back(page("", 31 + i));
    attach_child(container.get(), pages.back().get(), i + 1);
  }
  AdwTabView* view = tab_view_of(container.get());

  // Moving tab 0 to position 2 turns a, b, c, d into b, c, a, d. The event carries the moved tab's
  // id and its final position, 2.0.
  adw_tab_view_reorder_page(view, adw_tab_view_get_nth_page(view, 0), 2);
  EXPECT_EQ(events_of<ControlValue>(), (std::vector<std::pair<std::uint64_t, ControlValue>>{
                                           {kNavNode, {"a", "zun:tab-move", 2.0}}}));
  take_events();

  // The new-tab button is the tab bar's end action widget, and the text given in the options
  // becomes its tooltip.
  GtkWidget* button =
      adw_tab_bar_get_end_action_widget(nav_container(container.get())->tabs.tab_bar.get());
  ASSERT_TRUE(GTK_IS_BUTTON(button));
  EXPECT_STREQ(gtk_widget_get_tooltip_text(button), "New document");
  // Emitting "clicked" runs the button's handler without a pointer. There is no tab to name yet,
  // so the event's id is empty.
  g_signal_emit_by_name(button, "clicked");
  EXPECT_EQ(
      events_of<ControlValue>(),
      (std::vector<std::pair<std::uint64_t, ControlValue>>{{kNavNode, {"", "zun:tab-new", 0.0}}}));
  take_events();

  // Selecting by command sends nothing; out of range it changes nothing.
  apply_nav_command(container.get(), NavUpdate{NavUpdate::SelectPage{3}});
  // Positions run from 0 to 3 with four tabs: 3 is the last valid one, and the 4 used next is the
  // first one out of range.
  EXPECT_EQ(adw_tab_view_get_page_position(view, adw_tab_view_get_selected_page(view)), 3);
  apply_nav_command(container.get(), NavUpdate{NavUpdate::SelectPage{4}});
  EXPECT_EQ(adw_tab_view_get_page_position(view, adw_tab_view_get_selected_page(view)), 3);
  EXPECT_TRUE(events_.empty());

  // The user's selection goes to the menu node as the tab's position.
  adw_tab_view_set_selected_page(view, adw_tab_view_get_nth_page(view, 1));
  // After the move the order is b, c, a, d, so position 1 holds c. The event carries that
  // position, 1, and not the index 2 that c has in the menu.
  EXPECT_EQ(events_of<Selected>(),
            (std::vector<std::pair<std::uint64_t, Selected>>{{kMenuNode, Selected{1}}}));
}

TEST_F(Nav, RelabellingRetitlesTabsByTheirIds) {
  GRef<GtkWidget> container = tabs();
  GRef<GtkWidget> labels = menu({item("a", "A"), item("b", "B")});
  attach_child(container.get(), labels.get(), 0);
  GRef<GtkWidget> first = page("", 31);
  GRef<GtkWidget> second = page("", 32);
  attach_child(container.get(), first.get(), 1);
  attach_child(container.get(), second.get(), 2);
  ASSERT_EQ(tab_title(container.get(), 0), "A");

  // The items come back in swapped order. Matching by position would name tab 0 "Second"; matching
  // by the ids stored when the pages were attached names it "First".
  NavMenuProps relabelled{{item("b", "Second"), item("a", "First")}, std::nullopt};
  update_piece(backend_, labels.get(), "zun.nav_menu",
               NavMenuUpdate{NavMenuUpdate::Items{relabelled}}, std::nullopt);
  EXPECT_EQ(tab_title(container.get(), 0), "First") << "the page with id a";
  EXPECT_EQ(tab_title(container.get(), 1), "Second") << "the page with id b";
}

TEST_F(Nav, PageOrderSkipsIndexesOutsideThePageList) {
  GRef<GtkWidget> container = tabs();
  std::vector<GRef<GtkWidget>> pages;
  for (std::uint64_t i = 0; i < 3; ++i) {
    pages.push_back(page("", 31 + i));
    attach_child(container.get(), pages.back().get(), i + 1);
  }
  // Each entry is an index into the current page list. With three pages 7 names nothing and is
  // skipped, so {2, 7, 0, 1} acts as 2, 0, 1: the third page comes first, then the first and the
  // second.
  update_piece(backend_, container.get(), "zun.nav", NavUpdate{NavUpdate::PageOrder{{2, 7, 0, 1}}},
               std::nullopt);
  const std::shared_ptr<NavContainerRecord> record = nav_container(container.get());
  ASSERT_EQ(record->pages.size(), 3u);
  const std::vector<GtkWidget*> expected{pages[2].get(), pages[0].get(), pages[1].get()};
  // The record's page list and the tab view have to agree after the reorder, as later indexes are
  // looked up in these pages.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(record->pages[k].child.get(), expected[k]) << k;
    EXPECT_EQ(tab_child(container.get(), k), expected[k]) << k;
  }
  EXPECT_TRUE(events_.empty()) << "the backend's reorder is not reported as a move";

  // This update changes the visibility of the tab bar: false hides it and true brings it back.
  update_piece(backend_, container.get(), "zun.nav", NavTabsUpdate{false}, std::nullopt);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(record->tabs.tab_bar.get())));
  update_piece(backend_, container.get(), "zun.nav", NavTabsUpdate{true}, std::nullopt);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(record->tabs.tab_bar.get())));
}

// Pages need their size to lay out their content, so one in a tab that has not been shown yet has
// to hear it as well.
TEST_F(Nav, TabPagesAreToldTheirSize) {
  GRef<GtkWidget> container = tabs();
  GRef<GtkWidget> first = page("", 31);
  GRef<GtkWidget> second = page("", 32);
  attach_child(container.get(), first.get(), 1);
  attach_child(container.get(), second.get(), 2);
  show(container.get(), 600, 400);
  AdwTabView* view = tab_view_of(container.get());
  const auto reported = [&](std::uint64_t node) {
    return wait_until([&] {
      // The view's size is read again on each try, as its allocation can still change while the
      // test waits for the report.
      const int width = gtk_widget_get_width(GTK_WIDGET(view));
      const int height = gtk_widget_get_height(GTK_WIDGET(view));
      for (const auto& [n, size] : events_of<SizeChanged>()) {
        if (n == node && size == SizeChanged{double(width), double(height)}) return true;
      }
      return false;
    });
  };
  EXPECT_TRUE(reported(31));
  EXPECT_TRUE(reported(32)) << "a page in a tab not shown is told the tab view's size too";
  // Looks at all reports so far, not just the matching ones: a size of zero, as from a page
  // without an allocation, must not have been sent.
  for (const auto& [n, size] : events_of<SizeChanged>()) {
    EXPECT_GT(size.width, 0.0);
    EXPECT_GT(size.height, 0.0);
  }
}

// --- view stacks ---

class NavStack : public Nav {
 protected:
  void SetUp() override {
    // The base setup has to run first, since make() depends on what it prepares.
    Nav::SetUp();
    NavProps props;
    // The style selects the view stack; the rest of the props stay at their defaults.
    props.style = NavStyle::ViewStack;
    stack_widget = make("zun.nav", props, kNavNode);
    stack = nav_container(stack_widget.get())->stack.stack.get();
  }
  GRef<GtkWidget> stack_widget;
  // Borrowed from the container's record and valid while stack_widget holds the container.
  AdwViewStack* stack = nullptr;
};

// Pages are named "p" and their attach index. The menu is p0, and page pN belongs to the menu item
// at N - 1, both for its title and for the index in its selection event.
TEST_F(NavStack, PagesAreNamedByPositionAndSwitchingReportsTheirIndex) {
  // Page icons are symbolic icons generated from vector images into a cache of the test's own.
  zun::testing::ScratchDir scratch;
  // The variables have to be in place before the menu and pages are attached, as icons are
  // generated into this cache then. Declared after the directory, env is destroyed before it.
  zun::testing::ScopedEnv env;
  env.set("XDG_CACHE_HOME", (scratch / "cache").string())
      .set("ZUN_VECTOR_SVG_ROOT", scratch.dir("vectors").string());
  scratch.file("vectors/list-add.svg",
               R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
               R"(<rect width="8" height="8"/></svg>)");
  std::vector<NavMenuItem> items{item("a", "A"), item("b", "B"), item("c", "C"), item("d", "D")};
  items[0].icon = "list-add";
  // No vector image with this name is put into the scratch directory, so this item has an icon
  // name that leads nowhere, unlike items c and d, which have none.
  items[1].icon = "no-such-icon-anywhere";
  GRef<GtkWidget> labels = menu(items);
  attach_child(stack_widget.get(), labels.get(), 0);
  GtkWidget* p0 = adw_view_stack_get_child_by_name(stack, "p0");
  ASSERT_NE(p0, nullptr);
  EXPECT_EQ(gtk_widget_get_first_child(p0), labels.get());
  // The menu's wrapper is hidden, and so is its stack page. The page flag is what keeps a view
  // switcher from offering a button for it.
  EXPECT_FALSE(gtk_widget_get_visible(p0));
  EXPECT_FALSE(adw_view_stack_page_get_visible(adw_view_stack_get_page(stack, p0)));

  std::vector<GRef<GtkWidget>> pages;
  for (std::uint64_t i = 0; i < 4; ++i) {
    pages.push_back(page("", 31 + i));
    attach_child(stack_widget.get(), pages.back().get(), i + 1);
  }
  // The first real page becomes the visible one, although the menu's wrapper p0 was added before
  // it.
  EXPECT_STREQ(adw_view_stack_get_visible_child_name(stack), "p1");
  GtkWidget* p3 = adw_view_stack_get_child_by_name(stack, "p3");
  ASSERT_NE(p3, nullptr);
  // p3 is the third page, so it takes the title of item 2.
  EXPECT_STREQ(adw_view_stack_page_get_title(adw_view_stack_get_page(stack, p3)), "C");
  const auto icon = [this](const char* name) {
    const char* icon_name = adw_view_stack_page_get_icon_name(
        adw_view_stack_get_page(stack, adw_view_stack_get_child_by_name(stack, name)));
    // A missing icon name comes back as null, which must not be turned into a std::string.
    return icon_name != nullptr ? std::optional<std::string>(icon_name) : std::nullopt;
  };
  EXPECT_EQ(icon("p1"), "list-add-symbolic") << "the symbolic icon of the item's vector image";
  EXPECT_EQ(icon("p2"), "zun-blank-symbolic") << "an icon without a vector image: the blank one";
  EXPECT_EQ(icon("p3"), "zun-blank-symbolic") << "no icon: the blank one, for an even switcher";
  EXPECT_TRUE(events_.empty());

  // Odd names as well, to run the name check through a real stack.
  for (const char* name : {"p+2", "p+2x", "p99999999999999999999"})
    adw_view_stack_add_named(stack, gtk_label_new(name), name);
  struct Case {
    const char* name;
    // The index the selection event should carry; nullopt means that switching to this name sends
    // no event.
    std::optional<std::int64_t> index;
  };
  // The index is the number after "p" minus one: p4 gives 3, and "p+2" is read as 2 and gives 1.
  // No event comes for p0, which is the menu, for "p+2x" with its trailing letter, or for the last
  // name, whose number does not fit in 64 bits.
  for (const Case& c : {Case{"p4", 3}, Case{"p0", std::nullopt}, Case{"p+2x", std::nullopt},
                        Case{"p+2", 1}, Case{"p99999999999999999999", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // Cleared in each round, so that an expected empty list is not spoilt by the switch before it.
    take_events();
    adw_view_stack_set_visible_child_name(stack, c.name);
    std::vector<std::pair<std::uint64_t, Selected>> expected;
    if (c.index) expected.push_back({kMenuNode, Selected{*c.index}});
    EXPECT_EQ(events_of<Selected>(), expected);
  }

  // Commands switch without a report; a page that does not exist changes nothing.
  take_events();
  // The command counts pages from zero, so 1 selects p2.
  apply_nav_command(stack_widget.get(), NavUpdate{NavUpdate::SelectPage{1}});
  EXPECT_STREQ(adw_view_stack_get_visible_child_name(stack), "p2");
  apply_nav_command(stack_widget.get(), NavUpdate{NavUpdate::SelectPage{40}});
  EXPECT_STREQ(adw_view_stack_get_visible_child_name(stack), "p2");
  // The middle column belongs to column containers, so a stack takes this command without a change
  // or an event.
  apply_nav_command(stack_widget.get(), NavUpdate{NavUpdate::MiddleShown{true}});
  EXPECT_TRUE(events_.empty());
}

TEST_F(NavStack, RelabellingRetitlesPagesByPosition) {
  GRef<GtkWidget> labels = menu({item("a", "A"), item("b", "B")});
  attach_child(stack_widget.get(), labels.get(), 0);
  GRef<GtkWidget> first = page("", 31);
  GRef<GtkWidget> second = page("", 32);
  attach_child(stack_widget.get(), first.get(), 1);
  attach_child(stack_widget.get(), second.get(), 2);
  // The same swap of items as in the tab test, with the opposite outcome: a stack page takes the
  // item at its own position, so p1 becomes "Second" although it was attached under item a.
  update_piece(backend_, labels.get(), "zun.nav_menu",
               NavMenuUpdate{NavMenuUpdate::Items{
                   NavMenuProps{{item("b", "Second"), item("a", "First")}, std::nullopt}}},
               std::nullopt);
  const auto title = [this](const char* name) {
    return std::string(adw_view_stack_page_get_title(
        adw_view_stack_get_page(stack, adw_view_stack_get_child_by_name(stack, name))));
  };
  EXPECT_EQ(title("p1"), "Second");
  EXPECT_EQ(title("p2"), "First");

  // Pages and the menu leave the stack with their wrappers.
  detach_child(stack_widget.get(), first.get());
  // The wrapper that carried the name p1 is gone from the stack, and the page itself has no parent
  // left, so it could be attached elsewhere.
  EXPECT_EQ(adw_view_stack_get_child_by_name(stack, "p1"), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(first.get()), nullptr);
  EXPECT_EQ(nav_container(stack_widget.get())->pages.size(), 1u);
  // The menu's wrapper p0 goes the same way as a page's.
  detach_child(stack_widget.get(), labels.get());
  EXPECT_EQ(adw_view_stack_get_child_by_name(stack, "p0"), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(labels.get()), nullptr);
  EXPECT_TRUE(events_.empty());
}

TEST_F(NavStack, AMenuInsideColumnsInsideTheStackTitlesTheStack) {
  // Default props make this a column container, with node 11 to keep it apart from the stack
  // around it.
  GRef<GtkWidget> columns = make("zun.nav", NavProps{}, 11);
  GRef<GtkWidget> own_menu = menu({item("x", "Hidden")});
  attach_child(stack_widget.get(), own_menu.get(), 0);
  attach_child(stack_widget.get(), columns.get(), 1);
  GtkWidget* p1 = adw_view_stack_get_child_by_name(stack, "p1");
  // Until an inner menu exists, the stack's own menu titles the page that holds the columns.
  EXPECT_STREQ(adw_view_stack_page_get_title(adw_view_stack_get_page(stack, p1)), "Hidden");
  // Node 21 differs from kMenuNode, so the check of the selection target can tell the two menus
  // apart.
  GRef<GtkWidget> inner_menu =
      make("zun.nav_menu", NavMenuProps{{item("m", "Mail")}, std::nullopt}, 21);
  attach_child(columns.get(), inner_menu.get(), 0);
  EXPECT_STREQ(adw_view_stack_page_get_title(adw_view_stack_get_page(stack, p1)), "Mail");
  // The inner menu has taken over the role of the stack's menu: selections made in the stack are
  // now aimed at node 21.
  EXPECT_EQ(*nav_container(stack_widget.get())->stack.selection_target, 21u);
}

// --- columns ---

TEST_F(Nav, ColumnsPlaceTheMiddleDividerAtItsWidth) {
  struct Case {
    const char* name;
    std::optional<double> middle_width;
    bool middle_visible;
    // The position is where the inner divider stands, and the request is the minimum width asked
    // for by the middle cell.
    int position, request;
    bool shown;
  };
  // Without a middle width the divider falls back to 300 and the column stays hidden even if
  // marked visible. The minimum is the smaller of the width and 220: 180 gives 180 and 300 gives
  // 220. A hidden column keeps both its position and its minimum.
  for (const Case& c : {Case{"no middle width", std::nullopt, true, 300, 0, false},
                        Case{"180 shown", 180.0, true, 180, 180, true},
                        Case{"300 hidden", 300.0, false, 300, 220, false}}) {
    SCOPED_TRACE(c.name);
    NavProps props;
    props.middle_width = c.middle_width;
    props.middle_visible = c.middle_visible;
    GRef<GtkWidget> columns = make("zun.nav", props, kNavNode);
    // A reference into the record, which relies on the container keeping its record for as long as
    // columns holds the widget.
    const NavColumnsParts& parts = nav_container(columns.get())->columns;
    EXPECT_EQ(gtk_paned_get_position(parts.inner.get()), c.position);
    // The sidebar divider starts at 240 and the sidebar asks for at least 160, whatever the middle
    // column is given.
    EXPECT_EQ(gtk_paned_get_position(parts.outer.get()), 240);
    EXPECT_EQ(gtk_widget_get_visible(parts.cells[1].get()), c.shown);
    int width = -1;
    gtk_widget_get_size_request(parts.cells[1].get(), &width, nullptr);
    EXPECT_EQ(width, c.request);
    gtk_widget_get_size_request(parts.cells[0].get(), &width, nullptr);
    EXPECT_EQ(width, 160);
    EXPECT_TRUE(gtk_widget_has_css_class(parts.cells[0].get(), "sidebar-pane"));
  }
}

// Columns with one sidebar page (node 41) and one content page (node 42). There is no menu, yet
// the pages start at index 1, as index 0 is the menu's place.
class NavColumns : public Nav {
 protected:
  void SetUp() override {
    Nav::SetUp();
    columns = make("zun.nav", NavProps{}, kNavNode);
    record = nav_container(columns.get());
    sidebar_page = page("Mailboxes", 41, ColumnSlot::Sidebar);
    content_page = page("Message", 42);
    attach_child(columns.get(), sidebar_page.get(), 1);
    attach_child(columns.get(), content_page.get(), 2);
  }

  // Waits for a size report of the node with that width.
  bool size_reported(std::uint64_t node, double width) {
    // The width has to match exactly, while any positive height will do. Older events count too,
    // so a test calls take_events() first when the same width may have been reported before.
    return wait_until([&] {
      for (const auto& [n, size] : events_of<SizeChanged>()) {
        if (n == node && size.width == width && size.height > 0) return true;
      }
      return false;
    });
  }

  GRef<GtkWidget> columns;
  std::shared_ptr<NavContainerRecord> record;
  GRef<GtkWidget> sidebar_page;
  GRef<GtkWidget> content_page;
};

TEST_F(NavColumns, PagesLandInTheirColumns) {
  EXPECT_EQ(gtk_widget_get_parent(sidebar_page.get()), record->columns.cells[0].get());
  EXPECT_EQ(gtk_widget_get_parent(content_page.get()), record->columns.cells[2].get());
  // Made directly and not as a "zun.nav_page", so nothing has recorded a column slot for it.
  GRef<GtkWidget> unslotted =
      GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(zun_layout_fixed_new())));
  attach_child(columns.get(), unslotted.get(), 3);
  EXPECT_EQ(gtk_widget_get_parent(unslotted.get()), record->columns.cells[2].get())
      << "a page without a slot lands in the content column";
  // The lookup gives the node ids of the pages in one column, here the sidebar's single page.
  EXPECT_EQ(column_page_nodes(columns.get(), ColumnSlot::Sidebar), std::vector<std::uint64_t>{41});
  detach_child(columns.get(), unslotted.get());
  EXPECT_EQ(gtk_widget_get_parent(unslotted.get()), nullptr);
  EXPECT_EQ(record->pages.size(), 2u);
}

TEST_F(NavColumns, TheSidebarTogglesAwayAndBackAtItsWidth) {
  show(columns.get(), 1000, 600);
  ASSERT_TRUE(size_reported(41, 240));
  // The window is 1000 wide: 240 for the sidebar and 1 for the divider leave 759 for the content.
  ASSERT_TRUE(size_reported(42, 1000 - 241));

  // The queue is emptied before each toggle, so the waits that follow can be met only by reports
  // sent after it. The second toggle needs this most, as it expects 240 and 759 again.
  take_events();
  ASSERT_TRUE(toggle_sidebar(columns.get()));
  EXPECT_FALSE(gtk_widget_get_visible(record->columns.cells[0].get()));
  ASSERT_TRUE(size_reported(42, 1000)) << "the content takes the whole width";

  take_events();
  // The same toggle through the backend, which takes a retained handle where the free function
  // takes the widget.
  ASSERT_TRUE(backend_.toggle_sidebar(retain_widget(columns.get())));
  EXPECT_TRUE(gtk_widget_get_visible(record->columns.cells[0].get()));
  EXPECT_EQ(gtk_paned_get_position(record->columns.outer.get()), 240);
  ASSERT_TRUE(size_reported(41, 240));
  ASSERT_TRUE(size_reported(42, 1000 - 241));

  // The result tells whether there was a sidebar to toggle: false for a container of another kind
  // and for a widget that is no container at all.
  GRef<GtkWidget> other = tabs();
  EXPECT_FALSE(toggle_sidebar(other.get()));
  GRef<GtkWidget> label = GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_label_new(""))));
  EXPECT_FALSE(toggle_sidebar(label.get()));
}

TEST_F(NavColumns, TheSidebarDividerKeepsItsLimits) {
  show(columns.get(), 1000, 600);
  GtkPaned* outer = record->columns.outer.get();
  gtk_paned_set_position(outer, 450);
  // 450 is above the sidebar's maximum of 400. The position is corrected afterwards and not within
  // the call that sets it, hence the wait.
  EXPECT_TRUE(wait_until([outer] { return gtk_paned_get_position(outer) == 400; }));

  gtk_paned_set_position(outer, 150);
  EXPECT_EQ(gtk_paned_get_position(outer), 150);
  // The remembered width is still the initial 240, so the position corrected to 400 has not
  // replaced it either.
  EXPECT_EQ(record->columns.sidebar_width, 240) << "a position below 160 is not remembered";

  // 320 lies between 160 and 400, so it becomes the remembered width, and hiding and showing the
  // sidebar comes back to it.
  gtk_paned_set_position(outer, 320);
  EXPECT_EQ(record->columns.sidebar_width, 320);
  ASSERT_TRUE(toggle_sidebar(columns.get()));
  ASSERT_TRUE(toggle_sidebar(columns.get()));
  EXPECT_EQ(gtk_paned_get_position(outer), 320) << "shown again at its remembered width";
}

// A spacer beside the columns sets their width without resizing the window: in 1000, a spacer of
// 700 leaves 300 and one of 100 leaves 900.
TEST_F(NavColumns, TheSidebarGivesWayWhileTheContainerIsTooNarrow) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* spacer = gtk_label_new("");
  gtk_widget_set_size_request(spacer, 700, -1);
  // The columns have to expand, or they would not take up the room the spacer leaves.
  gtk_widget_set_hexpand(columns.get(), TRUE);
  gtk_box_append(GTK_BOX(box), spacer);
  gtk_box_append(GTK_BOX(box), columns.get());
  show(box, 1000, 600);
  GtkWidget* sidebar = record->columns.cells[0].get();
  EXPECT_TRUE(wait_until([sidebar] { return !gtk_widget_get_visible(sidebar); }));
  // With the sidebar gone the content has the whole 300 of the container.
  ASSERT_TRUE(size_reported(42, 300));

  gtk_widget_set_size_request(spacer, 100, -1);
  EXPECT_TRUE(wait_until([sidebar] { return gtk_widget_get_visible(sidebar); }));

  // Hidden by the user, it stays hidden however wide the container gets again.
  ASSERT_TRUE(toggle_sidebar(columns.get()));
  // 300 was already reported earlier in this test, so the old reports have to go before waiting
  // for it again.
  take_events();
  gtk_widget_set_size_request(spacer, 700, -1);
  ASSERT_TRUE(size_reported(42, 300));
  gtk_widget_set_size_request(spacer, 100, -1);
  // Waiting for the 900 report makes sure the wide layout has been handled before the sidebar is
  // checked, so that it had its chance to come back.
  ASSERT_TRUE(size_reported(42, 900));
  EXPECT_FALSE(gtk_widget_get_visible(sidebar));

  // Shown by the user in a narrow container, it stays until the container narrows again.
  gtk_widget_set_size_request(spacer, 700, -1);
  ASSERT_TRUE(size_reported(42, 300));
  ASSERT_TRUE(toggle_sidebar(columns.get()));
  EXPECT_TRUE(gtk_widget_get_visible(sidebar));
}

TEST_F(Nav, TheMiddleDividerKeepsItsLimitsWhileTheColumnShows) {
  NavProps props;
  props.middle_width = 250.0;
  props.middle_visible = true;
  GRef<GtkWidget> three = make("zun.nav", props, kNavNode);
  // Wide enough that the limits of the column decide the divider's position, and not a lack of
  // room.
  show(three.get(), 1400, 500);
  const NavColumnsParts& parts = nav_container(three.get())->columns;
  GtkPaned* inner = parts.inner.get();
  gtk_paned_set_position(inner, 700);
  // 700 is above the middle column's maximum of 560, and as with the sidebar the correction comes
  // after the call.
  EXPECT_TRUE(wait_until([inner] { return gtk_paned_get_position(inner) == 560; }));
  gtk_paned_set_position(inner, 200);
  // Still the width from the props: neither the position corrected to 560 nor the 200 set now has
  // been stored.
  EXPECT_EQ(parts.middle_width, 250) << "below the column's minimum of 220";
  // 330 is between 220 and 560, so it is remembered.
  gtk_paned_set_position(inner, 330);
  EXPECT_EQ(parts.middle_width, 330);
}

TEST_F(NavColumns, TheMiddleColumnFollowsItsCommand) {
  // A width alone does not show the column: middle_visible is left at its default, and the column
  // starts hidden.
  NavProps props;
  props.middle_width = 250.0;
  GRef<GtkWidget> three = make("zun.nav", props, kNavNode);
  const NavColumnsParts& parts = nav_container(three.get())->columns;
  EXPECT_FALSE(gtk_widget_get_visible(parts.cells[1].get()));
  // Moving the divider while the column is hidden must not count as a new width. When the column
  // is shown, the divider has to return to 250 and not stay at 500.
  gtk_paned_set_position(parts.inner.get(), 500);
  update_piece(backend_, three.get(), "zun.nav", NavUpdate{NavUpdate::MiddleShown{true}},
               std::nullopt);
  EXPECT_TRUE(gtk_widget_get_visible(parts.cells[1].get()));
  EXPECT_EQ(gtk_paned_get_position(parts.inner.get()), 250);
  update_piece(backend_, three.get(), "zun.nav", NavUpdate{NavUpdate::MiddleShown{false}},
               std::nullopt);
  EXPECT_FALSE(gtk_widget_get_visible(parts.cells[1].get()));
  // Page selection and tab bar visibility mean nothing to columns. Both updates have to pass
  // without an event.
  update_piece(backend_, three.get(), "zun.nav", NavUpdate{NavUpdate::SelectPage{0}}, std::nullopt);
  update_piece(backend_, three.get(), "zun.nav", NavTabsUpdate{false}, std::nullopt);
  EXPECT_TRUE(events_.empty());
}

// --- navigation menus ---

GtkListBox* list_box_of(GtkWidget* menu) {
  // A menu widget is a scrolled window, and content_widget() gives the list box inside it.
  return GTK_LIST_BOX(content_widget(menu));
}

GtkWidget* row_child(GtkWidget* menu, int index) {
  // The row has to exist, as its child is asked for without a null check.
  return gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(list_box_of(menu), index));
}

std::vector<std::string> label_texts(GtkWidget* box) {
  std::vector<std::string> texts;
  for (GtkWidget* c : testing::children_of(box)) {
    // Looks at direct children only, in their order in the box, and passes over icons and other
    // widgets.
    if (GTK_IS_LABEL(c)) texts.push_back(gtk_label_get_label(GTK_LABEL(c)));
  }
  return texts;
}

std::vector<zun_core::menu::MenuEntry> one_entry_menu() {
  zun_core::menu::MenuEntry::Item entry;
  entry.title = "Rename";
  entry.action_id = 7;
  // A single entry is enough: the test that uses it checks that the row gets a popover, not what
  // the popover does.
  return {zun_core::menu::MenuEntry::item(entry)};
}

TEST_F(Nav, MenuRowsShowIconsTrailingTextsHeadingsAndRowMenus) {
  NavMenuItem counted = item("inbox", "Inbox");
  counted.trailing_text = "12";
  counted.heading = "Mail";
  counted.row_menu = one_entry_menu();
  NavMenuItem plain = item("sent", "Sent");
  GRef<GtkWidget> widget =
      make("zun.nav_menu", NavMenuProps{{counted, plain}, std::uint64_t{1}}, kMenuNode);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(widget.get()));
  GtkListBox* list = list_box_of(widget.get());
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(list), "navigation-sidebar"));
  EXPECT_EQ(nav_menu_item_count(widget.get()), 2u);

  GtkWidget* first = row_child(widget.get(), 0);
  ASSERT_TRUE(GTK_IS_BOX(first));
  // Trailing text turns the row's child into a box with two labels. The heading is not among them,
  // as it becomes the row's header.
  EXPECT_EQ(label_texts(first), (std::vector<std::string>{"Inbox", "12"}));
  GtkWidget* trailing = testing::children_of(first).at(1);
  EXPECT_TRUE(gtk_widget_has_css_class(trailing, "dim-label"));
  EXPECT_TRUE(gtk_widget_has_css_class(trailing, "numeric"));
  // A row with nothing but a title has a bare label as its child. This difference decides later
  // whether an update can be made in place.
  ASSERT_TRUE(GTK_IS_LABEL(row_child(widget.get(), 1)));

  show(widget.get());
  EXPECT_NE(gtk_list_box_row_get_header(gtk_list_box_get_row_at_index(list, 0)), nullptr);
  EXPECT_EQ(gtk_list_box_row_get_header(gtk_list_box_get_row_at_index(list, 1)), nullptr);
  // The popovers are kept in a table under the list box, and just the first item has a menu, so
  // one is expected.
  auto popovers = widget_table_get(menu_group().row_popovers, GTK_WIDGET(list));
  ASSERT_TRUE(popovers);
  EXPECT_EQ(popovers->size(), 1u);

  EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 1);
  EXPECT_TRUE(events_.empty()) << "the selection the props name is not reported";
}

TEST_F(Nav, MenuUpdatesChangeRowsInPlaceOrRebuildAndReselect) {
  NavMenuItem counted = item("inbox", "Inbox");
  counted.trailing_text = "12";
  GRef<GtkWidget> widget = menu({counted, item("sent", "Sent"), item("bin", "Bin")});
  GtkListBox* list = list_box_of(widget.get());
  // The row pointers are kept to tell the two kinds of update apart: the same pointer means
  // changed in place, another one means the row was built anew.
  GtkListBoxRow* row0 = gtk_list_box_get_row_at_index(list, 0);
  GtkListBoxRow* row1 = gtk_list_box_get_row_at_index(list, 1);

  counted.trailing_text = "13";
  NavMenuProps changed{{counted, item("sent", "Outbox"), item("bin", "Bin")}, std::nullopt};
  // The update carries the whole new menu and the indexes of the rows that differ, here 0 and 1.
  // Both rows keep their shape, a box and a bare label, so changing texts is enough.
  update_piece(backend_, widget.get(), "zun.nav_menu",
               NavMenuUpdate{NavMenuUpdate::ChangedRows{changed, {0, 1}}}, std::nullopt);
  EXPECT_EQ(gtk_list_box_get_row_at_index(list, 0), row0) << "updated in place";
  EXPECT_EQ(gtk_list_box_get_row_at_index(list, 1), row1);
  EXPECT_EQ(label_texts(row_child(widget.get(), 0)), (std::vector<std::string>{"Inbox", "13"}));
  EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(row_child(widget.get(), 1))), "Outbox");

  // A label row that now needs a box cannot change in place: the menu is rebuilt and its
  // selection set again, unreported.
  NavMenuItem boxed = item("sent", "Outbox");
  boxed.trailing_text = "1";
  NavMenuProps rebuilt{{counted, boxed, item("bin", "Bin")}, std::uint64_t{2}};
  update_piece(backend_, widget.get(), "zun.nav_menu",
               NavMenuUpdate{NavMenuUpdate::ChangedRows{rebuilt, {1}}}, std::nullopt);
  EXPECT_NE(gtk_list_box_get_row_at_index(list, 1), row1);
  EXPECT_TRUE(GTK_IS_BOX(row_child(widget.get(), 1)));
  // The selection comes from the new props, which name row 2. Rebuilding drops the old rows, so it
  // has to be applied after them.
  EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 2);

  // A whole new menu, one row shorter, without a selection.
  update_piece(backend_, widget.get(), "zun.nav_menu",
               NavMenuUpdate{NavMenuUpdate::Items{{{counted, boxed}, std::nullopt}}}, std::nullopt);
  // Two items leave rows 0 and 1, and a null row at 2 shows that the old third one is gone.
  EXPECT_EQ(gtk_list_box_get_row_at_index(list, 2), nullptr);
  // Without a selection in the props none is carried over from the menu before, although row 2 had
  // been selected.
  EXPECT_EQ(gtk_list_box_get_selected_row(list), nullptr);
  EXPECT_EQ(nav_menu_item_count(widget.get()), 2u);
  EXPECT_TRUE(events_.empty());
}

// Selecting through the list box stands for the user, while the update and select_nav_menu_row()
// stand for the framework.
TEST_F(Nav, AUserSelectionOfAMenuRowSendsOneEvent) {
  GRef<GtkWidget> widget = menu({item("a", "A"), item("b", "B")});
  GtkListBox* list = list_box_of(widget.get());
  gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, 1));
  // The row is already selected, so this changes nothing and must not add a second event.
  gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, 1));
  EXPECT_EQ(events_of<Selected>(),
            (std::vector<std::pair<std::uint64_t, Selected>>{{kMenuNode, Selected{1}}}));

  take_events();
  update_piece(backend_, widget.get(), "zun.nav_menu", NavMenuUpdate{NavMenuUpdate::Selection{0}},
               std::nullopt);
  EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 0);
  // With two rows, 5 is out of range. That clears the selection instead of keeping row 0.
  select_nav_menu_row(widget.get(), 5);
  EXPECT_EQ(gtk_list_box_get_selected_row(list), nullptr) << "no such row: none";
  // A row is selected first so that the nullopt after it has something to clear.
  select_nav_menu_row(widget.get(), 1);
  select_nav_menu_row(widget.get(), std::nullopt);
  EXPECT_EQ(gtk_list_box_get_selected_row(list), nullptr);
  EXPECT_TRUE(events_.empty()) << "the framework's selections are not reported";

  // Reporting has to work again after the silent changes: whatever held events back during them
  // must not stay in force.
  gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, 0));
  EXPECT_EQ(events_of<Selected>(),
            (std::vector<std::pair<std::uint64_t, Selected>>{{kMenuNode, Selected{0}}}));
}

// Props travel as std::any, so a wrong type shows up at run time. A container falls back to
// default props, which give columns with the divider at 300; a menu becomes a label with its kind
// name.
TEST_F(Nav, PropsOfAnotherTypeGiveDefaultsOrThePlaceholder) {
  GRef<GtkWidget> columns = make("zun.nav", std::string("not nav props"), kNavNode);
  ASSERT_TRUE(nav_container(columns.get()));
  EXPECT_EQ(nav_container(columns.get())->kind, NavContainerKind::Columns);
  EXPECT_EQ(gtk_paned_get_position(nav_container(columns.get())->columns.inner.get()), 300);
  GRef<GtkWidget> placeholder = make("zun.nav_menu", std::string("not menu props"), kMenuNode);
  ASSERT_TRUE(GTK_IS_LABEL(placeholder.get()));
  EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(placeholder.get())), "⟨zun.nav_menu⟩");
}

// --- real clicks ---

// The descendants of the widget whose type has that name and that are mapped, left to right.
std::vector<GtkWidget*> mapped_of_type(GtkWidget* root, const char* type_name) {
  std::vector<GtkWidget*> found;
  // Walks the tree with an explicit stack and starts with the root itself. The order of discovery
  // says nothing about the screen, which is why the result is sorted by x.
  std::vector<GtkWidget*> todo{root};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    // Types are compared by name because AdwTab and AdwViewSwitcherButton are private to
    // libadwaita and have no public type macro.
    if (std::string_view(G_OBJECT_TYPE_NAME(w)) == type_name && gtk_widget_get_mapped(w))
      found.push_back(w);
    for (GtkWidget* c : testing::children_of(w))
      todo.push_back(c);
  }
  const auto x_of = [root](GtkWidget* w) {
    graphene_point_t at = GRAPHENE_POINT_INIT(0.f, 0.f), out;
    // A widget whose position cannot be computed counts as x = 0 and so sorts to the left.
    return gtk_widget_compute_point(w, root, &at, &out) ? out.x : 0.f;
  };
  std::sort(found.begin(), found.end(),
            [&](GtkWidget* a, GtkWidget* b) { return x_of(a) < x_of(b); });
  return found;
}

// Moves the pointer to the widget's centre and clicks the primary button there, through XTest.
void click(GtkWindow* window, GtkWidget* widget) {
  const graphene_point_t centre = GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f,
                                                      gtk_widget_get_height(widget) / 2.0f);
  graphene_point_t at;
  // A failure here leaves this helper but not the calling test, which then runs into its own wait
  // for an effect of the click.
  ASSERT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(window), &centre, &at));
  double dx = 0.0, dy = 0.0;
  // The window's content may start inside its surface, for instance after a shadow. The pointer
  // position counts from the surface's corner, so this offset is added.
  gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
  // Needs the X11 backend, as xdotool finds the window by its X id.
  const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  testing::xdotool(fmt::format("mousemove --window {} {} {} click 1", xid,
                               static_cast<int>(at.x + dx), static_cast<int>(at.y + dy)));
}

// Presses the primary button on one widget's centre, moves the pointer in small steps to a point
// right of the other's centre and releases it there, through XTest.
void drag(GtkWindow* window, GtkWidget* from, GtkWidget* to) {
  const auto at = [window](GtkWidget* widget, float dx) {
    const graphene_point_t centre = GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f + dx,
                                                        gtk_widget_get_height(widget) / 2.0f);
    graphene_point_t point = GRAPHENE_POINT_INIT(0.f, 0.f);
    // EXPECT and not ASSERT, since the lambda returns a value. The test goes on after a failure,
    // so the point is initialised above.
    EXPECT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(window), &centre, &point));
    double sx = 0.0, sy = 0.0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    return std::pair<int, int>{static_cast<int>(point.x + sx), static_cast<int>(point.y + sy)};
  };
  const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  const auto [x0, y0] = at(from, 0.f);
  // A quarter of the width right of the centre is three quarters into the target: 150 in a tab of
  // 200. The dragged tab thus goes past the target and not just up to it.
  const auto [x1, y1] = at(to, gtk_widget_get_width(to) / 4.0f);
  testing::xdotool(fmt::format("mousemove --window {} {} {} mousedown 1", xid, x0, y0));
  for (int step = 1; step <= 10; ++step) {
    // Multiplying before dividing keeps the integer steps even and makes step 10 land exactly on
    // the end point. For a distance of 15, step 5 gives 7; dividing first would give 5.
    testing::xdotool(fmt::format("mousemove --sync --window {} {} {}", xid,
                                 x0 + (x1 - x0) * step / 10, y0 + (y1 - y0) * step / 10));
    // Each step is handled before the next, so that the tab follows the pointer.
    testing::wait_for([] { return !g_main_context_pending(nullptr); });
  }
  testing::xdotool("mouseup 1");
}

// A window on the child's own display showing the widget, once it is allocated.
GtkWindow* show_alone(GtkWidget* widget) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 800, 400);
  gtk_window_set_child(window, widget);
  gtk_window_present(window);
  // The click and drag helpers work from widget sizes, so the window is handed over once the
  // widget has one. The caller destroys the window.
  EXPECT_TRUE(testing::wait_for([widget] { return gtk_widget_get_width(widget) > 0; }));
  return window;
}

using NavInChild = zun::testing::ChildProcessTest;
TEST_F(NavInChild, ClickingATabShowsItAndItsCloseButtonAsksToClose) {
  // This fixture is not the widget fixture, so the test starts the toolkit and collects the events
  // itself.
  gtk_init();
  adw_init();
  std::vector<std::pair<std::uint64_t, NativeEvent>> events;
  // The handler holds a reference to the local vector, so it has to be removed before the test
  // returns.
  set_native_event_handler(
      [&](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  GtkBackend backend{register_renderers({})};
  NavProps props;
  props.tabs = NavTabOptions{};
  GRef<GtkWidget> container =
      GRef<GtkWidget>::adopt(create_widget(backend, "zun.nav", props, kNavNode));
  std::vector<NavMenuItem> items{item("a", "Alpha"), item("b", "Beta"), item("c", "Gamma"),
                                 item("d", "Delta")};
  GRef<GtkWidget> labels = GRef<GtkWidget>::adopt(
      create_widget(backend, "zun.nav_menu", NavMenuProps{items, std::nullopt}, kMenuNode));
  attach_child(container.get(), labels.get(), 0);
  std::vector<GRef<GtkWidget>> pages;
  for (std::uint64_t i = 0; i < 4; ++i) {
    pages.push_back(
        GRef<GtkWidget>::adopt(create_widget(backend, "zun.nav_page", NavPageProps{}, 31 + i)));
    attach_child(container.get(), pages.back().get(), i + 1);
  }
  GtkWindow* window = show_alone(container.get());
  AdwTabView* view = tab_view_of(container.get());
  GtkWidget* bar = GTK_WIDGET(nav_container(container.get())->tabs.tab_bar.get());
  std::vector<GtkWidget*> shown_tabs;
  // The tab widgets appear some time after the window does. Sorted left to right, their index
  // equals the tab position.
  ASSERT_TRUE(testing::wait_for([&] {
    shown_tabs = mapped_of_type(bar, "AdwTab");
    return shown_tabs.size() == 4;
  }));

  click(window, shown_tabs[2]);
  ASSERT_TRUE(testing::wait_for([&] {
    return std::find(events.begin(), events.end(),
                     std::pair<std::uint64_t, NativeEvent>{kMenuNode, Selected{2}}) != events.end();
  }));
  EXPECT_EQ(adw_tab_view_get_page_position(view, adw_tab_view_get_selected_page(view)), 2);
  EXPECT_TRUE(gtk_widget_get_mapped(pages[2].get())) << "its page shows";

  // The selected tab shows its close button.
  events.clear();
  std::vector<GtkWidget*> buttons;
  // The close button may exist before it can be seen, so hidden and fully transparent buttons are
  // left out until one shows.
  ASSERT_TRUE(testing::wait_for([&] {
    buttons.clear();
    for (GtkWidget* b : mapped_of_type(shown_tabs[2], "GtkButton")) {
      if (gtk_widget_get_child_visible(b) && gtk_widget_get_opacity(b) > 0.0) buttons.push_back(b);
    }
    return !buttons.empty();
  }));
  // The rightmost of the visible buttons is taken as the close button.
  click(window, buttons.back());
  const std::pair<std::uint64_t, NativeEvent> close{kNavNode,
                                                    ControlValue{"c", "zun:tab-close", 0.0}};
  ASSERT_TRUE(testing::wait_for(
      [&] { return std::find(events.begin(), events.end(), close) != events.end(); }));
  EXPECT_EQ(adw_tab_view_get_n_pages(view), 4) << "the tab stays until its page node goes";
  // The test plays the framework's part here: detaching the page is what closes the tab.
  detach_child(container.get(), pages[2].get());
  EXPECT_EQ(adw_tab_view_get_n_pages(view), 3);

  // Dragging the first tab past the third moves it there, as a request with its id.
  events.clear();
  // Waits until the closed tab's widget is gone and collects the others again, since the old list
  // still points to it.
  ASSERT_TRUE(testing::wait_for([&] {
    shown_tabs = mapped_of_type(bar, "AdwTab");
    return shown_tabs.size() == 3;
  }));
  // The tabs are now a, b and d. Dropping a beyond the centre of d makes it the last one, so the
  // move event carries position 2.0.
  drag(window, shown_tabs[0], shown_tabs[2]);
  const std::pair<std::uint64_t, NativeEvent> move{kNavNode,
                                                   ControlValue{"a", "zun:tab-move", 2.0}};
  EXPECT_TRUE(testing::wait_for(
      [&] { return std::find(events.begin(), events.end(), move) != events.end(); }));
  gtk_window_destroy(window);
  // The handler refers to the local events vector and must not outlive it.
  set_native_event_handler(nullptr);
}

TEST_F(NavInChild, TheViewSwitcherShowsTheStackPagesTitlesAndSwitchesOnAClick) {
  gtk_init();
  adw_init();
  std::vector<std::pair<std::uint64_t, NativeEvent>> events;
  // As in the tab test, the handler refers to a local vector and is removed at the end.
  set_native_event_handler(
      [&](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  GtkBackend backend{register_renderers({})};
  NavProps props;
  props.style = NavStyle::ViewStack;
  GRef<GtkWidget> container =
      GRef<GtkWidget>::adopt(create_widget(backend, "zun.nav", props, kNavNode));
  std::vector<NavMenuItem> items{item("a", "Alpha"), item("b", "Beta"), item("c", "Gamma")};
  GRef<GtkWidget> labels = GRef<GtkWidget>::adopt(
      create_widget(backend, "zun.nav_menu", NavMenuProps{items, std::nullopt}, kMenuNode));
  attach_child(container.get(), labels.get(), 0);
  std::vector<GRef<GtkWidget>> pages;
  for (std::uint64_t i = 0; i < 3; ++i) {
    pages.push_back(
        GRef<GtkWidget>::adopt(create_widget(backend, "zun.nav_page", NavPageProps{}, 31 + i)));
    attach_child(container.get(), pages.back().get(), i + 1);
  }
  GtkWindow* window = show_alone(container.get());
  std::vector<GtkWidget*> buttons;
  // Three buttons for three pages, although the stack holds a fourth child, the menu.
  ASSERT_TRUE(testing::wait_for([&] {
    buttons = mapped_of_type(container.get(), "AdwViewSwitcherButton");
    return buttons.size() == 3;
  })) << "the hidden menu page has no button";
  std::vector<std::string> shown;
  // Gathers all mapped labels, and the check below asks whether each title is among them, so a
  // button may hold more than one label.
  for (GtkWidget* b : buttons) {
    for (GtkWidget* label : mapped_of_type(b, "GtkLabel"))
      shown.push_back(gtk_label_get_label(GTK_LABEL(label)));
  }
  for (const char* title : {"Alpha", "Beta", "Gamma"})
    EXPECT_NE(std::find(shown.begin(), shown.end(), title), shown.end()) << title;

  click(window, buttons[2]);
  AdwViewStack* stack = nav_container(container.get())->stack.stack.get();
  // The third button leads to p3, as p0 is the menu, while the event that follows counts from zero
  // and carries 2.
  ASSERT_TRUE(testing::wait_for(
      [&] { return std::string_view(adw_view_stack_get_visible_child_name(stack)) == "p3"; }));
  EXPECT_TRUE(testing::wait_for([&] {
    return std::find(events.begin(), events.end(),
                     std::pair<std::uint64_t, NativeEvent>{kMenuNode, Selected{2}}) != events.end();
  }));
  gtk_window_destroy(window);
  // The events vector ends with this test, so the handler that writes to it is taken away first.
  set_native_event_handler(nullptr);
}

TEST(NavWithRealClicks, TabsAndViewSwitchers) {
  // Each test is started by name in a child process with its own display, and exit code 0 counts
  // as a pass. These names have to stay equal to those of the tests above. EXPECT lets the second
  // run even if the first fails.
  for (const char* test : {"NavInChild.ClickingATabShowsItAndItsCloseButtonAsksToClose",
                           "NavInChild.TheViewSwitcherShowsTheStackPagesTitlesAndSwitchesOnAClick"})
    EXPECT_EQ(testing::run_child_on_own_display(test), 0) << test;
}

}  // namespace
}  // namespace zun_toolkit_gtk
