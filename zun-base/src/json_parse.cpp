// The strict reader: nlohmann's lexer gives the tokens, a small state machine the structure.
//
// nlohmann's own parser is not used because it keeps no positions for the values it reports and
// words its faults its own way; its lexer is exact about strings, escapes, UTF-8 and numbers, and
// tells how many bytes it has read, which is all the positions need.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <zun/byte_scan.hpp>
#include <zun/json.hpp>

namespace zun::json {

namespace {

using Adapter = decltype(nlohmann::detail::input_adapter(static_cast<const char*>(nullptr),
                                                         static_cast<const char*>(nullptr)));
using Lexer = nlohmann::detail::lexer<nlohmann::json, Adapter>;
using Token = Lexer::token_type;

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Line and column of byte offsets, counted forward as the reader advances.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // The position whose last byte read ends at `end` (exclusive): the line of that byte and the
  // number of bytes from the line's start through it.
  Position at(std::size_t end) {
    if (end < offset_) offset_ = 0, line_ = 1, line_start_ = 0;
    const std::size_t limit = std::min(end, text_.size());
    while (offset_ < limit) {
      const void* found = std::memchr(text_.data() + offset_, '\n', limit - offset_);
      if (found == nullptr) break;
      line_start_ = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) + 1;
      ++line_;
      offset_ = line_start_;
    }
    offset_ = std::max(offset_, end);
    return {line_, end - line_start_};
  }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

// What the reader accepts next.
enum class Expect {
  kValue,         // the top-level value, or a member's value after ':'
  kFirstElement,  // after '[': a value or ']'
  kNextElement,   // after ',' in an array: a value
  kArrayNext,     // after an element: ',' or ']'
  kFirstKey,      // after '{': a key or '}'
  kNextKey,       // after ',' in an object: a key
  kColon,         // after a key
  kObjectNext,    // after a member's value: ',' or '}'
  kEnd,           // after the top-level value: nothing
};

bool takes_value(Expect e) {
  return e == Expect::kValue || e == Expect::kFirstElement || e == Expect::kNextElement;
}
bool takes_key(Expect e) {
  return e == Expect::kFirstKey || e == Expect::kNextKey;
}

// The fault for a token that may not stand where it does.
std::string_view unexpected(Expect e, char first) {
  switch (e) {
    case Expect::kValue:
    case Expect::kFirstElement:
      return "expected value";
    case Expect::kNextElement:
      return first == ']' ? "trailing comma" : "expected value";
    case Expect::kArrayNext:
      return "expected `,` or `]`";
    case Expect::kFirstKey:
      return "key must be a string";
    case Expect::kNextKey:
      return first == '}' ? "trailing comma" : "key must be a string";
    case Expect::kColon:
      return "expected `:`";
    case Expect::kObjectNext:
      return "expected `,` or `}`";
    case Expect::kEnd:
      break;
  }
  return "trailing characters";
}

// The fault for a text that ends while more is expected.
std::string_view end_of_text(Expect e) {
  switch (e) {
    case Expect::kFirstElement:
    case Expect::kArrayNext:
      return "EOF while parsing a list";
    case Expect::kFirstKey:
    case Expect::kColon:
    case Expect::kObjectNext:
      return "EOF while parsing an object";
    default:
      return "EOF while parsing a value";
  }
}

// The fault inside a token that the lexer refused, from its first byte and the lexer's message.
std::string_view bad_token(char first, std::string_view lexer_message, bool at_end) {
  auto says = [&](std::string_view part) { return lexer_message.find(part) != std::string::npos; };
  if (first == '"') {
    if (at_end) return "EOF while parsing a string";
    if (says("control character"))
      return "control character (\\u0000-\\u001F) found while parsing a string";
    if (says("must be followed by U+DC00")) return "lone leading surrogate in hex escape";
    if (says("must follow U+D800")) return "lone trailing surrogate in hex escape";
    if (says("UTF-8")) return "invalid unicode code point";
    return "invalid escape";
  }
  if (first == '-' || is_digit(first)) return "invalid number";
  return at_end ? "EOF while parsing a value" : "expected ident";
}

class Reader {
 public:
  Reader(std::string_view text, ParseOptions options)
      : text_(text), options_(options), lines_(text) {
    seat_lexer(0);
  }

