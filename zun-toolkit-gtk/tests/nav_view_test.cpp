// Navigation views on real widgets: pages pushed by attaching them, the user's back and the
// framework's pop and pop blocked, page sizes, detaching, the idle answer while pages slide, and
// the real libadwaita widgets driven through an injected lookup.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/idle.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"
#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun_core::NativeEvent;
using zun_core::SizeChanged;
using zun_core::SystemBack;

// Containers in these tests use this node and pages use others, such as 31 to 33, so the node
// stored with an event tells whether the view or a page sent it.
constexpr std::uint64_t kNavNode = 10;

// Taking the member's own type lets a test write NavUpdate::Pop{} or NavUpdate::PopBlocked{true}
// at the call; the rest of the update keeps its defaults.
NavUpdate command(decltype(NavUpdate::change) change) {
  NavUpdate update;
  update.change = std::move(change);
  return update;
}

// The page object the container recorded for its page at that index.
GtkWidget* page_object(GtkWidget* container, std::size_t index) {
  // The index counts the container's page list, not the stack: a popped page stays listed until
  // its child is detached or removed. The pointer is borrowed, and at() throws for an index past
  // the list, which fails the test instead of reading beyond it.
  return GTK_WIDGET(nav_container(container)->pages.at(index).page.get());
}

// The back button the stand-in put into a page's header bar, if any.
GtkWidget* back_button(GtkWidget* page) {
  // Searches the whole subtree with an explicit stack instead of recursion. Children are pushed in
  // order and taken from the back, so the last child's subtree is searched first.
  std::vector<GtkWidget*> todo{page};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    // A button without an icon has a null icon name, and a string_view must not be built from
    // null, so that check has to come first.
    if (GTK_IS_BUTTON(w) && gtk_button_get_icon_name(GTK_BUTTON(w)) != nullptr &&
        std::string_view(gtk_button_get_icon_name(GTK_BUTTON(w))) == "go-previous-symbolic")
      return w;
    for (GtkWidget* c : testing::children_of(w))
      todo.push_back(c);
  }
  return nullptr;
}

// The pages the stand-in's stack holds.
std::size_t stack_pages(GtkWidget* view) {
  // Counts direct children, so a popped page that is still sliding out is included until the stack
  // drops it.
  return testing::children_of(view).size();
}

// Nullopt means the table has no entry for the child. The table holds weak references only, so a
// caller checks the returned reference as well; while held, it keeps the wrapper alive.
std::optional<GRef<GtkWidget>> wrapper_of(GtkWidget* child) {
  std::optional<WeakRef<GtkWidget>> wrapper = widget_table_get(nav_page_group().wrappers, child);
  if (!wrapper) return std::nullopt;
  return wrapper->upgrade();
}

// Each test builds its view through the backend and drives it with attach_child, detach_child and
// apply_nav_command, then compares the recorded events with the container's page list and the
// widgets.
class NavView : public testing::WidgetTest {
 protected:
  void TearDown() override {
    // TearDown also runs after a failed ASSERT has left the test body early, so an injected lookup
    // cannot leak into the next test.
    compat::set_symbol_lookup(nullptr);
    WidgetTest::TearDown();
  }
  // std::any keeps the exact type it is given, so the props have to be the struct for that kind:
  // NavProps for "zun.nav", NavPageProps for "zun.nav_page". The reference from create_widget is
  // adopted, not counted a second time.
  GRef<GtkWidget> make(std::string_view kind, std::any props, std::uint64_t node) {
    return GRef<GtkWidget>::adopt(create_widget(backend_, kind, props, node));
  }
  // The style has to be set explicitly; the tab test below leaves it alone and sets the tab
  // options instead.
  GRef<GtkWidget> view() {
    NavProps props;
    props.style = NavStyle::NavigationView;
    return make("zun.nav", props, kNavNode);
  }
  // The page is only created here. It enters a view when a test passes it to attach_child.
  GRef<GtkWidget> page(std::string title, std::uint64_t node) {
    return make("zun.nav_page", NavPageProps{std::move(title), ColumnSlot::Content}, node);
  }
  // A view with three pages attached, titled "Home", none and "Third" (nodes 31 to 33).
  GRef<GtkWidget> view_of_three() {
    GRef<GtkWidget> container = view();
    pages_ = {page("Home", 31), page("", 32), page("Third", 33)};
    // Attaching is what pushes, so the order matters: index 0 ends at the bottom and index 2,
    // "Third", is the visible page.
    for (std::size_t i = 0; i < pages_.size(); ++i)
      attach_child(container.get(), pages_[i].get(), i);
    return container;
  }
  // Runs the main loop until nothing is pending, so that deferred size reports have run.
  static void settle() {
    testing::wait_for([] { return !g_main_context_pending(nullptr); });
  }
  // Keeps the order of arrival, so back() is the latest report and a comparison with a whole list
  // also checks which page reported first.
  std::vector<std::pair<std::uint64_t, SizeChanged>> sizes() const {
    std::vector<std::pair<std::uint64_t, SizeChanged>> out;
    for (const Event& e : events_) {
      if (const auto* size = std::get_if<SizeChanged>(&e.second)) out.emplace_back(e.first, *size);
    }
    return out;
  }
  // Counts exact matches only: a back from another node or with another value is missed here,
  // which is why tests also look at the size or emptiness of events_.
  std::size_t backs() const {
    return static_cast<std::size_t>(
        std::count(events_.begin(), events_.end(), Event{kNavNode, NativeEvent{SystemBack{1}}}));
  }

