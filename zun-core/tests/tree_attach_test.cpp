/*
 * Exercises attaching, detaching and removing nodes of the element tree, and checks both sides of
 * a change: the node records with their side maps, and the calls that the harness backend
 * recorded. Tests that need a tree build their own TreeHarness on a fresh thread, where add makes
 * a node and attaches it while make leaves it detached. Building the tree produces backend calls
 * too, so the log is cleared before the step whose calls are compared. Nodes such as zun.layout
 * have no widget; the widgets below them are expected directly in the nearest widget above, at an
 * index that counts widgets and not tree children.
 */
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/slot_map.hpp>
#include <zun/testing.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/node_tables.hpp>
#include <zun_spec/updates.hpp>

namespace zun_core::tree {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

TEST(TreeAttach, WidgetsGoWhereTheTreeOrderPutsThem) {
  on_fresh_thread([] {
    TreeHarness h;
    // root(widget) [ X(widget), P, Y(widget) ]
    h.add(h.root(), "zun.label", "x");
    // P has no widget, so whatever is attached under it lands in root's widget, between x and y.
    NodeId p = h.add(h.root(), "zun.layout");
    NodeId y = h.add(h.root(), "zun.label", "y");
    h.backend->clear();

    NodeId q = h.make("zun.label", "q");
    h.tree.attach_child(p, q, 0);
    NodeId r = h.make("zun.label", "r");
    h.tree.attach_child(p, r, 1);
    NodeId s = h.make("zun.label", "s");
    h.tree.attach_child(p, s, 99);  // past the end: appended
    // x holds native index 0, so the widgets under P start at 1: q gets 1, r gets 2 and s gets 3.
    // The indices inside P are 0, 1 and 2, so passing them on unchanged would put q in front of x.
    EXPECT_EQ(h.backend->texts(), (Texts{"attach_child(root, q, 1)", "attach_child(root, r, 2)",
                                         "attach_child(root, s, 3)"}));
    EXPECT_EQ(h.node(p).children, (std::vector<NodeId>{q, r, s}));
    EXPECT_EQ(h.node(s).parent, p);
    EXPECT_EQ(h.node(h.root()).children.back(), y);

    // Inserting in front of existing widgets gives the position in tree order.
    h.backend->clear();
    // Only x precedes the new node in tree order, which makes the native index 1, although q, r
    // and s already occupy 1 to 3 and have to shift.
    NodeId t = h.make("zun.label", "t");
    h.tree.attach_child(p, t, 0);
    EXPECT_EQ(h.backend->texts(), (Texts{"attach_child(root, t, 1)"}));
  });
}

TEST(TreeAttach, AWidgetlessSubtreeInsertsItsWidgetsInDepthFirstOrder) {
  on_fresh_thread([] {
    TreeHarness h;
    h.add(h.root(), "zun.label", "x");
    // W [ a(widget) [ hidden(widget) ], M [ b(widget) ], c(widget) ]
    NodeId w = h.make("zun.layout");
    // The subtree is filled while w is still detached, so the single attach of w has to find and
    // place the widgets below it.
    NodeId a = h.add(w, "zun.label", "a");
    h.add(a, "zun.label", "hidden");  // inside a's widget, not the root's
    NodeId m = h.add(w, "zun.layout");
    h.add(m, "zun.label", "b");
    h.add(w, "zun.label", "c");
    h.add(h.root(), "zun.label", "z");
    h.backend->clear();

    h.tree.attach_child(h.root(), w, 1);
    // x is the one widget in front of w, so a gets 1 and the following widgets count on from
    // there. b sits a level deeper, inside m, yet still falls between a and c. z comes after the
    // insertion point and has no influence on the numbers.
    EXPECT_EQ(h.backend->texts(), (Texts{"attach_child(root, a, 1)", "attach_child(root, b, 2)",
                                         "attach_child(root, c, 3)"}));
  });
}

TEST(TreeAttach, BrokenRulesPanicWithTheirTexts) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId parent = h.add(h.root(), "zun.layout");
    NodeId gone = h.make("zun.label", "gone");
    // Removing the node leaves gone holding a key that no longer names a live node, which the
    // checks below use as parent, as child and as root.
    remove_subtree(h.tree, gone);
    NodeId child = h.make("zun.label", "child");

