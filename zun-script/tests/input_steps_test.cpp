// The input family's steps against a tree over the recording fake backend: the events each step
// posts, in order and with their payloads, and its failures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>
#include <zun_script/executor.hpp>
#include <zun_script/services.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_spec/transfer.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::kNoTarget;
using zun_core::NativeEvent;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::expect_reply;
using zun_script::testing::failure;
using zun_script::testing::run;
using zun_script_protocol::Point;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
using zun_spec::Key;
using zun_spec::KeyEvent;
using zun_spec::KeyPhase;
using zun_spec::Modifiers;
namespace steps = zun_script_protocol::steps;
namespace transfer = zun_spec::transfer;
namespace services = zun_script::services;

using Posted = std::pair<std::uint64_t, NativeEvent>;

// What a drop target was asked, in order.
struct DropLog {
  // Filled by `on_enter`, so a drag that is refused before entering leaves no trace here.
  std::vector<transfer::DragOffer> entered;
  int left = 0;
  // Logged before the callback gives its answer, so a payload the target then refuses is still
  // recorded.
  std::vector<transfer::Payload> dropped;
  std::vector<transfer::DragOffer> dropped_offers;
};

// A window of identified elements: "button" (80 by 20 at (100, 40)), a text field that takes
// text input, a plain label, a drop zone with a child of its own and a node outside it; every
// posted event is recorded.
struct Window {
  TreeHarness h;
  NodeId button;
  NodeId field;
  NodeId label;
  NodeId zone;
  NodeId zone_child;
  NodeId outside;
  // Events for all nodes in one list, including those sent to `kNoTarget`, so the order between
  // nodes can be checked too.
  std::vector<Posted> posted;
  std::shared_ptr<DropLog> drops = std::make_shared<DropLog>();
  // Shares the drop target's own hovering flag, so a test can read it after the target has been
  // handed to the tree.
  std::shared_ptr<bool> zone_hovering;
  // This flag and the next are read through pointers at the moment the target is asked, so a test
  // can flip them after the window is built.
  bool zone_accepts = true;
  bool zone_takes_drop = true;

  // Builds the nodes, installs the harness, then names the nodes. The naming functions receive a
  // node and no tree, so the harness has to be in place before they are called.
  Window() {
    button = h.add(h.root(), "zun.button", "button");
    field = h.add(h.root(), "zun.text_field", "field");
    label = h.add(h.root(), "zun.label", "label");
    zone = h.add(h.root(), "zun.container", "zone");
    zone_child = h.add(zone, "zun.label", "zone_child");
    outside = h.add(h.root(), "zun.label", "outside");
    // The origins are non-zero on purpose for the expectations: payloads use the node's own
    // coordinates, so the button's centre is (40, 10) and not (140, 50). The label gets no frame
    // here.
    h.node(button).frame = Rect{100, 40, 80, 20};
    h.node(zone).frame = Rect{0, 100, 200, 100};
    h.node(zone_child).frame = Rect{10, 10, 50, 30};
    h.install();
    zun_core::tree::set_node_accessibility(button, "button");
    zun_core::tree::set_node_accessibility(field, "field");
    zun_core::tree::set_node_accessibility(label, "label");
    zun_core::tree::set_node_accessibility(zone, "zone");
    zun_core::tree::set_node_accessibility(zone_child, "zone_child");
    zun_core::tree::set_node_accessibility(outside, "outside");
    // The field alone is marked, which lets the key tests compare a text input with the label,
    // where the same key arrives without text.
    zun_spec::set_both_marks(field.to_u64());

    auto target = std::make_shared<transfer::DropTarget>();
    target->accepted_types = {"text/uri-list", "text/plain"};
    std::shared_ptr<DropLog> log = drops;
    // Raw pointers to members, like the `this` captured by the observer below, so a Window must
    // stay where it was built and outlive the steps that run against it.
    const bool* accepts = &zone_accepts;
    const bool* takes = &zone_takes_drop;
    target->accept = std::make_shared<std::function<std::uint8_t(const transfer::DragOffer&)>>(
        [accepts](const transfer::DragOffer&) {
          return *accepts ? transfer::kCopy : transfer::kRefuse;
        });
    target->on_enter = std::make_shared<std::function<void(const transfer::DragOffer&)>>(
        [log](const transfer::DragOffer& offer) { log->entered.push_back(offer); });
    target->on_leave = std::make_shared<std::function<void()>>([log] { ++log->left; });
    // Ownership of the payload moves into the log; the answer is then taken from
    // `zone_takes_drop`, so acceptance at hover and at drop can be set separately.
    target->on_drop = std::make_shared<
        std::function<bool(transfer::Payload, double, double, bool, std::uint8_t)>>(
        [log, takes](transfer::Payload payload, double, double, bool, std::uint8_t) {
          log->dropped.push_back(std::move(payload));
          return *takes;
        });
    zone_hovering = target->hovering;
    h.ops.enable_drop_target(zone, target);

    zun_core::tree::set_event_observer(
        zun_core::tree::EventObserver([this](std::uint64_t node, const NativeEvent& event) {
          posted.emplace_back(node, event);
        }));
  }
  // The observer holds `this`. It has to go before the members are destroyed, or a later event
  // would be written into a dead vector.
  ~Window() { zun_core::tree::set_event_observer(std::nullopt); }

