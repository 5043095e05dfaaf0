// The framework's changes of lists and tree lists applied to real list views: row sources and
// splices, selections, scroll targets, tree models with their expansion and selection, and what a
// list's removal releases.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::list::ListBinding;
using zun_core::tree::ListScrollRequest;
using zun_core::tree::ListUpdate;
using zun_core::tree::RowDelta;
using zun_core::tree::TreeItems;
using zun_core::tree::TreeUpdate;
using zun_core::tree_driver::TreeBinding;

// Rows of 20 pixels, so that a list of many rows scrolls.
GtkListItemFactory* row_factory() {
  // Connects no "bind" handler, so a row's content does not depend on its position and nothing
  // here records which rows are bound. The new factory's reference goes to the caller, and
  // gtk_list_view_new() takes it over.
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK needs. That
  // works because the lambda captures nothing.
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                     GtkWidget* row = gtk_label_new("row");
                     gtk_widget_set_size_request(row, -1, 20);
                     gtk_list_item_set_child(item, row);
                   }),
                   nullptr);
  return factory;
}

// Builds a ListState by hand and files it in the list table under the scrolled window, so that
// set_list_row_source() and update_piece() find it there as they would a list of the framework.
// The tests hold the same shared state and can read its flags between an update's arrival and its
// application.
class Lists : public testing::WidgetTest {
 protected:
  // A selectable flat list in a scrolled window, with its state recorded under the window.
  std::shared_ptr<ListState> make_list() {
    auto list = std::make_shared<ListState>();
    list->model = GRef<GtkStringList>::adopt(gtk_string_list_new(nullptr));
    // gtk_single_selection_new() takes over the reference passed to it. The extra g_object_ref()
    // pays for that, and the state keeps its own reference to the model.
    GtkSingleSelection* selection =
        gtk_single_selection_new(G_LIST_MODEL(g_object_ref(list->model.get())));
    // With autoselect on, GTK would select a row by itself as soon as the model has one. The tests
    // expect GTK_INVALID_LIST_POSITION when nothing was asked for, which also needs unselecting to
    // be allowed.
    gtk_single_selection_set_autoselect(selection, FALSE);
    gtk_single_selection_set_can_unselect(selection, TRUE);
    // Retained before the next line, because gtk_list_view_new() takes over the reference the
    // selection was created with.
    list->selection = GRef<GtkSingleSelection>::retain(selection);
    GtkWidget* view = gtk_list_view_new(GTK_SELECTION_MODEL(selection), row_factory());
    GtkWidget* window = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(window), view);
    list_widget_ = GRef<GtkWidget>::retain(window);
    list->scrolled_window = WeakRef<GtkScrolledWindow>(GTK_SCROLLED_WINDOW(window));
    list->list_view = WeakRef<GtkListView>(GTK_LIST_VIEW(view));
    list->exact_rows = true;  // every row is 20 pixels tall
    // The key is the scrolled window, not the list view inside it. Every update in these tests is
    // addressed to that outer widget.
    zun_spec::widget_table_insert(list_group().lists, window, list);
    return list;
  }

  // A row source of `rows_` rows.
  void give_rows(std::uint64_t rows) {
    rows_ = rows;
    auto source = std::make_shared<ListBinding>();
    // Reads `rows_` when it is called, not when the source is made. A test changes the source's
    // count by setting `rows_` and then queues the delta or reload that tells the list about it.
    source->row_count = [this] { return rows_; };
    set_list_row_source(backend_, list_widget_.get(), source);
  }

  // Takes the route of a property update of a "zun.list" node. The call queues the change, so a
  // test waits with applied() before it looks at the model.
  void update(const ListUpdate& u) {
    update_piece(backend_, list_widget_.get(), "zun.list", std::any(u), std::nullopt);
  }

  static guint rows_of(const ListState& list) {
    return g_list_model_get_n_items(G_LIST_MODEL(list.model.get()));
  }

  // Row changes and selections are applied later, from the main loop. Both flags have to be clear:
  // `scheduled` covers a waiting splice or reload, `selection_pending` a waiting selection. The
  // result is false when that does not happen in time.
  bool applied(const ListState& list) {
    return wait_until([&] { return !list.scheduled && !list.selection_pending; });
  }

  GtkBackend backend_{zun_spec::register_renderers({})};
  GRef<GtkWidget> list_widget_;
  std::uint64_t rows_ = 0;
};

// Queues one or more changes per case before the main loop runs, then checks that they were
// applied together. The cases share one list, so each starts from the rows the case before it
// left: 3, then 4, 3, 6, 2 and 5. Reordering them changes what fits.
TEST_F(Lists, RowChangesReachTheModelInOneSpliceOrAReload) {
  std::shared_ptr<ListState> list = make_list();
  give_rows(3);
  EXPECT_TRUE(list->source_set);
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(rows_of(*list), 3u) << "a new row source reloads the list";

  struct Case {
    const char* name;
    std::uint64_t source_rows;
    std::vector<std::optional<std::vector<RowDelta>>> queued;  // none: a reload
    guint shown;
  };
  // A delta is {kind, index, target}, with kind 0 an insertion, 1 a removal and 2 a move. In the
  // first case 3 rows plus one insertion make 4, the move changes no count, and the source also
  // says 4, so the deltas are spliced. In the last, 2 rows plus one insertion make 3 while the
  // source says 5, so the list reloads.
  const Case cases[] = {
      {"an insert and a move", 4, {std::vector<RowDelta>{{0, 1, 0}, {2, 0, 3}}}, 4},
      {"a removal", 3, {std::vector<RowDelta>{{1, 0, 0}}}, 3},
      {"a reload swallows the deltas after it",
       6,
       {std::nullopt, std::vector<RowDelta>{{0, 0, 0}}},
       6},
      {"a delta past the rows shown reloads", 2, {std::vector<RowDelta>{{1, 9, 0}}}, 2},
      {"a count unlike the source's reloads", 5, {std::vector<RowDelta>{{0, 0, 0}}}, 5},
  };
  // Starts after the first load, so the messages compared at the end come from the cases alone.
  zun::log::Capture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rows_ = c.source_rows;
    // The generation counts applied changes of the rows. Comparing it with the value from before
    // the case shows that two queued updates still cost one step.
    const std::uint64_t generation = list->generation;
    for (const auto& q : c.queued)
      update(q ? ListUpdate{ListUpdate::Splice{*q}} : ListUpdate{ListUpdate::Reload{}});
    ASSERT_TRUE(applied(*list));
    EXPECT_EQ(rows_of(*list), c.shown);
    EXPECT_EQ(list->generation, generation + 1) << "one splice for all that was queued";
  }
  // Two of the five cases warn. A reload that was asked for is silent, even with a delta queued
  // behind it; a warning marks deltas that had to be given up.
  EXPECT_EQ(
      capture.messages(zun::log::Level::Warn, "zun_toolkit_gtk"),
      (std::vector<std::string>{
          "list splice of 1 deltas does not fit the 6 rows shown (source has 2): reloading",
          "list splice of 1 deltas does not fit the 2 rows shown (source has 5): reloading"}));
}

