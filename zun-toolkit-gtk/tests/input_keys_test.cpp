// Keys, focus and text input on real widgets: key naming; the key closures, driven by emitting
// their controllers' signals on windows that are never shown (so that their focus stays where the
// test put it); the text field and text area keys; the main window's Escape key and glide end;
// and real key presses through XTest on a display of the test's own.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "event_text.hpp"
#include "gtk_fixture.hpp"
#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::NativeEvent;
using zun_spec::Key;
using zun_spec::KeyEvent;
using zun_spec::KeyPhase;
using zun_spec::Modifiers;

using testing::Events;
using testing::texts;

// Emits key signals on widget controllers, collects the native events that come back and compares
// their text forms with expected lists. The Keys fixture installs a handler that appends to one
// event list, and take() empties that list so each check sees only what followed the last one.
// FocusedCanvas supplies a focused canvas with a key controller for a node whose marks decide
// which keys are reported. Two tables check key naming without any widget. The last case needs a
// real display, so its body runs in a child process that a separate test starts.
constexpr auto kNone = static_cast<GdkModifierType>(0);
constexpr auto kShift = GDK_SHIFT_MASK;
constexpr auto kControl = GDK_CONTROL_MASK;
constexpr auto kAlt = GDK_ALT_MASK;

// The code point goes in the key's second slot: U'é' gives {kCharacter, 0xE9}. Named keys leave
// that slot 0, while function keys put their number there, as in Key{Key::kFunction, 5}.
Key character(char32_t c) {
  return Key{Key::kCharacter, static_cast<std::uint32_t>(c)};
}
Key named(Key::Tag tag) {
  return Key{tag, 0};
}

// Argument order differs from KeyEvent's field order, which is text, key, modifiers, phase. Text
// defaults to none because named keys and releases carry none.
NativeEvent key_event(Key key, KeyPhase phase, std::optional<std::string> text = std::nullopt,
                      Modifiers modifiers = {}) {
  return zun_core::Key{KeyEvent{std::move(text), key, modifiers, phase}};
}

// Records what the backend dispatches.
class Keys : public testing::GtkTest {
 protected:
  // The handler captures the fixture, so TearDown must clear it before the fixture goes away;
  // otherwise a later event would write into a dead object.
  void SetUp() override {
    set_native_event_handler(
        [this](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  }
  void TearDown() override { set_native_event_handler(nullptr); }

  // A node id of this test alone (marks are per thread and outlive a test).
  static std::uint64_t fresh_node() {
    // The static counter is shared by the whole process, so ids run 1001, 1002 and so on, and a
    // node left unmarked on purpose cannot inherit marks from an earlier test.
    static std::uint64_t next = 1000;
    return ++next;
  }

  // Emits the signal directly, so no GDK event is involved and GTK's own focus routing is
  // bypassed; the closures have to check the focus themselves. The result is the handler's answer:
  // TRUE means the key was consumed. Pass the same keycode again to imitate a held key.
  static gboolean press(GtkEventController* c, guint keyval, guint keycode,
                        GdkModifierType state = kNone) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(c, "key-pressed", keyval, keycode, state, &handled);
    return handled;
  }
  // This signal has no return value, so no result location may be passed after the state.
  static void release(GtkEventController* c, guint keyval, guint keycode,
                      GdkModifierType state = kNone) {
    g_signal_emit_by_name(c, "key-released", keyval, keycode, state);
  }

  // Leaves the list empty, so a second call with nothing dispatched in between returns no events.
  Events take() { return std::exchange(events, {}); }

  Events events;
};

// A window (never shown) holding a focusable canvas with text input for a node, focused.
struct FocusedCanvas {
  // Members are created in declaration order, before the constructor body links them into one
  // tree. The window ends up owning the box, the canvas and the button, so destroying the window
  // is the only cleanup.
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* canvas = zun_canvas_new();
  // Somewhere else in the same window for the focus to go, for tests that take it away from the
  // canvas.
  GtkWidget* other = gtk_button_new();
  GtkEventController* keys = nullptr;