    EXPECT_PANIC(h.tree.attach_child(gone, child, 0), "attach to missing parent");
    EXPECT_PANIC(h.tree.attach_child(parent, gone, 0), "attach missing child");
    EXPECT_TRUE(h.node(parent).children.empty());  // the failed attach left the parent alone

    // The chain above parent ends at root, and with root's widget taken away it holds no widget
    // that child's widget could go into.
    h.node(h.root()).widget.reset();
    EXPECT_PANIC(h.tree.attach_child(parent, child, 0), "native ancestor");

    // A detached, widgetless parent falls back to the first root, which must be live.
    NodeId loose = h.make("zun.layout");
    // loose is outside the tree, so its attach goes through the first root entry. That entry now
    // names a removed node, and the panic is the one for an invalid slot key.
    h.tree.roots[0].node = gone;
    EXPECT_PANIC(h.tree.attach_child(loose, h.make("zun.label", "l"), 0), zun::kInvalidSlotKey);
    // With no entry at all there is no key to look up, so this case has a text of its own.
    h.tree.roots.clear();
    EXPECT_PANIC(h.tree.attach_child(loose, h.make("zun.label", "m"), 0),
                 "zun_core::tree: the element tree has no roots");
  });
}

TEST(TreeAttach, AttachingANodeThatHasAParentMovesIt) {
  on_fresh_thread([] {
    TreeHarness h;
    // root [ old(box) [ a, c(widgetless) [ d ] ], fresh(box) [ b ] ]
    NodeId old_box = h.add(h.root(), "zun.container", "old");
    NodeId a = h.add(old_box, "zun.label", "a");
    NodeId c = h.add(old_box, "zun.layout");
    h.add(c, "zun.label", "d");
    NodeId fresh = h.add(h.root(), "zun.container", "fresh");
    NodeId b = h.add(fresh, "zun.label", "b");
    // Building the tree may already have requested layout, so the flag is cleared to make the
    // check below depend on the move alone.
    h.tree.needs_layout = false;
    h.backend->clear();

    // c has no widget, so the move shows natively as d leaving old and entering fresh. c goes to
    // position 0 in front of b, which gives d native index 0.
    h.tree.attach_child(fresh, c, 0);
    EXPECT_EQ(h.backend->texts(),
              (Texts{"detach_child(old, d)", "attach_child(fresh, d, 0)"}));  // out first
    EXPECT_EQ(h.node(old_box).children, std::vector<NodeId>{a});
    EXPECT_EQ(h.node(fresh).children, (std::vector<NodeId>{c, b}));
    EXPECT_EQ(h.node(c).parent, fresh);
    EXPECT_TRUE(h.node(old_box).dirty);
    EXPECT_TRUE(h.tree.needs_layout);

    // Removing the old parent leaves the moved node where it is now.
    detach_node(h.tree, old_box);
    EXPECT_TRUE(h.tree.nodes.contains(c));
    EXPECT_EQ(h.node(fresh).children, (std::vector<NodeId>{c, b}));

    // Under the same parent, attaching again reorders: the position counts without the node.
    h.backend->clear();
    // Without c, fresh holds b alone, so position 1 means behind b, and d's native index is 1 for
    // the same reason. If c itself were counted, position 1 would lie between c and b and nothing
    // would change.
    h.tree.attach_child(fresh, c, 1);
    EXPECT_EQ(h.node(fresh).children, (std::vector<NodeId>{b, c}));
    EXPECT_EQ(h.backend->texts(), (Texts{"detach_child(fresh, d)", "attach_child(fresh, d, 1)"}));
  });
}

TEST(TreeAttach, AttachingANodeUnderItselfOrItsDescendantPanicsAndChangesNothing) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId top = h.add(h.root(), "zun.container", "top");
    NodeId middle = h.add(top, "zun.layout");
    NodeId leaf = h.add(middle, "zun.label", "leaf");
    h.backend->clear();
    // top is tried under itself, its child and its grandchild. Accepting one of these would close
    // a cycle and cut top off from root, so the chain above the new parent has to be searched for
    // the node.
    for (NodeId under : {top, middle, leaf}) {
      EXPECT_PANIC(h.tree.attach_child(under, top, 0),
                   "attach of a node under itself or its own descendant");
    }
    // top already has a parent, and attaching would first take it out of there. The cycle check
    // must therefore come before that step, or the panic would leave top missing from root's
    // children.
    EXPECT_EQ(h.node(h.root()).children, std::vector<NodeId>{top});
    EXPECT_EQ(h.node(top).parent, h.root());
    EXPECT_EQ(h.node(top).children, std::vector<NodeId>{middle});
    EXPECT_EQ(h.node(middle).children, std::vector<NodeId>{leaf});
    EXPECT_TRUE(h.backend->texts().empty());
  });
}

