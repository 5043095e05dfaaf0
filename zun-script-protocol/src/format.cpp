// YAML scripts, with the block-style YAML writer they need.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_script_protocol/format.hpp>

namespace zun_script_protocol::format {

namespace {

// ---------------------------------------------------------------------------------------------
// Scalars. A text is written plain only where every YAML reader (1.1 and 1.2) takes it back as
// the same string; everything else is double-quoted.

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_reserved_word(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view word : {"null", "true", "false", "yes", "no", "on", "off", "y", "n"})
    if (lowered == word) return true;
  return false;
}

// Starts with a letter, "_" or "/" (so it is no number, null, indicator or anchor), and holds
// only letters, digits and "_./-", inner blanks, and colons that a non-blank follows.
bool can_be_plain(std::string_view text) {
  if (text.empty()) return false;
  char first = text.front();
  if (!is_ascii_letter(first) && first != '_' && first != '/') return false;
  if (text.back() == ' ' || text.back() == ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '/' ||
              c == '-' || c == ' ' || (c == ':' && text[i + 1] != ' ');
    if (!ok) return false;
  }
  return !is_reserved_word(text);
}

void append_quoted(std::string& out, std::string_view text) {
  if (!zun::utf8::is_valid(text)) zun::panic("JSON zunscript document serializes as YAML");
  out.push_back('"');
  for (std::size_t i = 0, len = 1; i < text.size(); i += len) {
    char32_t c = zun::utf8::decode(text, i, len).value_or(0);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Controls and the C1 range (NEL among them, a line break to YAML 1.1).
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) {
      // Line and paragraph separators, and the byte-order mark, which readers drop or break at.
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(i, len));
    }
  }
  out.push_back('"');
}

void append_text(std::string& out, std::string_view text) {
  if (can_be_plain(text)) {
    out += text;
  } else {
    append_quoted(out, text);
  }
}

// The shortest text that reads back as the same double, with a point so that YAML 1.1 readers
// take it as a float too ("5.0", "1.0e+20").
void append_float(std::string& out, double x) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  std::size_t exponent = text.find('e');
  std::string_view mantissa = text.substr(0, exponent);
  out += mantissa;
  if (mantissa.find('.') == std::string_view::npos) out += ".0";
  if (exponent != std::string_view::npos) out += text.substr(exponent);
}

void append_scalar(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Type::number_float: {
      double x = value.get<double>();
      if (std::isfinite(x)) {
        append_float(out, x);
      } else {
        out += "null";
      }
      return;
    }
    case Type::string:
      append_text(out, value.get_ref<const std::string&>());
      return;
    case Type::array:
      out += "[]";  // only empty ones are written as scalars
      return;
    case Type::object:
      out += "{}";
      return;
    default:
      out += "null";
  }
}

// ---------------------------------------------------------------------------------------------
// Block collections

bool is_block(const nlohmann::json& value) {
  return (value.is_object() || value.is_array()) && !value.empty();
}

void append_indent(std::string& out, std::size_t indent) {
  out.append(indent, ' ');
}

void append_node(std::string& out, const nlohmann::json& value, std::size_t indent,
                 bool inline_first);

// After "key:" or "-": a scalar on the same line, a mapping below and further in, a sequence
// below (a mapping's sequence at the key's own indent, as block style allows).
void append_after_indicator(std::string& out, const nlohmann::json& value, std::size_t indent,
                            bool in_sequence) {
  if (!is_block(value)) {
    out.push_back(' ');
    append_scalar(out, value);
    out.push_back('\n');
  } else if (in_sequence) {
    out.push_back(' ');
    append_node(out, value, indent + 2, true);
  } else {
    out.push_back('\n');
    append_node(out, value, value.is_object() ? indent + 2 : indent, false);
  }
}

// A non-empty mapping or sequence at `indent`; with `inline_first`, its first line continues
// the line already begun (after "- ").
void append_node(std::string& out, const nlohmann::json& value, std::size_t indent,
                 bool inline_first) {
  bool first = true;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!(first && inline_first)) append_indent(out, indent);
      first = false;
      append_text(out, key);
      out.push_back(':');
      append_after_indicator(out, member, indent, false);
    }
    return;
  }
  for (const nlohmann::json& item : value) {
    if (!(first && inline_first)) append_indent(out, indent);
    first = false;
    out.push_back('-');
    append_after_indicator(out, item, indent, true);
  }
}

}  // namespace

nlohmann::json step_object(const ScriptStep& script_step) {
  nlohmann::json object(script_step.extra);
  if (std::holds_alternative<steps::NavBack>(script_step.step)) object.erase("native");
  nlohmann::json own = step_to_json_value(script_step.step);
  if (!own.is_object()) zun::panic("internally tagged step is an object");
  for (auto& [key, value] : own.items())
    object[key] = std::move(value);
  return object;
}

nlohmann::json flow_item(const ScriptStep& script_step) {
  nlohmann::json object = step_object(script_step);
  if (!object.is_object()) zun::panic("script step is an object");
  object.erase("op");
  for (auto it = object.begin(); it != object.end();) {
    if (it->is_null() && !script_step.extra.contains(it.key())) {
      it = object.erase(it);
    } else {
      ++it;
    }
  }
  nlohmann::json body = object.empty() ? nlohmann::json(nullptr) : std::move(object);
  return nlohmann::json{{std::string(step_op_name(script_step.step)), std::move(body)}};
}

std::string document_text(const ScriptDocument& document) {
  nlohmann::json top(document.extra);
  top.erase("on_failure");
  if (document.on_failure) top["on_failure"] = "stop";
  nlohmann::json flow = nlohmann::json::array();
  for (const ScriptStep& s : document.flow)
    flow.push_back(flow_item(s));
  top["flow"] = std::move(flow);
  std::string out;
  append_node(out, top, 0, false);
  return out;
}

std::string steps_to_yaml_script(std::span<const Step> steps) {
  ScriptDocument document;
  document.flow.reserve(steps.size());
  for (const Step& step : steps)
    document.flow.push_back({step, {}});
  return document_text(document);
}

}  // namespace zun_script_protocol::format
