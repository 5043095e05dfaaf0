// Widget updates on real widgets: change records reach their widgets without echoing back, covers
// come and go, and the per-property operations.

#include <any>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_core/text_field_options.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun_core::NativeEvent;
using zun_core::tree::TextFieldOptions;

using Event = testing::WidgetTest::Event;
using testing::children_of;

// Sends change records to widgets through update_piece and checks what the widget, its stored
// record and the event queue hold afterwards. The usual path is make, then update with a kind name
// and a change, then GTK getters; take_events at the end shows that the framework's own changes
// are not reported back to it. Containers and covers are also laid out in a window, as their
// positions depend on real sizes. The pointer declared here leads to the running fixture's list,
// since the renderer callbacks of the test piece are plain functions without a context of their
// own.
std::vector<std::string>* g_piece_updates = nullptr;

// Ignores the props, so a piece can be made with an empty std::any.
NativeWidget stepper_create(RendererContext&, const std::any&, std::uint64_t) {
  return gtk_label_new("stepper");
}
void stepper_update(RendererContext&, NativeWidget, const std::any& update) {
  // The pointer form of any_cast gives null for another type, so such an update is dropped without
  // an exception. A string is written through g_piece_updates, which is set between SetUp and
  // TearDown.
  if (const auto* text = std::any_cast<std::string>(&update)) g_piece_updates->push_back(*text);
}
RendererRecord stepper_renderer() {
  return {"zun.piece.stepper", stepper_create, stepper_update, nullptr, nullptr};
}

// Owns a backend that knows the test's renderer besides the built-in kinds. The backend is a
// member, so it exists before SetUp runs and lives until the fixture is destroyed, after TearDown.
class WidgetUpdates : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    g_piece_updates = &piece_updates_;
  }
  void TearDown() override {
    // The base class is torn down first, while the pointer is still valid for a late piece update.
    WidgetTest::TearDown();
    g_piece_updates = nullptr;
  }

  // Takes over the reference that create_widget returns, so the widget lives as long as the result
  // unless something else holds it. The node number tags its events; tests that read no events
  // leave it at 1.
  GRef<GtkWidget> make(std::string_view kind, std::any props, std::uint64_t node = 1) {
    return GRef<GtkWidget>::adopt(create_widget(backend_, kind, props, node));
  }
  // The change travels as std::any, so the compiler accepts any pairing of kind and change. The
  // mismatch test below relies on that.
  void update(GtkWidget* widget, std::string_view kind, std::any change) {
    update_piece(backend_, widget, kind, change, std::nullopt);
  }

  static constexpr RendererCtor kRenderers[] = {stepper_renderer};
  GtkBackend backend_{register_renderers(kRenderers)};
  std::vector<std::string> piece_updates_;
};

// --- controls ---

