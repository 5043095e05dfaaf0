// The search field, disclosure, colour, date and time picker renderers on real widgets: the
// framework's own changes are never reported, the user's are, once, in their fixed text forms.

#include <any>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/calendar.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun_core::ControlValue;
using zun_core::TextChanged;
using zun_core::Toggled;
using zun_geometry::Rgba;

// Builds controls through their RendererRecord, drives update, measure and unmount with one
// context, and reads back both the real widget and the queue that take_events() empties. The node
// number given to create returns as the first field of an event, which ties a report to its
// widget. The reporting tests run in a fixed order: framework updates first, with an empty queue
// expected, then changes through GTK's own setters or signals in the user's place, with exact
// texts expected. Where a record has an unmount, an update after it must leave the widget as it
// was.
class PieceControls : public testing::WidgetTest {
 protected:
  // The record hands back an untyped pointer, so it is cast before the GRef adopts it. The GRef
  // keeps the widget for the rest of the test, which matters because tests go on reading widgets
  // after unmount.
  GRef<GtkWidget> create(const RendererRecord& record, std::any props, std::uint64_t node) {
    return GRef<GtkWidget>::adopt(static_cast<GtkWidget*>(record.create(context_, props, node)));
  }

  RendererContext context_;
};

// Counts the emissions of a signal on an object.
struct SignalCount {
  // The swapped connection passes &count as the handler's first argument, so one handler fits
  // signals of differing signatures. The unary plus turns the captureless lambda into the plain
  // function pointer that G_CALLBACK needs. The connection keeps the address of count and is not
  // undone here, so the counter must stay in place while the signal can still fire.
  SignalCount(gpointer instance, const char* signal) {
    g_signal_connect_swapped(instance, signal, G_CALLBACK(+[](int* n) { ++*n; }), &count);
  }
  int count = 0;
};

// Unwraps the checked result, so a test may only name days that exist: 29 February 2024 works
// because 2024 is a leap year. Year 0 passes too, which the date picker test relies on.
Date date(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  return Date::new_checked(year, month, day).value();
}

