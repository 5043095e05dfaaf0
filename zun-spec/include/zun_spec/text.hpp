#pragma once

// Styled text: a plain text with styled runs over byte ranges of it, as labels and text
// elements carry it, and its conversion to one markup string, either Pango markup (spans with
// Pango attributes, for the toolkit's labels) or HTML (spans with inline CSS, for web content).
// The attribute order, colour text, size units and escaping of both forms are fixed: other code
// compares the output and lays the same markup out again to measure it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zun_spec/font_classes.hpp>
#include <zun_spec/theme.hpp>

namespace zun_spec::text {

// The named text styles; markup writes all of them at the caller's default size.
enum class NamedTextStyle : std::uint8_t {
  LargeTitle = 0,
  Title = 1,
  Title2 = 2,
  Title3 = 3,
  Headline = 4,
  Subheadline = 5,
  Body = 6,
  Callout = 7,
  Footnote = 8,
  Caption = 9,
  Caption2 = 10,
};

enum class DecorationStyle : std::uint8_t { Solid = 0, Double = 1, Dotted = 2, Wavy = 3 };

// An underline or a strike-through line.
struct TextDecoration {
  std::optional<theme::Color> color{};
  DecorationStyle style = DecorationStyle::Solid;
  friend bool operator==(const TextDecoration&, const TextDecoration&) = default;
};

struct TextStyle {
  // A named style, or an explicit size in points.
  std::variant<NamedTextStyle, double> size = NamedTextStyle::Body;
  double scale = 1.0;  // size multiplier
  bool italic = false;
  bool tabular_figures = false;  // OpenType "tnum"
  bool monospace = false;
  bool small_caps = false;         // OpenType "smcp"
  bool old_style_figures = false;  // OpenType "onum"
  std::uint8_t weight_class = kWeightUnset;
  std::optional<theme::Color> foreground{};
  std::optional<theme::Color> background{};
  std::optional<TextDecoration> underline{};
  std::optional<TextDecoration> strikethrough{};
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One styled stretch of a text: byte offsets start <= end, an optional link target, a style.
struct TextRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<std::string> link{};
  TextStyle style{};
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The OpenType features the style turns on, in the order "tnum", "smcp", "onum".
std::vector<std::string_view> font_feature_tags(const TextStyle& style);

// Appends the text with "&", "<", ">", '"' and "'" escaped; a line feed becomes "<br>" in the
// HTML form and stays a line feed in the Pango form.
void escape_markup(std::string& out, std::string_view text, bool html);

// Whether the run needs a span (colours, a scale, OpenType features, coloured or non-solid
// lines; in the Pango form also monospace) rather than plain tags only.
bool needs_span(const TextStyle& style, bool html);

// The text with its runs as Pango markup, or as HTML when html is set. Runs are taken in list
// order; a run whose offsets are reversed, past the end or inside a character is skipped and its
// text comes out unstyled. Colours resolve against the thread's current palette; named styles
// use the default size (points). In the HTML form a link becomes an anchor only for the http,
// https and mailto schemes and the application's own scheme (its identifier); other links keep
// their text and style without the anchor, so no link can run script in the page.
std::string runs_to_markup(std::string_view text, const std::vector<TextRun>& runs, bool html,
                           double default_size);

}  // namespace zun_spec::text

namespace zun_spec {

// The styled text of a label: its plain text and the runs over it.
struct StyledText {
  std::string text;
  std::vector<text::TextRun> runs;
  friend bool operator==(const StyledText&, const StyledText&) = default;
};

}  // namespace zun_spec