TEST_F(Lists, TheFrameworksSelectionIsAppliedLaterAndNotReportedBack) {
  std::shared_ptr<ListState> list = make_list();
  int reported = 0;
  // Counts changes of the selection made while `*syncing` is false, which is how a handler tells
  // the user's selections from the backend's own. The handler shares the flag with the state, so
  // it sees the value at the moment of the signal.
  connect_signal(list->selection.get(), "notify::selected",
                 [&reported, syncing = list->syncing](GtkSingleSelection*, GParamSpec*) {
                   if (!*syncing) ++reported;
                 });
  give_rows(5);
  ASSERT_TRUE(applied(*list));

  update(ListUpdate{ListUpdate::Selection{{2, 0}}});
  // The selection has been noted but GTK's model is untouched until the main loop runs.
  EXPECT_TRUE(list->selection_pending);
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), 2u) << "the first row given";

  // 5000000000 is above 4294967295, the largest 32-bit position. It has to become "no row" at
  // once; cut down to 32 bits it would name some other row.
  update(ListUpdate{ListUpdate::Selection{{5000000000}}});
  EXPECT_EQ(list->selected, GTK_INVALID_LIST_POSITION);
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), GTK_INVALID_LIST_POSITION);

  // A selection still waiting when a splice runs survives it; a reload below it empties it.
  rows_ = 6;
  // Five rows and one insertion match the source's 6. The selection of row 4 is queued after the
  // splice and refers to the rows as they are afterwards.
  update(ListUpdate{ListUpdate::Splice{{{0, 0, 0}}}});
  update(ListUpdate{ListUpdate::Selection{{4}}});
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), 4u);
  rows_ = 3;
  // After this reload the rows are 0 to 2, so the selected row 4 no longer exists and the
  // selection has to end up empty.
  update(ListUpdate{ListUpdate::Reload{}});
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), GTK_INVALID_LIST_POSITION);
  EXPECT_EQ(reported, 0) << "the backend's own selections are not reported";
}

TEST_F(Lists, RemovingTheListReleasesWhatItsStateHolds) {
  std::shared_ptr<ListState> list = make_list();
  bool closed = false;
  list->on_removed = [&closed] { closed = true; };
  int notified = 0;
  // Stands for the signal connection a list's state keeps. `connection` and `connected` belong
  // together: removal needs the object as well as the handler to disconnect it.
  list->connection = connect_signal(list->model.get(), "items-changed",
                                    [&notified](GListModel*, guint, guint, guint) { ++notified; });
  list->connected = WeakRef<GObject>(G_OBJECT(list->model.get()));
  GtkWidget* view = GTK_WIDGET(list->list_view.upgrade().get());
  // Puts the inner list view into a second table, to show that removal also clears the entries of
  // widgets below the one removed.
  zun_spec::widget_table_insert(backend_widget_state().widget_set, view, zun_spec::NoValue{});

  remove_widget(backend_, list_widget_.get());
  EXPECT_TRUE(closed);
  EXPECT_FALSE(zun_spec::widget_table_contains(list_group().lists, list_widget_.get()));
  EXPECT_FALSE(zun_spec::widget_table_contains(backend_widget_state().widget_set, view))
      << "the list view leaves the tables with it";
  // The test still holds the state, and with it the model, so the model outlives the removal and
  // the append does emit "items-changed". A count of 0 therefore means the handler is gone, not
  // that no signal was sent.
  gtk_string_list_append(list->model.get(), "");
  EXPECT_EQ(notified, 0) << "its signal connection is cut";
}

// --- splice runs ---