  GtkBackend backend_{register_renderers({})};
  // Holds the page widgets beyond the test body, so they can still be inspected after being
  // detached. Declared after backend_, the references are released before the backend is
  // destroyed.
  std::vector<GRef<GtkWidget>> pages_;
};

TEST_F(NavView, TheFirstPageShowsAsItIsAndLaterOnesUnderAHeaderBarWithoutTitleButtons) {
  GRef<GtkWidget> container = view_of_three();
  std::shared_ptr<NavContainerRecord> record = nav_container(container.get());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->kind, NavContainerKind::NavigationView);
  std::optional<compat::NavigationView> navigation = compat::NavigationView::from(container.get());
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->is_native(), adw_get_minor_version() >= 4)
      << "the stand-in exactly where libadwaita lacks the navigation view";
  ASSERT_EQ(record->pages.size(), 3u);

  std::optional<compat::NavigationPage> first =
      compat::NavigationPage::from(page_object(container.get(), 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->child(), pages_[0].get()) << "no wrapper, no header bar";
  EXPECT_EQ(first->title(), "Home");
  EXPECT_FALSE(wrapper_of(pages_[0].get()));
  EXPECT_EQ(back_button(first->widget()), nullptr);

  // Pages above the first have two more layers: the page object holds a toolbar view, whose
  // content is the wrapper, whose child is the attached widget. Index 1 belongs to node 32 and
  // index 2 to node 33.
  for (std::size_t i : {1u, 2u}) {
    std::optional<compat::NavigationPage> later =
        compat::NavigationPage::from(page_object(container.get(), i));
    ASSERT_TRUE(later);
    std::optional<compat::ToolbarView> bars = compat::ToolbarView::from(later->child());
    ASSERT_TRUE(bars) << i;
    GtkWidget* header = gtk_widget_get_first_child(bars->widget());
    ASSERT_TRUE(ADW_IS_HEADER_BAR(header)) << i;
    EXPECT_FALSE(adw_header_bar_get_show_start_title_buttons(ADW_HEADER_BAR(header)));
    EXPECT_FALSE(adw_header_bar_get_show_end_title_buttons(ADW_HEADER_BAR(header)));
    std::optional<GRef<GtkWidget>> wrapper = wrapper_of(pages_[i].get());
    // Both levels are checked: the table entry must exist, and the wrapper it points to must still
    // be alive.
    ASSERT_TRUE(wrapper && *wrapper);
    EXPECT_EQ(bars->content(), wrapper->get());
    EXPECT_EQ(gtk_widget_get_parent(pages_[i].get()), wrapper->get());
    EXPECT_EQ(record->pages[i].node, 31 + i);
  }
  EXPECT_EQ(compat::NavigationPage::from(page_object(container.get(), 1))->title(), "Zun")
      << "a page without a title";
  EXPECT_EQ(compat::NavigationPage::from(page_object(container.get(), 2))->title(), "Third");
  EXPECT_EQ(navigation->visible_page()->widget(), page_object(container.get(), 2));
  EXPECT_TRUE(events_.empty()) << "the backend's own pushes send nothing";
}

