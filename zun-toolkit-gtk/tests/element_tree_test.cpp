// A real element tree over the GTK backend in a window: nodes become widgets, join their
// parents, are laid out, change, move and go.

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/element_tree_ops.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using testing::children_of;
using zun_core::testing::fixed_size;
using zun_core::testing::places_at;
using zun_core::tree::ElementTreeOps;
using zun_core::tree::LayoutProps;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;

// The tree's first root is a bare GtkFixed that starts outside any window. A test that needs real
// bounds puts it into window_ itself; one that only looks at widgets and their state can leave
// window_ null.
class ElementTreeOnGtk : public testing::GtkTest {
 protected:
  void TearDown() override {
    // GTK keeps its own reference to a toplevel until it is destroyed, so dropping the pointer
    // would not close the window. This runs before the fixture's members are destroyed, so the
    // window goes while ops_ still exists.
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
  }

  // Siblings end up in the order of the calls, and the tests rely on that: the rectangles given to
  // places_at are matched to children by position.
  NodeId add(NodeId parent, std::string_view kind, std::any props,
             std::shared_ptr<const zun_core::tree::LayoutBehavior> behavior) {
    NodeId node = ops_.create_node(kind, props, std::move(behavior), LayoutProps{}, true, false,
                                   zun_reactive::root_owner());
    ops_.append_child(parent, node);
    return node;
  }
  GtkWidget* widget_of(NodeId node) { return gtk_widget_of(ops_.tree.nodes.at(node).widget); }

  // Whether the widget shows at the rectangle's origin inside the window's content, at least at
  // its size (a fixed layout gives no widget less than its own minimum), once GTK laid it out.
  bool shows_at(GtkWidget* widget, const Rect& rect) {
    // Zeroed so that the failure message prints defined numbers whatever the wait does.
    graphene_rect_t b{};
    // GTK allocates from its main loop, some time after the tree's own layout, so the bounds are
    // polled. They are measured against root_ and not the direct parent, so a nested widget is
    // expected at the sum of the offsets. The origin must match exactly.
    const bool ok = testing::GtkTest::wait_until([&] {
      return gtk_widget_compute_bounds(widget, root_, &b) && b.origin.x == rect.x &&
             b.origin.y == rect.y && b.size.width >= rect.width && b.size.height >= rect.height;
    });
    // Reports the last bounds seen, which the caller's EXPECT_TRUE cannot show; that one then adds
    // the line of the call that failed.
    if (!ok)
      ADD_FAILURE() << "at " << b.origin.x << ", " << b.origin.y << " size " << b.size.width
                    << " x " << b.size.height;
    return ok;
  }

  std::shared_ptr<GtkBackend> backend_ = std::make_shared<GtkBackend>(register_renderers({}));
  GtkWidget* root_ = gtk_fixed_new();
  GtkWidget* window_ = nullptr;
  // Must stay below backend_ and root_: members are initialised in the order of declaration, and
  // this initialiser reads both. The 400 by 300 agrees with the column's size in the tests and
  // with the default size of the window.
  ElementTreeOps ops_{zun_core::tree::new_tree(backend_, retain_widget(root_), 400, 300)};
};

