// The FTL parser. It follows the grammar of Fluent syntax 1.0 and the reference parsers' way of
// recovering: an entry that fails to parse becomes junk that reaches to the next line starting
// with a letter, "-" or "#", and parsing resumes there.

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zun/text.hpp>
#include <zun_localization/decimal.hpp>
#include <zun_localization/fluent.hpp>

namespace zun_localization {

namespace {

// Thrown by fail and caught either in parse_attributes, which keeps the entry read so far, or in
// run, which records junk. code points to a string literal, and offset counts bytes in the text
// given to the parser, which may be the repaired copy.
struct Failure {
  const char* code;
  std::string message;
  std::size_t offset;
};

constexpr std::size_t kNoIndent = std::numeric_limits<std::size_t>::max();
// Placeables and calls nest by recursion; a deeper source is refused rather than allowed to
// exhaust the stack.
constexpr int kMaxNesting = 100;

bool is_id_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_id_char(char c) {
  return is_id_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// A text element or an indent (the line breaks and indentation that start a continuation line)
// of a pattern before dedenting.
struct RawElement {
  enum Kind { Text, Indent, Placeable } kind;
  // For an Indent this holds the line breaks first and then the spaces, an order dedent relies on
  // when it cuts from the end.
  std::string text;
  std::unique_ptr<ast::Expression> placeable;
};

class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src), n_(src.size()) {}

  ParseResult run() {
    ParseResult result;
    skip_blank_block();
    while (pos_ < n_) {
      const std::size_t start = pos_;
      // A broken attribute ends its entry and starts the junk that follows.
      std::optional<Failure> after_broken_attribute = std::exchange(broken_attribute_, {});
      try {
        parse_entry(result.resource);
        expect_line_end();
      } catch (Failure& f) {
        // Such junk, or an entry that fails for want of its only attribute, is reported with
        // that attribute's own error.
        if (broken_attribute_) {
          f = std::move(*broken_attribute_);
        } else if (after_broken_attribute) {
          f = std::move(*after_broken_attribute);
        }
        broken_attribute_.reset();
        // Nested can throw from its own constructor, and then its destructor does not run to take
        // the increment back. Without this reset, such a failure would leave one level less for
        // all entries that follow.
        depth_ = 0;
        // The line stays 0 here; parse_ftl fills it in from the offset, measured in the original
        // source.
        result.errors.push_back(ParseError{f.code, std::move(f.message), f.offset, 0});
        skip_to_next_entry_start(start);
        result.resource.junk_entries += 1;
      }
      skip_blank_block();
    }
    return result;
  }

 private:
  // --- characters and lines ---

  bool at_end(std::size_t i) const { return i >= n_; }
  bool is_eol(std::size_t i) const {
    return i < n_ && (src_[i] == '\n' || (src_[i] == '\r' && i + 1 < n_ && src_[i + 1] == '\n'));
  }
  std::size_t eol_len(std::size_t i) const { return src_[i] == '\r' ? 2 : 1; }
  bool at(char c) const { return pos_ < n_ && src_[pos_] == c; }
  char cur() const { return pos_ < n_ ? src_[pos_] : '\0'; }

  [[noreturn]] void fail(const char* code, std::string message) const {
    throw Failure{code, std::move(message), pos_};
  }
  void expect(char c) {
    if (!at(c)) fail("E0003", std::string("expected \"") + c + "\"");
    ++pos_;
  }
  void expect_line_end() {
    if (pos_ >= n_) return;
    if (is_eol(pos_)) {
      pos_ += eol_len(pos_);
      return;
    }
    fail("E0003", "expected the end of the line");
  }

  std::size_t skip_spaces_from(std::size_t i) const {
    while (i < n_ && src_[i] == ' ')
      ++i;
    return i;
  }
  std::size_t skip_blank_inline() {
    std::size_t start = pos_;
    pos_ = skip_spaces_from(pos_);
    return pos_ - start;
  }
  // Spaces and line ends.
  std::size_t blank_from(std::size_t i) const {
    while (i < n_) {
      if (src_[i] == ' ') {
        ++i;
      } else if (is_eol(i)) {
        i += eol_len(i);
      } else {
        break;
      }
    }
    return i;
  }
  void skip_blank() { pos_ = blank_from(pos_); }

