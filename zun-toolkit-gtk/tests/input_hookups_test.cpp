// The input hookups on real widgets: controllers installed once per kind, gesture groups, focus
// requests, hit areas, context presses and the selection checks of selectable labels.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/menus.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "gtk_fixture.hpp"
#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::NativeEvent;

// Exercises the input functions on live GTK widgets and reads the result back three ways: from the
// controllers a widget carries, from the state kept beside it, and from the native events the
// fixture collects. Widgets that need no window are held by an owned reference and released at the
// end of the test, while those that need mapping, allocation or focus go into a window. Tests that
// depend on window activation come in pairs: a plain test starts a child process, and the fixture
// of the real test skips itself outside that child. Selection tests queue a check and then turn
// the main loop before they read the events.
class InputHookups : public testing::WidgetTest {};

// Focus follows the window's activation, which the X server decides: the focus cases run in a
// child process on a display of their own, where their window is the only one.
class FocusInChild : public InputHookups {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so in the parent process the base SetUp is not reached and
    // the test body does not run.
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process on its own display";
    InputHookups::SetUp();
  }
};

// Passes when the child exits with 0. The string has to spell the suite and name of the TEST_F
// further down; nothing at compile time ties the two together, so rename them as a pair.
TEST(FocusOnOwnDisplay, BlurClearsOnlyAFocusTheWidgetHoldsOrContains) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "FocusInChild.BlurClearsOnlyAFocusTheWidgetHoldsOrContains"),
            0);
}

// A new widget starts with a floating reference. Sinking it gives the test a real one, which keeps
// a widget without a parent alive until the matching g_object_unref.
GtkWidget* owned(GtkWidget* widget) {
  return GTK_WIDGET(g_object_ref_sink(widget));
}

// The widget's controllers of a type, in the order they were added.
std::vector<GtkEventController*> controllers_of(GtkWidget* widget, GType type) {
  // Both the list and each item come back with a reference that the caller has to drop. The
  // pointers returned are therefore borrowed: they stay valid as long as the widget keeps the
  // controller, and must not be unreferenced by the caller.
  std::vector<GtkEventController*> out;
  GListModel* list = gtk_widget_observe_controllers(widget);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(list, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(controller, type)) out.push_back(controller);
    g_object_unref(controller);
  }
  g_object_unref(list);
  return out;
}

// Counts controllers of every kind, because each one is an instance of the base type.
std::size_t controller_count(GtkWidget* widget) {
  return controllers_of(widget, GTK_TYPE_EVENT_CONTROLLER).size();
}

constexpr std::uint64_t kNode = 31;

