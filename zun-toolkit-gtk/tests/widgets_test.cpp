// Widget creation on real widgets: the dispatch and its placeholder rule, and a small tree
// shown in a window.

#include <algorithm>
#include <any>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "own_display.hpp"
#include "widgets_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun::log::Level;
using zun_core::NativeEvent;

using Event = testing::WidgetTest::Event;
using testing::children_of;
using testing::kNode;
using testing::label_text;
using testing::recorded;
// Builds widgets through create_widget and inspects the result: its GTK type and properties, its
// entries in the per-widget tables, the list of missing kinds, and the events it sends. The
// creation tests pass a kind, props in a std::any and a node id, and differ in whether the props
// match the kind. The lifetime test drops the reference it was given and expects finalization. The
// tree test needs a window and a focus of its own, so its body runs only in a child process, which
// a plain test starts by name.
class Widgets : public testing::WidgetsFixture {};

// --- the dispatch ---

TEST_F(Widgets, AKindNothingBuildsIsAPlaceholderLabelWarnedOnce) {
  // Must exist before the first creation, or the single warning could be emitted before anything
  // collects it.
  zun::log::Capture capture;
  // The props differ (0, 1, 2) while the kind stays the same: each round has to give a
  // placeholder, yet the count below has to stay at 1.
  for (int i = 0; i < 3; ++i) {
    GRef<GtkWidget> w = make("test.unknown.kind", std::any(i));
    EXPECT_EQ(label_text(w.get()), "⟨test.unknown.kind⟩");
    // New GTK widgets start with a floating reference, and make() adopts without sinking. Were it
    // still floating, the first container to take the widget would claim that same reference, and
    // the GRef would later release one it no longer owns.
    EXPECT_FALSE(g_object_is_floating(w.get()));
  }
  const std::vector<std::string> warnings = capture.messages(Level::Warn, placeholder::kTarget);
  // Counts only messages naming this kind, so an unrelated warning on the same target does not
  // disturb the result.
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& m) {
                            return m.find("test.unknown.kind") != std::string::npos;
                          }),
            1);

  EXPECT_EQ(label_text(make("zun.list_cell", std::any(1)).get()), "⟨zun.list_cell⟩")
      << "a list cell is never built in place";
  // Renderers are handed over when a backend is constructed. backend_ was given none, so a second
  // backend is needed to see the same kind built by its renderer.
  GtkBackend with_cells(register_renderers(kRenderers));
  // make() is tied to backend_, so this calls create_widget directly and adopts the returned
  // reference in the same way.
  GRef<GtkWidget> cell =
      GRef<GtkWidget>::adopt(create_widget(with_cells, "zun.list_cell", std::any(1), kNode));
  EXPECT_EQ(label_text(cell.get()), "a list cell") << "its renderer builds it";

  EXPECT_EQ(label_text(make("zun.list_item", std::any(1)).get()), "⟨zun.list_item⟩");
  EXPECT_FALSE(recorded("zun.list_item")) << "a list item with other props is not warned";
}

