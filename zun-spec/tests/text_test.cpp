/*
 * Turns text with styled runs into markup and compares the result with exact strings. The boolean
 * argument of runs_to_markup selects the form, Pango markup for false and HTML for true, and the
 * last argument is the caller's font size in points. Small helpers build the styles and runs. Role
 * colours depend on ZUN_THEME and the links kept in HTML depend on ZUN_APP_ID, so tests that rely
 * on either set or unset the variable first.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_spec/text.hpp>

namespace zun_spec::text {
namespace {

using theme::Color;
using theme::ThemeRole;
using zun_geometry::Rgba;

const Color kRed = Rgba{1, 0, 0, 1};
const Color kBlue = Rgba{0, 0, 1, 1};

// Start and end are byte offsets with the end excluded: 6 to 11 of "hello world" covers "world".
TextRun run(std::uint64_t start, std::uint64_t end, TextStyle style,
            std::optional<std::string> link = std::nullopt) {
  return TextRun{start, end, std::move(link), std::move(style)};
}

TextStyle italic() {
  TextStyle s;
  s.italic = true;
  return s;
}

// Has a scale but no size, so the caller's size applies: 12 * 1.5 is 18 points, which Pango markup
// writes in 1024ths of a point as 18432.
TextStyle red_scaled() {
  TextStyle s;
  s.foreground = kRed;
  s.scale = 1.5;
  return s;
}

TextStyle monospace() {
  TextStyle s;
  s.monospace = true;
  return s;
}

TextStyle wavy_blue() {
  TextStyle s;
  s.underline = TextDecoration{kBlue, DecorationStyle::Wavy};
  return s;
}

// Default decorations have no colour or special line style, so they come out as bare u and s tags
// without a span.
TextStyle plain_lines() {
  TextStyle s;
  s.underline = TextDecoration{};
  s.strikethrough = TextDecoration{};
  return s;
}

// Sets every attribute the markup tests cover, to fix their order in the output. Its own size
// replaces the caller's 12: 10 * 1.35 is 13.5 points, or 13824 in Pango units.
TextStyle everything() {
  TextStyle s;
  s.size = 10.0;
  s.scale = 1.35;
  s.italic = true;
  s.tabular_figures = true;
  s.monospace = true;
  s.small_caps = true;
  s.old_style_figures = true;
  s.weight_class = 6;
  s.foreground = Color::Role{ThemeRole::Label};
  s.background = Rgba{0.5, 0.5, 0.5, 0.1};  // 0.5 truncates to 7f; alpha is not written
  s.underline = TextDecoration{std::nullopt, DecorationStyle::Double};
  s.strikethrough = TextDecoration{kBlue, DecorationStyle::Solid};
  return s;
}

TEST(StyledTextMarkup, BothFormsOfEachStyle) {
  zun::testing::ScopedEnv env;
  // Without the variable the light palette applies, which is where the #1d1d1f of the Label role
  // comes from.
  env.unset("ZUN_THEME");
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextRun> runs;
    std::string pango;
    std::string html;
  };
  // In the skipped case the run 0 to 2 ends between the two bytes of the accented letter, and the
  // text is written unstyled. In the overlapping case the runs 0 to 2 and 1 to 3 write "ab" and
  // "bc", so b appears twice, and the plain rest resumes at 3. A newline stays as it is in Pango
  // markup but becomes a br tag in HTML.
  const Case cases[] = {
      {"escaped, no runs",
       "a<b&c>\"'",
       {},
       "a&lt;b&amp;c&gt;&quot;&#39;",
       "a&lt;b&amp;c&gt;&quot;&#39;"},
      {"italic second word",
       "hello world",
       {run(6, 11, italic())},
       "hello <i>world</i>",
       "hello <i>world</i>"},
      {"red, scaled",
       "big",
       {run(0, 3, red_scaled())},
       "<span foreground=\"#ff0000\" size=\"18432\">big</span>",
       "<span style=\"color:#ff0000;font-size:18pt;\">big</span>"},
      {"monospace",
       "x",
       {run(0, 1, monospace())},
       "<span font_family=\"monospace\">x</span>",
       "<code>x</code>"},
      {"wavy blue underline",
       "x",
       {run(0, 1, wavy_blue())},
       "<span underline=\"error\" underline_color=\"#0000ff\">x</span>",
       "<span style=\"text-decoration-color:#0000ff;\"><u>x</u></span>"},
      {"plain underline and strike-through",
       "x",
       {run(0, 1, plain_lines())},
       "<u><s>x</s></u>",
       "<u><s>x</s></u>"},
      {"every attribute, in order",
       "a\nb",
       {run(0, 3, everything())},
       "<span foreground=\"#1d1d1f\" background=\"#7f7f7f\" font_family=\"monospace\" "
       "size=\"13824\" font_features=\"tnum 1, smcp 1, onum 1\" underline=\"double\" "
       "strikethrough=\"true\" strikethrough_color=\"#0000ff\"><b><i>a\nb</i></b></span>",
       "<span style=\"color:#1d1d1f;background-color:#7f7f7f;font-size:13.5pt;"
       "font-variant:small-caps;text-decoration-color:#0000ff;\"><code><b><i><u><s>a<br>b"
       "</s></u></i></b></code></span>"},
      {"a run ending inside a character is skipped",
       "h\xC3\xA9!",
       {run(0, 2, italic())},
       "h\xC3\xA9!",
       "h\xC3\xA9!"},
      {"reversed and overlong runs are skipped",
       "abc",
       {run(2, 1, italic()), run(0, 4, italic())},
       "abc",
       "abc"},
      {"an overlapping run writes its text again",
       "abcd",
       {run(0, 2, italic()), run(1, 3, italic())},
       "<i>ab</i><i>bc</i>d",
       "<i>ab</i><i>bc</i>d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runs_to_markup(c.text, c.runs, false, 12.0), c.pango) << c.name;
    EXPECT_EQ(runs_to_markup(c.text, c.runs, true, 12.0), c.html) << c.name;
  }
}

TEST(StyledTextMarkup, SizesWeightsAndThePalette) {
  zun::testing::ScopedEnv env;
  env.unset("ZUN_THEME");
  // Builds one run over a single character. The size is a named style or a number in points;
  // LargeTitle takes the caller's 13, which doubled gives 26 points or 26624.
  auto sized = [](std::variant<NamedTextStyle, double> size, double scale) {
    TextStyle s;
    s.size = size;
    s.scale = scale;
    return std::vector<TextRun>{run(0, 1, s)};
  };
  // Named styles use the caller's size; the effective size is at least one point.
  EXPECT_EQ(runs_to_markup("x", sized(NamedTextStyle::LargeTitle, 2.0), false, 13.0),
            "<span size=\"26624\">x</span>");
  // 20 * 0.01 would be 0.2 points and is raised to 1.
  EXPECT_EQ(runs_to_markup("x", sized(20.0, 0.01), true, 13.0),
            "<span style=\"font-size:1pt;\">x</span>");
  // A NaN scale also ends at the one-point minimum, 1024 units, rather than reaching the markup.
  EXPECT_EQ(runs_to_markup("x", sized(20.0, std::nan("")), false, 13.0),
            "<span size=\"1024\">x</span>");
  // At a scale of 1 no size is written, even though 20 differs from the caller's 13.
  EXPECT_EQ(runs_to_markup("x", sized(20.0, 1.0), false, 13.0), "x");

  // The bold tag appears at 5 but not at 4, and the unset marker must not be taken for a heavy
  // weight.
  for (std::uint8_t weight : {std::uint8_t{4}, std::uint8_t{5}, kWeightUnset}) {
    TextStyle s;
    s.weight_class = weight;
    EXPECT_EQ(runs_to_markup("x", {run(0, 1, s)}, false, 12.0), weight == 5 ? "<b>x</b>" : "x");
  }

  // The style holds the role and not a colour, so changing the theme after building it still
  // changes the markup.
  TextStyle label;
  label.foreground = Color::Role{ThemeRole::Label};
  env.set("ZUN_THEME", "dark");
  EXPECT_EQ(runs_to_markup("x", {run(0, 1, label)}, false, 12.0),
            "<span foreground=\"#f5f5f7\">x</span>");
}

TEST(StyledTextMarkup, LinksAndTheSchemesAWebPageMayFollow) {
  zun::testing::ScopedEnv env;
  // The application's own id counts as a link scheme that HTML may keep.
  env.set("ZUN_APP_ID", "org.example.notes");
  auto linked = [](std::string link) {
    return std::vector<TextRun>{run(0, 4, TextStyle{}, std::move(link))};
  };
  // Quotes and ampersands are escaped so that the link cannot end the attribute early; the newline
  // passes through unchanged.
  EXPECT_EQ(runs_to_markup("link", linked("https://a.example/?q=\"1\"&r\n"), false, 12),
            "<a href=\"https://a.example/?q=&quot;1&quot;&amp;r\n\">link</a>");
  EXPECT_EQ(runs_to_markup("link", linked("javascript:alert(1)"), false, 12),
            "<a href=\"javascript:alert(1)\">link</a>");  // the toolkit asks before it opens

  // Schemes match without regard to case, yet the link is written as it was given.
  for (const char* kept :
       {"http://a", "HTTPS://a", "mailto:x@example.org", "org.example.notes:/settings"})
    EXPECT_EQ(runs_to_markup("link", linked(kept), true, 12),
              std::string("<a href=\"") + kept + "\">link</a>")
        << kept;
  // When a link is dropped its text stays, without an anchor. A leading space, a newline inside
  // the scheme or a missing scheme is enough, and "org.example" fails because it is merely the
  // beginning of the application id.
  for (const char* dropped : {"javascript:alert(1)", "JavaScript:x", "data:text/html,x",
                              " https://a", "java\nscript:x", "/relative", "org.example:x"})
    EXPECT_EQ(runs_to_markup("link", linked(dropped), true, 12), "link") << dropped;

  TextStyle s = italic();
  // Dropping the link leaves the run's style in force.
  EXPECT_EQ(runs_to_markup("link", {run(0, 4, s, "vbscript:x")}, true, 12), "<i>link</i>");
}

TEST(StyledTextMarkup, FeatureTagsAndSpans) {
  TextStyle s;
  EXPECT_TRUE(font_feature_tags(s).empty());
  // Set in a different order from the tags below, which shows that the output order is fixed and
  // does not follow the assignments.
  s.old_style_figures = true;
  s.tabular_figures = true;
  s.small_caps = true;
  EXPECT_EQ(font_feature_tags(s), (std::vector<std::string_view>{"tnum", "smcp", "onum"}));

  TextStyle mono = monospace();
  // Pango markup expresses monospace as a span attribute, while HTML has the code tag for it.
  EXPECT_TRUE(needs_span(mono, false));
  EXPECT_FALSE(needs_span(mono, true));
  TextStyle strike;
  // The dotted line style is what calls for a span here; plain lines do without one.
  strike.strikethrough = TextDecoration{std::nullopt, DecorationStyle::Dotted};
  EXPECT_TRUE(needs_span(strike, true));
  EXPECT_FALSE(needs_span(plain_lines(), false));
}

}  // namespace
}  // namespace zun_spec::text
