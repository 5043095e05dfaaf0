#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_piece_webview/navigation.hpp>

namespace zun_piece_webview {

namespace {

constexpr std::string_view kDocumentIdParameter = "zun-document-id=";

using Fields = NavigationState::Fields;

NavigationSnapshot snapshot_of(const Fields& fields, NavigationEvent event) {
  const double elapsed = zun_core::elapsed_seconds() - fields.started_at;
  return NavigationSnapshot{fields.current_url, fields.serial, fields.loading,
                            elapsed > 0.0 ? elapsed : 0.0, std::move(event)};
}

// Takes the snapshot, releases the state, then writes the signal.
void publish(NavigationState& state, zun::GuardedCell<Fields>::WriteGuard& fields,
             NavigationEvent event) {
  NavigationSnapshot snapshot = snapshot_of(*fields, std::move(event));
  fields.release();
  state.signal->set(std::move(snapshot));
}

void start(Fields& fields) {
  fields.started_at = zun_core::elapsed_seconds();
  fields.loading = true;
}

bool carries_serial(const Fields& fields, std::string_view url) {
  return document_id_of(url) == fields.serial;
}

}  // namespace

std::uint64_t begin_navigation(NavigationState& state, std::string url, bool document_mode) {
  auto fields = state.fields.write();
  if (!state.signal) return fields->serial;
  fields->serial += 1;
  start(*fields);
  fields->document_mode = document_mode;
  fields->current_url = std::move(url);
  const std::uint64_t serial = fields->serial;
  publish(state, fields, navigation_event::Started{});
  return serial;
}

void restart_loading(NavigationState& state) {
  auto fields = state.fields.write();
  if (!state.signal) return;
  start(*fields);
  publish(state, fields, navigation_event::Started{});
}

void location_changed(NavigationState& state, std::string_view url, bool reported_loading) {
  if (url.empty() || !state.signal) return;
  auto fields = state.fields.write();
  // Title changes and the end of a load are reported as well: a page that is not loading only
  // matters when it shows another URL, and never restarts a wrapped document.
  if (!reported_loading && (fields->document_mode || url == fields->current_url)) return;
  if (fields->document_mode) {
    if (fields->loading || !carries_serial(*fields, url)) return;
    fields.release();
    restart_loading(state);  // a reload of the same document
  } else if (!fields->loading) {
    fields.release();
    begin_navigation(state, std::string(url), false);
  } else if (url != fields->current_url) {
    fields->current_url = std::string(url);
    publish(state, fields, navigation_event::Redirected{});
  }
}

std::optional<std::string> navigation_committed(NavigationState& state, std::string_view url) {
  if (!state.signal) return std::nullopt;
  auto fields = state.fields.write();
  if (fields->document_mode) {
    if (!carries_serial(*fields, url)) return std::nullopt;
  } else {
    fields->current_url = std::string(url);
  }
  fields->loading = false;
  std::string current = fields->current_url;
  publish(state, fields, navigation_event::Committed{});
  return current;
}

void navigation_failed(NavigationState& state, NavigationFailure failure) {
  if (!state.signal) return;
  auto fields = state.fields.write();
  if (fields->document_mode && !carries_serial(*fields, failure.url)) return;
  fields->loading = false;
  publish(state, fields, navigation_event::Failed{std::move(failure)});
}

void publish_navigation(NavigationState& state, NavigationEvent event) {
  if (!state.signal) return;
  auto fields = state.fields.write();
  publish(state, fields, std::move(event));
}

std::optional<std::uint64_t> document_id_of(std::string_view url) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  const std::size_t amp = query.rfind('&');
  std::string_view last = amp == std::string_view::npos ? query : query.substr(amp + 1);
  if (!last.starts_with(kDocumentIdParameter)) return std::nullopt;
  return zun::parse_unsigned_decimal(last.substr(kDocumentIdParameter.size()));
}

std::string with_document_id(std::string_view url, std::optional<std::uint64_t> id) {
  if (!id) return std::string(url);
  const std::size_t hash = url.find('#');
  const std::string_view before = url.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? "" : url.substr(hash);
  const char* separator = before.find('?') != std::string_view::npos ? "&" : "?";
  return fmt::format("{}{}{}{}{}", before, separator, kDocumentIdParameter, *id, fragment);
}

bool is_in_view_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  if (colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  for (std::string_view shown : {"http", "https", "file", "data", "blob", "about", "chrome",
                                 "javascript", "view-source", "zun-tab", "zun-resource"})
    if (scheme == shown) return true;
  return false;
}

std::vector<std::string> cookie_pairs(
    const std::vector<std::pair<std::string, std::string>>& cookies) {
  std::vector<std::string> pairs;
  pairs.reserve(cookies.size());
  for (const auto& [name, value] : cookies)
    pairs.push_back(fmt::format("{}={}", name, value));
  return pairs;
}

std::string trim_slashes(std::string_view text) {
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of('/');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace zun_piece_webview