  // Copies the events of one node and leaves `posted` as it was, so it can be called for several
  // nodes in turn.
  std::vector<NativeEvent> events_to(NodeId node) const {
    std::vector<NativeEvent> out;
    for (const auto& [target, event] : posted)
      if (target == node.to_u64()) out.push_back(event);
    return out;
  }
  // Moves out the events of all nodes, dropping their targets, and leaves `posted` empty for the
  // next step.
  std::vector<NativeEvent> take() {
    std::vector<NativeEvent> out;
    for (auto& p : posted)
      out.push_back(std::move(p.second));
    posted.clear();
    return out;
  }
};

steps::Tap tap(std::string id) {
  steps::Tap t;
  t.id = std::move(id);
  return t;
}

// Without an `id` argument the key goes to "field"; pass `std::nullopt` to build a step that names
// no element and depends on focus.
steps::Key key(std::string text, std::optional<std::string> id = "field",
               std::vector<std::string> modifiers = {}, std::optional<std::string> phase = {}) {
  return steps::Key{std::move(text), std::move(id), std::move(modifiers), std::move(phase)};
}

// Builds the expected event. A missing text means the key was sent as a named key, which differs
// from an empty text that was typed.
KeyEvent key_event(std::optional<std::string> text, Key k, Modifiers m = {},
                   KeyPhase phase = KeyPhase::kPressed) {
  return KeyEvent{std::move(text), k, m, phase};
}

// --- pointer steps ---

TEST(TapStep, PostsAClickAndATapPerRepetitionAtTheFramesCentre) {
  on_fresh_thread([] {
    Window w;
    steps::Tap three = tap("button");
    // Three repetitions give three click and tap pairs, six events in all, not three clicks
    // followed by three taps.
    three.repeat = 3;
    expect_reply(run(three), Response::success(), "repeat 3");
    const NativeEvent click = zun_core::Click{};
    const NativeEvent centre = zun_core::Tap{40, 10};  // in the node's own coordinates
    EXPECT_EQ(w.events_to(w.button),
              (std::vector<NativeEvent>{click, centre, click, centre, click, centre}));

    w.posted.clear();
    steps::Tap zero = tap("button");
    // A repeat of 0 still taps once, and a given point replaces the centre: the result is one
    // click and one tap at (3, 4).
    zero.repeat = 0;
    zero.at = Point{3, 4};
    expect_reply(run(zero), Response::success(), "repeat 0");
    EXPECT_EQ(w.take(), (std::vector<NativeEvent>{click, zun_core::Tap{3, 4}}));
  });
}

TEST(TapStep, ChecksSettlingFrameAndEnablingBeforePostingAnything) {
  on_fresh_thread([] {
    Window w;
    // A busy backend is a passing state, so the failure is retryable. The flag goes back to true,
    // or the later checks would stop at this one.
    w.h.backend->idle = false;
    expect_reply(run(tap("button")), failure("ui transitions still settling", true), "settling");
    w.h.backend->idle = true;

    // The root is disabled, not the button, so the reply shows that a disabled ancestor disables
    // the element below it.
    w.h.tree.disabled.insert(w.h.root());
    expect_reply(run(tap("button")), failure("\"button\" is disabled", true), "disabled");
    w.h.tree.disabled.clear();

    // The height stays 20: one zero dimension is enough for the frame to count as not visible.
    w.h.node(w.button).frame = Rect{100, 40, 0, 20};
    expect_reply(run(tap("button")), failure("\"button\" has no visible frame", true),
                 "zero width");
    expect_reply(run(tap("gone")), failure("no element \"gone\"", true), "absent");

    // With `if_present` the absent element that failed just above turns into a success, still
    // without an event.
    steps::Tap if_present = tap("gone");
    if_present.if_present = true;
    expect_reply(run(if_present), Response::success(), "if_present on an absent element");
    // Nothing is cleared along the way, so this one check covers all the attempts above.
    EXPECT_TRUE(w.posted.empty());
  });
}

