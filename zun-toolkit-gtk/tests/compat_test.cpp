// The stand-ins for newer libadwaita widgets: the toolbar view's order of bars and content, and
// how a dialog is presented and closed.

#include "compat.hpp"

#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk::compat {
namespace {

class Compat : public testing::GtkTest {};

GtkWidget* named(const char* name) {
  GtkWidget* w = gtk_label_new(name);
  gtk_widget_set_name(w, name);
  return w;
}

// Reads the direct children in sibling order, which is the order a box lays them out in.
std::vector<std::string> children_of(GtkWidget* parent) {
  std::vector<std::string> names;
  for (GtkWidget* c = gtk_widget_get_first_child(parent); c; c = gtk_widget_get_next_sibling(c))
    names.emplace_back(gtk_widget_get_name(c));
  return names;
}

TEST_F(Compat, AToolbarViewKeepsItsTopBarsAboveItsContent) {
  ToolbarView view = ToolbarView::create();
  // This view gets no parent, so the test takes over the floating reference and releases it at the
  // end.
  g_object_ref_sink(view.widget());
  view.add_top_bar(named("bar1"));
  GtkWidget* content = named("content");
  view.set_content(content);
  // Expanding makes the content take the height the bars leave over.
  EXPECT_TRUE(gtk_widget_get_vexpand(content));
  view.add_top_bar(named("bar2"));  // after the last bar, before the content
  EXPECT_EQ(children_of(view.widget()), (std::vector<std::string>{"bar1", "bar2", "content"}));
  EXPECT_EQ(view.content(), content);

  // The new content replaces the old one in the last place; it is not added beside it.
  view.set_content(named("other"));
  EXPECT_EQ(children_of(view.widget()), (std::vector<std::string>{"bar1", "bar2", "other"}));
  // With bar1 gone, bar3 must still find the last remaining bar, bar2, and go after it.
  view.remove(gtk_widget_get_first_child(view.widget()));
  view.add_top_bar(named("bar3"));
  EXPECT_EQ(children_of(view.widget()), (std::vector<std::string>{"bar2", "bar3", "other"}));
  view.add_top_bar_after(named("after2"), gtk_widget_get_first_child(view.widget()));
  EXPECT_EQ(children_of(view.widget()),
            (std::vector<std::string>{"bar2", "after2", "bar3", "other"}));
  // Null and the content are both no bars to insert after, so "nowhere" and then "past" each land
  // behind the last bar and above the content.
  view.add_top_bar_after(named("nowhere"), nullptr);  // not a bar here: after the last bar
  view.add_top_bar_after(named("past"), view.content());
  EXPECT_EQ(children_of(view.widget()),
            (std::vector<std::string>{"bar2", "after2", "bar3", "nowhere", "past", "other"}));
  view.set_content(nullptr);
  EXPECT_EQ(view.content(), nullptr);
  // Without content the last bar is also the last child, and a new bar goes to the end.
  view.add_top_bar(named("bar4"));
  EXPECT_EQ(children_of(view.widget()),
            (std::vector<std::string>{"bar2", "after2", "bar3", "nowhere", "past", "bar4"}));

  ToolbarView empty = ToolbarView::create();
  g_object_ref_sink(empty.widget());
  empty.add_top_bar(named("only"));
  empty.set_content(named("content"));
  // Takes away the only bar, so the next one has no sibling to follow and must still come before
  // the content.
  empty.remove(gtk_widget_get_first_child(empty.widget()));
  empty.add_top_bar(named("first"));  // no bar left: at the start
  EXPECT_EQ(children_of(empty.widget()), (std::vector<std::string>{"first", "content"}));
  g_object_unref(empty.widget());
  g_object_unref(view.widget());
}

TEST_F(Compat, TheNearestToolbarViewIsFoundFromAnyDescendant) {
  GtkWidget* window = gtk_window_new();
  ToolbarView view = ToolbarView::create();
  // The window takes the floating reference, so this view needs no unref: destroying the window
  // releases it.
  gtk_window_set_child(GTK_WINDOW(window), view.widget());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* deep = gtk_label_new("deep");
  gtk_box_append(GTK_BOX(box), deep);
  view.set_content(box);
  ASSERT_TRUE(ToolbarView::nearest(deep));
  EXPECT_EQ(ToolbarView::nearest(deep)->widget(), view.widget());
  // The search starts at the widget itself, so a toolbar view is its own nearest one; the window
  // above it finds none, because the search only goes up.
  EXPECT_EQ(ToolbarView::nearest(view.widget())->widget(), view.widget());
  EXPECT_FALSE(ToolbarView::nearest(window));
  EXPECT_FALSE(ToolbarView::from(box)) << "a plain box is no toolbar view";
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Compat, ADialogIsAModalWindowOverItsParentAndClosesOnce) {
  GtkWidget* parent = gtk_window_new();
  GtkWidget* inside = gtk_label_new("inside");
  gtk_window_set_child(GTK_WINDOW(parent), inside);
  Dialog dialog = Dialog::create();
  ASSERT_TRUE(Dialog::from(dialog.widget()));
  EXPECT_FALSE(Dialog::from(parent));
  dialog.set_title("Sheet");
  dialog.set_content_width(640);
  dialog.set_content_height(300);
  GtkWidget* child = gtk_label_new("content");
  dialog.set_child(child);
  EXPECT_EQ(dialog.child(), child);
  int closed = 0;
  // The callback refers to a local counter, so each dialog has to be finished with before the test
  // returns.
  dialog.connect_closed([&] { ++closed; });
  dialog.present(inside);  // a widget of the parent window will do

  EXPECT_EQ(gtk_window_get_transient_for(dialog.window()), GTK_WINDOW(parent));
  EXPECT_TRUE(gtk_window_get_modal(dialog.window()));
  EXPECT_STREQ(gtk_window_get_title(dialog.window()), "Sheet");
  int width = 0, height = 0;
  gtk_window_get_default_size(dialog.window(), &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 300);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(dialog.widget()); }));

  dialog.close();
  // Checked without running the main loop: close() calls the callbacks before it returns.
  EXPECT_EQ(closed, 1);

  // Closed by the window manager (or Escape): its close request is refused and takes the same
  // path, the answer first, while the dialog is still whole, then the window goes.
  Dialog second = Dialog::create();
  GtkWidget* second_child = gtk_label_new("second");
  second.set_child(second_child);
  bool whole_when_closed = false;
  second.connect_closed([&] {
    ++closed;
    whole_when_closed = second.child() == second_child;
  });
  second.present(parent);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(second.widget()); }));
  bool second_gone = false;
  // Watched before the close, since the window may be gone soon afterwards and could not be asked
  // then.
  testing::watch_finalize(second.widget(), &second_gone);
  gboolean refused = FALSE;
  // The handler's answer comes back through the last argument. TRUE keeps GTK from destroying the
  // window by default, which leaves the closing to the dialog.
  g_signal_emit_by_name(second.window(), "close-request", &refused);
  EXPECT_TRUE(refused);
  EXPECT_EQ(closed, 2);
  EXPECT_TRUE(whole_when_closed);
  // The window goes only once the main loop has run, unlike the callback, which has already been
  // counted above.
  EXPECT_TRUE(wait_until([&] { return second_gone; }));

  // Destroyed from outside (the application ending): the callbacks still run, once.
  Dialog third = Dialog::create();
  third.connect_closed([&] { ++closed; });
  // This dialog was never presented and close() was never called, yet destroying its window takes
  // the count from 2 to 3.
  gtk_window_destroy(third.window());
  EXPECT_EQ(closed, 3);
  gtk_window_destroy(GTK_WINDOW(parent));
}

}  // namespace
}  // namespace zun_toolkit_gtk::compat
