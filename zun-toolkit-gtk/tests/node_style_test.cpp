// Node styles as CSS declarations: backgrounds and gradients, corner radii, shadows and borders.

#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;

const theme::Color kBlack(zun_geometry::Rgba{0.0, 0.0, 0.0, 1.0});
const theme::Color kHalfRed(zun_geometry::Rgba{1.0, 0.0, 0.0, 0.5});

TEST(NodeStyleCss, StylesBecomeDeclarationsInTheirOrder) {
  SurfaceStyle rounded;
  // The radius only reaches corners named in the mask. CSS lists corners clockwise from the top
  // left, so a mask with both top corners gives 8px 8px 0px 0px.
  rounded.corner_radius = 8.0;
  rounded.corner_mask = kCornerTopLeft | kCornerTopRight;

  SurfaceStyle vertical;
  // Points are fractions of the surface, with y growing downwards. From (0.5, 0) to (0.5, 1) the
  // line runs straight down, which CSS writes as 180 degrees, and it spans the whole height, so
  // the stops keep their 0% and 100%.
  vertical.background = paint::Paint(paint::Gradient(
      paint::LinearGradient{{{0.0, kBlack}, {1.0, kHalfRed}}, {0.5, 0.0}, {0.5, 1.0}}));

  SurfaceStyle degenerate;
  // Start and end coincide, so there is no direction to derive an angle from. The expected text
  // repeats the last stop's colour twice because background-image takes an image, not a bare
  // colour.
  degenerate.background = paint::Paint(paint::Gradient(
      paint::LinearGradient{{{0.0, kBlack}, {1.0, kHalfRed}}, {0.3, 0.3}, {0.3, 0.3}}));

  SurfaceStyle radial;
  radial.background = paint::Paint(paint::Gradient(paint::RadialGradient{{}, {0.5, 0.5}, 0.5}));

  SurfaceStyle shadowed;
  shadowed.background = paint::Paint(kHalfRed);
  // The numbers after the colour are blur, x offset and y offset, while CSS wants the offsets
  // first: 6, 0, 2 comes out as 0px 2px 6px.
  shadowed.shadow = SurfaceShadow{kBlack, 6.0, 0.0, 2.0};
  // A border is expressed as an inset shadow with no offset or blur and a spread of the border
  // width. It therefore shares the one box-shadow declaration with the drop shadow, and both must
  // be joined in a single comma-separated list.
  shadowed.border = SurfaceBorder{kBlack, 1.0};

  struct Case {
    const char* name;
    SurfaceStyle style;
    // False drops the border from the box-shadow list and leaves the drop shadow in place, for
    // surfaces whose border is drawn by other means.
    bool emit_border;
    std::string css;
  };
  const Case cases[] = {
      {"corners outside the mask stay square", rounded, true, "border-radius: 8px 8px 0px 0px;"},
      {"a vertical linear gradient", vertical, true,
       "background-image: linear-gradient(180.0000deg, rgba(0,0,0,1) 0.0000%, "
       "rgba(255,0,0,0.5) 100.0000%);"},
      {"a gradient without length paints its last colour", degenerate, true,
       "background-image: linear-gradient(rgba(255,0,0,0.5), rgba(255,0,0,0.5));"},
      {"a radial gradient without stops", radial, true, "background-image: none;"},
      {"the shadow comes before the border", shadowed, true,
       "background-color: rgba(255,0,0,0.5);box-shadow: 0px 2px 6px rgba(0,0,0,1), inset 0 0 0 "
       "1px rgba(0,0,0,1);"},
      {"a self-drawn border is left out", shadowed, false,
       "background-color: rgba(255,0,0,0.5);box-shadow: 0px 2px 6px rgba(0,0,0,1);"},
  };
  // Every case is rendered for a 200 by 100 surface; the size matters for linear gradients, whose
  // angle and stop positions depend on it.
  for (const Case& c : cases)
    EXPECT_EQ(style_css(c.style, c.emit_border, 200.0, 100.0), c.css) << c.name;
}