TEST_F(NavView, TheBackButtonSendsOneSystemBackAndTheFrameworksPopNothing) {
  GRef<GtkWidget> container = view_of_three();
  compat::NavigationView navigation = *compat::NavigationView::from(container.get());
  GtkWidget* back = back_button(page_object(container.get(), 2));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(back));
  EXPECT_NE(back_button(page_object(container.get(), 1)), nullptr);

  // Emitting the signal runs the button's handler before this call returns, without a pointer or a
  // window, so the results can be checked on the next line.
  g_signal_emit_by_name(back, "clicked");
  EXPECT_EQ(backs(), 1u);
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_EQ(navigation.visible_page()->widget(), page_object(container.get(), 1));
  EXPECT_EQ(stack_pages(container.get()), 2u) << "an unmapped view slides nothing: gone at once";

  events_.clear();
  // The click left two pages, so this pop goes from index 1 to index 0. The framework asked for it
  // and needs no report back.
  apply_nav_command(container.get(), command(NavUpdate::Pop{}));
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(navigation.visible_page()->widget(), page_object(container.get(), 0));
  apply_nav_command(container.get(), command(NavUpdate::Pop{}));  // nothing left to pop
  EXPECT_EQ(navigation.visible_page()->widget(), page_object(container.get(), 0));
  EXPECT_EQ(stack_pages(container.get()), 1u);
  // Calls the view directly instead of sending a command: with one page left, pop() itself
  // refuses, returns false and emits nothing.
  EXPECT_FALSE(navigation.pop());
  EXPECT_TRUE(events_.empty());
}

TEST_F(NavView, PopBlockedHidesTheLastPagesBackButtonUntilItIsAllowedAgain) {
  GRef<GtkWidget> container = view_of_three();
  compat::NavigationView navigation = *compat::NavigationView::from(container.get());
  GtkWidget* back = back_button(page_object(container.get(), 2));
  ASSERT_NE(back, nullptr);

  // The block lands on the last page alone. Page 1 keeps its button, as the checks on both pages
  // show.
  apply_nav_command(container.get(), command(NavUpdate::PopBlocked{true}));
  EXPECT_FALSE(gtk_widget_get_visible(back));
  EXPECT_FALSE(compat::NavigationPage::from(page_object(container.get(), 2))->can_pop());
  EXPECT_TRUE(gtk_widget_get_visible(back_button(page_object(container.get(), 1))))
      << "only the last page";
  // A hidden button still emits a signal sent by hand, so this shows that the handler respects the
  // block itself and does not rely on the button being out of reach.
  g_signal_emit_by_name(back, "clicked");
  EXPECT_TRUE(events_.empty()) << "a blocked page does not go back";
  EXPECT_EQ(navigation.visible_page()->widget(), page_object(container.get(), 2));

  apply_nav_command(container.get(), command(NavUpdate::PopBlocked{false}));
  EXPECT_TRUE(gtk_widget_get_visible(back));
  // The same button and the same emission now go back, from index 2 to index 1. That page has to
  // stay visible through the commands below.
  g_signal_emit_by_name(back, "clicked");
  EXPECT_EQ(backs(), 1u);

  // Commands that do not apply: pop commands on a view without pages and on tabs, a page
  // selection on a navigation view.
  GRef<GtkWidget> empty = view();
  apply_nav_command(empty.get(), command(NavUpdate::PopBlocked{true}));
  apply_nav_command(empty.get(), command(NavUpdate::Pop{}));
  NavProps tab_props;
  // Setting the tab options gives the container a tab view, which has no stack of pages to pop;
  // its one tab must survive both commands.
  tab_props.tabs = NavTabOptions{};
  GRef<GtkWidget> tabs = make("zun.nav", tab_props, kNavNode);
  GRef<GtkWidget> tab_page = page("Tab", 41);
  attach_child(tabs.get(), tab_page.get(), 1);
  apply_nav_command(tabs.get(), command(NavUpdate::Pop{}));
  apply_nav_command(tabs.get(), command(NavUpdate::PopBlocked{true}));
  EXPECT_EQ(adw_tab_view_get_n_pages(nav_container(tabs.get())->tabs.tab_view.get()), 1);
  // Page 0 exists, so the selection is ignored because of the kind of container and not because of
  // a bad index.
  apply_nav_command(container.get(), command(NavUpdate::SelectPage{0}));
  EXPECT_EQ(navigation.visible_page()->widget(), page_object(container.get(), 1));
  EXPECT_EQ(backs(), 1u);
}