TEST_F(PieceControls, RenderersRefusePropsOfAnotherType) {
  // One renderer with props that belong to another control. The message names the props type the
  // renderer wanted and also labels the trace, so a failing row identifies itself.
  struct Case {
    RendererRecord record;
    std::string_view kind;
    std::any wrong;
    const char* message;
  };
  const Case cases[] = {
      {searchfield_renderer(), "zun.piece.searchfield", ComboProps{},
       "zun renderer: props are not SearchProps"},
      {disclosure_renderer(), "zun.piece.disclosure", SearchProps{},
       "zun renderer: props are not DisclosureProps"},
      {colorpicker_renderer(), "zun.piece.colorpicker", DisclosureProps{},
       "zun renderer: props are not ColorProps"},
      {datepicker_renderer(), "zun.piece.datepicker", TimeProps{},
       "zun renderer: props are not DateProps"},
      {timepicker_renderer(), "zun.piece.timepicker", DateProps{date(2024, 1, 1)},
       "zun renderer: props are not TimeProps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.record.kind, c.kind);
    EXPECT_PANIC(c.record.create(context_, c.wrong, 1), c.message);
  }
  // A record's unmount may be null, so a caller has to test it before calling. The other four
  // renderers in the table do have one, and their tests call it.
  EXPECT_EQ(disclosure_renderer().unmount, nullptr) << "the disclosure keeps no entry";
}

// --- search field ---

TEST_F(PieceControls, ASearchFieldReportsOnlyWhatTheUserTypes) {
  const RendererRecord search = searchfield_renderer();
  GRef<GtkWidget> w = create(search, SearchProps{"start", "Find"}, 60);
  ASSERT_TRUE(GTK_IS_SEARCH_ENTRY(w.get()));
  GtkEditable* entry = GTK_EDITABLE(w.get());
  gchar* placeholder = nullptr;
  g_object_get(w.get(), "placeholder-text", &placeholder, nullptr);
  EXPECT_STREQ(placeholder, "Find");
  g_free(placeholder);
  EXPECT_STREQ(gtk_editable_get_text(entry), "start");
  // A non-empty text is announced after the entry's search delay, long after create.
  std::vector<std::string> announced;
  // This handler joins after create and still hears the initial text, because the entry delays its
  // announcement. GObject runs plain handlers in the order they were connected, so one connected
  // during create has had its turn by the time "start" lands in the list. Only then does an empty
  // queue show that the text was held back rather than merely not announced yet.
  connect_signal(w.get(), "search-changed", [&announced](GtkEditable* e) {
    announced.emplace_back(gtk_editable_get_text(e));
  });
  ASSERT_TRUE(wait_until([&] { return announced == std::vector<std::string>{"start"}; }));
  EXPECT_TRUE(take_events().empty()) << "the initial text is not reported";

  // The cursor is the witness for a needless rewrite. Replacing the text would move it, so finding
  // it still at 2 after an update to the same "start" means the entry was not touched.
  gtk_editable_set_position(entry, 2);
  search.update(context_, w.get(), SearchUpdate{"start"});
  EXPECT_EQ(gtk_editable_get_position(entry), 2) << "the text it shows is left alone";
  search.update(context_, w.get(), SearchUpdate{"other"});
  EXPECT_STREQ(gtk_editable_get_text(entry), "other");
  ASSERT_TRUE(wait_until([&] { return announced.back() == "other"; }));
  search.update(context_, w.get(), SearchUpdate{""});  // announced at once
  // An update of another control's type arrives through the same call and must be passed over,
  // leaving the text empty and the queue as it was.
  search.update(context_, w.get(), StepperUpdate{1.0});
  EXPECT_EQ(announced.back(), "");
  EXPECT_TRUE(take_events().empty()) << "none of the framework's texts is reported";

  // The user types: each text the entry announces is reported, the one the framework set too.
  int at = 0;
  // GTK advances the position it is given: "o" goes in at 0 and leaves it at 1, so "ther" lands
  // behind it and makes "other". The wait between the two inserts is needed because the delay
  // would otherwise merge them into a single announcement of "other".
  gtk_editable_insert_text(entry, "o", -1, &at);
  ASSERT_TRUE(wait_until([&] { return announced.back() == "o"; }));
  gtk_editable_insert_text(entry, "ther", -1, &at);
  ASSERT_TRUE(wait_until([&] { return announced.back() == "other"; }));
  // An end of -1 means up to the end of the text. The entry is now empty, which is announced
  // without delay, so the third event is already queued when the next statement reads it.
  gtk_editable_delete_text(entry, 0, -1);
  EXPECT_EQ(take_events(),
            (std::vector<Event>{
                {60, TextChanged{"o"}}, {60, TextChanged{"other"}}, {60, TextChanged{""}}}));

  // Unmounting drops what update needs to recognise the widget, but the widget itself lives on
  // through the GRef. The text therefore stays at the empty string the user left.
  search.unmount(context_, w.get());
  search.update(context_, w.get(), SearchUpdate{"later"});
  EXPECT_STREQ(gtk_editable_get_text(entry), "") << "an unmounted search field takes no update";
}

TEST_F(PieceControls, ASearchFieldIsMeasuredWithoutItsSizeRequest) {
  const RendererRecord search = searchfield_renderer();
  GRef<GtkWidget> w = create(search, SearchProps{}, 61);
  // GTK never measures a widget below its size request, so a measure that left this request in
  // force would answer at least 700 by 90. The bounds below tell that apart from the entry's own
  // natural size.
  gtk_widget_set_size_request(w.get(), 700, 90);
  const PieceSize natural = search.measure(context_, w.get(), {});
  EXPECT_GE(natural.width, 120.0);
  EXPECT_LT(natural.width, 700.0) << "the size request does not count";
  EXPECT_GE(natural.height, 24.0);
  EXPECT_LT(natural.height, 90.0);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(w.get(), &width, &height);
  EXPECT_EQ(width, 700) << "and is given back afterwards";
  EXPECT_EQ(height, 90);
  // The offered width is taken but not below 120: an offer of 80 gives 120 and an offer of 300
  // gives 300. The height does not depend on the width here, so it equals the one measured without
  // an offer.
  EXPECT_EQ(search.measure(context_, w.get(), {80.0, {}}), (PieceSize{120.0, natural.height}));
  EXPECT_EQ(search.measure(context_, w.get(), {300.0, {}}).width, 300.0);
}

// --- disclosure ---

TEST_F(PieceControls, ADisclosureReportsOnlyTheUsersToggles) {
  const RendererRecord disclosure = disclosure_renderer();
  GRef<GtkWidget> w = create(disclosure, DisclosureProps{"More", false}, 62);
  ASSERT_TRUE(GTK_IS_EXPANDER(w.get()));
  GtkExpander* expander = GTK_EXPANDER(w.get());
  EXPECT_STREQ(gtk_expander_get_label(expander), "More");
  EXPECT_FALSE(gtk_expander_get_expanded(expander));
  GtkWidget* content = gtk_label_new("content");
  // The large request makes the content easy to spot in a measurement. A size that took it in
  // would be at least 900 by 400, and the checks at the end of the test require less in both
  // directions.
  gtk_widget_set_size_request(content, 900, 400);
  attach_child(w.get(), content, 0);
  EXPECT_EQ(gtk_expander_get_child(expander), content);

  disclosure.update(context_, w.get(), DisclosureUpdate{DisclosureUpdate::Expanded{true}});
  EXPECT_TRUE(gtk_expander_get_expanded(expander));
  // Repeating the state it already has must be harmless. The label change and the update of
  // another type that follow also have to leave the queue empty.
  disclosure.update(context_, w.get(), DisclosureUpdate{DisclosureUpdate::Expanded{true}});
  disclosure.update(context_, w.get(), DisclosureUpdate{DisclosureUpdate::Label{"Less"}});
  disclosure.update(context_, w.get(), SearchUpdate{"x"});
  EXPECT_STREQ(gtk_expander_get_label(expander), "Less");
  EXPECT_TRUE(take_events().empty()) << "the framework's expanding is not reported";

  // The expander is open at this point, so the activation closes it. The event carries the state
  // after the change, hence Toggled{false}, and it appears once.
  g_signal_emit_by_name(expander, "activate");  // what a click on its title does
  EXPECT_FALSE(gtk_expander_get_expanded(expander));
  EXPECT_EQ(take_events(), (std::vector<Event>{{62, Toggled{false}}}));

  // Its size is the title row's: the content is laid out by the framework.
  const PieceSize size = disclosure.measure(context_, w.get(), {});
  EXPECT_GT(size.width, 0.0);
  EXPECT_LT(size.width, 900.0);
  EXPECT_GT(size.height, 0.0);
  EXPECT_LT(size.height, 400.0);
}

TEST_F(PieceControls, AnExpanderWithoutItsHandlerIsABrokenInvariant) {
  // gtk_expander_new returns a floating reference. Sinking it first gives the GRef a real one to
  // adopt. This expander was not made by the renderer, so it lacks the handler that create
  // attaches.
  GRef<GtkWidget> foreign = GRef<GtkWidget>::adopt(g_object_ref_sink(gtk_expander_new("x")));
  EXPECT_PANIC(disclosure_renderer().update(context_, foreign.get(),
                                            DisclosureUpdate{DisclosureUpdate::Expanded{true}}),
               "expander handler");
  // The handler is looked up before the state is changed, so the panic leaves the expander closed
  // rather than half updated.
  EXPECT_FALSE(gtk_expander_get_expanded(GTK_EXPANDER(foreign.get())));
  // A change to the state it already has needs no handler.
  disclosure_renderer().update(context_, foreign.get(),
                               DisclosureUpdate{DisclosureUpdate::Expanded{false}});
}

// --- colour picker ---

// Whether the colour button shows the colour.
bool shows(GtkWidget* button, const GdkRGBA& color) {
  // from() gives an empty optional for a widget the renderer did not make, so value() demands one
  // of its own buttons. The comparison of the float channels is exact, with no tolerance, and the
  // colour is kept in a local because gdk_rgba_equal wants an address.
  const GdkRGBA shown = compat::ColorButton::from(button).value().rgba();
  return gdk_rgba_equal(&shown, &color) != FALSE;
}

TEST_F(PieceControls, AColourPickerReportsTheUsersColourInFullPrecision) {
  const RendererRecord picker = colorpicker_renderer();
  GRef<GtkWidget> w = create(picker, ColorProps{"Tint", Rgba{0.2, 0.4, 0.6, 0.5}, true}, 63);
  std::optional<compat::ColorButton> button = compat::ColorButton::from(w.get());
  ASSERT_TRUE(button);
  // The rest of the test calls GtkColorButton and GtkColorChooser functions directly on the
  // widget, so it must stop here if the renderer chose the other kind of button.
  ASSERT_EQ(button->kind(), compat::ColorButton::Kind::ChooserButton) << "on this toolkit";
  EXPECT_STREQ(gtk_color_button_get_title(GTK_COLOR_BUTTON(w.get())), "Tint");
  EXPECT_TRUE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(w.get())));
  // The props hold doubles and GDK holds floats. Narrowing 0.2 gives the same value as the literal
  // 0.2f, so the exact comparison succeeds.
  const GdkRGBA initial{0.2f, 0.4f, 0.6f, 0.5f};
  EXPECT_TRUE(shows(w.get(), initial));

  // The first update repeats the colour already shown and the second changes it. Neither may be
  // reported, so suppression has to cover both cases.
  picker.update(context_, w.get(), ColorUpdate{Rgba{0.2, 0.4, 0.6, 0.5}});
  picker.update(context_, w.get(), ColorUpdate{Rgba{0.0, 1.0, 0.0, 1.0}});
  const GdkRGBA green{0.0f, 1.0f, 0.0f, 1.0f};
  EXPECT_TRUE(shows(w.get(), green));
  picker.update(context_, w.get(), SearchUpdate{"red"});
  EXPECT_TRUE(take_events().empty()) << "the framework's colours are not reported";

  // The user's choices, each channel widened from its float.
  const GdkRGBA red{1.0f, 0.0f, 0.0f, 1.0f};
  // Tests the text form at its edges. 1e-7f widens to a double slightly above 1e-7 and must be
  // written out in plain decimals, without an exponent. In the next colour 0.1f shows its widening
  // as 0.10000000149011612, while 0.5 and 0.25 are exact in binary and stay short.
  const GdkRGBA tiny{1e-7f, 0.0f, 0.0f, 0.0f};
  const GdkRGBA fine{0.1f, 0.5f, 0.25f, 1.0f};
  // Setting the colour from outside the renderer notifies just as a choice in the dialog would.
  // Three different colours give three events, in the order they were set.
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w.get()), &red);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w.get()), &tiny);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w.get()), &fine);
  EXPECT_EQ(take_events(),
            (std::vector<Event>{
                {63, ControlValue{"1 0 0 1", "colorpicker:value", 0.0}},
                {63, ControlValue{"0.00000010000000116860974 0 0 0", "colorpicker:value", 0.0}},
                {63, ControlValue{"0.10000000149011612 0.5 0.25 1", "colorpicker:value", 0.0}}}));

  GtkWidget* thirty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  g_object_ref_sink(thirty);
  // 30 by 10 is below the colour picker's minimum in both directions, so the measured size is
  // raised to 44 by 24. A plain box serves because its size can be set freely.
  gtk_widget_set_size_request(thirty, 30, 10);
  EXPECT_EQ(picker.measure(context_, thirty, {}), (PieceSize{44.0, 24.0}));
  // Only its own colour buttons take an update: not another, not a plain one.
  GtkWidget* other = g_object_ref_sink(gtk_color_button_new_with_rgba(&red));
  EXPECT_FALSE(compat::ColorButton::from(other));
  picker.update(context_, other, ColorUpdate{Rgba{0.0, 0.0, 1.0, 1.0}});
  picker.update(context_, thirty, ColorUpdate{Rgba{0.0, 0.0, 1.0, 1.0}});
  GdkRGBA still{};
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(other), &still);
  EXPECT_TRUE(gdk_rgba_equal(&red, &still));
  g_object_unref(other);
  g_object_unref(thirty);

  // The last colour the user chose was fine, and it has to survive the blue update that follows
  // the unmount.
  picker.unmount(context_, w.get());
  picker.update(context_, w.get(), ColorUpdate{Rgba{0.0, 0.0, 1.0, 1.0}});
  EXPECT_TRUE(shows(w.get(), fine)) << "an unmounted picker takes no update";
  EXPECT_TRUE(take_events().empty());
}