TEST_F(InputHookups, EachInputKindIsInstalledOncePerWidget) {
  GtkWidget* fixed = owned(zun_fixed_new());
  add_scroll_controllers(fixed, kNode, 9);
  // A repeated request for the same kind with another node id: it must neither add a second
  // controller nor take the kind over from kNode.
  add_scroll_controllers(fixed, kNode + 1, 9);
  EXPECT_EQ(controllers_of(fixed, GTK_TYPE_EVENT_CONTROLLER_SCROLL).size(), 1u);
  EXPECT_EQ(gtk_event_controller_get_propagation_phase(
                controllers_of(fixed, GTK_TYPE_EVENT_CONTROLLER_SCROLL)[0]),
            GTK_PHASE_CAPTURE)
      << "off a drawing area the scroll controller looks first";
  EXPECT_TRUE(input::hit_test_state(fixed)->targetable);

  // Taps and double taps share one click gesture, press highlight and raw pointers one drag.
  for (std::uint8_t kind : {0, 2, 0, 3, 4, 1})
    add_scroll_controllers(fixed, kNode, kind);
  EXPECT_EQ(controllers_of(fixed, GTK_TYPE_GESTURE_CLICK).size(), 1u);
  EXPECT_EQ(controllers_of(fixed, GTK_TYPE_GESTURE_DRAG).size(), 1u);
  EXPECT_EQ(controllers_of(fixed, GTK_TYPE_GESTURE_LONG_PRESS).size(), 1u);
  EXPECT_EQ(controllers_of(fixed, GTK_TYPE_EVENT_CONTROLLER_LEGACY).size(), 1u);
  std::shared_ptr<InputState> state = input_state_for_widget(fixed);
  // Kind 9 from the start plus the five distinct kinds 0, 1, 2, 3 and 4 of the loop make six; the
  // repeated 0 adds no record.
  ASSERT_EQ(state->kinds.size(), 6u);
  EXPECT_EQ(state->kinds[0].node, kNode) << "the first request's node keeps the kind";

  // A pan is a drag with a swipe; all of them in the first gesture's group.
  add_scroll_controllers(fixed, kNode, 5);
  // The drag shared by the earlier kinds is still there, and the pan brings one of its own: 1 + 1
  // = 2.
  EXPECT_EQ(controllers_of(fixed, GTK_TYPE_GESTURE_DRAG).size(), 2u);
  EXPECT_EQ(controllers_of(fixed, GTK_TYPE_GESTURE_SWIPE).size(), 1u);
  // The state refers to the first gesture weakly. The raw pointer outlives the upgraded reference
  // because the widget still holds the gesture.
  GtkGesture* first = state->first_gesture.upgrade().get();
  for (GtkEventController* g : controllers_of(fixed, GTK_TYPE_GESTURE))
    EXPECT_TRUE(gtk_gesture_is_grouped_with(first, GTK_GESTURE(g)) || GTK_GESTURE(g) == first)
        << G_OBJECT_TYPE_NAME(g) << " " << G_OBJECT_TYPE_NAME(first);

  // A drawing area keeps its scroll controller in the bubble phase.
  GtkWidget* area = owned(gtk_drawing_area_new());
  add_scroll_controllers(area, kNode, 9);
  EXPECT_EQ(gtk_event_controller_get_propagation_phase(
                controllers_of(area, GTK_TYPE_EVENT_CONTROLLER_SCROLL).at(0)),
            GTK_PHASE_BUBBLE);
  // Unlike the fixed widget, whose targetable flag is read from its hit test state, the drawing
  // area is checked through GTK's own property.
  EXPECT_TRUE(gtk_widget_get_can_target(area));
  g_object_unref(area);
  g_object_unref(fixed);
}

TEST_F(InputHookups, PinchAndRotateShareTheGroupAndARemovedFirstGestureIsReplaced) {
  GtkWidget* widget = owned(zun_fixed_new());
  add_scroll_controllers(widget, kNode, 7);
  add_scroll_controllers(widget, kNode, 8);
  GtkEventController* zoom = controllers_of(widget, GTK_TYPE_GESTURE_ZOOM).at(0);
  GtkEventController* rotate = controllers_of(widget, GTK_TYPE_GESTURE_ROTATE).at(0);
  EXPECT_TRUE(gtk_gesture_is_grouped_with(GTK_GESTURE(zoom), GTK_GESTURE(rotate)));

  // The first gesture removed: the next gesture becomes the anchor of a new group.
  GtkWidget* other = owned(zun_fixed_new());
  add_scroll_controllers(other, kNode, 7);
  GtkEventController* lone = controllers_of(other, GTK_TYPE_GESTURE_ZOOM).at(0);
  // This drops the widget's reference to its gesture, so the weak first_gesture has nothing left
  // to upgrade to. The local pointer must not be used after this line.
  gtk_widget_remove_controller(other, lone);
  add_scroll_controllers(other, kNode, 8);
  // The click comes after the rotate gesture, so it has to join the group the rotate gesture now
  // anchors, not become the anchor itself.
  add_scroll_controllers(other, kNode, 0);
  GtkEventController* anchor = controllers_of(other, GTK_TYPE_GESTURE_ROTATE).at(0);
  GtkEventController* click = controllers_of(other, GTK_TYPE_GESTURE_CLICK).at(0);
  EXPECT_EQ(input_state_for_widget(other)->first_gesture.upgrade().get(), GTK_GESTURE(anchor));
  EXPECT_TRUE(gtk_gesture_is_grouped_with(GTK_GESTURE(anchor), GTK_GESTURE(click)));
  g_object_unref(other);
  g_object_unref(widget);
}

