// Widget creation on real widgets: the dispatch and its placeholder rule, a small tree shown in a
// window, the content widgets and their closures, and the containers with their registries.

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

#include "gtk_fixture.hpp"
#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun::log::Level;
using zun_core::NativeEvent;

using Event = testing::WidgetTest::Event;
using testing::children_of;

constexpr std::uint64_t kNode = (std::uint64_t{3} << 32) | 7;  // version 3, index 7

NativeWidget list_cell_create(RendererContext&, const std::any&, std::uint64_t) {
  return gtk_label_new("a list cell");
}
void ignore_update(RendererContext&, NativeWidget, const std::any&) {}
RendererRecord list_cell_renderer() {
  return {"zun.list_cell", list_cell_create, ignore_update, nullptr, nullptr};
}

bool recorded(std::string_view kind) {
  const std::vector<std::string> kinds = placeholder::missing_renderer_kinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::string label_text(GtkWidget* widget) {
  return GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget)) : "(not a label)";
}

class Widgets : public testing::WidgetTest {
 protected:
  // The widget of a new node, owned by the test.
  GRef<GtkWidget> make(std::string_view kind, std::any props, std::uint64_t node = kNode) {
    return GRef<GtkWidget>::adopt(create_widget(backend_, kind, props, node));
  }

  static constexpr RendererCtor kRenderers[] = {list_cell_renderer};
  GtkBackend backend_{register_renderers({})};
};

// --- the dispatch ---

TEST_F(Widgets, AKindNothingBuildsIsAPlaceholderLabelWarnedOnce) {
  zun::log::Capture capture;
  for (int i = 0; i < 3; ++i) {
    GRef<GtkWidget> w = make("test.unknown.kind", std::any(i));
    EXPECT_EQ(label_text(w.get()), "⟨test.unknown.kind⟩");
    EXPECT_FALSE(g_object_is_floating(w.get()));
  }
  const std::vector<std::string> warnings = capture.messages(Level::Warn, placeholder::kTarget);
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& m) {
                            return m.find("test.unknown.kind") != std::string::npos;
                          }),
            1);

  EXPECT_EQ(label_text(make("zun.list_cell", std::any(1)).get()), "⟨zun.list_cell⟩")
      << "a list cell is never built in place";
  GtkBackend with_cells(register_renderers(kRenderers));
  GRef<GtkWidget> cell =
      GRef<GtkWidget>::adopt(create_widget(with_cells, "zun.list_cell", std::any(1), kNode));
  EXPECT_EQ(label_text(cell.get()), "a list cell") << "its renderer builds it";

  EXPECT_EQ(label_text(make("zun.list_item", std::any(1)).get()), "⟨zun.list_item⟩");
  EXPECT_FALSE(recorded("zun.list_item")) << "a list item with other props is not warned";
}

TEST_F(Widgets, BuiltInKindsWithPropsOfAnotherTypeArePlaceholdersOrGoOnWithDefaults) {
  zun::log::Capture capture;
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
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE((*sr)->paned.get())),
            GTK_ORIENTATION_HORIZONTAL);

  for (const char* pane : {"zun.split_pane", "zun.inspector_pane"}) {
    GRef<GtkWidget> w = make(pane, other);
    const WidgetTable<ChildSlot>& slots = std::string_view(pane) == "zun.split_pane"
                                              ? backend_widget_state().split_pane_slots
                                              : backend_widget_state().inspector_pane_slots;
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
    bool finalized = false;
    GtkWidget* w = create_widget(backend_, kind, props, kNode);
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
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process on its own display";
    Widgets::SetUp();
  }
};

TEST(WidgetsOnOwnDisplay, ASmallTreeShowsItsWidgetsInOrderWithTheirProperties) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "WidgetsInChild.ASmallTreeShowsItsWidgetsInOrderWithTheirProperties"),
            0);
}