TEST_F(Widgets, BuiltInKindsWithPropsOfAnotherTypeArePlaceholdersOrGoOnWithDefaults) {
  zun::log::Capture capture;
  // Holds a std::string, which none of the kinds below takes as props, so each creation meets a
  // filled std::any of the wrong type, not an empty one.
  const std::any other(std::string("not the props"));
  for (const char* kind :
       {"zun.container", "zun.label", "zun.button", "zun.toggle", "zun.slider", "zun.text_field",
        "zun.text_area", "zun.picker", "zun.image", "zun.progress", "zun.canvas"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(label_text(make(kind, other).get()), "⟨" + std::string(kind) + "⟩");
    EXPECT_TRUE(recorded(kind));
  }

  // These go on with their defaults, silently.
  GRef<GtkWidget> scroll = make("zun.scroll", other);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroll.get()));
  // Both start at a policy that neither expectation names, so the checks pass only if the getter
  // wrote to them.
  GtkPolicyType h = GTK_POLICY_ALWAYS;
  GtkPolicyType v = GTK_POLICY_ALWAYS;
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scroll.get()), &h, &v);
  EXPECT_EQ(h, GTK_POLICY_NEVER);
  EXPECT_EQ(v, GTK_POLICY_AUTOMATIC) << "vertical, automatic";
  EXPECT_TRUE(gtk_widget_has_css_class(scroll.get(), "zun-scroll"));

  GRef<GtkWidget> page = make("zun.nav_page", other);
  EXPECT_EQ(widget_table_get(nav_page_group().titles, page.get()), std::string());
  EXPECT_EQ(widget_table_get(nav_page_group().column_slots, page.get()), ColumnSlot::Content);

  GRef<GtkWidget> inspector = make("zun.inspector", other);
  // The optional separates a missing entry from a stored record. It has to be asserted before the
  // dereferences below, since reading through an empty one is undefined.
  std::optional<std::shared_ptr<InspectorRecord>> ir =
      widget_table_get(backend_widget_state().inspector_records, inspector.get());
  ASSERT_TRUE(ir);
  EXPECT_EQ((*ir)->width, 280.0);
  EXPECT_FALSE((*ir)->shown);
  EXPECT_TRUE((*ir)->from_end) << "trailing";

  GRef<GtkWidget> split = make("zun.split", other);
  std::optional<std::shared_ptr<SplitRecord>> sr =
      widget_table_get(backend_widget_state().split_records, split.get());
  ASSERT_TRUE(sr);
  EXPECT_EQ((*sr)->fraction, 0.5);
  EXPECT_EQ((*sr)->min_size, 80.0);
  // The orientation is read from the paned kept in the record, not from the widget create_widget
  // returned. Horizontal puts the two panes side by side.
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE((*sr)->paned.get())),
            GTK_ORIENTATION_HORIZONTAL);

  for (const char* pane : {"zun.split_pane", "zun.inspector_pane"}) {
    GRef<GtkWidget> w = make(pane, other);
    // Each pane kind has its own table. The string_view makes this a comparison of text; two const
    // char* would compare addresses.
    const WidgetTable<ChildSlot>& slots = std::string_view(pane) == "zun.split_pane"
                                              ? backend_widget_state().split_pane_slots
                                              : backend_widget_state().inspector_pane_slots;
    // The slot carries the node id that make() passed by default, with 0 beside it. The
    // parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(widget_table_get(slots, w.get()), (ChildSlot{kNode, 0})) << pane;
  }
  for (const char* kind : {"zun.scroll", "zun.nav_page", "zun.inspector", "zun.split",
                           "zun.split_pane", "zun.inspector_pane"})
    EXPECT_FALSE(recorded(kind)) << kind;

  // These warn and still build their widget.
  GRef<GtkWidget> divider = make("zun.divider", other);
  ASSERT_TRUE(GTK_IS_SEPARATOR(divider.get()));
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(divider.get())),
            GTK_ORIENTATION_HORIZONTAL);
  GRef<GtkWidget> cover = make("zun.cover", other);
  ASSERT_TRUE(GTK_IS_FIXED(cover.get()));
  EXPECT_FALSE(gtk_widget_get_visible(cover.get()));
  EXPECT_EQ(widget_table_get(backend_widget_state().fixed_layout_nodes, cover.get()),
            NodeId::from_u64(kNode));
  // Unlike the layout node above, these two tables must have no entry at all, so presence is
  // tested instead of a value.
  EXPECT_FALSE(widget_table_contains(cover_group().half_height, cover.get()));
  EXPECT_FALSE(widget_table_contains(cover_group().sheets, cover.get()));
  EXPECT_TRUE(recorded("zun.divider"));
  EXPECT_TRUE(recorded("zun.cover"));
}

