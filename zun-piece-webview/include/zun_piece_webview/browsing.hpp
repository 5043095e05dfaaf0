#pragma once

// What the page asks of the user (script dialogs, credentials, files to upload, downloads): the
// host holds WebKit's request and reports it to the element as a PromptReport; the element hands
// it to the application's handler for its kind or answers it itself, and the Answer goes back to
// the host, which completes WebKit's request.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/node_id.hpp>
#include <zun_piece_webview/records.hpp>

namespace zun_piece_webview {

// The event "webview:prompt" with the report's JSON and the number -11; an empty text when the
// report cannot be written.
zun_core::ControlValue prompt_report(const PromptReport& report);

// Answers one prompt of one view, once: the Answer's JSON goes to the view as
// AnswerFileChooser. A responder dropped unanswered answers nothing.
class PromptResponder {
 public:
  PromptResponder(zun_core::tree::NodeId view, std::uint64_t prompt) : view_(view), id_(prompt) {}
  void answer(const Answer& answer);
  // The refusal: {"ok":false}.
  void refuse();
  std::uint64_t prompt() const { return id_; }

 private:
  zun_core::tree::NodeId view_;
  std::uint64_t id_ = 0;
  bool answered_ = false;
};

// The application's prompt handlers; each may be absent. The download handler also gets the
// cleaned file name (download_file_name with the fallback "download").
struct PromptHandlers {
  zun::SharedFn<void(const PromptReport::Dialog&, PromptResponder)> dialog;
  zun::SharedFn<void(const PromptReport::Auth&, PromptResponder)> credentials;
  zun::SharedFn<void(const PromptReport::Files&, PromptResponder)> files;
  zun::SharedFn<void(const PromptReport::Download&, std::string, PromptResponder)> download;
};

// Reads the report and hands it to its handler; without one, script dialogs are shown with the
// framework's dialogs, files with its open-file chooser, and credentials and downloads refused.
// A report that does not read is dropped unanswered.
void dispatch_prompt(std::string_view report, zun_core::tree::NodeId view,
                     const PromptHandlers& handlers);

// Shows an alert, a confirmation (OK and Cancel) or a text prompt, and answers with what the user
// gave: ok for an alert seen, for OK, or with the prompt's text; not ok when dismissed.
void answer_dialog_default(const PromptReport::Dialog& dialog, PromptResponder responder);
// The framework's open-file chooser, filtered by the request's accept list: the chosen paths, an
// empty list when cancelled.
void choose_files_default(const PromptReport::Files& files, PromptResponder responder);

// The extensions an accept list names (",".separated MIME forms and ".ext" entries), in order and
// without duplicates; empty (no filter at all) when any entry is not one we know.
std::vector<std::string> accept_filters(std::string_view accept);
// A suggested download name made safe as a file name: its last path part, without control
// characters and " * : < > ? |, trimmed of blanks and dots; the fallback when nothing is left.
std::string download_file_name(std::string_view name, std::string_view fallback);

}  // namespace zun_piece_webview
