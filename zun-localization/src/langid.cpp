/*
 * Splits a tag at every '-' or '_' and reads the pieces once, left to right, as language, script,
 * region and variants; a piece out of place fails the whole tag. The small predicates decide by
 * length and ASCII class alone, with no registry of real codes. Letter case is normalised on the
 * way, so "EN_latn_us" yields "en", "Latn" and "US".
 */
#include <zun_localization/langid.hpp>

namespace zun_localization {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool is_alnum(char c) {
  return is_alpha(c) || is_digit(c);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_language(std::string_view s) {
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) &&
         all_of(s, is_alpha);
}
bool is_script(std::string_view s) {
  return s.size() == 4 && all_of(s, is_alpha);
}
bool is_region(std::string_view s) {
  return (s.size() == 2 && all_of(s, is_alpha)) || (s.size() == 3 && all_of(s, is_digit));
}
bool is_variant(std::string_view s) {
  if (!all_of(s, is_alnum)) return false;
  return (s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_digit(s[0]));
}

}  // namespace

std::optional<LanguageIdentifier> LanguageIdentifier::parse(std::string_view tag) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is pushed too. Even an empty tag gives one
  // piece, which keeps parts[0] valid below.
  for (std::size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      parts.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  LanguageIdentifier id;
  std::size_t i = 0;
  // Tested before is_script, which would accept the four letters of "root" as a script.
  if (lower(parts[0]) == "root") {
    i = 1;
  } else if (is_script(parts[0])) {
    // An identifier may start with its script ("Latn-RS"); the language is then undetermined.
  } else if (is_language(parts[0])) {
    id.language = lower(parts[0]);
    i = 1;
  } else {
    return std::nullopt;
  }
  if (i < parts.size() && is_script(parts[i])) {
    id.script = lower(parts[i]);
    // is_script admitted only ASCII letters and lower() ran first, so this subtraction lands on a
    // capital.
    id.script[0] = static_cast<char>(id.script[0] - 'a' + 'A');
    ++i;
  }
  if (i < parts.size() && is_region(parts[i])) {
    id.region = upper(parts[i]);
    ++i;
  }
  // "en-US-u-nu-latn" fails here, since "u" is too short for a variant.
  for (; i < parts.size(); ++i) {
    if (!is_variant(parts[i])) return std::nullopt;
    std::string v = lower(parts[i]);
    for (const std::string& seen : id.variants) {
      if (seen == v) return std::nullopt;  // a repeated variant is not well-formed
    }
    id.variants.push_back(std::move(v));
  }
  return id;
}

std::string LanguageIdentifier::to_string() const {
  std::string out = language;
  if (!script.empty()) out += "-" + script;
  if (!region.empty()) out += "-" + region;
  for (const std::string& v : variants)
    out += "-" + v;
  return out;
}

}  // namespace zun_localization
