// Opening files into the page: the page's own requests and the files handed to the application.

#include <utility>

#include <zun/log.hpp>
#include <zun_editor/files.hpp>

namespace zun_editor::files {

namespace {

// Removes the record under the id, unless the id names another document by now (a reset of the
// page's state starts the ids again).
void forget_registered(const SharedEditorState& state, std::uint64_t id,
                       const SharedBytes& content) {
  auto guard = state->write();
  auto it = guard->documents.find(id);
  if (it != guard->documents.end() && it->second.content == content) guard->documents.erase(it);
}

// Opens one path: a path already open is activated and not read again; otherwise the file is
// read on the pool, checked, registered, streamed to the page and announced with "open". A
// failure after the registration removes the record again (the path stays in the recent list).
zun::Task<bool> open_one(SharedEditorState state, std::shared_ptr<PageCalls> page,
                         std::string path) {
  std::optional<std::uint64_t> open_id;
  {
    auto guard = state->read();
    for (const auto& [id, record] : guard->documents) {
      if (record.path == path) {
        open_id = id;
        break;
      }
    }
  }
  if (open_id) {
    zun::Task<PageReply> activate =
        page->call("activate", *open_id, zun_piece_webview::channel::kCallTimeoutMs);
    PageReply activated = co_await std::move(activate);
    co_return activated.ok();
  }

  std::optional<std::string> name = zun_pieces::files::file_name(path);
  if (!name) co_return false;
  zun_reactive::CancellableJob<ReadResult> job = read_job(path, kFileLimit);
  ReadResult read = co_await std::move(job);
  if (!read.ok() || !read.value().is_text) co_return false;

  auto content = std::make_shared<const Bytes>(std::move(read.value().content));
  std::uint64_t id = 0;
  nlohmann::json recent;
  {
    auto guard = state->write();
    id = register_document(*guard, path, content, std::move(read.value().link_target));
    recent = recent_json(*guard);
  }
  zun::Task<zun::Result<void, std::string>> stream =
      page->send_text_stream(open_stream_method(id), content);
  zun::Result<void, std::string> streamed = co_await std::move(stream);
  if (!streamed.ok()) {
    forget_registered(state, id, content);
    co_return false;
  }
  nlohmann::json announce = {{"id", id}, {"name", std::move(*name)}, {"recent", std::move(recent)}};
  zun::Task<PageReply> call =
      page->call("open", std::move(announce), zun_piece_webview::channel::kCallTimeoutMs);
  PageReply opened = co_await std::move(call);
  if (!opened.ok()) {
    forget_registered(state, id, content);
    co_return false;
  }
  co_return true;
}

}  // namespace

zun::Task<zun::Result<nlohmann::json, PageError>> open_requested_path(
    SharedEditorState state, std::shared_ptr<PageCalls> page, std::string path) {
  zun::Task<bool> open = open_one(std::move(state), std::move(page), std::move(path));
  const bool opened = co_await std::move(open);
  if (!opened) co_return zun::Err(PageError::Open);
  co_return zun::Ok(nlohmann::json(nullptr));
}

zun::Task<void> open_paths(SharedEditorState state, std::shared_ptr<PageCalls> page,
                           std::vector<std::string> paths) {
  for (std::string& path : paths) {
    zun::Task<bool> open = open_one(state, page, path);
    const bool opened = co_await std::move(open);
    if (opened) continue;
    ZUN_LOG_WARN("zun_editor::files", "could not open {}", path);
    // The page tells the user; its answer changes nothing here.
    nlohmann::json error = open_error_value(path);
    const std::string name = error["name"].get<std::string>();
    zun::Task<PageReply> report =
        page->call("error", std::move(error), zun_piece_webview::channel::kCallTimeoutMs);
    PageReply reported = co_await std::move(report);
    if (reported.ok())
      ZUN_LOG_INFO("zun_editor::files", "the page showed the open error for {}", name);
  }
}

}  // namespace zun_editor::files
