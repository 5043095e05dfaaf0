// The native controls on real widgets: the stepper and combo box renderers, the picker and the
// text area. The framework's own changes are never reported; the user's are, in their fixed form.

#include <any>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/picker.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun_core::ControlValue;
using zun_core::Selected;
using zun_core::TextChanged;

// Exercises two routes to native controls. Steppers and combo boxes go through a RendererRecord,
// while pickers and text areas are made and changed by their own functions, some of which answer
// false or nothing for a foreign widget. Each reporting test makes the framework's changes and the
// user's on the same widget and compares what take_events() hands out, which also empties the
// queue for the next check. Changes to a drop-down made through picker_update wait for idle, so
// those tests run the main loop with wait_until before they read the result.
class Controls : public testing::WidgetTest {
 protected:
  // Same path as a mounted piece takes: props travel as std::any and the widget returns untyped.
  // The adopted reference outlives unmount, so the tests can still look at the widget then.
  GRef<GtkWidget> create(const RendererRecord& record, std::any props, std::uint64_t node) {
    return GRef<GtkWidget>::adopt(static_cast<GtkWidget*>(record.create(context_, props, node)));
  }
  // For widgets that come straight from the picker and text area functions. Labels the tests make
  // by hand are instead sunk and released explicitly.
  static GRef<GtkWidget> own(GtkWidget* widget) { return GRef<GtkWidget>::adopt(widget); }

  RendererContext context_;
};

// --- stepper and combo box ---

TEST_F(Controls, AStepperReportsOnlyTheUsersValuesInTheirShortestForm) {
  const RendererRecord stepper = stepper_renderer();
  EXPECT_EQ(stepper.kind, "zun.piece.stepper");
  // The fields are value, minimum, maximum, step and digits, so this stepper starts at 1.5 in 0 to
  // 10 and moves by 0.5.
  GRef<GtkWidget> w = create(stepper, StepperProps{1.5, 0.0, 10.0, 0.5, 1}, 7);
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(w.get()));
  GtkSpinButton* spin = GTK_SPIN_BUTTON(w.get());
  EXPECT_EQ(gtk_spin_button_get_value(spin), 1.5);
  EXPECT_EQ(gtk_spin_button_get_digits(spin), 1u);

  stepper.update(context_, w.get(), StepperUpdate{4.0});
  EXPECT_EQ(gtk_spin_button_get_value(spin), 4.0);
  // The text would read as a number, so the value staying at 4 shows that the update's type
  // decides and no conversion is tried.
  stepper.update(context_, w.get(), ComboUpdate{ComboUpdate::Text{"9"}});
  EXPECT_EQ(gtk_spin_button_get_value(spin), 4.0) << "a change of another type does nothing";
  EXPECT_TRUE(take_events().empty()) << "the framework's own values are not reported";

  // The same setter the framework uses, but called from outside the renderer, so nothing silences
  // the report. The spin button shows one digit, yet 3.0 is reported as "3": the text comes from
  // the number and not from what is displayed.
  gtk_spin_button_set_value(spin, 3.0);  // as the user's change reaches the closure
  gtk_spin_button_set_value(spin, 2.5);
  EXPECT_EQ(take_events(), (std::vector<Event>{{7, ControlValue{"3", "stepper:value", 0.0}},
                                               {7, ControlValue{"2.5", "stepper:value", 0.0}}}));

  const PieceSize size = stepper.measure(context_, w.get(), {});
  EXPECT_GE(size.width, 96.0);
  EXPECT_GE(size.height, 24.0);
  // The stepper keeps its own size. Unlike the combo box, it does not widen to an offer of 500.
  EXPECT_EQ(stepper.measure(context_, w.get(), {500.0, {}}), size) << "the offer is ignored";

  stepper.unmount(context_, w.get());
  stepper.update(context_, w.get(), StepperUpdate{6.0});
  EXPECT_EQ(gtk_spin_button_get_value(spin), 2.5) << "an unmounted stepper takes no update";
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Controls, RenderersRefusePropsOfAnotherType) {
  EXPECT_PANIC(stepper_renderer().create(context_, std::any(ComboProps{}), 1),
               "zun renderer: props are not StepperProps");
  EXPECT_PANIC(combobox_renderer().create(context_, std::any(StepperProps{}), 1),
               "zun renderer: props are not ComboProps");
  // Here the minimum of 5 is above the maximum of 1 and the step is 0, so both conditions in the
  // message are broken at once. The type is right this time; it is the values that are refused.
  EXPECT_PANIC(stepper_renderer().create(context_, std::any(StepperProps{0, 5, 1, 0, 0}), 1),
               "zun renderer: StepperProps need min <= max and a step other than 0");
}

