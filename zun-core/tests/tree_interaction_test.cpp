/*
 * Exercises the operations that make nodes interactive: gestures, focus, input areas, cursors,
 * context menus, and drag and drop. They are called through h.ops, often with a widgetless
 * wrapper, and the tests check which widget the backend was asked to act on and which node's key
 * went along. Where no widget is found, an operation may warn, stay silent, drop the request or
 * keep its record, so the captured log and the tree's maps are compared as well. Gesture states
 * and the focus record are read from per-thread storage, which is why each test runs on a fresh
 * thread.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_interaction.hpp>

namespace zun_core::tree {
namespace {

using gesture::GestureKind;
using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

// Builds an entry from a title and an optional id. An entry without an id adds nothing to the
// element id bases when its menu is installed.
menu::MenuEntry item(std::string title, std::optional<std::string> id = std::nullopt) {
  menu::MenuEntry::Item i;
  i.title = std::move(title);
  i.id = std::move(id);
  return menu::MenuEntry{i};
}

// A node with two children has no native view of its own.
NodeId split_box(TreeHarness& h, NodeId parent) {
  // The descent to a native view continues only through a node with a single child, so the second
  // child is what stops it here. Both children are widgetless too, which leaves no widget in the
  // subtree at all.
  NodeId box = h.add(parent, "zun.layout");
  h.add(box, "zun.layout");
  h.add(box, "zun.layout");
  return box;
}

// Keeps only warnings logged under the tree's own name, so messages from elsewhere cannot upset
// the exact comparisons.
Texts warnings(const zun::log::Capture& capture) {
  return capture.messages(zun::log::Level::Warn, "zun_core::tree");
}

TEST(Interaction, EnablingAGestureTwiceKeepsOneEntryAndAttachesTwice) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId canvas = h.add(h.root(), "zun.canvas", "canvas");
    h.backend->clear();
    h.ops.enable_gesture(canvas, GestureKind::kDrag);
    h.ops.enable_gesture(canvas, GestureKind::kDrag);
    h.ops.enable_gesture(canvas, GestureKind::kTap);
    // The list holds the numeric values of the kinds in the order they were first declared: 5 for
    // Drag, then 0 for Tap. The repeated Drag adds no second entry, yet the backend is still asked
    // to attach again.
    EXPECT_EQ(h.tree.gesture_kinds.at(canvas), (std::vector<std::uint8_t>{5, 0}));
    const std::string key = to_string(canvas);
    EXPECT_EQ(h.backend->texts(), (Texts{"add_scroll_controllers(canvas, " + key + ", Drag)",
                                         "add_scroll_controllers(canvas, " + key + ", Drag)",
                                         "add_scroll_controllers(canvas, " + key + ", Tap)"}));
    // The framework leaves the recognition to the toolkit.
    const gesture::GestureState& s =
        tree::thread_block<gesture::GestureBlock>().states.read()->at(canvas.to_u64());
    EXPECT_TRUE(s.has_drag && s.has_tap);
    EXPECT_FALSE(s.recognise_press || s.recognise_long_press || s.recognise_double_tap);
  });
}

TEST(Interaction, ATapOnANativeButtonWarnsAndStillAttaches) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId wrapper = h.add(h.root(), "zun.layout");
    NodeId button = h.add(wrapper, "zun.button", "button");
    h.ops.set_accessibility_id(button, "save");
    h.backend->clear();
    zun::log::Capture capture;
    // The gesture is declared on the wrapper, but the widget that would carry it is the button
    // below. The check therefore looks at the widget found, and the warning names the button and
    // its accessibility id.
    h.ops.enable_gesture(wrapper, GestureKind::kTap);
    EXPECT_EQ(warnings(capture),
              Texts{"tap gesture attached to native button " + to_string(button) +
                    " (id: \"save\"): use .action(...) instead of .on_tap(...) or .on_tap_at(...). "
                    "A separate gesture recognizer can delay pressed feedback and bypass native "
                    "keyboard, accessibility, and disabled behavior"});
    // The warning does not stop the request: the controller goes onto the button's widget, while
    // the key passed along is that of wrapper, the node that declared the tap.
    EXPECT_EQ(h.backend->texts(),
              Texts{"add_scroll_controllers(button, " + to_string(wrapper) + ", Tap)"});
    capture.clear();
    h.ops.enable_gesture(wrapper, GestureKind::kLongPress);  // only taps warn
    EXPECT_TRUE(capture.records().empty());
  });
}

TEST(Interaction, EnclosingRecognisersMatchByFamily) {
  struct Case {
    GestureKind declared;
    GestureKind asked;
    bool found;
  };
  // The columns are the declared kind, the kind asked for and whether the search finds it. Of the
  // kinds tried, long press, press and touches answer for a drag, and press and double tap answer
  // for a tap. A declared tap does not answer for a drag, nor a drag for a tap, and rotate does
  // not stand in for pinch.
  const Case cases[] = {
      {GestureKind::kLongPress, GestureKind::kDrag, true},
      {GestureKind::kPress, GestureKind::kDrag, true},
      {GestureKind::kTouches, GestureKind::kDrag, true},
      {GestureKind::kTap, GestureKind::kDrag, false},
      {GestureKind::kPress, GestureKind::kTap, true},
      {GestureKind::kDoubleTap, GestureKind::kTap, true},
      {GestureKind::kDrag, GestureKind::kTap, false},
      {GestureKind::kPinch, GestureKind::kPinch, true},
      {GestureKind::kRotate, GestureKind::kPinch, false},
      {GestureKind::kTap, GestureKind::kPinch, false},
  };
  on_fresh_thread([&] {
    TreeHarness h;
    for (const Case& c : cases) {
      NodeId outer = h.add(h.root(), "zun.layout");
      NodeId inner = h.add(outer, "zun.layout");
      NodeId leaf = h.add(inner, "zun.label", "leaf");
      // The kind is written straight into the map, so the result depends on the upward search
      // alone and not on what enabling a gesture does. inner declares nothing and has to be passed
      // on the way from leaf to outer.
      h.tree.gesture_kinds[outer] = {static_cast<std::uint8_t>(c.declared)};
      std::optional<NodeId> found = h.ops.gesture_ancestor(leaf, c.asked);
      EXPECT_EQ(found, c.found ? std::optional<NodeId>(outer) : std::nullopt)
          << gesture::kind_name(c.declared) << " asked " << gesture::kind_name(c.asked);
      // Each round builds a new branch under root. Clearing the map drops the round's declaration,
      // so the check after the loop meets an empty one.
      h.tree.gesture_kinds.clear();
    }
    EXPECT_FALSE(h.ops.gesture_ancestor(h.root(), GestureKind::kTap));  // nothing declared
  });
}

TEST(Interaction, GestureTargetsFollowBackLinks) {
  on_fresh_thread([] {
    TreeHarness h;
    // holder(Drag) [ wrapper [ target [ mid [ a, b ] ] ] ]: the node n below mid is linked back
    // to target.
    NodeId holder = h.add(h.root(), "zun.layout");
    NodeId wrapper = h.add(holder, "zun.layout");
    NodeId target = h.add(wrapper, "zun.layout");
    NodeId mid = h.add(target, "zun.layout");
    NodeId n = h.add(mid, "zun.label", "n");
    h.add(mid, "zun.label", "other");
    // The back link lets a search for n's target climb through mid, reach target and continue
    // above it.
    h.ops.link(n, target);
    // Only wrapper declares Drag at this point, one step above target. A walk that stopped at the
    // end of the link would find nothing.
    h.tree.gesture_kinds[wrapper] = {static_cast<std::uint8_t>(GestureKind::kDrag)};
    // Reaching the target, the walk goes on with the target's wrappers.
    EXPECT_EQ(h.ops.gesture_target(n, GestureKind::kDrag), wrapper);
    // A node on the way declares it.
    h.tree.gesture_kinds[mid] = {static_cast<std::uint8_t>(GestureKind::kDrag)};
    // mid and wrapper both declare Drag now. mid is met first on the way up from n, so it takes
    // the place of wrapper as the answer.
    EXPECT_EQ(h.ops.gesture_target(n, GestureKind::kDrag), mid);
    // Matching is exact here.
    EXPECT_FALSE(h.ops.gesture_target(n, GestureKind::kTap));
  });
}

TEST(Interaction, FocusAndFocusabilityGoToTheNativeView) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId wrapper = h.add(h.root(), "zun.layout");
    h.add(wrapper, "zun.canvas", "canvas");
    NodeId box = split_box(h, h.root());
    h.backend->clear();
    zun::log::Capture capture;
    // wrapper has no widget, so the call is carried out on canvas, its only child. The key that
    // goes along is still wrapper's, so the backend receives the node the caller named.
    h.ops.focus(wrapper, true);
    h.ops.set_focusable(wrapper, true);
    h.ops.focus(box, false);  // silently nothing
    h.ops.set_focusable(box, true);
    const std::string key = to_string(wrapper);
    EXPECT_EQ(h.backend->texts(), (Texts{"focus_widget(canvas, " + key + ", 1)",
                                         "set_drawing_focusable(canvas, " + key + ", 1)"}));
    // Two calls on box found no view, but there is a single warning: a lost focus request is
    // ignored, while a piece that will be missing from the focus order is reported.
    EXPECT_EQ(warnings(capture), Texts{"set_focusable found no native view under the target node "
                                       "— the piece will not join the focus order"});
  });
}

TEST(Interaction, FocusedStateMarksTheWrappersAndTheRecordFollowsGainsOnly) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId inner = h.add(outer, "zun.layout");
    NodeId field = h.add(inner, "zun.text_field", "field");
    NodeId other = h.add(h.root(), "zun.label", "other");
    // The marks run from outer through inner to field, while the thread's record holds outer, the
    // node passed in, and not the widget's node.
    h.ops.set_focused(outer, true);  // downward through the only children to the widget
    EXPECT_TRUE(h.node(inner).focused && h.node(field).focused);
    EXPECT_EQ(thread_state().focused_node, outer);
    // When focus moves between nodes, the loss of the old one can be reported after the gain of
    // the new one. Clearing the record on any loss would then wipe out the newer entry.
    h.ops.set_focused(other, false);
    EXPECT_EQ(thread_state().focused_node, outer);  // another node's loss leaves the record
    // outer is the recorded node, so its own loss does empty the record, and the mark is removed
    // all the way down to field.
    h.ops.set_focused(outer, false);
    EXPECT_FALSE(thread_state().focused_node);
    EXPECT_FALSE(h.node(field).focused);
  });
}

TEST(Interaction, HitSlopCursorsAndDragRegions) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId wrapper = h.add(h.root(), "zun.layout");
    h.add(wrapper, "zun.canvas", "canvas");
    NodeId box = split_box(h, h.root());
    h.backend->clear();
    zun::log::Capture capture;
    // The four values differ, so two swapped edges would show up in the backend text and in the
    // trailing value read back below.
    const HitSlop insets{1, 2, 3, 4};
    h.ops.hit_slop(wrapper, insets);
    h.ops.hit_slop(box, insets);
    h.ops.set_cursor(wrapper, std::string("pointer"));
    // No cursor name means going back to the default, which is still sent to the widget so that
    // the earlier pointer does not stay.
    h.ops.set_cursor(wrapper, std::nullopt);
    h.ops.set_cursor(box, std::string("text"));
    h.ops.window_drag_region(wrapper, true);
    h.ops.window_drag_region(box, true);
    // The axis is sent to canvas together with wrapper's key and is also kept in the gesture state
    // of the node named in the call.
    h.ops.set_drag_axis(wrapper, 1, 0, 0);
    h.ops.set_drag_axis(box, 0, 0, 0);
    const std::string key = to_string(wrapper);
    EXPECT_EQ(h.backend->texts(),
              (Texts{"set_hit_slop(canvas, " + key + ", 1, 2, 3, 4)", "set_cursor(canvas, pointer)",
                     "set_cursor(canvas, default)", "set_window_drag_region(canvas, 1)",
                     "set_drag_axis(canvas, " + key + ", 1)"}));
    // box has no widget for any of the four operations. Only the input area and the window drag
    // region warn; the cursor and the drag axis pass without a message.
    EXPECT_EQ(warnings(capture),
              (Texts{"hit_slop found no native view under the target node — the piece keeps its "
                     "own bounds as its input area",
                     "window_drag_region found no native view under the target node; give the "
                     "region a piece with a native view (a background, a row)"}));
    // The records stay either way.
    EXPECT_EQ(h.ops.hit_slop_of(box).trailing, 4);
    // A node without a record reads as zero insets, so callers need not check first whether one
    // was set.
    EXPECT_EQ(h.ops.hit_slop_of(h.root()).top, 0);
    const auto& states = *tree::thread_block<gesture::GestureBlock>().states.read();
    // The states are keyed by the node's integer form. box has one as well, although its axis
    // never reached the backend.
    EXPECT_EQ(states.at(wrapper.to_u64()).drag_axis, 1);
    EXPECT_EQ(states.at(box.to_u64()).drag_axis, 0);
  });
}

TEST(Interaction, AContextMenuWithoutANativeViewIsDropped) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId empty = h.add(h.root(), "zun.layout");
    h.add(empty, "zun.layout");
    h.backend->clear();
    zun::log::Capture capture;
    h.ops.context_menu(empty, {item("Copy", "app.copy")});
    h.ops.context_menu_fn(empty, std::make_shared<MenuProvider>());
    EXPECT_EQ(warnings(capture),
              (Texts{"context_menu on a subtree with no native view — menu dropped",
                     "context_menu_fn on a subtree with no native view — menu dropped"}));
    // The menu is dropped as a whole: no map entry, no id base for app.copy and no backend call.
    // Keeping part of it would let later searches find a menu that no widget shows.
    EXPECT_TRUE(h.tree.context_menus.empty());
    EXPECT_TRUE(h.tree.element_id_bases.empty());
    EXPECT_TRUE(h.backend->calls().empty());
    EXPECT_EQ(h.ops.menu_provider_for(empty), nullptr);
  });
}

TEST(Interaction, AContextMenuGoesToTheFirstNativeDescendant) {
  on_fresh_thread([] {
    TreeHarness h;
    // row [ layout [ icon(widget) ], title(widget) ]
    NodeId row = h.add(h.root(), "zun.layout");
    NodeId layout = h.add(row, "zun.layout");
    NodeId icon = h.add(layout, "zun.image", "icon");
    h.add(row, "zun.label", "title");
    h.backend->clear();
    h.ops.context_menu(row, {item("Copy", "app.copy:row"), item("Paste")});
    // row has two children, where the descent used for focus would stop. The menu instead goes to
    // the first widget in depth-first order: icon, inside layout, comes before title. The key sent
    // is icon's own.
    EXPECT_EQ(h.backend->texts(),
              Texts{"show_context_menu(icon, " + to_string(icon) + ", 2 entries)"});
    // The base is the part of the id in front of the colon, so app.copy:row becomes app.copy.
    // Paste has no id and adds nothing.
    EXPECT_EQ(h.ops.element_id_bases(), Texts{"app.copy"});
    // The menu is recorded under row, the node named by the caller, and under icon, whose key the
    // backend received, so a lookup with either key finds it.
    ASSERT_TRUE(h.tree.context_menus.contains(row));
    ASSERT_TRUE(h.tree.context_menus.contains(icon));
    EXPECT_NE(h.tree.context_menus.at(row), h.tree.context_menus.at(icon));  // two copies

    // Asked below the menu's node, the menu is a provider that yields a copy.
    NodeId deep = h.add(layout, "zun.label", "deep");
    // deep was added after the menu was set and has none of its own. The search climbs through
    // layout to row; icon is a sibling and is not on that path.
    std::shared_ptr<MenuProvider> provider = h.ops.menu_provider_for(deep);
    ASSERT_TRUE(provider);
    // A fixed menu does not depend on the position, so the coordinates can be anything.
    std::vector<menu::MenuEntry> entries = provider->entries(0, 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::get<menu::MenuEntry::Item>(entries[1].value).title, "Paste");
  });
}

TEST(Interaction, MenuProvidersAreRecordedAndFoundUpward) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId panel = h.add(h.root(), "zun.container", "panel");
    NodeId button = h.add(panel, "zun.button", "button");
    NodeId label = h.add(panel, "zun.label", "label");
    auto dynamic = std::make_shared<MenuProvider>();
    // The title depends on x, so the result shows that the entries are built when asked for: 9 is
    // above 5 and gives Far.
    dynamic->entries = [](double x, double) {
      return std::vector<menu::MenuEntry>{item(x > 5 ? "Far" : "Near")};
    };
    auto button_menu = std::make_shared<MenuProvider>();
    h.backend->clear();
    h.ops.context_menu_fn(panel, dynamic);
    h.ops.set_button_menu(button, button_menu);
    // The two operations reach the backend differently: a provider on a plain container needs a
    // press gesture to open it, while the button is given its menu directly.
    EXPECT_EQ(h.backend->texts(), (Texts{"enable_press_gesture(panel, " + to_string(panel) + ")",
                                         "set_button_menu(button, " + to_string(button) + ")"}));
    EXPECT_TRUE(h.tree.element_id_bases.empty());  // the entries exist only when asked for

    EXPECT_EQ(h.ops.menu_provider_for(button), button_menu);  // its own provider first
    EXPECT_EQ(h.ops.menu_provider_for(label), dynamic);       // the same provider, shared
    EXPECT_EQ(std::get<menu::MenuEntry::Item>(dynamic->entries(9, 0).front().value).title, "Far");
    EXPECT_EQ(h.ops.menu_provider_for(h.root()), nullptr);

    // A fixed menu on a node further down is nearer.
    h.ops.context_menu(label, {item("Rename")});
    std::shared_ptr<MenuProvider> near = h.ops.menu_provider_for(label);
    // label now has a menu of its own, found before the search climbs to panel. The fixed entries
    // come wrapped in another provider, so the pointer differs from dynamic.
    EXPECT_NE(near, dynamic);
    EXPECT_EQ(std::get<menu::MenuEntry::Item>(near->entries(0, 0).front().value).title, "Rename");
  });
}

TEST(Interaction, DropTargetsAreKeptAsCopiesThatShareTheirCallbacks) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId zone = h.add(h.root(), "zun.container", "zone");
    NodeId layout = h.add(h.root(), "zun.layout");
    int dropped = 0;
    auto target = std::make_shared<DropTarget>();
    target->accepted_types = {"text/plain"};
    target->on_drop = std::make_shared<
        std::function<bool(zun_spec::transfer::Payload, double, double, bool, std::uint8_t)>>(
        [&](zun_spec::transfer::Payload, double, double, bool, std::uint8_t) {
          ++dropped;
          return true;
        });
    h.backend->clear();
    h.ops.enable_drop_target(zone, target);
    h.ops.enable_drop_target(layout, target);  // kept, but no widget to carry it
    EXPECT_EQ(h.backend->texts(), Texts{"enable_drop_target(zone)"});
    // The backend gets the caller's own object, the tree stores a copy, and each lookup returns
    // one more, so changing the fields of a returned copy leaves the stored target alone.
    EXPECT_EQ(h.backend->drop_targets.front(), target);

    std::shared_ptr<DropTarget> copy = h.ops.drop_target(zone);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, target);
    EXPECT_NE(copy, h.tree.drop_targets.at(zone));
    EXPECT_EQ(copy->accepted_types, target->accepted_types);
    // hovering is itself a shared pointer, so copying a target copies the handle and not the flag.
    // Setting it through target is therefore seen through the copy made for layout.
    EXPECT_EQ(copy->hovering, target->hovering);  // one shared flag
    *target->hovering = true;
    EXPECT_TRUE(*h.ops.drop_target(layout)->hovering);
    (*copy->on_drop)({}, 1, 2, false, zun_spec::transfer::kCopy);
    // The callback is shared in the same way: calling it through the copy runs the one function
    // and raises the count from 0 to 1.
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(h.ops.drop_target(h.root()), nullptr);
  });
}

TEST(Interaction, DragSourcesNeedAWidget) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId row = h.add(h.root(), "zun.list_item", "row");
    NodeId layout = h.add(h.root(), "zun.layout");
    auto provider = std::make_shared<PayloadProvider>();
    h.backend->clear();
    h.ops.enable_drag_source(row, provider);
    h.ops.enable_drag_source(layout, provider);
    // layout has no widget to drag from, so its request never reaches the backend.
    EXPECT_EQ(h.backend->texts(), Texts{"enable_drag_source(row)"});
  });
}

TEST(Interaction, StaleKeysDeclareNothing) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId gone = h.add(h.root(), "zun.canvas", "gone");
    // The node existed with a widget of its own and is removed while the caller keeps its key, so
    // the calls below are stopped by the missing node and not by a missing widget.
    h.ops.remove_node(gone);
    h.backend->clear();
    zun::log::Capture capture;
    h.ops.focus(gone, true);
    h.ops.set_focusable(gone, true);
    h.ops.hit_slop(gone, HitSlop{1, 1, 1, 1});
    h.ops.set_cursor(gone, std::string("pointer"));
    h.ops.window_drag_region(gone, true);
    h.ops.set_drag_axis(gone, 1, 0, 0);
    h.ops.context_menu(gone, {item("x")});
    h.ops.context_menu_fn(gone, std::make_shared<MenuProvider>());
    h.ops.set_button_menu(gone, std::make_shared<MenuProvider>());
    h.ops.enable_drop_target(gone, std::make_shared<DropTarget>());
    h.ops.enable_drag_source(gone, std::make_shared<PayloadProvider>());
    h.ops.set_tooltip(gone, "x");
    h.ops.set_visible(gone, false);
    h.ops.set_opacity(gone, 0.5);
    h.ops.set_selectable(gone, true);
    EXPECT_TRUE(h.backend->calls().empty());
    // A live node without a widget can cause warnings, as for the input area or a context menu. A
    // stale key stays silent throughout.
    EXPECT_TRUE(capture.records().empty());
    // Removing a node is what erases its entries, and that has already happened for gone. A record
    // written now would have nothing left to clean it up.
    EXPECT_TRUE(h.tree.hit_slop.empty());
    EXPECT_TRUE(h.tree.context_menus.empty());
    EXPECT_TRUE(h.tree.menu_providers.empty());
    EXPECT_TRUE(h.tree.drop_targets.empty());
    EXPECT_FALSE(gesture::has_state(gone.to_u64()));
    // Queries on a stale key return an empty result instead of panicking, even when the other
    // node, here root, is live.
    EXPECT_FALSE(h.ops.visual_state(gone));
    EXPECT_FALSE(h.ops.offset_in(gone, h.root()));
  });
}

}  // namespace
}  // namespace zun_core::tree
