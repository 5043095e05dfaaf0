// Text measurement and fonts: the intrinsic sizes of leaf widgets, labels laid out with Pango
// the way they are shown, label attributes and styled-run markup, font metrics and families.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <pango/pangocairo.h>

#include <gtest/gtest.h>

#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/text_measure.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "gtk_fixture.hpp"
#include "widgets_internal.hpp"

namespace zun_toolkit_gtk {
namespace {

using testing::GtkTest;
using zun_core::tree::Size;
using zun_core::tree::SizeProposal;
using Style = zun_spec::LabelUpdate::Style;

// Checks measured sizes, label styling and font data against known numbers or against Pango's own
// answers. The fixture fixes the resolution, builds labels whose table record and widget agree,
// and passes its registry to measure_label. Boxes with a known content size stand in for other
// widgets, so a result can be told apart from the natural size. The font tests at the end work
// without the fixture, and one of them registers a fake Pango face to control weight, slant and
// name.
class Measure : public GtkTest {
 protected:
  // The setting counts in 1024ths of a dot per inch. A point is then 96/72 pixels, so 7.5 points
  // make 10 pixels, and the pixel values expected in the tests rest on this.
  void SetUp() override {
    // 96 dpi, so that point sizes give known pixel sizes.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 96 * 1024, nullptr);
  }

  // A label as widget creation makes it, then given the text style.
  GRef<GtkWidget> label(const std::string& text, const zun_spec::LabelRecord& record = {},
                        const Style& style = Style{6},
                        std::vector<zun_spec::text::TextRun> runs = {}) {
    zun_spec::LabelProps props{record, text, std::move(runs)};
    GRef<GtkWidget> widget = GRef<GtkWidget>::adopt(widgets::create_label(props, 1));
    // The style is not part of the creation props, so the record that create_label stored is
    // copied, changed, written back and shown again. Table and widget must both be updated, or the
    // label would be measured with one style and drawn with another.
    LabelTextRecord r = *zun_spec::widget_table_get(label_group().records, widget.get());
    r.style = style;
    zun_spec::widget_table_insert(label_group().records, widget.get(), r);
    widgets::show_label_record(GTK_LABEL(widget.get()), r);
    return widget;
  }

  Size measure(GtkWidget* widget, std::string_view kind, SizeProposal proposal = {}) {
    return measure_label(registry_, widget, kind, proposal);
  }

