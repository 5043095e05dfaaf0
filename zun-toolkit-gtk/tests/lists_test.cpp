// The framework's changes of lists and tree lists applied to real list views: row sources and
// splices, selections, scroll targets, tree models with their expansion and selection, and what a
// list's removal releases.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>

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
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                     GtkWidget* row = gtk_label_new("row");
                     gtk_widget_set_size_request(row, -1, 20);
                     gtk_list_item_set_child(item, row);
                   }),
                   nullptr);
  return factory;
}

class Lists : public testing::WidgetTest {
 protected:
  // A selectable flat list in a scrolled window, with its state recorded under the window.
  std::shared_ptr<ListState> make_list() {
    auto list = std::make_shared<ListState>();
    list->model = GRef<GtkStringList>::adopt(gtk_string_list_new(nullptr));
    GtkSingleSelection* selection =
        gtk_single_selection_new(G_LIST_MODEL(g_object_ref(list->model.get())));
    gtk_single_selection_set_autoselect(selection, FALSE);
    gtk_single_selection_set_can_unselect(selection, TRUE);
    list->selection = GRef<GtkSingleSelection>::retain(selection);
    GtkWidget* view = gtk_list_view_new(GTK_SELECTION_MODEL(selection), row_factory());
    GtkWidget* window = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(window), view);
    list_widget_ = GRef<GtkWidget>::retain(window);
    list->scrolled_window = WeakRef<GtkScrolledWindow>(GTK_SCROLLED_WINDOW(window));
    list->list_view = WeakRef<GtkListView>(GTK_LIST_VIEW(view));
    zun_spec::widget_table_insert(list_group().lists, window, list);
    return list;
  }

  // A row source of `rows_` rows.
  void give_rows(std::uint64_t rows) {
    rows_ = rows;
    auto source = std::make_shared<ListBinding>();
    source->row_count = [this] { return rows_; };
    set_list_row_source(backend_, list_widget_.get(), source);
  }

  void update(const ListUpdate& u) {
    update_piece(backend_, list_widget_.get(), "zun.list", std::any(u), std::nullopt);
  }

  static guint rows_of(const ListState& list) {
    return g_list_model_get_n_items(G_LIST_MODEL(list.model.get()));
  }

  bool applied(const ListState& list) {
    return wait_until([&] { return !list.scheduled && !list.selection_pending; });
  }

  GtkBackend backend_{zun_spec::register_renderers({})};
  GRef<GtkWidget> list_widget_;
  std::uint64_t rows_ = 0;
};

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
  zun::log::Capture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rows_ = c.source_rows;
    const std::uint64_t generation = list->generation;
    for (const auto& q : c.queued)
      update(q ? ListUpdate{ListUpdate::Splice{*q}} : ListUpdate{ListUpdate::Reload{}});
    ASSERT_TRUE(applied(*list));
    EXPECT_EQ(rows_of(*list), c.shown);
    EXPECT_EQ(list->generation, generation + 1) << "one splice for all that was queued";
  }
  EXPECT_EQ(
      capture.messages(zun::log::Level::Warn, "zun_toolkit_gtk"),
      (std::vector<std::string>{
          "list splice of 1 deltas does not fit the 6 rows shown (source has 2): reloading",
          "list splice of 1 deltas does not fit the 2 rows shown (source has 5): reloading"}));
}

TEST_F(Lists, TheFrameworksSelectionIsAppliedLaterAndNotReportedBack) {
  std::shared_ptr<ListState> list = make_list();
  int reported = 0;
  connect_signal(list->selection.get(), "notify::selected",
                 [&reported, syncing = list->syncing](GtkSingleSelection*, GParamSpec*) {
                   if (!*syncing) ++reported;
                 });
  give_rows(5);
  ASSERT_TRUE(applied(*list));

  update(ListUpdate{ListUpdate::Selection{{2, 0}}});
  EXPECT_TRUE(list->selection_pending);
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), 2u) << "the first row given";

  update(ListUpdate{ListUpdate::Selection{{5000000000}}});
  EXPECT_EQ(list->selected, GTK_INVALID_LIST_POSITION);
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), GTK_INVALID_LIST_POSITION);

  // A selection still waiting when a splice runs survives it; a reload below it empties it.
  rows_ = 6;
  update(ListUpdate{ListUpdate::Splice{{{0, 0, 0}}}});
  update(ListUpdate{ListUpdate::Selection{{4}}});
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), 4u);
  rows_ = 3;
  update(ListUpdate{ListUpdate::Reload{}});
  ASSERT_TRUE(applied(*list));
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), GTK_INVALID_LIST_POSITION);
  EXPECT_EQ(reported, 0) << "the backend's own selections are not reported";
}