  explicit FocusedCanvas(std::uint64_t node) {
    gtk_widget_set_focusable(canvas, TRUE);
    gtk_box_append(GTK_BOX(box), canvas);
    gtk_box_append(GTK_BOX(box), other);
    gtk_window_set_child(GTK_WINDOW(window), box);
    // Attached before the focus moves, so the controller is already in place when the canvas gains
    // the focus.
    keys = input::attach_im_context(canvas, node);
    gtk_window_set_focus(GTK_WINDOW(window), canvas);
  }
  ~FocusedCanvas() { gtk_window_destroy(GTK_WINDOW(window)); }
};

// Control or Alt keeps the key but drops the text: Control+Shift+A gives 'A' with no text, while
// Shift+A gives "A". Super and Meta suppress the event altogether, and Caps Lock leaves no trace
// in the modifiers. Keypad variants map to the same key as the main ones, and function keys stop
// at F12.
TEST(KeyNames, NameTheKeyTextAndModifiers) {
  struct Case {
    guint keyval;
    GdkModifierType state;
    std::optional<Key> key;  // none: no key event
    std::optional<std::string> text;
    // Positional: shift, control, alt. So {false, true} is Control alone and {false, false, true}
    // is Alt alone.
    Modifiers modifiers;
  } cases[] = {
      {GDK_KEY_A, GdkModifierType(kControl | kShift), character('A'), {}, {true, true}},
      {GDK_KEY_a, kNone, character('a'), "a", {}},
      {GDK_KEY_A, kShift, character('A'), "A", {true}},
      {GDK_KEY_a, kAlt, character('a'), {}, {false, false, true}},
      {GDK_KEY_a, GDK_SUPER_MASK, {}, {}, {}},
      {GDK_KEY_a, GDK_META_MASK, {}, {}, {}},
      {GDK_KEY_space, kNone, character(' '), " ", {}},
      {GDK_KEY_eacute, kNone, character(U'é'), "é", {}},
      {GDK_KEY_Return, kNone, named(Key::kEnter), {}, {}},
      {GDK_KEY_KP_Enter, kNone, named(Key::kEnter), {}, {}},
      {GDK_KEY_ISO_Left_Tab, kShift, named(Key::kTab), {}, {true}},
      {GDK_KEY_BackSpace, kNone, named(Key::kBackspace), {}, {}},
      {GDK_KEY_KP_Delete, kNone, named(Key::kDelete), {}, {}},
      {GDK_KEY_Escape, GDK_LOCK_MASK, named(Key::kEscape), {}, {}},
      {GDK_KEY_KP_Home, kNone, named(Key::kHome), {}, {}},
      {GDK_KEY_KP_Up, kNone, named(Key::kArrowUp), {}, {}},
      {GDK_KEY_Page_Down, kControl, named(Key::kPageDown), {}, {false, true}},
      {GDK_KEY_F5, kNone, Key{Key::kFunction, 5}, {}, {}},
      {GDK_KEY_F12, kNone, Key{Key::kFunction, 12}, {}, {}},
      {GDK_KEY_F13, kNone, {}, {}, {}},
      {GDK_KEY_Shift_L, kShift, {}, {}, {}},
      {GDK_KEY_VoidSymbol, kNone, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // gdk_keyval_name returns null for a keyval it has no name for, hence the fallback text.
    SCOPED_TRACE(gdk_keyval_name(c.keyval) ? gdk_keyval_name(c.keyval) : "?");
    std::optional<KeyEvent> event = key_name(c.keyval, c.state);
    if (!c.key) {
      EXPECT_EQ(event, std::nullopt);
      continue;
    }
    // Must be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(event);
    EXPECT_EQ(event->key, *c.key);
    EXPECT_EQ(event->text, c.text);
    EXPECT_EQ(event->modifiers, c.modifiers);
    // key_name gets only a keyval and a state, with no history, so a named key comes out as a
    // first press; repeats and releases are told apart by the key closures.
    EXPECT_EQ(event->phase, KeyPhase::kPressed);
  }
}

// Arrows keep their name under Shift, Control or Alt, and the keypad arrows share it. A character
// has a name only when plain or shifted, and the name follows the keyval: GDK_KEY_a with Shift is
// still "a".
TEST(KeyNames, ArrowNamesAndPlainCharacters) {
  struct Case {
    guint keyval;
    GdkModifierType state;
    std::optional<std::string> name;
  } cases[] = {
      {GDK_KEY_Left, kNone, "ArrowLeft"},
      {GDK_KEY_KP_Up, kControl, "ArrowUp"},
      {GDK_KEY_Right, kAlt, "ArrowRight"},
      {GDK_KEY_KP_Down, kShift, "ArrowDown"},
      {GDK_KEY_a, kNone, "a"},
      {GDK_KEY_a, kShift, "a"},
      {GDK_KEY_a, kControl, std::nullopt},
      {GDK_KEY_a, kAlt, std::nullopt},
      {GDK_KEY_a, GDK_SUPER_MASK, {}},
      {GDK_KEY_Return, kNone, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(arrow_key_name(c.keyval, c.state), c.name) << gdk_keyval_name(c.keyval);
}

TEST_F(Keys, AKeySetNodeReportsTheArrowKeysPressedHeldAndReleased) {
  const std::uint64_t node = fresh_node();
  // With the first mark alone a node gets only the arrow keys; set_both_marks, used further down,
  // adds typed characters and the other named keys.
  zun_spec::set_first_mark(node);
  FocusedCanvas view(node);
  GtkEventController* c = view.keys;
  ASSERT_NE(c, nullptr);

  EXPECT_TRUE(press(c, GDK_KEY_Up, 111));
  EXPECT_TRUE(press(c, GDK_KEY_Up, 111)) << "held: a repeat";
  EXPECT_FALSE(press(c, GDK_KEY_a, 38)) << "only the arrow keys count";
  EXPECT_FALSE(press(c, GDK_KEY_Return, 36));
  // The press of this key was refused, so its release must stay silent too.
  release(c, GDK_KEY_a, 38);
  // A release carries the modifiers held at that moment, here Control, even though the press had
  // none. It also ends the key, so the second release below reports nothing: seven calls, three
  // events.
  release(c, GDK_KEY_Up, 111, kControl);
  release(c, GDK_KEY_Up, 111);
  EXPECT_EQ(
      texts(take()),
      texts(Events{
          {node, key_event(named(Key::kArrowUp), KeyPhase::kPressed)},
          {node, key_event(named(Key::kArrowUp), KeyPhase::kRepeated)},
          {node, key_event(named(Key::kArrowUp), KeyPhase::kReleased, {}, Modifiers{false, true})},
      }));
}

TEST_F(Keys, ATextInputNodeReportsNamedAndTypedKeys) {
  const std::uint64_t node = fresh_node();
  zun_spec::set_both_marks(node);
  FocusedCanvas view(node);
  GtkEventController* c = view.keys;
  // Emitted, the press has no current event: the input method does not see it.
  EXPECT_TRUE(press(c, GDK_KEY_a, 38));
  // No release came in between, so this is a repeat, and it carries the text again.
  EXPECT_TRUE(press(c, GDK_KEY_a, 38));
  EXPECT_TRUE(press(c, GDK_KEY_Return, 36, kShift));
  EXPECT_FALSE(press(c, GDK_KEY_a, 38, GDK_SUPER_MASK)) << "Super keys have no name";
  // Releases have no text. Return is never released here, so the four expected events end with
  // this one.
  release(c, GDK_KEY_a, 38);
  EXPECT_EQ(texts(take()),
            texts(Events{
                {node, key_event(character('a'), KeyPhase::kPressed, "a")},
                {node, key_event(character('a'), KeyPhase::kRepeated, "a")},
                {node, key_event(named(Key::kEnter), KeyPhase::kPressed, {}, Modifiers{true})},
                {node, key_event(character('a'), KeyPhase::kReleased)},
            }));
}

// Two separate conditions: the first canvas has the focus but no mark, the second has both marks
// but its window's focus is on the button. Either one alone must make the press return FALSE, so
// that the key stays available to other handlers.
TEST_F(Keys, NothingIsReportedOutsideTheKeySetOrWithoutFocus) {
  const std::uint64_t plain = fresh_node();
  FocusedCanvas outside(plain);
  EXPECT_FALSE(press(outside.keys, GDK_KEY_Up, 111));

  const std::uint64_t node = fresh_node();
  zun_spec::set_both_marks(node);
  FocusedCanvas unfocused(node);
  gtk_window_set_focus(GTK_WINDOW(unfocused.window), unfocused.other);
  EXPECT_FALSE(press(unfocused.keys, GDK_KEY_Up, 111));
  EXPECT_TRUE(take().empty());
}

TEST_F(Keys, LosingFocusForgetsThePressedKeys) {
  const std::uint64_t node = fresh_node();
  zun_spec::set_first_mark(node);
  FocusedCanvas view(node);
  GtkEventController* c = view.keys;
  EXPECT_TRUE(press(c, GDK_KEY_Down, 116));
  // Losing the focus has to clear the record of held keys, since the release may go to another
  // widget. If it did not, the press after the focus returns would come out as kRepeated.
  gtk_window_set_focus(GTK_WINDOW(view.window), view.other);
  release(c, GDK_KEY_Down, 116);  // released elsewhere: never reported
  gtk_window_set_focus(GTK_WINDOW(view.window), view.canvas);
  EXPECT_TRUE(press(c, GDK_KEY_Down, 116)) << "a first press again, not a repeat";
  EXPECT_EQ(texts(take()), texts(Events{
                               {node, key_event(named(Key::kArrowDown), KeyPhase::kPressed)},
                               {node, key_event(named(Key::kArrowDown), KeyPhase::kPressed)},
                           }));
}

TEST_F(Keys, ACommitWithoutAKeyBeingFilteredIsATextOnlyKey) {
  const std::uint64_t node = fresh_node();
  zun_spec::set_both_marks(node);
  FocusedCanvas view(node);
  GtkIMContext* context = input::im_context(view.canvas);
  ASSERT_NE(context, nullptr);
  // Emits the input method's own signal with no key press around it. The committed string becomes
  // both the text and the key: "é" is two bytes in UTF-8 but one character, U+00E9.
  g_signal_emit_by_name(context, "commit", "é");

  const std::uint64_t keys_only = fresh_node();
  zun_spec::set_first_mark(keys_only);
  // Also focused, so the missing second mark is the only reason its commit is dropped.
  FocusedCanvas other(keys_only);
  g_signal_emit_by_name(input::im_context(other.canvas), "commit", "x");  // not a text input
  EXPECT_EQ(texts(take()),
            texts(Events{{node, key_event(character(U'é'), KeyPhase::kPressed, "é")}}));
}

TEST_F(Keys, TextFieldKeysAreTheNavigationKeysWithoutModifiers) {
  const std::uint64_t node = fresh_node();
  zun_spec::set_first_mark(node);
  // The entry never gets a parent, so the test takes over its floating reference and must drop it
  // itself at the end.
  GtkWidget* entry = g_object_ref_sink(gtk_entry_new());
  GtkEventController* c = input::attach_nav_keys(entry, node);
  struct Case {
    guint keyval;
    GdkModifierType state;
    std::optional<Key> sent;
  } cases[] = {
      {65431, kNone, named(Key::kArrowUp)},  // keypad Up
      {GDK_KEY_Up, kShift, std::nullopt},    // the field selects
      {GDK_KEY_Down, kNone, named(Key::kArrowDown)},
      {GDK_KEY_KP_Down, kControl, std::nullopt},
      {GDK_KEY_Escape, kNone, named(Key::kEscape)},
      {GDK_KEY_Escape, kAlt, std::nullopt},
      {GDK_KEY_Left, kNone, std::nullopt},
      {GDK_KEY_a, kNone, std::nullopt},
  };
  // Each row gets its own keycode, 10 for the first and 17 for the eighth, so no row can pass for
  // a repeat of the one before.
  guint keycode = 10;
  for (const Case& c0 : cases) {
    SCOPED_TRACE(gdk_keyval_name(c0.keyval));
    // A key is consumed exactly when it is sent; a refused one is left for the entry's own
    // editing, such as Shift+Up.
    EXPECT_EQ(press(c, c0.keyval, keycode, c0.state), c0.sent.has_value());
    release(c, c0.keyval, keycode);
    // Stays empty for refused rows, which also checks that their release reports nothing.
    Events expected;
    if (c0.sent) {
      expected.emplace_back(node, key_event(*c0.sent, KeyPhase::kPressed));
      expected.emplace_back(node, key_event(*c0.sent, KeyPhase::kReleased));
    }
    EXPECT_EQ(texts(take()), texts(expected));
    ++keycode;
  }
  g_object_unref(entry);
}

TEST_F(Keys, AHeldTextFieldKeyRepeatsAlsoWithModifiersAndEndsOnRelease) {
  const std::uint64_t node = fresh_node();
  zun_spec::set_first_mark(node);
  GtkWidget* entry = g_object_ref_sink(gtk_entry_new());
  GtkEventController* c = input::attach_nav_keys(entry, node);
  EXPECT_TRUE(press(c, GDK_KEY_Up, 111));
  // As a first press, Shift+Up would be refused. Because the key is already down it counts as a
  // repeat, and the expected event is written without Shift.
  EXPECT_TRUE(press(c, GDK_KEY_Up, 111, kShift)) << "held keys repeat whatever is held";
  release(c, GDK_KEY_Up, 111);
  EXPECT_TRUE(press(c, GDK_KEY_Up, 111));
  const NativeEvent up = key_event(named(Key::kArrowUp), KeyPhase::kPressed);
  EXPECT_EQ(texts(take()),
            texts(Events{{node, up},
                         {node, key_event(named(Key::kArrowUp), KeyPhase::kRepeated)},
                         {node, key_event(named(Key::kArrowUp), KeyPhase::kReleased)},
                         {node, up}}))
      << "after the release the next press is a first press";

  // An unmarked node: the controller is attached all the same, but the arrow is neither consumed
  // nor reported.
  const std::uint64_t outside = fresh_node();
  GtkWidget* plain = g_object_ref_sink(gtk_entry_new());
  EXPECT_FALSE(press(input::attach_nav_keys(plain, outside), GDK_KEY_Up, 111));
  EXPECT_TRUE(take().empty());
  g_object_unref(plain);
  g_object_unref(entry);
}

// Control does not stop activation, Shift does, and ISO_Enter does not count as Enter. The table
// calls the function directly; the second half goes through the attached controller. No mark is
// set for nodes 7 and 8, so activation does not rest on the key marks.
TEST_F(Keys, EnterActivatesATextAreaUnlessShiftIsHeld) {
  struct Case {
    guint keyval;
    GdkModifierType state;
    bool activates;
  } cases[] = {
      {65293, kNone, true},      {65421, kNone, true},   {65293, kControl, true},
      {65293, kShift, false},    {65421, kShift, false}, {GDK_KEY_ISO_Enter, kNone, false},
      {GDK_KEY_a, kNone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input::on_enter_activate(c.keyval, c.state, 7), c.activates) << c.keyval;
    const Events expected = c.activates ? Events{{7, zun_core::Activated{}}} : Events{};
    EXPECT_EQ(texts(take()), texts(expected));
  }
  GtkWidget* view = g_object_ref_sink(gtk_text_view_new());
  GtkEventController* c = input::attach_enter_activate(view, 8);
  EXPECT_TRUE(press(c, GDK_KEY_KP_Enter, 104));
  // Returning FALSE leaves Shift+Return to the text view itself.
  EXPECT_FALSE(press(c, GDK_KEY_Return, 36, kShift));
  EXPECT_EQ(texts(take()), texts(Events{{8, zun_core::Activated{}}}));
  g_object_unref(view);
}

// Only the cover added last is asked. Its escape_dismiss entry must exist and be true; if it is
// missing or false, Escape is refused and does not fall through to the lower cover, even though
// that one is dismissible throughout. Of the seven calls two return TRUE, and each sends one
// SystemBack to the top cover's node.
TEST_F(Keys, EscapeOnTheWindowGoesToTheTopCoverThatItDismisses) {
  EXPECT_FALSE(input::on_window_escape(GDK_KEY_Escape)) << "no cover: the focused widget's";
  GtkWidget* lower = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* upper = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  add_shown_cover(lower, 21);
  zun_spec::widget_table_insert(cover_group().escape_dismiss, lower, true);
  add_shown_cover(upper, 22);
  EXPECT_FALSE(input::on_window_escape(GDK_KEY_Escape)) << "the top cover has no entry";
  zun_spec::widget_table_insert(cover_group().escape_dismiss, upper, false);
  EXPECT_FALSE(input::on_window_escape(GDK_KEY_Escape));
  zun_spec::widget_table_insert(cover_group().escape_dismiss, upper, true);
  EXPECT_FALSE(input::on_window_escape(GDK_KEY_q));
  EXPECT_TRUE(input::on_window_escape(GDK_KEY_Escape));
  // With the upper cover gone the lower one is on top, so the next Escape goes to node 21.
  remove_shown_cover(upper);
  EXPECT_TRUE(input::on_window_escape(GDK_KEY_Escape));
  // The list of covers is shared state outside the fixture, so both must be taken off before their
  // widgets are released and before another test runs.
  remove_shown_cover(lower);
  EXPECT_FALSE(input::on_window_escape(GDK_KEY_Escape));
  EXPECT_EQ(texts(take()),
            texts(Events{{22, zun_core::SystemBack{0}}, {21, zun_core::SystemBack{0}}}));
  g_object_unref(upper);
  g_object_unref(lower);
}

TEST_F(Keys, AScrollKeyOnTheWindowEndsTheGlideAroundTheFocus) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* scrolled = gtk_scrolled_window_new();
  GtkWidget* button = gtk_button_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), button);
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  // The focus is on the button inside the scrolled window; the handler has to find the glide from
  // there, as the key controller sits on the window.
  gtk_window_set_focus(GTK_WINDOW(window), button);
  GtkEventController* keys = gtk_event_controller_key_new();
  // The window takes ownership of the controller, so destroying the window frees it as well.
  gtk_widget_add_controller(window, keys);
  // The ticket identifies this one glide; glide_current tells whether it is still running.
  const std::uint64_t ticket = scroll::begin_glide(scrolled);
  EXPECT_FALSE(shell::on_key_pressed(GTK_EVENT_CONTROLLER_KEY(keys), GDK_KEY_a, 38, kNone));
  EXPECT_TRUE(scroll::glide_current(scrolled, ticket));
  // Page Down ends the glide yet still returns FALSE, so the key goes on to do its normal
  // scrolling.
  EXPECT_FALSE(
      shell::on_key_pressed(GTK_EVENT_CONTROLLER_KEY(keys), GDK_KEY_Page_Down, 117, kNone));
  EXPECT_FALSE(scroll::glide_current(scrolled, ticket));
  gtk_window_destroy(GTK_WINDOW(window));
}

// Real keys: typed into a text-input canvas on a display of this test's own, through the simple
// input method.
using KeysInChild = zun::testing::ChildProcessTest;
TEST_F(KeysInChild, TypedKeysRideOnThePressThatCommittedThem) {
  // The handler below captures a local list rather than a fixture member, so this test sets up and
  // clears everything itself.
  gtk_init();
  Events events;
  set_native_event_handler(
      [&](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  const std::uint64_t node = 42;
  zun_spec::set_both_marks(node);
  FocusedCanvas view(node);
  // Unlike the emitted signals above, real keys reach only a window that is shown and has the
  // display's focus, hence the present and the waits.
  gtk_window_present(GTK_WINDOW(view.window));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(view.window)));
  gtk_widget_grab_focus(view.canvas);
  // gtk_widget_has_focus is true only when the window is active as well, so this waits for both.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_has_focus(view.canvas); }));

  // Four events are due: press and release of a, then press and release of Up. Shift reports
  // nothing by itself, and since it goes up last, both Up events carry it.
  testing::xdotool("key a keydown shift keydown Up keyup Up keyup shift");
  ASSERT_TRUE(testing::wait_for([&] { return events.size() >= 4; })) << events.size();
  EXPECT_EQ(texts(events),
            texts(Events{
                {node, key_event(character('a'), KeyPhase::kPressed, "a")},
                {node, key_event(character('a'), KeyPhase::kReleased)},
                {node, key_event(named(Key::kArrowUp), KeyPhase::kPressed, {}, Modifiers{true})},
                {node, key_event(named(Key::kArrowUp), KeyPhase::kReleased, {}, Modifiers{true})},
            }));
  // Cleared while the event list is still alive; the view is destroyed after this, and nothing
  // from its teardown may reach the handler.
  set_native_event_handler(nullptr);
}

// Starts the test above by its full name, so renaming that one means changing this string too. The
// variable selects GTK's simple input method, which keeps the typed text independent of the user's
// setup. An exit status of 0 means the child passed.
TEST(RealKeys, ReachATextInputNode) {
  EXPECT_EQ(
      testing::run_child_on_own_display("KeysInChild.TypedKeysRideOnThePressThatCommittedThem",
                                        {"GTK_IM_MODULE=gtk-im-context-simple"}),
      0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
