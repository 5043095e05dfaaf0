/*
 * Keeps at most one deep link, guarded by a mutex, until a reader takes it, and calls the
 * installed notifier after each store. strip_scheme stands apart and only cuts text.
 */
#include <mutex>
#include <utility>

#include <zun/no_destructor.hpp>
#include <zun/set_once.hpp>
#include <zun_spec/urls.hpp>

namespace zun_spec::urls {

namespace {

std::mutex g_mutex;
std::optional<std::string>& pending() {
  static zun::NoDestructor<std::optional<std::string>> link;  // lives until the process ends
  return *link;
}

constinit zun::SetOnce<std::function<void()>> g_notifier;

}  // namespace

void install_deep_link_notifier(std::function<void()> notifier) {
  if (!notifier) return;
  g_notifier.set(std::move(notifier));
}

void store_pending_deep_link(std::string_view link) {
  if (link.empty()) return;
  {
    std::lock_guard lock(g_mutex);
    pending() = std::string(link);
  }
  // Runs after the lock is released, so the notifier may itself call take_pending_deep_link; with
  // the lock still held that would deadlock, as std::mutex is not recursive.
  if (std::function<void()>* notify = g_notifier.get()) (*notify)();
}

std::optional<std::string> take_pending_deep_link() {
  std::lock_guard lock(g_mutex);
  return std::exchange(pending(), std::nullopt);
}

std::optional<std::string> peek_pending_deep_link() {
  std::lock_guard lock(g_mutex);
  return pending();
}

}  // namespace zun_spec::urls

namespace zun_spec {

std::string strip_scheme(std::string_view text) {
  const std::size_t end = text.find("://");
  return std::string(end == std::string_view::npos ? text : text.substr(end + 3));
}

}  // namespace zun_spec