TEST(TapStep, ModifiersAreScriptedForItsEventsAndClearedAfter) {
  on_fresh_thread([] {
    Window w;
    // The modifiers are read inside the handler because they hold only while the step's events are
    // delivered; after `run` returns they are gone.
    std::vector<zun_core::SyntheticModifiers> seen;
    zun_core::tree::install_node_handler(
        w.button,
        std::make_shared<std::function<void(const NativeEvent&)>>(
            [&](const NativeEvent&) { seen.push_back(zun_core::synthetic_modifiers()); }));
    steps::Tap shifted = tap("button");
    // Case is ignored and unknown names are skipped: "Shift" gives 1 and "cmd" gives 2, which
    // makes the mask 3, while "control" and "bogus" add nothing.
    shifted.modifiers = {"Shift", "cmd", "control", "bogus"};
    expect_reply(run(shifted), Response::success(), "tap");
    // One reading for the click and one for the tap.
    ASSERT_EQ(seen.size(), 2u);
    // "control" is the key step's own: a tap sees shift and primary only.
    EXPECT_EQ(seen[0], (zun_core::SyntheticModifiers{true, 3}));
    EXPECT_EQ(zun_core::synthetic_modifiers().active, false);
  });
}

TEST(PointerSteps, EachPostsItsEventsWithTheirPayloads) {
  on_fresh_thread([] {
    Window w;
    // From (0, 0) to (10, 20) in 2 steps, so the changes are at (5, 10) and (10, 20), and the end
    // repeats the last position.
    steps::Drag drag{"label", Point{0, 0}, Point{10, 20}, 2, {}, std::nullopt};
    // The last member is a velocity. It adds a fling between the final change and the end of the
    // drag; without it no fling is posted.
    steps::Drag flung{"label", Point{0, 0}, Point{4, 0}, 1, {}, Point{300, -50}};
    // Points are numbered in the order given, from 0, and that number goes into the event as the
    // touch's third value.
    steps::Touches touches{"label", {{1, 2}, {3, 4}, {5, 6}}, std::string("moved")};
    using zun_core::kPhaseBegan;
    using zun_core::kPhaseChanged;
    using zun_core::kPhaseEnded;
    struct Case {
      const char* name;
      Step step;
      std::vector<Posted> events;
    };
    const std::uint64_t button = w.button.to_u64();
    const std::uint64_t label = w.label.to_u64();
    // A step without a point uses the button's centre, (40, 10). Drag reports the position reached
    // so far, while pan splits its distance into shares: 100 over 4 changes is 25 each. Pinch
    // moves evenly from 1.0 to the target scale, so 2.0 passes 1.25, 1.5 and 1.75. Rotate treats 0
    // steps as one and goes straight to 90.
    const std::vector<Case> cases{
        {"double_tap", steps::DoubleTap{"button", {}}, {{button, zun_core::DoubleTap{40, 10}}}},
        {"long_press",
         steps::LongPress{"button", Point{1, 2}},
         {{button, zun_core::LongPress{1, 2}}}},
        {"press",
         steps::Press{"button", {}, false},
         {{button, zun_core::PressChanged{40, 10, true}}}},
        {"release",
         steps::Press{"button", {}, true},
         {{button, zun_core::PressChanged{40, 10, false}}}},
        {"hover", steps::Hover{"button", {}, false}, {{button, zun_core::Hover{40, 10, 0}}}},
        {"hover leave",
         steps::Hover{"button", Point{5, 5}, true},
         {{button, zun_core::Hover{5, 5, 2}}}},
        {"drag in two steps",
         drag,
         {{label, zun_core::Drag{0, 0, 0, 0, kPhaseBegan}},
          {label, zun_core::Drag{5, 10, 5, 10, kPhaseChanged}},
          {label, zun_core::Drag{10, 20, 10, 20, kPhaseChanged}},
          {label, zun_core::Drag{10, 20, 10, 20, kPhaseEnded}}}},
        {"drag with a velocity",
         flung,
         {{label, zun_core::Drag{0, 0, 0, 0, kPhaseBegan}},
          {label, zun_core::Drag{4, 0, 4, 0, kPhaseChanged}},
          {label, zun_core::Fling{300, -50, 5}},
          {label, zun_core::Drag{4, 0, 4, 0, kPhaseEnded}}}},
        {"pan by (100, 0): each change one step's share",
         steps::Pan{"button", Point{100, 0}, {}},
         {{button, zun_core::Scroll{0, 0, 40, 10, kPhaseBegan}},
          {button, zun_core::Scroll{25, 0, 40, 10, kPhaseChanged}},
          {button, zun_core::Scroll{25, 0, 40, 10, kPhaseChanged}},
          {button, zun_core::Scroll{25, 0, 40, 10, kPhaseChanged}},
          {button, zun_core::Scroll{25, 0, 40, 10, kPhaseChanged}},
          {button, zun_core::Scroll{0, 0, 40, 10, kPhaseEnded}}}},
        {"pinch to 2",
         steps::Pinch{"button", 2.0, {}},
         {{button, zun_core::Pinch{1.0, 40, 10, kPhaseBegan}},
          {button, zun_core::Pinch{1.25, 40, 10, kPhaseChanged}},
          {button, zun_core::Pinch{1.5, 40, 10, kPhaseChanged}},
          {button, zun_core::Pinch{1.75, 40, 10, kPhaseChanged}},
          {button, zun_core::Pinch{2.0, 40, 10, kPhaseChanged}},
          {button, zun_core::Pinch{2.0, 40, 10, kPhaseEnded}}}},
        {"rotate by 90 in 0 steps (one)",
         steps::Rotate{"label", 90.0, 0},
         {{label, zun_core::Rotate{0.0, 0, 0, kPhaseBegan}},
          {label, zun_core::Rotate{90.0, 0, 0, kPhaseChanged}},
          {label, zun_core::Rotate{90.0, 0, 0, kPhaseEnded}}}},
        {"touches",
         touches,
         {{label,
           zun_core::Touches{{{1, 2, 0, 1.0, 1, 0}, {3, 4, 1, 1.0, 1, 0}, {5, 6, 2, 1.0, 1, 0}}}}}},
        {"touches without points",
         steps::Touches{"label", {}, std::string("cancelled")},
         {{label, zun_core::Touches{}}}},
        {"pointer", steps::Pointer{"stylus"}, {{kNoTarget, zun_core::PointerKindChanged{2}}}},
        {"submit", steps::Submit{"field"}, {{w.field.to_u64(), zun_core::Activated{}}}},
    };
    for (const Case& c : cases) {
      // Cleared per case, so the comparison covers exactly what this step posted, targets and
      // order included.
      w.posted.clear();
      expect_reply(run(c.step), Response::success(), c.name);
      EXPECT_EQ(w.posted, c.events) << c.name;
    }
  });
}