TEST(ListSpliceRuns, DeltasCoalesceIntoFewRunsOrNone) {
  using Runs = std::vector<SpliceRun>;
  // These three helpers fix the delta kinds: 0 inserts before row i, 1 removes row i, 2 moves row
  // i to j. Each index refers to the rows as the deltas before it left them.
  auto insert = [](std::uint64_t i) { return RowDelta{0, i, 0}; };
  auto remove = [](std::uint64_t i) { return RowDelta{1, i, 0}; };
  auto move = [](std::uint64_t i, std::uint64_t j) { return RowDelta{2, i, j}; };
  struct Case {
    const char* name;
    std::uint32_t shown;
    std::vector<RowDelta> deltas;
    std::uint64_t source_rows;
    // No value means the deltas cannot be used and the list must reload. An empty vector is a
    // different answer: the deltas fit and leave nothing to splice.
    std::optional<Runs> runs;
  };
  // A run is {position, rows removed, rows added}, and runs are applied in order. Removing 5, 4
  // and 3 takes out rows 3 to 5, hence {3, 3, 0}; removing 5 three times gives {5, 3, 0}, because
  // the next row slides into place 5. Moving 1 to 3 removes at 1 and inserts at 3 in the shortened
  // list. An insertion may name the count itself (10 of 10), a removal may not.
  const Case cases[] = {
      {"forward deletes", 10, {remove(5), remove(5), remove(5)}, 7, Runs{{5, 3, 0}}},
      {"backward deletes", 10, {remove(5), remove(4), remove(3)}, 7, Runs{{3, 3, 0}}},
      {"inserts one after the other", 10, {insert(2), insert(3), insert(4)}, 13, Runs{{2, 0, 3}}},
      {"inserts at one place", 10, {insert(2), insert(2), insert(2)}, 13, Runs{{2, 0, 3}}},
      {"a removal then an insertion", 10, {remove(4), insert(4)}, 10, Runs{{4, 1, 0}, {4, 0, 1}}},
      {"a move down", 10, {move(1, 3)}, 10, Runs{{1, 1, 0}, {3, 0, 1}}},
      {"a move onto itself", 10, {move(4, 4)}, 10, Runs{}},
      {"no deltas", 10, {}, 10, Runs{}},
      {"an insert at the end", 10, {insert(10)}, 11, Runs{{10, 0, 1}}},
      {"scattered inserts", 10, {insert(1), insert(5)}, 12, Runs{{1, 0, 1}, {5, 0, 1}}},
      {"an insert past the running count", 10, {insert(11)}, 11, std::nullopt},
      {"a removal past the rows", 10, {remove(10)}, 9, std::nullopt},
      {"a move past the rows", 10, {move(2, 10)}, 10, std::nullopt},
      {"a final count unlike the source's", 10, {insert(2)}, 10, std::nullopt},
      {"no deltas and unequal counts", 10, {}, 9, std::nullopt},
      {"an index beyond 32 bits", 10, {remove(std::uint64_t{1} << 32)}, 9, std::nullopt},
      {"an unknown kind", 10, {RowDelta{3, 0, 0}}, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In most refused cases the final count agrees with the source, so the index check alone must
    // catch them. Removing row 2^32 is such a case: cut to 32 bits it would read as row 0, and 10
    // rows less one would match the source's 9.
    EXPECT_EQ(coalesce_list_deltas(c.shown, c.deltas, c.source_rows), c.runs);
  }
}

// --- lists built as the framework's "zun.list" nodes ---

constexpr std::uint64_t kListNode = 77;

// Lists made by create_widget() as the framework makes them, with the backend's own row factory,
// so rows are bound through the row source and appear in bound_list_items(). `widget_` is the list
// made last, and the helpers act on that one.
class FlatLists : public testing::WidgetTest {
 protected:
  // Removes every list while the fixture's members still exist, since the row sources read `rows_`
  // and `bound_` through `this`. The base class is torn down last.
  void TearDown() override {
    for (GRef<GtkWidget>& widget : widgets_)
      remove_widget(backend_, widget.get());
    WidgetTest::TearDown();
  }

  // A list built through create_widget, with its state.
  std::shared_ptr<ListState> make(const zun_spec::ListProps& props) {
    GtkWidget* widget = create_widget(backend_, "zun.list", std::any(props), kListNode);
    // A new widget carries a floating reference. g_object_ref_sink() turns it into a real one and
    // adopt() takes that over without adding another, so `widgets_` keeps the list alive until
    // TearDown().
    widgets_.push_back(GRef<GtkWidget>::adopt(g_object_ref_sink(widget)));
    widget_ = widget;
    // Yields null when the widget has no list state, which the tests check before they use it.
    return zun_spec::widget_table_get(list_group().lists, widget).value_or(nullptr);
  }

  // A row source of rows_ rows of 20 pixels that records the rows it binds.
  std::shared_ptr<ListBinding> rows(std::uint64_t count) {
    rows_ = count;
    auto source = std::make_shared<ListBinding>();
    source->row_count = [this] { return rows_; };
    // Records row numbers in the order they are bound. Tests clear `bound_` just before a step and
    // then read which rows that step bound, and how often.
    source->bind_row = [this](std::uint64_t row, const zun_core::Widget&) {
      bound_.push_back(row);
    };
    // Reports the cell itself as what is measured, at a height of 20 pixels. The offsets in the
    // tests rest on this: row n starts at 20 * n.
    source->row_height = [](const zun_core::Widget& cell) {
      return zun_core::list::RowHeight{cell, 20.0};
    };
    return source;
  }

  void give(std::shared_ptr<ListBinding> source) {
    set_list_row_source(backend_, widget_, std::move(source));
  }

  void update(const ListUpdate& u) {
    update_piece(backend_, widget_, "zun.list", std::any(u), std::nullopt);
  }

  // The list's scrolled window (under the overlay of a list with pinned headers).
  GtkScrolledWindow* scrolled() const {
    // A list with pinned headers has an overlay as its outer widget and the scrolled window as the
    // overlay's child. Other lists are the scrolled window themselves.
    GtkWidget* w = GTK_IS_OVERLAY(widget_) ? gtk_overlay_get_child(GTK_OVERLAY(widget_)) : widget_;
    return GTK_SCROLLED_WINDOW(w);
  }
  GtkAdjustment* adjustment() const { return gtk_scrolled_window_get_vadjustment(scrolled()); }
  GtkListView* view() const { return GTK_LIST_VIEW(gtk_scrolled_window_get_child(scrolled())); }

  // The rows whose cells are bound, by the cell position map, in position order.
  static std::vector<std::uint32_t> bound_positions(const ListState& list) {
    std::vector<std::uint32_t> positions;
    for (const GRef<GtkListItem>& item : bound_list_items(list)) {
      GtkWidget* cell = gtk_list_item_get_child(item.get());
      // Reads the backend's own map, not the position GTK gives the item, so a stale entry shows
      // up as a wrong number. A bound cell missing from the map appears as UINT32_MAX, which
      // matches no row used here.
      positions.push_back(
          zun_spec::widget_table_get(list_group().cell_positions, cell).value_or(UINT32_MAX));
    }
    return positions;
  }

  static bool applied(const ListState& list) {
    return wait_until([&] { return !list.scheduled && !list.selection_pending; });
  }

  // Shows the list in a window and waits until its rows are laid out and bound.
  // Shows the list in a window and waits until its rows are laid out at their heights and bound
  // (GTK binds every row while the cells have not measured yet).
  void show_list(const ListState& list, int height = 200) {
    show(widget_, 300, height);
    // Three things must hold: the page has a size, each bound row is about 20 pixels tall, and the
    // bound rows fill less than three pages. With a page of 200 pixels that means fewer than 30
    // rows, which rules out the first pass with every row bound.
    ASSERT_TRUE(wait_until([&] {
      const std::vector<ListRowGeometry> rows = bound_row_geometry(list);
      const double page = gtk_adjustment_get_page_size(adjustment());
      return page > 0.0 && !rows.empty() && rows.size() * 20.0 < 3 * page &&
             std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.height > 19.5; });
    }));
  }

  GtkBackend backend_{zun_spec::register_renderers({})};
  std::vector<GRef<GtkWidget>> widgets_;
  GtkWidget* widget_ = nullptr;
  std::uint64_t rows_ = 0;
  std::vector<std::uint64_t> bound_;
};

TEST_F(FlatLists, AListIsAScrolledListViewOverItsRowsAndWrongPropsAPlaceholder) {
  // As the checks below bear out, the first prop is the row height, the second makes the list
  // selectable, the fourth pins section headers and the fifth draws separators.
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true, false, false, true});
  ASSERT_TRUE(list);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(widget_));
  GtkPolicyType horizontal{};
  GtkPolicyType vertical{};
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(widget_), &horizontal, &vertical);
  EXPECT_EQ(horizontal, GTK_POLICY_NEVER);
  EXPECT_EQ(vertical, GTK_POLICY_AUTOMATIC);
  EXPECT_TRUE(gtk_widget_get_vexpand(widget_));
  ASSERT_TRUE(GTK_IS_LIST_VIEW(view()));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(view()), "zun-list"));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(view()), "zun-separators"));
  EXPECT_TRUE(GTK_IS_SINGLE_SELECTION(gtk_list_view_get_model(view())));
  EXPECT_TRUE(list->exact_rows);
  EXPECT_DOUBLE_EQ(list->row_height, 20.0);
  // Kept to compare with after the second list. The provider belongs to the group of all lists,
  // not to one of them.
  GtkCssProvider* row_css = list_group().row_css.get();
  ASSERT_NE(row_css, nullptr);

  // A height of 0.25 is raised to 1.0. The height prop is given and yet `exact_rows` is false,
  // because pinned headers turn it off.
  std::shared_ptr<ListState> plain = make(zun_spec::ListProps{0.25, false, false, true, false});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(GTK_IS_OVERLAY(widget_)) << "pinned headers lay an overlay over the rows";
  EXPECT_TRUE(GTK_IS_NO_SELECTION(gtk_list_view_get_model(view())));
  EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(view()), "zun-separators"));
  EXPECT_DOUBLE_EQ(plain->row_height, 1.0) << "an exact height is at least one pixel";
  EXPECT_FALSE(plain->exact_rows) << "pinned headers make rows of their own heights";
  EXPECT_EQ(list_group().row_css.get(), row_css) << "a second list adds no second provider";
  EXPECT_DOUBLE_EQ(make(zun_spec::ListProps{})->row_height, 44.0);

  // An int is not ListProps. The result is a label naming the node kind, and since it is no list
  // it is held by a local reference and not added to `widgets_`.
  GRef<GtkWidget> placeholder = GRef<GtkWidget>::adopt(
      g_object_ref_sink(create_widget(backend_, "zun.list", std::any(3), kListNode)));
  ASSERT_TRUE(GTK_IS_LABEL(placeholder.get()));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(placeholder.get())), "⟨zun.list⟩");
}

