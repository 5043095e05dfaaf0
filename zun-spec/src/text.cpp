// Styled text runs to Pango markup or HTML.

#include <cmath>
#include <string>

#include <zun/text.hpp>
#include <zun_spec/app_dirs.hpp>
#include <zun_spec/text.hpp>

#include "channel_bytes.hpp"

namespace zun_spec::text {
namespace {

using theme::Color;
using theme::ThemePalette;

// Written as a negated equality because NaN compares unequal to everything; effective_size then
// turns such a scale into a size of 1.
bool scaled(const TextStyle& style) {
  return !(style.scale == 1.0);  // NaN counts as scaled
}

bool has_features(const TextStyle& style) {
  return style.tabular_figures || style.small_caps || style.old_style_figures;
}

// A line drawn through a span attribute rather than a plain tag.
bool fancy(const std::optional<TextDecoration>& line) {
  return line && (line->color || line->style != DecorationStyle::Solid);
}

// The scale applies to the run's own size if it has one, else to the default: scale 1.5 with
// default 12 gives 18. Results below 1 become 1, and so does NaN, because its comparison is false.
double effective_size(const TextStyle& style, double default_size) {
  const double* explicit_size = std::get_if<double>(&style.size);
  const double size = style.scale * (explicit_size ? *explicit_size : default_size);
  return size >= 1.0 ? size : 1.0;
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

std::string color_text(const Color& color, const ThemePalette& palette) {
  return detail::truncated_hex(theme::resolve_color(color, palette));
}

// Writes only the opening tag; runs_to_markup closes it. Colours are resolved against the palette
// passed in, so one call to runs_to_markup uses one palette throughout.
void open_pango_span(std::string& out, const TextStyle& s, double default_size,
                     const ThemePalette& palette) {
  out += "<span";
  if (s.foreground) append_attribute(out, "foreground", color_text(*s.foreground, palette));
  if (s.background) append_attribute(out, "background", color_text(*s.background, palette));
  if (s.monospace) append_attribute(out, "font_family", "monospace");
  if (scaled(s)) {
    // Pango takes a numeric size in 1024ths of a point, so 18 points are written as 18432.
    const double units = std::round(effective_size(s, default_size) * 1024.0);
    append_attribute(out, "size", std::to_string(zun::sat_cast<std::int64_t>(units)));
  }
  if (has_features(s)) {
    // Builds a list such as "tnum 1, smcp 1", where 1 switches the feature on.
    std::string features;
    for (std::string_view tag : font_feature_tags(s)) {
      if (!features.empty()) features += ", ";
      features += tag;
      features += " 1";
    }
    append_attribute(out, "font_features", features);
  }
  // Plain solid lines are left out here and drawn with <u> and <s> by runs_to_markup, so a line is
  // never asked for twice.
  if (fancy(s.underline)) {
    static constexpr const char* kUnderline[] = {"single", "double", "single", "error"};
    // The mask keeps the index within the four names whatever value the style holds. Reordering
    // the enum means reordering this table.
    append_attribute(out, "underline", kUnderline[static_cast<int>(s.underline->style) & 3]);
    if (s.underline->color)
      append_attribute(out, "underline_color", color_text(*s.underline->color, palette));
  }
  if (fancy(s.strikethrough)) {
    append_attribute(out, "strikethrough", "true");
    if (s.strikethrough->color)
      append_attribute(out, "strikethrough_color", color_text(*s.strikethrough->color, palette));
  }
  out += '>';
}

// Line styles are not written here: runs_to_markup adds <u> and <s> for HTML in every case, and
// this span adds only their colour.
void open_html_span(std::string& out, const TextStyle& s, double default_size,
                    const ThemePalette& palette) {
  out += "<span style=\"";
  if (s.foreground) out += "color:" + color_text(*s.foreground, palette) + ";";
  if (s.background) out += "background-color:" + color_text(*s.background, palette) + ";";
  if (scaled(s)) {
    out += "font-size:";
    out += zun::shortest_decimal(effective_size(s, default_size));
    out += "pt;";
  }
  if (s.small_caps) out += "font-variant:small-caps;";
  // One text-decoration-color serves both lines, so an underline colour wins over a strikethrough
  // colour. The conditional yields a temporary, which the const reference keeps alive to the end
  // of the function.
  const std::optional<Color>& line_color =
      s.underline && s.underline->color
          ? s.underline->color
          : (s.strikethrough ? s.strikethrough->color : std::optional<Color>());
  if (line_color) out += "text-decoration-color:" + color_text(*line_color, palette) + ";";
  out += "\">";
}

// Only the first argument is lowered, so the second must already be lower case.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Whether a link may become an anchor in a web page: its scheme (the text before the first ":")
// is http, https, mailto or the application's identifier. Anything else, a link without a scheme
// included, could navigate the page somewhere that runs script.
bool web_link_allowed(std::string_view link) {
  const std::size_t colon = link.find(':');
  // Refuses a link such as "/help", which has no scheme, and one that begins with a colon.
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = link.substr(0, colon);
  for (std::string_view allowed : {"http", "https", "mailto"})
    if (ascii_iequal(scheme, allowed)) return true;
  // The identifier is compared exactly, so unlike the fixed schemes its case matters.
  const std::string own = app_id();
  return scheme == own;
}

// The range tests come first so that the boundary tests only see offsets within the text. Empty
// runs pass; a run that would split a UTF-8 character does not.
bool run_fits(std::string_view text, const TextRun& run) {
  return run.start <= run.end && run.end <= text.size() &&
         zun::utf8::is_char_boundary(text, run.start) && zun::utf8::is_char_boundary(text, run.end);
}

}  // namespace

// The tags are views of string literals, so they stay valid after the style is gone.
std::vector<std::string_view> font_feature_tags(const TextStyle& style) {
  std::vector<std::string_view> tags;
  if (style.tabular_figures) tags.push_back("tnum");
  if (style.small_caps) tags.push_back("smcp");
  if (style.old_style_figures) tags.push_back("onum");
  return tags;
}

// Appends to the output and covers both quote characters, so the result also fits inside a quoted
// attribute. The html flag changes only how a newline is written.
void escape_markup(std::string& out, std::string_view text, bool html) {
  // Byte by byte: the escaped characters are ASCII and never occur inside a multi-byte one.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        if (html) {
          out += "<br>";
        } else {
          out += '\n';
        }
        break;
      default:
        out += c;
    }
  }
}