  // Skips blank lines; stops at the start of the first line that is not blank (or at the end,
  // past trailing spaces).
  void skip_blank_block() {
    // pos_ goes to the start of the line and not to its first visible character, so an indented
    // line does not pass for an entry: parse_entry sees the space and fails.
    while (true) {
      std::size_t i = skip_spaces_from(pos_);
      if (is_eol(i)) {
        pos_ = i + eol_len(i);
        continue;
      }
      // Trailing spaces at the end are consumed, as the loop in run would otherwise try to parse
      // them as an entry.
      if (at_end(i)) pos_ = i;
      return;
    }
  }
  // Like skip_blank_block from i, without moving; counts the line ends passed.
  std::size_t peek_blank_block(std::size_t i, std::size_t& line_ends) const {
    line_ends = 0;
    while (true) {
      std::size_t line_start = i;
      std::size_t j = skip_spaces_from(i);
      if (is_eol(j)) {
        i = j + eol_len(j);
        ++line_ends;
        continue;
      }
      if (at_end(j)) return j;
      return line_start;
    }
  }

  // Whether the line starting at i continues a pattern: an indented line that starts with a
  // character other than "}", ".", "[" and "*", or a line whose first non-blank is "{".
  bool is_value_continuation(std::size_t i) const {
    std::size_t j = skip_spaces_from(i);
    if (j < n_ && src_[j] == '{') return true;
    if (j == i || at_end(j) || is_eol(j)) return false;
    char c = src_[j];
    return c != '}' && c != '.' && c != '[' && c != '*';
  }

  void skip_to_next_entry_start(std::size_t junk_start) {
    // A failure may lie on a later line than its cause. With "a = {" followed by a line "b = x", b
    // is read as a reference inside the braces and the parser fails at "=". Going back to the line
    // end before b lets that line be parsed as an entry of its own.
    if (pos_ > 0) {
      std::size_t from = pos_ < n_ ? pos_ : n_ - 1;
      std::size_t last_newline = src_.rfind('\n', from);
      // Rewinding to a line end after the junk's start cannot resume inside the same entry.
      if (last_newline != std::string_view::npos && junk_start < last_newline) {
        pos_ = last_newline;
      }
    }
    while (pos_ < n_) {
      if (src_[pos_] != '\n') {
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= n_) break;
      char first = src_[pos_];
      if (is_id_start(first) || first == '-' || first == '#') break;
    }
  }

  // --- entries ---

  void parse_entry(FluentResource& res) {
    char c = cur();
    if (c == '#') {
      parse_comment();
    } else if (c == '-') {
      res.terms.push_back(parse_term());
    } else if (is_id_start(c)) {
      res.messages.push_back(parse_message());
    } else {
      fail("E0002", "expected an entry start");
    }
  }

  // One comment line: "#", "##" or "###", then nothing or a space and any text.
  void parse_comment() {
    // A fourth "#" is not counted, so "####" fails at the space expected below. The text is passed
    // over without being stored, and the line end is left for run.
    int hashes = 0;
    while (at('#') && hashes < 3) {
      ++pos_;
      ++hashes;
    }
    if (pos_ >= n_ || is_eol(pos_)) return;
    expect(' ');
    while (pos_ < n_ && !is_eol(pos_))
      ++pos_;
  }

  std::string parse_identifier() {
    if (!is_id_start(cur())) fail("E0004", "expected a character from range a-zA-Z");
    std::size_t start = pos_++;
    while (pos_ < n_ && is_id_char(src_[pos_]))
      ++pos_;
    return std::string(src_.substr(start, pos_ - start));
  }

  ast::Message parse_message() {
    ast::Message msg;
    msg.id = parse_identifier();
    skip_blank_inline();
    expect('=');
    msg.value = maybe_parse_pattern();
    msg.attributes = parse_attributes();
    // Each part may be missing, but not both. If the message is empty because its only attribute
    // was broken, run replaces this error with the attribute's own.
    if (!msg.value && msg.attributes.empty()) {
      fail("E0005", "expected message \"" + msg.id + "\" to have a value or attributes");
    }
    return msg;
  }

  ast::Term parse_term() {
    expect('-');
    ast::Term term;
    term.id = parse_identifier();
    skip_blank_inline();
    expect('=');
    std::optional<ast::Pattern> value = maybe_parse_pattern();
    if (!value) fail("E0006", "expected term \"-" + term.id + "\" to have a value");
    term.value = std::move(*value);
    term.attributes = parse_attributes();
    return term;
  }

