// The page's requests and their answers.

#include <array>
#include <utility>

#include <zun/json.hpp>
#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_editor/files.hpp>
#include <zun_editor/page_requests.hpp>
#include <zun_pieces/dialogs.hpp>

namespace zun_editor {

namespace {

constexpr const char* kTarget = "zun_editor::page_requests";

// The first `limit` characters of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < limit && at < text.size(); ++count) {
    std::size_t len = 1;
    if (!zun::utf8::decode(text, at, len)) len = 1;
    at += len;
  }
  return text.substr(0, at);
}

// What "save" asks: the document's id (none for a new one), the file name the save dialog
// suggests, and whether the text goes to a new file as a copy of the document.
struct SaveRequest {
  std::optional<std::uint64_t> id;
  std::optional<std::string> name;
  bool copy = false;
};

constexpr std::array kSaveRequestFields{
    zun::json::field<&SaveRequest::id>("id"),
    zun::json::field<&SaveRequest::name>("name"),
    zun::json::field<&SaveRequest::copy>("copy"),
};

zun::Result<SaveRequest, zun::json::Error> read_save_request(const zun::json::Value& value) {
  return zun::json::read_record(value, "struct SaveRequest", kSaveRequestFields);
}

// The reader of a save request as the other values' readers go, for request_value.
zun::Result<void, zun::json::Error> read(const zun::json::Value& value, SaveRequest& out) {
  zun::Result<SaveRequest, zun::json::Error> request = read_save_request(value);
  if (!request.ok()) return zun::Err(std::move(request).error());
  out = std::move(request).value();
  return zun::Ok();
}

// Whether a save goes through the save dialog: a new document, or a copy of one.
bool saves_through_dialog(const SaveRequest& request) {
  return !request.id || request.copy;
}

// The value of a request as T, or Invalid, with the fault in the log.
template <class T>
zun::Result<T, PageError> request_value(std::string_view method, const zun::json::Value& value) {
  using zun::json::read;  // and the readers of the records here
  T out{};
  if (auto result = read(value, out); !result.ok()) {
    ZUN_LOG_INFO(kTarget, "the page's \"{}\" request does not read: {}", method,
                 result.error().text());
    return zun::Err(PageError::Invalid);
  }
  return zun::Ok(std::move(out));
}

// Saves in place the document with the id.
zun::Task<RequestReply> save_in_place(SharedEditorState state, std::uint64_t id, SharedBytes text) {
  std::optional<DocumentRecord> record;
  {
    auto guard = state->read();
    auto it = guard->documents.find(id);
    if (it != guard->documents.end()) record = it->second;
  }
  if (!record) co_return zun::Err(PageError::Save);
  std::optional<files::fs::path> local = zun_pieces::files::uri_to_path(record->path);
  if (!local) co_return zun::Err(PageError::Save);
  zun_reactive::CancellableJob<files::WriteResult> job =
      files::write_job(std::move(*local), record->content, text, record->link_target);
  files::WriteResult written = co_await std::move(job);
  if (!written.ok()) co_return zun::Err(written.error());
  auto guard = state->write();
  auto it = guard->documents.find(id);
  // The id may name another document by now (a reset of the page's state starts the ids again).
  // Only a save of a document that is still there belongs in the new session's recent list.
  if (it != guard->documents.end() && it->second.content == record->content) {
    it->second.content = std::move(written).value();
    files::remember_recent(*guard, record->path);
  }
  co_return zun::Ok(nlohmann::json{{"id", id}, {"recent", files::recent_json(*guard)}});
}

// Saves through the save dialog, then reads the chosen file back; the saved file becomes a new
// document, in place of the one named by `forget` (a copy's original).
zun::Task<RequestReply> save_through_dialog(SharedEditorState state, std::string name,
                                            SharedBytes text, std::optional<std::uint64_t> forget) {
  zun::Task<std::optional<std::string>> dialog =
      zun_pieces::dialogs::save_via_dialog(files::save_dialog_request(std::move(name), *text));
  std::optional<std::string> chosen = co_await std::move(dialog);
  if (!chosen) co_return zun::Ok(nlohmann::json(nullptr));
  zun_reactive::CancellableJob<files::ReadResult> job = files::read_job(*chosen, files::kFileLimit);
  files::ReadResult back = co_await std::move(job);
  if (!back.ok() || back.value().content != *text) co_return zun::Err(PageError::Save);
  std::string display = zun_pieces::files::file_name(*chosen).value_or(*chosen);
  auto guard = state->write();
  if (forget) guard->documents.erase(*forget);
  const std::uint64_t id =
      files::register_document(*guard, *chosen, text, std::move(back.value().link_target));
  co_return zun::Ok(nlohmann::json{
      {"id", id}, {"name", std::move(display)}, {"recent", files::recent_json(*guard)}});
}