// The newer toolkit's colour dialog and its button, played by a plain object (recording what
// the dialog was told) and a GtkColorButton (which notifies "rgba" as the dialog button does).
struct FakeColorDialog {
  // The record of calls is static because the functions below stand in for C symbols and get no
  // context pointer. It lasts as long as the process, so the counts checked in the test are totals
  // and not fresh per picker.
  static inline std::string title;
  // Starts at -1, which is neither TRUE nor FALSE, so a dialog that was never told about alpha can
  // be told apart from one that was refused it.
  static inline int with_alpha = -1;
  static inline int sets = 0;

  static GObject* dialog_new() { return G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)); }
  static void set_title(GObject*, const char* text) { title = text; }
  static void set_with_alpha(GObject*, gboolean alpha) { with_alpha = alpha; }
  // Takes over the caller's reference to the dialog. Hanging it on the button with g_object_unref
  // as its destroy function releases the dialog together with the button.
  static GtkWidget* button_new(GObject* dialog) {
    GtkWidget* button = gtk_color_button_new();
    g_object_set_data_full(G_OBJECT(button), "fake-dialog", dialog, g_object_unref);
    return button;
  }
  // Hands out a pointer the caller does not own. All buttons share the one static colour behind
  // it, so a result holds only until the next call and has to be copied if it is needed longer.
  static const GdkRGBA* get_rgba(GtkWidget* button) {
    static GdkRGBA shown;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &shown);
    return &shown;
  }
  // Counts only the colours set through the looked-up symbol. The test's own call to
  // gtk_color_chooser_set_rgba bypasses it, which keeps the framework's changes apart from the
  // user's.
  static void set_rgba(GtkWidget* button, const GdkRGBA* color) {
    ++sets;
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button), color);
  }
  // Answers like a dynamic symbol lookup: the address for a known name, null for an unknown one.
  // The addresses are untyped, so the signatures above have to match how the caller casts them.
  static void* lookup(const char* name) {
    const std::pair<const char*, void*> symbols[] = {
        {"gtk_color_dialog_new", reinterpret_cast<void*>(&dialog_new)},
        {"gtk_color_dialog_set_title", reinterpret_cast<void*>(&set_title)},
        {"gtk_color_dialog_set_with_alpha", reinterpret_cast<void*>(&set_with_alpha)},
        {"gtk_color_dialog_button_new", reinterpret_cast<void*>(&button_new)},
        {"gtk_color_dialog_button_get_rgba", reinterpret_cast<void*>(&get_rgba)},
        {"gtk_color_dialog_button_set_rgba", reinterpret_cast<void*>(&set_rgba)},
    };
    for (const auto& [symbol, address] : symbols)
      if (std::strcmp(symbol, name) == 0) return address;
    return nullptr;
  }
  // A toolkit with the dialog but not yet its button's colour calls.
  static void* without_rgba(const char* name) {
    return std::strstr(name, "rgba") != nullptr ? nullptr : lookup(name);
  }
};

