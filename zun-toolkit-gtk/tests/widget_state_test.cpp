// The backend's per-widget tables on real widgets: the groups and their order, the finalisation
// marker, the two removal handlers, and the glide checks on mapped and unmapped windows.

#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using testing::watch_finalize;
using zun_spec::widget_table_contains;
using zun_spec::widget_table_insert;
using zun_spec::widget_table_take;

using Log = std::vector<std::string>;

// Checks how entries in the per-widget tables come and go with real widgets. An entry can leave in
// three ways: the removal hooks run for a discarded widget, a marker on the widget fires at its
// finalisation, or a caller takes it out. The tests observe each release from outside, through
// logged deleters, weak references and finalisation flags, because the values own GTK objects that
// must be let go in time. The glide tests then cover the tickets kept for scroll containers, which
// count towards any_glide_visible while their container is mapped.
class WidgetState : public testing::GtkTest {};

// Sinks the floating reference, so the caller owns a full one and has to unref it. No parent is
// involved, and that unref finalises the label unless something else still holds it.
GtkWidget* new_label() {
  return GTK_WIDGET(g_object_ref_sink(gtk_label_new("x")));
}

// A shared value whose release is logged under a name.
template <class T>
std::shared_ptr<T> logged_share(Log& log, std::string name) {
  // The deleter runs when the last owner lets go, which makes the moment of release visible. It
  // refers to the log and copies the name, so the log must outlive every value made here.
  return std::shared_ptr<T>(new T{}, [&log, name](T* p) {
    log.push_back(name);
    delete p;
  });
}

SharedCallable logged_callable(Log& log, std::string name) {
  // The callable captures the token, so the name is logged when the last copy of the callable is
  // destroyed.
  auto token = logged_share<int>(log, name);
  return SharedCallable{zun::make_shared_fn([token] {}), 0};
}

TEST_F(WidgetState, ADiscardedWidgetLeavesEveryTableInMemberOrder) {
  Log log;
  GtkWidget* w = new_label();
  BackendWidgetState& s = backend_widget_state();
  SurfaceEntry style;
  style.provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  // GObject calls this when the provider is disposed of. The provider is not made by logged_share,
  // so a weak reference writes its log line instead.
  g_object_weak_ref(
      G_OBJECT(style.provider.get()),
      [](gpointer d, GObject*) { static_cast<Log*>(d)->push_back("8"); }, &log);

  // The logged entries go in from "19" down to "8", the reverse of the order expected at the end.
  // A removal that followed insertion order would therefore fail.
  widget_table_insert(s.deferred_calls, w, logged_callable(log, "19"));
  widget_table_insert(s.context_menus, w, logged_share<zun_core::tree::MenuProvider>(log, "14"));
  widget_table_insert(s.inspector_records, w, logged_share<InspectorRecord>(log, "12"));
  widget_table_insert(s.split_records, w, logged_share<SplitRecord>(log, "11"));
  widget_table_insert(s.input_states, w, logged_share<InputState>(log, "9"));
  // The move leaves the table as sole owner of the provider; a reference kept in the local would
  // hold back the "8".
  widget_table_insert(s.surface_styles, w, std::move(style));
  widget_table_insert(s.button_looks, w, ButtonLook{{zun_spec::ButtonProminence::Flat}, {}});
  // Most of the entries from here on log nothing. They put the widget into many tables at once,
  // and a sample of these is checked after the hooks.
  widget_table_insert(s.button_icons, w, ButtonIconPart{});
  widget_table_insert(s.color_bindings, w, ColorBinding{WeakRef<GtkWidget>(w), {}, 0});
  widget_table_insert(s.focus_set_up, w, true);
  widget_table_insert(s.scale_data, w, ScaleData{});
  widget_table_insert(s.image_contents, w, ImageContent{});
  widget_table_insert(s.overflow_visible, w, true);
  widget_table_insert(s.split_pane_slots, w, ChildSlot{1, 0});
  widget_table_insert(s.inspector_pane_slots, w, ChildSlot{2, 1});
  widget_table_insert(s.drag_nodes, w, NodeId{1, 5});
  widget_table_insert(s.fixed_layout_nodes, w, NodeId{1, 6});
  widget_table_insert(s.widget_set, w, NoValue{});
  widget_table_insert(s.special_key_widgets, w, NoValue{});
  widget_table_insert(circular_progress().sides, w, 24.0);
  widget_table_insert(event_controller_widgets().widgets, w, NoValue{});
  widget_table_insert(input_records().records, w, nullptr);
  widget_table_insert(picker_group().nodes, w, NodeId{1, 7});
  widget_table_insert(text_area_group().controls, w, TextAreaControl{});

  // The hooks work on a live widget, and the releases have happened by the time the call returns,
  // as the log is read straight away.
  zun_spec::run_widget_removed_hooks(w);
  // Shared values are released at the moment their own table is cleared, so the log gives the
  // order of the tables themselves.
  EXPECT_EQ(log, (Log{"8", "9", "11", "12", "14", "19"}));
  EXPECT_FALSE(widget_table_contains(s.button_looks, w));
  EXPECT_FALSE(widget_table_contains(s.special_key_widgets, w));
  // This table and the two after it belong to separate groups outside BackendWidgetState, and the
  // same call has to reach them.
  EXPECT_FALSE(widget_table_contains(circular_progress().sides, w));
  EXPECT_FALSE(widget_table_contains(picker_group().nodes, w));
  EXPECT_FALSE(widget_table_contains(text_area_group().controls, w));
  g_object_unref(w);
}

