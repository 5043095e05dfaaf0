#pragma once

// Unicode language identifiers (language, optional script, optional region, variants), the form a
// catalog's tag is parsed into to give its bundle a formatting locale. Extensions ("-u-...") and
// private use are not part of an identifier.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun_localization {

struct LanguageIdentifier {
  std::string language = "und";       // lower case
  std::string script;                 // title case, or empty
  std::string region;                 // upper case, or empty
  std::vector<std::string> variants;  // lower case

  // Parses "en", "zh-Hant-TW", "sr_Latn", "de-CH-1996"; "root" reads as "und". Subtags are
  // separated by "-" or "_" and matched without regard to case.
  static std::optional<LanguageIdentifier> parse(std::string_view tag);

  // The canonical tag, subtags joined by "-" ("zh-Hant-TW").
  std::string to_string() const;

  friend bool operator==(const LanguageIdentifier&, const LanguageIdentifier&) = default;
};

}  // namespace zun_localization