TEST(NodeStyleCss, StopPositionsFollowTheCallersFactors) {
  // The expected values fit 0.5 + (second factor + position * first factor) / third factor,
  // measured from the middle of the gradient line. For position 0.25 with 1, -0.5, 1 that is 0.5 +
  // (-0.5 + 0.25) / 1 = 25%. The first and third factors are equal in each call here, so these
  // cases do not tell them apart.
  const std::vector<paint::GradientStop> stops{{0.25, kBlack}};
  EXPECT_EQ(gradient_stops_css(stops, 1.0, 0.0, 1.0), "rgba(0,0,0,1) 75.0000%");
  EXPECT_EQ(gradient_stops_css(stops, 1.0, -0.5, 1.0), "rgba(0,0,0,1) 25.0000%");
  EXPECT_EQ(gradient_stops_css({{0.0, kBlack}, {1.0, kHalfRed}}, 2.0, -1.0, 2.0),
            "rgba(0,0,0,1) 0.0000%, rgba(255,0,0,0.5) 100.0000%");
  // No stops give an empty string, so a caller has to handle that case itself before wrapping the
  // result in a gradient function.
  EXPECT_EQ(gradient_stops_css({}, 1.0, 0.0, 1.0), "");
}

TEST(NodeStyleCss, ColoursPackAsArgbWithClampedChannels) {
  // Alpha sits in the top byte, then red, green and blue. 1.2 is clamped to FF and -0.1 to 00,
  // while 0.5 * 255 = 127.5 goes up to 80 rather than down to 7F.
  EXPECT_EQ(packed_color(theme::Color(zun_geometry::Rgba{1.2, -0.1, 0.5, 1.0})), 0xFFFF0080u);
  EXPECT_EQ(packed_color(theme::Color(zun_geometry::Rgba{0.0, 1.0, 0.0, 0.5})), 0x8000FF00u);
  // Only the colour is converted. The two floats in front of it pass through unchanged, even when
  // negative, and the order of the stops is kept.
  const std::vector<PackedColorStop> packed =
      packed_color_stops({ColorStop{0.25f, 3.5f, kHalfRed}, ColorStop{1.0f, -2.0f, kBlack}});
  EXPECT_EQ(packed,
            (std::vector<PackedColorStop>{{0.25f, 3.5f, 0x80FF0000u}, {1.0f, -2.0f, 0xFF000000u}}));
}

// --- the surface table on real widgets ---

const theme::Color kRole(theme::Color::Role{theme::ThemeRole::Separator, std::nullopt});

SurfaceStyle solid(const theme::Color& color) {
  SurfaceStyle style;
  style.background = paint::Paint(color);
  return style;
}

// The default stops are both literal colours, so a gradient made without explicit stops does not
// depend on the theme.
SurfaceStyle linear(paint::Point start, paint::Point end,
                    std::vector<paint::GradientStop> stops = {{0.0, kBlack}, {1.0, kHalfRed}}) {
  SurfaceStyle style;
  style.background =
      paint::Paint(paint::Gradient(paint::LinearGradient{std::move(stops), start, end}));
  return style;
}

