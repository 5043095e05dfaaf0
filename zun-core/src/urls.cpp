// The queue of incoming URLs and their dispatch to the application's URL handlers.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zun/no_destructor.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/urls.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_spec/urls.hpp>

namespace zun_core::urls {
namespace {

// Guards queue(); it is held only for a single push or pop, so a handler may queue another URL
// while dispatch_incoming_urls is running it.
std::mutex g_queue_mutex;
std::deque<std::string>& queue() {
  static zun::NoDestructor<std::deque<std::string>> pending;  // lives until the process ends
  return *pending;
}

std::optional<std::string> take_oldest() {
  std::lock_guard lock(g_queue_mutex);
  if (queue().empty()) return std::nullopt;
  std::string oldest = std::move(queue().front());
  queue().pop_front();
  return oldest;
}

}  // namespace

// An empty URL is ignored. Without an installed poster the URL waits until dispatch_incoming_urls
// is next called. Three URLs may post three dispatches; the first to run can drain all three, and
// the others then find an empty queue.
void queue_incoming_url(std::string_view url) {
  if (url.empty()) return;
  {
    std::lock_guard lock(g_queue_mutex);
    queue().emplace_back(url);
  }
  if (zun_reactive::main_poster_installed())
    zun_reactive::post_main([] { dispatch_incoming_urls(); });
}

void dispatch_incoming_urls() {
  while (std::optional<std::string> url = take_oldest()) {
    // Copied anew for each URL, so a handler can register another one without disturbing the loop
    // below; the newcomer is asked from the next URL on.
    std::vector<UrlHandler> handlers =
        *tree::thread_block<documents::DocumentsBlock>().url_handlers.read();
    bool accepted = false;
    for (const UrlHandler& handler : handlers) {
      if (handler && *handler && (*handler)(*url)) {
        accepted = true;
        break;
      }
    }
    if (accepted) continue;
    // The notifier goes in first, so it is in place when the link is stored.
    nav::install_deep_link_notifier();
    zun_spec::urls::store_pending_deep_link(zun_spec::strip_scheme(*url));
  }
}

void add_url_handler(UrlHandler handler) {
  tree::thread_block<documents::DocumentsBlock>().url_handlers.write()->push_back(
      std::move(handler));
}

}  // namespace zun_core::urls
