// The system's language list.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <zun/text.hpp>
#include <zun_spec/languages.hpp>

namespace zun_spec {
namespace {

// Turns a locale value into a tag and adds it unless already listed: "de_DE.UTF-8" becomes
// "de-DE". The encoding is cut before the comparison, so "C.UTF-8" is dropped just like "C".
void offer(std::vector<std::string>& tags, std::string_view value) {
  value = value.substr(0, value.find('.'));
  if (value.empty()) return;
  std::string tag(value);
  std::replace(tag.begin(), tag.end(), '_', '-');
  if (tag == "C" || tag == "POSIX") return;
  if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return;
  tags.push_back(std::move(tag));
}

}  // namespace

// LANGUAGE entries come first, and a repeated tag keeps its earliest place. The result can be
// empty.
std::vector<std::string> system_languages() {
  std::vector<std::string> tags;
  if (const std::optional<std::string> language = zun::env_text("LANGUAGE")) {
    std::string_view rest = *language;
    for (;;) {
      const std::size_t colon = rest.find(':');
      offer(tags, rest.substr(0, colon));
      // The last entry has no colon after it, so the test follows the offer; empty entries are
      // skipped there.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const std::optional<std::string> value = zun::env_text(name)) offer(tags, *value);
  }
  return tags;
}

}  // namespace zun_spec