TEST_F(WidgetUpdates, ControlsTakeTheFrameworksValuesWithoutReportingThemBack) {
  GRef<GtkWidget> slider = make("zun.slider", SliderProps{0.5, 0.0, 1.0}, 2);
  GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(slider.get()));
  int changes = 0;
  // The plus sign turns the lambda into a function pointer, which G_CALLBACK can cast. The swapped
  // connection passes the counter as the first argument.
  g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(+[](int* n) { ++*n; }),
                           &changes);
  // The slider stands at 0.5 and the new value is 0.0005 away. Counting signals shows that the
  // value is not written at all, which a comparison of values could miss.
  update(slider.get(), "zun.slider", SliderUpdate{SliderUpdate::Value{0.5005}});
  EXPECT_EQ(changes, 0) << "a difference within the slider's tolerance sets nothing";
  update(slider.get(), "zun.slider", SliderUpdate{SliderUpdate::Value{0.8}});
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(slider.get())), 0.8);
  update(slider.get(), "zun.slider", SliderUpdate{SliderUpdate::Enabled{false}});
  EXPECT_FALSE(gtk_widget_get_sensitive(slider.get()));

  GRef<GtkWidget> field = make("zun.text_field", TextFieldProps{"same"}, 3);
  int edits = 0;
  g_signal_connect_swapped(field.get(), "changed", G_CALLBACK(+[](int* n) { ++*n; }), &edits);
  // Setting equal text again would emit "changed" and could move the cursor while the user types.
  update(field.get(), "zun.text_field", TextFieldUpdate{TextFieldUpdate::Text{"same"}});
  EXPECT_EQ(edits, 0) << "its own text is not set again";
  // The second member asks for the change to be skipped, so the field keeps "same" although the
  // text differs.
  update(field.get(), "zun.text_field", TextFieldUpdate{TextFieldUpdate::Text{"typed", true}});
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field.get())), "same") << "skipped";
  // The accented letter takes two bytes in UTF-8: five characters, six bytes. The selection check
  // below can thus tell the two ways of counting apart.
  update(field.get(), "zun.text_field", TextFieldUpdate{TextFieldUpdate::Text{"héllo"}});
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field.get())), "héllo");
  // The ends come in reverse and 9 lies past the text. It is cut to 5, which gives the range 1 to
  // 5; a limit in bytes would have let 6 through.
  update(field.get(), "zun.text_field", TextFieldUpdate{TextFieldUpdate::Selection{9, 1}});
  int start = -1;
  int end = -1;
  gtk_editable_get_selection_bounds(GTK_EDITABLE(field.get()), &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(1, 5)) << "clamped to the five characters";
  update(field.get(), "zun.text_field", TextFieldUpdate{TextFieldUpdate::Placeholder{"Name"}});
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(field.get())), "Name");

  GRef<GtkWidget> toggle = make("zun.toggle", ToggleProps{false}, 4);
  update(toggle.get(), "zun.toggle", ToggleUpdate{ToggleUpdate::Checked{true}});
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(toggle.get())));
  GRef<GtkWidget> check = make("zun.toggle", ToggleProps{true, true, true}, 5);
  // The check button is already on, so this changes nothing, and node 5 is absent from the
  // expected events.
  update(check.get(), "zun.toggle", ToggleUpdate{ToggleUpdate::Checked{true}});
  update(check.get(), "zun.toggle", ToggleUpdate{ToggleUpdate::Enabled{false}});
  EXPECT_FALSE(gtk_widget_get_sensitive(check.get()));

  GRef<GtkWidget> picker = make("zun.picker", PickerProps{{"a", "b"}, 0}, 6);
  update(picker.get(), "zun.picker", PickerUpdate{PickerUpdate::Select{1}});
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(picker.get())), 1u);
  update(picker.get(), "zun.picker", PickerUpdate{PickerUpdate::Options{{"x", "y", "z"}}});
  // The model is replaced from an idle callback, so the new count can be seen only after the main
  // loop has run.
  EXPECT_TRUE(wait_until([&] {
    return g_list_model_get_n_items(gtk_drop_down_get_model(GTK_DROP_DOWN(picker.get()))) == 3u;
  })) << "a drop-down takes new options at idle";
  // Replacing the model of a drop-down normally resets its selection, so index 1 has to be
  // restored, and restored without a report.
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(picker.get())), 1u) << "the choice stays";
  GRef<GtkWidget> row = make("zun.picker", PickerProps{{"a", "b"}, 0, true, 1}, 7);
  update(row.get(), "zun.picker", PickerUpdate{PickerUpdate::Options{{"p", "q", "r"}}});
  // The children are fetched after the options changed, because the row now holds three buttons in
  // place of two. Unlike the drop-down, this form is read without waiting.
  std::vector<GtkWidget*> buttons = children_of(row.get());
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[2])), "r");
  update(row.get(), "zun.picker", PickerUpdate{PickerUpdate::Select{2}});
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[2])));
  // Button 1 goes on and button 2 goes off, yet a single Selected{1} is expected for node 7. The
  // Select{2} before it came from the framework and stays silent.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[1]), TRUE);  // the user's choice

  GRef<GtkWidget> area = make("zun.text_area", TextAreaProps{.text = "notes"}, 8);
  update(area.get(), "zun.text_area", TextAreaUpdate{TextAreaUpdate::Text{"more notes"}});
  // value() throws if the text area was never entered in the table, which ends the test instead of
  // reading an empty control.
  const TextAreaControl control = widget_table_get(text_area_group().controls, area.get()).value();
  EXPECT_EQ(text_buffer_string(control.buffer.get()), "more notes");

  // The switch tells its new state (which the framework holds already: switches have no
  // programmatic flag); the backend's other changes are not reported, the user's choice is.
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{4, zun_core::Toggled{true}}, {7, zun_core::Selected{1}}}));
}