// Each helper reads or writes the backend's shared surface table, keyed by widget. The fixture
// owns one reference per widget in its list, which keeps the widgets and their entries alive until
// the test ends.
class SurfaceTable : public testing::GtkTest {
 protected:
  // A new widget (owned by the test) styled with the style at that size.
  GtkWidget* styled(const SurfaceStyle& style, double width = 200.0, double height = 100.0) {
    // A new widget starts with a floating reference. Sinking it turns that into a real one, which
    // TearDown later releases.
    GtkWidget* widget = g_object_ref_sink(gtk_label_new(""));
    widgets_.push_back(widget);
    apply_node_style(widget, style);
    // The size is written straight into the entry because nothing lays the label out here. It has
    // to follow apply_node_style, which creates the entry, and it changes only the stored numbers:
    // the provider keeps the CSS it was given when styled.
    zun_spec::widget_table_with_mut(backend_widget_state().surface_styles, widget,
                                    [&](SurfaceEntry& entry) {
                                      entry.width = width;
                                      entry.height = height;
                                    });
    return widget;
  }
  // Precondition: the widget has an entry, since the lookup result is dereferenced directly. The
  // entry is returned by value, so call this again after a change instead of keeping an older
  // result.
  static SurfaceEntry entry_of(GtkWidget* widget) {
    return *zun_spec::widget_table_get(backend_widget_state().surface_styles, widget);
  }
  // Returns GTK's own printing of the parsed style sheet, which need not match the loaded text
  // character for character. Tests therefore compare two printings or search for a fragment. GTK
  // allocates the string, hence the copy and g_free.
  static std::string provider_text(GtkWidget* widget) {
    char* text = gtk_css_provider_to_string(entry_of(widget).provider.get());
    std::string out(text);
    g_free(text);
    return out;
  }
  // Releases one reference per listed widget. A widget that a test has already released itself
  // must not be in the list, or it would be unreferenced twice.
  void TearDown() override {
    for (GtkWidget* widget : widgets_)
      g_object_unref(widget);
  }
  std::vector<GtkWidget*> widgets_;
};

TEST_F(SurfaceTable, OnlyALinearGradientIsMadeAgainForANewSize) {
  paint::Gradient radial_gradient(paint::RadialGradient{{{0.0, kBlack}}, {0.5, 0.5}, 0.5});
  SurfaceStyle radial;
  radial.background = paint::Paint(radial_gradient);
  for (const SurfaceStyle& style : {radial, solid(kHalfRed)}) {
    GtkWidget* widget = styled(style);
    const std::string before = provider_text(widget);
    // The result has two levels: an empty optional means the widget has no entry, and an empty
    // reload means there is an entry but its CSS can stay as it is.
    const std::optional<SurfaceResize> resized = surface_style_resize(widget, 300.0, 50.0);
    ASSERT_TRUE(resized);
    EXPECT_FALSE(resized->reload);
    resize_node_style(widget, 300.0, 50.0);
    EXPECT_EQ(provider_text(widget), before);
    EXPECT_EQ(entry_of(widget).width, 200.0);  // the stored size stays
    EXPECT_EQ(entry_of(widget).height, 100.0);
  }

  // A horizontal gradient's text does not depend on the width: only the size is stored.
  GtkWidget* horizontal = styled(linear({0.0, 0.5}, {1.0, 0.5}));
  std::optional<SurfaceResize> resized = surface_style_resize(horizontal, 300.0, 100.0);
  ASSERT_TRUE(resized);
  EXPECT_FALSE(resized->reload);
  // Unlike the radial and solid styles above, a linear gradient records the new size even when no
  // reload follows, so that the next resize is compared with the right one.
  EXPECT_EQ(entry_of(horizontal).width, 300.0);

  // A diagonal one turns with the shape; the same size again, or a NaN, behaves as the Part of
  // the table says: unchanged gives nothing, NaN always counts as a change.
  GtkWidget* diagonal = styled(linear({0.0, 0.0}, {1.0, 1.0}));
  // On a square the line from corner to corner runs at 45 degrees down to the right, which is 135
  // in CSS, where 0 points up and angles grow clockwise.
  resized = surface_style_resize(diagonal, 100.0, 100.0);
  ASSERT_TRUE(resized && resized->reload);
  EXPECT_EQ(resized->reload->provider.get(), entry_of(diagonal).provider.get());
  // rfind with position 0 can only match at the very start, so this is a prefix test.
  EXPECT_EQ(resized->reload->css.rfind("background-image: linear-gradient(135.0000deg", 0), 0u);
  // The call above has already stored 100 by 100, so repeating it finds no difference.
  EXPECT_FALSE(surface_style_resize(diagonal, 100.0, 100.0)->reload);
  resize_node_style(diagonal, 400.0, 100.0);
  // Forty characters cover the 34 of "background-image: linear-gradient(" and the first six of the
  // angle. That is enough to see that the angle belongs to 400 by 100, and it leaves out the
  // colours, which GTK may spell differently when printing.
  EXPECT_NE(provider_text(diagonal).find(
                style_css(linear({0.0, 0.0}, {1.0, 1.0}), true, 400.0, 100.0).substr(0, 40)),
            std::string::npos);
  // NaN is unequal to everything including itself, so an inequality test reports a change each
  // time; the NaN is stored like any other width.
  surface_style_resize(diagonal, std::nan(""), 100.0);
  EXPECT_TRUE(std::isnan(entry_of(diagonal).width));

  // A widget that was never styled has no entry.
  GtkWidget* plain = g_object_ref_sink(gtk_label_new(""));
  widgets_.push_back(plain);
  EXPECT_FALSE(surface_style_resize(plain, 1.0, 1.0));
  EXPECT_FALSE(surface_style_replace(plain, solid(kBlack), false));
  EXPECT_FALSE(surface_style_snapshot(plain));
  EXPECT_FALSE(surface_background_color(plain));
}

