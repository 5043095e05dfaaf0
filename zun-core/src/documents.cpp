// Launch arguments and the queue of documents to open.

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <zun/files.hpp>
#include <zun/no_destructor.hpp>
#include <zun/text.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/urls.hpp>
#include <zun_reactive/poster.hpp>

namespace zun_core {

void append_remaining_arguments(std::vector<std::string>& list,
                                std::span<const std::string> remaining) {
  list.insert(list.end(), remaining.begin(), remaining.end());
}

}  // namespace zun_core

namespace zun_core::documents {
namespace {

std::atomic<bool> g_arguments_taken{false};

std::mutex g_queue_mutex;
std::deque<Documents>& queue() {
  static zun::NoDestructor<std::deque<Documents>> requests;  // lives until the process ends
  return *requests;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The process's arguments as raw bytes, the program name first.
std::vector<std::string> process_arguments() {
  std::string all;
  if (const zun::files::UniqueFd fd = zun::files::open_file("/proc/self/cmdline", O_RDONLY))
    zun::files::read_all(fd.get(), all);  // what was read before an error still counts
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

bool is_scheme_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool is_url(std::string_view arg) {
  const std::size_t colon = arg.find(':');
  if (colon == std::string_view::npos || colon <= 1) return false;  // no scheme, or a drive
  for (char c : arg.substr(0, colon)) {
    if (!is_scheme_byte(c)) return false;
  }
  if (arg.starts_with("file:") || arg.starts_with('/')) return false;
  return true;
}

std::optional<Documents> take_oldest() {
  std::lock_guard lock(g_queue_mutex);
  if (queue().empty()) return std::nullopt;
  Documents oldest = std::move(queue().front());
  queue().pop_front();
  return oldest;
}

}  // namespace

Documents take_launch_arguments() {
  if (g_arguments_taken.exchange(true)) return {};
  std::vector<std::string> args = process_arguments();
  if (args.empty()) return {};
  return launch_arguments_from(std::span<const std::string>(args).subspan(1));
}

Documents launch_arguments_from(std::span<const std::string> arguments) {
  Documents taken;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--zun-open-files") {
      append_remaining_arguments(taken, arguments.subspan(i + 1));
      break;
    }
    if (arg == "--zun-open-url" || arg == "--zun-open-file") {
      if (i + 1 < arguments.size()) taken.push_back(arguments[++i]);
      continue;
    }
    if (arg.starts_with('-')) continue;
    // A path is taken whether or not it can be opened, so that a missing file or a directory
    // is reported instead of dropped; an argument that reads as a link without "://" (such as
    // "mailto:x") still counts only when it names a file.
    if (arg.find("://") != std::string::npos || is_regular_file(arg) ||
        (!arg.empty() && !is_url(arg)))
      taken.push_back(arg);
  }
  return taken;
}

Documents split_launch_arguments(Documents arguments) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string& arg = arguments[i];
    if (arg.empty()) continue;
    if (is_url(arg)) {
      urls::queue_incoming_url(arg);
      continue;
    }
    if (kept != i) arguments[kept] = std::move(arg);
    ++kept;
  }
  arguments.resize(kept);
  return arguments;
}

void queue_open_documents(Documents arguments) {
  Documents documents = split_launch_arguments(std::move(arguments));
  if (documents.empty()) return;
  {
    std::lock_guard lock(g_queue_mutex);
    queue().push_back(std::move(documents));
  }
  if (zun_reactive::main_poster_installed())
    zun_reactive::post_main([] { deliver_open_documents(); });
}

void deliver_open_documents() {
  for (;;) {
    OpenDocumentsHandler handler =
        *tree::thread_block<DocumentsBlock>().open_documents_handler.read();
    if (!handler || !*handler) return;
    std::optional<Documents> request = take_oldest();
    if (!request) return;
    (*handler)(std::move(*request));
  }
}

void queue_launch_requests() {
  queue_open_documents(take_launch_arguments());
  const char* url = std::getenv("ZUN_OPEN_URL");
  if (url && zun::utf8::is_valid(url)) urls::queue_incoming_url(url);
}

void set_open_documents_handler(OpenDocumentsHandler handler) {
  // Kept on purpose to the end of the function: the old handler's captures are destroyed after
  // the cell's write guard is released, so their destructors may use the documents block.
  OpenDocumentsHandler old = std::exchange(
      *tree::thread_block<DocumentsBlock>().open_documents_handler.write(), std::move(handler));
}

}  // namespace zun_core::documents