TEST(TreeAttach, AttachMarksTheChainAndRequestsLayout) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId p = h.add(h.root(), "zun.layout");
    // Adding p may have left marks behind. Clearing both flags on all nodes makes the marks below
    // the result of the one attach.
    h.tree.nodes.for_each([](NodeId, Node& n) {
      n.dirty = false;
      n.subtree_dirty = false;
    });
    h.tree.needs_layout = false;
    h.tree.attach_child(p, h.make("zun.label", "c"), 0);
    // p's own child list changed, so p is dirty. Root is checked for the other flag, which says
    // that something below it is dirty and lets a pass starting at the top find its way down to p.
    EXPECT_TRUE(h.node(p).dirty);
    EXPECT_TRUE(h.node(h.root()).subtree_dirty);
    EXPECT_TRUE(h.tree.needs_layout);
  });
}

TEST(TreeAttach, EnabledStateReachesTheWidgetsOfADisabledSubtree) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId off = h.add(h.root(), "zun.layout");
    NodeId inner = h.add(off, "zun.layout");
    // Only off is in the set. inner and sub carry no entry themselves, so the attach has to look
    // at the ancestors of the new parent to learn that the widgets are disabled.
    h.tree.disabled.insert(off);
    // sub [ button(widget) [ toggle(widget) ], label(widget) ]
    NodeId sub = h.make("zun.layout");
    NodeId button = h.add(sub, "zun.button", "button");
    h.add(button, "zun.toggle", "toggle");
    h.add(sub, "zun.label", "label");  // no enabled record for labels
    h.backend->clear();

    h.tree.attach_child(inner, sub, 0);
    // The update reaches toggle as well, although it sits inside button's widget and is not
    // inserted into root itself. The filter leaves out the attach calls, and 0 is the enabled
    // value sent.
    EXPECT_EQ(h.backend->texts("update_piece"),
              (Texts{"update_piece(button, zun.button, ButtonUpdate.enabled(0), none)",
                     "update_piece(toggle, zun.toggle, ToggleUpdate.enabled(0), none)"}));
    // The first call since the clear must already hold the button's update, so the disabled state
    // is sent before the button is inserted into root. The value is the button's own update type,
    // not one shared by all controls.
    const auto& update = h.backend->calls().front().update;
    ASSERT_TRUE(std::any_cast<zun_spec::ButtonUpdate>(&update));
  });
}

TEST(TreeAttach, ApplyEnabledFoldsTheNodesOwnSetting) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId field = h.add(h.root(), "zun.text_field", "field");
    NodeId slider = h.add(field, "zun.slider", "slider");
    NodeId picker = h.add(h.root(), "zun.picker", "picker");
    // slider is switched off by its own flag while its parent field stays on, so the two must
    // receive different values in the same walk.
    h.node(slider).enabled = false;
    h.backend->clear();

    apply_enabled(h.tree, h.root());  // nothing disabled: only the node's own flag counts
    // field and picker get 1, slider gets 0. For the picker the same value travels under the name
    // sensitive.
    EXPECT_EQ(h.backend->texts(),
              (Texts{"update_piece(field, zun.text_field, TextFieldUpdate.enabled(1), none)",
                     "update_piece(slider, zun.slider, SliderUpdate.enabled(0), none)",
                     "update_piece(picker, zun.picker, PickerUpdate.sensitive(1), none)"}));
    h.backend->clear();
    // picker's own flag is still on, yet the entry for root, its ancestor, turns the 1 from above
    // into 0. Both have to agree before a control counts as enabled. Starting at picker keeps
    // field and slider out of the calls.
    h.tree.disabled.insert(h.root());
    apply_enabled(h.tree, picker);
    EXPECT_EQ(h.backend->texts(),
              (Texts{"update_piece(picker, zun.picker, PickerUpdate.sensitive(0), none)"}));
  });
}