TEST_F(WidgetState, AFinalisedWidgetLeavesItsTablesThroughItsMarker) {
  GtkWidget* w = new_label();
  BackendWidgetState& s = backend_widget_state();
  widget_table_insert(s.focus_set_up, w, true);
  // The quark is looked up without being created, so the lookup has to follow the first insert,
  // which registers the name.
  gpointer marker = g_object_get_qdata(G_OBJECT(w), g_quark_try_string("zun-widget-tables"));
  ASSERT_EQ(marker, w) << "the first entry attaches the marker";
  widget_table_insert(s.overflow_visible, w, true);
  widget_table_insert(picker_group().nodes, w, NodeId{1, 9});
  // Entries in further tables, even of another group, share the one marker.
  EXPECT_EQ(g_object_get_qdata(G_OBJECT(w), g_quark_try_string("zun-widget-tables")), marker);

  // The widget goes without the shell discarding it: its entries go with it.
  g_object_unref(w);
  EXPECT_FALSE(widget_table_contains(s.focus_set_up, w));
  EXPECT_FALSE(widget_table_contains(s.overflow_visible, w));
  EXPECT_FALSE(widget_table_contains(picker_group().nodes, w));

  // A new widget, wherever it lands, starts without entries.
  GtkWidget* fresh = new_label();
  // Tables are keyed by address and the allocator may hand the same one out again, so a leftover
  // entry would appear to belong to this label.
  EXPECT_FALSE(widget_table_contains(s.focus_set_up, fresh));
  g_object_unref(fresh);
}

TEST_F(WidgetState, DiscardingAStyledWidgetTakesItsProviderOffTheDisplay) {
  // Both ways out must have the same effect on the display, so the body runs once for each.
  for (bool by_finalisation : {false, true}) {
    SCOPED_TRACE(by_finalisation ? "finalised" : "discarded");
    GtkWidget* w = new_label();
    GtkCssProvider* provider = gtk_css_provider_new();
    // The display takes its own reference and would keep the provider, and its styles, alive after
    // the widget is gone.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    bool provider_gone = false;
    watch_finalize(provider, &provider_gone);
    SurfaceEntry style;
    style.provider = GRef<GtkCssProvider>::adopt(provider);  // the display holds the other ref
    style.widget = WeakRef<GtkWidget>(w);
    widget_table_insert(backend_widget_state().surface_styles, w, std::move(style));
    // At this point the provider has two owners, the table entry and the display. The flag can
    // turn true once both have let go.
    EXPECT_FALSE(provider_gone);
    if (by_finalisation) {
      g_object_unref(w);
    } else {
      zun_spec::run_widget_removed_hooks(w);
      // The hooks leave the widget itself alone, so the test's own reference still has to be
      // dropped.
      g_object_unref(w);
    }
    EXPECT_TRUE(provider_gone) << "the display let go of the provider";
  }
}