  // Empty unless a test fills it, so the other tests measure with no registered renderer.
  zun_spec::RendererRegistry registry_;
};

// A box whose content asks for exactly that natural size.
GRef<GtkWidget> sized_box(int width, int height) {
  GRef<GtkWidget> box = GRef<GtkWidget>::adopt(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  // The request sits on the inner box, so the outer widget's own size request stays free for a
  // test to set without changing the content size.
  gtk_widget_set_size_request(content, width, height);
  gtk_box_append(GTK_BOX(box.get()), content);
  return box;
}

TEST_F(Measure, BuiltInKindsFollowTheirRules) {
  GRef<GtkWidget> small = sized_box(40, 10);
  GRef<GtkWidget> large = sized_box(90, 30);
  // The small box is below the picker's minimum and becomes 60 x 22, while the large one keeps its
  // 90 x 30. A divider takes the proposed width but stays 1 high even when 5 is proposed. The text
  // field combines the proposed width of 250 with its natural height of 30, and an unknown kind
  // falls back to the natural 40 x 10.
  struct Case {
    GtkWidget* widget;
    const char* kind;
    SizeProposal proposal;
    Size size;
  } cases[] = {
      {small.get(), "zun.picker", {}, {60, 22}},
      {large.get(), "zun.picker", {}, {90, 30}},
      {small.get(), "zun.divider", {}, {0, 1}},
      {small.get(), "zun.divider", {300.0, 5.0}, {300, 1}},
      {small.get(), "zun.list", {}, {0, 0}},
      {small.get(), "zun.canvas", {120.0, 80.0}, {120, 80}},
      {small.get(), "zun.slider", {}, {180, 24}},
      {large.get(), "zun.text_field", {250.0, {}}, {250, 30}},
      {small.get(), "zun.progress", {}, {180, 10}},
      {small.get(), "zun.nav_menu", {}, {220, 8}},  // no menu record: no items
      {small.get(), "zun.unknown", {}, {40, 10}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(measure(c.widget, c.kind, c.proposal), c.size) << c.kind;
}

// A piece kind measures through its renderer when the renderer has a measure operation, and
// as its widget's natural size when it has none.
TEST_F(Measure, PieceKindsAskTheirRenderer) {
  // The create and update operations are stubs, because the widget being measured is the test's
  // own box.
  static constexpr zun_spec::RendererCtor kTable[] = {
      [] {
        zun_spec::RendererRecord record;
        record.kind = "test.measured";
        record.create = [](zun_spec::RendererContext&, const std::any&, std::uint64_t) {
          return zun_spec::NativeWidget{};
        };
        record.update = [](zun_spec::RendererContext&, zun_spec::NativeWidget, const std::any&) {};
        record.measure = [](zun_spec::RendererContext&, zun_spec::NativeWidget,
                            const zun_spec::SizeProposal& proposal) {
          // Returns the proposed width, or 12 when none is given, so the test sees whether the
          // proposal arrived. Neither 12 nor 34 matches the 40 x 10 box, which rules out a
          // fallback to the natural size.
          return zun_spec::PieceSize{proposal.width.value_or(12.0), 34.0};
        };
        return record;
      },
      [] {
        zun_spec::RendererRecord record;
        record.kind = "test.unmeasured";
        record.create = [](zun_spec::RendererContext&, const std::any&, std::uint64_t) {
          return zun_spec::NativeWidget{};
        };
        record.update = [](zun_spec::RendererContext&, zun_spec::NativeWidget, const std::any&) {};
        return record;
      },
  };
  registry_ = zun_spec::register_renderers(kTable);
  GRef<GtkWidget> widget = sized_box(40, 10);
  EXPECT_EQ(measure(widget.get(), "test.measured"), (Size{12, 34}));
  EXPECT_EQ(measure(widget.get(), "test.measured", {70.0, {}}), (Size{70, 34}));
  EXPECT_EQ(measure(widget.get(), "test.unmeasured"), (Size{40, 10}));
}

TEST_F(Measure, NavMenusCountTheirItemsAndListItemsIgnoreTheirPlacedSize) {
  GRef<GtkWidget> menu = sized_box(10, 10);
  auto record = std::make_shared<NavMenuRecord>();
  // Five items give 188, which is 8 + 5 x 36; the same 8 is the whole height of the menu without a
  // record in the kinds test. A full proposal replaces both numbers.
  record->item_count = 5;
  zun_spec::widget_table_insert(nav_container_group().menus, menu.get(), record);
  EXPECT_EQ(measure(menu.get(), "zun.nav_menu"), (Size{220, 188}));
  EXPECT_EQ(measure(menu.get(), "zun.nav_menu", {100.0, 50.0}), (Size{100, 50}));

  // A row placed at 300 x 200 earlier still measures its content, and keeps its placed size.
  GRef<GtkWidget> row = sized_box(10, 10);
  // An explicit request normally raises what GTK reports for a widget, so measuring the row
  // directly would give at least 300 x 200. The result must come from the 10 x 10 content instead:
  // the width follows the proposal of 250 and the height is raised to 44.
  gtk_widget_set_size_request(row.get(), 300, 200);
  const Size size = measure(row.get(), "zun.list_item", {250.0, {}});
  EXPECT_EQ(size.width, 250);
  EXPECT_EQ(size.height, 44) << "a one-line row is at least 44 high";
  int width = 0, height = 0;
  // Reads the request back, since a measurement that set it aside and did not restore it would
  // lose the row's placement.
  gtk_widget_get_size_request(row.get(), &width, &height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
}

TEST_F(Measure, ALineLimitMeasuresToTheBottomOfTheLastShownLine) {
  zun_spec::LabelRecord limited;
  limited.max_lines = 2;
  // The temporary reference lives until the end of the full expression, so the label is still
  // alive while it is measured.
  const Size two = measure(label("a\nb").get(), "zun.label");
  const Size five = measure(label("a\nb\nc\nd\ne").get(), "zun.label");
  const Size cut = measure(label("a\nb\nc\nd\ne", limited).get(), "zun.label");
  EXPECT_GT(five.height, two.height);
  // Five lines cut to two must be as high as a text that has only two, with no space left for the
  // hidden lines.
  EXPECT_EQ(cut.height, two.height);

  // Not wrapping: one line, ellipsized to the proposal.
  zun_spec::LabelRecord single;
  single.truncation = 1;
  // 200 letters without a space are far wider than 50 pixels, so the text has to be ellipsized to
  // reach that width and still be one line high.
  const std::string long_text(200, 'x');
  const Size one = measure(label(long_text, single).get(), "zun.label", {50.0, {}});
  EXPECT_EQ(one.width, 50);
  EXPECT_EQ(one.height, measure(label("x").get(), "zun.label").height);
}

TEST_F(Measure, WrappingTextTakesTheProposalWidth) {
  const std::string text = "the quick brown fox jumps over the lazy dog again and again";
  GRef<GtkWidget> widget = label(text);
  const Size free = measure(widget.get(), "zun.label");
  // A third of the unwrapped width forces line breaks. Lines break between words and may end short
  // of the limit, so the width is checked as an upper bound, rounded up to a whole pixel.
  const Size narrow = measure(widget.get(), "zun.label", {free.width / 3, {}});
  EXPECT_LE(narrow.width, std::ceil(free.width / 3));
  EXPECT_GT(narrow.height, free.height);
}

TEST_F(Measure, LinksMeasureAsTheirText) {
  // Bytes 4 to 9, end excluded, cover the word "quick". Both labels have a run over the same
  // range, so the link target is the only difference between them and must not add to the size.
  zun_spec::text::TextRun linked{4, 9, std::string("https://example.org/a/long/target"), {}};
  zun_spec::text::TextRun plain{4, 9, std::nullopt, {}};
  const Size with_link =
      measure(label("see quick text", {}, Style{6}, {linked}).get(), "zun.label");
  const Size without = measure(label("see quick text", {}, Style{6}, {plain}).get(), "zun.label");
  EXPECT_EQ(with_link, without);
  EXPECT_GT(with_link.width, 0);
}

TEST_F(Measure, LetterSpacingWidensByItsLastGap) {
  Style spaced{11};
  spaced.custom_size = 7.5;  // 10 pixels at 96 dpi
  // Half of the 10 pixel font size, so each gap is 5 pixels.
  spaced.letter_spacing = 0.5;
  GRef<GtkWidget> widget = label("abc", {}, spaced);
  PangoLayout* layout = pango_layout_new(gtk_widget_get_pango_context(widget.get()));
  pango_layout_set_text(layout, "abc", -1);
  // The reference layout uses the label's own attributes and font context, so the two widths can
  // differ only in how the spacing is counted. The measured width is expected to be one gap, 5
  // pixels, wider than Pango's.
  pango_layout_set_attributes(layout, gtk_label_get_attributes(GTK_LABEL(widget.get())));
  int pango_width = 0;
  pango_layout_get_pixel_size(layout, &pango_width, nullptr);
  g_object_unref(layout);
  EXPECT_EQ(measure(widget.get(), "zun.label").width, pango_width + 5);
}

TEST_F(Measure, ABaselineIsReportedForTextKindsOnly) {
  GRef<GtkWidget> widget = label("text");
  EXPECT_TRUE(has_baseline_at_width(widget.get(), "zun.label", 100));
  EXPECT_FALSE(has_baseline_at_width(widget.get(), "zun.label", 0));
  EXPECT_FALSE(has_baseline_at_width(widget.get(), "zun.divider", 100));
  GRef<GtkWidget> box = sized_box(10, 10);
  // The kind alone does not decide: the box is passed as a label and still has no baseline.
  EXPECT_FALSE(has_baseline_at_width(box.get(), "zun.label", 100)) << "a box has no baseline";
}

TEST_F(Measure, StyleSizesAndWeights) {
  const Style headline{4};
  EXPECT_EQ(label_pango_size(headline), 13 * PANGO_SCALE);
  EXPECT_EQ(label_pango_weight(headline), PANGO_WEIGHT_SEMIBOLD);
  // 13 points at 96 dpi are 13 x 96 / 72 = 17.333 pixels.
  EXPECT_NEAR(label_pixel_size(headline), 17.333, 0.001);
  // Weight classes are not in order of weight: 0 gives 200 and 1 gives 100, so the weight cannot
  // be computed from the class number by a fixed step. An unset class, or one out of range such as
  // 200, leaves the style's own weight, here 400 for style 6 and 600 for style 4.
  struct Case {
    std::uint8_t style;
    std::uint8_t weight_class;
    int weight;
  } cases[] = {{6, zun_spec::kWeightUnset, 400},
               {4, 6, 700},
               {6, 0, 200},
               {6, 1, 100},
               {6, 7, 900},
               {6, 8, 1000},
               {4, 200, 600}};
  for (const Case& c : cases) {
    Style style{c.style};
    style.weight_class = c.weight_class;
    EXPECT_EQ(label_pango_weight(style), c.weight) << int(c.weight_class);
  }
  Style scaled{11};
  // 0.2 points scaled by 2 are 0.4, which is raised to one point, or PANGO_SCALE units.
  scaled.custom_size = 0.2;
  scaled.scale = 2.0;
  EXPECT_EQ(label_pango_size(scaled), PANGO_SCALE) << "at least one point";
}

// The markup of a label with a styled run, for one style and colour.
std::string markup(const Style& style, zun_geometry::Rgba color = {0, 0, 0, 0}) {
  LabelTextRecord record;
  record.text = "ab";
  // The run covers only the "a", and its presence is what makes this a label shown through markup.
  record.runs = {zun_spec::text::TextRun{0, 1, std::nullopt, {}}};
  record.style = style;
  record.record.color = color;
  return label_markup(record);
}

TEST_F(Measure, StyledRunMarkupWritesTheStyle) {
  Style ten{11};
  ten.custom_size = 7.5;  // 10 pixels
  Style tall = ten;
  tall.line_height = 0.05;
  Style flat = ten;
  flat.line_height = 0.0;
  Style spaced = ten;
  spaced.letter_spacing = 0.5;
  Style fancy{6};
  fancy.monospace = true;
  fancy.italic = true;
  fancy.flags = Style::kFeatureTabularFigures | Style::kFeatureOldStyleFigures;
  // Lengths are in Pango units of 1024 per pixel: a letter spacing of 0.5 at 10 pixels is 5 x 1024
  // = 5120, and the tiny line height comes out as one whole pixel. A line height of zero writes no
  // attribute. The size is in 1024ths of a point, so 13 points are 13312. The fancy span closes
  // right after its features, which also shows that a colour with zero alpha writes no foreground.
  // An alpha of 0.5 is 0.5 x 65535 cut to 32767, and full alpha is left out.
  struct Case {
    std::string markup;
    std::string part;
    bool present;
  } cases[] = {
      {markup(tall), " line_height=\"1024\"", true},
      {markup(flat), "line_height", false},
      {markup(spaced), " letter_spacing=\"5120\"", true},
      {markup(ten), "letter_spacing", false},
      {markup(fancy),
       "<span font_family=\"monospace\" size=\"13312\" weight=\"400\" "
       "style=\"italic\" font_features=\"tnum 1, onum 1\">",
       true},
      {markup(ten, {1, 0, 0, 0.5}), " foreground=\"#ff0000\" alpha=\"32767\"", true},
      {markup(ten, {1, 0, 0, 1}), "alpha", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.markup.find(c.part) != std::string::npos, c.present) << c.markup << " / " << c.part;
}

TEST_F(Measure, PlainLabelsGetTheSameAttributes) {
  Style style{11};
  style.custom_size = 7.5;
  style.line_height = 0.05;
  style.italic = true;
  style.weight_class = 6;
  style.flags = Style::kFeatureSmallCaps;
  // Without runs the style reaches the label as a Pango attribute list instead of markup, and the
  // values must match those of the markup: 7.5 points are 7680 units and weight class 6 is bold.
  GRef<GtkWidget> widget = label("text", {}, style);
  PangoAttrList* attributes = gtk_label_get_attributes(GTK_LABEL(widget.get()));
  ASSERT_NE(attributes, nullptr);
  gchar* text = pango_attr_list_to_string(attributes);
  // The list's text form is allocated for the caller, so it is copied before being freed.
  const std::string listed(text);
  g_free(text);
  for (const char* part : {"weight bold", "style italic", "font-features \"smcp 1\"",
                           "absolute-line-height 1024", "size 7680"})
    EXPECT_NE(listed.find(part), std::string::npos) << listed << " / " << part;
}

TEST_F(Measure, FamiliesWithMarkupCharactersStillShowTheirText) {
  // In a markup attribute a raw quote would end the value early, and a raw ampersand or angle
  // bracket would make the markup invalid. The styled label takes the markup path and the plain
  // one the attribute path, so each name is tried on both.
  for (const char* family : {"A \"quoted\" face", "Fish & Chips", "<b>"}) {
    Style style{12};
    style.custom_size = 12;
    style.font_family = family;
    GRef<GtkWidget> styled =
        label("shown", {}, style, {zun_spec::text::TextRun{0, 5, std::nullopt, {}}});
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(styled.get())), "shown") << family;
    GRef<GtkWidget> plain = label("plain", {}, style);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(plain.get())), "plain") << family;
    EXPECT_GT(measure(styled.get(), "zun.label").width, 0) << family;
  }
}

TEST_F(Measure, AMissingLabelRecordMeasuresAsWrappingText) {
  // Made directly with GTK and not through create_label, so the table has no entry for this widget
  // and measuring has to manage without one.
  GRef<GtkWidget> widget = GRef<GtkWidget>::adopt(gtk_label_new("a few words to wrap here"));
  const Size free = measure(widget.get(), "zun.label");
  EXPECT_GT(free.width, 0);
  EXPECT_GT(measure(widget.get(), "zun.label", {free.width / 2, {}}).height, free.height);
}

TEST(FontMetrics, CapHeightIsTheLetterHsInkAboveItsBaseline) {
  zun_core::tree::FontRequest request;
  request.pixel_size = 20;
  request.text = "Hello, world";
  const zun_core::tree::FontMetrics metrics = font_metrics(request);
  request.text = "H";
  const zun_core::tree::FontMetrics letter = font_metrics(request);
  EXPECT_GT(metrics.width, letter.width);
  EXPECT_GT(metrics.baseline, 0);
  // The ink's y is its top edge, measured downwards from the same origin as the baseline, so the
  // difference is the height of the H above the baseline.
  EXPECT_DOUBLE_EQ(letter.cap_height, letter.baseline - letter.ink.y);
  EXPECT_DOUBLE_EQ(metrics.cap_height, letter.cap_height) << "the font's, whatever the text";
  // The default font differs between machines, so the height is only held to a plausible range for
  // a 20 pixel font.
  EXPECT_GT(metrics.cap_height, 5);
  EXPECT_LT(metrics.cap_height, 20);

  request.pixel_size = 40;
  // Doubling the pixel size should about double the height; the factor of 1.5 leaves room for
  // rounding and hinting.
  EXPECT_GT(font_metrics(request).cap_height, 1.5 * letter.cap_height);
}

TEST(FontFamilies, TheDefaultFontMapsFamiliesAreListed) {
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i)
    expected.push_back(pango_font_family_get_name(families[i]));
  // Only the array belongs to the caller. The families belong to the font map and must not be
  // freed.
  g_free(families);
  // Pango promises no order, while list_font_families is expected to return the names sorted.
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(list_font_families(), expected);
  for (const FontFamilyEntry& family : font_families())
    EXPECT_FALSE(family.faces.empty()) << family.name;
}

// A font face with a description and a name given by the test.
struct FakeFace {
  PangoFontFace parent;
};
// GObject needs the parent structure as the first member, here and in the instance, so that
// pointers can be cast to the parent type.
struct FakeFaceClass {
  PangoFontFaceClass parent_class;
};
// The face's virtual functions receive no user data, so the current case hands over its
// description and name through these two globals. Both must be set before the face is queried.
PangoFontDescription* fake_description = nullptr;
const char* fake_name = "";

GType fake_face_type() {
  // A type name can be registered only once per process, so the static local registers it on the
  // first call and later cases reuse the type.
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(FakeFaceClass);
    info.class_init = [](gpointer klass, gpointer) {
      auto* face = PANGO_FONT_FACE_CLASS(klass);
      // The caller of describe owns and frees the result, so it gets a copy. The face name is only
      // borrowed and is returned as it is.
      face->describe = [](PangoFontFace*) { return pango_font_description_copy(fake_description); };
      face->get_face_name = [](PangoFontFace*) { return fake_name; };
    };
    info.instance_size = sizeof(FakeFace);
    return g_type_register_static(PANGO_TYPE_FONT_FACE, "ZunTestFakeFace", &info,
                                  static_cast<GTypeFlags>(0));
  }();
  return type;
}

TEST(FontFamilies, FaceEntriesTakeWeightSlantAndAName) {
  // A name given by the face wins; an empty one is built from weight and slant, and both italic
  // and oblique read as "Italic". Weights between the named steps are grouped: semilight and book
  // count as Regular, class 3. A weight of 50, below Pango's lightest named weight, still gets
  // class 0. Bold is class 6, the same number that gives 700 in the label styles.
  struct Case {
    int weight;
    PangoStyle style;
    const char* name;
    FontFaceEntry entry;
  } cases[] = {
      {PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC, "", {"Bold Italic", true, 6}},
      {PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL, "Strong", {"Strong", false, 6}},
      {PANGO_WEIGHT_LIGHT, PANGO_STYLE_OBLIQUE, "", {"Light Italic", true, 2}},
      {PANGO_WEIGHT_SEMILIGHT, PANGO_STYLE_NORMAL, "", {"Regular", false, 3}},
      {PANGO_WEIGHT_BOOK, PANGO_STYLE_NORMAL, "", {"Regular", false, 3}},
      {PANGO_WEIGHT_ULTRAHEAVY, PANGO_STYLE_NORMAL, "", {"Black", false, 8}},
      {50, PANGO_STYLE_NORMAL, "", {"Ultra Light", false, 0}},
  };
  for (const Case& c : cases) {
    fake_description = pango_font_description_new();
    pango_font_description_set_weight(fake_description, static_cast<PangoWeight>(c.weight));
    pango_font_description_set_style(fake_description, c.style);
    fake_name = c.name;
    GObject* face = static_cast<GObject*>(g_object_new(fake_face_type(), nullptr));
    EXPECT_EQ(font_face_entry(PANGO_FONT_FACE(face)), c.entry) << c.weight << " " << c.name;
    // The description is freed after the face, because the face's describe function copies from
    // it.
    g_object_unref(face);
    pango_font_description_free(fake_description);
  }
}

}  // namespace
}  // namespace zun_toolkit_gtk
