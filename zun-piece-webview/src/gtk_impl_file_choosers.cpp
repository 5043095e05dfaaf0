// The WebKitGTK host's file choosers: the page's requests, reported to the element as prompts,
// and the element's answers, which select files or cancel.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun_piece_webview/browsing.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace {

using zun_toolkit_gtk::connect_signal;

std::vector<std::string> mime_types(WebKitFileChooserRequest* request) {
  std::vector<std::string> types;
  if (const gchar* const* list = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *list != nullptr; ++list)
      types.emplace_back(*list);
  }
  return types;
}

}  // namespace

namespace detail {

// The prompt number is the serial that connect_file_chooser gave the request. A view without
// choosers, or a prompt already answered, is ignored.
void answer_file_chooser(WebKitWebView* view, const view_command::AnswerFileChooser& command) {
  std::optional<std::shared_ptr<FileChoosers>> choosers = lookup(host_tables().file_choosers, view);
  if (!choosers) return;
  auto it = (*choosers)->pending.find(command.prompt);
  if (it == (*choosers)->pending.end()) return;
  // Taken out of the table before it is answered, so a repeated answer for the same prompt finds
  // nothing and each request is completed at most once.
  GRef<WebKitFileChooserRequest> request = std::move(it->second);
  (*choosers)->pending.erase(it);
  ReadResult<Answer> answer = read_answer(command.answer);
  // An unreadable answer, a refusal and an empty selection all cancel, so the page's request still
  // ends.
  if (!answer.ok() || !answer.value().ok || answer.value().paths.empty()) {
    webkit_file_chooser_request_cancel(request.get());
    return;
  }
  // These pointers borrow from the answer's paths, which must stay alive and unchanged until the
  // select call below. WebKit finds the end of the array by its closing null.
  std::vector<const gchar*> files;
  for (const std::string& path : answer.value().paths)
    files.push_back(path.c_str());
  files.push_back(nullptr);
  webkit_file_chooser_request_select_files(request.get(), files.data());
}

void connect_file_chooser(WebKitWebView* view, std::uint64_t node) {
  // Shared by the table and the signal handler: the handler files requests here and
  // answer_file_chooser finds them through the view.
  auto choosers = std::make_shared<FileChoosers>();
  zun_spec::widget_table_insert(host_tables().file_choosers, view, choosers);
  connect_signal(
      view, "run-file-chooser",
      [node, choosers](WebKitWebView*, WebKitFileChooserRequest* request) -> gboolean {
        const std::uint64_t serial = ++choosers->serial;
        // The answer comes by a later command, so the request needs its own reference to outlast
        // this handler. It is filed before the prompt is delivered, so an answer can already find
        // it.
        choosers->pending.emplace(serial, GRef<WebKitFileChooserRequest>::retain(request));
        PromptReport report{
            PromptReport::Files{serial, mime_types(request),
                                webkit_file_chooser_request_get_select_multiple(request) != FALSE}};
        deliver(node, prompt_report(report));
        // TRUE tells WebKit the request is handled, which keeps its own file dialog from opening.
        return TRUE;
      });
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