  Result<Value, Error> run() {
    // The lexer skips a byte-order mark; strict JSON has none.
    if (!text_.empty() && static_cast<unsigned char>(text_[0]) == 0xEF)
      return fault("expected value", 1);
    while (true) {
      std::size_t start = prev_end_;
      while (start < text_.size() && is_json_space(text_[start]))
        ++start;
      if (auto r = check_token_extent(start); !r) return Err(std::move(r).error());
      if (std::optional<std::size_t> close = plain_string_end(start)) {
        // Read here instead of by the lexer, which then goes on after the string.
        prev_end_ = *close + 1;
        seat_lexer(prev_end_);
        std::string plain(text_.substr(start + 1, *close - start - 1));
        if (auto r = string_token(std::move(plain), start, prev_end_); !r)
          return Err(std::move(r).error());
        continue;
      }
      Token token = lexer_->scan();
      // The end of input counts one.
      std::size_t read = lexer_base_ + lexer_->get_position().chars_read_total;
      prev_end_ = read;
      char first = start < text_.size() ? text_[start] : '\0';

      if (token == Token::end_of_input) {
        // The lexer also ends at a NUL byte; only the real end of the text ends the value.
        if (start < text_.size()) return fault(unexpected(expect_, first), start + 1);
        if (expect_ == Expect::kEnd) return Ok(std::move(root_));
        return fault(end_of_text(expect_), text_.size());
      }
      if (token == Token::parse_error) {
        bool token_ok_here = takes_value(expect_) || (takes_key(expect_) && first == '"');
        // A byte that starts no token at all is a misplaced token.
        if (read == start + 1 || !token_ok_here)
          return fault(unexpected(expect_, first), start + 1);
        return fault(bad_token(first, lexer_->get_error_message(), read > text_.size()),
                     std::min(read, text_.size()));
      }
      if (auto r = step(token, start, read); !r) return Err(std::move(r).error());
    }
  }

 private:
  struct Frame {
    Value value;  // the array or object being read
    std::string key;
    Position key_position;
  };

  Result<void, Error> step(Token token, std::size_t start, std::size_t end) {
    char first = text_[start];
    switch (token) {
      case Token::begin_array:
      case Token::begin_object:
        if (!takes_value(expect_)) return fault(unexpected(expect_, first), start + 1);
        if (stack_.size() >= options_.max_depth)
          return fault("recursion limit exceeded", start + 1);
        if (token == Token::begin_array) {
          stack_.push_back({Value{Array{}, {}}, {}, {}});
          expect_ = Expect::kFirstElement;
        } else {
          stack_.push_back({Value{Object{}, {}}, {}, {}});
          expect_ = Expect::kFirstKey;
        }
        return Ok();
      case Token::end_array:
        if (expect_ != Expect::kFirstElement && expect_ != Expect::kArrayNext)
          return fault(unexpected(expect_, first), start + 1);
        return close(end);
      case Token::end_object:
        if (expect_ != Expect::kFirstKey && expect_ != Expect::kObjectNext)
          return fault(unexpected(expect_, first), start + 1);
        return close(end);
      case Token::name_separator:
        if (expect_ != Expect::kColon) return fault(unexpected(expect_, first), start + 1);
        expect_ = Expect::kValue;
        return Ok();
      case Token::value_separator:
        if (expect_ == Expect::kArrayNext) {
          expect_ = Expect::kNextElement;
        } else if (expect_ == Expect::kObjectNext) {
          expect_ = Expect::kNextKey;
        } else {
          return fault(unexpected(expect_, first), start + 1);
        }
        return Ok();
      case Token::value_string:
        return string_token(std::move(lexer_->get_string()), start, end);
      case Token::literal_true:
        return scalar(true, start, end);
      case Token::literal_false:
        return scalar(false, start, end);
      case Token::literal_null:
        return scalar(nullptr, start, end);
      case Token::value_unsigned:
      case Token::value_integer:
      case Token::value_float:
        return number(token, start, end);
      default:
        return fault(unexpected(expect_, first), start + 1);
    }
  }

  // A string read, as a key or as a value.
  Result<void, Error> string_token(std::string text, std::size_t start, std::size_t end) {
    if (takes_key(expect_)) {
      stack_.back().key = std::move(text);
      stack_.back().key_position = lines_.at(end);
      expect_ = Expect::kColon;
      return Ok();
    }
    return scalar(std::move(text), start, end);
  }

  // Where a long string at `start` closes, when it holds only printable ASCII without escapes:
  // such strings (base64 data above all) are taken whole instead of byte by byte. Short ones
  // and all others are the lexer's, which checks escapes and UTF-8.
  std::optional<std::size_t> plain_string_end(std::size_t start) const {
    constexpr std::size_t kLong = 64;
    if (start >= text_.size() || text_[start] != '"') return std::nullopt;
    const std::size_t close = bytes::find_stop(
        text_, start + 1,
        [](std::uint64_t w) {
          return bytes::below_lanes(w, 0x20) | bytes::high_lanes(w) | bytes::equal_lanes(w, '"') |
                 bytes::equal_lanes(w, '\\');
        },
        [](unsigned char c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; });
    if (close >= text_.size() || text_[close] != '"' || close - start - 1 < kLong)
      return std::nullopt;
    return close;
  }