TEST_F(WidgetsInChild, ASmallTreeShowsItsWidgetsInOrderWithTheirProperties) {
  constexpr std::uint64_t kColumn = 1, kLabel = 2, kButton = 3, kField = 4, kSlider = 5,
                          kScroll = 6;
  GRef<GtkWidget> column = make("zun.container", std::any(ContainerProps{}), kColumn);
  LabelRecord centred;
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
  double y = 0;
  for (GtkWidget* child : {label.get(), button.get(), field.get(), slider.get(), scroll.get()}) {
    gtk_fixed_put(GTK_FIXED(column.get()), child, 0, y);
    y += 50;
  }
  gtk_widget_set_size_request(scroll.get(), 200, 100);
  GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroll.get()));
  ASSERT_TRUE(GTK_IS_VIEWPORT(content));
  GtkWidget* scrolled_fixed = gtk_viewport_get_child(GTK_VIEWPORT(content));
  ASSERT_TRUE(GTK_IS_FIXED(scrolled_fixed)) << "a scroll view scrolls a fixed layout";
  gtk_widget_set_size_request(scrolled_fixed, 200, 1000);
  show(column.get(), 400, 400);

  const std::vector<GtkWidget*> children = children_of(column.get());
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
  const std::vector<Event> shown = take_events();
  EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](const Event& e) {
    return std::holds_alternative<zun_core::FocusChanged>(e.second);
  })) << "showing the tree reports nothing but where the focus went";

  // The closures send their node's events.
  g_signal_emit_by_name(children[1], "clicked");
  int end = -1;
  gtk_editable_insert_text(GTK_EDITABLE(children[2]), " copy", -1, &end);
  gtk_range_set_value(GTK_RANGE(children[3]), 4.0);
  GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll.get()));
  ASSERT_TRUE(wait_until([&] { return gtk_adjustment_get_upper(vertical) > 900; }));
  gtk_adjustment_set_value(vertical, 120);
  ASSERT_TRUE(wait_until([&] { return events_.size() >= 4; }));
  EXPECT_EQ(take_events(), (std::vector<Event>{{kButton, zun_core::Activated{}},
                                               {kField, zun_core::TextChanged{"draft copy"}},
                                               {kSlider, zun_core::ValueChanged{4.0}},
                                               {kScroll, zun_core::ScrollPosition{120.0, 0.0}}}));
}

// --- content widgets ---

TEST_F(Widgets, ASliderAlwaysGetsARangeAndAStep) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    SliderProps props;
    double lower, upper, step, value;
  };
  const Case cases[] = {
      {"no step: a thousandth of the range", {5.0, 0.0, 10.0}, 0.0, 10.0, 0.01, 5.0},
      {"the step given", {1.0, 0.0, 4.0, 0.5}, 0.0, 4.0, 0.5, 1.0},
      {"an empty range", {5.0, 5.0, 5.0}, 5.0, 5.0, 1e-9, 5.0},
      {"a reversed range starts at its minimum", {3.0, 10.0, 0.0}, 10.0, 10.0, 1e-9, 10.0},
      {"unbounded ends count as 0", {0.0, -kInf, kInf}, 0.0, 0.0, 1e-9, 0.0},
      {"a value that is no number sits at the minimum", {kNaN, 2.0, 2.0}, 2.0, 2.0, 1e-9, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GRef<GtkWidget> w = make("zun.slider", std::any(c.props));
    ASSERT_TRUE(GTK_IS_SCALE(w.get()));
    GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(w.get()));
    EXPECT_EQ(gtk_adjustment_get_lower(a), c.lower);
    EXPECT_EQ(gtk_adjustment_get_upper(a), c.upper);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_step_increment(a), c.step);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.get())), c.value);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(w.get())), GTK_ORIENTATION_HORIZONTAL);
  }
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Widgets, ProgressIsABarWithAFractionElseASpinnerOfItsSize) {
  GRef<GtkWidget> bar = make("zun.progress", std::any(ProgressProps{0.25}));
  ASSERT_TRUE(GTK_IS_PROGRESS_BAR(bar.get()));
  EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar.get())), 0.25);
  EXPECT_FALSE(widget_table_contains(circular_progress().sides, bar.get()));

  struct Case {
    bool spinning, large;
    int side;
  };
  for (Case c : {Case{true, true, 48}, Case{false, false, 24}}) {
    GRef<GtkWidget> spinner =
        make("zun.progress", std::any(ProgressProps{{}, c.spinning, c.large}));
    ASSERT_TRUE(GTK_IS_SPINNER(spinner.get()));
    int w = 0;
    int h = 0;
    gtk_widget_get_size_request(spinner.get(), &w, &h);
    EXPECT_EQ(w, c.side);
    EXPECT_EQ(h, c.side);
    EXPECT_EQ(widget_table_get(circular_progress().sides, spinner.get()),
              static_cast<double>(c.side));
    EXPECT_EQ(gtk_spinner_get_spinning(GTK_SPINNER(spinner.get())), c.spinning);
  }
}