zun::Task<RequestReply> save(SharedEditorState state, zun::json::Value value) {
  StreamBuffer buffer = std::exchange(state->write()->save_buffer, StreamBuffer{});
  zun::Result<SaveRequest, PageError> request = request_value<SaveRequest>("save", value);
  if (!request.ok()) co_return zun::Err(request.error());
  if (!buffer.complete || !files::is_document_text(buffer.bytes))
    co_return zun::Err(PageError::Save);
  auto text = std::make_shared<const Bytes>(std::move(buffer.bytes));
  SaveRequest& asked = request.value();
  if (!saves_through_dialog(asked)) {
    zun::Task<RequestReply> in_place = save_in_place(std::move(state), *asked.id, std::move(text));
    RequestReply saved = co_await std::move(in_place);
    co_return saved;
  }
  if (!asked.name || !files::is_plain_file_name(*asked.name)) co_return zun::Err(PageError::Save);
  zun::Task<RequestReply> dialog =
      save_through_dialog(std::move(state), std::move(*asked.name), std::move(text), asked.id);
  RequestReply saved = co_await std::move(dialog);
  co_return saved;
}

zun::Task<RequestReply> open(SharedEditorState state, std::shared_ptr<PageCalls> page) {
  zun::Task<std::vector<std::string>> dialog =
      zun_pieces::dialogs::open_files(zun_pieces::dialogs::open_dialog_request());
  std::vector<std::string> chosen = co_await std::move(dialog);
  for (std::string& path : chosen) {
    zun::Task<RequestReply> open = files::open_requested_path(state, page, std::move(path));
    RequestReply opened = co_await std::move(open);
    if (!opened.ok()) co_return opened;
  }
  co_return zun::Ok(nlohmann::json(nullptr));
}

zun::Task<RequestReply> open_recent(SharedEditorState state, std::shared_ptr<PageCalls> page,
                                    std::uint64_t index) {
  std::optional<std::string> path;
  {
    auto guard = state->read();
    if (index < guard->recent.size()) path = guard->recent[index];
  }
  if (!path) co_return zun::Err(PageError::Open);
  zun::Task<RequestReply> open =
      files::open_requested_path(std::move(state), std::move(page), std::move(*path));
  RequestReply opened = co_await std::move(open);
  co_return opened;
}

zun::Task<RequestReply> settings(zun::json::Value value) {
  zun::Task<files::Answer> store = files::store_settings(zun::json::to_nlohmann(value));
  files::Answer stored = co_await std::move(store);
  if (!stored.ok()) co_return zun::Err(stored.error());
  co_return zun::Ok(nlohmann::json(nullptr));
}

}  // namespace

std::uint32_t request_deadline(std::string_view method, const zun::json::Value& value) {
  if (method == "open") return kDialogTimeoutMs;
  if (method == "save") {
    zun::Result<SaveRequest, zun::json::Error> request = read_save_request(value);
    if (request.ok() && saves_through_dialog(request.value())) return kDialogTimeoutMs;
  }
  return zun_piece_webview::channel::kCallTimeoutMs;
}

zun::Task<RequestReply> handle_request(std::weak_ptr<PageCalls> page, SharedEditorState state,
                                       std::optional<zun_core::windows::WindowId> window,
                                       std::string method, zun::json::Value value) {
  std::shared_ptr<PageCalls> holder = page.lock();
  if (!holder) return zun::ready_task(RequestReply(zun::Err(PageError::Disposed)));
  const nlohmann::json null;
  const auto answer = [](RequestReply reply) { return zun::ready_task(std::move(reply)); };
  if (method == "title") {
    zun::Result<std::string, PageError> title = request_value<std::string>(method, value);
    if (!title.ok()) return answer(zun::Err(title.error()));
    if (window)
      zun_core::windows::set_window_title(*window, first_characters(title.value(), kTitleLimit));
    return answer(zun::Ok(null));
  }
  if (method == "settings") return settings(std::move(value));
  if (method == "open") return open(std::move(state), std::move(holder));
  if (method == "save") return save(std::move(state), std::move(value));
  if (method == "clear") {
    state->write()->recent.clear();
    return answer(zun::Ok(null));
  }
  if (method == "recent") {
    zun::Result<std::uint64_t, PageError> index = request_value<std::uint64_t>(method, value);
    if (!index.ok()) return answer(zun::Err(PageError::Open));
    return open_recent(std::move(state), std::move(holder), index.value());
  }
  if (method == "forget") {
    zun::Result<std::uint64_t, PageError> id = request_value<std::uint64_t>(method, value);
    if (!id.ok()) return answer(zun::Err(id.error()));
    state->write()->documents.erase(id.value());
    return answer(zun::Ok(null));
  }
  return answer(zun::Err(PageError::UnknownMethod));
}

}  // namespace zun_editor