TEST_F(Controls, AComboBoxKeepsWhatTheUserTypedAndReportsOnlyTheUser) {
  const RendererRecord combo = combobox_renderer();
  EXPECT_EQ(combo.kind, "zun.piece.combobox");
  GRef<GtkWidget> w = create(combo, ComboProps{{"one", "two"}, "", "Pick one"}, 9);
  ASSERT_TRUE(GTK_IS_COMBO_BOX_TEXT(w.get()));
  GtkComboBox* box = GTK_COMBO_BOX(w.get());
  // This kind of combo box holds an entry as its child. The text lives there and need not match
  // any of the items.
  GtkEditable* entry = GTK_EDITABLE(gtk_combo_box_get_child(box));
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "Pick one");
  EXPECT_STREQ(gtk_editable_get_text(entry), "");

  // Picking entry 1 reports "two" once. Replacing the text with "ab" then counts as two changes,
  // because GTK first deletes the old text and then inserts the new, so an empty text is reported
  // in between.
  gtk_combo_box_set_active(box, 1);    // the user picks an entry
  gtk_editable_set_text(entry, "ab");  // and types
  EXPECT_EQ(
      take_events(),
      (std::vector<Event>{{9, TextChanged{"two"}}, {9, TextChanged{""}}, {9, TextChanged{"ab"}}}));

  // The cursor is placed before both updates. New items must not disturb the typed "ab", which is
  // not among them, and setting "ab" again must not rewrite the entry, since either would move the
  // cursor away from 1.
  gtk_editable_set_position(entry, 1);
  combo.update(context_, w.get(), ComboUpdate{ComboUpdate::Items{{"x", "y", "z"}}});
  EXPECT_STREQ(gtk_editable_get_text(entry), "ab");
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(box), nullptr), 3);
  combo.update(context_, w.get(), ComboUpdate{ComboUpdate::Text{"ab"}});
  EXPECT_EQ(gtk_editable_get_position(entry), 1) << "the text it shows is left alone";
  combo.update(context_, w.get(), ComboUpdate{ComboUpdate::Text{"new"}});
  EXPECT_STREQ(gtk_editable_get_text(entry), "new");
  combo.update(context_, w.get(), StepperUpdate{1.0});
  EXPECT_TRUE(take_events().empty());

  // An offered width is used but never below 120, so 80 gives 120 and 300 gives 300. The height
  // has a floor of 24.
  EXPECT_EQ(combo.measure(context_, w.get(), {80.0, {}}).width, 120.0);
  EXPECT_EQ(combo.measure(context_, w.get(), {300.0, {}}).width, 300.0);
  EXPECT_GE(combo.measure(context_, w.get(), {}).height, 24.0);

  // The starting text is not one of the items, so it must be written into the entry and not looked
  // up in the list.
  GRef<GtkWidget> seeded = create(combo, ComboProps{{"a"}, "start", ""}, 10);
  EXPECT_STREQ(
      gtk_editable_get_text(GTK_EDITABLE(gtk_combo_box_get_child(GTK_COMBO_BOX(seeded.get())))),
      "start");
  EXPECT_TRUE(take_events().empty()) << "the initial text is not reported";
  combo.unmount(context_, seeded.get());
  combo.update(context_, seeded.get(), ComboUpdate{ComboUpdate::Text{"later"}});
  EXPECT_STREQ(
      gtk_editable_get_text(GTK_EDITABLE(gtk_combo_box_get_child(GTK_COMBO_BOX(seeded.get())))),
      "start");
}

// --- picker ---

std::vector<std::string> labels_of(GtkWidget* picker) {
  std::vector<std::string> out;
  for (GtkWidget* b : testing::children_of(picker)) {
    const char* label = GTK_IS_CHECK_BUTTON(b) ? gtk_check_button_get_label(GTK_CHECK_BUTTON(b))
                                               : gtk_button_get_label(GTK_BUTTON(b));
    out.push_back(label != nullptr ? label : "");
  }
  return out;
}

