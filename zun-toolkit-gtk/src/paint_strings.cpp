/*
 * Parses the compact texts that accompany paint records: point lists, paths, gradient stops and
 * dash patterns. Each parser walks the text token by token and reports no errors: point lists and
 * paths pass over what they cannot read, while gradient stops and dashes end at the first bad item
 * and keep what came before. Numbers that get through are finite.
 */
#include <charconv>
#include <cmath>
#include <optional>

#include <zun_toolkit_gtk/paint_strings.hpp>

namespace zun_toolkit_gtk {

namespace {

// Splits at single spaces; two spaces in a row make an empty token.
class Tokens {
 public:
  // An empty text is done at once, so the parsers' loops do not run and return empty lists.
  explicit Tokens(std::string_view text) : rest_(text), done_(text.empty()) {}

  bool done() const { return done_; }

  std::string_view peek() const {
    const std::size_t space = rest_.find(' ');
    return space == std::string_view::npos ? rest_ : rest_.substr(0, space);
  }

  // Only the last token sets done. A text that ends in a space therefore yields one more, empty
  // token: "a " gives "a" and "".
  void skip() {
    const std::size_t space = rest_.find(' ');
    if (space == std::string_view::npos) {
      rest_ = {};
      done_ = true;
    } else {
      rest_.remove_prefix(space + 1);
    }
  }

 private:
  std::string_view rest_;
  bool done_;
};

// The whole token must be one finite number: "1e3" passes, while "3px", "+3", "inf" and "nan" do
// not. from_chars does not look at the locale, so the decimal mark is always a point.
std::optional<double> number(std::string_view token) {
  if (token.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Takes up to 32 bits of bare hex digits after at most one plus sign. A "0x" prefix or a larger
// value is refused, and "ff0000" reads as 0x00ff0000.
std::optional<std::uint32_t> hex_colour(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Reads `count` numbers from the tokens into points; stops at the first token that is no number,
// leaving it unread.
bool read_points(Tokens& tokens, std::size_t count, std::array<PaintPoint, 3>& points) {
  // The array has room for three points, so count must not exceed 3. With a count of 0 nothing is
  // read and the result is true, which is how a close command passes.
  for (std::size_t i = 0; i < count; ++i) {
    double xy[2];
    for (double& v : xy) {
      if (tokens.done()) return false;
      std::optional<double> n = number(tokens.peek());
      if (!n) return false;
      v = *n;
      tokens.skip();
    }
    points[i] = PaintPoint{xy[0], xy[1]};
  }
  return true;
}

}  // namespace

// A bad pair costs only itself: "1,2 x 3,4" gives (1, 2) and (3, 4).
std::vector<PaintPoint> parse_points(std::string_view text) {
  std::vector<PaintPoint> points;
  for (Tokens tokens(text); !tokens.done(); tokens.skip()) {
    const std::string_view token = tokens.peek();
    const std::size_t comma = token.find(',');
    if (comma == std::string_view::npos) continue;
    std::optional<double> x = number(token.substr(0, comma));
    std::optional<double> y = number(token.substr(comma + 1));
    if (x && y) points.push_back(PaintPoint{*x, *y});
  }
  return points;
}

// A command that lacks numbers is dropped, and reading resumes at the token that stopped it. In "L
// 10 Q 1 2 3 4" the L finds Q where its y should be, so it is dropped and the Q is read in full.
std::vector<PathCommand> parse_path_text(std::string_view text) {
  std::vector<PathCommand> commands;
  Tokens tokens(text);
  while (!tokens.done()) {
    const std::string_view token = tokens.peek();
    // The letter must be consumed first, as read_points starts at the current token.
    tokens.skip();
    // Verbs are single characters, so longer tokens, such as surplus numbers, are passed over
    // here; a surplus single digit falls to the default case below.
    if (token.size() != 1) continue;
    PathCommand command;
    std::size_t count = 0;
    switch (token.front()) {
      case 'M':
        command.verb = PathVerb::Move;
        count = 1;
        break;
      case 'L':
        command.verb = PathVerb::Line;
        count = 1;
        break;
      case 'C':
        command.verb = PathVerb::Cubic;
        count = 3;
        break;
      case 'Q':
        command.verb = PathVerb::Quad;
        count = 2;
        break;
      case 'Z':
        command.verb = PathVerb::Close;
        break;
      default:
        continue;
    }
    if (read_points(tokens, count, command.points)) commands.push_back(command);
  }
  return commands;
}

// Unlike parse_points it ends at the first bad item: "0,ffff0000 x 1,ff0000ff" gives one stop.
std::vector<ArgbStop> parse_gradient_stops(std::string_view text) {
  std::vector<ArgbStop> stops;
  for (Tokens tokens(text); !tokens.done(); tokens.skip()) {
    const std::string_view item = tokens.peek();
    const std::size_t comma = item.find(',');
    if (comma == std::string_view::npos) break;
    std::optional<double> offset = number(item.substr(0, comma));
    std::optional<std::uint32_t> colour = hex_colour(item.substr(comma + 1));
    if (!offset || !colour) break;
    stops.push_back(ArgbStop{*offset, argb_of_packed(*colour)});
  }
  return stops;
}

// Signs are not checked here; "4 2 x 1" gives 4 and 2, and the painter decides whether the pattern
// is usable.
std::vector<double> parse_dashes(std::string_view text) {
  std::vector<double> dashes;
  for (Tokens tokens(text); !tokens.done(); tokens.skip()) {
    std::optional<double> dash = number(tokens.peek());
    if (!dash) break;
    dashes.push_back(*dash);
  }
  return dashes;
}

}  // namespace zun_toolkit_gtk
