/*
 * Checks how the locale environment variables become one ordered list of language tags. The
 * variables are read in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and a tag found again later
 * is dropped. Each row supplies all four values and the list expected from them.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_spec/languages.hpp>

namespace zun_spec {
namespace {

using Texts = std::vector<std::string>;
using Value = std::optional<std::string>;

TEST(SystemLanguages, TheLocaleEnvironmentBecomesAnOrderedTagList) {
  struct Case {
    const char* name;
    Value language, lc_all, lc_messages, lang;
    Texts tags;
  };
  // An entry is cut at its first dot and underscores become hyphens: "en_US.UTF-8" gives "en-US".
  // "C.UTF-8" is cut to "C" and then dropped. LANGUAGE alone is shown holding several entries,
  // separated by colons.
  const Case cases[] = {
      {"LANGUAGE first, repeats once",
       "fr:de_CH:fr",
       {},
       {},
       "en_US.UTF-8",
       Texts{"fr", "de-CH", "en-US"}},
      {"C and POSIX count for nothing", {}, "POSIX", {}, "C.UTF-8", Texts{}},
      {"empty entries", "::", {}, {}, {}, Texts{}},
      {"every variable in order", "pt_BR", "de_DE.UTF-8", "es_ES@euro", "en",
       Texts{"pt-BR", "de-DE", "es-ES@euro", "en"}},
      {"a modifier without an encoding stays", {}, {}, {}, "sr_RS@latin", Texts{"sr-RS@latin"}},
      {"everything after the first dot goes", {}, {}, {}, "sr_RS.UTF-8@latin", Texts{"sr-RS"}},
      {"case matters for repeats", "en_us:en_US", {}, {}, "en_US", Texts{"en-us", "en-US"}},
      {"a value that is not UTF-8 is skipped", "fr\xff", {}, {}, "it_IT", Texts{"it-IT"}},
      {"nothing set", {}, {}, {}, {}, Texts{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each row works with an environment object of its own.
    zun::testing::ScopedEnv env;
    env.set("LANGUAGE", c.language)
        .set("LC_ALL", c.lc_all)
        .set("LC_MESSAGES", c.lc_messages)
        .set("LANG", c.lang);
    EXPECT_EQ(system_languages(), c.tags);
  }
}

}  // namespace
}  // namespace zun_spec