TEST_F(FlatLists, RowsAreBoundOnlyBelowTheSourcesCountAndOnlyWithASource) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  // Without a row source the rows of the model bind nothing.
  queue_list_deltas(list, std::nullopt);
  // Lets the queued reload finish before the model is filled by hand; applied later, it could undo
  // the two rows appended next.
  ASSERT_TRUE(applied(*list));
  gtk_string_list_append(list->model.get(), "");
  gtk_string_list_append(list->model.get(), "");
  show(widget_);
  ASSERT_TRUE(wait_until([&] { return !bound_list_items(*list).empty(); }));

  // A source counting fewer rows than the model shows binds only its own.
  std::shared_ptr<ListBinding> source = rows(1);
  *list->row_source.write() = source;
  for (const GRef<GtkListItem>& item : bound_list_items(*list))
    list_cell_bind(*list, item.get());
  EXPECT_EQ(bound_, (std::vector<std::uint64_t>{0}));

  bound_.clear();
  // The count is an argument here: with 1, row 0 is bound and row 1 is skipped. The call with a
  // null source shows that no source means no binding, whatever the count.
  rebind_list_rows(bound_list_items(*list), 1, source);
  EXPECT_EQ(bound_, (std::vector<std::uint64_t>{0}));
  bound_.clear();
  rebind_list_rows(bound_list_items(*list), 2, nullptr);
  EXPECT_TRUE(bound_.empty());
}

TEST_F(FlatLists, OneSpliceRunRebindsNothingAndTwoRebindEveryBoundRowInOrder) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  give(rows(1000));
  ASSERT_TRUE(applied(*list));
  show_list(*list);
  // The bound rows are read first, to make sure that rows 500 to 799 are not among them. The
  // changes at 600, 650 and 700 then leave the cells on screen to the backend alone.
  const std::vector<std::uint32_t> before = bound_positions(*list);
  ASSERT_GE(before.size(), 5u);
  // The changes below are made where no row is bound, so that GTK has nothing to bind.
  ASSERT_TRUE(std::none_of(before.begin(), before.end(),
                           [](std::uint32_t p) { return p >= 500 && p < 800; }));

  // One run: nobody binds.
  bound_.clear();
  rows_ = 1001;
  update(ListUpdate{ListUpdate::Splice{{{0, 600, 0}}}});
  ASSERT_TRUE(applied(*list));
  EXPECT_TRUE(bound_.empty()) << "one run re-binds nothing";

  // One run above every bound row but the first: the cells' positions are refreshed.
  rows_ = 1002;
  // An insertion before row 1 shifts the bound rows from 1 on down by one. No cell need be bound
  // again for that, yet the position map must follow, because later lookups go from cell to row
  // through it.
  update(ListUpdate{ListUpdate::Splice{{{0, 1, 0}}}});
  ASSERT_TRUE(applied(*list));
  for (const GRef<GtkListItem>& item : bound_list_items(*list)) {
    GtkWidget* cell = gtk_list_item_get_child(item.get());
    EXPECT_EQ(zun_spec::widget_table_get(list_group().cell_positions, cell),
              std::optional<std::uint32_t>(gtk_list_item_get_position(item.get())));
  }

  // Two runs: every bound row is bound again, in position order.
  ASSERT_TRUE(wait_until([&] { return !bound_list_items(*list).empty(); }));
  bound_.clear();
  rows_ = 1002;
  // A removal at 650 and an insertion at 700 cannot be joined, so two runs result. The count stays
  // 1002, as one row goes and one comes.
  update(ListUpdate{ListUpdate::Splice{{{1, 650, 0}, {0, 700, 0}}}});
  ASSERT_TRUE(applied(*list));
  // Taken from the list after the splice, so the comparison covers which rows were bound, their
  // order, and that none was bound twice.
  std::vector<std::uint64_t> expected;
  for (std::uint32_t p : bound_positions(*list))
    expected.push_back(p);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(bound_, expected);
}

TEST_F(FlatLists, DeltasThatDoNotFitReloadKeepingTheOffsetUnlessAGlideRuns) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  give(rows(200));
  ASSERT_TRUE(applied(*list));
  show_list(*list);
  // 200 rows of 20 pixels make 4000. Until the list has that height, an offset of 600 might be cut
  // down to a smaller one.
  ASSERT_TRUE(wait_until([&] { return gtk_adjustment_get_upper(adjustment()) >= 4000.0; }));
  gtk_adjustment_set_value(adjustment(), 600.0);
  // Whatever else moves the list while its rows change (here: each change of the model).
  g_signal_connect(list->model.get(), "items-changed",
                   G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer adjustment) {
                     // Moves the list to 40 in the middle of each model change. The offset can
                     // then be 600 after the reload only if the backend puts it back after the
                     // model has changed.
                     gtk_adjustment_set_value(GTK_ADJUSTMENT(adjustment), 40.0);
                   }),
                   adjustment());

  zun::log::Capture capture;
  rows_ = 150;
  // After the removal 199 rows are left, so inserting at 300 does not fit, and the count would not
  // match 150 either. The list of 150 rows is 3000 pixels tall, enough for the offset of 600.
  update(ListUpdate{ListUpdate::Splice{{{1, 5, 0}, {0, 300, 0}}}});
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(capture.messages(zun::log::Level::Warn, "zun_toolkit_gtk"),
            (std::vector<std::string>{"list splice of 2 deltas does not fit the 200 rows shown "
                                      "(source has 150): reloading"}));
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(list->model.get())), 150u);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), 600.0) << "the reload keeps the offset";

  // While a glide owns the window, the reload leaves the offset to it.
  const std::uint64_t ticket = scroll::begin_glide(widget_);
  rows_ = 120;
  update(ListUpdate{ListUpdate::Reload{}});
  ASSERT_TRUE(applied(*list));
  // 40 is what the handler above set. The reload did not restore 600, because that would fight the
  // running glide for the offset, and the glide's ticket is still the current one.
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), 40.0);
  EXPECT_TRUE(scroll::glide_current(widget_, ticket));
}

TEST_F(FlatLists, TheFrameworksSelectionWinsOverGtksAndAShrinkingReloadEmptiesIt) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  give(rows(10));
  ASSERT_TRUE(applied(*list));
  update(ListUpdate{ListUpdate::Selection{{7}}});
  ASSERT_TRUE(applied(*list));
  GtkSingleSelection* selection = list->selection.get();
  EXPECT_EQ(gtk_single_selection_get_selected(selection), 7u);

  // GTK's selection changes, then the framework asks for another just before a splice.
  gtk_single_selection_set_selected(selection, 2);
  // Drops the event of the selection just made on GTK's side. The check at the end of the test
  // then sees events caused by the framework's requests alone.
  take_events();
  update(ListUpdate{ListUpdate::Selection{{5}}});
  rows_ = 11;
  // Inserts at row 10, behind the selected row 5, so position 5 means the same row before and
  // after. The waiting 5 must win over the 2 that GTK holds when the splice runs.
  update(ListUpdate{ListUpdate::Splice{{{0, 10, 0}}}});
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(list->selected, 5u);
  EXPECT_EQ(gtk_single_selection_get_selected(selection), 5u);

  rows_ = 4;
  // Four rows are left, 0 to 3. Row 5 is gone, so the selection is emptied and not moved to
  // another row.
  update(ListUpdate{ListUpdate::Reload{}});
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(selection), GTK_INVALID_LIST_POSITION);
  EXPECT_TRUE(take_events().empty()) << "the backend's own selections are not reported";
}