TEST_F(PieceControls, TheColourPickerTakesTheDialogButtonWhereTheToolkitHasIt) {
  // The lookup has to be in place before create, since the kind of button is settled when the
  // picker is made.
  compat::set_symbol_lookup(&FakeColorDialog::lookup);
  const RendererRecord picker = colorpicker_renderer();
  GRef<GtkWidget> w = create(picker, ColorProps{"Tint", Rgba{0.0, 0.0, 1.0, 1.0}, false}, 64);
  // Made second on purpose. Its empty title must not overwrite the recorded "Tint", and its alpha
  // of true replaces the false recorded for the first picker. With one initial colour for each of
  // the two, the setter has run twice.
  GRef<GtkWidget> untitled = create(picker, ColorProps{"", Rgba{}, true}, 65);
  std::optional<compat::ColorButton> button = compat::ColorButton::from(w.get());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->kind(), compat::ColorButton::Kind::DialogButton);
  EXPECT_EQ(FakeColorDialog::title, "Tint") << "an empty title is left unset";
  EXPECT_EQ(FakeColorDialog::with_alpha, TRUE) << "the last dialog made offers alpha";
  EXPECT_EQ(FakeColorDialog::sets, 2);
  picker.update(context_, w.get(), ColorUpdate{Rgba{0.0, 1.0, 0.0, 1.0}});
  EXPECT_EQ(FakeColorDialog::sets, 3);
  EXPECT_TRUE(take_events().empty());
  const GdkRGBA red{1.0f, 0.0f, 0.0f, 1.0f};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w.get()), &red);  // the user's choice
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{64, ControlValue{"1 0 0 1", "colorpicker:value", 0.0}}}));

  // With the colour calls gone the next picker falls back to the chooser button. The setter count
  // stays at 3 because its initial colour no longer goes through the fake.
  compat::set_symbol_lookup(&FakeColorDialog::without_rgba);
  GRef<GtkWidget> older = create(picker, ColorProps{"", Rgba{}, false}, 66);
  EXPECT_EQ(compat::ColorButton::from(older.get())->kind(),
            compat::ColorButton::Kind::ChooserButton);
  EXPECT_EQ(FakeColorDialog::sets, 3);
  // Null removes the fake so that later pickers do not see it. The first picker must still count
  // as a dialog button, so its kind belongs to the widget and is not worked out again from the
  // symbols now available.
  compat::set_symbol_lookup(nullptr);
  EXPECT_EQ(compat::ColorButton::from(w.get())->kind(), compat::ColorButton::Kind::DialogButton)
      << "a button stays what it was made as";
}