TEST_F(NavView, DetachingAPageTakesItsWrapperOutAndLeavesThePageUntilItIsPopped) {
  GRef<GtkWidget> container = view_of_three();
  compat::NavigationView navigation = *compat::NavigationView::from(container.get());
  // Detaching drops the page from the list, after which page_object would throw for index 2.
  // Retaining adds a reference of the test's own, so the object can still be checked once it has
  // been popped.
  GRef<GtkWidget> third = GRef<GtkWidget>::retain(page_object(container.get(), 2));

  // Detaching and popping are separate steps. The list shrinks from 3 to 2 at once and the child
  // loses its parent, while the stack keeps 3 pages, with the emptied one on top, until the pop.
  detach_child(container.get(), pages_[2].get());
  EXPECT_FALSE(wrapper_of(pages_[2].get()));
  EXPECT_EQ(gtk_widget_get_parent(pages_[2].get()), nullptr);
  EXPECT_EQ(nav_container(container.get())->pages.size(), 2u);
  EXPECT_EQ(navigation.visible_page()->widget(), third.get()) << "still shown";
  EXPECT_EQ(stack_pages(container.get()), 3u);
  apply_nav_command(container.get(), command(NavUpdate::Pop{}));
  EXPECT_EQ(stack_pages(container.get()), 2u);
  EXPECT_EQ(gtk_widget_get_parent(third.get()), nullptr);

  // A child the view does not list: handled, nothing changes.
  GRef<GtkWidget> stranger = page("", 99);
  detach_child(container.get(), stranger.get());
  EXPECT_EQ(nav_container(container.get())->pages.size(), 2u);

  // A page whose node dies after its page left the view still leaves the page list.
  g_signal_emit_by_name(back_button(page_object(container.get(), 1)), "clicked");
  EXPECT_EQ(stack_pages(container.get()), 1u);
  // The reverse order: the back click has already taken the page off the stack, but the list still
  // has 2 entries. Removing the widget, without a detach_child, must clear both the list entry and
  // the wrapper entry.
  remove_widget(backend_, pages_[1].get());
  EXPECT_EQ(nav_container(container.get())->pages.size(), 1u);
  EXPECT_FALSE(wrapper_of(pages_[1].get()));
}

TEST_F(NavView, PageSizesComeFromTheWrapperCellOnceAllocatedElseTheArea) {
  GRef<GtkWidget> container = view();
  pages_ = {page("Home", 31), page("Next", 32)};
  attach_child(container.get(), pages_[0].get(), 0);
  attach_child(container.get(), pages_[1].get(), 1);
  // Lets reports deferred by the two attachments run first, so that they are cleared here and not
  // mixed with the ones checked next.
  settle();
  events_.clear();
  report_page_sizes(container.get(), PageSize{500.0, 400.0});
  EXPECT_EQ(sizes(), (std::vector<std::pair<std::uint64_t, SizeChanged>>{
                         {31, SizeChanged{500.0, 400.0}}, {32, SizeChanged{500.0, 400.0}}}))
      << "no wrapper allocated yet: the area";
  events_.clear();
  // An area with a zero width is not a size to lay out for, so neither page is told about it.
  report_page_sizes(container.get(), PageSize{0.0, 400.0});
  report_page_sizes(container.get());  // unallocated view: no area
  EXPECT_TRUE(events_.empty());

  // Only now do the widgets get real allocations. The second page is on top, so its wrapper is the
  // one that receives a cell.
  show(container.get(), 600, 400);
  GRef<GtkWidget> wrapper = *wrapper_of(pages_[1].get());
  ASSERT_TRUE(wait_until([&] { return !sizes().empty(); })) << "the wrapper reports its page";
  const int width = gtk_widget_get_width(wrapper.get());
  const int height = gtk_widget_get_height(wrapper.get());
  EXPECT_EQ(width, 600);
  EXPECT_GT(height, 0);
  EXPECT_LT(height, 400) << "under the header bar";
  EXPECT_EQ(sizes().back(),
            (std::pair<std::uint64_t, SizeChanged>{
                32, SizeChanged{static_cast<double>(width), static_cast<double>(height)}}));
  // Both sources appear in one call: page 31 has no wrapper and takes the given 600 by 400, while
  // page 32 ignores that area and reports its wrapper's lower height.
  events_.clear();
  report_page_sizes(container.get(), PageSize{600.0, 400.0});
  EXPECT_EQ(sizes(),
            (std::vector<std::pair<std::uint64_t, SizeChanged>>{
                {31, SizeChanged{600.0, 400.0}},
                {32, SizeChanged{static_cast<double>(width), static_cast<double>(height)}}}));
}