TEST(TreeAttach, EnabledUpdatesExistForTheFiveControls) {
  struct Case {
    const char* kind;
    bool has;
  };
  // The last case shows that a kind is compared as a whole: zun.button.x begins like a known
  // control but gets no update.
  for (Case c : {Case{"zun.text_field", true}, Case{"zun.button", true}, Case{"zun.toggle", true},
                 Case{"zun.slider", true}, Case{"zun.picker", true}, Case{"zun.label", false},
                 Case{"zun.text_area", false}, Case{"zun.button.x", false}}) {
    EXPECT_EQ(enabled_update(c.kind, false).has_value(), c.has) << c.kind;
  }
  auto u = enabled_update("zun.toggle", true);
  ASSERT_TRUE(u);
  const auto& t = std::any_cast<const zun_spec::ToggleUpdate&>(*u);
  // std::get throws when the variant holds another alternative, so the index is asserted first and
  // a mismatch ends the test with a plain failure.
  ASSERT_EQ(t.change.index(), 1u);
  EXPECT_TRUE(std::get<zun_spec::ToggleUpdate::Enabled>(t.change).enabled);
}

TEST(TreeDetach, TakesTheWidgetsOutOfTheNativeAncestorAndRemovesTheSubtree) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId x = h.add(h.root(), "zun.label", "x");
    NodeId p = h.add(h.root(), "zun.layout");
    NodeId q = h.add(p, "zun.label", "q");
    NodeId r = h.add(p, "zun.layout");
    NodeId s = h.add(r, "zun.label", "s");
    // The entry is pushed by hand because attach_child would move p instead of listing it twice.
    h.node(h.root()).children.push_back(p);  // a second occurrence goes too
    h.node(h.root()).dirty = false;
    h.tree.needs_layout = false;
    h.backend->clear();

    detach_node(h.tree, p);
    // p and r have no widgets, so root's widget never held them. Their widgets q and s are taken
    // out one by one, in tree order.
    EXPECT_EQ(h.backend->texts(), (Texts{"detach_child(root, q)", "detach_child(root, s)"}));
    EXPECT_EQ(h.node(h.root()).children, (std::vector<NodeId>{x}));
    for (NodeId k : {p, q, r, s})
      EXPECT_FALSE(h.tree.nodes.contains(k));
    EXPECT_TRUE(h.node(h.root()).dirty);
    EXPECT_TRUE(h.tree.needs_layout);
  });
}

TEST(TreeDetach, WithoutANativeAncestorTheFirstRootStandsIn) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId loose = h.make("zun.layout");
    NodeId child = h.add(loose, "zun.label", "child");
    h.backend->clear();
    // No node above child has a widget, so the first root's widget is named as the one to leave.
    // Attaching under loose uses the same fallback, which keeps the two operations in step.
    detach_node(h.tree, child);
    EXPECT_EQ(h.backend->texts(), (Texts{"detach_child(root, child)"}));

    // Nothing to fall back to: a broken rule.
    NodeId other = h.add(loose, "zun.label", "other");
    // The roots are cleared only after other was added, because attaching it under loose needs the
    // first root as well.
    h.tree.roots.clear();
    EXPECT_PANIC(detach_node(h.tree, other), "zun_core::tree: the element tree has no roots");
  });
}

TEST(TreeDetach, AStaleKeyOnlyLosesItsMapEntries) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId gone = h.make("zun.label", "gone");
    remove_subtree(h.tree, gone);
    // The entries are written under a key whose node is already gone, a state that removing the
    // node could not have cleaned up.
    h.tree.context_menus[gone] = nullptr;
    h.tree.popovers[gone] = gone;
    h.tree.needs_layout = false;
    h.backend->clear();
    // A stale key has no widget to take out and no parent to mark, so the backend stays silent.
    // The map entries are still erased and layout is still requested.
    detach_node(h.tree, gone);
    EXPECT_FALSE(h.tree.context_menus.contains(gone));
    EXPECT_FALSE(h.tree.popovers.contains(gone));
    EXPECT_TRUE(h.backend->texts().empty());
    EXPECT_TRUE(h.tree.needs_layout);
  });
}