TEST_F(Widgets, AButtonShowsItsCheckedStateStyleAndIcon) {
  ButtonProps checked{"Bold"};
  checked.checked = true;
  GRef<GtkWidget> on = make("zun.button", std::any(checked));
  EXPECT_TRUE(gtk_widget_get_state_flags(on.get()) & GTK_STATE_FLAG_CHECKED);
  ASSERT_TRUE(
      gtk_test_accessible_has_state(GTK_ACCESSIBLE(on.get()), GTK_ACCESSIBLE_STATE_PRESSED));
  char* mismatch = gtk_test_accessible_check_state(
      GTK_ACCESSIBLE(on.get()), GTK_ACCESSIBLE_STATE_PRESSED, GTK_ACCESSIBLE_TRISTATE_TRUE);
  EXPECT_EQ(mismatch, nullptr) << mismatch;
  g_free(mismatch);
  GRef<GtkWidget> off = make("zun.button", std::any(ButtonProps{"Bold"}));
  EXPECT_FALSE(gtk_widget_get_state_flags(off.get()) & GTK_STATE_FLAG_CHECKED);
  EXPECT_FALSE(
      gtk_test_accessible_has_state(GTK_ACCESSIBLE(off.get()), GTK_ACCESSIBLE_STATE_PRESSED))
      << "an unchecked button tells nothing";

  struct Case {
    ButtonStyle style;
    const char* css_class;
  };
  const zun_geometry::Rgba red{1.0, 0.0, 0.0, 1.0};
  for (const Case& c : {Case{{ButtonProminence::Prominent}, "suggested-action"},
                        Case{{ButtonProminence::Flat}, "flat"},
                        Case{{ButtonProminence::Tinted, theme::Color(red)}, "zun-tint-ff0000"}}) {
    ButtonProps props{"Go"};
    props.style = c.style;
    GRef<GtkWidget> w = make("zun.button", std::any(props));
    EXPECT_TRUE(gtk_widget_has_css_class(w.get(), c.css_class)) << c.css_class;
    std::optional<ButtonLook> look = widget_table_get(backend_widget_state().button_looks, w.get());
    ASSERT_TRUE(look);
    EXPECT_EQ(look->style, c.style);
  }

  ButtonProps custom{"Card"};
  custom.custom_content = true;
  custom.enabled = false;
  GRef<GtkWidget> card = make("zun.button", std::any(custom));
  EXPECT_TRUE(gtk_widget_has_css_class(card.get(), "zun-custom-content"));
  EXPECT_FALSE(gtk_widget_get_sensitive(card.get()));

  zun::testing::ScratchDir dir;
  dir.file("star.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                       R"(<rect width="24" height="24" fill="black"/></svg>)");
  zun::testing::ScopedEnv env;
  env.set("ZUN_VECTOR_SVG_ROOT", dir.str());
  ButtonProps icon_only{"Favourite", "star"};
  icon_only.icon_only = true;
  GRef<GtkWidget> star = make("zun.button", std::any(icon_only));
  GtkWidget* child = gtk_button_get_child(GTK_BUTTON(star.get()));
  ASSERT_TRUE(GTK_IS_IMAGE(child));
  EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(child)), 20);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(star.get()), "Favourite");
  GRef<GtkWidget> both = make("zun.button", std::any(ButtonProps{"Favourite", "star"}));
  GtkWidget* box = gtk_button_get_child(GTK_BUTTON(both.get()));
  ASSERT_TRUE(GTK_IS_BOX(box));
  const std::vector<GtkWidget*> parts = children_of(box);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_TRUE(GTK_IS_IMAGE(parts[0]));
  EXPECT_EQ(label_text(parts[1]), "Favourite");
  EXPECT_EQ(gtk_widget_get_tooltip_text(both.get()), nullptr);
}