TEST_F(FlatLists, ScrollingActivationAndRowFlagsReachTheRowSource) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  std::vector<std::uint64_t> first_rows;
  int scrolled = 0;
  std::shared_ptr<ListBinding> source = rows(100);
  source->report_position = [&first_rows](std::uint64_t row, double) { first_rows.push_back(row); };
  source->notify_scrolled = [&scrolled] { ++scrolled; };
  source->is_decoration_row = [](std::uint64_t row) { return row == 0; };
  source->is_section_header_row = [](std::uint64_t row) { return row == 1; };
  give(source);
  ASSERT_TRUE(applied(*list));
  show_list(*list);

  // The first visible row follows the adjustment, when the source wants no whole range.
  first_rows.clear();
  // 205 / 20 = 10.25, so row 10 is the first one in view, cut at the top. The report comes from
  // within the adjustment's change, which is why no wait is needed before the check.
  gtk_adjustment_set_value(adjustment(), 205.0);
  ASSERT_FALSE(first_rows.empty());
  EXPECT_EQ(first_rows.back(), 10u);

  // A wheel scroll that can still move tells the source; one at the top end does not.
  GtkEventController* wheel = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(widget_);
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && wheel == nullptr; ++i) {
    // Each item fetched from the list model comes with a reference of its own, given back at once.
    // `wheel` stays valid because the widget itself holds its controllers.
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_SCROLL(c)) wheel = c;
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_NE(wheel, nullptr);
  gboolean handled = FALSE;
  // Emits the controller's signal directly, with 1.0 for one step down. From 205 there is room to
  // move, so the source is told; at offset 0 a step up has none.
  g_signal_emit_by_name(wheel, "scroll", 0.0, 1.0, &handled);
  EXPECT_EQ(scrolled, 1);
  gtk_adjustment_set_value(adjustment(), 0.0);
  g_signal_emit_by_name(wheel, "scroll", 0.0, -1.0, &handled);
  EXPECT_EQ(scrolled, 1) << "nothing to follow above the first row";

  // Activation is reported for the node.
  take_events();
  g_signal_emit_by_name(view(), "activate", 4u);
  EXPECT_EQ(take_events(), (std::vector<Event>{{kListNode, zun_core::ItemActivated{4}}}));

  // Decoration rows and section headers can be neither selected nor activated.
  ASSERT_TRUE(wait_until([&] { return bound_positions(*list).size() >= 3; }));
  for (const GRef<GtkListItem>& item : bound_list_items(*list)) {
    const guint position = gtk_list_item_get_position(item.get());
    SCOPED_TRACE(position);
    EXPECT_EQ(gtk_list_item_get_selectable(item.get()) != FALSE, position > 1);
    EXPECT_EQ(gtk_list_item_get_activatable(item.get()) != FALSE, position > 1);
  }

  // Without either predicate the flags are left as they are.
  GRef<GtkListItem> item = bound_list_items(*list).front();
  // List items start out selectable. Setting the flag to FALSE first makes a call that wrongly
  // reset it visible.
  gtk_list_item_set_selectable(item.get(), FALSE);
  set_list_item_flags(item.get(), ListBinding{}, 5);
  EXPECT_FALSE(gtk_list_item_get_selectable(item.get()));

  // A row bound while the list's row source is being replaced is a broken rule.
  auto replacing = list->row_source.write();
  // `replacing` still holds write access to the row source here. Binding a row in that state must
  // panic with this message and not go on with a source that is half replaced.
  EXPECT_PANIC(list_cell_bind(*list, item.get()), "gtk: a list's row source is being replaced");
}

TEST_F(FlatLists, ScrollToAnswersFalseAboveThirtyTwoBitsAndBringsTheRowIntoView) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  give(rows(1000));
  ASSERT_TRUE(applied(*list));
  show_list(*list);
  // GTK positions have 32 bits, so row 2^32 cannot be asked for. The answer is false, and the list
  // is not sent to row 0.
  EXPECT_FALSE(resolve_list_scroll_to(view(), std::uint64_t{1} << 32));

  // This toolkit has no gtk_list_view_scroll_to: the list view's own action scrolls.
  ASSERT_TRUE(resolve_list_scroll_to(view(), 500));
  // Waits until row 500 lies wholly inside the page, with half a pixel of tolerance at either
  // edge. Being bound is not enough, since GTK also binds rows outside the view.
  ASSERT_TRUE(wait_until([&] {
    for (const ListRowGeometry& row : bound_row_geometry(*list))
      if (row.position == 500 && row.top >= -0.5 &&
          row.top + row.height <= gtk_adjustment_get_page_size(adjustment()) + 0.5)
        return true;
    return false;
  })) << "row 500 comes into view";
}

// Stand-ins for the newer toolkit's scroll-to calls, recording how they were called.
struct FakeScrollTo {
  static inline std::vector<std::string> calls;
  static inline int info = 0;
  static void* lookup(const char* name) {
    const std::string n = name;
    if (n == "gtk_scroll_info_new")
      return reinterpret_cast<void*>(+[]() -> void* { return &info; });
    if (n == "gtk_scroll_info_set_enable_vertical")
      return reinterpret_cast<void*>(+[](void* i, gboolean on) {
        calls.push_back(std::string("vertical ") + (on ? "on" : "off") + (i == &info ? "" : "?"));
      });
    if (n == "gtk_scroll_info_set_enable_horizontal")
      return reinterpret_cast<void*>(+[](void* i, gboolean on) {
        calls.push_back(std::string("horizontal ") + (on ? "on" : "off") + (i == &info ? "" : "?"));
      });
    if (n == "gtk_list_view_scroll_to")
      return reinterpret_cast<void*>(+[](GtkListView*, guint position, int flags, void* i) {
        calls.push_back("scroll to " + std::to_string(position) + " flags " +
                        std::to_string(flags) + (i == &info ? "" : "?"));
      });
    return nullptr;
  }
  // Plays a toolkit in which none of the symbols exists.
  static void* none(const char*) { return nullptr; }
};

TEST_F(FlatLists, TheNewerToolkitsScrollToIsUsedWhereItExists) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  compat::set_symbol_lookup(&FakeScrollTo::lookup);
  FakeScrollTo::calls.clear();
  EXPECT_TRUE(resolve_list_scroll_to(view(), 42));
  // Refused before any toolkit call: the record holds just the three calls made for row 42.
  EXPECT_FALSE(resolve_list_scroll_to(view(), std::uint64_t{1} << 32));
  compat::set_symbol_lookup(nullptr);
  EXPECT_EQ(FakeScrollTo::calls,
            (std::vector<std::string>{"vertical on", "horizontal off", "scroll to 42 flags 0"}));

  // With the symbols missing and the action unknown to the widget, nothing scrolls.
  compat::set_symbol_lookup(&FakeScrollTo::none);
  GRef<GtkWidget> label = GRef<GtkWidget>::adopt(g_object_ref_sink(gtk_label_new("x")));
  // The cast is a plain one because the label is no list view and GTK_LIST_VIEW() would complain.
  // With no symbol to call, the widget's own action is tried, and a label has none.
  EXPECT_FALSE(compat::list_view_scroll_to(reinterpret_cast<GtkListView*>(label.get()), 1));
  compat::set_symbol_lookup(nullptr);
}

