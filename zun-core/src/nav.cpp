// Navigation state the event pump and the root window use: route publication, system back and
// requested routes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <zun/log.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_spec/urls.hpp>

namespace zun_core::nav {

std::optional<std::string> current_route() {
  // Routes are built from the registered route stacks and targets, which navigation registers;
  // none is registered here, so there is no route.
  return std::nullopt;
}

void publish_route_change() {
  tree::ThreadState& ts = tree::thread_state();
  std::string route = current_route().value_or(std::string());
  {
    auto last = ts.nav.last_reported_route.write();
    if (*last == route) return;
    *last = route;
  }
  zun::SharedFn<void(const std::string&)> observer = *ts.nav.route_observer.read();
  if (observer && *observer) (*observer)(route);
}

void sync_back_availability() {
  tree::ThreadState& ts = tree::thread_state();
  bool enabled = false;
  for (const auto& [id, handler] : *ts.nav.back_handlers.read()) {
    if (handler) enabled = true;
  }
  ts.nav.back_enabled = enabled;
}

void handle_system_back() {
  tree::ThreadState& ts = tree::thread_state();
  std::vector<std::pair<std::uint64_t, tree::NavBlock::BackHandler>> handlers =
      *ts.nav.back_handlers.read();
  // The newest handler that takes it wins.
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    if (it->second && *it->second && (*it->second)()) return;
  }
  ZUN_LOG_INFO(kLogTarget, "zun: system back with no enabled handler; releasing it");
}

void open_route(std::string_view route) {
  if (current_route() == std::optional<std::string>(std::string(route))) return;
  // No registered route stack or target can take it.
  ZUN_LOG_INFO(kLogTarget, "requested route {} did not match", route);
}

bool route_link(std::string_view, std::string_view) {
  return false;  // no route stack is registered to take a link
}

void reset_for_window() {
  tree::ThreadState& ts = tree::thread_state();
  ts.nav.pending_route_segments.write()->clear();
  ts.nav.back_enabled = false;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '&' || c == '/' || c == '=' || c == '?') {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string route_escape(std::string_view text) {
  return percent_encode(text);
}

std::vector<std::string> query_pairs(
    const std::vector<std::pair<std::string, std::string>>& params) {
  std::vector<std::string> pairs;
  pairs.reserve(params.size());
  for (const auto& [key, value] : params)
    pairs.push_back(fmt::format("{}={}", route_escape(key), route_escape(value)));
  return pairs;
}

void install_deep_link_notifier() {
  zun_spec::urls::install_deep_link_notifier([] {
    if (zun_reactive::main_poster_installed())
      zun_reactive::post_main([] { open_pending_deep_link(); });
  });
}

void open_pending_deep_link() {
  if (std::optional<std::string> link = zun_spec::urls::take_pending_deep_link()) open_route(*link);
}

}  // namespace zun_core::nav

namespace zun_core {

void open_route_request(std::string_view route) {
  nav::open_route(route);
}

}  // namespace zun_core