TEST_F(Widgets, ControlsReportUserChangesAndNotTheBackendsOwn) {
  GRef<GtkWidget> check = make("zun.toggle", std::any(ToggleProps{false, true, true}), 11);
  ASSERT_TRUE(GTK_IS_CHECK_BUTTON(check.get()));
  GRef<GtkWidget> toggle = make("zun.toggle", std::any(ToggleProps{true, false}), 12);
  ASSERT_TRUE(GTK_IS_SWITCH(toggle.get()));
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(toggle.get())));
  EXPECT_FALSE(gtk_widget_get_sensitive(toggle.get()));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(check.get()), TRUE);
  gtk_switch_set_active(GTK_SWITCH(toggle.get()), FALSE);

  GRef<GtkWidget> slider = make("zun.slider", std::any(SliderProps{0.0, 0.0, 1.0}), 13);
  *programmatic_change().slider = true;
  gtk_range_set_value(GTK_RANGE(slider.get()), 0.75);
  *programmatic_change().slider = false;
  gtk_range_set_value(GTK_RANGE(slider.get()), 0.5);

  GRef<GtkWidget> field = make("zun.text_field", std::any(TextFieldProps{"a"}), 14);
  *programmatic_change().text_field = true;
  gtk_editable_set_text(GTK_EDITABLE(field.get()), "set by the framework");
  *programmatic_change().text_field = false;
  g_signal_emit_by_name(field.get(), "activate");

  LabelProps linked{{}, "see docs"};
  linked.runs.push_back(text::TextRun{4, 8, std::string("https://example.org/docs")});
  GRef<GtkWidget> label = make("zun.label", std::any(linked), 15);
  EXPECT_TRUE(gtk_widget_get_can_target(label.get())) << "a text with links takes the pointer";
  gboolean handled = FALSE;
  g_signal_emit_by_name(label.get(), "activate-link", "https://example.org/docs", &handled);
  EXPECT_TRUE(handled) << "the framework opens links";

  EXPECT_EQ(take_events(),
            (std::vector<Event>{{11, zun_core::Toggled{true}},
                                {12, zun_core::Toggled{false}},
                                {13, zun_core::ValueChanged{0.5}},
                                {14, zun_core::Activated{}},
                                {15, zun_core::LinkActivated{"https://example.org/docs"}}}));
}

TEST_F(Widgets, PickersSelectByTheirOptions) {
  GRef<GtkWidget> checks =
      make("zun.picker", std::any(PickerProps{{"a", "b", "c"}, 7, true, 2}), 21);
  ASSERT_TRUE(GTK_IS_BOX(checks.get()));
  const std::vector<GtkWidget*> buttons = children_of(checks.get());
  ASSERT_EQ(buttons.size(), 3u);
  for (GtkWidget* b : buttons)
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(b))) << "nothing chosen yet";
  gtk_check_button_set_active(GTK_CHECK_BUTTON(buttons[1]), TRUE);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(buttons[2]), TRUE);  // grouped: b goes off

  GRef<GtkWidget> toggles = make("zun.picker", std::any(PickerProps{{"x", "y"}, 1, false, 1}), 22);
  EXPECT_TRUE(gtk_widget_has_css_class(toggles.get(), "linked"));
  EXPECT_FALSE(gtk_widget_get_sensitive(toggles.get()));
  const std::vector<GtkWidget*> pair = children_of(toggles.get());
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pair[1]))) << "set without a report";

  GRef<GtkWidget> drop = make("zun.picker", std::any(PickerProps{{"one", "two"}, 0}), 23);
  ASSERT_TRUE(GTK_IS_DROP_DOWN(drop.get()));
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop.get()), 1);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop.get()), GTK_INVALID_LIST_POSITION);
  EXPECT_EQ(widget_table_get(picker_group().nodes, drop.get()), NodeId::from_u64(23));

  EXPECT_EQ(take_events(), (std::vector<Event>{{21, zun_core::Selected{1}},
                                               {21, zun_core::Selected{2}},
                                               {23, zun_core::Selected{1}}}));
}