TEST_F(SurfaceTable, ReplaceKeepsTheProviderAndTheSize) {
  GtkWidget* widget = styled(solid(kBlack), 120.0, 40.0);
  // The table's entry keeps the provider alive, so the raw pointer stays valid for the identity
  // check after the replacement.
  GtkCssProvider* provider = entry_of(widget).provider.get();
  // The last argument ends up as the entry's self_drawn flag.
  const std::optional<SurfaceReplaced> replaced = surface_style_replace(widget, solid(kRole), true);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->provider.get(), provider);
  EXPECT_EQ(replaced->width, 120.0);
  EXPECT_EQ(replaced->height, 40.0);
  EXPECT_TRUE(entry_of(widget).self_drawn);
  EXPECT_EQ(surface_style_snapshot(widget), solid(kRole));
}

TEST_F(SurfaceTable, SnapshotsAndTheBackgroundColour) {
  GtkWidget* coloured = styled(solid(kHalfRed));
  const std::optional<SurfaceBackgroundColor> colour = surface_background_color(coloured);
  ASSERT_TRUE(colour && colour->rgba);
  EXPECT_EQ(*colour->rgba, (zun_geometry::Rgba{1.0, 0.0, 0.0, 0.5}));

  GtkWidget* gradient = styled(linear({0.0, 0.0}, {1.0, 0.0}));
  // An entry without a plain colour background still gives a result, only with no rgba inside.
  // That separates a gradient or a missing background from a widget that was never styled.
  ASSERT_TRUE(surface_background_color(gradient));
  EXPECT_FALSE(surface_background_color(gradient)->rgba);
  EXPECT_EQ(surface_style_snapshot(gradient, BackgroundForm{})->background,
            linear({0.0, 0.0}, {1.0, 0.0}).background);

  SurfaceStyle rounded;
  rounded.corner_radius = 4.0;
  GtkWidget* bare = styled(rounded);
  ASSERT_TRUE(surface_style_snapshot(bare, BackgroundForm{}));
  EXPECT_FALSE(surface_style_snapshot(bare, BackgroundForm{})->background);
  EXPECT_FALSE(surface_background_color(bare)->rgba);
}

