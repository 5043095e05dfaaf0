#include <utility>

#include <zun_core/event_pump.hpp>
#include <zun_piece_webview/navigation.hpp>

namespace zun_piece_webview {

std::uint64_t begin_navigation(NavigationState& state, std::string url, bool document_mode) {
  state.serial += 1;
  state.started_at = zun_core::elapsed_seconds();
  state.loading = true;
  state.document_mode = document_mode;
  state.current_url = std::move(url);
  return state.serial;
}

void restart_loading(NavigationState& state) {
  state.started_at = zun_core::elapsed_seconds();
  state.loading = true;
}

void location_changed(NavigationState& state, std::string_view url) {
  // A wrapped document's reports are told apart by their document ids, which come with the
  // page wrapper.
  if (url.empty() || state.document_mode) return;
  if (!state.loading) {
    begin_navigation(state, std::string(url), false);
  } else if (url != state.current_url) {
    state.current_url = std::string(url);  // redirected
  }
}

std::optional<std::string> navigation_committed(NavigationState& state, std::string_view url) {
  if (!state.document_mode) state.current_url = std::string(url);
  state.loading = false;
  return state.current_url;
}

std::string trim_slashes(std::string_view text) {
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of('/');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace zun_piece_webview