// Gives one answer for the three picker styles. A drop-down reports its position, with GTK's
// invalid position turned into an empty result. For button pickers the first active button wins,
// so the caller checks exclusivity by activating another one.
std::optional<std::size_t> active_of(GtkWidget* picker) {
  if (GTK_IS_DROP_DOWN(picker)) {
    const guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(picker));
    if (selected == GTK_INVALID_LIST_POSITION) return std::nullopt;
    return selected;
  }
  const std::vector<GtkWidget*> buttons = testing::children_of(picker);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const bool active = GTK_IS_CHECK_BUTTON(buttons[i])
                            ? gtk_check_button_get_active(GTK_CHECK_BUTTON(buttons[i]))
                            : gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[i]));
    if (active) return i;
  }
  return std::nullopt;
}

// What native_control_value answers for a picker.
using PickerValue = std::optional<std::optional<std::string>>;
// The inner optional is spelled out because an empty pair of braces would make the outer one
// empty, which is the other answer.
const PickerValue kNothingSelected{std::optional<std::string>()};
PickerValue kSelected(const char* text) {
  return PickerValue(std::optional<std::string>(text));
}

guint drop_down_items(GtkWidget* picker) {
  return g_list_model_get_n_items(gtk_drop_down_get_model(GTK_DROP_DOWN(picker)));
}

TEST_F(Controls, NewOptionsKeepTheSelectionWhereTheyCan) {
  // Style 0 is a drop-down, 1 a row of toggle buttons and 2 a group of check buttons. An empty
  // active means that no option may be selected afterwards.
  struct Case {
    const char* what;
    std::uint8_t style;
    std::vector<std::string> before;
    std::uint64_t selected;
    std::vector<std::string> after;
    std::optional<std::size_t> active;
  };
  // The old index is kept while it exists and is otherwise limited to the last option: index 4 of
  // five becomes 1 of two. With nothing active the toggles fall back to the first option. A
  // drop-down instead lands on the last, 3 of four, which fits GTK's invalid position being the
  // largest guint and getting limited in the same way.
  const Case cases[] = {
      {"toggles 3 -> 5", 1, {"a", "b", "c"}, 1, {"p", "q", "r", "s", "t"}, 1},
      {"toggles 5 -> 2 past the active one", 1, {"a", "b", "c", "d", "e"}, 4, {"p", "q"}, 1},
      {"toggles with none active", 1, {"a", "b", "c"}, 9, {"p", "q"}, 0},
      {"checks 3 -> 4", 2, {"a", "b", "c"}, 2, {"p", "q", "r", "s"}, 2},
      {"checks 3 -> none", 2, {"a", "b", "c"}, 0, {}, std::nullopt},
      {"drop-down 4 -> 2 past the selection", 0, {"a", "b", "c", "d"}, 3, {"p", "q"}, 1},
      {"drop-down without a selection", 0, {}, 0, {"p", "q", "r", "s"}, 3},
      {"drop-down 2 -> none", 0, {"a", "b"}, 1, {}, std::nullopt},
  };
  // Raised before use, so the pickers get 31, 32 and so on. The same number goes into
  // picker_set_options, because buttons added there have to report for the same node as the old
  // ones.
  std::uint64_t node = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GRef<GtkWidget> picker =
        own(picker_create(PickerProps{c.before, c.selected, true, c.style}, ++node));
    const std::vector<GtkWidget*> kept = testing::children_of(picker.get());
    // This call changes a drop-down at once, so the results can be read on the next line. Only
    // picker_update puts the change off until idle.
    ASSERT_TRUE(picker_set_options(picker.get(), c.after, NodeId::from_u64(node)));
    EXPECT_EQ(active_of(picker.get()), c.active);
    if (c.style == 0) {
      EXPECT_EQ(drop_down_items(picker.get()), c.after.size());
      continue;
    }
    EXPECT_EQ(labels_of(picker.get()), c.after);
    const std::vector<GtkWidget*> now = testing::children_of(picker.get());
    // Compares addresses only, up to the shorter list. After a shrink the rest of kept may point
    // to buttons that are gone, so it must not be looked at.
    for (std::size_t i = 0; i < std::min(kept.size(), now.size()); ++i)
      EXPECT_EQ(now[i], kept[i]) << "button " << i << " is relabelled, not rebuilt";
    // The buttons stay one group and report the user's choice.
    if (!now.empty()) {
      // Chooses a button that is not active yet, since activating the active one would change
      // nothing and report nothing. With five toggles and index 1 active this is 4; with two and
      // index 1 active it is 0.
      const std::size_t chosen = active_of(picker.get()) == now.size() - 1 ? 0 : now.size() - 1;
      if (GTK_IS_CHECK_BUTTON(now[chosen]))
        gtk_check_button_set_active(GTK_CHECK_BUTTON(now[chosen]), TRUE);
      else
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(now[chosen]), TRUE);
      EXPECT_EQ(active_of(picker.get()), chosen) << "one active at a time";
      // Activating one button also turns another off, yet only the new choice is reported. Reports
      // caused by the new options would show up here as extra events.
      EXPECT_EQ(take_events(),
                (std::vector<Event>{{node, Selected{static_cast<std::int64_t>(chosen)}}}));
    }
  }
  EXPECT_TRUE(take_events().empty()) << "none of the backend's changes is reported";
}