TEST(TreeRemoval, AnAnchorTakesItsPopoverWithIt) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId anchor = h.add(h.root(), "zun.button", "anchor");
    NodeId content = h.make("zun.container", "popover");
    NodeId inside = h.add(content, "zun.label", "inside");
    NodeId other = h.make("zun.container", "other");
    // The popover's content is no child of the anchor. It is a root of its own, tied to the anchor
    // by this map and by the second field of its root entry, so a walk over children alone would
    // leave it behind.
    h.tree.popovers[anchor] = content;
    h.tree.roots.push_back(RootEntry{content, anchor, 100, 50});
    // This root has no anchor and must survive, which shows that only the popover's entry is taken
    // out of the list.
    h.tree.roots.push_back(RootEntry{other, std::nullopt, 10, 10});
    h.backend->clear();

    detach_node(h.tree, anchor);
    EXPECT_FALSE(h.tree.popovers.contains(anchor));
    ASSERT_EQ(h.tree.roots.size(), 2u);
    EXPECT_EQ(h.tree.roots[0].node, h.root());
    EXPECT_EQ(h.tree.roots[1].node, other);
    // The anchor leaves its parent first and the popover is dismissed after that. The content
    // subtree then goes as a whole, including the label inside it.
    EXPECT_EQ(h.backend->texts(),
              (Texts{"detach_child(root, anchor)", "dismiss_popover(popover)"}));
    EXPECT_FALSE(h.tree.nodes.contains(content));
    EXPECT_FALSE(h.tree.nodes.contains(inside));
  });
}

TEST(TreeRemoval, ListCellsAreReleasedAtOnceOtherWidgetsAtTheNextLayoutPass) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId cell = h.make("zun.list_cell", "cell");
    NodeId label = h.add(cell, "zun.label", "label");
    NodeId piece = h.add(label, "zun.piece.webview", "web");
    ASSERT_EQ(h.backend->refs("cell"), 1);
    remove_subtree(h.tree, cell);
    EXPECT_EQ(h.backend->refs("cell"), 0);
    // label and web lost their nodes just as cell did, but each keeps one reference while it waits
    // in dead_widgets, so the count reaches 0 only once the queue is worked off.
    EXPECT_EQ(h.backend->refs("label"), 1);
    EXPECT_EQ(h.backend->refs("web"), 1);
    ASSERT_EQ(h.tree.dead_widgets.size(), 2u);
    EXPECT_EQ(h.tree.dead_widgets[0].kind, "zun.label");
    EXPECT_FALSE(h.tree.nodes.contains(piece));

    h.backend->clear();
    h.tree.layout_if_needed();
    EXPECT_EQ(h.backend->texts("unmount_piece").size(), 2u);
    Texts releases;
    // The layout pass may make other calls as well. Keeping just these two kinds leaves the order
    // of the releases to compare.
    for (const std::string& t : h.backend->texts()) {
      if (t.starts_with("unmount") || t.starts_with("remove")) releases.push_back(t);
    }
    // For each widget the piece is unmounted before the widget is removed, and the queue runs in
    // the order it was filled: label first, then web, which was nested in it. cell is absent
    // because it was released before the log was cleared.
    EXPECT_EQ(releases, (Texts{"unmount_piece(zun.label, label)", "remove_widget(label)",
                               "unmount_piece(zun.piece.webview, web)", "remove_widget(web)"}));
    EXPECT_EQ(h.backend->refs("label"), 0);
    EXPECT_EQ(h.backend->refs("web"), 0);
    EXPECT_TRUE(h.tree.dead_widgets.empty());
  });
}

