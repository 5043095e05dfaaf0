#pragma once

// The element's navigation state: the URL it shows, whether a load is under way, when the last
// load began and the serial of the navigations the element started itself. The serial doubles as
// the document id of a wrapped page: it travels in the page's URL as the last query parameter
// "zun-document-id=", so that reports and requests of a replaced document are recognised and
// ignored. After every change the state publishes a snapshot into its signal, which the
// element's readers and the automation host observe.
//
// UI thread only. Each operation borrows the state for its change alone and publishes after
// releasing it, so a reader of the signal may call back into the state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_piece_webview {

// A load that failed, as the host reports it.
struct NavigationFailure {
  std::string url;
  std::string message;
  std::int32_t code = 0;
  bool cancelled = false;  // stopped by the user or by a newer navigation
  friend bool operator==(const NavigationFailure&, const NavigationFailure&) = default;
};

// What caused a snapshot.
namespace navigation_event {
struct Started {
  friend bool operator==(const Started&, const Started&) = default;
};
struct Redirected {
  friend bool operator==(const Redirected&, const Redirected&) = default;
};
struct Committed {
  friend bool operator==(const Committed&, const Committed&) = default;
};
struct Failed {
  NavigationFailure failure;
  friend bool operator==(const Failed&, const Failed&) = default;
};
// The page's media was paused or resumed as the element asked.
struct MediaApplied {
  bool suspended = false;
  friend bool operator==(const MediaApplied&, const MediaApplied&) = default;
};
// The page's renderer process ended.
struct RendererGone {
  bool crashed = false;
  friend bool operator==(const RendererGone&, const RendererGone&) = default;
};
}  // namespace navigation_event

using NavigationEvent =
    std::variant<navigation_event::Started, navigation_event::Redirected,
                 navigation_event::Committed, navigation_event::Failed,
                 navigation_event::MediaApplied, navigation_event::RendererGone>;

// What the state publishes.
struct NavigationSnapshot {
  std::string url;
  std::uint64_t serial = 0;
  bool loading = false;
  double elapsed_seconds = 0.0;  // since the load began, never negative
  NavigationEvent event;
  friend bool operator==(const NavigationSnapshot&, const NavigationSnapshot&) = default;
};

// The element's state signal: none until the first snapshot.
using NavigationSignal = zun_reactive::Signal<std::optional<NavigationSnapshot>>;

struct NavigationState {
  struct Fields {
    std::string current_url;
    std::uint64_t serial = 0;  // 0: no navigation yet
    double started_at = 0.0;   // zun_core::elapsed_seconds at the last start
    bool loading = false;
    bool document_mode = false;  // the navigation shows a wrapped document
  };

  NavigationState() = default;
  explicit NavigationState(NavigationSignal signal) : signal(signal) {}

  zun::GuardedCell<Fields> fields;
  // None for a detached element: every operation is then ignored and nothing is published.
  std::optional<NavigationSignal> signal;
};

// A navigation the element starts: the next serial, started now, loading the URL; publishes
// Started and answers the serial (the current one, unchanged, for a detached state).
std::uint64_t begin_navigation(NavigationState& state, std::string url, bool document_mode);

// The same page loads again: started now, loading; publishes Started.
void restart_loading(NavigationState& state);

// A URL the view reports in a state report whose loading flag is `reported_loading`. A report
// of a page that is not loading is looked at only outside document mode and only when it names
// another URL. In document mode a report restarts loading only when it is a reload of the
// current document (not loading, the URL carries the serial); outside it, a report while nothing
// loads is a navigation the page started itself, one while something loads and with another URL
// a redirect (Redirected). Empty URLs are ignored.
void location_changed(NavigationState& state, std::string_view url, bool reported_loading);

// The view committed a load of the URL. In document mode a URL without the current serial
// changes nothing and answers none; otherwise loading ends (the URL becomes current outside
// document mode), Committed is published and the current URL answered.
std::optional<std::string> navigation_committed(NavigationState& state, std::string_view url);

// A load failed. In document mode a report whose URL does not carry the serial is ignored;
// otherwise loading ends and Failed is published.
void navigation_failed(NavigationState& state, NavigationFailure failure);

// Writes the snapshot of the state now, with the event, into the signal.
void publish_navigation(NavigationState& state, NavigationEvent event);

// The document id a URL carries: the last "&"-separated parameter of its query must be
// "zun-document-id=" and an unsigned decimal (one optional leading "+").
std::optional<std::uint64_t> document_id_of(std::string_view url);

// The URL with "zun-document-id={id}" appended to its query, ahead of its fragment; unchanged
// without an id.
std::string with_document_id(std::string_view url, std::optional<std::uint64_t> id);

// Whether the view itself may load the URL: relative URLs and the web content schemes (http,
// https, file, data, blob, about, chrome, javascript, view-source, zun-tab, zun-resource).
bool is_in_view_url(std::string_view url);

// "name=value" for each cookie, in order.
std::vector<std::string> cookie_pairs(
    const std::vector<std::pair<std::string, std::string>>& cookies);

// The text without its leading and trailing "/".
std::string trim_slashes(std::string_view text);

}  // namespace zun_piece_webview