TEST_F(NavView, APoppedPageSlidesOutThenLeavesAndItsWrapperReportsNothingAfter) {
  GRef<GtkWidget> container = view();
  compat::NavigationView navigation = *compat::NavigationView::from(container.get());
  pages_ = {page("Home", 31), page("Next", 32)};
  attach_child(container.get(), pages_[0].get(), 0);
  // Showing the view matters because an unmapped one changes pages without a slide. Waiting for
  // idle afterwards means a later busy answer can only come from the page being pushed.
  show(container.get(), 600, 400);
  ASSERT_TRUE(wait_until([] { return is_idle(); }));

  attach_child(container.get(), pages_[1].get(), 1);
  EXPECT_TRUE(gtk_stack_get_transition_running(GTK_STACK(container.get())));
  EXPECT_TRUE(navigation.transition_running());
  EXPECT_FALSE(is_idle()) << "while the page slides in";
  ASSERT_TRUE(wait_until([] { return is_idle(); }));
  EXPECT_FALSE(navigation.transition_running());
  ASSERT_TRUE(wait_until([&] { return !sizes().empty(); }));

  // Strong references to the wrapper and the page object keep both usable after the pop, for the
  // parent check and the allocation below.
  GRef<GtkWidget> wrapper = *wrapper_of(pages_[1].get());
  GRef<GtkWidget> second = GRef<GtkWidget>::retain(page_object(container.get(), 1));
  apply_nav_command(container.get(), command(NavUpdate::Pop{}));
  EXPECT_FALSE(is_idle()) << "while the page slides out";
  EXPECT_EQ(stack_pages(container.get()), 2u) << "the popped page stays while it slides";
  ASSERT_TRUE(wait_until([&] { return stack_pages(container.get()) == 1; }));
  // Checked without running the loop again: the view has to answer idle as soon as the page has
  // left.
  EXPECT_TRUE(is_idle());
  EXPECT_EQ(gtk_widget_get_parent(second.get()), nullptr);

  settle();
  events_.clear();
  // Allocates the wrapper by hand, as no parent does so any more. If it were still tied to the
  // view, this would cause a size report.
  gtk_widget_allocate(wrapper.get(), 300, 200, -1, nullptr);
  // Reports are deferred, so the loop has to run before an empty list proves anything.
  settle();
  EXPECT_TRUE(sizes().empty()) << "a page out of the view reports no size";
  EXPECT_EQ(backs(), 0u);
}

// --- the real widgets, through an injected lookup ---

// A navigation view as libadwaita 1.4 has it, as far as the backend uses it: a widget with a
// "popped" signal, emitted by its pop like the real one does.
struct FakeNavigationView {
  // GObject requires the parent instance as the first member, so that a pointer to the object is
  // also a valid GtkWidget pointer. The class struct follows the same rule.
  GtkWidget parent;
};
struct FakeNavigationViewClass {
  GtkWidgetClass parent_class;
};
G_DEFINE_TYPE(FakeNavigationView, fake_navigation_view, GTK_TYPE_WIDGET)
void fake_navigation_view_class_init(FakeNavigationViewClass* klass) {
  // No class handler, no accumulator and no return value; the single argument is the popped page.
  // Both the fake pop and the test's own emission pass exactly that.
  g_signal_new("popped", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
               G_TYPE_NONE, 1, GTK_TYPE_WIDGET);
}
void fake_navigation_view_init(FakeNavigationView*) {}