  // The attributes up to the first one that does not parse: the entry ends before that one's
  // line, which then starts the junk (the entry keeps its value and the attributes before it).
  std::vector<ast::Attribute> parse_attributes() {
    std::vector<ast::Attribute> attrs;
    while (true) {
      // The position before the blanks, on the line end after the value or the previous attribute.
      // It is restored on failure and stays current when no "." follows, so that run finds the
      // line end it expects.
      const std::size_t entry_end = pos_;
      std::size_t i = blank_from(pos_);
      if (i >= n_ || src_[i] != '.') break;
      pos_ = i + 1;
      try {
        ast::Attribute attr;
        attr.id = parse_identifier();
        skip_blank_inline();
        expect('=');
        std::optional<ast::Pattern> value = maybe_parse_pattern();
        if (!value) fail("E0012", "expected a value");
        attr.value = std::move(*value);
        attrs.push_back(std::move(attr));
      } catch (Failure& f) {
        broken_attribute_ = std::move(f);
        pos_ = entry_end;
        break;
      }
    }
    return attrs;
  }

  // --- patterns ---

  std::optional<ast::Pattern> maybe_parse_pattern() {
    // Text on the same line starts an inline pattern; otherwise the first line that is not blank
    // has to qualify as a continuation and starts a block pattern. Without either, pos_ does not
    // move, and the caller decides whether the missing value is an error.
    std::size_t i = skip_spaces_from(pos_);
    if (i < n_ && !is_eol(i)) {
      pos_ = i;
      return parse_pattern(false);
    }
    std::size_t line_ends = 0;
    std::size_t j = peek_blank_block(i, line_ends);
    if (is_value_continuation(j)) {
      pos_ = j;
      return parse_pattern(true);
    }
    return std::nullopt;
  }

  // Collects raw pieces along with the smallest indent and leaves the trimming to dedent, since
  // the common indent is known only at the end. It returns at the end of the input or on a line
  // end, which it does not consume: parse_variants and run expect to find it.
  ast::Pattern parse_pattern(bool block) {
    std::vector<RawElement> elements;
    std::size_t common_indent = kNoIndent;
    // The first line of a block pattern has an indent that counts towards the minimum; that of an
    // inline pattern has none. For "a = x" with lines indented by 4 and 6 below it, the minimum is
    // 4, and two spaces remain before the last line.
    if (block) {
      std::size_t indent = skip_blank_inline();
      elements.push_back(RawElement{RawElement::Indent, std::string(indent, ' '), nullptr});
      common_indent = indent;
    }
    while (pos_ < n_) {
      if (is_eol(pos_)) {
        std::size_t line_ends = 0;
        std::size_t next = peek_blank_block(pos_, line_ends);
        if (!is_value_continuation(next)) break;
        pos_ = next;
        std::size_t indent = skip_blank_inline();
        if (indent < common_indent) common_indent = indent;
        // A line end becomes one newline whether or not it had a carriage return. Blank lines in
        // between are kept: two line ends passed give two newlines.
        std::string value(line_ends, '\n');
        value.append(indent, ' ');
        elements.push_back(RawElement{RawElement::Indent, std::move(value), nullptr});
        continue;
      }
      char c = src_[pos_];
      if (c == '{') {
        elements.push_back(RawElement{RawElement::Placeable, {}, parse_placeable()});
        continue;
      }
      // Also reached at the end of a variant: in "*[other] text }" the brace is an error, since
      // the one that closes a select has to come on a later line.
      if (c == '}') fail("E0027", "unbalanced closing brace in text");
      std::size_t start = pos_;
      while (pos_ < n_ && src_[pos_] != '{' && src_[pos_] != '}' && !is_eol(pos_))
        ++pos_;
      elements.push_back(
          RawElement{RawElement::Text, std::string(src_.substr(start, pos_ - start)), nullptr});
    }
    return dedent(std::move(elements), common_indent);
  }