// --- date picker ---

GtkCalendar* calendar_of(GtkWidget* picker) {
  if (GTK_IS_CALENDAR(picker)) return GTK_CALENDAR(picker);
  GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(picker));
  return GTK_CALENDAR(gtk_popover_get_child(popover));
}

// The user picks the day on the calendar.
void pick(GtkCalendar* calendar, const Date& day) {
  // Noon is used because a clock change can skip local midnight, and then that moment does not
  // exist. The calendar uses only the day, and the caller keeps its own reference to the
  // GDateTime, which is why it is released here.
  GDateTime* at = g_date_time_new_local(day.year(), day.month(), day.day(), 12, 0, 0);
  gtk_calendar_select_day(calendar, at);
  g_date_time_unref(at);
}

TEST_F(PieceControls, ADatePickerReportsTheUsersDayInIsoForm) {
  const RendererRecord picker = datepicker_renderer();
  GRef<GtkWidget> w = create(picker, DateProps{date(2024, 2, 10)}, 67);
  ASSERT_TRUE(GTK_IS_MENU_BUTTON(w.get()));
  GtkMenuButton* button = GTK_MENU_BUTTON(w.get());
  GtkCalendar* calendar = calendar_of(w.get());
  ASSERT_TRUE(GTK_IS_CALENDAR(calendar));
  EXPECT_EQ(calendar_date(calendar), date(2024, 2, 10));
  EXPECT_EQ(gtk_menu_button_get_label(button), date_label_text(date(2024, 2, 10)));
  // Counting starts after create, so the initial selection is left out and a count of 0 below
  // means the calendar was not asked to select again.
  SignalCount selections(calendar, "day-selected");

  // The date it shows: the calendar is left alone, the label refreshed.
  gtk_menu_button_set_label(button, "stale");
  picker.update(context_, w.get(), DateUpdate{DateUpdate::Day{date(2024, 2, 10)}});
  EXPECT_EQ(selections.count, 0);
  EXPECT_EQ(gtk_menu_button_get_label(button), date_label_text(date(2024, 2, 10)));
  // Year, month and day all change at once here. Setting them one after another from 10 February
  // could pass through 31 February, so the calendar has to end on the exact day whatever the
  // steps.
  picker.update(context_, w.get(), DateUpdate{DateUpdate::Day{date(2023, 12, 31)}});
  EXPECT_EQ(calendar_date(calendar), date(2023, 12, 31));
  EXPECT_EQ(gtk_menu_button_get_label(button), date_label_text(date(2023, 12, 31)));
  // TimeUpdate has a Sensitive change of the same shape as DateUpdate's, so the picker must go by
  // the update's type and not by what it holds.
  picker.update(context_, w.get(), TimeUpdate{TimeUpdate::Sensitive{false}});
  EXPECT_TRUE(gtk_widget_get_sensitive(w.get())) << "another type's change does nothing";
  EXPECT_TRUE(take_events().empty()) << "the framework's dates are not reported";

  pick(calendar, date(2024, 2, 29));
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{67, ControlValue{"2024-02-29", "datepicker:value", 0.0}}}));
  EXPECT_EQ(gtk_menu_button_get_label(button), date_label_text(date(2024, 2, 29)))
      << "the label follows the user's day";

  // Sensitivity alone.
  const int before = selections.count;
  picker.update(context_, w.get(), DateUpdate{DateUpdate::Sensitive{false}});
  EXPECT_FALSE(gtk_widget_get_sensitive(w.get()));
  EXPECT_EQ(selections.count, before);
  EXPECT_EQ(calendar_date(calendar), date(2024, 2, 29));

  // A day without a local midnight leaves the calendar as it is; its label is the ISO form.
  picker.update(context_, w.get(), DateUpdate{DateUpdate::Day{date(0, 1, 1)}});
  // GDateTime begins at year 1, so there is no moment in year 0 for the calendar to select. The
  // label still follows the update, padded to four digits for the year, while the calendar keeps
  // the user's day.
  EXPECT_EQ(calendar_date(calendar), date(2024, 2, 29));
  EXPECT_STREQ(gtk_menu_button_get_label(button), "0000-01-01");
  EXPECT_TRUE(take_events().empty());

  picker.unmount(context_, w.get());
  picker.update(context_, w.get(), DateUpdate{DateUpdate::Day{date(2025, 5, 5)}});
  EXPECT_EQ(calendar_date(calendar), date(2024, 2, 29));
}