TEST_F(InputHookups, FocusabilityTurnedOffKeepsTheControllersButTakesNoFocus) {
  GtkWidget* widget = owned(zun_fixed_new());
  // Besides the focusable flag this sets a CSS class, an input method context and the node's key
  // mark. The controller count taken here is the baseline for the later calls with false and true,
  // which must leave it alone.
  set_drawing_focusable(widget, kNode, true);
  const std::size_t installed = controller_count(widget);
  EXPECT_GT(installed, 0u);
  EXPECT_TRUE(gtk_widget_get_focusable(widget));
  EXPECT_TRUE(gtk_widget_has_css_class(widget, "zun-focusable"));
  EXPECT_NE(input::im_context(widget), nullptr);
  EXPECT_TRUE(zun_spec::has_first_mark(kNode)) << "it takes keys";

  set_drawing_focusable(widget, kNode, false);
  EXPECT_FALSE(gtk_widget_get_focusable(widget));
  EXPECT_EQ(controller_count(widget), installed);
  set_drawing_focusable(widget, kNode, true);
  EXPECT_EQ(controller_count(widget), installed) << "set up once";

  // A drawing area is only made focusable.
  GtkWidget* area = owned(gtk_drawing_area_new());
  set_drawing_focusable(area, kNode, true);
  EXPECT_TRUE(gtk_widget_get_focusable(area));
  EXPECT_EQ(controller_count(area), 0u);
  g_object_unref(area);
  g_object_unref(widget);
}

// The widgets are not wrapped in owned(): the box takes the entries, and the window takes the box.
TEST_F(FocusInChild, BlurClearsOnlyAFocusTheWidgetHoldsOrContains) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* first = gtk_entry_new();
  GtkWidget* second = gtk_entry_new();
  gtk_box_append(GTK_BOX(box), first);
  gtk_box_append(GTK_BOX(box), second);
  GtkWindow* window = GTK_WINDOW(show(box));
  focus_widget(first, true);
  GtkWidget* focus = gtk_window_get_focus(window);
  ASSERT_NE(focus, nullptr);
  // An entry hands the focus to a text widget inside it, so the window's focus is a descendant of
  // the entry and never equals the entry pointer.
  ASSERT_TRUE(gtk_widget_is_ancestor(focus, first));

  focus_widget(second, false);
  EXPECT_EQ(gtk_window_get_focus(window), focus) << "the other entry holds no focus";
  focus_widget(box, false);
  EXPECT_EQ(gtk_window_get_focus(window), nullptr) << "the box contains the focus";
}

TEST_F(InputHookups, AFocusRequestBeforeMappingIsTakenAtTheFirstMapOnly) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* entry = gtk_entry_new();
  GtkWidget* other = gtk_entry_new();
  gtk_box_append(GTK_BOX(box), other);
  gtk_box_append(GTK_BOX(box), entry);
  GtkWidget* window = gtk_window_new();
  windows_.push_back(window);
  gtk_window_set_child(GTK_WINDOW(window), box);
  // The entry is not mapped yet, so this request has to wait. Giving the focus to the other entry
  // right after makes the outcome telling: the focus can reach this entry only if the waiting
  // request is served when it maps.
  focus_widget(entry, true);
  gtk_window_set_focus(GTK_WINDOW(window), other);

  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(wait_until([entry] { return gtk_widget_get_mapped(entry); }));
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(gtk_widget_is_ancestor(focus, entry));

  // Mapped again later, the entry does not take the focus back.
  gtk_window_set_focus(GTK_WINDOW(window), other);
  // Hiding and showing unmaps and maps the entry again. A request still waiting at this point
  // would pull the focus away from the other entry.
  gtk_widget_set_visible(entry, FALSE);
  gtk_widget_set_visible(entry, TRUE);
  ASSERT_TRUE(wait_until([entry] { return gtk_widget_get_mapped(entry); }));
  focus = gtk_window_get_focus(GTK_WINDOW(window));
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(gtk_widget_is_ancestor(focus, other));
}

TEST_F(InputHookups, HitSlopGrowsTheHitTestOfTheSurfaceClassesOnly) {
  GtkWidget* fixed = zun_fixed_new();
  // The start alignment keeps the window from stretching the widget, so its area is exactly 100 by
  // 40 and the points below lie at known distances from its edges.
  gtk_widget_set_size_request(fixed, 100, 40);
  gtk_widget_set_halign(fixed, GTK_ALIGN_START);
  gtk_widget_set_valign(fixed, GTK_ALIGN_START);
  show(fixed);
  ASSERT_EQ(gtk_widget_get_width(fixed), 100);
  // Set by hand because no input kind is installed here; the two checks that follow then fail
  // because of the distance alone, not because the widget refuses to be a target.
  input::hit_test_state(fixed)->targetable = true;
  EXPECT_FALSE(gtk_widget_contains(fixed, -8, 20));
  EXPECT_FALSE(gtk_widget_contains(fixed, 50, 44));
  // The 8 moves the left edge to x = -8 and the 4 moves the bottom edge to y = 40 + 4 = 44, with
  // both limits counted as inside. The right side gets 0, so x = 101 stays outside.
  set_hit_slop(fixed, zun_core::tree::HitSlop{0, 8, 4, 0});
  EXPECT_TRUE(gtk_widget_contains(fixed, -8, 20));
  EXPECT_TRUE(gtk_widget_contains(fixed, 50, 44));
  EXPECT_FALSE(gtk_widget_contains(fixed, 101, 20));

  // A plain label has no hit test state; the call must leave it that way and not create one.
  GtkWidget* label = owned(gtk_label_new("x"));
  set_hit_slop(label, zun_core::tree::HitSlop{9, 9, 9, 9});
  EXPECT_EQ(input::hit_test_state(label), nullptr);
  g_object_unref(label);
}