  // Removes the common indentation of continuation lines, joins adjacent texts and trims the
  // pattern's trailing blanks.
  static ast::Pattern dedent(std::vector<RawElement> elements, std::size_t common_indent) {
    ast::Pattern pattern;
    auto& out = pattern.elements;
    for (RawElement& e : elements) {
      if (e.kind == RawElement::Placeable) {
        out.push_back(ast::PatternElement{{}, std::move(e.placeable)});
        continue;
      }
      if (e.kind == RawElement::Indent) {
        std::size_t drop = common_indent == kNoIndent ? 0 : common_indent;
        // The cut takes only spaces, because no indent is shorter than the minimum: a newline and
        // 6 spaces with a minimum of 4 keep the newline and 2 spaces.
        e.text.resize(e.text.size() - drop);
        if (e.text.empty()) continue;
      }
      // Joining matters to write_pattern, which adds isolation marks only if a pattern has more
      // than one element: text that spans several lines still counts as one.
      if (!out.empty() && !out.back().placeable) {
        out.back().text += e.text;
        continue;
      }
      out.push_back(ast::PatternElement{std::move(e.text), nullptr});
    }
    if (!out.empty() && !out.back().placeable) {
      std::string& t = out.back().text;
      while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
      // Happens after a final placeable: "{$x}" followed by spaces ends up as a single element.
      // Blanks inside a string literal stay, as they belong to a placeable and not to the text.
      if (t.empty()) out.pop_back();
    }
    return pattern;
  }

  // --- placeables and expressions ---

  // Counts one level of nesting for the life of the object.
  class Nested {
   public:
    explicit Nested(Parser& p) : p_(p) {
      // Level 100 is accepted and level 101 fails. Placeables and argument lists draw on the same
      // counter, so a mix of both is bounded as well.
      if (++p_.depth_ > kMaxNesting) p_.fail("E0099", "placeables and calls nested too deeply");
    }
    ~Nested() { --p_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& p_;
  };

  std::unique_ptr<ast::Expression> parse_placeable() {
    Nested nested(*this);
    expect('{');
    skip_blank();
    auto expr = std::make_unique<ast::Expression>(parse_expression());
    expect('}');
    return expr;
  }

  ast::Expression parse_expression() {
    ast::Expression selector = parse_inline_expression();
    skip_blank();
    if (at('-') && pos_ + 1 < n_ && src_[pos_ + 1] == '>') {
      // Variables, strings, numbers, function calls and attributes of terms may select. fail does
      // not return, which is why the refused kinds need no break.
      switch (selector.kind) {
        case ast::ExprKind::Message:
          if (selector.has_attribute) {
            fail("E0018", "attributes of messages cannot be used as selectors");
          }
          fail("E0016", "message references cannot be used as selectors");
        case ast::ExprKind::Term:
          if (!selector.has_attribute) fail("E0017", "terms cannot be used as selectors");
          break;
        case ast::ExprKind::Placeable:
          fail("E0029", "placeables cannot be used as selectors");
        default:
          break;
      }
      pos_ += 2;
      skip_blank_inline();
      expect_line_end();
      ast::Expression select;
      select.kind = ast::ExprKind::Select;
      select.positional.push_back(std::move(selector));
      select.variants = parse_variants();
      return select;
    }
    if (selector.kind == ast::ExprKind::Term && selector.has_attribute) {
      fail("E0019", "attributes of terms cannot be used as placeables");
    }
    return selector;
  }

  std::vector<ast::Variant> parse_variants() {
    std::vector<ast::Variant> variants;
    bool has_default = false;
    skip_blank();
    while (at('[') || (at('*') && pos_ + 1 < n_ && src_[pos_ + 1] == '[')) {
      ast::Variant v;
      if (at('*')) {
        if (has_default) fail("E0015", "only one variant can be marked as default (*)");
        ++pos_;
        v.is_default = true;
        has_default = true;
      }
      expect('[');
      skip_blank();
      if (pos_ >= n_) fail("E0013", "expected a variant key");
      // An identifier cannot start with a digit or a dash, so the first character decides. A
      // numeric key keeps both its text and its value; variant_matches compares the value, so
      // [1.0] and [1] select alike.
      if (is_digit(cur()) || cur() == '-') {
        ast::Expression num = parse_number();
        v.numeric_key = true;
        v.key = std::move(num.value);
        v.key_number = num.number;
      } else {
        v.key = parse_identifier();
      }
      skip_blank();
      expect(']');
      std::optional<ast::Pattern> value = maybe_parse_pattern();
      if (!value) fail("E0012", "expected a value");
      v.value = std::move(*value);
      variants.push_back(std::move(v));
      expect_line_end();
      skip_blank();
    }
    if (variants.empty()) fail("E0011", "expected at least one variant after \"->\"");
    if (!has_default) fail("E0010", "expected one of the variants to be marked as default (*)");
    return variants;
  }