TEST_F(Controls, APickerSelectsOnlyOptionsItHas) {
  GRef<GtkWidget> toggles = own(picker_create(PickerProps{{"a", "b", "c"}, 0, true, 1}, 41));
  EXPECT_TRUE(picker_set_selected(toggles.get(), 2));
  EXPECT_EQ(active_of(toggles.get()), 2u);
  // True means the widget is a picker, not that the selection moved.
  EXPECT_TRUE(picker_set_selected(toggles.get(), 7));
  EXPECT_EQ(active_of(toggles.get()), 2u) << "selecting 7 of 3 changes nothing";

  GRef<GtkWidget> drop = own(picker_create(PickerProps{{"a", "b", "c"}, 1}, 42));
  int notifications = 0;
  // Counts GTK's own notifications, since the event queue cannot show a needless reselection: the
  // framework's changes are missing from it either way.
  g_signal_connect_swapped(drop.get(), "notify::selected", G_CALLBACK(+[](int* n) { ++*n; }),
                           &notifications);
  EXPECT_TRUE(picker_set_selected(drop.get(), 1));
  EXPECT_EQ(notifications, 0) << "the selected option is not selected again";
  // The index is 64 bits wide and GTK's position 32. 4294967296 + 2 is cut down to 2, an option
  // that exists, so the drop-down moves there. A button picker compares the index with its options
  // instead and ignores one that is too large.
  EXPECT_TRUE(picker_set_selected(drop.get(), (std::uint64_t{1} << 32) + 2));
  EXPECT_EQ(active_of(drop.get()), 2u) << "the drop-down takes the low 32 bits";
  EXPECT_TRUE(take_events().empty());

  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop.get()), 0);  // the user's choice
  EXPECT_EQ(take_events(), (std::vector<Event>{{42, Selected{0}}}));

  GtkWidget* label = gtk_label_new("not a picker");
  g_object_ref_sink(label);
  // The three calls tell a foreign widget apart from a picker by false or an empty outer optional,
  // so a caller can try them without knowing what it holds.
  EXPECT_FALSE(picker_set_selected(label, 0));
  EXPECT_FALSE(picker_set_options(label, {"a"}, NodeId::from_u64(1)));
  EXPECT_EQ(native_control_value(label), std::nullopt);
  g_object_unref(label);
}