TEST_F(InputHookups, APressHandlerIsReplacedAndItsGesturesInstalledOnce) {
  GtkWidget* widget = owned(zun_fixed_new());
  std::vector<std::string> asked;
  // Builds a provider that writes its name down when it is asked for entries and then offers none,
  // so the record shows which provider a press consulted and how often.
  auto provider = [&asked](std::string name) {
    auto p = std::make_shared<zun_core::tree::MenuProvider>();
    p->entries = [&asked, name](double, double) {
      asked.push_back(name);
      return std::vector<zun_core::menu::MenuEntry>{};
    };
    return p;
  };
  enable_press_gesture(widget, provider("first"));
  enable_press_gesture(widget, provider("second"));
  EXPECT_EQ(controllers_of(widget, GTK_TYPE_GESTURE_CLICK).size(), 1u);
  EXPECT_EQ(controllers_of(widget, GTK_TYPE_GESTURE_LONG_PRESS).size(), 1u);
  EXPECT_TRUE(input::hit_test_state(widget)->targetable);
  EXPECT_TRUE(has_context_press(widget));
  EXPECT_FALSE(context_press_popover(widget, 3, 4)) << "an empty menu opens nothing";
  // Exactly one entry: the replaced provider is not consulted, and checking for a context press
  // beforehand asks nobody.
  EXPECT_EQ(asked, (std::vector<std::string>{"second"}));
  g_object_unref(widget);
}

TEST_F(InputHookups, ThePendingScrollPhaseEndsOnce) {
  SharedFlag pending = std::make_shared<bool>(true);
  // The first call reports the phase and clears the shared flag, the second finds it cleared, and
  // a null flag is accepted and reports nothing. Three calls thus leave one event.
  end_pending_scroll_phase(pending, kNode);
  end_pending_scroll_phase(pending, kNode);
  end_pending_scroll_phase(nullptr, kNode);
  EXPECT_EQ(take_events(), (std::vector<Event>{{kNode, zun_core::ScrollPhase{0}}}));
}

TEST_F(InputHookups, TextInputsAreMarkedForKeysAndText) {
  struct Case {
    const char* kind;
    bool keys;
    bool text;
  } cases[] = {{"zun.text_field", true, true},
               {"zun.text_area", true, true},
               {"zun.canvas", true, false},
               {"zun.label", false, false}};
  // The ids run from 9001 to 9004, away from kNode, so marks set by other tests cannot blur the
  // result.
  std::uint64_t node = 9000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    mark_input_node(c.kind, ++node);
    EXPECT_EQ(zun_spec::has_first_mark(node), c.keys);
    EXPECT_EQ(zun_spec::has_both_marks(node), c.text);
  }
}

// --- selectable labels ---

class SelectableLabels : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    label_ = GTK_LABEL(gtk_label_new("Hello world"));
    gtk_label_set_selectable(label_, TRUE);
    // Watching comes before the label is shown. It creates the record that later checks rely on; a
    // label that was never watched reports nothing.
    watch_selectable_label(label_, kNode);
    show(GTK_WIDGET(label_));
  }

  // Runs the main loop until an idle source of the lowest priority ran.
  void settle() {
    bool done = false;
    // In GLib a larger number means a lower priority. At 300 this source runs after a check queued
    // at idle priority (200), so once it has run the check is done. Queue the check before calling
    // this.
    idle_once([&done] { done = true; }, 300);
    ASSERT_TRUE(wait_until([&done] { return done; }));
  }

  // Builds the event expected for a selection: the selected text and its start offset. With
  // nothing selected the text is empty and the start is -1.
  static Event selection(std::string text, double start) {
    return {kNode,
            zun_core::ControlValue{std::move(text), std::string(kLabelSelectionEvent), start}};
  }

  GtkLabel* label_ = nullptr;
};