TEST_F(Lists, AGlideScrollsTheListAndAWidgetWithoutOneLeavesItToTheTree) {
  GRef<GtkWidget> label = GRef<GtkWidget>::adopt(g_object_ref_sink(gtk_label_new("x")));
  EXPECT_FALSE(glide_list(backend_, label.get(), ListScrollRequest{true, 3}));

  std::shared_ptr<ListState> list = make_list();
  give_rows(100);
  ASSERT_TRUE(applied(*list));
  show(list_widget_.get(), 200, 200);
  GtkAdjustment* adjustment =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list_widget_.get()));
  ASSERT_TRUE(wait_until([&] { return gtk_adjustment_get_upper(adjustment) >= 2000.0; }));
  const double page = gtk_adjustment_get_page_size(adjustment);

  const double row = gtk_adjustment_get_upper(adjustment) / 100.0;
  EXPECT_TRUE(glide_list(backend_, list_widget_.get(), ListScrollRequest{true, 10}));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 10 * row);
  update(ListUpdate{ListUpdate::ScrollToEnd{}});
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment),
                   gtk_adjustment_get_upper(adjustment) - page);
  update(ListUpdate{ListUpdate::ScrollToRow{0}});
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 0.0);
}

TEST_F(Lists, RemovingTheListReleasesWhatItsStateHolds) {
  std::shared_ptr<ListState> list = make_list();
  bool closed = false;
  list->on_removed = [&closed] { closed = true; };
  int notified = 0;
  list->connection = connect_signal(list->model.get(), "items-changed",
                                    [&notified](GListModel*, guint, guint, guint) { ++notified; });
  list->connected = WeakRef<GObject>(G_OBJECT(list->model.get()));
  GtkWidget* view = GTK_WIDGET(list->list_view.upgrade().get());
  zun_spec::widget_table_insert(backend_widget_state().widget_set, view, zun_spec::NoValue{});

  remove_widget(backend_, list_widget_.get());
  EXPECT_TRUE(closed);
  EXPECT_FALSE(zun_spec::widget_table_contains(list_group().lists, list_widget_.get()));
  EXPECT_FALSE(zun_spec::widget_table_contains(backend_widget_state().widget_set, view))
      << "the list view leaves the tables with it";
  gtk_string_list_append(list->model.get(), "");
  EXPECT_EQ(notified, 0) << "its signal connection is cut";
}

// --- trees ---

TEST(TreeRowKeys, DecimalKeysOnly) {
  gtk_init();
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
    GtkTreeListModel* model = gtk_tree_list_model_new(
        G_LIST_MODEL(store), FALSE, FALSE,
        +[](gpointer, gpointer) -> GListModel* { return nullptr; }, nullptr, nullptr);
    GtkTreeListRow* row = gtk_tree_list_model_get_row(model, 0);
    EXPECT_EQ(tree_row_key(row), key);
    g_object_unref(row);
    g_object_unref(model);
  }
}

class Trees : public Lists {
 protected:
  // 1 { 11 { 111 }, 12 }, 2.
  void SetUp() override {
    Lists::SetUp();
    children_ = {{0, {1, 2}}, {1, {11, 12}}, {11, {111}}};
    tree_ = std::make_shared<TreeState>();
    GtkWidget* view = gtk_list_view_new(nullptr, row_factory());
    GtkWidget* window = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(window), view);
    tree_widget_ = GRef<GtkWidget>::retain(window);
    tree_->list_view = WeakRef<GtkListView>(GTK_LIST_VIEW(view));
    zun_spec::widget_table_insert(list_group().trees, window, tree_);

    auto callbacks = std::make_shared<TreeBinding>();
    callbacks->rows.child_count = [this](std::optional<std::uint64_t> parent) {
      return children_[parent.value_or(0)].size();
    };
    callbacks->rows.child_key = [this](std::optional<std::uint64_t> parent, std::uint64_t i) {
      return children_[parent.value_or(0)][i];
    };
    callbacks->rows.has_children = [this](std::uint64_t key) { return !children_[key].empty(); };
    set_tree_callbacks(backend_, tree_widget_.get(), callbacks);
  }

  GtkSelectionModel* model() const {
    GRef<GtkListView> view = tree_->list_view.upgrade();
    return gtk_list_view_get_model(view.get());
  }

  // The keys of the rows shown, in order, and of those selected.
  std::vector<std::uint64_t> shown(bool selected_only = false) const {
    std::vector<std::uint64_t> keys;
    GtkSelectionModel* m = model();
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
  update(TreeUpdate{TreeUpdate::ItemFlag{1, 1}});
  ASSERT_TRUE(wait_until([&] { return shown().size() == 5; }));
  EXPECT_EQ(shown(), (Keys{1, 11, 111, 12, 2}));

  update(TreeUpdate{TreeUpdate::Items{std::make_shared<TreeItems>(TreeItems{{12}})}});
  ASSERT_TRUE(wait_until([&] { return !shown(true).empty(); }));
  EXPECT_EQ(shown(true), (Keys{12}));

  update(TreeUpdate{TreeUpdate::ItemFlag{1, 0}});
  ASSERT_TRUE(wait_until([&] { return shown().size() == 2; }));

  // A rebuild keeps the framework's expansion and selection.
  children_[2] = {21};
  update(TreeUpdate{TreeUpdate::ItemFlag{2, 1}});
  update(TreeUpdate{TreeUpdate::Items{std::make_shared<TreeItems>(TreeItems{{21}})}});
  update(TreeUpdate{TreeUpdate::Reload{}});
  ASSERT_TRUE(wait_until([&] { return shown().size() == 3 && !shown(true).empty(); }));
  EXPECT_EQ(shown(), (Keys{1, 2, 21}));
  EXPECT_EQ(shown(true), (Keys{21}));
  EXPECT_FALSE(*tree_->syncing);
}

}  // namespace
}  // namespace zun_toolkit_gtk