TEST_F(Widgets, AWidgetGoesWithItsLastReferenceAndTakesItsEntriesAlong) {
  // Records and closures must not keep their own widget alive.
  const std::pair<const char*, std::any> nodes[] = {
      {"zun.container", ContainerProps{ContainerSurface::Background, {.corner_radius = 4.0}}},
      {"zun.label", LabelProps{{}, "text"}},
      {"zun.button", ButtonProps{"Go"}},
      {"zun.toggle", ToggleProps{}},
      {"zun.slider", SliderProps{}},
      {"zun.text_field", TextFieldProps{"x"}},
      {"zun.text_area", TextAreaProps{.text = "x"}},
      {"zun.picker", PickerProps{{"a", "b"}, 0}},
      {"zun.picker", PickerProps{{"a", "b"}, 0, true, 1}},
      {"zun.scroll", ScrollProps{true, false, true}},
      {"zun.progress", ProgressProps{}},
      {"zun.canvas", CanvasProps{}},
      {"zun.cover", CoverProps{true}},
      {"zun.inspector", InspectorProps{}},
      {"zun.split", SplitProps{}},
      {"zun.list_item", ListItemProps{"row"}},
  };
  for (const auto& [kind, props] : nodes) {
    // Declared inside the loop so that one kind's finalization cannot count for the next.
    bool finalized = false;
    // Uses the raw pointer instead of make(), because the test itself must drop the only reference
    // it was handed.
    GtkWidget* w = create_widget(backend_, kind, props, kNode);
    // The watch has to be in place before the unref. If a record or closure held a strong
    // reference to the widget, the count would stay above zero after the unref and the flag would
    // remain false.
    testing::watch_finalize(w, &finalized);
    g_object_unref(w);
    EXPECT_TRUE(finalized) << kind;
  }
}

// --- a small tree in a window ---

// The window's events include focus changes, which the X server decides: on a display of its own,
// so that windows of tests running beside it cannot take the focus meanwhile.
class WidgetsInChild : public Widgets {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so in an ordinary run the base setup is not reached and
    // the test body does not run.
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process on its own display";
    Widgets::SetUp();
  }
};

TEST(WidgetsOnOwnDisplay, ASmallTreeShowsItsWidgetsInOrderWithTheirProperties) {
  // The string is the suite and test name of the test below; renaming either one means changing it
  // here too.
  EXPECT_EQ(testing::run_child_on_own_display(
                "WidgetsInChild.ASmallTreeShowsItsWidgetsInOrderWithTheirProperties"),
            0);
}