// A window with a header bar whose item boxes are recorded in the header-bar group.
struct HeaderBarWindow {
  GtkWidget* window;
  AdwHeaderBar* bar;
  GtkWidget* start;
  GtkWidget* end;
  HeaderBarWindow() {
    window = gtk_window_new();
    bar = ADW_HEADER_BAR(adw_header_bar_new());
    gtk_window_set_titlebar(GTK_WINDOW(window), GTK_WIDGET(bar));
    start = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    adw_header_bar_pack_start(bar, start);
    adw_header_bar_pack_end(bar, end);
    HeaderBarItems items;
    // The entry holds its own references on the bar and both boxes, in addition to those of the
    // widget tree. They are what the release has to give back.
    items.header_bar = GRef<AdwHeaderBar>::retain(bar);
    items.start_box = GRef<GtkBox>::retain(GTK_BOX(start));
    items.end_box = GRef<GtkBox>::retain(GTK_BOX(end));
    items.widgets["a"] = GRef<GtkWidget>::adopt(gtk_button_new());
    items.suppress = std::make_shared<bool>(false);
    widget_table_insert(header_bar_group().items, window, std::move(items));
    // The second table holds a separate reference on the same bar, so clearing one table does not
    // release the other's.
    widget_table_insert(header_bar_group().header_bars, window, GRef<AdwHeaderBar>::retain(bar));
  }
};

TEST_F(WidgetState, ReleasingHeaderBarItemsUnpacksBothBoxes) {
  HeaderBarWindow taken;
  // Unpacking drops the parent's reference and the entry's goes as well. Without these two the
  // boxes would be gone before their parents are read below.
  g_object_ref(taken.start);
  g_object_ref(taken.end);
  // The removal handler consumes the value to unpack the boxes, so nothing is left to return,
  // although the entry did exist.
  EXPECT_EQ(widget_table_take(header_bar_group().items, taken.window), std::nullopt)
      << "the handler takes the value";
  EXPECT_EQ(gtk_widget_get_parent(taken.start), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(taken.end), nullptr);
  // Taking from one table leaves the other tables of the same window untouched.
  EXPECT_TRUE(widget_table_contains(header_bar_group().header_bars, taken.window));

  HeaderBarWindow discarded;
  bool bar_gone = false;
  watch_finalize(discarded.bar, &bar_gone);
  // The hooks clear both tables while the bar still sits in its window. The bar can then be
  // finalised by destroying the window, unless one of the two references was kept.
  zun_spec::run_widget_removed_hooks(discarded.window);
  EXPECT_FALSE(widget_table_contains(header_bar_group().header_bars, discarded.window));
  gtk_window_destroy(GTK_WINDOW(discarded.window));
  EXPECT_TRUE(bar_gone) << "no reference on the header bar is left behind";

  // A window that dies with its entry: the entry is dropped, the handler not run on a dead bar.
  HeaderBarWindow dying;
  bool items_gone = false;
  // The start box is also held by the table entry, so its finalisation proves that the entry was
  // dropped and not merely that the window closed.
  watch_finalize(dying.start, &items_gone);
  gtk_window_destroy(GTK_WINDOW(dying.window));
  EXPECT_TRUE(items_gone);
  EXPECT_FALSE(widget_table_contains(header_bar_group().items, dying.window));

  g_object_unref(taken.start);
  g_object_unref(taken.end);
  gtk_window_destroy(GTK_WINDOW(taken.window));
}