// Rows of one exact height: a glide or a list update puts the row where its alignment says, at
// the next frame when not animated; a widget without a list leaves the glide to the tree.
TEST_F(FlatLists, AGlidePlacesTheRowAsAlignedAndAWidgetWithoutAListLeavesItToTheTree) {
  GRef<GtkWidget> label = GRef<GtkWidget>::adopt(g_object_ref_sink(gtk_label_new("x")));
  // False tells the caller that this widget is not a list and that the request was not handled.
  EXPECT_FALSE(glide_list(backend_, label.get(), ListScrollRequest{true, 3}));

  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  give(rows(100));
  ASSERT_TRUE(applied(*list));
  show_list(*list);
  ASSERT_TRUE(wait_until([&] { return gtk_adjustment_get_upper(adjustment()) >= 2000.0; }));
  const double page = gtk_adjustment_get_page_size(adjustment());
  const double end = 2000.0 - page;
  auto comes_to = [&](double value) {
    // Arrival means two things: the offset is within half a pixel and the glide's ticket has left
    // the table. Waiting for the ticket keeps one case's glide from running on into the next.
    const bool ok = wait_until([&] {
      return std::abs(gtk_adjustment_get_value(adjustment()) - value) < 0.5 &&
             !zun_spec::widget_table_contains(glide_tickets().tickets, GTK_WIDGET(scrolled()));
    });
    if (!ok) ADD_FAILURE() << "at " << gtk_adjustment_get_value(adjustment()) << ", not " << value;
    return ok;
  };
  struct Case {
    const char* name;
    ListScrollRequest request;
    double value;
  };
  // A request is {has a row, row, to the end, alignment}, with 1 start, 2 centre, 3 end, and other
  // values the nearest edge. Row 50 spans 1000 to 1020, so with a page of 200 its centre gives 910
  // and its end 820. The nearest cases depend on the offset before them: after row 30 the list
  // stands at 600, where row 32 is in view and nothing moves.
  const Case cases[] = {
      {"start", {true, 10, false, 1}, 200.0},
      {"centre", {true, 50, false, 2}, 1010.0 - page / 2.0},
      {"end", {true, 50, false, 3}, 1020.0 - page},
      {"nearest, below", {true, 80, false, 0}, 1620.0 - page},
      {"nearest, above", {true, 30, false, 0}, 600.0},
      {"nearest, in view", {true, 32, false, 0}, 600.0},
      {"past the last row", {true, 5000, false, 1}, end},
      {"the end", {false, 0, true, 0}, end},
      {"an unknown alignment is the nearest", {true, 10, false, 9}, 200.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(glide_list(backend_, widget_, c.request));
    comes_to(c.value);
  }
  // A list update moves to the nearest edge as well. From offset 200 row 60 lies below the view,
  // so its bottom edge, 61 * 20 = 1220, meets the bottom of the page.
  update(ListUpdate{ListUpdate::ScrollToRow{60}});
  comes_to(1220.0 - page);
  update(ListUpdate{ListUpdate::ScrollToEnd{}});
  comes_to(end);
}

TEST_F(FlatLists, AnchoringKeepsTheFirstVisibleRowAndDoesNothingAtTheEnd) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{std::nullopt, true});
  // The source reads this by reference each time a cell is measured. Changing it later has no
  // effect on a row until that row is measured again.
  double tall = 20.0;
  std::shared_ptr<ListBinding> source = rows(300);
  source->row_height = [&tall](const zun_core::Widget& cell) {
    return zun_core::list::RowHeight{cell, tall};
  };
  give(source);
  ASSERT_TRUE(applied(*list));
  show_list(*list);

  // Scrolled to within half a pixel of the end: anchoring scrolls nowhere.
  ASSERT_TRUE(wait_until([&] { return gtk_adjustment_get_upper(adjustment()) > 5000.0; }));
  const double last =
      gtk_adjustment_get_upper(adjustment()) - gtk_adjustment_get_page_size(adjustment());
  // A quarter pixel short of the end counts as being at the end. The recorded calls must stay
  // empty and the offset unchanged.
  gtk_adjustment_set_value(adjustment(), last - 0.25);
  const double at_end = gtk_adjustment_get_value(adjustment());
  FakeScrollTo::calls.clear();
  compat::set_symbol_lookup(&FakeScrollTo::lookup);
  anchor_list_first_visible_row(*list);
  compat::set_symbol_lookup(nullptr);
  EXPECT_TRUE(FakeScrollTo::calls.empty());
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), at_end);

  // Elsewhere the first fully visible row is the one scrolled to.
  gtk_adjustment_set_value(adjustment(), 1010.0);
  std::optional<std::uint32_t> first;
  // The geometry may still be that of the old offset just after the change. The wait therefore
  // looks for a row cut by the top edge, which an offset of 1010 produces with rows of 20 pixels,
  // and takes the lowest row wholly below that edge.
  ASSERT_TRUE(wait_until([&] {
    first.reset();
    bool cut = false;  // a row cut at the top shows the rows are placed for the new value
    for (const ListRowGeometry& row : bound_row_geometry(*list)) {
      cut = cut || (row.top < -0.5 && row.top + row.height > 0.5);
      if (row.height > 0.0 && row.top >= -0.5 && (!first || row.position < *first))
        first = row.position;
    }
    return cut && first.has_value();
  }));
  compat::set_symbol_lookup(&FakeScrollTo::lookup);
  FakeScrollTo::calls.clear();
  anchor_list_first_visible_row(*list);
  compat::set_symbol_lookup(nullptr);
  EXPECT_EQ(FakeScrollTo::calls,
            (std::vector<std::string>{"vertical on", "horizontal off",
                                      "scroll to " + std::to_string(*first) + " flags 0"}));

  // On this toolkit the list view's action anchors the row: it stays where it is while the rows
  // above it grow.
  auto top_of = [&](std::uint32_t position) -> std::optional<double> {
    for (const ListRowGeometry& row : bound_row_geometry(*list))
      if (row.position == position) return row.top;
    return std::nullopt;
  };
  const std::optional<double> top = top_of(*first);
  ASSERT_TRUE(top);
  anchor_list_first_visible_row(*list);
  // New height for rows measured from now on. Just the rows above the anchor are asked to measure
  // again; growing them by 10 pixels each would push the anchored row down if it were not held.
  tall = 30.0;
  for (const GRef<GtkListItem>& item : bound_list_items(*list))
    if (gtk_list_item_get_position(item.get()) < *first)
      gtk_widget_queue_resize(gtk_list_item_get_child(item.get()));
  ASSERT_TRUE(wait_until([&] {
    for (const ListRowGeometry& row : bound_row_geometry(*list))
      if (row.position == *first - 1) return row.height > 29.5;  // the row above has grown
    return false;
  }));
  // The fallback of -1000 makes the check fail when the anchored row is no longer bound.
  EXPECT_NEAR(top_of(*first).value_or(-1000.0), *top, 0.5);

  // A glide to a row of a list whose rows are measured one by one asks the toolkit's scroll-to
  // once (which scrolls nowhere here), glides on to the row's estimated and then its measured
  // place, and at rest anchors the first visible row.
  compat::set_symbol_lookup(&FakeScrollTo::lookup);
  FakeScrollTo::calls.clear();
  EXPECT_TRUE(glide_list(backend_, widget_, ListScrollRequest{true, 120}));
  // Each scroll-to shows as three calls: vertical on, horizontal off, the scroll itself. Six calls
  // are therefore two rounds, with the target's scroll at index 2 and the closing anchor's at
  // index 5.
  const bool anchored = wait_until([] { return FakeScrollTo::calls.size() >= 6; });
  compat::set_symbol_lookup(nullptr);
  ASSERT_TRUE(anchored);
  EXPECT_EQ(FakeScrollTo::calls[2], "scroll to 120 flags 0");
  const double page = gtk_adjustment_get_page_size(adjustment());
  std::optional<std::uint32_t> first_now;
  std::optional<ListRowGeometry> target;
  // The anchor is compared with the first wholly visible row as it is now, found by the same rule
  // as before, because the glide's resting place depends on measured heights.
  for (const ListRowGeometry& row : bound_row_geometry(*list)) {
    if (row.height > 0.0 && row.top >= -0.5 && (!first_now || row.position < *first_now))
      first_now = row.position;
    if (row.position == 120) target = row;
  }
  ASSERT_TRUE(target) << "the row glided to is bound";
  EXPECT_GE(target->top, -0.5) << "in view";
  EXPECT_LE(target->top + target->height, page + 0.5) << "in view";
  ASSERT_TRUE(first_now);
  EXPECT_EQ(FakeScrollTo::calls[5], "scroll to " + std::to_string(*first_now) + " flags 0");
}