// The state is static because the lookup hands out plain function pointers, which cannot carry an
// object. All fake views therefore share one stack and one call log, and a test has to clear what
// it compares.
struct FakeNavigation {
  static inline std::vector<std::string> calls;
  static inline std::vector<GRef<GtkWidget>> stack;
  static inline std::map<GtkWidget*, bool> can_pop;

  // Answers like a symbol lookup in a loaded library: a function address for a known name, null
  // for any other. The unary plus turns each captureless lambda into a function pointer, since a
  // closure object cannot be cast to void*.
  static void* lookup(const char* name) {
    const std::string_view n = name;
    if (n == "adw_navigation_view_new")
      return reinterpret_cast<void*>(+[]() -> GtkWidget* {
        return GTK_WIDGET(g_object_new(fake_navigation_view_get_type(), nullptr));
      });
    if (n == "adw_navigation_view_push")
      return reinterpret_cast<void*>(+[](GtkWidget*, GtkWidget* page) {
        calls.push_back("push");
        // g_object_ref_sink claims a new widget's floating reference or adds one to an owned
        // widget; adopt then takes over that reference, so the stack owns exactly one per page.
        stack.push_back(GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(page))));
      });
    if (n == "adw_navigation_view_pop")
      return reinterpret_cast<void*>(+[](GtkWidget* view) -> gboolean {
        // Logged before the size check, so a refused pop shows up in the log too.
        calls.push_back("pop");
        if (stack.size() < 2) return FALSE;
        // The page is moved into a local reference and taken off the stack before the signal.
        // Handlers thus see the page below as visible, and the popped one lives until the emission
        // is over.
        GRef<GtkWidget> top = std::move(stack.back());
        stack.pop_back();
        g_signal_emit_by_name(view, "popped", top.get());
        return TRUE;
      });
    if (n == "adw_navigation_view_get_visible_page")
      return reinterpret_cast<void*>(
          +[](GtkWidget*) -> GtkWidget* { return stack.empty() ? nullptr : stack.back().get(); });
    if (n == "adw_navigation_page_new")
      return reinterpret_cast<void*>(+[](GtkWidget* child, const char* title) -> GtkWidget* {
        calls.push_back(fmt::format("page {}", title));
        // An AdwBin serves as the page object, since it holds one child that can be read back. The
        // title survives only in the call log; the title getter returns a fixed "?".
        GtkWidget* page = adw_bin_new();
        adw_bin_set_child(ADW_BIN(page), child);
        return page;
      });
    if (n == "adw_navigation_page_get_child")
      return reinterpret_cast<void*>(
          +[](GtkWidget* page) -> GtkWidget* { return adw_bin_get_child(ADW_BIN(page)); });
    if (n == "adw_navigation_page_get_title")
      return reinterpret_cast<void*>(+[](GtkWidget*) -> const char* { return "?"; });
    if (n == "adw_navigation_page_set_can_pop")
      return reinterpret_cast<void*>(+[](GtkWidget* page, gboolean value) {
        calls.push_back(fmt::format("can pop {}", value != FALSE));
        can_pop[page] = value != FALSE;
      });
    if (n == "adw_navigation_page_get_can_pop")
      return reinterpret_cast<void*>(
          +[](GtkWidget* page) -> gboolean { return can_pop.count(page) == 0 || can_pop[page]; });
    return nullptr;
  }
  // One call missing: the stand-in is used.
  static void* all_but_pop(const char* name) {
    // Passes every other name on to the full lookup, so exactly one function is absent.
    return std::string_view(name) == "adw_navigation_view_pop" ? nullptr : lookup(name);
  }
};

