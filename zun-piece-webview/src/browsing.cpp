// The page's prompts: reports to the element, their handlers, and the element's own answers.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <glib.h>

#include <zun_core/present.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_pieces/dialogs.hpp>
#include <zun_reactive/task.hpp>

namespace zun_piece_webview {

namespace {

namespace present = zun_core::present;

struct MimeExtensions {
  std::string_view mime;
  std::array<std::string_view, 8> extensions;  // empty entries end the list
};

constexpr std::array<MimeExtensions, 12> kMimeForms{{
    {"image/*", {"png", "jpg", "jpeg", "gif", "webp", "heic", "bmp", "svg"}},
    {"video/*", {"mp4", "mov", "m4v", "webm", "mkv", "3gp"}},
    {"audio/*", {"mp3", "m4a", "aac", "wav", "ogg", "flac", "opus"}},
    {"image/png", {"png"}},
    {"image/jpeg", {"jpg", "jpeg"}},
    {"image/gif", {"gif"}},
    {"image/webp", {"webp"}},
    {"application/pdf", {"pdf"}},
    {"text/plain", {"txt"}},
    {"text/csv", {"csv"}},
    {"application/json", {"json"}},
    {"application/zip", {"zip"}},
}};

constexpr std::array<std::string_view, 37> kKnownExtensions{
    "png",  "jpg",  "jpeg", "gif", "webp", "heic", "bmp", "svg",  "mp4", "mov",
    "m4v",  "webm", "mkv",  "3gp", "mp3",  "m4a",  "aac", "wav",  "ogg", "flac",
    "opus", "pdf",  "txt",  "csv", "json", "zip",  "doc", "docx", "xls", "xlsx",
    "ppt",  "pptx", "html", "xml", "md",   "rtf",  "epub"};

std::string_view trim(std::string_view text, std::string_view blanks) {
  const std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

zun::Task<void> prompt_answer(PromptReport::Dialog dialog, PromptResponder responder) {
  const std::string ok = zun_localization::tr("zun_ok");
  const std::string cancel = zun_localization::tr("zun_cancel");
  Answer answer;
  if (dialog.dialog == DialogKind::Prompt) {
    present::PresentSpec spec{
        present::TextPrompt{{}, dialog.message, {}, dialog.default_text, cancel, ok}};
    auto text = co_await zun_pieces::dialogs::prompt(std::move(spec));
    answer.ok = text.has_value();
    answer.text = std::move(text);
  } else {
    present::Alert alert{{}, dialog.message, {}};
    if (dialog.dialog == DialogKind::Confirm)
      alert.buttons = {{ok, present::AlertButtonRole::Default},
                       {cancel, present::AlertButtonRole::Cancel}};
    present::PresentSpec spec{std::move(alert)};
    auto shown = co_await present::present(std::move(spec));
    const auto* button = std::get_if<present::Button>(&shown);
    answer.ok = dialog.dialog == DialogKind::Confirm
                    ? button != nullptr && button->index == 0
                    : !std::holds_alternative<present::Dismissed>(shown);
  }
  responder.answer(answer);
}

zun::Task<void> file_choice(bool multiple, std::vector<std::string> extensions,
                            PromptResponder responder) {
  zun_pieces::dialogs::OpenRequest request = zun_pieces::dialogs::open_dialog_request();
  if (!extensions.empty()) {
    // The chooser matches file names against glob patterns.
    std::string label;
    std::vector<std::string> patterns;
    for (const std::string& extension : extensions) {
      label += (label.empty() ? "" : ", ") + extension;
      patterns.push_back("*." + extension);
    }
    request.filters.push_back({std::move(label), std::move(patterns)});
  }
  Answer answer{true, {}, {}, {}, {}, {}};
  if (multiple) {
    auto chosen = co_await zun_pieces::dialogs::open_files(std::move(request));
    answer.paths = std::move(chosen);
  } else {
    auto chosen = co_await zun_pieces::dialogs::open_file(std::move(request));
    if (chosen) answer.paths.push_back(std::move(*chosen));
  }
  responder.answer(answer);
}

}  // namespace

zun_core::ControlValue prompt_report(const PromptReport& report) {
  WriteResult text = write_prompt_report(report);
  return zun_core::ControlValue{text.ok() ? std::move(text).value() : std::string(),
                                std::string(kPromptEvent), kPromptCode};
}

void PromptResponder::answer(const Answer& answer) {
  if (std::exchange(answered_, true)) return;
  WriteResult text = write_answer(answer);
  post_view_command(view_, view_command::AnswerFileChooser{
                               id_, text.ok() ? std::move(text).value() : R"({"ok":false})"});
}

void PromptResponder::refuse() {
  answer(Answer{});
}

void dispatch_prompt(std::string_view text, zun_core::tree::NodeId view,
                     const PromptHandlers& handlers) {
  ReadResult<PromptReport> report = read_prompt_report(text);
  if (!report.ok()) return;
  std::visit(
      [&](const auto& request) {
        using R = std::decay_t<decltype(request)>;
        PromptResponder responder(view, request.id);
        if constexpr (std::is_same_v<R, PromptReport::Dialog>) {
          if (handlers.dialog) {
            (*handlers.dialog)(request, responder);
          } else {
            answer_dialog_default(request, responder);
          }
        } else if constexpr (std::is_same_v<R, PromptReport::Auth>) {
          if (handlers.credentials) {
            (*handlers.credentials)(request, responder);
          } else {
            responder.refuse();
          }
        } else if constexpr (std::is_same_v<R, PromptReport::Files>) {
          if (handlers.files) {
            (*handlers.files)(request, responder);
          } else {
            choose_files_default(request, responder);
          }
        } else {
          if (handlers.download) {
            (*handlers.download)(request, download_file_name(request.name, "download"), responder);
          } else {
            responder.refuse();
          }
        }
      },
      report.value().request);
}

void answer_dialog_default(const PromptReport::Dialog& dialog, PromptResponder responder) {
  present::spawn_local(prompt_answer(dialog, responder));
}

void choose_files_default(const PromptReport::Files& files, PromptResponder responder) {
  std::string accept;
  for (const std::string& entry : files.accept)
    accept += (accept.empty() ? "" : ",") + entry;
  present::spawn_local(file_choice(files.multiple, accept_filters(accept), responder));
}

std::vector<std::string> accept_filters(std::string_view accept) {
  std::vector<std::string> out;
  auto add = [&](std::string_view extension) {
    if (std::find(out.begin(), out.end(), extension) == out.end()) out.emplace_back(extension);
  };
  for (;;) {
    const std::size_t comma = accept.find(',');
    std::string entry(trim(accept.substr(0, comma), " \t\r\n\f\v"));
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    std::transform(entry.begin(), entry.end(), entry.begin(),
                   [](char c) { return g_ascii_tolower(c); });
    if (!entry.empty()) {
      if (entry.starts_with('.')) {
        const std::string_view extension = std::string_view(entry).substr(1);
        if (std::find(kKnownExtensions.begin(), kKnownExtensions.end(), extension) ==
            kKnownExtensions.end())
          return {};
        add(extension);
      } else {
        auto form = std::find_if(kMimeForms.begin(), kMimeForms.end(),
                                 [&](const MimeExtensions& m) { return m.mime == entry; });
        if (form == kMimeForms.end()) return {};
        for (std::string_view extension : form->extensions)
          if (!extension.empty()) add(extension);
      }
    }
    if (comma == std::string_view::npos) break;
  }
  return out;
}

std::string download_file_name(std::string_view name, std::string_view fallback) {
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  name = trim(name, " \t\r\n\f\v");
  gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
  const std::string whole = valid;
  g_free(valid);
  std::string kept;
  for (const char* p = whole.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    const bool refused =
        c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
        (c < 0x80 && std::string_view("\"*:<>?|").find(char(c)) != std::string_view::npos);
    if (refused) continue;
    kept.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  const std::string result(trim(kept, ". "));
  return result.empty() ? std::string(fallback) : result;
}

}  // namespace zun_piece_webview