TEST_F(FlatLists, TheVisibleRangeIsReportedAfterPaintAndTheListSettlesThen) {
  std::shared_ptr<ListState> list = make(zun_spec::ListProps{20.0, true});
  std::vector<zun_core::list::VisibleRows> reports;
  std::shared_ptr<ListBinding> source = rows(1000);
  source->report_range = [&reports](const zun_core::list::VisibleRows& r) { reports.push_back(r); };
  give(source);
  // The list has rows and no report yet, but it is not on screen. Waiting for its paint would keep
  // the UI unsettled for as long as it stays hidden.
  EXPECT_TRUE(lists_settled()) << "an unmapped list does not hold the UI";
  show_list(*list);
  ASSERT_TRUE(wait_until([&] { return !list->report_due && lists_settled(); }));
  ASSERT_FALSE(reports.empty());
  auto on_screen = [&] {
    std::vector<std::uint32_t> rows;
    const double page = gtk_adjustment_get_page_size(adjustment());
    // Collects the rows with more than half a pixel inside the page, those cut at an edge
    // included. This is worked out from the geometry, apart from the code that makes the report.
    for (const ListRowGeometry& row : bound_row_geometry(*list))
      if (row.height > 0.0 && row.top < page - 0.5 && row.top + row.height > 0.5)
        rows.push_back(row.position);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  std::vector<std::uint32_t> shown = on_screen();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(reports.back().first, shown.front());
  EXPECT_EQ(reports.back().last, shown.back());
  // Equal generations mean that what was painted last already holds the latest change of the rows.
  EXPECT_EQ(list->painted_generation, list->generation);

  // A scroll makes the range due again; the next paint reports the rows then shown, a row
  // partly in view included.
  reports.clear();
  gtk_adjustment_set_value(adjustment(), 2010.0);
  // The flag is set while the adjustment changes, before any paint. The report itself waits for
  // the paint, since the rows for the new offset are not laid out yet.
  EXPECT_TRUE(list->report_due);
  EXPECT_FALSE(lists_settled()) << "a mapped list with rows waits for its report";
  ASSERT_TRUE(wait_until([&] { return !reports.empty() && lists_settled(); }));
  shown = on_screen();
  EXPECT_EQ(reports.back().first, shown.front());
  EXPECT_EQ(reports.back().last, shown.back());
  // The reported offset is measured from the bottom: what is left below the page. With 20000
  // pixels of rows and a page of 200 that is 20000 - 2010 - 200 = 17790.
  EXPECT_DOUBLE_EQ(reports.back().offset, gtk_adjustment_get_upper(adjustment()) - 2010.0 -
                                              gtk_adjustment_get_page_size(adjustment()));

  // While a splice is scheduled the list is not settled.
  rows_ = 1001;
  update(ListUpdate{ListUpdate::Splice{{{0, 0, 0}}}});
  EXPECT_FALSE(lists_settled());
  ASSERT_TRUE(wait_until([] { return lists_settled(); }));
}

TEST_F(Lists, WithoutBoundRowsTheRangeIsEstimatedOrRetriedForThirtyPaints) {
  // The factory of make_list() is not the backend's, so the state knows of no bound rows. That
  // forces the path without row geometry.
  std::shared_ptr<ListState> list = make_list();  // rows that the list's state does not bind
  std::vector<zun_core::list::VisibleRows> reports;
  auto source = std::make_shared<ListBinding>();
  source->row_count = [] { return 100; };
  source->report_range = [&reports](const zun_core::list::VisibleRows& r) { reports.push_back(r); };
  set_list_row_source(backend_, list_widget_.get(), source);
  ASSERT_TRUE(applied(*list));
  show(list_widget_.get(), 200, 200);
  GtkAdjustment* adjustment =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list_widget_.get()));
  ASSERT_TRUE(wait_until([&] { return gtk_adjustment_get_upper(adjustment) >= 2000.0; }));
  const double average = gtk_adjustment_get_upper(adjustment) / 100.0;
  // Ten and a half rows down. The first row in view is then 10 whatever the average height is, and
  // rounding cannot tip it to a neighbour.
  gtk_adjustment_set_value(adjustment, 10.5 * average);
  const double page = gtk_adjustment_get_page_size(adjustment);

  // Exact rows without section headers: the average row height places the rows.
  list->exact_rows = true;
  // Set by hand and followed by a direct call, so the test decides how many reports are attempted.
  list->report_due = true;
  report_list_visible_range(*list);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, 10u);
  // With an average of 20 and a page of 200, the view ends at 210 + 200 = 410, or 20.5 rows.
  // Rounded up that is 21 rows, so the last one is row 20.
  EXPECT_EQ(reports[0].last,
            static_cast<std::uint64_t>(std::ceil((10.5 * average + page) / average)) - 1);
  EXPECT_FALSE(list->report_due);

  // Otherwise nothing can be reported: each paint counts a retry, and the list stops holding the
  // UI after 30.
  list->exact_rows = false;
  list->report_due = true;
  // The list still counts as unsettled before each of the 30 attempts and is settled after the
  // last. The report stays due, so the limit ends the waiting, not the need for a report.
  for (int paint = 1; paint <= 30; ++paint) {
    EXPECT_FALSE(lists_settled()) << paint;
    report_list_visible_range(*list);
    EXPECT_EQ(list->report_retries, static_cast<std::uint32_t>(paint));
  }
  EXPECT_TRUE(lists_settled());
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(list->report_due);
}