TEST_F(Controls, ADropDownsSelectionWaitsBehindItsNewOptions) {
  GRef<GtkWidget> drop = own(picker_create(PickerProps{{"a", "b", "c"}, 0}, 43));
  // Option 4 does not exist until the new list is in. The selection therefore has to queue behind
  // the options; applied at once, it would meet a list of three.
  picker_update(drop.get(), PickerUpdate{PickerUpdate::Options{{"p", "q", "r", "s", "t"}}});
  picker_update(drop.get(), PickerUpdate{PickerUpdate::Select{4}});
  // No main loop has run since the two updates, so the old list and selection must still be there.
  // This is what separates a deferred change from one made at once.
  EXPECT_EQ(drop_down_items(drop.get()), 3u) << "new options wait for idle";
  EXPECT_EQ(active_of(drop.get()), 0u) << "and the selection behind them";
  picker_update(drop.get(), PickerUpdate{PickerUpdate::Sensitive{false}});
  EXPECT_FALSE(gtk_widget_get_sensitive(drop.get())) << "sensitivity does not wait";
  ASSERT_TRUE(wait_until([&] { return drop_down_items(drop.get()) == 5u; }));
  ASSERT_TRUE(wait_until([&] { return active_of(drop.get()) == 4u; }));
  // Index 4 of p, q, r, s, t is "t", so the value is read from the new list and not the old one.
  EXPECT_EQ(native_control_value(drop.get()), kSelected("t"));

  // Work whose picker is gone does nothing.
  GtkWidget* gone = picker_create(PickerProps{{"a"}, 0}, 44);
  // Takes a real reference, so that the single unref below is the last one unless the queued work
  // holds another. A strong reference there would keep the picker alive and finalized would stay
  // false.
  g_object_ref_sink(gone);
  picker_update(gone, PickerUpdate{PickerUpdate::Options{{"x", "y"}}});
  bool finalized = false;
  testing::watch_finalize(gone, &finalized);
  g_object_unref(gone);
  EXPECT_TRUE(finalized) << "queued work holds the picker weakly";
  // Queued after the work of the dead picker, so waiting for this change gives that work its turn
  // in the main loop as well.
  picker_update(drop.get(), PickerUpdate{PickerUpdate::Options{{"only"}}});
  ASSERT_TRUE(wait_until([&] { return drop_down_items(drop.get()) == 1u; }));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Controls, APickersValueIsTheTextOfItsSelectedOption) {
  GRef<GtkWidget> toggles = own(picker_create(PickerProps{{"a", "b", "c"}, 1, true, 1}, 45));
  EXPECT_EQ(native_control_value(toggles.get()), kSelected("b"));
  const std::vector<GtkWidget*> buttons = testing::children_of(toggles.get());
  // Setting an image as the child takes the label away. The button remains active, so the value
  // must become "nothing selected" instead of moving on to the next button that has a text.
  gtk_button_set_child(GTK_BUTTON(buttons[1]), gtk_image_new());
  EXPECT_EQ(native_control_value(toggles.get()), kNothingSelected)
      << "the active button has no label, though the next one has";
  // Selecting option 5 of two leaves no check button active, and that reads as a picker without a
  // selection.
  GRef<GtkWidget> checks = own(picker_create(PickerProps{{"a", "b"}, 5, true, 2}, 46));
  EXPECT_EQ(native_control_value(checks.get()), kNothingSelected);
  GRef<GtkWidget> empty = own(picker_create(PickerProps{{}, 0, true, 1}, 47));
  picker_update(empty.get(), PickerUpdate{PickerUpdate::Options{{"x"}}});
  EXPECT_TRUE(testing::children_of(empty.get()).empty())
      << "a button picker made without buttons stays without";
  // Only empties the queue; this test makes no statement about reports.
  take_events();
}

TEST_F(Controls, APickerWithPropsOfAnotherTypeIsAPlaceholder) {
  // Has to exist before the pickers are made, since the warning is logged during creation.
  zun::log::Capture capture;
  GRef<GtkWidget> first = own(picker_create(std::any(TextAreaProps{}), 48));
  GRef<GtkWidget> second = own(picker_create(std::any(1), 49));
  ASSERT_TRUE(GTK_IS_LABEL(first.get()));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(first.get())), "⟨zun.picker⟩");
  // Two failed pickers give one warning, so it is logged once for the kind and not per widget. The
  // props differ on purpose: one is another control's type, the other a plain int.
  EXPECT_EQ(capture.messages(zun::log::Level::Warn, placeholder::kTarget).size(), 1u);
  // The placeholder is a label, which has no options, so the update must pass over it without a
  // panic.
  picker_update(first.get(), PickerUpdate{PickerUpdate::Select{0}});  // nothing to update
}

// --- text area ---