// Must agree with what the span writers emit. Monospace needs a span only for Pango, because HTML
// output uses <code>.
bool needs_span(const TextStyle& style, bool html) {
  return style.foreground || style.background || scaled(style) || has_features(style) ||
         fancy(style.underline) || fancy(style.strikethrough) || (!html && style.monospace);
}

// Copies the text from front to back, with p marking the end of the last run written. For "abcdef"
// and a run from 2 to 4, it writes "ab", then "cd" inside its tags, then "ef". Runs should be
// sorted and not overlap, since each is written whole wherever p stands.
std::string runs_to_markup(std::string_view text, const std::vector<TextRun>& runs, bool html,
                           double default_size) {
  const ThemePalette palette = theme::current_palette();
  std::string out;
  std::size_t p = 0;
  for (const TextRun& run : runs) {
    // A run that does not fit loses only its styling: p stays put, so its text is written later as
    // plain text.
    if (!run_fits(text, run)) continue;
    const std::size_t start = static_cast<std::size_t>(run.start);
    const std::size_t end = static_cast<std::size_t>(run.end);
    const TextStyle& s = run.style;
    if (p < start) escape_markup(out, text.substr(p, start - p), html);

    // A link refused for HTML drops just the anchor; its text and other styling remain.
    const bool link = run.link && (!html || web_link_allowed(*run.link));
    const bool span = needs_span(s, html);
    const bool code = html && s.monospace;
    // The unset value is tested by name, so this does not depend on it being below 5.
    const bool bold = s.weight_class != kWeightUnset && s.weight_class >= 5;
    // In Pango output a coloured or non-solid line is already carried by the span, so the plain
    // tag is left out.
    const bool u = s.underline && (html || !fancy(s.underline));
    const bool strike = s.strikethrough && (html || !fancy(s.strikethrough));

    if (link) {
      out += "<a href=\"";
      // Passes false so that a newline in the link stays a newline and no <br> lands inside the
      // attribute.
      escape_markup(out, *run.link, false);
      out += "\">";
    }
    if (span) {
      if (html) {
        open_html_span(out, s, default_size, palette);
      } else {
        open_pango_span(out, s, default_size, palette);
      }
    }
    if (code) out += "<code>";
    if (bold) out += "<b>";
    if (s.italic) out += "<i>";
    if (u) out += "<u>";
    if (strike) out += "<s>";
    escape_markup(out, text.substr(start, end - start), html);
    // Tags close in the reverse of their opening order; a new tag must be added at the mirrored
    // place in both lists.
    if (strike) out += "</s>";
    if (u) out += "</u>";
    if (s.italic) out += "</i>";
    if (bold) out += "</b>";
    if (code) out += "</code>";
    if (span) out += "</span>";
    if (link) out += "</a>";
    p = end;
  }
  if (p < text.size()) escape_markup(out, text.substr(p), html);
  return out;
}

}  // namespace zun_spec::text