TEST_F(Widgets, LabelsAndTextFieldsTakeTheirLayoutFromTheirProps) {
  struct LabelCase {
    std::uint8_t alignment;
    GtkJustification justify;
    float xalign;
  };
  for (LabelCase c :
       {LabelCase{0, GTK_JUSTIFY_LEFT, 0.0f}, LabelCase{1, GTK_JUSTIFY_CENTER, 0.5f},
        LabelCase{2, GTK_JUSTIFY_RIGHT, 1.0f}, LabelCase{3, GTK_JUSTIFY_FILL, 0.0f}}) {
    LabelRecord record;
    record.alignment = c.alignment;
    GRef<GtkWidget> w = make("zun.label", std::any(LabelProps{record, "text"}));
    GtkLabel* label = GTK_LABEL(w.get());
    EXPECT_EQ(gtk_label_get_justify(label), c.justify) << int(c.alignment);
    EXPECT_EQ(gtk_label_get_xalign(label), c.xalign) << int(c.alignment);
    EXPECT_EQ(gtk_label_get_yalign(label), 0.0f);
    EXPECT_EQ(gtk_label_get_wrap_mode(label), PANGO_WRAP_WORD_CHAR);
  }
  LabelRecord dim;
  dim.dim = 1;
  dim.selectable = 1;
  GRef<GtkWidget> quiet = make("zun.label", std::any(LabelProps{dim, "quiet"}), 31);
  EXPECT_TRUE(gtk_widget_has_css_class(quiet.get(), "dim-label"));
  std::optional<LabelTextRecord> record = widget_table_get(label_group().records, quiet.get());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text, "quiet");
  EXPECT_EQ(record->label.upgrade().get(), GTK_LABEL(quiet.get()));
  std::optional<SelectableLabel> watched = widget_table_get(label_group().selectable, quiet.get());
  ASSERT_TRUE(watched) << "a selectable label is watched";
  EXPECT_EQ(watched->node, 31u);

  LabelProps styled{{}, "plain bold"};
  text::TextRun bold{6, 10};
  bold.style.weight_class = 6;
  styled.runs.push_back(bold);
  GRef<GtkWidget> rich = make("zun.label", std::any(styled));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rich.get())), "plain bold") << "the runs' text";
  EXPECT_FALSE(gtk_widget_get_can_target(rich.get())) << "no links";

  struct FieldCase {
    TextFieldAlignment alignment;
    float xalign;
  };
  for (FieldCase c :
       {FieldCase{TextFieldAlignment::Start, 0.0f}, FieldCase{TextFieldAlignment::Center, 0.5f},
        FieldCase{TextFieldAlignment::End, 1.0f}}) {
    TextFieldProps props{"x"};
    props.alignment = c.alignment;
    props.frameless = c.alignment == TextFieldAlignment::End;
    GRef<GtkWidget> w = make("zun.text_field", std::any(props));
    EXPECT_EQ(gtk_entry_get_alignment(GTK_ENTRY(w.get())), c.xalign);
    EXPECT_EQ(gtk_entry_get_has_frame(GTK_ENTRY(w.get())), !props.frameless);
  }
}

// --- containers ---

TEST_F(Widgets, ContainersDrawTheirSurface) {
  ContainerProps card{ContainerSurface::Card};
  GRef<GtkWidget> c = make("zun.container", std::any(card));
  EXPECT_TRUE(is_zun_fixed(c.get()));
  EXPECT_TRUE(gtk_widget_has_css_class(c.get(), "card"));

  ContainerProps background{ContainerSurface::Background};
  background.style.corner_radius = 8.0;
  GRef<GtkWidget> b = make("zun.container", std::any(background));
  EXPECT_TRUE(gtk_widget_has_css_class(b.get(), "background"));
  std::optional<SurfaceEntry> rounded =
      widget_table_get(backend_widget_state().surface_styles, b.get());
  ASSERT_TRUE(rounded) << "a rounded background gets a style sheet of its own";
  EXPECT_EQ(rounded->style.corner_radius, 8.0);
  EXPECT_EQ(rounded->style.corner_mask, kAllCorners);
  EXPECT_FALSE(rounded->style.background) << "the window background stays the theme's";
  EXPECT_EQ(gtk_widget_get_overflow(b.get()), GTK_OVERFLOW_HIDDEN);
  EXPECT_TRUE(gtk_widget_has_css_class(
      b.get(),
      ("zun-surface-" + std::to_string(reinterpret_cast<std::uintptr_t>(b.get()))).c_str()));

  const theme::Color black(zun_geometry::Rgba{0.0, 0.0, 0.0, 0.5});
  struct Case {
    const char* name;
    SurfaceStyle style;
    std::optional<bool> mark;
    std::optional<GtkOverflow> overflow;  // none: left as a plain container's
  };
  SurfaceStyle shadowed;
  shadowed.shadow = SurfaceShadow{black, 6.0, 0.0, 2.0};
  shadowed.corner_radius = 4.0;
  SurfaceStyle clipped;
  clipped.clip = true;
  SurfaceStyle filled;
  filled.background = paint::Paint(black);
  filled.border = SurfaceBorder{black, 1.0};
  const Case cases[] = {
      {"a shadow shows outside", shadowed, true, GTK_OVERFLOW_VISIBLE},
      {"clipping", clipped, std::nullopt, GTK_OVERFLOW_HIDDEN},
      {"neither", filled, false, std::nullopt},
  };
  GRef<GtkWidget> plain = make("zun.container", std::any(ContainerProps{}));
  EXPECT_FALSE(widget_table_contains(backend_widget_state().surface_styles, plain.get()))
      << "no surface, no style sheet";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GRef<GtkWidget> w =
        make("zun.container", std::any(ContainerProps{ContainerSurface::Custom, k.style}));
    EXPECT_EQ(widget_table_get(backend_widget_state().overflow_visible, w.get()), k.mark);
    EXPECT_EQ(gtk_widget_get_overflow(w.get()),
              k.overflow.value_or(gtk_widget_get_overflow(plain.get())));
    std::optional<SurfaceEntry> entry =
        widget_table_get(backend_widget_state().surface_styles, w.get());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->style, k.style);
    EXPECT_TRUE(entry->self_drawn) << "a container draws its own border";
  }
}