// A label's selection follows its window's activation (a label taking the focus selects its
// text): on a display of its own, as the blur case.
class LabelsInChild : public SelectableLabels {
 protected:
  void SetUp() override {
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process on its own display";
    SelectableLabels::SetUp();
  }
};

TEST(LabelsOnOwnDisplay, ACheckRunsAtIdlePriorityAfterTheDefaultPriorityWork) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "LabelsInChild.ACheckRunsAtIdlePriorityAfterTheDefaultPriorityWork"),
            0);
}

TEST(LabelsOnOwnDisplay, OnlyAChangedSelectionIsReported) {
  EXPECT_EQ(testing::run_child_on_own_display("LabelsInChild.OnlyAChangedSelectionIsReported"), 0);
}

TEST(LabelsOnOwnDisplay, MoveCursorAndANewTextEachQueueACheck) {
  EXPECT_EQ(testing::run_child_on_own_display("LabelsInChild.MoveCursorAndANewTextEachQueueACheck"),
            0);
}

TEST_F(LabelsInChild, ACheckRunsAtIdlePriorityAfterTheDefaultPriorityWork) {
  // A check sends an event only when the selection differs from the last one reported, so without
  // this selection "check" would never enter the list.
  gtk_label_select_region(label_, 0, 5);
  std::vector<std::string> order;
  // Takes the events directly in place of the usual collection, since the test is about when the
  // event arrives, not what it holds.
  set_native_event_handler([&order](std::uint64_t, NativeEvent) { order.push_back("check"); });
  queue_label_selection_check(label_);
  // Queued after the check and still expected before it: the order follows the priorities, 0
  // before 200 before 300, and not the order of the calls.
  idle_once([&order] { order.push_back("default"); }, kPriorityDefault);
  idle_once([&order] { order.push_back("low"); }, 300);
  ASSERT_TRUE(wait_until([&order] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"default", "check", "low"}));
}

TEST_F(LabelsInChild, OnlyAChangedSelectionIsReported) {
  gtk_label_select_region(label_, 0, 5);
  queue_label_selection_check(label_);
  // Settling between the two requests makes them two separate checks, so the second one meets a
  // selection that has already been reported.
  settle();
  queue_label_selection_check(label_);
  settle();
  EXPECT_EQ(take_events(), (std::vector<Event>{selection("Hello", 0)})) << "reported once";
}

TEST_F(LabelsInChild, MoveCursorAndANewTextEachQueueACheck) {
  // Selects "wo". The signal then moves the cursor one position while extending the selection, and
  // no check is queued by hand: the single event has to come from the watched signal.
  gtk_label_select_region(label_, 6, 8);
  g_signal_emit_by_name(label_, "move-cursor", GTK_MOVEMENT_VISUAL_POSITIONS, 1, TRUE);
  settle();
  std::vector<Event> events = take_events();
  ASSERT_EQ(events.size(), 1u);
  const auto* moved = std::get_if<zun_core::ControlValue>(&events[0].second);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->name, kLabelSelectionEvent);
  EXPECT_FALSE(moved->text.empty());

  // A new text drops the selection. That is a change from the one reported before, so it is sent
  // as an empty text with start -1.
  gtk_label_set_text(label_, "Another text");
  settle();
  EXPECT_EQ(take_events(), (std::vector<Event>{selection("", -1)})) << "the new text has none";
}

TEST_F(SelectableLabels, ALabelWithoutARecordSchedulesNothing) {
  GtkLabel* plain = GTK_LABEL(gtk_label_new("Plain"));
  show(GTK_WIDGET(plain));
  gtk_label_set_selectable(plain, TRUE);
  gtk_label_select_region(plain, 0, 3);
  // The label has a real selection and is asked both directly and through the signal, so the
  // missing record is the one reason left for the silence.
  queue_label_selection_check(plain);
  g_signal_emit_by_name(plain, "move-cursor", GTK_MOVEMENT_VISUAL_POSITIONS, 1, TRUE);
  settle();
  EXPECT_TRUE(take_events().empty());
}

}  // namespace
}  // namespace zun_toolkit_gtk