TEST_F(WidgetState, OnlyAMappedGlidingWindowKeepsTheUiUnsettled) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  register_scroll_container(scrolled);
  EXPECT_FALSE(any_glide_visible()) << "no glide";

  // Each glide gets a ticket number, and a later one is greater. A running animation can compare
  // its number with the stored one to learn whether it has been replaced.
  std::uint64_t first = scroll::begin_glide(scrolled);
  EXPECT_FALSE(any_glide_visible()) << "gliding but not mapped";
  std::uint64_t second = scroll::begin_glide(scrolled);
  EXPECT_GT(second, first);
  EXPECT_FALSE(scroll::glide_current(scrolled, first)) << "a new glide replaces the old one";
  EXPECT_TRUE(scroll::glide_current(scrolled, second));

  gtk_window_present(GTK_WINDOW(window));
  // Presenting a window maps it some main-loop turns later, so the test has to wait before it can
  // expect a visible glide.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(scrolled); }));
  EXPECT_TRUE(any_glide_visible());

  // A key that does not scroll vertically yields no deadline and leaves the ticket in place.
  EXPECT_EQ(scroll::end_glide_for_key(scrolled, GDK_KEY_a), std::nullopt);
  EXPECT_TRUE(scroll::glide_current(scrolled, second)) << "other keys leave the glide running";
  gint64 before = g_get_monotonic_time();
  std::optional<std::int64_t> deadline = scroll::end_glide_for_key(scrolled, GDK_KEY_Page_Down);
  ASSERT_TRUE(deadline);
  // The deadline is the time of the key press plus the grace period. That time lies between the
  // two clock readings, which bounds it from both sides without a fixed tolerance.
  EXPECT_GE(*deadline, before + scroll::kUserScrollGraceUs);
  EXPECT_LE(*deadline, g_get_monotonic_time() + scroll::kUserScrollGraceUs);
  EXPECT_FALSE(widget_table_contains(glide_tickets().tickets, scrolled)) << "the ticket is taken";
  EXPECT_FALSE(scroll::glide_current(scrolled, second)) << "the glide's next frame stops";
  // The container is still mapped here, so it is the missing ticket that makes the answer false.
  EXPECT_FALSE(any_glide_visible());

  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(WidgetState, AScrollContainerWhoseWindowIsGoneIsNotGliding) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(scrolled); }));
  // Recorded by hand, as a stale entry the marker never saw: the weak reference alone decides.
  zun_spec::widget_table_insert(glide_tickets().tickets, scrolled, std::uint64_t{1});
  register_scroll_container(scrolled);
  // Establishes that the ticket counts while the window lives; otherwise the false at the end
  // would prove nothing.
  EXPECT_TRUE(any_glide_visible());
  WeakRef<GtkWidget> weak(scrolled);
  gtk_window_destroy(GTK_WINDOW(window));
  // Asserted, because the last check has a meaning only if the container has really been
  // finalised.
  ASSERT_FALSE(weak.upgrade());
  EXPECT_FALSE(any_glide_visible());
}

TEST_F(WidgetState, VerticalScrollKeysAndTheirKeypadTwins) {
  for (guint key : {GDK_KEY_Home, GDK_KEY_KP_Home, GDK_KEY_Up, GDK_KEY_KP_Up, GDK_KEY_Down,
                    GDK_KEY_KP_Down, GDK_KEY_Page_Up, GDK_KEY_KP_Page_Up, GDK_KEY_Page_Down,
                    GDK_KEY_KP_Page_Down, GDK_KEY_End, GDK_KEY_KP_End}) {
    EXPECT_TRUE(scroll::is_vertical_scroll_key(key)) << gdk_keyval_name(key);
  }
  // Horizontal arrows and keys used for typing or moving the focus must not end a vertical glide.
  for (guint key : {GDK_KEY_Left, GDK_KEY_Right, GDK_KEY_space, GDK_KEY_Tab, GDK_KEY_a})
    EXPECT_FALSE(scroll::is_vertical_scroll_key(key)) << gdk_keyval_name(key);
}

TEST_F(WidgetState, WeakReferenceCopiesAreFreshReferences) {
  GtkWidget* w = new_label();
  // The optional allows the original to be destroyed in the middle of the test.
  std::optional<WeakRef<GtkWidget>> original(std::in_place, w);
  WeakRef<GtkWidget> copy = *original;
  original.reset();
  // The copy resolves after its source is gone, so it has to be registered with the object in its
  // own right.
  EXPECT_EQ(copy.upgrade().get(), w);
  g_object_unref(w);
  EXPECT_FALSE(copy.upgrade());
  // Copying a reference whose object is dead gives another empty one.
  EXPECT_FALSE(WeakRef<GtkWidget>(copy).upgrade());
}

}  // namespace
}  // namespace zun_toolkit_gtk