TEST(PointerSteps, BadInputIsRefusedOnceTheElementResolvesAndPostsNothing) {
  on_fresh_thread([] {
    Window w;
    struct Case {
      const char* name;
      Step step;
      Response reply;
    };
    // The pairing of the first two cases fixes the order of checks: the same bad phase is reported
    // for "label" but hidden behind the missing element for "nobody". A missing element is
    // retryable, since it may still appear; a bad value is not.
    const std::vector<Case> cases{
        {"touch phase in other letters", steps::Touches{"label", {{1, 1}}, std::string("Began")},
         failure("unknown touch phase \"Began\" (began, moved, ended or cancelled)", false)},
        {"an absent element first", steps::Touches{"nobody", {{1, 1}}, std::string("Began")},
         failure("no element \"nobody\"", true)},
        {"pointer kind", steps::Pointer{"pen"},
         failure("unknown pointer kind \"pen\" (touch, mouse or stylus)", false)},
        {"drag of an absent element", steps::Drag{"nobody", {}, Point{1, 1}, {}, {}, {}},
         failure("no element \"nobody\"", true)},
        {"submit of an absent element", steps::Submit{"nobody"},
         failure("no element \"nobody\"", true)},
    };
    for (const Case& c : cases) {
      expect_reply(run(c.step), c.reply, c.name);
      // Checked after each case without clearing, so a stray event is reported under the case that
      // posted it.
      EXPECT_TRUE(w.posted.empty()) << c.name;
    }
  });
}

// --- keys ---

TEST(KeyModifiers, NamesGiveTheMaskAndTheMaskTheFrameworksModifiers) {
  using services::ModifierUse;
  // The same names give two masks, because a pointer step leaves out the bit that "control" sets
  // for a key step.
  struct Case {
    std::vector<std::string> names;
    std::uint8_t key_mask;
    std::uint8_t pointer_mask;
  };
  // Shift is 1, the ctrl, primary, cmd and meta names are 2, alt and option are 4, and control is
  // 8 for keys alone. Names for the same bit do not add up: "Primary" with "cmd" is still 2. The
  // last row is 1 + 4 + 8 + 2 = 15 for keys and 1 + 4 + 2 = 7 for pointers.
  const std::vector<Case> cases{
      {{"shift"}, 1, 1},
      {{"ctrl"}, 2, 2},
      {{"CTRL"}, 2, 2},
      {{"Primary", "cmd"}, 2, 2},
      {{"meta"}, 2, 2},
      {{"alt"}, 4, 4},
      {{"Option"}, 4, 4},
      {{"control"}, 8, 0},
      {{"CONTROL"}, 8, 0},
      {{"hyper", ""}, 0, 0},
      {{"shift", "alt", "control", "ctrl"}, 15, 7},
  };
  for (const Case& c : cases) {
    // The first name serves as the failure label, so a case must list at least one name.
    EXPECT_EQ(services::modifier_mask(c.names, ModifierUse::kKey), c.key_mask) << c.names.front();
    EXPECT_EQ(services::modifier_mask(c.names, ModifierUse::kPointer), c.pointer_mask)
        << c.names.front();
  }
  // Bits 2 and 8 both set the second flag, so "ctrl" and "control" differ in the mask but look the
  // same in the event. With mask 15 the fourth flag still stays false.
  EXPECT_EQ(services::key_modifiers(2), (Modifiers{false, true, false, false}));
  EXPECT_EQ(services::key_modifiers(8), (Modifiers{false, true, false, false}));
  EXPECT_EQ(services::key_modifiers(15), (Modifiers{true, true, true, false}));
}