TEST_F(Widgets, PagesCoversAndPanesAreRegisteredWithTheirNode) {
  GRef<GtkWidget> page =
      make("zun.nav_page", std::any(NavPageProps{"Inbox", ColumnSlot::Sidebar}), 41);
  ASSERT_TRUE(GTK_IS_FIXED(page.get()));
  EXPECT_EQ(widget_table_get(nav_page_group().roots, page.get()), NodeId::from_u64(41));
  EXPECT_EQ(widget_table_get(nav_page_group().titles, page.get()), std::string("Inbox"));
  EXPECT_EQ(widget_table_get(nav_page_group().column_slots, page.get()), ColumnSlot::Sidebar);

  struct CoverCase {
    CoverProps props;
    bool half, sheet;
  };
  for (CoverCase c :
       {CoverCase{{false, CoverDetent::Half, false}, true, false},
        CoverCase{{true, CoverDetent::Half, true}, true, false},
        CoverCase{{true, CoverDetent::Full, false}, false, true},
        CoverCase{{false, CoverDetent::Full, true}, false, true}, CoverCase{{}, false, false}}) {
    GRef<GtkWidget> cover = make("zun.cover", std::any(c.props), 42);
    EXPECT_FALSE(gtk_widget_get_visible(cover.get()));
    EXPECT_EQ(widget_table_get(backend_widget_state().fixed_layout_nodes, cover.get()),
              NodeId::from_u64(42));
    EXPECT_EQ(widget_table_contains(cover_group().half_height, cover.get()), c.half);
    EXPECT_EQ(widget_table_contains(cover_group().sheets, cover.get()), c.sheet);
  }

  GRef<GtkWidget> split_pane = make("zun.split_pane", std::any(SplitPaneProps{1}), 43);
  EXPECT_EQ(widget_table_get(backend_widget_state().split_pane_slots, split_pane.get()),
            (ChildSlot{43, 1}));
  GRef<GtkWidget> inspector_pane = make("zun.inspector_pane", std::any(InspectorPaneProps{1}), 44);
  EXPECT_EQ(widget_table_get(backend_widget_state().inspector_pane_slots, inspector_pane.get()),
            (ChildSlot{44, 1}));
}

// The last size each node was sent, from the events.
std::map<std::uint64_t, zun_core::SizeChanged> last_sizes(const std::vector<Event>& events) {
  std::map<std::uint64_t, zun_core::SizeChanged> out;
  for (const auto& [node, event] : events) {
    if (const auto* size = std::get_if<zun_core::SizeChanged>(&event)) out[node] = *size;
  }
  return out;
}

zun_core::SizeChanged size_of(GtkWidget* widget) {
  return {static_cast<double>(gtk_widget_get_width(widget)),
          static_cast<double>(gtk_widget_get_height(widget))};
}

