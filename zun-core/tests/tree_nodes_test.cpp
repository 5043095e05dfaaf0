/*
 * Checks what a node stores and reports, and which of its changes reach a native widget. Cases
 * create nodes, either detached or under the harness root, change them through the tree
 * operations, and compare node_info, the node's own fields and the fake backend's recorded calls.
 * Nodes without a widget matter throughout: they keep values, but visibility, tooltips,
 * transitions and offsets have to be resolved through their relatives. Many cases clear the
 * recorded calls after setup, so that the expected texts cover only the step being checked.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/windows.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>

namespace zun_core::tree {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;
using namespace zun_spec;

// The node comes back detached, with default layout props and no owner. Without a widget the
// backend is not called at all, which lets the value tables run on the node's stored state alone.
NodeId create(TreeHarness& h, std::string_view kind, const PieceUpdate& props,
              bool with_widget = false) {
  return h.ops.create_node(kind, props, std::make_shared<testing::FnBehavior>(), LayoutProps{},
                           with_widget, false, zun_reactive::OwnerKey{});
}

// The inspection values that matter for a case; the rest keep their defaults.
struct Expected {
  // The tables fill these fields by position, so their order is part of the cases: {"", 2, 2}
  // means empty text, value 2 and index 2. Reordering the fields would change what the rows
  // expect.
  std::string text;
  double value = 0.0;
  std::int64_t index = 0;
  bool checked = false;
  bool enabled = true;
  std::vector<std::string> options{};
};

// The case name goes into every failure message, since the tables run many cases through this one
// function. The label record is not compared here.
void expect_info(const NodeInfo& info, const Expected& e, const std::string& name) {
  EXPECT_EQ(info.text, e.text) << name;
  EXPECT_EQ(info.value, e.value) << name;
  EXPECT_EQ(info.index, e.index) << name;
  EXPECT_EQ(info.checked, e.checked) << name;
  EXPECT_EQ(info.enabled, e.enabled) << name;
  EXPECT_EQ(info.options, e.options) << name;
}

TEST(NodeCreation, InspectionValuesComeFromTheBuiltInProps) {
  struct Case {
    const char* name;
    const char* kind;
    PieceUpdate props;
    Expected expected;
  };
  // Set to non-default values so that a record rebuilt from defaults would not compare equal.
  LabelRecord centred;
  centred.alignment = 1;
  centred.max_lines = 2;
  // A selection is reported as both value and index: picker option 1 of {"a", "b"} gives text "b"
  // and 1 in both. Index 5 is kept as 5, but its text is empty because there is no such option. No
  // selection in a nav menu gives -1. Progress without a fraction reports itself as checked, and
  // props of a type that does not fit the kind leave the defaults.
  const Case cases[] = {
      {"label", "zun.label", LabelProps{centred, "Hello"}, {"Hello"}},
      {"nav menu without selection", "zun.nav_menu", NavMenuProps{{}, std::nullopt}, {"", -1, -1}},
      {"nav menu", "zun.nav_menu", NavMenuProps{{}, 2}, {"", 2, 2}},
      {"button",
       "zun.button",
       ButtonProps{"Save", std::nullopt, false, true},
       {"Save", 0, 0, true, false}},
      {"toggle", "zun.toggle", ToggleProps{true, false}, {"", 0, 0, true, false}},
      {"slider", "zun.slider", SliderProps{0.5, 0, 1, 0, false}, {"", 0.5, 0, false, false}},
      {"text field", "zun.text_field", TextFieldProps{"abc", "hint", true}, {"abc"}},
      {"progress", "zun.progress", ProgressProps{0.25}, {"", 0.25}},
      {"indeterminate progress", "zun.progress", ProgressProps{}, {"", 0, 0, true}},
      {"picker",
       "zun.picker",
       PickerProps{{"a", "b"}, 1, false},
       {"b", 1, 1, false, false, {"a", "b"}}},
      {"picker past its options",
       "zun.picker",
       PickerProps{{"a", "b"}, 5},
       {"", 5, 5, false, true, {"a", "b"}}},
      {"text area", "zun.text_area", TextAreaProps{.text = "body"}, {"body"}},
      {"props of another type", "zun.label", std::string("not props"), {}},
      {"no props", "zun.layout", PieceUpdate{}, {}},
  };
  on_fresh_thread([&] {
    TreeHarness h;
    for (const Case& c : cases) {
      NodeId node = create(h, c.kind, c.props);
      std::optional<NodeInfo> info = h.ops.node_info(node);
      ASSERT_TRUE(info) << c.name;
      expect_info(*info, c.expected, c.name);
      // The test is on the case name and not on the kind, because the zun.label node given a plain
      // string must not have a record.
      EXPECT_EQ(info->label_record.has_value(), std::string_view(c.name) == "label") << c.name;
      EXPECT_FALSE(h.node(node).widget) << c.name;
    }
    NodeId label = create(h, "zun.label", LabelProps{centred, "x"});
    EXPECT_EQ(h.ops.node_info(label)->label_record, centred);
    EXPECT_TRUE(h.backend->calls().empty());  // no widget asked for
  });
}

TEST(NodeCreation, TheBackendBuildsTheWidgetWhenAskedFor) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId button = create(h, "zun.button", ButtonProps{"OK"}, true);
    // The backend receives the node's id along with its kind, so the node has to exist before its
    // widget is built.
    EXPECT_EQ(h.backend->texts(), Texts{"create_widget(zun.button, " + to_string(button) + ")"});
    EXPECT_EQ(testing::FakeBackend::name_of(h.node(button).widget), "zun.button");
    // Creation and attachment are separate steps: the new node has no parent yet, but is already
    // dirty and so will be laid out.
    EXPECT_EQ(h.node(button).parent, kNullNode);  // not attached
    EXPECT_TRUE(h.node(button).dirty);
  });
}

TEST(PropertyUpdates, UpdatesLeaveTheirValuesOnTheNode) {
  struct Case {
    const char* name;
    const char* kind;
    PieceUpdate initial;
    std::vector<PieceUpdate> updates;
    Expected expected;
  };
  // Updates are applied in order to a single node. For the picker, the options become x, y, z and
  // then selection 2 gives text "z". A fraction of 0.5 clears the checked flag that marks
  // indeterminate progress, and going indeterminate resets the value from 0.5 to 0. Style,
  // placeholder, secondary text and inert updates leave the reported values as they were.
  const Case cases[] = {
      {"label text",
       "zun.label",
       LabelProps{{}, "a"},
       {LabelUpdate{LabelUpdate::Text{"b"}}},
       {"b"}},
      {"label style changes nothing",
       "zun.label",
       LabelProps{{}, "a"},
       {LabelUpdate{LabelUpdate::Style{2}}, LabelUpdate{LabelUpdate::SecondaryText{"s"}}},
       {"a"}},
      {"button",
       "zun.button",
       ButtonProps{"a"},
       {ButtonUpdate{ButtonUpdate::Title{"Title"}}, ButtonUpdate{ButtonUpdate::Enabled{false}},
        ButtonUpdate{ButtonUpdate::Checked{true}},
        ButtonUpdate{ButtonUpdate::Style{{ButtonProminence::Flat}}}},
       {"Title", 0, 0, true, false}},
      {"button content",
       "zun.button",
       ButtonProps{"a"},
       {ButtonUpdate{ButtonUpdate::Content{"Icon title", "star"}}},
       {"Icon title"}},
      {"toggle",
       "zun.toggle",
       ToggleProps{},
       {ToggleUpdate{ToggleUpdate::Checked{true}}, ToggleUpdate{ToggleUpdate::Enabled{false}}},
       {"", 0, 0, true, false}},
      {"slider",
       "zun.slider",
       SliderProps{},
       {SliderUpdate{SliderUpdate::Value{0.75}}, SliderUpdate{SliderUpdate::Enabled{false}}},
       {"", 0.75, 0, false, false}},
      {"picker options, then the selection",
       "zun.picker",
       PickerProps{{"a"}, 0},
       {PickerUpdate{PickerUpdate::Options{{"x", "y", "z"}}}, PickerUpdate{PickerUpdate::Select{2}},
        PickerUpdate{PickerUpdate::Sensitive{false}}},
       {"z", 2, 2, false, false, {"x", "y", "z"}}},
      {"picker selection past the end",
       "zun.picker",
       PickerProps{{"a", "b"}, 0},
       {PickerUpdate{PickerUpdate::Select{9}}},
       {"", 9, 9, false, true, {"a", "b"}}},
      {"text area",
       "zun.text_area",
       TextAreaProps{.text = "a"},
       {TextAreaUpdate{TextAreaUpdate::Text{"b"}}},
       {"b"}},
      {"progress fraction after indeterminate",
       "zun.progress",
       ProgressProps{},
       {ProgressUpdate{ProgressUpdate::Fraction{0.5}}},
       {"", 0.5}},
      {"progress indeterminate",
       "zun.progress",
       ProgressProps{0.5},
       {ProgressUpdate{ProgressUpdate::Indeterminate{}}, ProgressUpdate{ProgressUpdate::Inert{}}},
       {"", 0, 0, true}},
      {"text field",
       "zun.text_field",
       TextFieldProps{"a"},
       {TextFieldUpdate{TextFieldUpdate::Text{"typed", true}},
        TextFieldUpdate{TextFieldUpdate::Placeholder{"p"}},
        TextFieldUpdate{TextFieldUpdate::Enabled{false}}},
       {"typed", 0, 0, false, false}},
      {"nav menu selection",
       "zun.nav_menu",
       NavMenuProps{{}, std::nullopt},
       {NavMenuUpdate{NavMenuUpdate::Selection{3}}},
       {"", 3, 3}},
      {"nav menu selection cleared",
       "zun.nav_menu",
       NavMenuProps{{}, 1},
       {NavMenuUpdate{NavMenuUpdate::Items{}}, NavMenuUpdate{NavMenuUpdate::Selection{}}},
       {"", -1, -1}},
  };
  on_fresh_thread([&] {
    TreeHarness h;
    for (const Case& c : cases) {
      NodeId node = create(h, c.kind, c.initial);
      // These nodes have no widget, so the values must be stored by the tree itself and cannot
      // depend on the backend taking the update. The last argument asks for no relayout.
      for (const PieceUpdate& u : c.updates)
        h.ops.update_props(node, u, false);
      expect_info(*h.ops.node_info(node), c.expected, c.name);
    }
  });
}

TEST(PropertyUpdates, ALabelRecordUpdateReplacesTheRecord) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId label = create(h, "zun.label", LabelProps{{}, "a"});
    LabelRecord dim;
    dim.dim = 1;
    // The record travels as a whole: the label starts with a default one and afterwards equals the
    // one sent.
    h.ops.update_props(label, LabelUpdate{LabelUpdate::Record{dim}}, false);
    EXPECT_EQ(h.ops.node_info(label)->label_record, dim);
  });
}

TEST(PropertyUpdates, APickerIndexBelowZeroShowsTheFirstOption) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId picker = create(h, "zun.picker", PickerProps{{"a"}, 0});
    // Clearing the index stores -1 in both index and value, the same form a nav menu uses for no
    // selection.
    h.ops.set_index(picker, std::nullopt);
    EXPECT_EQ(h.ops.node_info(picker)->index, -1);
    EXPECT_EQ(h.ops.node_info(picker)->value, -1.0);
    // New options make the text be looked up again. The stored -1 is treated as 0 for that lookup,
    // so the text is "first" and not empty as it is for an index past the end.
    h.ops.update_props(picker, PickerUpdate{PickerUpdate::Options{{"first", "second"}}}, false);
    EXPECT_EQ(h.ops.node_info(picker)->text, "first");
  });
}

TEST(PropertyUpdates, AnEnablingUpdateInsideADisabledSubtreeArrivesAsTheDisablingOne) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.layout");
    NodeId inside = h.add(box, "zun.button", "inside");
    NodeId outside = h.add(h.root(), "zun.button", "outside");
    // The box has no widget of its own, yet disabling it has to affect the button below. The calls
    // this causes are cleared so they do not mix with the updates that follow.
    h.ops.set_enabled(box, false);
    h.backend->clear();

    // The request says enabled, but the widget is sent enabled(0), as otherwise a button inside a
    // disabled box would become usable. The sibling outside gets enabled(1), and the title update
    // passes through unchanged.
    h.ops.update_props(inside, ButtonUpdate{ButtonUpdate::Enabled{true}}, false);
    h.ops.update_props(outside, ButtonUpdate{ButtonUpdate::Enabled{true}}, false);
    h.ops.update_props(inside, ButtonUpdate{ButtonUpdate::Title{"t"}}, false);
    EXPECT_EQ(h.backend->texts("update_piece"),
              (Texts{"update_piece(inside, zun.button, ButtonUpdate.enabled(0), none)",
                     "update_piece(outside, zun.button, ButtonUpdate.enabled(1), none)",
                     "update_piece(inside, zun.button, ButtonUpdate[0], none)"}));
    // The node keeps its own flag; what it reports folds in the disabled ancestor.
    EXPECT_TRUE(h.node(inside).enabled);
    EXPECT_FALSE(h.ops.node_info(inside)->enabled);
    EXPECT_TRUE(h.ops.node_info(outside)->enabled);
  });
}

TEST(PropertyUpdates, ARelayoutMarksTheChainAndAButtonGetsItsTooltipBack) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId button = h.add(h.root(), "zun.button", "button");
    h.ops.set_tooltip(button, "Saves the file");
    // Runs the pending layout first, so that needs_layout is false and the two updates can be told
    // apart by it.
    h.tree.layout_if_needed();
    h.backend->clear();
    // The tooltip is sent again after the button's update, so the order of the two texts matters.
    h.ops.update_props(button, ButtonUpdate{ButtonUpdate::Title{"Save"}}, false);
    EXPECT_FALSE(h.tree.needs_layout);
    EXPECT_EQ(h.backend->texts(), (Texts{"update_piece(button, zun.button, ButtonUpdate[0], none)",
                                         "set_tooltip(button, \"Saves the file\")"}));
    // The same kind of update with relayout requested marks the tree, and the mark reaches the
    // root through subtree_dirty.
    h.ops.update_props(button, ButtonUpdate{ButtonUpdate::Title{"Save as"}}, true);
    EXPECT_TRUE(h.tree.needs_layout);
    EXPECT_TRUE(h.node(h.root()).subtree_dirty);
  });
}

TEST(PropertyUpdates, TheTransitionInForceGoesWithTheUpdate) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.layout");
    NodeId button = h.add(box, "zun.button", "button");
    Transition fade;
    fade.duration_ms = 200;
    // The transition is set on the box, which has no widget, and applies to the button below it.
    // That is why the button's calls carry 200ms.
    h.ops.set_transition(box, fade);
    EXPECT_EQ(h.tree.transition_count, 1u);
    // The count is of nodes that have a transition, not of calls. Setting it twice must leave 1,
    // and clearing it twice further down must stop at 0 and not wrap below it.
    h.ops.set_transition(box, fade);  // still one
    EXPECT_EQ(h.tree.transition_count, 1u);
    // The transform call passes the node's size along, so the 30 and 10 in the expected text come
    // from this frame.
    h.node(button).frame = Rect{0, 0, 30, 10};
    h.backend->clear();
    h.ops.update_props(button, ButtonUpdate{ButtonUpdate::Title{"a"}}, false);
    h.ops.set_opacity(button, 0.5);
    h.ops.set_transform(button, nullptr);
    h.ops.set_transform(box, nullptr);  // no widget: nothing
    EXPECT_EQ(h.backend->texts(),
              (Texts{"update_piece(button, zun.button, ButtonUpdate[0], 200ms)",
                     "set_opacity(button, 0.5, 200ms)", "set_transform(button, 200ms, 30, 10)"}));
    h.ops.set_transition(box, std::nullopt);
    h.ops.set_transition(box, std::nullopt);
    EXPECT_EQ(h.tree.transition_count, 0u);
    h.backend->clear();
    // With no transition left on the node or above it, the same kind of call now goes out with
    // none.
    h.ops.set_opacity(button, 1.0);
    EXPECT_EQ(h.backend->texts(), Texts{"set_opacity(button, 1, none)"});
  });
}

TEST(NodeState, LayoutPropsTakeOnlyTheirSetFields) {
  struct Case {
    // Bit 32 is the flag, the next two bytes are the second and first option, and the low 16 bits
    // are the value. So 0x1'0703'1234 sets the flag, second option 7, first option 3 and value
    // 0x1234.
    std::uint64_t packed;
    LayoutProps expected;
  };
  LayoutProps untouched;
  LayoutProps flag_only;
  flag_only.flags[LayoutProps::kRaisedFlag] = 1;
  LayoutProps all;
  all.flags[LayoutProps::kRaisedFlag] = 1;
  all.second_option = 7;
  all.first_option = 3;
  all.value = 0x1234;
  LayoutProps bytes_kept_unset;
  bytes_kept_unset.value = 9;
  LayoutProps bytes_zero;
  bytes_zero.first_option = 0;
  bytes_zero.second_option = 0;
  // The two kinds of field mark "unset" differently. A packed 0 therefore writes 0 into both
  // options but leaves the value alone, which also means this call cannot set the value to 0.
  const Case cases[] = {
      // 255 in a byte field and 0 in the 16-bit field leave them alone.
      {0x0'FFFF'0000, untouched},
      {0x1'FFFF'0000, flag_only},
      {0x0'FFFF'0009, bytes_kept_unset},
      {0x1'0703'1234, all},
      // 0 is a value for the bytes.
      {0, bytes_zero},
  };
  on_fresh_thread([&] {
    TreeHarness h;
    for (const Case& c : cases) {
      // A new node per case, because fields that are left alone would otherwise show what the
      // previous case wrote.
      NodeId node = h.make("zun.layout");
      h.ops.set_layout_props(node, c.packed);
      EXPECT_EQ(h.node(node).layout_props, c.expected) << std::hex << c.packed;
    }
    // The flag is never cleared here.
    NodeId node = h.make("zun.layout");
    // The second call carries no flag bit and only unset fields, so the node must come out exactly
    // as the first call left it.
    h.ops.set_layout_props(node, 0x1'FFFF'0000);
    h.ops.set_layout_props(node, 0x0'FFFF'0000);
    EXPECT_EQ(h.node(node).layout_props, flag_only);
  });
}

TEST(NodeState, TheLayoutFlagIsCopiedOrCleared) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId source = h.make("zun.layout");
    NodeId target = h.make("zun.layout");
    NodeId gone = h.add(h.root(), "zun.layout");
    // The id stays in hand after the node is removed, which gives the copy below a source that no
    // longer exists.
    h.ops.remove_node(gone);
    h.node(source).layout_props.flags[LayoutProps::kCopiedFlag] = 4;
    h.ops.copy_layout_flag(target, source);
    EXPECT_EQ(h.node(target).layout_props.flags[LayoutProps::kCopiedFlag], 4);
    // A missing source clears the target's flag, so the 4 copied before must not survive.
    h.ops.copy_layout_flag(target, gone);
    EXPECT_EQ(h.node(target).layout_props.flags[LayoutProps::kCopiedFlag], 0);
  });
}

TEST(NodeState, TooltipsLiveOnTheNodeThatShowsThem) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId wrapper = h.add(h.root(), "zun.layout");
    NodeId label = h.add(wrapper, "zun.label", "label");
    // The wrapper has no widget, so the tooltip moves down to its only child. Text and host mark
    // are both stored on that child, where later widget changes can find them.
    h.ops.set_tooltip(wrapper, "Details");
    EXPECT_EQ(h.backend->texts("set_tooltip"), Texts{"set_tooltip(label, \"Details\")"});
    EXPECT_TRUE(h.node(label).tooltip_host);
    EXPECT_EQ(h.node(label).tooltip, "Details");
    EXPECT_FALSE(h.node(wrapper).tooltip_host);

    // An empty text clears the tooltip but the node stays its host.
    h.ops.set_tooltip(label, "");
    EXPECT_TRUE(h.node(label).tooltip_host);
    EXPECT_FALSE(h.node(label).tooltip);
    EXPECT_FALSE(h.ops.node_info(label)->tooltip);

    // A rebuilt widget gets the (empty) tooltip applied before it takes the old one's place.
    h.backend->rebuilt_widget = [](std::string_view) { return std::string("selectable"); };
    h.backend->clear();
    // The label is still a host, so the replacement widget gets a tooltip call even though the
    // text is empty.
    h.ops.set_selectable(label, true);
    EXPECT_EQ(h.backend->texts(),
              (Texts{"set_label_selectable(label, 1)", "set_tooltip(selectable, \"\")"}));
    EXPECT_EQ(testing::FakeBackend::name_of(h.node(label).widget), "selectable");
    EXPECT_EQ(h.backend->refs("label"), 0);  // the old widget was released

    // Without a native view nothing happens.
    NodeId box = h.add(h.root(), "zun.layout");
    h.add(box, "zun.label", "a");
    h.add(box, "zun.label", "b");
    h.backend->clear();
    h.ops.set_tooltip(box, "x");
    EXPECT_TRUE(h.backend->calls().empty());
  });
}

TEST(NodeState, RebuildsWarnOnTweakedNodesAndOnlyTheEntryIsLaidOutAgain) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId label = h.add(h.root(), "zun.label", "label");
    NodeId field = h.add(h.root(), "zun.text_field", "field");
    h.tree.layout_if_needed();
    // Frames are set by hand after the layout pass, so it is visible later which one a rebuild
    // kept and which one it dropped.
    h.node(label).frame = Rect{1, 2, 3, 4};
    h.node(field).frame = Rect{5, 6, 7, 8};

    // Adjusted in place: nothing else happens.
    zun::log::Capture capture;
    h.ops.mark_tweaked(label);
    h.ops.mark_tweaked(field);
    h.ops.set_selectable(label, true);
    h.ops.configure_text_field(field, nullptr);
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(testing::FakeBackend::name_of(h.node(field).widget), "field");

    // The fake chooses the new widget by operation name, so the label and the text field end up
    // with different ones.
    h.backend->rebuilt_widget = [](std::string_view op) {
      return std::string(op == "configure_entry" ? "secure" : "selectable");
    };
    // Rebuilding a label keeps its frame and asks for no layout. This has to be checked before the
    // text field is rebuilt, as that step sets needs_layout.
    h.ops.set_selectable(label, true);
    EXPECT_EQ(h.node(label).frame, (Rect{1, 2, 3, 4}));
    EXPECT_FALSE(h.tree.needs_layout);
    h.ops.configure_text_field(field, nullptr);
    // The text field loses its frame, so it has to be measured again before it has a valid
    // position.
    EXPECT_FALSE(h.node(field).frame);
    EXPECT_TRUE(h.tree.needs_layout);
    EXPECT_EQ(testing::FakeBackend::name_of(h.node(field).widget), "secure");
    EXPECT_EQ(capture.messages(zun::log::Level::Warn, "zun_core::tree"),
              (Texts{"`.selectable()` rebuilt this widget as a different native class, discarding "
                     "an earlier tweak's changes — apply `.selectable()` BEFORE the tweak so it "
                     "runs against the widget that ships (docs/tweaks.md).",
                     "a text field's `.secure()` rebuilt this widget as a different native class, "
                     "discarding an earlier tweak's changes (docs/tweaks.md)."}));

    // An untweaked node is rebuilt silently.
    capture.clear();
    NodeId other = h.add(h.root(), "zun.label", "other");
    h.ops.set_selectable(other, true);
    EXPECT_TRUE(capture.records().empty());
  });
}

TEST(NodeState, AccessibilityReachesTheWidget) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId button = h.add(h.root(), "zun.button", "button");
    h.ops.set_tooltip(button, "tip");
    h.backend->clear();
    // Applying accessibility to a button is followed by its tooltip again, just as a button's
    // property update is.
    h.ops.set_accessibility_id(button, "app.save:doc");
    EXPECT_EQ(h.backend->texts(), (Texts{"apply_accessibility(button, id=app.save:doc)",
                                         "set_tooltip(button, \"tip\")"}));
    // The base is the part of the identifier before the colon: "app.save:doc" gives "app.save".
    // The full identifier is still what the node returns.
    EXPECT_EQ(h.ops.element_id_bases(), Texts{"app.save"});
    EXPECT_EQ(h.ops.accessibility_id(button), "app.save:doc");

    Accessibility update;
    update.label = "Save";
    update.expanded = kTriTrue;
    h.backend->clear();
    // The update sets only a label and the expanded state. The identifier set earlier is merged
    // in, so the widget receives the complete record and not just the difference.
    h.ops.update_accessibility(button, update);
    EXPECT_EQ(h.backend->texts(),
              Texts{"apply_accessibility(button, label=Save, id=app.save:doc)"});
    // The expanded state does not appear in the recorded text, so it is checked on the merged
    // record and on the one the backend received. A field the update left unset stays unset.
    Accessibility merged = *h.ops.accessibility(button);
    EXPECT_EQ(merged.expanded, kTriTrue);
    EXPECT_EQ(merged.selected, kTriUnset);
    EXPECT_EQ(h.backend->accessibility_records.back(), merged);
    EXPECT_EQ(h.ops.node_info(button)->text, "");  // only a canvas takes its text from it

    // Without a widget the record is only kept.
    NodeId layout = h.add(h.root(), "zun.layout");
    h.backend->clear();
    h.ops.set_accessibility_id(layout, "plain");
    EXPECT_TRUE(h.backend->calls().empty());
    EXPECT_EQ(h.ops.accessibility(layout)->identifier, "plain");
  });
}

TEST(NodeState, ACanvasTakesItsTextFromItsAccessibility) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId canvas = h.make("zun.canvas");
    Accessibility label;
    label.label = "Chart";
    h.ops.update_accessibility(canvas, label);
    EXPECT_EQ(h.ops.node_info(canvas)->text, "Chart");
    Accessibility value;
    value.value_text = "42 %";
    h.ops.update_accessibility(canvas, value);
    EXPECT_EQ(h.ops.node_info(canvas)->text, "42 %");  // the value text wins over the label
    // An empty update sets no field, so the merged record still holds the value text and the
    // canvas text does not fall back to "Chart".
    h.ops.update_accessibility(canvas, Accessibility{});
    EXPECT_EQ(h.ops.node_info(canvas)->text, "42 %");
  });
}

TEST(NodeState, VisibilityAndDrawingGoToTheNearestWidgets) {
  on_fresh_thread([] {
    TreeHarness h;
    // box [ panel(widget) [ inner(widget) ], wrapper [ leaf(widget) ] ]
    NodeId box = h.add(h.root(), "zun.layout");
    NodeId panel = h.add(box, "zun.container", "panel");
    h.add(panel, "zun.label", "inner");
    NodeId wrapper = h.add(box, "zun.layout");
    h.add(wrapper, "zun.label", "leaf");
    h.backend->clear();
    // The box has no widget, so the call goes down each branch and stops at the first widget it
    // meets. The label inside the panel gets no call of its own, while the leaf is reached through
    // the wrapper.
    h.ops.set_visible(box, false);
    EXPECT_EQ(h.backend->texts(), (Texts{"set_visible(panel, 0)", "set_visible(leaf, 0)"}));

    h.backend->clear();
    // The draw call carries the node's size, which is where 40 and 20 in the expected text come
    // from.
    h.node(panel).frame = Rect{0, 0, 40, 20};
    h.ops.set_drawing(panel, {zun_spec::paint::Save{}, zun_spec::paint::Restore{}});
    h.ops.set_drawing(box, {zun_spec::paint::Save{}});  // no widget of its own
    EXPECT_EQ(h.backend->texts(), Texts{"replace_draw_state(panel, 2 commands, 40, 20)"});
  });
}

TEST(NodeState, VisualStateFoldsTheWidgetsUpToTheRoot) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId mid = h.add(h.root(), "zun.container", "mid");
    NodeId wrapper = h.add(mid, "zun.layout");
    NodeId leaf = h.add(wrapper, "zun.label", "leaf");
    h.node(wrapper).frame = Rect{1, 1, 8, 8};
    // Only the leaf and the middle container report anything. Other widgets return an empty state,
    // which must not disturb the folded result.
    h.backend->visual = [](const Widget& w) {
      const std::string name = testing::FakeBackend::name_of(w);
      VisualState s;
      if (name == "leaf") {
        s.opacity = 0.5;
        s.bounds = Rect{1, 2, 3, 4};
        s.translation = std::pair{1.0, 2.0};
        s.clip = Rect{0, 0, 5, 5};
      } else if (name == "mid") {
        s.opacity = 0.5;
        s.translation = std::pair{3.0, 4.0};
        s.clip = Rect{0, 0, 50, 50};
      }
      return s;
    };
    // Opacities multiply, 0.5 times 0.5 giving 0.25, and translations add, (1,2) and (3,4) giving
    // (4,6). Bounds are taken from the leaf alone. The wrapper in between has no widget and
    // contributes nothing.
    VisualState folded = *h.ops.visual_state(leaf);
    EXPECT_EQ(folded.opacity, 0.25);
    EXPECT_EQ(folded.bounds, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(folded.translation, (std::pair{4.0, 6.0}));
    EXPECT_EQ(folded.clip, (Rect{0, 0, 5, 5}));  // the nearest clip

    // A widgetless node reports its frame; nothing reported stays absent.
    h.backend->visual = nullptr;
    VisualState plain = *h.ops.visual_state(wrapper);
    EXPECT_EQ(plain.bounds, (Rect{1, 1, 8, 8}));
    EXPECT_FALSE(plain.opacity);
    EXPECT_FALSE(plain.translation);
    EXPECT_FALSE(plain.clip);
  });
}

TEST(NodeInspection, IdentifiedNodesAreTheOnesWithAnIdentifierAndAWidget) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId save = h.add(h.root(), "zun.button", "save");
    NodeId layout = h.add(h.root(), "zun.layout");
    h.add(h.root(), "zun.label", "plain");  // a widget but no identifier
    h.ops.set_accessibility_id(save, "save");
    h.ops.set_accessibility_id(layout, "layout");
    NativeState state;
    state.text = "Save";
    state.enabled = false;
    state.visible = true;
    // The fake returns this one state for whichever widget is asked, so the recorded calls are
    // what show which widgets were queried.
    h.backend->widget_state = state;
    h.backend->clear();
    std::vector<IdentifiedNode> found = h.ops.identified_nodes();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].accessibility_id, "save");
    EXPECT_EQ(found[0].kind, "zun.button");
    EXPECT_EQ(found[0].accessibility.identifier, "save");
    EXPECT_EQ(found[0].native_state, h.backend->widget_state);
    // Only the button is queried: the layout has an identifier but no widget, and the plain label
    // has a widget but no identifier.
    EXPECT_EQ(h.backend->texts(), Texts{"native_state(save)"});
  });
}

TEST(NodeInspection, FindByTextPrefersTheFrontMostWindow) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId in_main = h.add(h.root(), "zun.button", "main-save");
    // One node is named by element id and the other by accessibility id. The search accepts both,
    // so "save" matches in two windows and the window order has to decide.
    h.ops.set_element_id(in_main, "save");
    NodeId second = h.make("zun.container", "second-window");
    h.ops.add_root(second, 400, 300);
    NodeId in_second = h.add(second, "zun.button", "second-save");
    h.ops.set_accessibility_id(in_second, "save");

    // Without a front-most window record the first window is preferred.
    EXPECT_EQ(h.ops.find_by_text("save"), in_main);
    // The record names the second root as its node and is marked active. The registry is found
    // through the thread's own block, so the entry goes into the list belonging to this fresh
    // thread.
    auto record = std::make_shared<windows::WindowRecord>();
    record->node = second;
    record->active = true;
    tree::thread_block<windows::WindowsBlock>().registry.write()->push_back(record);
    EXPECT_EQ(h.ops.find_by_text("save"), in_second);

    // A match elsewhere is still found when the preferred window has none.
    h.ops.set_element_id(in_main, "only-main");
    EXPECT_EQ(h.ops.find_by_text("only-main"), in_main);
    // A part of an identifier is not a match, although "save" still exists in the second window.
    EXPECT_FALSE(h.ops.find_by_text("sav"));
  });
}

TEST(NodeInspection, ListCellsAreFoundUnderTheirListsWindow) {
  on_fresh_thread([] {
    TreeHarness h;
    // A decoy with the same identifier that belongs to no window. It is created first, so a plain
    // search through the nodes could come across it before the real row.
    NodeId loose = h.make("zun.label", "loose");
    h.ops.set_accessibility_id(loose, "row");
    NodeId list = h.add(h.root(), "zun.list", "list");
    // The cell is never attached to the list as a child. Its only link is the row record below, so
    // the search has to go from a cell to its list to learn which window it is in.
    NodeId cell = h.make("zun.list_cell", "cell");
    NodeId in_row = h.add(cell, "zun.label", "in-row");
    h.ops.set_accessibility_id(in_row, "row");
    // The entry is put into the tree directly, without a driver or bound content, as the search
    // needs only the link from list to cell.
    auto driver = std::make_shared<ListDriverState>();
    ListRowRecord row;
    row.cell = cell;
    driver->rows.emplace(1, row);
    h.tree.list_drivers[list] = driver;
    EXPECT_EQ(h.ops.find_by_text("row"), in_row);
  });
}

TEST(NodeInspection, OffsetsAddOnlyTheFramesOfAncestorsWithWidgets) {
  on_fresh_thread([] {
    TreeHarness h;
    // root [ outer(layout, 5, 5) [ panel(widget, 15, 15) [ inner(layout, 2, 2) [ leaf(widget,
    // 3, 3) ] ] ] ]; frames are relative to the nearest ancestor with a widget.
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId panel = h.add(outer, "zun.container", "panel");
    NodeId inner = h.add(panel, "zun.layout");
    NodeId leaf = h.add(inner, "zun.label", "leaf");
    h.node(h.root()).frame = Rect{0, 0, 800, 600};
    h.node(outer).frame = Rect{5, 5, 100, 100};
    h.node(panel).frame = Rect{15, 15, 50, 50};
    h.node(inner).frame = Rect{2, 2, 20, 20};
    h.node(leaf).frame = Rect{3, 3, 10, 10};

    // The leaf and the inner layout are both measured from the panel, so their difference counts:
    // 3 - 2 = 1.
    EXPECT_EQ(h.ops.offset_in(leaf, inner), (std::pair{1.0, 1.0}));
    EXPECT_EQ(h.ops.offset_in(leaf, panel), (std::pair{3.0, 3.0}));
    // The leaf's 3 plus the panel's 15 gives 18 from the root. The outer layout is at 5 in the
    // same coordinates, so 18 - 5 = 13.
    EXPECT_EQ(h.ops.offset_in(leaf, outer), (std::pair{13.0, 13.0}));
    EXPECT_EQ(h.ops.offset_in(leaf, h.root()), (std::pair{18.0, 18.0}));
    // The same sum from a node without a widget: 2 + 15 - 5 = 12. Adding the outer frame as well
    // would count its 5 twice, since the panel's 15 already includes it.
    EXPECT_EQ(h.ops.offset_in(inner, outer), (std::pair{12.0, 12.0}));
    EXPECT_FALSE(h.ops.offset_in(outer, leaf));  // not an ancestor
    EXPECT_FALSE(h.ops.offset_in(leaf, leaf));
    // Without a frame there is no position to start from, so the result is absent and not zero.
    h.node(leaf).clear_frame();
    EXPECT_FALSE(h.ops.offset_in(leaf, panel));  // no frame
  });
}

TEST(NodeInspection, NodeInfoFoldsInADisabledAncestor) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.layout");
    NodeId wrapper = h.add(box, "zun.layout");
    // Two layouts lie between the field and the root, so the disabled state has to be found past
    // the direct parent.
    NodeId field = h.add(wrapper, "zun.text_field", "field");
    EXPECT_TRUE(h.ops.node_info(field)->enabled);
    h.ops.set_enabled(box, false);
    EXPECT_FALSE(h.ops.node_info(field)->enabled);
    EXPECT_TRUE(h.ops.disabled_ancestor(field));
    EXPECT_FALSE(h.ops.disabled_ancestor(h.root()));
    // Enabling the box is enough to restore the field, because the field's own flag was not
    // changed when the box was disabled.
    h.ops.set_enabled(box, true);
    EXPECT_TRUE(h.ops.node_info(field)->enabled);
  });
}

}  // namespace
}  // namespace zun_core::tree