TEST_F(SurfaceTable, ADiscardedStyledWidgetTakesItsProviderAlong) {
  // Deliberately not added to the fixture's list: the unref below must drop the last reference.
  GtkWidget* widget = g_object_ref_sink(gtk_label_new(""));
  apply_node_style(widget, solid(kBlack));
  GtkCssProvider* provider = entry_of(widget).provider.get();
  // GObject sets the variable to null when the provider is finalised. Seeing null afterwards
  // proves that neither the table nor the display still holds a reference.
  g_object_add_weak_pointer(G_OBJECT(provider), reinterpret_cast<gpointer*>(&provider));
  g_object_unref(widget);  // finalised: the entry goes, and the display lets go of the provider
  EXPECT_EQ(provider, nullptr);

  // Discarding through the shell's path does the same.
  GtkWidget* other = g_object_ref_sink(gtk_label_new(""));
  widgets_.push_back(other);
  apply_node_style(other, solid(kBlack));
  GtkCssProvider* second = entry_of(other).provider.get();
  g_object_add_weak_pointer(G_OBJECT(second), reinterpret_cast<gpointer*>(&second));
  // The fixture still owns this widget, so it is not finalised here; the hooks alone must remove
  // the entry and release the provider.
  zun_spec::run_widget_removed_hooks(other);
  EXPECT_EQ(second, nullptr);
  EXPECT_FALSE(zun_spec::widget_table_contains(backend_widget_state().surface_styles, other));
}

TEST_F(SurfaceTable, ThemeChangesCollectOnlyThemeDependentSurfaces) {
  SurfaceStyle outlined;
  outlined.border = SurfaceBorder{kRole, 1.0};
  SurfaceStyle shadowed = solid(kBlack);
  shadowed.shadow = SurfaceShadow{kRole, 4.0, 0.0, 1.0};
  struct Case {
    const char* name;
    SurfaceStyle style;
    bool collected;
  };
  // Both halves are literal, yet which one applies depends on the theme, so the pair counts as
  // theme-dependent.
  const theme::Color pair(zun_geometry::LightDark{{1, 1, 1, 1}, {0, 0, 0, 1}});
  const Case cases[] = {
      {"literal colours throughout", linear({0, 0}, {1, 1}), false},
      {"one theme stop", linear({0, 0}, {1, 1}, {{0.0, kBlack}, {1.0, kRole}}), true},
      {"a light/dark background", solid(pair), true},
      {"a role outline without background", outlined, true},
      {"a role shadow", shadowed, true},
      {"a literal colour", solid(kBlack), false},
  };
  std::vector<GtkWidget*> widgets;
  for (const Case& c : cases)
    widgets.push_back(styled(c.style));
  const std::vector<ThemedSurface> found = collect_themed_surfaces();
  // Looks each widget up by identity instead of comparing counts, so the order of the collected
  // list does not matter.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto it = std::find_if(found.begin(), found.end(), [&](const ThemedSurface& s) {
      return s.widget.get() == widgets[i];
    });
    EXPECT_EQ(it != found.end(), cases[i].collected) << cases[i].name;
    if (it != found.end()) {
      EXPECT_EQ(it->style, cases[i].style) << cases[i].name;
    }
  }
}

TEST_F(SurfaceTable, AnUnchangedBackgroundSetsNothing) {
  SurfaceStyle style = solid(kBlack);
  style.corner_radius = 6.0;
  GtkWidget* widget = styled(style);
  const std::string before = provider_text(widget);
  // This colour is a separate object with the same channels as kBlack, so the comparison must be
  // by value. False means that nothing was changed.
  EXPECT_FALSE(
      set_node_background(widget, paint::Paint(theme::Color(zun_geometry::Rgba{0, 0, 0, 1}))));
  EXPECT_EQ(provider_text(widget), before);

  EXPECT_TRUE(set_node_background(widget, paint::Paint(kHalfRed)));
  SurfaceStyle expected = style;
  expected.background = paint::Paint(kHalfRed);
  EXPECT_EQ(surface_style_snapshot(widget), expected);  // the rest of the style stays
  EXPECT_NE(provider_text(widget).find("rgba(255,0,0,0.5)"), std::string::npos);

  // A widget without a style and no background: nothing to set.
  GtkWidget* plain = g_object_ref_sink(gtk_label_new(""));
  widgets_.push_back(plain);
  // No background on a widget without an entry already matches the request, so the call must not
  // create an entry.
  EXPECT_FALSE(set_node_background(plain, std::nullopt));
  EXPECT_FALSE(surface_style_snapshot(plain));
}