TEST_F(ElementTreeOnGtk, NodesBecomeWidgetsThatAreLaidOutChangedMovedAndRemoved) {
  const NodeId root = ops_.tree.first_root();
  // The rectangles belong to positions among the children, not to nodes. Label, button, field and
  // box take them in that order at first; once the field and the button have left, the box is the
  // second child and takes {10, 40, 120, 30}.
  const NodeId column =
      add(root, "zun.container", ContainerProps{},
          places_at({400, 300}, {Rect{10, 10, 120, 20}, Rect{10, 40, 120, 30},
                                 Rect{10, 80, 200, 30}, Rect{10, 120, 250, 100}}));
  const NodeId label = add(column, "zun.label", LabelProps{{}, "Name"}, fixed_size(120, 20));
  const NodeId button = add(column, "zun.button", ButtonProps{"Save"}, fixed_size(120, 30));
  const NodeId field = add(column, "zun.text_field", TextFieldProps{"draft"}, fixed_size(200, 30));
  const NodeId box =
      add(column, "zun.container", ContainerProps{}, places_at({250, 100}, {Rect{5, 5, 200, 30}}));

  // All of this is checked before a window or a layout pass exists: creating and appending the
  // nodes is enough to build the widgets and parent them.
  GtkWidget* column_widget = widget_of(column);
  ASSERT_TRUE(is_zun_fixed(column_widget));
  EXPECT_EQ(gtk_widget_get_parent(column_widget), root_);
  EXPECT_EQ(children_of(column_widget),
            (std::vector<GtkWidget*>{widget_of(label), widget_of(button), widget_of(field),
                                     widget_of(box)}))
      << "in tree order";

  // Bounds only settle once the root sits in a presented window. The window is stored in the
  // member at once, so TearDown destroys it even when a later assertion leaves the test early.
  window_ = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
  gtk_window_set_child(GTK_WINDOW(window_), root_);
  gtk_window_present(GTK_WINDOW(window_));
  // Runs the tree's layout only. GTK's allocation follows from the main loop, which the waits in
  // shows_at keep running.
  ops_.layout_if_needed();
  EXPECT_TRUE(shows_at(widget_of(label), Rect{10, 10, 120, 20}));
  EXPECT_TRUE(shows_at(widget_of(button), Rect{10, 40, 120, 30}));
  EXPECT_TRUE(shows_at(widget_of(field), Rect{10, 80, 200, 30}));

  // A change reaches its widget.
  ops_.update_props(label, LabelUpdate{LabelUpdate::Text{"Full name"}}, true);
  // Read straight back without a wait or a layout pass, so the update has to reach the widget
  // within the call.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget_of(label))), "Full name");
  ops_.update_props(button, ButtonUpdate{ButtonUpdate::Enabled{false}}, false);
  // This getter reads the widget's own flag and ignores its ancestors, so an insensitive parent
  // could not make the check pass.
  EXPECT_FALSE(gtk_widget_get_sensitive(widget_of(button)));

  // The field moves into the box, the button goes, and all is laid out again: the box takes
  // the button's place, the field its place in the box.
  GRef<GtkWidget> button_widget = GRef<GtkWidget>::retain(widget_of(button));
  // The field keeps its NodeId through the move, so widget_of(field) still finds its widget
  // afterwards.
  ASSERT_TRUE(ops_.move_node(field, box));
  // The extra reference in button_widget keeps the widget alive past this call, so that its parent
  // can still be asked for when the node is gone.
  ops_.remove_node(button);
  ops_.layout_if_needed();
  EXPECT_EQ(gtk_widget_get_parent(button_widget.get()), nullptr)
      << "a removed node's widget leaves";
  EXPECT_EQ(children_of(column_widget),
            (std::vector<GtkWidget*>{widget_of(label), widget_of(box)}));
  EXPECT_EQ(gtk_widget_get_parent(widget_of(field)), widget_of(box));
  EXPECT_TRUE(shows_at(widget_of(box), Rect{10, 40, 120, 30}));
  // The box's origin plus the field's place in it: 10 + 5 and 40 + 5.
  EXPECT_TRUE(shows_at(widget_of(field), Rect{15, 45, 200, 30}));
}

// The tree's input requests reach the widgets: text inputs are marked when they are built, a
// gesture installs its controller, and a label made selectable later reports its selection.
TEST_F(ElementTreeOnGtk, InputRequestsReachTheNodesWidgets) {
  const NodeId root = ops_.tree.first_root();
  const NodeId column =
      add(root, "zun.container", ContainerProps{},
          places_at({400, 300}, {Rect{0, 0, 200, 30}, Rect{0, 40, 200, 30}, Rect{0, 80, 200, 60}}));
  const NodeId field = add(column, "zun.text_field", TextFieldProps{"draft"}, fixed_size(200, 30));
  const NodeId label = add(column, "zun.label", LabelProps{{}, "Pick a word"}, fixed_size(200, 30));
  const NodeId canvas = add(column, "zun.canvas", CanvasProps{}, fixed_size(200, 60));
  // No input was requested for the field; creating its node was enough. The label has not even the
  // first mark.
  EXPECT_TRUE(zun_spec::has_both_marks(field.to_u64()));
  EXPECT_FALSE(zun_spec::has_first_mark(label.to_u64()));

  backend_->add_scroll_controllers(ops_.tree, ops_.tree.nodes.at(canvas).widget, canvas,
                                   zun_core::gesture::GestureKind::kPan);
  std::shared_ptr<InputState> input = input_state_for_widget(widget_of(canvas));
  // An assertion that stops the test, since kinds[0] is read next.
  ASSERT_EQ(input->kinds.size(), 1u);
  EXPECT_EQ(input->kinds[0].node, canvas.to_u64());

  std::vector<std::pair<std::uint64_t, zun_core::NativeEvent>> events;
  set_native_event_handler([&events](std::uint64_t node, zun_core::NativeEvent event) {
    events.emplace_back(node, std::move(event));
  });
  // The label was created without selection, so this covers switching it on for a widget that
  // already exists.
  ops_.set_selectable(label, true);
  GtkLabel* shown = GTK_LABEL(widget_of(label));
  ASSERT_TRUE(gtk_label_get_selectable(shown));
  // Characters 5 up to 6 of "Pick a word": "Pick " fills 0 to 4, so the selection is the single
  // letter "a" and starts at 5. Both values come back in the expected event.
  gtk_label_select_region(shown, 5, 6);
  queue_label_selection_check(shown);
  bool settled = false;
  // The selection check is queued and not run on the spot, so the test posts a callback of its own
  // and runs the loop until that has been called, before it looks at the events.
  idle_once([&settled] { settled = true; }, 300);
  ASSERT_TRUE(wait_until([&settled] { return settled; }));
  // The earlier handler refers to the local vector, so it is replaced before the vector goes out
  // of scope.
  set_native_event_handler([](std::uint64_t, zun_core::NativeEvent) {});
  // One event for the whole sequence: switching selection on must not add a report of its own.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, label.to_u64());
  EXPECT_EQ(
      events[0].second,
      (zun_core::NativeEvent{zun_core::ControlValue{"a", std::string(kLabelSelectionEvent), 5.0}}));
}

}  // namespace
}  // namespace zun_toolkit_gtk