TEST_F(NavView, TheRealWidgetsAreDrivenWhereTheLibraryHasThem) {
  // Static state outlives a test, so it is emptied first. The lookup then has to be in place
  // before view(), because the kind of widget is settled at creation.
  FakeNavigation::calls.clear();
  FakeNavigation::stack.clear();
  compat::set_symbol_lookup(&FakeNavigation::lookup);
  GRef<GtkWidget> container = view();
  ASSERT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(container.get(), fake_navigation_view_get_type()));
  EXPECT_TRUE(compat::NavigationView::from(container.get())->is_native());
  pages_ = {page("Home", 31), page("", 32)};
  attach_child(container.get(), pages_[0].get(), 0);
  attach_child(container.get(), pages_[1].get(), 1);
  // Each page object is created before it is pushed, and the second page's empty title has already
  // become "Zun" when it reaches the constructor.
  EXPECT_EQ(FakeNavigation::calls,
            (std::vector<std::string>{"page Home", "push", "page Zun", "push"}));
  GtkWidget* second = page_object(container.get(), 1);
  EXPECT_EQ(back_button(second), nullptr) << "the real header bar has its own back button";
  EXPECT_TRUE(compat::ToolbarView::from(compat::NavigationPage::from(second)->child()));

  apply_nav_command(container.get(), command(NavUpdate::PopBlocked{true}));
  EXPECT_EQ(FakeNavigation::calls.back(), "can pop false");
  EXPECT_FALSE(compat::NavigationPage::from(second)->can_pop());

  // The fake emits "popped" while the command is still running, so the handler must recognise the
  // framework's own pop. The same signal emitted outside a command, as below, counts as the user's
  // back.
  apply_nav_command(container.get(), command(NavUpdate::Pop{}));
  EXPECT_EQ(FakeNavigation::calls.back(), "pop");
  EXPECT_TRUE(events_.empty()) << "the real view reports the framework's pop: the guard holds it";
  g_signal_emit_by_name(container.get(), "popped", second);  // the user's back
  EXPECT_EQ(backs(), 1u);
  EXPECT_FALSE(compat::NavigationView::from(container.get())->transition_running());

  // Without every call the stand-in serves.
  compat::set_symbol_lookup(&FakeNavigation::all_but_pop);
  // The choice is all or nothing: with a single function missing, the view becomes a GtkStack
  // instead of a partly working real one.
  GRef<GtkWidget> stand_in = view();
  EXPECT_TRUE(GTK_IS_STACK(stand_in.get()));
  EXPECT_FALSE(compat::NavigationView::from(stand_in.get())->is_native());
  compat::set_symbol_lookup(nullptr);
  // The static stack still owns the first page; clearing it releases that page here and not at
  // process exit.
  FakeNavigation::stack.clear();
}

// --- a real window, clicked through XTest ---

// Moves the pointer to the widget's centre and clicks the primary button there.
void click(GtkWindow* window, GtkWidget* widget) {
  // The centre goes from widget to window coordinates, and the surface transform is added because
  // the X window also covers what GTK draws around the content. A 30 by 20 button at (100, 40)
  // with a transform of (12, 12) has its centre at (115, 50) and is clicked at (127, 62).
  const graphene_point_t centre = GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f,
                                                      gtk_widget_get_height(widget) / 2.0f);
  graphene_point_t at;
  // A failed ASSERT leaves only this function, not the calling test, which then fails at its wait
  // for the back event.
  ASSERT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(window), &centre, &at));
  double dx = 0.0, dy = 0.0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
  const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  testing::xdotool(fmt::format("mousemove --window {} {} {} click 1", xid,
                               static_cast<int>(at.x + dx), static_cast<int>(at.y + dy)));
}