TEST_F(WidgetUpdates, AButtonTellsItsPressedStateOnlyOnceItWasPressed) {
  GRef<GtkWidget> button = make("zun.button", ButtonProps{"Bold"});
  // The button was never checked, so the update must not add a pressed state with the value false:
  // that would present a plain button as a toggle.
  update(button.get(), "zun.button", ButtonUpdate{ButtonUpdate::Checked{false}});
  EXPECT_FALSE(
      gtk_test_accessible_has_state(GTK_ACCESSIBLE(button.get()), GTK_ACCESSIBLE_STATE_PRESSED))
      << "a button never pressed says nothing";
  update(button.get(), "zun.button", ButtonUpdate{ButtonUpdate::Checked{true}});
  EXPECT_TRUE(gtk_widget_get_state_flags(button.get()) & GTK_STATE_FLAG_CHECKED);
  update(button.get(), "zun.button", ButtonUpdate{ButtonUpdate::Checked{false}});
  EXPECT_FALSE(gtk_widget_get_state_flags(button.get()) & GTK_STATE_FLAG_CHECKED);
  // From here on the state is present and false. Having been pressed once, the button must
  // announce that it is released, which is different from saying nothing.
  char* mismatch = gtk_test_accessible_check_state(
      GTK_ACCESSIBLE(button.get()), GTK_ACCESSIBLE_STATE_PRESSED, GTK_ACCESSIBLE_TRISTATE_FALSE);
  EXPECT_EQ(mismatch, nullptr) << mismatch;
  g_free(mismatch);

  update(button.get(), "zun.button", ButtonUpdate{ButtonUpdate::Title{"Italic"}});
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button.get())), "Italic");
  update(button.get(), "zun.button",
         ButtonUpdate{ButtonUpdate::Style{ButtonStyle{ButtonProminence::Prominent}}});
  EXPECT_TRUE(gtk_widget_has_css_class(button.get(), "suggested-action"));
  update(button.get(), "zun.button", ButtonUpdate{ButtonUpdate::Enabled{false}});
  EXPECT_FALSE(gtk_widget_get_sensitive(button.get()));
}

TEST_F(WidgetUpdates, ALabelKeepsItsRecordAcrossChanges) {
  GRef<GtkWidget> w = make("zun.label", LabelProps{{}, "first"});
  GtkLabel* label = GTK_LABEL(w.get());
  update(w.get(), "zun.label", LabelUpdate{LabelUpdate::Text{"second"}});
  EXPECT_STREQ(gtk_label_get_text(label), "second");
  LabelRecord centred;
  // The record holds layout and look but no text, so applying it has to fall back on the text
  // stored for the widget.
  centred.alignment = 1;
  centred.dim = 1;
  update(w.get(), "zun.label", LabelUpdate{LabelUpdate::Record{centred}});
  EXPECT_EQ(gtk_label_get_justify(label), GTK_JUSTIFY_CENTER);
  EXPECT_EQ(gtk_label_get_xalign(label), 0.5f);
  EXPECT_TRUE(gtk_widget_has_css_class(w.get(), "dim-label"));
  EXPECT_STREQ(gtk_label_get_text(label), "second") << "the last text, not the first";
  // A default record must undo what the previous one added, so the CSS class is removed and not
  // just left unset.
  update(w.get(), "zun.label", LabelUpdate{LabelUpdate::Record{LabelRecord{}}});
  EXPECT_FALSE(gtk_widget_has_css_class(w.get(), "dim-label"));

  auto styled = std::make_shared<StyledText>();
  styled->text = "see docs";
  // Characters 4 up to 8 are "docs", the part that carries the link.
  styled->runs.push_back(text::TextRun{4, 8, std::string("https://example.org")});
  update(w.get(), "zun.label", LabelUpdate{LabelUpdate::Runs{styled}});
  EXPECT_STREQ(gtk_label_get_text(label), "see docs");
  EXPECT_TRUE(gtk_widget_get_can_target(w.get())) << "links take the pointer";
  // The runs are stored in the label's record together with its text, and a later change of the
  // record starts from there.
  EXPECT_EQ(widget_table_get(label_group().records, w.get())->runs.size(), 1u);
}