// --- trees ---

TEST(TreeRowKeys, DecimalKeysOnly) {
  // A plain TEST without the widget fixture, so GTK has to be initialised here before its types
  // are used.
  gtk_init();
  // A leading plus is accepted and a minus is not. 18446744073709551615 is the largest 64-bit
  // value; one more must give no key and not wrap to 0. A 5 behind a long row of zeros is refused
  // too, although its value would fit.
  const std::map<std::string, std::optional<std::uint64_t>> cases = {
      {"5", 5},
      {"+5", 5},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"5a", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"000000000000000000005", std::nullopt}};
  for (const auto& [text, key] : cases) {
    SCOPED_TRACE(text);
    GListStore* store = g_list_store_new(GTK_TYPE_STRING_OBJECT);
    GtkStringObject* item = gtk_string_object_new(text.c_str());
    g_list_store_append(store, item);
    g_object_unref(item);
    // Takes over the reference to the store, which is why the store is not released below. The
    // first FALSE turns passthrough off, so the model's items are GtkTreeListRow objects, the type
    // tree_row_key() takes.
    GtkTreeListModel* model = gtk_tree_list_model_new(
        G_LIST_MODEL(store), FALSE, FALSE,
        +[](gpointer, gpointer) -> GListModel* { return nullptr; }, nullptr, nullptr);
    // Returns a reference of its own, released after the check.
    GtkTreeListRow* row = gtk_tree_list_model_get_row(model, 0);
    EXPECT_EQ(tree_row_key(row), key);
    g_object_unref(row);
    g_object_unref(model);
  }
}

// Sets up a tree the way Lists sets up a list: a hand-made TreeState filed under its scrolled
// window. The rows come from `children_` through the callbacks, so a test changes the map and
// sends a reload to change the tree.
class Trees : public Lists {
 protected:
  // 1 { 11 { 111 }, 12 }, 2.
  void SetUp() override {
    Lists::SetUp();
    // Key 0 stands for the tree's root, because the callbacks turn an absent parent into 0. No row
    // may use 0 as its key.
    children_ = {{0, {1, 2}}, {1, {11, 12}}, {11, {111}}};
    tree_ = std::make_shared<TreeState>();
    // Starts without a model. It is built after set_tree_callbacks() has supplied the rows.
    GtkWidget* view = gtk_list_view_new(nullptr, row_factory());
    GtkWidget* window = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(window), view);
    tree_widget_ = GRef<GtkWidget>::retain(window);
    tree_->list_view = WeakRef<GtkListView>(GTK_LIST_VIEW(view));
    zun_spec::widget_table_insert(list_group().trees, window, tree_);

    auto callbacks = std::make_shared<TreeBinding>();
    callbacks->rows.child_count = [this](std::optional<std::uint64_t> parent) {
      // operator[] adds an empty entry for a key that is not in the map, so leaf rows need no
      // entry of their own and count 0 children.
      return children_[parent.value_or(0)].size();
    };
    callbacks->rows.child_key = [this](std::optional<std::uint64_t> parent, std::uint64_t i) {
      return children_[parent.value_or(0)][i];
    };
    callbacks->rows.has_children = [this](std::uint64_t key) { return !children_[key].empty(); };
    set_tree_callbacks(backend_, tree_widget_.get(), callbacks);
  }

  GtkSelectionModel* model() const {
    // The model is returned without a reference of its own; the list view holds it, and the
    // fixture keeps the window and so the view alive. It is null until the model is built.
    GRef<GtkListView> view = tree_->list_view.upgrade();
    return gtk_list_view_get_model(view.get());
  }

  // The keys of the rows shown, in order, and of those selected.
  std::vector<std::uint64_t> shown(bool selected_only = false) const {
    std::vector<std::uint64_t> keys;
    GtkSelectionModel* m = model();
    // A missing model gives an empty result. The callers poll this from wait_until(), which can
    // run before the model exists.
    for (guint i = 0; m != nullptr && i < g_list_model_get_n_items(G_LIST_MODEL(m)); ++i) {
      if (selected_only && !gtk_selection_model_is_selected(m, i)) continue;
      auto* row = static_cast<GtkTreeListRow*>(g_list_model_get_item(G_LIST_MODEL(m), i));
      keys.push_back(tree_row_key(row).value_or(0));
      g_object_unref(row);
    }
    return keys;
  }

  void update(const TreeUpdate& u) {
    update_piece(backend_, tree_widget_.get(), "zun.tree", std::any(u), std::nullopt);
  }

  std::map<std::uint64_t, std::vector<std::uint64_t>> children_;
  std::shared_ptr<TreeState> tree_;
  GRef<GtkWidget> tree_widget_;
};

using Keys = std::vector<std::uint64_t>;

TEST_F(Trees, TheModelFollowsTheFrameworksExpansionAndSelection) {
  ASSERT_TRUE(wait_until([&] { return model() != nullptr; })) << "the callbacks build the model";
  EXPECT_EQ(shown(), (Keys{1, 2}));

  // A child of a collapsed row, itself in the set, opens in the same pass.
  update(TreeUpdate{TreeUpdate::ItemFlag{11, 1}});
  // Row 11 was flagged while its parent was collapsed, so the flag could only be remembered.
  // Opening row 1 brings in 11 and 12, and the remembered flag opens 11 as well, which makes five
  // rows at once.
  update(TreeUpdate{TreeUpdate::ItemFlag{1, 1}});
  ASSERT_TRUE(wait_until([&] { return shown().size() == 5; }));
  EXPECT_EQ(shown(), (Keys{1, 11, 111, 12, 2}));

  // Selections are given as row keys, not positions: 12 is the key of the row at position 3.
  update(TreeUpdate{TreeUpdate::Items{std::make_shared<TreeItems>(TreeItems{{12}})}});
  ASSERT_TRUE(wait_until([&] { return !shown(true).empty(); }));
  EXPECT_EQ(shown(true), (Keys{12}));

  update(TreeUpdate{TreeUpdate::ItemFlag{1, 0}});
  ASSERT_TRUE(wait_until([&] { return shown().size() == 2; }));

  // A rebuild keeps the framework's expansion and selection.
  children_[2] = {21};
  update(TreeUpdate{TreeUpdate::ItemFlag{2, 1}});
  update(TreeUpdate{TreeUpdate::Items{std::make_shared<TreeItems>(TreeItems{{21}})}});
  // Row 2 had no children when the model was built, so the flag and the selection of 21 need a
  // rebuilt model to take effect. Row 1 stays collapsed, and 11, still flagged below it, stays out
  // of sight: 1, 2 and 21 are shown.
  update(TreeUpdate{TreeUpdate::Reload{}});
  ASSERT_TRUE(wait_until([&] { return shown().size() == 3 && !shown(true).empty(); }));
  EXPECT_EQ(shown(), (Keys{1, 2, 21}));
  EXPECT_EQ(shown(true), (Keys{21}));
  // The flag must be down again once the changes are applied. Left up, it would make handlers take
  // the user's own changes for the backend's and drop them.
  EXPECT_FALSE(*tree_->syncing);
}

}  // namespace
}  // namespace zun_toolkit_gtk