using NavViewInChild = zun::testing::ChildProcessTest;
// Runs in a child process on its own display, started by name from the last test here, so it
// initialises GTK and libadwaita itself and uses no NavView fixture.
TEST_F(NavViewInChild, PagesSlideInAndTheBackButtonGoesBack) {
  gtk_init();
  adw_init();
  std::vector<std::pair<std::uint64_t, NativeEvent>> events;
  // The handler refers to the local events, so it is unset at the end of the test, before the
  // vector goes away.
  set_native_event_handler(
      [&](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  const auto backs = [&] {
    return std::count(events.begin(), events.end(),
                      std::pair<std::uint64_t, NativeEvent>{kNavNode, SystemBack{1}});
  };
  GtkBackend backend{register_renderers({})};
  NavProps props;
  props.style = NavStyle::NavigationView;
  GRef<GtkWidget> container =
      GRef<GtkWidget>::adopt(create_widget(backend, "zun.nav", props, kNavNode));
  std::vector<GRef<GtkWidget>> pages;
  for (std::uint64_t i = 0; i < 3; ++i) {
    pages.push_back(GRef<GtkWidget>::adopt(
        create_widget(backend, "zun.nav_page",
                      NavPageProps{fmt::format("Page {}", i + 1), ColumnSlot::Content}, 31 + i)));
  }
  // The first page goes in before the window is shown, so it appears without a slide. The waits
  // below then make sure the later pushes start from a mapped, idle view.
  attach_child(container.get(), pages[0].get(), 0);
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 800, 400);
  gtk_window_set_child(window, container.get());
  gtk_window_present(window);
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_mapped(pages[0].get()); }));
  ASSERT_TRUE(testing::wait_for([] { return is_idle(); }));

  // The framework pushes pages 2 and 3: each slides in under a header bar with a back button.
  for (std::size_t i : {1u, 2u}) {
    attach_child(container.get(), pages[i].get(), i);
    EXPECT_FALSE(is_idle()) << "page " << i + 1 << " slides in";
    ASSERT_TRUE(testing::wait_for([] { return is_idle(); }));
    EXPECT_TRUE(gtk_widget_get_mapped(pages[i].get()));
    EXPECT_FALSE(gtk_widget_get_mapped(pages[i - 1].get()));
  }
  GtkWidget* back = back_button(page_object(container.get(), 2));
  ASSERT_NE(back, nullptr);
  // The click position is computed from the button's allocation, so the button has to be mapped
  // first.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_mapped(back); }));

  // The user's back: page 2 shows again, and the node hears of it once.
  click(window, back);
  ASSERT_TRUE(testing::wait_for([&] { return backs() == 1; }));
  // The back event is sent when the slide starts, not when it ends, so the view is still busy at
  // this point.
  EXPECT_FALSE(is_idle()) << "page 3 slides out";
  ASSERT_TRUE(testing::wait_for([] { return is_idle(); }));
  EXPECT_TRUE(gtk_widget_get_mapped(pages[1].get()));
  EXPECT_EQ(testing::children_of(container.get()).size(), 2u) << "page 3 left the view";
  // Here the page leaves the view first and is detached afterwards. That also makes page 2 the
  // last one in both the list and the view, so the block below applies to it.
  detach_child(container.get(), pages[2].get());  // the framework drops the page

  // Pop blocked hides page 2's back button; allowed again, it shows.
  GtkWidget* back2 = back_button(page_object(container.get(), 1));
  ASSERT_NE(back2, nullptr);
  EXPECT_TRUE(gtk_widget_get_mapped(back2));
  apply_nav_command(container.get(), command(NavUpdate::PopBlocked{true}));
  EXPECT_FALSE(gtk_widget_get_visible(back2));
  apply_nav_command(container.get(), command(NavUpdate::PopBlocked{false}));
  EXPECT_TRUE(gtk_widget_get_visible(back2));

  // The framework's pop slides page 2 out and sends nothing.
  apply_nav_command(container.get(), command(NavUpdate::Pop{}));
  EXPECT_FALSE(is_idle());
  ASSERT_TRUE(testing::wait_for([] { return is_idle(); }));
  EXPECT_TRUE(gtk_widget_get_mapped(pages[0].get()));
  // The count is still the one from the click.
  EXPECT_EQ(backs(), 1);
  gtk_window_destroy(window);
  set_native_event_handler(nullptr);
}

TEST(NavViewWithRealClicks, PagesSlideInAndTheBackButtonGoesBack) {
  // The string has to match the suite and test name of the TEST_F above, so the two are renamed
  // together. A failure in the child arrives here as a non-zero result.
  EXPECT_EQ(
      testing::run_child_on_own_display("NavViewInChild.PagesSlideInAndTheBackButtonGoesBack"), 0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