TEST_F(WidgetUpdates, ARecordOfAnotherTypeOrAWidgetOfAnotherClassChangesNothing) {
  GRef<GtkWidget> label = make("zun.label", LabelProps{{}, "text"});
  // The kind fits the widget, but the change belongs to another kind.
  update(label.get(), "zun.label", SliderUpdate{SliderUpdate::Value{3.0}});
  // Here kind and change agree, and the widget is of the wrong class.
  update(label.get(), "zun.button", ButtonUpdate{ButtonUpdate::Title{"not a button"}});
  // The kind is a known one that has no use for this change; the next call names a kind without
  // any renderer. The single check of the text covers all four calls.
  update(label.get(), "zun.scroll", LabelUpdate{LabelUpdate::Text{"no record"}});
  update(label.get(), "unknown.kind", std::string("nobody serves it"));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label.get())), "text");

  GRef<GtkWidget> piece = make("zun.piece.stepper", std::any());
  // The kind selects the registered renderer, and the payload reaches stepper_update unchanged, as
  // a std::string. A string literal would be held as const char* and be ignored there.
  update(piece.get(), "zun.piece.stepper", std::string("step"));
  EXPECT_EQ(piece_updates_, std::vector<std::string>{"step"}) << "a piece's renderer updates it";

  GRef<GtkWidget> bar = make("zun.progress", ProgressProps{0.25});
  update(bar.get(), "zun.progress", ProgressUpdate{ProgressUpdate::Fraction{0.75}});
  EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar.get())), 0.75);
  // A bar has no spinning state to set; the call has to be harmless on it.
  update(bar.get(), "zun.progress", ProgressUpdate{ProgressUpdate::Indeterminate{true}});
  GRef<GtkWidget> spinner = make("zun.progress", ProgressProps{});
  update(spinner.get(), "zun.progress", ProgressUpdate{ProgressUpdate::Indeterminate{true}});
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner.get())));
  // The form is fixed when the widget is made: a fraction does not turn a spinner into a bar.
  update(spinner.get(), "zun.progress", ProgressUpdate{ProgressUpdate::Fraction{0.5}});
  EXPECT_TRUE(GTK_IS_SPINNER(spinner.get()));
}

// --- containers ---

TEST_F(WidgetUpdates, ASplitMovesItsDividerOnlyOnceItHasALength) {
  GRef<GtkWidget> split = make("zun.split", SplitProps{0.5, 40.0}, 10);
  // The table holds a shared pointer, so this reference follows the live record through the
  // updates below. It stays valid as long as the split keeps its table entry.
  SplitRecord& record =
      *widget_table_get(backend_widget_state().split_records, split.get()).value();
  // Fractions are limited to the range 0 to 1, so 1.7 is kept as 1.0. It is remembered even though
  // the paned has no size yet to apply it to.
  update(split.get(), "zun.split", SplitUpdate{SplitUpdate::Fraction{1.7}});
  EXPECT_EQ(record.fraction, 1.0);
  EXPECT_FALSE(record.position_applied) << "a paned without a length ignores it";
  update(split.get(), "zun.split", SplitUpdate{SplitUpdate::Orientation{Orientation::Vertical}});
  int w = 0;
  int h = 0;
  // The minimum of 40 applies along the split, so in vertical orientation it becomes a height; -1
  // means that the width is not requested.
  gtk_widget_get_size_request(record.places[0].get(), &w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(-1, 40));

  show(split.get(), 300, 401);
  // The remembered fraction is applied once layout has given the paned a length, which takes some
  // turns of the main loop.
  ASSERT_TRUE(wait_until([&] { return record.position_applied; }));
  update(split.get(), "zun.split", SplitUpdate{SplitUpdate::Fraction{0.25}});
  // The position is a share of the length less one. For a paned 401 high that is 400, and 400 *
  // 0.25 puts the divider at 100.
  const int length = gtk_widget_get_height(GTK_WIDGET(record.paned.get())) - 1;
  EXPECT_EQ(gtk_paned_get_position(record.paned.get()), std::lround(length * 0.25));
  // NaN compares false with both limits, so clamping alone could let it through; the last good
  // fraction has to survive.
  update(split.get(), "zun.split", SplitUpdate{SplitUpdate::Fraction{std::nan("")}});
  EXPECT_EQ(record.fraction, 0.25) << "no number: the divider stays";
}