TEST_F(PieceControls, AnInlineDatePickerIsItsCalendar) {
  const RendererRecord picker = datepicker_renderer();
  GRef<GtkWidget> w =
      create(picker, DateProps{date(2024, 2, 10), false, DatePresentation::Inline}, 68);
  ASSERT_TRUE(GTK_IS_CALENDAR(w.get()));
  // The second field of DateProps switched the widget off. That stops only input from the user:
  // the update and the selection made by the test below still go through.
  EXPECT_FALSE(gtk_widget_get_sensitive(w.get()));
  picker.update(context_, w.get(), DateUpdate{DateUpdate::Day{date(2024, 3, 1)}});
  EXPECT_EQ(calendar_date(GTK_CALENDAR(w.get())), date(2024, 3, 1));
  EXPECT_TRUE(take_events().empty());
  pick(GTK_CALENDAR(w.get()), date(2024, 2, 29));
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{68, ControlValue{"2024-02-29", "datepicker:value", 0.0}}}));
  // An offer of 10 is too narrow to use, and the result may not fall below 60 by 22.
  const PieceSize size = picker.measure(context_, w.get(), {10.0, {}});
  EXPECT_GE(size.width, 60.0);
  EXPECT_GE(size.height, 22.0);
}

// --- time picker ---

std::vector<GtkSpinButton*> spins_of(GtkWidget* box) {
  std::vector<GtkSpinButton*> out;
  for (GtkWidget* child : testing::children_of(box))
    if (GTK_IS_SPIN_BUTTON(child)) out.push_back(GTK_SPIN_BUTTON(child));
  return out;
}

