// Reference counts of GRef's two ways in: taking over a reference and taking a new one.

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_toolkit_gtk/gobject.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

// The labels used here are widgets, which need GTK to be initialised first.
class GRefCounts : public testing::GtkTest {};

guint refs(gpointer object) {
  return G_OBJECT(object)->ref_count;
}

TEST_F(GRefCounts, RetainTakesANewReferenceAndLeavesAFloatingOneFloating) {
  GtkWidget* label = gtk_label_new("floating");  // a GInitiallyUnowned: one floating reference
  ASSERT_TRUE(g_object_is_floating(label));
  {
    GRef<GtkWidget> held = GRef<GtkWidget>::retain(label);
    // The floating reference is counted as well: one floating plus the one held.
    EXPECT_EQ(refs(label), 2u);
    EXPECT_TRUE(g_object_is_floating(label))
        << "the caller's floating reference stays the caller's";
  }
  EXPECT_EQ(refs(label), 1u);
  EXPECT_TRUE(g_object_is_floating(label));
  // Sinking turns the floating reference into an ordinary one without raising the count, so the
  // single unref below frees the label.
  g_object_ref_sink(label);
  g_object_unref(label);

  GObject* plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  {
    GRef<GObject> held = GRef<GObject>::retain(plain);
    EXPECT_EQ(refs(plain), 2u);
    GRef<GObject> copy = held;
    // Copying takes a reference of its own; both are given back at the end of the block.
    EXPECT_EQ(refs(plain), 3u);
  }
  EXPECT_EQ(refs(plain), 1u);
  g_object_unref(plain);
}

TEST_F(GRefCounts, AdoptTakesOverTheReferenceAndSinksAFloatingOne) {
  GtkWidget* label = gtk_label_new("floating");
  bool finalized = false;
  // The count cannot be read once the object is freed, so a flag records the end.
  testing::watch_finalize(label, &finalized);
  {
    GRef<GtkWidget> held = GRef<GtkWidget>::adopt(label);
    EXPECT_EQ(refs(label), 1u);
    EXPECT_FALSE(g_object_is_floating(label));
  }
  EXPECT_TRUE(finalized) << "the adopted reference was the only one";

  GObject* plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  // A second reference, so that the object outlives the block whatever held does.
  g_object_ref(plain);
  {
    GRef<GObject> held = GRef<GObject>::adopt(plain);
    EXPECT_EQ(refs(plain), 2u);
    // release empties the holder without an unref, so the count stays at 2 and both references are
    // dropped by hand below.
    GObject* given = held.release();
    EXPECT_EQ(given, plain);
    EXPECT_FALSE(held);
  }
  EXPECT_EQ(refs(plain), 2u) << "a released reference is the caller's";
  g_object_unref(plain);
  g_object_unref(plain);
}

}  // namespace
}  // namespace zun_toolkit_gtk