TEST_F(WidgetUpdates, AnInspectorShowsAndHidesItsPane) {
  // The pane is 120 wide and starts hidden.
  GRef<GtkWidget> inspector = make("zun.inspector", InspectorProps{120.0, false}, 20);
  InspectorRecord& record =
      *widget_table_get(backend_widget_state().inspector_records, inspector.get()).value();
  show(inspector.get(), 501, 200);
  update(inspector.get(), "zun.inspector", InspectorUpdate{true});
  EXPECT_TRUE(record.shown);
  EXPECT_TRUE(gtk_widget_get_visible(record.places[1].get()));
  // A paned measures its position from the start, while the inspector pane sits at the end, so its
  // width is subtracted: a width of 501 gives 501 - 1 - 120 = 380. No wait is needed, as the
  // inspector already has its size.
  EXPECT_EQ(gtk_paned_get_position(record.paned.get()),
            gtk_widget_get_width(inspector.get()) - 1 - 120);
  update(inspector.get(), "zun.inspector", InspectorUpdate{false});
  EXPECT_FALSE(gtk_widget_get_visible(record.places[1].get()));
}

TEST_F(WidgetUpdates, AContainerTakesANewSurface) {
  GRef<GtkWidget> container = make("zun.container", ContainerProps{});
  SurfaceStyle shadowed;
  // A shadow is drawn outside the widget's bounds and would be cut off by clipping, so the
  // container is entered as one with visible overflow.
  shadowed.shadow = SurfaceShadow{theme::Color(zun_geometry::Rgba{0, 0, 0, 1}), 4.0, 0.0, 1.0};
  update(container.get(), "zun.container", ContainerUpdate{ContainerUpdate::Surface{shadowed}});
  EXPECT_EQ(widget_table_get(backend_widget_state().overflow_visible, container.get()), true);
  const paint::Paint red = theme::Color(zun_geometry::Rgba{1, 0, 0, 1});
  // This change carries a background alone. It has to be merged into the stored style, or the
  // shadow set before would be lost.
  update(container.get(), "zun.container", ContainerUpdate{ContainerUpdate::Background{red}});
  const SurfaceEntry entry =
      widget_table_get(backend_widget_state().surface_styles, container.get()).value();
  EXPECT_EQ(entry.style.background, red);
  EXPECT_TRUE(entry.style.shadow) << "the rest of the surface stays";
}

TEST_F(WidgetUpdates, CoversArePresentedOverTheContentAndDismissedOnce) {
  GtkWidget* cell = zun_cell_new(true);
  GtkWidget* layer = gtk_fixed_new();
  gtk_widget_set_parent(layer, cell);
  gtk_widget_set_size_request(cell, 400, 601);
  // Aligned to the start, the cell keeps its requested size and is not stretched to fill the
  // window, which the exact numbers below depend on.
  gtk_widget_set_halign(cell, GTK_ALIGN_START);
  gtk_widget_set_valign(cell, GTK_ALIGN_START);
  // Covers are placed in this layer, so it must be set, and laid out, before the first one is
  // presented.
  backend_.content_root = GRef<GtkWidget>::retain(layer);
  show(cell, 400, 601);
  // The odd height is chosen to make halving inexact; every later number derives from it.
  ASSERT_EQ(gtk_widget_get_height(cell), 601);

  GRef<GtkWidget> sheet = make("zun.cover", CoverProps{false, CoverDetent::Half}, 30);
  update(sheet.get(), "zun.cover", CoverUpdate{CoverUpdate::Present{}});
  // Presenting again must not add the widget to the layer twice, yet it is listed a second time
  // and reports its size again.
  update(sheet.get(), "zun.cover", CoverUpdate{CoverUpdate::Present{}});
  EXPECT_EQ(children_of(layer).size(), 1u) << "in the layer once";
  EXPECT_EQ(shown_covers().size(), 2u) << "listed twice";
  EXPECT_TRUE(gtk_widget_get_visible(sheet.get()));
  EXPECT_TRUE(gtk_widget_has_css_class(sheet.get(), "background"));
  int w = 0;
  int h = 0;
  gtk_widget_get_size_request(sheet.get(), &w, &h);
  // Half of 601 is 300.5. The cover takes 301, and its top lies at 601 - 301 = 300, so the two
  // meet the bottom edge without a gap.
  EXPECT_EQ(std::pair(w, h), std::pair(400, 301)) << "the larger half";
  // The string is newly allocated and has to be freed.
  char* at = gsk_transform_to_string(gtk_fixed_get_child_transform(GTK_FIXED(layer), sheet.get()));
  EXPECT_STREQ(at, "translate(0, 300)");
  g_free(at);
  update(sheet.get(), "zun.cover", CoverUpdate{CoverUpdate::Unchanged{}});
  // One dismissal removes both listings and sends a single CoverDismissed, although the cover was
  // presented twice.
  update(sheet.get(), "zun.cover", CoverUpdate{CoverUpdate::Dismiss{}});
  EXPECT_TRUE(children_of(layer).empty());
  EXPECT_TRUE(shown_covers().empty());
  // The test's own reference keeps the sheet alive after it has left the layer, so it can still be
  // queried.
  EXPECT_FALSE(gtk_widget_get_visible(sheet.get()));

  SurfaceStyle tinted;
  // A cover that brings its own background must not get the theme's "background" class as well;
  // its surface is entered in the style table instead.
  tinted.background = paint::Paint(theme::Color(zun_geometry::Rgba{0, 0, 1, 1}));
  // Default props give a cover of the full height, 601.
  GRef<GtkWidget> full = make("zun.cover", CoverProps{}, 31);
  update(full.get(), "zun.cover", CoverUpdate{CoverUpdate::Present{tinted}});
  gtk_widget_get_size_request(full.get(), &w, &h);
  EXPECT_EQ(h, 601);
  EXPECT_FALSE(gtk_widget_has_css_class(full.get(), "background"));
  EXPECT_TRUE(widget_table_contains(backend_widget_state().surface_styles, full.get()));
  update(full.get(), "zun.cover", CoverUpdate{CoverUpdate::Dismiss{}});

  // Each Present reports the size given to the cover, which makes two equal entries for node 30.
  // The Unchanged record adds nothing.
  EXPECT_EQ(take_events(), (std::vector<Event>{{30, zun_core::SizeChanged{400.0, 301.0}},
                                               {30, zun_core::SizeChanged{400.0, 301.0}},
                                               {30, zun_core::CoverDismissed{}},
                                               {31, zun_core::SizeChanged{400.0, 601.0}},
                                               {31, zun_core::CoverDismissed{}}}));
  // The backend outlives the test body and would otherwise keep its reference on the layer.
  backend_.content_root = {};
}