TEST_F(Widgets, ASplitPlacesItsDividerAtItsFractionAndReportsTheRatio) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (auto [given, stored] : {std::pair{1.7, 1.0}, std::pair{-0.2, 0.0}, std::pair{kNaN, 0.5}}) {
    GRef<GtkWidget> w = make("zun.split", std::any(SplitProps{given}));
    EXPECT_EQ(widget_table_get(backend_widget_state().split_records, w.get()).value()->fraction,
              stored)
        << given;
  }
  GRef<GtkWidget> vertical =
      make("zun.split", std::any(SplitProps{0.5, 120.0, Orientation::Vertical}));
  const SplitRecord& column =
      *widget_table_get(backend_widget_state().split_records, vertical.get()).value();
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(column.paned.get())),
            GTK_ORIENTATION_VERTICAL);
  for (const GRef<GtkWidget>& place : column.places) {
    int w = 0;
    int h = 0;
    gtk_widget_get_size_request(place.get(), &w, &h);
    EXPECT_EQ(std::pair(w, h), std::pair(-1, 120)) << "each place keeps its least extent";
  }

  GRef<GtkWidget> split = make("zun.split", std::any(SplitProps{0.25}), 50);
  SplitRecord& record =
      *widget_table_get(backend_widget_state().split_records, split.get()).value();
  record.children = {{51, 0, {}}, {52, 1, {}}};
  show(split.get(), 401, 300);
  ASSERT_TRUE(wait_until([&] { return record.position_applied; }));
  const int width = gtk_widget_get_width(split.get());
  EXPECT_EQ(gtk_paned_get_position(record.paned.get()), std::lround((width - 1) * 0.25));
  ASSERT_TRUE(wait_until([&] {
    const auto sizes = last_sizes(events_);
    return sizes.contains(51) && sizes.contains(52) &&
           sizes.at(51) == size_of(record.places[0].get()) &&
           sizes.at(52) == size_of(record.places[1].get());
  })) << "each place's children are told its size";
  EXPECT_TRUE(std::none_of(events_.begin(), events_.end(), [](const Event& e) {
    return e.first == 50;
  })) << "placing the divider itself is not reported";

  take_events();
  gtk_paned_set_position(record.paned.get(), width / 2);
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{50, zun_core::ValueChanged{(width / 2) / double(width - 1)}}}));
}

TEST_F(Widgets, AnInspectorKeepsItsWidthAndTellsEachChildItsSize) {
  struct WidthCase {
    double width;
    int request;
  };
  for (WidthCase c : {WidthCase{100.0, 100}, WidthCase{280.0, 160}, WidthCase{-5.0, 160}}) {
    GRef<GtkWidget> w = make("zun.inspector", std::any(InspectorProps{c.width, false}));
    const InspectorRecord& r =
        *widget_table_get(backend_widget_state().inspector_records, w.get()).value();
    int request = 0;
    gtk_widget_get_size_request(r.places[1].get(), &request, nullptr);
    EXPECT_EQ(request, c.request) << c.width;
    EXPECT_FALSE(gtk_widget_get_visible(r.places[1].get())) << "hidden";
    EXPECT_EQ(gtk_paned_get_end_child(r.paned.get()), r.places[1].get()) << "trailing";
  }
  GRef<GtkWidget> leading = make("zun.inspector", std::any(InspectorProps{200.0, true, true}));
  const InspectorRecord& left =
      *widget_table_get(backend_widget_state().inspector_records, leading.get()).value();
  EXPECT_EQ(gtk_paned_get_start_child(left.paned.get()), left.places[1].get());
  EXPECT_EQ(gtk_paned_get_position(left.paned.get()), 200) << "placed at once";

  GRef<GtkWidget> inspector = make("zun.inspector", std::any(InspectorProps{200.0, true}), 60);
  InspectorRecord& record =
      *widget_table_get(backend_widget_state().inspector_records, inspector.get()).value();
  record.children = {{61, 0, {}}, {62, 1, {}}};
  show(inspector.get(), 501, 300);
  ASSERT_TRUE(wait_until([&] { return record.position_applied; }));
  const int width = gtk_widget_get_width(inspector.get());
  const int height = gtk_widget_get_height(inspector.get());
  EXPECT_EQ(gtk_paned_get_position(record.paned.get()), width - 1 - 200) << "200 from the end";
  ASSERT_TRUE(wait_until([&] {
    const auto sizes = last_sizes(events_);
    const double pane = gtk_widget_get_width(record.places[1].get());
    return sizes.contains(61) && sizes.contains(62) &&
           sizes.at(62) == zun_core::SizeChanged{pane, double(height)} &&
           sizes.at(61) == zun_core::SizeChanged{width - (pane + 1), double(height)};
  }));
}