TEST_F(SurfaceTable, ABackgroundFillIsASolidRoundedStyle) {
  GtkWidget* widget = g_object_ref_sink(gtk_label_new(""));
  widgets_.push_back(widget);
  apply_background_fill(widget, kRole, 5.0);
  SurfaceStyle expected = solid(kRole);
  expected.corner_radius = 5.0;
  EXPECT_EQ(surface_style_snapshot(widget), expected);
  // Clearing the fill leaves an entry with a default style; an absent entry would give an empty
  // snapshot and fail the comparison.
  apply_background_fill(widget, std::nullopt, 0.0);
  EXPECT_EQ(surface_style_snapshot(widget), SurfaceStyle{});
}

TEST_F(SurfaceTable, ThemeChangesCollectImagesThatFollowTheTheme) {
  struct Case {
    const char* name;
    std::optional<theme::Color> tint;
    ImageTintMode mode;
    bool collected;
  };
  // The mode only decides for images without a tint. Once there is one, the tint alone counts: a
  // literal tint is skipped even in Symbolic mode, and a role tint is collected even in Original
  // mode.
  const Case cases[] = {
      {"untinted, following the theme", std::nullopt, ImageTintMode::Symbolic, true},
      {"untinted, original colours", std::nullopt, ImageTintMode::Original, false},
      {"a literal tint", kBlack, ImageTintMode::Symbolic, false},
      {"a role tint", kRole, ImageTintMode::Original, true},
  };
  std::vector<GtkWidget*> pictures;
  for (const Case& c : cases) {
    GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
    widgets_.push_back(picture);
    pictures.push_back(picture);
    // The entry is put into the table directly, so no image has to be loaded. It refers to the
    // picture weakly; the fixture's reference is what keeps the picture alive.
    zun_spec::widget_table_insert(
        backend_widget_state().image_contents, picture,
        ImageContent{"none.svg", c.tint, c.mode, WeakRef<GtkPicture>(GTK_PICTURE(picture))});
  }
  const std::vector<ThemedImage> found = collect_themed_images();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const bool collected = std::any_of(found.begin(), found.end(), [&](const ThemedImage& image) {
      return GTK_WIDGET(image.picture.get()) == pictures[i];
    });
    EXPECT_EQ(collected, cases[i].collected) << cases[i].name;
  }

  // The setters answer the updated entry; a picture without one has none.
  const std::optional<ImageContent> looked =
      image_content_set_look(pictures[1], kRole, ImageTintMode::Original);
  ASSERT_TRUE(looked);
  EXPECT_EQ(looked->tint, std::optional<theme::Color>(kRole));
  EXPECT_EQ(looked->picture.upgrade().get(), GTK_PICTURE(pictures[1]));
  const std::optional<ImageContent> sourced = image_content_set_source(pictures[1], "other.svg");
  ASSERT_TRUE(sourced);
  EXPECT_EQ(sourced->source, "other.svg");
  // Changing the source leaves the tint set just before untouched.
  EXPECT_EQ(sourced->tint, std::optional<theme::Color>(kRole));
  GtkWidget* bare = g_object_ref_sink(gtk_picture_new());
  widgets_.push_back(bare);
  EXPECT_FALSE(image_content_set_source(bare, "x.svg"));
  EXPECT_FALSE(image_content_set_look(bare, std::nullopt, ImageTintMode::Original));
}