TEST_F(WidgetUpdates, AListItemRowIsRebuiltFromItsWholeItem) {
  GRef<GtkWidget> row = make("zun.list_item", ListItemProps{"Title", "Sub"});
  // Each update carries one field. The row is built from the whole stored item, so the detail must
  // still be there after the selection changed.
  update(row.get(), "zun.list_item", ListItemUpdate{ListItemUpdate::Detail{"42"}});
  update(row.get(), "zun.list_item", ListItemUpdate{ListItemUpdate::Selected{true}});
  // Read after the updates, since pointers to children taken earlier might not survive a rebuild.
  const std::vector<GtkWidget*> parts = children_of(row.get());
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(parts[2])), "42");
  EXPECT_TRUE(gtk_widget_get_visible(parts[3])) << "the check mark";
  // The accessible name joins title, subtitle and detail with commas, so it has to be renewed
  // together with the visible parts.
  char* mismatch = gtk_test_accessible_check_property(
      GTK_ACCESSIBLE(row.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Title, Sub, 42");
  EXPECT_EQ(mismatch, nullptr) << mismatch;
  g_free(mismatch);
  ListItemProps expected{"Title", "Sub", "42"};
  expected.selected = true;
  // The stored item must have absorbed both changes; the next rebuild starts from it.
  EXPECT_EQ(widget_table_get(list_item_rows().records, row.get()), expected);
}

// --- per-property operations ---

TEST_F(WidgetUpdates, CursorsTooltipsAndSelectableLabels) {
  GRef<GtkWidget> label = make("zun.label", LabelProps{{}, "text"});
  // A label without links lets the pointer pass through, and its cursor would never show. Setting
  // one therefore also makes it a pointer target.
  set_cursor(label.get(), std::string("nwse-resize"));
  ASSERT_NE(gtk_widget_get_cursor(label.get()), nullptr);
  EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(label.get())), "nwse-resize");
  EXPECT_TRUE(gtk_widget_get_can_target(label.get())) << "a cursor needs the pointer";
  set_cursor(label.get(), std::nullopt);
  EXPECT_EQ(gtk_widget_get_cursor(label.get()), nullptr) << "the parent's cursor";
  // A cursor is set first so that "default" can be seen to remove it; the label would have none
  // anyway after the reset above.
  set_cursor(label.get(), std::string("pointer"));
  set_cursor(label.get(), std::string("default"));
  EXPECT_EQ(gtk_widget_get_cursor(label.get()), nullptr);
  GRef<GtkWidget> canvas = make("zun.canvas", CanvasProps{});
  set_cursor(canvas.get(), std::string("crosshair"));
  // A canvas has its own hit-test state, which must learn of the cursor as well.
  EXPECT_TRUE(input::hit_test_state(canvas.get())->cursor_set);

  set_tooltip(label.get(), "Explains");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(label.get()), "Explains");
  // An empty text removes the tooltip; GTK then returns null, not an empty string.
  set_tooltip(label.get(), "");
  EXPECT_EQ(gtk_widget_get_tooltip_text(label.get()), nullptr);

  GRef<GtkWidget> plain = make("zun.label", LabelProps{{}, "plain"});
  // Selecting text takes a pointer, so the label has to become a target here as well.
  set_label_selectable(plain.get(), true);
  EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(plain.get())));
  EXPECT_TRUE(gtk_widget_get_can_target(plain.get()));
}