TEST_F(PieceControls, ATimePickerReportsWholeMinutesWithoutSeconds) {
  const RendererRecord picker = timepicker_renderer();
  // The first field asks for seconds and the second for sensitivity; the clock follows. Three spin
  // buttons with a separator between neighbours make the five children checked below.
  GRef<GtkWidget> w = create(picker, TimeProps{true, true, 23, 58, 0}, 69);
  ASSERT_TRUE(GTK_IS_BOX(w.get()));
  EXPECT_TRUE(gtk_widget_has_css_class(w.get(), "linked"));
  const std::vector<GtkSpinButton*> spins = spins_of(w.get());
  ASSERT_EQ(spins.size(), 3u);
  EXPECT_EQ(testing::children_of(w.get()).size(), 5u) << "with a \":\" between each two";
  EXPECT_EQ(time_picker_time(w.get()), (Time{23, 58, 0}));

  picker.update(context_, w.get(), TimeUpdate{TimeUpdate::Clock{Time{23, 59, 0}}});
  EXPECT_EQ(time_picker_time(w.get()), (Time{23, 59, 0}));
  picker.update(context_, w.get(), TimeUpdate{TimeUpdate::Sensitive{false}});
  EXPECT_FALSE(gtk_widget_get_sensitive(w.get()));
  EXPECT_EQ(time_picker_time(w.get()), (Time{23, 59, 0})) << "sensitivity alone";
  picker.update(context_, w.get(), DateUpdate{DateUpdate::Sensitive{true}});
  EXPECT_FALSE(gtk_widget_get_sensitive(w.get()));
  EXPECT_TRUE(take_events().empty()) << "the framework's times are not reported";

  // Walks through the text form from 23:59:00. Seconds of 5 give "23:59:05", and going back to 0
  // drops them again, giving "23:59". Each of the six changes in this block yields exactly one
  // event.
  gtk_spin_button_set_value(spins[2], 5);  // the user's changes
  gtk_spin_button_set_value(spins[2], 0);
  // The fields wrap on their own without carrying: 59 minutes becomes 0 while the hour stays at
  // 23, so the report is "23:00" and not midnight. The seconds behave the same way further down.
  gtk_spin_button_spin(spins[1], GTK_SPIN_STEP_FORWARD, 1);  // 59 wraps to 0
  EXPECT_EQ(time_picker_time(w.get()), (Time{23, 0, 0})) << "the hour stays";
  gtk_spin_button_spin(spins[1], GTK_SPIN_STEP_BACKWARD, 1);  // and back to 59
  gtk_spin_button_set_value(spins[2], 59);
  gtk_spin_button_spin(spins[2], GTK_SPIN_STEP_FORWARD, 1);  // seconds wrap, minutes stay
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{69, ControlValue{"23:59:05", "timepicker:value", 0.0}},
                                {69, ControlValue{"23:59", "timepicker:value", 0.0}},
                                {69, ControlValue{"23:00", "timepicker:value", 0.0}},
                                {69, ControlValue{"23:59", "timepicker:value", 0.0}},
                                {69, ControlValue{"23:59:59", "timepicker:value", 0.0}},
                                {69, ControlValue{"23:59", "timepicker:value", 0.0}}}));

  const PieceSize size = picker.measure(context_, w.get(), {10.0, {}});
  EXPECT_GE(size.width, 60.0);
  EXPECT_GE(size.height, 22.0);
  picker.unmount(context_, w.get());
  picker.update(context_, w.get(), TimeUpdate{TimeUpdate::Clock{Time{1, 2, 3}}});
  EXPECT_EQ(gtk_spin_button_get_value(spins[0]), 23.0) << "an unmounted picker takes no update";
}