  bool is_number_start() const {
    // Tells "-3" from "-term" by the character after the dash.
    std::size_t i = at('-') ? pos_ + 1 : pos_;
    return i < n_ && is_digit(src_[i]);
  }

  std::string parse_digits() {
    std::size_t start = pos_;
    while (pos_ < n_ && is_digit(src_[pos_]))
      ++pos_;
    if (pos_ == start) fail("E0004", "expected a character from range 0-9");
    return std::string(src_.substr(start, pos_ - start));
  }

  ast::Expression parse_number() {
    ast::Expression e;
    e.kind = ast::ExprKind::Number;
    std::size_t start = pos_;
    if (at('-')) ++pos_;
    parse_digits();
    if (at('.')) {
      ++pos_;
      // Counts the digits as written: "1.50" gives 2, which from_literal turns into a minimum, so
      // the last zero survives formatting. A point with no digits after it, as in "1.", fails.
      e.fraction_digits = parse_digits().size();
    }
    e.value = std::string(src_.substr(start, pos_ - start));
    // A literal past the range of a float reads as an infinity or zero, never as nothing.
    e.number = parse_decimal_text(e.value).value_or(0.0);
    return e;
  }

  ast::Expression parse_string() {
    ast::Expression e;
    e.kind = ast::ExprKind::String;
    expect('"');
    while (true) {
      if (pos_ >= n_ || is_eol(pos_)) fail("E0020", "unterminated string literal");
      char c = src_[pos_];
      if (c == '"') break;
      if (c != '\\') {
        e.value.push_back(c);
        ++pos_;
        continue;
      }
      ++pos_;
      char esc = cur();
      if (esc == '\\' || esc == '"') {
        e.value.push_back(esc);
        ++pos_;
      } else if (esc == 'u' || esc == 'U') {
        ++pos_;
        int digits = esc == 'u' ? 4 : 6;
        char32_t cp = 0;
        for (int k = 0; k < digits; ++k) {
          int h = pos_ < n_ ? zun::hex_digit_value(src_[pos_]) : -1;
          if (h < 0) fail("E0026", "invalid Unicode escape sequence");
          cp = cp * 16 + static_cast<char32_t>(h);
          ++pos_;
        }
        // Surrogates and values past U+10FFFF are not characters.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        zun::utf8::append(e.value, cp);
      } else {
        fail("E0025", "unknown escape sequence");
      }
    }
    expect('"');
    return e;
  }

  ast::Expression parse_inline_expression() {
    if (at('{')) {
      ast::Expression e;
      e.kind = ast::ExprKind::Placeable;
      std::unique_ptr<ast::Expression> inner = parse_placeable();
      e.positional.push_back(std::move(*inner));
      return e;
    }
    // Has to come before the term case, as both may begin with a dash.
    if (is_number_start()) return parse_number();
    if (at('"')) return parse_string();
    if (at('$')) {
      ++pos_;
      ast::Expression e;
      e.kind = ast::ExprKind::Variable;
      e.value = parse_identifier();
      return e;
    }
    if (at('-')) {
      ++pos_;
      ast::Expression e;
      e.kind = ast::ExprKind::Term;
      e.value = parse_identifier();
      if (at('.')) {
        ++pos_;
        e.attribute = parse_identifier();
        e.has_attribute = true;
      }
      // Looks past blanks, line ends included, for an opening parenthesis. pos_ moves only if
      // there is one, so the blanks after a plain reference are left for the caller.
      std::size_t i = blank_from(pos_);
      if (i < n_ && src_[i] == '(') {
        pos_ = i;
        e.has_arguments = true;
        parse_call_arguments(e);
      }
      return e;
    }
    if (is_id_start(cur())) {
      ast::Expression e;
      e.value = parse_identifier();
      std::size_t i = blank_from(pos_);
      if (i < n_ && src_[i] == '(') {
        // Reached only for a name followed by "(": "fn($x)" fails, while "fn" alone is a message
        // reference.
        for (char c : e.value) {
          bool ok = (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
          if (!ok) fail("E0008", "the callee has to be an upper-case identifier or a term");
        }
        pos_ = i;
        e.kind = ast::ExprKind::Function;
        parse_call_arguments(e);
        return e;
      }
      e.kind = ast::ExprKind::Message;
      if (at('.')) {
        ++pos_;
        e.attribute = parse_identifier();
        e.has_attribute = true;
      }
      return e;
    }
    fail("E0028", "expected an inline expression");
  }

  void parse_call_arguments(ast::Expression& call) {
    Nested nested(*this);
    expect('(');
    skip_blank();
    while (!at(')')) {
      ast::Expression arg = parse_inline_expression();
      skip_blank();
      if (at(':')) {
        // The name before ":" has already been read as a message reference, so it is recognised by
        // its kind afterwards: a plain identifier passes, while "a.b" and "FN()" do not.
        if (arg.kind != ast::ExprKind::Message || arg.has_attribute) {
          fail("E0009", "the argument name has to be a simple identifier");
        }
        ++pos_;
        skip_blank();
        ast::Expression value;
        if (is_number_start()) {
          value = parse_number();
        } else if (at('"')) {
          value = parse_string();
        } else {
          fail("E0014", "expected a literal");
        }
        for (const ast::NamedArgument& seen : call.named) {
          if (seen.name == arg.value) fail("E0022", "named arguments must be unique");
        }
        call.named.push_back(ast::NamedArgument{std::move(arg.value), std::move(value)});
      } else {
        if (!call.named.empty()) {
          fail("E0021", "positional arguments must not follow named arguments");
        }
        call.positional.push_back(std::move(arg));
      }
      skip_blank();
      if (!at(',')) break;
      ++pos_;
      skip_blank();
    }
    expect(')');
  }

  // The source has to live as long as the parser. The syntax tree gets its own copies of names and
  // text, so it does not refer back to the source.
  std::string_view src_;
  std::size_t n_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Carries an attribute's error from parse_attributes to run, across the end of the entry that
  // was kept.
  std::optional<Failure> broken_attribute_;
};

// The source with every byte that is not part of a UTF-8 character read as U+FFFD, and where
// each replacement starts in the repaired copy (each one is three bytes for one byte).
struct Repaired {
  std::string text;
  std::vector<std::size_t> replacements;

