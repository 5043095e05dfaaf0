#pragma once

// What the page asks of the user (script dialogs, credentials, files to upload, downloads): the
// host holds WebKit's request and reports it to the element as a PromptReport; the answer comes
// back as an Answer. The element's default answers come with the page's prompts.

#include <zun_core/native_event.hpp>
#include <zun_piece_webview/records.hpp>

namespace zun_piece_webview {

// The event "webview:prompt" with the report's JSON and the number -11; an empty text when the
// report cannot be written.
zun_core::ControlValue prompt_report(const PromptReport& report);

}  // namespace zun_piece_webview
