#pragma once

// Test support for the editor: a page channel that records its calls and answers each with the
// reply it is given, and the editor's catalogs installed in a locale.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/scoped_env.hpp>
#include <zun_editor/app.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_localization_ui/lib.hpp>

namespace zun_editor::testing {

struct RecordedCall {
  std::string method;
  nlohmann::json value;
  std::uint32_t timeout_ms = 0;
  friend bool operator==(const RecordedCall&, const RecordedCall&) = default;
};

class RecordingPageCalls final : public PageCalls {
 public:
  // What every call answers.
  PageReply reply = zun::Ok(zun::json::from_nlohmann(true));
  std::vector<RecordedCall> calls;

  zun::Task<PageReply> call(std::string method, nlohmann::json value,
                            std::uint32_t timeout_ms) override {
    calls.push_back(RecordedCall{std::move(method), std::move(value), timeout_ms});
    return zun::ready_task(PageReply(reply));
  }
};

// Installs the editor's catalogs with ZUN_LOCALE set to the locale, on the calling thread.
inline void install_editor_catalogs(const std::string& locale) {
  zun::testing::ScopedEnv env;
  env.set("ZUN_LOCALE", locale);
  zun_localization_ui::install_app_catalogs(kSourceLocale, editor_catalogs());
}

}  // namespace zun_editor::testing
