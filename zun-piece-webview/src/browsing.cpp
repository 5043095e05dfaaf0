#include <string>

#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/web_view.hpp>

namespace zun_piece_webview {

zun_core::ControlValue prompt_report(const PromptReport& report) {
  WriteResult text = write_prompt_report(report);
  return zun_core::ControlValue{text.ok() ? std::move(text).value() : std::string(),
                                std::string(kPromptEvent), kPromptCode};
}

}  // namespace zun_piece_webview