TEST_F(Controls, TextStylesResolveToPixelsAndAWeightClass) {
  using text::NamedTextStyle;
  struct Case {
    text::TextStyle style;
    ResolvedTextStyle resolved;
  };
  text::TextStyle headline;
  headline.size = NamedTextStyle::Headline;
  text::TextStyle own_size;
  own_size.size = 10.5;
  own_size.scale = 2.0;
  text::TextStyle bold;
  bold.weight_class = 6;
  // Sizes are in points and turn into pixels by dpi / 72. The default 13 points at 96 dpi give
  // about 17.33 pixels. 10.5 points at scale 2 are 21 points, which makes 28 pixels. The second
  // number is the weight class, raised by the headline style or set directly.
  const Case cases[] = {
      {text::TextStyle{}, {13.0 * 96 / 72, 3}},
      {headline, {13.0 * 96 / 72, 5}},
      {own_size, {28.0, 3}},
      {bold, {13.0 * 96 / 72, 6}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_text_style(c.style, 96.0), c.resolved);
  // The class name carries the pixel size in hundredths, rounded to a whole number, and then the
  // CSS weight: 14 gives 1400, 17.33 gives 1733, and the flag chooses 600 over 400. Fonts that
  // agree in both share a name.
  EXPECT_EQ(text_area_font_class(14.0, false), "zun-text-area-1400-400");
  EXPECT_EQ(text_area_font_class(13.0 * 96 / 72, true), "zun-text-area-1733-600");
}

// The text area's text view (its overlay holds a scrolled window holding it).
GtkTextView* view_of(GtkWidget* area) {
  return widget_table_get(text_area_group().controls, area).value().view.get();
}
// Relies on the placeholder being the overlay's last child, behind the scrolled window. Another
// overlay child added after it would be returned instead.
GtkWidget* placeholder_of(GtkWidget* area) {
  return testing::children_of(area).back();
}

// Turns pixels back into points with the screen's own resolution, so that the text area arrives at
// the same pixel size on any display. At 96 dpi, 14 pixels are 10.5 points.
TextAreaProps pixel_sized(double pixels) {
  TextAreaProps props;
  props.text_style.size = pixels * 72 / screen_dpi();
  return props;
}

TEST_F(Controls, TextAreasOfOneFontShareOneInstalledClass) {
  TextAreaProps props = pixel_sized(14.0);
  props.placeholder = "Notes";
  GRef<GtkWidget> one = own(text_area_create(props, 50));
  GRef<GtkWidget> two = own(text_area_create(props, 51));
  const char* name = "zun-text-area-1400-400";
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(view_of(one.get())), name));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(view_of(two.get())), name));
  EXPECT_TRUE(gtk_widget_has_css_class(placeholder_of(one.get()), name));
  // The table is shared by all text areas of the process. The prefix in the count below leaves out
  // the weight, so a second class of 14 pixels in another weight would be counted too.
  const auto& classes = text_area_group().font_classes;
  EXPECT_EQ(std::count_if(
                classes.begin(), classes.end(),
                [](const auto& entry) { return entry.first.starts_with("zun-text-area-1400"); }),
            1);
  const GRef<GtkCssProvider>& provider = classes.at(name);
  ASSERT_TRUE(provider);
  // The string belongs to the caller. It is copied so that it can be freed before the checks,
  // which print it when they fail.
  char* css = gtk_css_provider_to_string(provider.get());
  const std::string text = css;
  g_free(css);
  EXPECT_NE(text.find(".zun-text-area-1400-400"), std::string::npos) << text;
  EXPECT_NE(text.find("font-size: 14px"), std::string::npos) << text;
  EXPECT_NE(text.find("font-weight: 400"), std::string::npos) << text;

  // The class reaches the view's own font.
  show(one.get());
  const PangoFontDescription* font = pango_context_get_font_description(
      gtk_widget_get_pango_context(GTK_WIDGET(view_of(one.get()))));
  // Pango counts sizes in units of PANGO_SCALE, and GTK passes CSS pixels on in them, so 14 pixels
  // appear as 14 times the scale.
  EXPECT_EQ(pango_font_description_get_size(font), 14 * PANGO_SCALE);
  EXPECT_EQ(pango_font_description_get_weight(font), PANGO_WEIGHT_NORMAL);
}