TEST_F(PieceControls, ATimePickerWithoutSecondsHasHoursAndMinutes) {
  const RendererRecord picker = timepicker_renderer();
  GRef<GtkWidget> w = create(picker, TimeProps{false, true, 9, 30, 45}, 70);
  const std::vector<GtkSpinButton*> spins = spins_of(w.get());
  ASSERT_EQ(spins.size(), 2u);
  EXPECT_EQ(time_picker_time(w.get()), (Time{9, 30, 0})) << "no seconds shown, none counted";
  // The given 59 seconds have no field to go into, so they are dropped and the time reads back as
  // 0:00:00. The same happened to the 45 seconds in the props.
  picker.update(context_, w.get(), TimeUpdate{TimeUpdate::Clock{Time{0, 0, 59}}});
  EXPECT_EQ(time_picker_time(w.get()), (Time{0, 0, 0}));
  // Stepping back from hour 0 wraps to 23. The minutes stay at 0, so the single report is "23:00".
  gtk_spin_button_spin(spins[0], GTK_SPIN_STEP_BACKWARD, 1);  // 0 wraps to 23
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{70, ControlValue{"23:00", "timepicker:value", 0.0}}}));
  GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
  // A widget that is not a time picker has no time at all, which differs from a picker showing
  // midnight.
  EXPECT_EQ(time_picker_time(label), std::nullopt);
  g_object_unref(label);
}

}  // namespace
}  // namespace zun_toolkit_gtk