TEST_F(SurfaceTable, ColourBindingsThatFollowAButtonTintNeedOne) {
  GtkWidget* fixed_colour = g_object_ref_sink(gtk_button_new());
  GtkWidget* role_colour = g_object_ref_sink(gtk_button_new());
  GtkWidget* follows = g_object_ref_sink(gtk_button_new());
  for (GtkWidget* w : {fixed_colour, role_colour, follows})
    widgets_.push_back(w);
  const BackendWidgetState& state = backend_widget_state();
  const auto bind = [&](GtkWidget* w, ColorSetting setting) {
    zun_spec::widget_table_insert(state.color_bindings, w,
                                  ColorBinding{WeakRef<GtkWidget>(w), setting, 7});
  };
  bind(fixed_colour, ColorSetting::of(kBlack));
  bind(role_colour, ColorSetting::of(kRole));
  ColorSetting follow;
  // Set by hand because ColorSetting::of makes settings from a colour, and this kind has none of
  // its own: it takes the tint of the button it is bound to.
  follow.kind = 3;
  bind(follows, follow);
  // Collects afresh on each call, so it sees the button style applied just before. Comparing the
  // word as well checks that the bound value is carried through to the result.
  const auto collected = [](GtkWidget* w) {
    const std::vector<ThemedTint> found = collect_themed_tints();
    return std::any_of(found.begin(), found.end(),
                       [&](const ThemedTint& t) { return t.widget.get() == w && t.word == 7; });
  };
  EXPECT_FALSE(collected(fixed_colour));
  EXPECT_TRUE(collected(role_colour));
  EXPECT_FALSE(collected(follows));  // no button look
  apply_button_style(GTK_BUTTON(follows), ButtonStyle{ButtonProminence::Flat, std::nullopt});
  EXPECT_FALSE(collected(follows));  // a look without a tint
  // The tint is a role colour, so the binding now depends on the theme through the button,
  // although the setting itself names no colour.
  apply_button_style(GTK_BUTTON(follows), ButtonStyle{ButtonProminence::Tinted, kRole});
  EXPECT_TRUE(collected(follows));

  // The setting keeps the colour it was made from.
  EXPECT_EQ(ColorSetting::of(kRole).color(), std::optional<theme::Color>(kRole));
  EXPECT_EQ(ColorSetting::of(kHalfRed).color(), std::optional<theme::Color>(kHalfRed));
  EXPECT_FALSE(follow.color());
}

TEST_F(SurfaceTable, TintsShareOneStyleSheetPerColour) {
  GtkWidget* first = g_object_ref_sink(gtk_button_new());
  GtkWidget* second = g_object_ref_sink(gtk_button_new());
  widgets_.push_back(first);
  widgets_.push_back(second);
  // The class name cuts channels off instead of rounding: 0.999 * 255 = 254.745 gives fe and 127.5
  // gives 7f, where packed_color would give 80 for the same half. The colour must not have been
  // used as a tint earlier in the process, or no new sheet would be counted.
  const theme::Color tint(zun_geometry::Rgba{0.999, 0.5, 0.0, 1.0});
  // Sheets made earlier may already exist, so the test checks the increase and not the absolute
  // number.
  const std::size_t before = tint_sheet_count();
  apply_button_style(GTK_BUTTON(first), ButtonStyle{ButtonProminence::Tinted, tint});
  apply_button_style(GTK_BUTTON(second), ButtonStyle{ButtonProminence::Tinted, tint});
  EXPECT_EQ(tint_sheet_count(), before + 1);
  EXPECT_TRUE(gtk_widget_has_css_class(first, "zun-tint-fe7f00"));
  EXPECT_TRUE(gtk_widget_has_css_class(second, "zun-tint-fe7f00"));
  // Another look takes the tint class off again.
  apply_button_style(GTK_BUTTON(first), ButtonStyle{ButtonProminence::Flat, std::nullopt});
  EXPECT_FALSE(gtk_widget_has_css_class(first, "zun-tint-fe7f00"));
  EXPECT_TRUE(gtk_widget_has_css_class(first, "flat"));
}

}  // namespace
}  // namespace zun_toolkit_gtk