TEST_F(Controls, ATextAreasHeightStaysWithinItsLines) {
  struct Case {
    double natural;
    std::uint32_t min_lines, max_lines;
    double height;
  };
  // With lines of 20 and 8 to spare, three lines take 68 and five take 108. A natural 30 is raised
  // to 68, 200 is cut to 108 and 90 lies between and stays. A maximum of 0 means no upper limit,
  // so the first 200 is kept.
  const Case cases[] = {{200, 3, 0, 200}, {30, 3, 0, 68}, {200, 3, 5, 108}, {90, 3, 5, 90}};
  for (const Case& c : cases)
    EXPECT_EQ(text_area_clamp_height(c.natural, 20.0, c.min_lines, c.max_lines), c.height)
        << c.natural << " in " << c.min_lines << ".." << c.max_lines;

  TextAreaProps props;
  props.min_lines = 2;
  props.max_lines = 4;
  GRef<GtkWidget> area = own(text_area_create(props, 52));
  // The real line height depends on the installed font, so the expected heights are built from it
  // and not written as numbers.
  const double line = widget_table_get(text_area_group().controls, area.get())->line_height;
  EXPECT_GT(line, 0.0);
  const PieceSize empty = text_area_measure(area.get(), 80.0);
  EXPECT_EQ(empty.width, 120.0);
  EXPECT_EQ(empty.height, line * 2 + 8);
  // Eight lines exceed the maximum of four. The view learns its natural height only once it has
  // been shown and laid out, so the measured size is polled.
  text_area_apply(area.get(), TextAreaUpdate{TextAreaUpdate::Text{"1\n2\n3\n4\n5\n6\n7\n8"}});
  show(area.get());
  EXPECT_TRUE(wait_until([&] {
    return text_area_measure(area.get(), 300.0) == PieceSize{300.0, line * 4 + 8};
  })) << "eight lines are held to four once the view has laid them out";

  GtkWidget* other = gtk_label_new("x");
  g_object_ref_sink(other);
  // A foreign widget still gets a usable fallback size from text_area_measure, while
  // text_area_measure_entry reports that there is no text area at all.
  EXPECT_EQ(text_area_measure(other, 80.0), (PieceSize{120.0, 44.0}));
  EXPECT_EQ(text_area_measure_entry(other, 80.0), std::nullopt);
  EXPECT_FALSE(text_area_apply(other, TextAreaUpdate{TextAreaUpdate::Text{"y"}}));
  EXPECT_EQ(text_area_text(other), std::nullopt);
  g_object_unref(other);
}

TEST_F(Controls, SettingATextAreasOwnTextAgainLeavesItAlone) {
  GRef<GtkWidget> area = own(text_area_create(TextAreaProps{}, 53));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view_of(area.get()));
  GtkWidget* placeholder = placeholder_of(area.get());
  EXPECT_TRUE(gtk_widget_get_visible(placeholder));
  // Goes into the buffer from outside the framework, so it counts as typing: it hides the
  // placeholder and is reported. It also creates the undo step the later check depends on.
  gtk_text_buffer_insert_at_cursor(buffer, "hello", -1);  // typed
  EXPECT_FALSE(gtk_widget_get_visible(placeholder));
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 2);
  gtk_text_buffer_place_cursor(buffer, &at);
  ASSERT_TRUE(gtk_text_buffer_get_can_undo(buffer));

  // Applying the text already there must not reach gtk_text_buffer_set_text, which would clear the
  // undo history and move the cursor from 2. Both are checked because either would be lost without
  // any change in the text.
  EXPECT_TRUE(text_area_apply(area.get(), TextAreaUpdate{TextAreaUpdate::Text{"hello"}}));
  EXPECT_TRUE(gtk_text_buffer_get_can_undo(buffer)) << "the undo history stays";
  GtkTextIter cursor;
  gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
  EXPECT_EQ(gtk_text_iter_get_offset(&cursor), 2) << "and so does the cursor";

  text_area_update(area.get(), TextAreaUpdate{TextAreaUpdate::Text{"other"}});
  EXPECT_EQ(text_area_text(area.get()), "other");
  // Editable restricts only what the user does through the view, so the deletion from the buffer
  // further down still takes place.
  text_area_update(area.get(), TextAreaUpdate{TextAreaUpdate::Editable{false}});
  EXPECT_FALSE(gtk_text_view_get_editable(view_of(area.get())));
  text_area_update(area.get(), PickerUpdate{PickerUpdate::Select{0}});  // another type: nothing

  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_delete(buffer, &start, &end);  // the user deletes everything
  EXPECT_TRUE(gtk_widget_get_visible(placeholder));
  // "other" is missing from the list because the framework set it. The deletion that emptied it is
  // the user's and is reported.
  EXPECT_EQ(take_events(), (std::vector<Event>{{53, TextChanged{"hello"}}, {53, TextChanged{""}}}));
}

