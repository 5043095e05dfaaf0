#pragma once

// The element's navigation state: the URL it shows, whether a load is under way, when the last
// load began and the serial of the navigations the element started itself. For now it keeps
// the state the element's effects and its page events change; publishing snapshots of it and
// the document ids of wrapped pages come with the page wrapper.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zun_piece_webview {

struct NavigationState {
  std::string current_url;
  std::uint64_t serial = 0;  // 0: no navigation yet
  double started_at = 0.0;   // zun_core::elapsed_seconds at the last start
  bool loading = false;
  bool document_mode = false;  // the navigation shows a wrapped document
};

// A navigation the element starts: the next serial, started now, loading the URL. Answers the
// serial.
std::uint64_t begin_navigation(NavigationState& state, std::string url, bool document_mode);

// The same page loads again: started now, loading.
void restart_loading(NavigationState& state);

// A URL the view reports while it shows or loads a page: a navigation the page started itself
// when nothing was loading, a redirect while something was. Empty URLs are ignored.
void location_changed(NavigationState& state, std::string_view url);

// The view committed a load of the URL: loading ends and the URL is current. Answers the URL.
std::optional<std::string> navigation_committed(NavigationState& state, std::string_view url);

// The text without its leading and trailing "/".
std::string trim_slashes(std::string_view text);

}  // namespace zun_piece_webview