TEST(KeyNames, OnlyTheExactNamesAreNamedKeys) {
  struct Case {
    const char* name;
    Key key;
  };
  // Names match in exact form and case, with F1 to F12 as the function keys. Anything else falls
  // back to its first character: "F13", "F05" and "F+3" become 'F', and "enter" becomes 'e'. That
  // character is a whole code point, so "é" is 0xE9 and not its first UTF-8 byte. The empty name
  // gives 0.
  const std::vector<Case> cases{
      {"Enter", {Key::kEnter, 0}},       {"ArrowLeft", {Key::kArrowLeft, 0}},
      {"F1", {Key::kFunction, 1}},       {"F12", {Key::kFunction, 12}},
      {"Space", {Key::kCharacter, ' '}}, {"a", {Key::kCharacter, 'a'}},
      {"é", {Key::kCharacter, 0xE9}},    {"F05", {Key::kCharacter, 'F'}},
      {"F+3", {Key::kCharacter, 'F'}},   {"F13", {Key::kCharacter, 'F'}},
      {"enter", {Key::kCharacter, 'e'}}, {"", {Key::kCharacter, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(services::named_key(c.name), c.key) << c.name;
  // Names for which this is true are sent as keys even to a text input. "Space" is not among them,
  // so a text input gets it as text, as the key step's test below shows.
  EXPECT_FALSE(services::is_untyped_key_name("Space"));
  EXPECT_FALSE(services::is_untyped_key_name("F05"));
  EXPECT_TRUE(services::is_untyped_key_name("Backspace"));
}

TEST(KeyStep, TypesTextIntoTextInputsAndSendsNamedKeysOtherwise) {
  on_fresh_thread([] {
    Window w;
    const Modifiers none{};
    // The flags are in the order shift, control, alt, and a fourth that stays false in these
    // tests.
    const Modifiers control{false, true, false, false};
    const Modifiers shift{true, false, false, false};
    struct Case {
      const char* name;
      steps::Key step;
      KeyEvent event;
    };
    // Text is sent when four things hold: the target takes text input, the modifiers are none or
    // shift, the name is not an untyped key such as "Enter", and the phase is not "up". Otherwise
    // the text is missing and the key is looked up by name. So "Space" is the text "Space" with
    // key 'S' in the field, but the character ' ' on the label.
    const std::vector<Case> cases{
        {"a character, typed", key("a"), key_event("a", {Key::kCharacter, 'a'})},
        {"shift keeps it typed", key("A", "field", {"shift"}),
         key_event("A", {Key::kCharacter, 'A'}, shift)},
        {"ctrl: named, mask 2", key("a", "field", {"ctrl"}),
         key_event(std::nullopt, {Key::kCharacter, 'a'}, control)},
        {"CONTROL: named, mask 8", key("a", "field", {"CONTROL"}),
         key_event(std::nullopt, {Key::kCharacter, 'a'}, control)},
        {"alt: named", key("x", "field", {"alt"}),
         key_event(std::nullopt, {Key::kCharacter, 'x'}, Modifiers{false, false, true, false})},
        {"Enter is always named", key("Enter"), key_event(std::nullopt, {Key::kEnter, 0})},
        {"Space typed as its name", key("Space"), key_event("Space", {Key::kCharacter, 'S'})},
        {"a word typed whole", key("hello"), key_event("hello", {Key::kCharacter, 'h'})},
        {"the empty text typed", key(""), key_event("", {Key::kCharacter, 0})},
        {"not a text input: named", key("a", "label"),
         key_event(std::nullopt, {Key::kCharacter, 'a'})},
        {"Space named", key("Space", "label"), key_event(std::nullopt, {Key::kCharacter, ' '})},
        {"F05 named is the character F", key("F05", "label"),
         key_event(std::nullopt, {Key::kCharacter, 'F'})},
        {"F5 named", key("F5", "label"), key_event(std::nullopt, {Key::kFunction, 5})},
        {"repeat", key("a", "field", {}, "repeat"),
         key_event("a", {Key::kCharacter, 'a'}, none, KeyPhase::kRepeated)},
        {"up drops the text", key("a", "field", {}, "up"),
         key_event(std::nullopt, {Key::kCharacter, 'a'}, none, KeyPhase::kReleased)},
    };
    for (const Case& c : cases) {
      w.posted.clear();
      expect_reply(run(c.step), Response::success(), c.name);
      // The cases use "field" and "label" and no other id, so whatever is not the field is the
      // label.
      const NodeId target = c.step.id == "field" ? w.field : w.label;
      // Compares the full list, so a word such as "hello" must arrive as a single event and not
      // one per letter.
      EXPECT_EQ(w.posted, (std::vector<Posted>{{target.to_u64(), zun_core::Key{c.event}}}))
          << c.name;
    }
  });
}

TEST(KeyStep, WithoutAnIdTheFocusedNodeTakesTheKey) {
  on_fresh_thread([] {
    Window w;
    // The failure is retryable because focus may arrive later.
    expect_reply(run(key("a", std::nullopt)),
                 failure("nothing has focus \u2014 name an `id`, or `focus:` a piece first", true),
                 "nothing focused");
    EXPECT_TRUE(w.posted.empty());
    // Puts the field in the focused state directly, without a focus step, so that the key step has
    // a node to fall back on.
    w.h.ops.set_focused(w.field, true);
    expect_reply(run(key("a", std::nullopt)), Response::success(), "focused field");
    EXPECT_EQ(w.events_to(w.field),
              (std::vector<NativeEvent>{zun_core::Key{key_event("a", {Key::kCharacter, 'a'})}}));

    w.posted.clear();
    // Phase names are matched exactly, unlike modifier names, for which "CTRL" and "ctrl" are the
    // same.
    expect_reply(run(key("a", "field", {}, "UP")),
                 failure("unknown key phase \"UP\" (down, repeat or up)", false), "phase");
    // With both the element and the phase wrong, the missing element is the one reported.
    expect_reply(run(key("a", "nobody", {}, "UP")), failure("no element \"nobody\"", true),
                 "the element first");
    EXPECT_TRUE(w.posted.empty());
  });
}

// --- text, focus ---

TEST(InputStep, SetsTheTextThenReportsTheChange) {
  on_fresh_thread([] {
    Window w;
    expect_reply(run(steps::Input{"field", std::string("draft"), {}, {}}), Response::success(),
                 "text");
    // The step changes the node's text as well as posting the event, so both are checked; an
    // application that reads either one sees "draft".
    EXPECT_EQ(w.h.node(w.field).text, "draft");
    EXPECT_EQ(w.events_to(w.field), (std::vector<NativeEvent>{zun_core::TextChanged{"draft"}}));

    w.posted.clear();
    // With neither a text nor a key the step enters the empty text and still reports a change.
    expect_reply(run(steps::Input{"field", {}, {}, {}}), Response::success(), "no text");
    EXPECT_EQ(w.events_to(w.field), (std::vector<NativeEvent>{zun_core::TextChanged{""}}));
    expect_reply(run(steps::Input{"nobody", std::string("x"), {}, {}}),
                 failure("no element \"nobody\"", true), "absent");
  });
}

TEST(InputStep, AMessageKeyIsRenderedInTheCurrentLocaleWithTheStepsArguments) {
  on_fresh_thread([] {
    Window w;
    // Static storage keeps the catalogs valid after the lambda returns. "listing" exists in "en"
    // alone, so the locale has to be switched back before it is used.
    static const zun_localization::Catalog kCatalogs[] = {
        {"en",
         "greeting = Hello, { $name }, you have { $count } files\n"
         "listing = Items: { $items }\n"},
        {"de", "greeting = Hallo, { $name }, du hast { $count } Dateien\n"},
    };
    zun_localization::set_app_catalogs("en", kCatalogs);
    // The current locale differs from the "en" passed above, so the German result shows that the
    // current one decides.
    zun_localization::locale_signal().set("de");
    // One string and one number, to cover both kinds of argument in a single message.
    zun_script_protocol::Arguments args{{"name", "Ada"}, {"count", 3}};
    // A key does not make an absent element present.
    expect_reply(run(steps::Input{"nobody", {}, std::string("greeting"), args}),
                 failure("no element \"nobody\"", true), "absent");
    // Both a text and a key are given, and the key wins: "ignored" must not show up in the field.
    expect_reply(run(steps::Input{"field", std::string("ignored"), std::string("greeting"), args}),
                 Response::success(), "key over text");
    // Formatted messages may carry invisible isolation marks around their arguments. They are
    // stripped before comparing, or strings that look equal would differ.
    EXPECT_EQ(zun_localization::strip_isolation_marks(w.h.node(w.field).text),
              "Hallo, Ada, du hast 3 Dateien");
    zun_localization::locale_signal().set("en");
    // A list has no message form of its own and is rendered as compact JSON, with the quotes
    // around its string kept.
    expect_reply(run(steps::Input{"field",
                                  {},
                                  std::string("listing"),
                                  zun_script_protocol::Arguments{{"items", {1, "two"}}}}),
                 Response::success(), "a list argument");
    EXPECT_EQ(zun_localization::strip_isolation_marks(w.h.node(w.field).text),
              "Items: [1,\"two\"]");
  });
}

TEST(FocusStep, WaitsTenTimesForTheToolkitThenSucceeds) {
  on_fresh_thread([] {
    Window w;
    // Retryable, which tells the caller to send the same step again while the toolkit has not
    // answered.
    const Response waiting =
        failure("\"field\": waiting for the toolkit to report focused=true", true);
    // A success resets the count, so that this test starts from zero whatever ran before.
    w.h.ops.set_focused(w.label, true);
    expect_reply(run(steps::Focus{"label", {}}), Response::success(), "already focused");
    // Drops the calls recorded so far, so that the count of `focus_widget` below belongs to the
    // field's attempts alone.
    w.h.backend->clear();
    for (int i = 0; i < 10; ++i)
      expect_reply(run(steps::Focus{"field", {}}), waiting, "waiting");
    // The backend has still reported nothing. After ten waits the step stops waiting and succeeds,
    // so a toolkit that stays silent cannot hold up a script for good.
    expect_reply(run(steps::Focus{"field", {}}), Response::success(), "the eleventh");
    // Ten waiting attempts and the one that succeeds make 11.
    EXPECT_EQ(w.h.backend->texts("focus_widget").size(), 11u) << "each attempt asks the toolkit";

    // After a success the count starts again.
    for (int i = 0; i < 3; ++i)
      expect_reply(run(steps::Focus{"field", {}}), waiting, "again");
    // Once focus is reported the next attempt succeeds at once, here the fourth, without using up
    // the ten waits.
    w.h.ops.set_focused(w.field, true);
    expect_reply(run(steps::Focus{"field", {}}), Response::success(), "reported");
    // The second member is the wanted state; left out, it means true. The field is focused at this
    // point, so asking for false has to wait again.
    expect_reply(run(steps::Focus{"field", false}),
                 failure("\"field\": waiting for the toolkit to report focused=false", true),
                 "unfocus waits from zero");
    expect_reply(run(steps::Focus{"nobody", {}}), failure("no element \"nobody\"", true), "absent");
  });
}

// --- drop ---

std::string data_of(const transfer::Representation& r) {
  // Copies the raw bytes into a string for comparing. The representation must hold data, since the
  // pointer is dereferenced without a check.
  return std::string(r.data->begin(), r.data->end());
}

TEST(DropStep, OffersTheFilesAndTextToTheNearestDropTarget) {
  on_fresh_thread([] {
    Window w;
    // "zone_child" has no drop target of its own, so the step goes up to its parent, "zone". With
    // no phase given, one step does both the enter and the drop, which is why both logs hold an
    // entry.
    expect_reply(
        run(steps::Drop{
            "zone_child", {"/srv/a b.txt", "/tmp/%41"}, std::string("note"), Point{2, 3}, {}}),
        Response::success(), "drop");
    ASSERT_EQ(w.drops->entered.size(), 1u);
    const transfer::DragOffer& offer = w.drops->entered[0];
    // Files come before text in the offered types, and the payload's representations below follow
    // the same order.
    EXPECT_EQ(offer.mime_types, (std::vector<std::string>{"text/uri-list", "text/plain"}));
    EXPECT_EQ(offer.operations, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(offer.x, 2);  // in the coordinates of the element named, not the target's
    EXPECT_EQ(offer.y, 3);
    EXPECT_FALSE(offer.from_this_application);
    ASSERT_EQ(w.drops->dropped.size(), 1u);
    // Two files and a text make one item with two representations; the files share a single list
    // and are not items of their own.
    ASSERT_EQ(w.drops->dropped[0].size(), 1u) << "one dragged item";
    const auto& reps = w.drops->dropped[0][0].representations;
    ASSERT_EQ(reps.size(), 2u);
    EXPECT_EQ(reps[0].mime_type, "text/uri-list");
    EXPECT_EQ(data_of(reps[0]), "file:///srv/a b.txt\r\nfile:///tmp/%41\r\n");
    EXPECT_EQ(reps[1].mime_type, "text/plain");
    EXPECT_EQ(data_of(reps[1]), "note");
    EXPECT_FALSE(*w.zone_hovering) << "the drop ends hovering";

    // Neither files nor text: an item with nothing in it, and no type offered.
    w.drops->entered.clear();
    w.zone_accepts = true;
    // The "enter" phase hovers without dropping, so the target stays entered until a later step
    // ends it.
    expect_reply(run(steps::Drop{"zone", {}, {}, {}, std::string("enter")}), Response::success(),
                 "empty enter");
    ASSERT_EQ(w.drops->entered.size(), 1u);
    EXPECT_TRUE(w.drops->entered[0].mime_types.empty());
    // Half the zone's width of 200, since the step names no point.
    EXPECT_EQ(w.drops->entered[0].x, 100);  // the centre of the zone
    // Compared as a difference, so the check does not depend on whether the full drop above also
    // called `on_leave`.
    const int left = w.drops->left;
    // A separate step from the enter, so the hover has to persist between two runs for `on_leave`
    // to be called.
    expect_reply(run(steps::Drop{"zone", {}, {}, {}, std::string("leave")}), Response::success(),
                 "leave");
    EXPECT_EQ(w.drops->left, left + 1);
  });
}

TEST(DropStep, RefusalsAndBadInput) {
  on_fresh_thread([] {
    Window w;
    struct Case {
      const char* name;
      steps::Drop step;
      Response reply;
    };
    // A valid absolute path, so the cases that use it fail for another reason.
    const std::vector<std::string> file{"/srv/a.txt"};
    // One bad path refuses the whole step, and the message names that path: "/srv/ok" passes and
    // "a.txt" is reported. Line breaks are refused because they separate entries in a URI list,
    // where "/srv/a\n/etc/passwd" would read as two lines. The message shows the break in escaped
    // form. A missing element or drop target is retryable; a bad path or phase is not.
    const std::vector<Case> cases{
        {"a relative path",
         {"zone", {"/srv/ok", "a.txt"}, {}, {}, {}},
         failure("\"zone\" drop: file \"a.txt\" is not an absolute path", false)},
        {"a line break",
         {"zone", {"/srv/a\n/etc/passwd"}, {}, {}, {}},
         failure("\"zone\" drop: file \"/srv/a\\n/etc/passwd\" holds a line break", false)},
        {"a carriage return",
         {"zone", {"/srv/a\rb"}, {}, {}, std::string("enter")},
         failure("\"zone\" drop: file \"/srv/a\\rb\" holds a line break", false)},
        {"no target up the ancestry",
         {"outside", file, {}, {}, {}},
         failure("\"outside\" has no drop target", true)},
        {"an unknown phase",
         {"zone", file, {}, {}, std::string("Drop")},
         failure("unknown drop phase \"Drop\" (enter, leave or drop)", false)},
        {"an absent element before the phase",
         {"nobody", file, {}, {}, std::string("Drop")},
         failure("no element \"nobody\"", true)},
    };
    for (const Case& c : cases)
      expect_reply(run(c.step), c.reply, c.name);
    // No on_enter call was logged, so the paths and the phase are checked before the target hears
    // of the drag.
    EXPECT_TRUE(w.drops->entered.empty()) << "refused before any hover";
    EXPECT_TRUE(w.drops->dropped.empty());

    // A target that refuses the drag, and one that takes it but refuses the drop.
    w.zone_accepts = false;
    // The target's own answer is final, so the failure is not retryable.
    expect_reply(run(steps::Drop{"zone", file, {}, {}, std::string("enter")}),
                 failure("\"zone\" refuses this drag", false), "enter refused");
    // A drop without a phase has to pass the hover first. The target refuses there, so `on_drop`
    // is not called and the log stays empty.
    expect_reply(run(steps::Drop{"zone", file, {}, {}, {}}),
                 failure("\"zone\" refused the drop", false), "drop refused at hover");
    EXPECT_TRUE(w.drops->dropped.empty());
    // A leave with nothing entered still succeeds, but the target is not told: the count stays at
    // 0.
    expect_reply(run(steps::Drop{"zone", file, {}, {}, std::string("leave")}), Response::success(),
                 "leave of a target never entered");
    EXPECT_EQ(w.drops->left, 0);
    w.zone_accepts = true;
    w.zone_takes_drop = false;
    // Accepted at hover this time and refused by the return value of `on_drop`. The reply is the
    // same as for the refusal at hover.
    expect_reply(run(steps::Drop{"zone", file, {}, {}, std::string("drop")}),
                 failure("\"zone\" refused the drop", false), "drop refused by the callback");
    // The one logged payload is what tells the two refusals apart: here the callback did run.
    EXPECT_EQ(w.drops->dropped.size(), 1u);
  });
}

}  // namespace