// Whether the view's context menu is open.
bool context_menu_open(GtkTextView* view) {
  for (GtkWidget* child : testing::children_of(GTK_WIDGET(view)))
    if (GTK_IS_POPOVER(child) && gtk_widget_get_visible(child)) return true;
  return false;
}

TEST_F(Controls, WithCopyingOffNoTextLeavesATextArea) {
  TextAreaProps props;
  props.text = "secret";
  GRef<GtkWidget> area = own(text_area_create(props, 54));
  GtkTextView* view = view_of(area.get());
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GMenu* extra = g_menu_new();
  // Gives the view an extra menu so that the test can follow it being taken away and handed back.
  gtk_text_view_set_extra_menu(view, G_MENU_MODEL(extra));
  show(area.get());
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view));
  gdk_clipboard_set_text(clipboard, "before");
  // Kept to compare by address. A copy installs a new content provider, so even copying a text
  // equal to "before" would be noticed.
  GdkContentProvider* before = gdk_clipboard_get_content(clipboard);

  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_select_range(buffer, &start, &end);
  // Everything is selected at this moment, so switching copying off has to deal with a selection
  // that already exists and not only prevent new ones.
  text_area_apply(area.get(), TextAreaUpdate{TextAreaUpdate::CopyAllowed{false}});
  EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer)) << "the selection collapses";
  EXPECT_EQ(gtk_text_view_get_extra_menu(view), nullptr);

  g_signal_emit_by_name(view, "select-all", TRUE);
  EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer));
  // Selects through the buffer, which the select-all signal does not cover. Whatever is selected
  // afterwards, copy and cut must leave the clipboard alone, and cut must not delete the text
  // either.
  gtk_text_buffer_select_range(buffer, &start, &end);  // selected by the pointer
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_select_range(buffer, &start, &end);
  g_signal_emit_by_name(view, "copy-clipboard");
  g_signal_emit_by_name(view, "cut-clipboard");
  EXPECT_EQ(gdk_clipboard_get_content(clipboard), before);
  EXPECT_EQ(text_area_text(area.get()), "secret");
  gtk_widget_activate_action(GTK_WIDGET(view), "menu.popup", nullptr);
  EXPECT_FALSE(context_menu_open(view));

  // Off again changes nothing; on gives the same menu back.
  GMenu* later = g_menu_new();
  gtk_text_view_set_extra_menu(view, G_MENU_MODEL(later));
  // Copying is already off. Saving the view's menu again here would replace the remembered extra
  // with later, and the wrong menu would come back when copying is switched on.
  text_area_apply(area.get(), TextAreaUpdate{TextAreaUpdate::CopyAllowed{false}});
  EXPECT_EQ(gtk_text_view_get_extra_menu(view), G_MENU_MODEL(later));
  gtk_text_view_set_extra_menu(view, nullptr);
  text_area_apply(area.get(), TextAreaUpdate{TextAreaUpdate::CopyAllowed{true}});
  EXPECT_EQ(gtk_text_view_get_extra_menu(view), G_MENU_MODEL(extra));
  // The same signals as before now have to work, which shows that they were held back by the
  // setting and not missing from the view.
  g_signal_emit_by_name(view, "select-all", TRUE);
  EXPECT_TRUE(gtk_text_buffer_get_has_selection(buffer));
  g_signal_emit_by_name(view, "copy-clipboard");
  EXPECT_NE(gdk_clipboard_get_content(clipboard), before);
  gtk_widget_activate_action(GTK_WIDGET(view), "menu.popup", nullptr);
  // The popup may need a few turns of the main loop before it is visible, so it is waited for. The
  // earlier check for a closed menu reads the state directly.
  EXPECT_TRUE(wait_until([&] { return context_menu_open(view); }));
  g_object_unref(later);
  g_object_unref(extra);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Controls, ATextAreaWithPropsOfAnotherTypeIsAPlaceholder) {
  // Text areas answer wrong props like pickers do, with a label naming the kind instead of a
  // panic. The renderer records at the top of these tests refuse them outright.
  GRef<GtkWidget> w = own(text_area_create(std::any(PickerProps{}), 55));
  ASSERT_TRUE(GTK_IS_LABEL(w.get()));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.get())), "⟨zun.text_area⟩");
}

}  // namespace
}  // namespace zun_toolkit_gtk