  // The lexer, reading from `offset` on.
  void seat_lexer(std::size_t offset) {
    lexer_base_ = offset;
    lexer_.emplace(
        nlohmann::detail::input_adapter(text_.data() + offset, text_.data() + text_.size()));
  }

  Result<void, Error> number(Token token, std::size_t start, std::size_t end) {
    if (!takes_value(expect_)) return fault(unexpected(expect_, text_[start]), start + 1);
    // The lexer stops a number with a leading zero before the next digit ("01").
    if (end < text_.size() && is_digit(text_[end])) return fault("invalid number", end + 1);
    if (token == Token::value_unsigned) return scalar(lexer_->get_number_unsigned(), start, end);
    if (token == Token::value_integer) {
      const std::int64_t i = lexer_->get_number_integer();
      // "-0" is a signed zero: kept as the double -0.0, which is written back as "-0.0" and so
      // reads again as what it was. As the integer 0 it would be written "0" and read as unsigned.
      if (i == 0) return scalar(-0.0, start, end);
      return scalar(i, start, end);
    }
    double x = lexer_->get_number_float();
    if (!std::isfinite(x)) return fault("number out of range", end);
    return scalar(x, start, end);
  }

  template <class T>
  Result<void, Error> scalar(T&& x, std::size_t start, std::size_t end) {
    if (!takes_value(expect_)) return fault(unexpected(expect_, text_[start]), start + 1);
    std::size_t cost = sizeof(Value);
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, std::string>) cost += x.size();
    if (auto r = spend(cost, end); !r) return r;
    complete(Value{Value::Data(std::forward<T>(x)), lines_.at(end)});
    return Ok();
  }

  Result<void, Error> close(std::size_t end) {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (auto r = spend(sizeof(Value), end); !r) return r;
    frame.value.position = lines_.at(end);
    complete(std::move(frame.value));
    return Ok();
  }

  // Under a value budget, a string or number token longer than what is left of it is refused
  // before the lexer copies it: its text, as written, is at least what it costs once read.
  Result<void, Error> check_token_extent(std::size_t start) {
    if (options_.value_budget == std::numeric_limits<std::size_t>::max() || start >= text_.size())
      return Ok();
    std::size_t end = start;
    if (text_[start] == '"') {
      for (end = start + 1; end < text_.size() && text_[end] != '"'; ++end)
        if (text_[end] == '\\') ++end;
    } else if (text_[start] == '-' || is_digit(text_[start])) {
      auto in_number = [](char c) {
        return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
      };
      while (end < text_.size() && in_number(text_[end]))
        ++end;
    }
    if (end - start > options_.value_budget - spent_)
      return fault(fmt::format("value budget of {} bytes exceeded", options_.value_budget),
                   std::min(end + 1, text_.size()));
    return Ok();
  }

  // Counts a value against the budget; a member's key and its own size come with it.
  Result<void, Error> spend(std::size_t cost, std::size_t end) {
    if (!stack_.empty() && std::holds_alternative<Object>(stack_.back().value.data))
      cost += sizeof(Member) - sizeof(Value) + stack_.back().key.size();
    if (cost > options_.value_budget - spent_)
      return fault(fmt::format("value budget of {} bytes exceeded", options_.value_budget), end);
    spent_ += cost;
    return Ok();
  }

  void complete(Value value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      expect_ = Expect::kEnd;
      return;
    }
    Frame& top = stack_.back();
    if (auto* array = std::get_if<Array>(&top.value.data)) {
      array->push_back(std::move(value));
      expect_ = Expect::kArrayNext;
    } else {
      std::get<Object>(top.value.data)
          .push_back({std::move(top.key), top.key_position, std::move(value)});
      expect_ = Expect::kObjectNext;
    }
  }

  Err<Error> fault(std::string_view message, std::size_t end) {
    return Err(Error{std::string(message), lines_.at(end)});
  }

  std::string_view text_;
  ParseOptions options_;
  Lines lines_;
  std::optional<Lexer> lexer_;
  std::size_t lexer_base_ = 0;  // the offset the lexer started reading at
  std::vector<Frame> stack_;
  Value root_;
  Expect expect_ = Expect::kValue;
  std::size_t prev_end_ = 0;
  std::size_t spent_ = 0;  // of the value budget
};

}  // namespace

Result<Value, Error> parse(std::string_view text, ParseOptions options) {
  return Reader(text, options).run();
}

}  // namespace zun::json