TEST_F(Widgets, AListItemRowShowsWhatItHasAndSaysItAsOneLabel) {
  struct Case {
    ListItemProps props;
    const char* accessible;
  };
  const Case cases[] = {
      {{"Title"}, "Title"},
      {{"Title", "", "3"}, "Title, 3"},
      {{"", "Sub", "3"}, "Sub, 3"},
      {{"Title", "Sub", "3", std::string("missing-icon"), std::nullopt, true}, "Title, Sub, 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accessible);
    GRef<GtkWidget> row = make("zun.list_item", std::any(c.props));
    ASSERT_TRUE(GTK_IS_BOX(row.get()));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(row.get())), 12);
    char* mismatch = gtk_test_accessible_check_property(
        GTK_ACCESSIBLE(row.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, c.accessible);
    EXPECT_EQ(mismatch, nullptr) << mismatch;
    g_free(mismatch);
    const std::vector<GtkWidget*> parts = children_of(row.get());
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(gtk_widget_get_visible(parts[0]), c.props.icon.has_value()) << "icon box";
    const std::vector<GtkWidget*> texts = children_of(parts[1]);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(label_text(texts[0]), c.props.title);
    EXPECT_EQ(gtk_widget_get_visible(texts[1]), !c.props.subtitle.empty());
    EXPECT_TRUE(gtk_widget_has_css_class(texts[1], "caption"));
    EXPECT_EQ(label_text(parts[2]), c.props.detail);
    EXPECT_EQ(gtk_widget_get_visible(parts[2]), !c.props.detail.empty());
    EXPECT_TRUE(gtk_widget_has_css_class(parts[3], "accent"));
    EXPECT_EQ(gtk_widget_get_visible(parts[3]), c.props.selected) << "the check mark";
    EXPECT_EQ(widget_table_get(list_item_rows().records, row.get()), c.props);
  }
}

TEST_F(Widgets, CanvasesAndPicturesAreSetUpForTheirContent) {
  GRef<GtkWidget> canvas = make("zun.canvas", std::any(CanvasProps{}), 71);
  ASSERT_TRUE(is_zun_canvas(canvas.get()));
  const HitTestState* hit = input::hit_test_state(canvas.get());
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->targetable);
  EXPECT_EQ(hit->node, 71u);
  EXPECT_TRUE(gtk_widget_get_focusable(canvas.get()));
  EXPECT_TRUE(gtk_widget_has_css_class(canvas.get(), "zun-focusable"));

  zun::testing::ScratchDir dir;
  GRef<GdkPixbuf> pixbuf =
      GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4));
  gdk_pixbuf_fill(pixbuf.get(), 0x000000ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), (dir / "dot.png").c_str(), "png", nullptr, nullptr));
  zun::testing::ScopedEnv env;
  env.set("ZUN_IMAGE_ROOT", dir.str());
  ImageProps props{"dot", theme::Color(zun_geometry::Rgba{1.0, 0.0, 0.0, 1.0})};
  props.fit = ImageFit::Cover;
  GRef<GtkWidget> picture = make("zun.image", std::any(props));
  ASSERT_TRUE(GTK_IS_PICTURE(picture.get()));
  EXPECT_FALSE(gtk_widget_get_can_target(picture.get()));
  EXPECT_EQ(gtk_picture_get_content_fit(GTK_PICTURE(picture.get())), GTK_CONTENT_FIT_COVER);
  std::optional<ImageContent> content =
      widget_table_get(backend_widget_state().image_contents, picture.get());
  ASSERT_TRUE(content);
  EXPECT_EQ(content->source, "dot");
  EXPECT_EQ(content->picture.upgrade().get(), GTK_PICTURE(picture.get()));
  GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(picture.get()));
  ASSERT_TRUE(GDK_IS_TEXTURE(shown));
  guchar pixel[4 * 16];
  gdk_texture_download(GDK_TEXTURE(shown), pixel, 16);
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
            (std::vector<int>{0, 0, 255, 255}))
      << "black in the red tint (B, G, R, A)";
}

}  // namespace
}  // namespace zun_toolkit_gtk