TEST_F(WidgetUpdates, ATextFieldsOptionsChooseItsInputMethodAndLimits) {
  struct Case {
    std::uint8_t content_type;
    bool secure;
    GtkInputPurpose purpose;
    int hints;
  };
  // The hints are sums of GTK's input hint bits: 34 is 32 + 2, capitalised words without spell
  // checking, and 3074 is 2048 + 1024 + 2, private, no emoji, no spell checking. Secure overrides
  // the type's own purpose: digits become a PIN and an e-mail address a password. Type 11 gets the
  // same free form as type 0.
  const Case cases[] = {
      {0, false, GTK_INPUT_PURPOSE_FREE_FORM, 0},   {1, false, GTK_INPUT_PURPOSE_NAME, 34},
      {2, false, GTK_INPUT_PURPOSE_EMAIL, 1034},    {3, false, GTK_INPUT_PURPOSE_URL, 1034},
      {4, false, GTK_INPUT_PURPOSE_PHONE, 1026},    {5, false, GTK_INPUT_PURPOSE_DIGITS, 1026},
      {8, false, GTK_INPUT_PURPOSE_PASSWORD, 3074}, {11, false, GTK_INPUT_PURPOSE_FREE_FORM, 0},
      {5, true, GTK_INPUT_PURPOSE_PIN, 3074},       {2, true, GTK_INPUT_PURPOSE_PASSWORD, 3074},
  };
  for (const Case& c : cases) {
    // The content type is printed as a number, since a uint8_t would come out as a character.
    SCOPED_TRACE(::testing::Message() << int(c.content_type) << (c.secure ? " secure" : ""));
    GRef<GtkWidget> field = make("zun.text_field", TextFieldProps{"x"});
    TextFieldOptions options;
    options.content_type = static_cast<zun_core::tree::TextContentType>(c.content_type);
    options.secure = c.secure;
    configure_entry(field.get(), options);
    GtkEntry* entry = GTK_ENTRY(field.get());
    EXPECT_EQ(gtk_entry_get_input_purpose(entry), c.purpose);
    EXPECT_EQ(static_cast<int>(gtk_entry_get_input_hints(entry)), c.hints);
    EXPECT_EQ(gtk_entry_get_visibility(entry), !c.secure);
  }

  GRef<GtkWidget> field = make("zun.text_field", TextFieldProps{"x"});
  GtkEntry* entry = GTK_ENTRY(field.get());
  // The members read as limit on, the limit, secure, and read-only.
  TextFieldOptions limited{true, 100000, false, true};
  configure_entry(field.get(), limited);
  // GTK entries accept a maximum length of at most 65535, so 100000 is cut to that.
  EXPECT_EQ(gtk_entry_get_max_length(entry), 65535);
  EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(entry)));
  // The 10 is ignored because the limit is switched off, and 0 is GTK's value for no maximum. The
  // second call on the same entry must also undo the read-only setting.
  configure_entry(field.get(), TextFieldOptions{false, 10});
  EXPECT_EQ(gtk_entry_get_max_length(entry), 0) << "no limit without one";
  EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(entry)));

  GRef<GtkWidget> label = make("zun.label", LabelProps{{}, "text"});
  configure_entry(label.get(), limited);  // not an entry: left alone
}

}  // namespace
}  // namespace zun_toolkit_gtk
