#pragma once

// Navigation: the current route, its publication to route observers, system back and routes
// requested from outside.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zun_core::nav {

inline constexpr const char* kLogTarget = "zun_core::nav";

// The route the registered route stacks and targets show now; none when nothing is registered.
std::optional<std::string> current_route();

// When the current route differs from the last one reported, records it and calls the
// route-change observer with it. The event pump calls it at the start and at the end of a pass.
void publish_route_change();

// Recomputes whether system back has an enabled handler and records it.
void sync_back_availability();

// System back without a target: the newest enabled back handler takes it; without one the back
// key is released (logged).
void handle_system_back();

// Applies a route unless it is the current one; logs when nothing matches it.
void open_route(std::string_view route);

// Whether the URI was handled inside the application (a link to one of its routes).
bool route_link(std::string_view uri, std::string_view extra);

// Resets navigation's per-window state before a new tree is installed.
void reset_for_window();

// A route text with its reserved characters "%", "&", "/", "=" and "?" written as "%" and two
// upper-case hex digits; every other byte unchanged.
std::string percent_encode(std::string_view text);
std::string route_escape(std::string_view text);

// The query pairs of route parameters, "key=value" each with both escaped, in order; the caller
// joins them with "&".
std::vector<std::string> query_pairs(
    const std::vector<std::pair<std::string, std::string>>& params);

// Installs, once per process, the notifier called whenever a deep link is stored: it posts the
// deep-link handler to the UI thread when the main-thread poster is installed.
void install_deep_link_notifier();

// The deep-link handler: takes the pending deep link and opens it as a route.
void open_pending_deep_link();

}  // namespace zun_core::nav

namespace zun_core {

// A route requested by the root window: forwarded unchanged to the navigation.
void open_route_request(std::string_view route);

}  // namespace zun_core