TEST(TreeRemoval, RowOwnersAreDisposedBeforeTheirNodesGo) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId list = h.add(h.root(), "zun.list", "list");
    NodeId outline = h.add(list, "zun.tree", "outline");
    auto list_driver = std::make_shared<ListDriverState>();
    auto outline_driver = std::make_shared<TreeDriverState>();
    std::vector<NodeId> cells;
    std::vector<zun_reactive::OwnerKey> owners;
    std::vector<bool> cell_live_at_cleanup;
    for (int i = 0; i < 3; ++i) {
      // Cells are made without a parent, and only the rows of a driver will name them. Removing
      // the list therefore has to go through those rows to reach them.
      NodeId cell = h.make("zun.list_cell", "cell" + std::to_string(i));
      h.add(cell, "zun.label", "row" + std::to_string(i));
      zun_reactive::OwnerKey owner = zun_reactive::new_child_owner();
      // The cleanup runs when the owner is disposed and notes whether its cell still exists then.
      // Disposing after the nodes are gone would record false.
      zun_reactive::on_cleanup(owner, [&h, &cell_live_at_cleanup, cell] {
        cell_live_at_cleanup.push_back(h.tree.nodes.contains(cell));
      });
      cells.push_back(cell);
      owners.push_back(owner);
    }
    // Each pair is a row handle and an index into cells and owners: handle 1 takes cell 0 and
    // handle 2 takes cell 1.
    for (auto [handle, i] : {std::pair{1, 0}, std::pair{2, 1}}) {
      list_driver->rows[handle].cell = cells[i];
      list_driver->rows[handle].owner = owners[i];
    }
    // outline sits inside list, so its row is reached only if drivers are looked up for the
    // descendants too, not just for the node being detached.
    outline_driver->rows[9].cell = cells[2];
    outline_driver->rows[9].owner = owners[2];
    h.tree.list_drivers[list] = list_driver;
    h.tree.tree_drivers[outline] = outline_driver;

    detach_node(h.tree, list);
    // Three entries mean that each cleanup ran exactly once, and with its cell still live.
    EXPECT_EQ(cell_live_at_cleanup, (std::vector<bool>{true, true, true}));
    for (auto owner : owners)
      EXPECT_FALSE(zun_reactive::owner_alive(owner));
    for (NodeId cell : cells)
      EXPECT_FALSE(h.tree.nodes.contains(cell));
    EXPECT_TRUE(h.tree.list_drivers.empty());
    EXPECT_TRUE(h.tree.tree_drivers.empty());
    EXPECT_EQ(list_driver.use_count(), 1);  // the tree let go of its driver state
  });
}

TEST(TreeRemoval, EveryPerNodeRecordGoesAndTheNodeTablesForgetIt) {
  on_fresh_thread([] {
    TreeHarness h;
    std::vector<std::uint64_t> forgotten;
    zun_spec::register_node_table(std::make_shared<std::function<void(std::uint64_t)>>(
        [&](std::uint64_t id) { forgotten.push_back(id); }));
    NodeId keep = h.add(h.root(), "zun.label", "keep");
    NodeId top = h.add(h.root(), "zun.layout");
    NodeId leaf = h.add(top, "zun.label", "leaf");
    ElementTree& t = h.tree;
    for (NodeId k : {top, leaf}) {
      // Indexing without assigning creates a default entry, which is enough to see it erased
      // later.
      t.handlers[k];
      t.gesture_kinds[k] = {0, 5};
      t.disabled.insert(k);
      t.hit_slop[k] = HitSlop{1, 2, 3, 4};
      t.drop_targets[k] = nullptr;
      // keep stays alive throughout, so the entries that point to it can disappear only because of
      // their key.
      t.back_links[k] = keep;
      t.links[k] = keep;
      t.cell_targets[k] = keep;
      t.context_menus[k] = nullptr;
      t.menu_providers[k] = nullptr;
      t.direction_overrides[k] = 1;
      t.applied_directions[k] = 1;
    }
    t.links[keep] = leaf;  // entries that only name a removed node stay
    h.node(top).transition = Transition{};
    h.node(leaf).transition = Transition{};
    t.transition_count = 1;  // fewer than the nodes carrying one: never below 0

    detach_node(t, top);
    // The ids are reported in tree order, the removed node before its child.
    EXPECT_EQ(forgotten, (std::vector<std::uint64_t>{top.to_u64(), leaf.to_u64()}));
    EXPECT_TRUE(t.handlers.empty());
    EXPECT_TRUE(t.gesture_kinds.empty());
    EXPECT_TRUE(t.disabled.empty());
    EXPECT_TRUE(t.hit_slop.empty());
    EXPECT_TRUE(t.drop_targets.empty());
    EXPECT_TRUE(t.back_links.empty());
    // Entries are erased by key and not by value, so keep still maps to leaf, whose node is gone.
    // Code that follows links can thus meet a stale key.
    EXPECT_EQ(t.links.size(), 1u);
    EXPECT_EQ(t.links.at(keep), leaf);
    EXPECT_TRUE(t.cell_targets.empty());
    EXPECT_TRUE(t.context_menus.empty());
    EXPECT_TRUE(t.menu_providers.empty());
    EXPECT_TRUE(t.direction_overrides.empty());
    EXPECT_TRUE(t.applied_directions.empty());
    EXPECT_EQ(t.transition_count, 0u);
  });
}

}  // namespace
}  // namespace zun_core::tree