  // The offset in the original source of an offset in the repaired copy; one inside a
  // replacement character points at its byte.
  std::size_t original_offset(std::size_t offset) const {
    // Counts the replacements that end at or before the offset, as each has added two bytes. For
    // "a", one bad byte and "b", the copy has its replacement at 1 and b at 4: 4 - 2 = 2. Offset
    // 2, inside the replacement, is first moved back to 1. The list has to be ascending, as
    // repair_utf8 builds it.
    auto next = std::partition_point(replacements.begin(), replacements.end(),
                                     [offset](std::size_t at) { return at + 3 <= offset; });
    const std::size_t before = static_cast<std::size_t>(next - replacements.begin());
    if (next != replacements.end() && *next < offset) offset = *next;
    return offset - 2 * before;
  }
};

Repaired repair_utf8(std::string_view src) {
  Repaired out;
  out.text.reserve(src.size() + 16);
  std::size_t i = 0;
  while (i < src.size()) {
    std::size_t len = 0;
    if (zun::utf8::decode(src, i, len)) {
      out.text.append(src.substr(i, len));
      i += len;
    } else {
      out.replacements.push_back(out.text.size());
      zun::utf8::append(out.text, 0xFFFD);
      // Steps over a single byte and tries again from the next, so each undecodable byte gets its
      // own replacement, which the arithmetic in original_offset counts on.
      i += 1;
    }
  }
  return out;
}

std::size_t line_of(std::string_view src, std::size_t offset) {
  std::size_t line = 1;
  // Lines count from 1. A newline at the offset itself is not counted, so an error on a line end
  // belongs to the line it ends.
  for (std::size_t i = 0; i < offset && i < src.size(); ++i) {
    if (src[i] == '\n') ++line;
  }
  return line;
}

}  // namespace

ParseResult parse_ftl(std::string_view source) {
  if (zun::utf8::is_valid(source)) {
    ParseResult r = Parser(source).run();
    for (ParseError& e : r.errors)
      e.line = line_of(source, e.offset);
    return r;
  }
  const Repaired repaired = repair_utf8(source);
  ParseResult r = Parser(repaired.text).run();
  for (ParseError& e : r.errors) {
    e.offset = repaired.original_offset(e.offset);
    e.line = line_of(source, e.offset);
  }
  // Inserted after the mapping, so its offset and line stay as given, and placed ahead of the
  // errors found by parsing.
  r.errors.insert(r.errors.begin(), ParseError{"E0000", "the source is not valid UTF-8", 0, 1});
  return r;
}

}  // namespace zun_localization