TEST_F(WidgetsInChild, ASmallTreeShowsItsWidgetsInOrderWithTheirProperties) {
  // Each widget gets a distinct id, so the events compared at the end can be told apart by their
  // sender.
  constexpr std::uint64_t kColumn = 1, kLabel = 2, kButton = 3, kField = 4, kSlider = 5,
                          kScroll = 6;
  GRef<GtkWidget> column = make("zun.container", std::any(ContainerProps{}), kColumn);
  LabelRecord centred;
  // An alignment of 1 shows up below as an xalign of 0.5 and centred justification.
  centred.alignment = 1;
  GRef<GtkWidget> label = make("zun.label", std::any(LabelProps{centred, "Hello"}), kLabel);
  GRef<GtkWidget> button = make("zun.button", std::any(ButtonProps{"Save"}), kButton);
  TextFieldProps field_props{"draft", "Name"};
  field_props.alignment = TextFieldAlignment::Center;
  GRef<GtkWidget> field = make("zun.text_field", std::any(field_props), kField);
  GRef<GtkWidget> slider = make("zun.slider", std::any(SliderProps{2.5, 0.0, 10.0}), kSlider);
  ScrollProps scroll_props;
  scroll_props.watch = true;
  GRef<GtkWidget> scroll = make("zun.scroll", std::any(scroll_props), kScroll);

  // The tree's layout would place them one under the other.
  ASSERT_TRUE(is_zun_fixed(column.get()));
  // The children land at y = 0, 50, 100, 150 and 200. The order of the puts is also the order in
  // which the indexes below expect them.
  double y = 0;
  for (GtkWidget* child : {label.get(), button.get(), field.get(), slider.get(), scroll.get()}) {
    gtk_fixed_put(GTK_FIXED(column.get()), child, 0, y);
    y += 50;
  }
  gtk_widget_set_size_request(scroll.get(), 200, 100);
  // A fixed layout cannot scroll by itself, so GTK puts a viewport between it and the scrolled
  // window; the content is therefore two levels down.
  GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroll.get()));
  ASSERT_TRUE(GTK_IS_VIEWPORT(content));
  GtkWidget* scrolled_fixed = gtk_viewport_get_child(GTK_VIEWPORT(content));
  ASSERT_TRUE(GTK_IS_FIXED(scrolled_fixed)) << "a scroll view scrolls a fixed layout";
  // Content 1000 high in a view requested at 100 leaves a large scroll range, so the offset of 120
  // set later is reachable.
  gtk_widget_set_size_request(scrolled_fixed, 200, 1000);
  show(column.get(), 400, 400);

  const std::vector<GtkWidget*> children = children_of(column.get());
  // Asserted, not just expected, because the lines below index children[0] to children[4].
  ASSERT_EQ(children.size(), 5u);
  EXPECT_TRUE(GTK_IS_LABEL(children[0]));
  EXPECT_TRUE(GTK_IS_BUTTON(children[1]));
  EXPECT_TRUE(GTK_IS_ENTRY(children[2]));
  EXPECT_TRUE(GTK_IS_SCALE(children[3]));
  EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(children[4]));

  EXPECT_EQ(label_text(children[0]), "Hello");
  EXPECT_EQ(gtk_label_get_xalign(GTK_LABEL(children[0])), 0.5f);
  EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(children[0])), GTK_JUSTIFY_CENTER);
  EXPECT_FALSE(gtk_widget_get_can_target(children[0])) << "plain text is no pointer target";
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(children[1])), "Save");
  EXPECT_TRUE(gtk_widget_get_sensitive(children[1]));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(children[2])), "draft");
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(children[2])), "Name");
  EXPECT_EQ(gtk_entry_get_alignment(GTK_ENTRY(children[2])), 0.5f);
  GtkAdjustment* range = gtk_range_get_adjustment(GTK_RANGE(children[3]));
  EXPECT_EQ(gtk_adjustment_get_lower(range), 0.0);
  EXPECT_EQ(gtk_adjustment_get_upper(range), 10.0);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(children[3])), 2.5);
  EXPECT_FALSE(gtk_scale_get_draw_value(GTK_SCALE(children[3])));
  // Takes out what showing the window produced, so the exact list at the end holds only events
  // caused after this point. An empty list passes as well: a focus change is allowed, not
  // required.
  const std::vector<Event> shown = take_events();
  EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](const Event& e) {
    return std::holds_alternative<zun_core::FocusChanged>(e.second);
  })) << "showing the tree reports nothing but where the focus went";

  // The closures send their node's events.
  g_signal_emit_by_name(children[1], "clicked");
  // The position of -1 puts the text after what is there, turning "draft" into "draft copy"; the
  // length of -1 makes GTK read up to the terminator.
  int end = -1;
  gtk_editable_insert_text(GTK_EDITABLE(children[2]), " copy", -1, &end);
  // The value moves from 2.5 to 4.0. It has to differ from the current one, as a range reports
  // only real changes.
  gtk_range_set_value(GTK_RANGE(children[3]), 4.0);
  GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll.get()));
  // The adjustment learns the content's height during layout. Set before that, a value of 120
  // would be clamped to the smaller range known so far.
  ASSERT_TRUE(wait_until([&] { return gtk_adjustment_get_upper(vertical) > 900; }));
  gtk_adjustment_set_value(vertical, 120);
  // Waits because the scroll event may arrive later than the call that caused it. With >=, a
  // surplus event ends the wait too and then fails the exact comparison.
  ASSERT_TRUE(wait_until([&] { return events_.size() >= 4; }));
  // Compares order, sender and payload together. The vertical offset of 120 is the first member of
  // ScrollPosition.
  EXPECT_EQ(take_events(), (std::vector<Event>{{kButton, zun_core::Activated{}},
                                               {kField, zun_core::TextChanged{"draft copy"}},
                                               {kSlider, zun_core::ValueChanged{4.0}},
                                               {kScroll, zun_core::ScrollPosition{120.0, 0.0}}}));
}

}  // namespace
}  // namespace zun_toolkit_gtk
