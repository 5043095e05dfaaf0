#pragma once

// Pages given as HTML text. The element wraps the text into a complete document with a fixed
// head and loads it either from the resource scheme, at the URL of its own registration, or as
// HTML text with a base URL. Both ways put the navigation serial into the URL as the document
// id, so that a replaced document is refused.
//
// Beside it, every page of an element gets the message shim: window.zunMessage(name, payload)
// sends text to the native side's named handlers and answers their replies as promises, whatever
// host carries them. message_allowed tests a message against the element's origin policy before
// it is dispatched.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zun_piece_webview/navigation.hpp>
#include <zun_piece_webview/records.hpp>
#include <zun_piece_webview/resources.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace zun_piece_webview {

// HTML text as the application gives it: the text, the address its relative references resolve
// against, and optionally the frames it may embed (the sources of a "frame-src" policy; the empty
// text allows none).
struct HtmlContent {
  std::string html;
  std::string base_url;
  std::optional<std::string> frame_policy;
  friend bool operator==(const HtmlContent&, const HtmlContent&) = default;
};

// The page the view was told to show as HTML text: it is loaded again from here on reload.
struct PageRecord {
  std::string html;
  std::string base_url;
  friend bool operator==(const PageRecord&, const PageRecord&) = default;
};

// Where an element's wrapped documents live: with the resource scheme, the document state and the
// registration that serves it (both kept as long as the element's content); without it, nothing.
struct PageContent {
  std::shared_ptr<resources::DocumentState> document;
  std::shared_ptr<resources::ResourceRegistration> registration;
};

// A document served from the resource scheme, at this URL.
struct ResourceLoad {
  std::string url;
  friend bool operator==(const ResourceLoad&, const ResourceLoad&) = default;
};
// What the view is to load for a wrapped page.
using LoadPlan = std::variant<ResourceLoad, PageRecord>;

// The content of an element; serving by the resource scheme registers the document handler over
// a new document state.
PageContent new_page_content(bool serve_by_resource_scheme);

// Starts a navigation in document mode and wraps the text: "<!doctype html>", the head (the
// charset, the frame policy, our base element unless the page has one) and the text without its
// byte order marks and doctype. With a document state the document is stored there and answered
// at "zun-resource://p{n}/document?zun-document-id={serial}"; without, it is loaded as HTML text
// with the base URL carrying the document id.
LoadPlan wrap_page(const PageContent& page, const HtmlContent& content,
                   NavigationState& navigation);

// WebKit's load of HTML text, with the base URL or none.
void load_html(WebKitWebView* view, const std::string& html, const std::string* base_url);

// --- the message shim ---

// Which host carries the page's messages.
struct ShimFlavour {
  enum class Host : std::uint8_t {
    WebKit = 0,           // WebKit's script message handlers with replies
    NamedObjects = 1,     // window objects under the handler names, with framed texts
    ChromeWebview = 2,    // window.chrome.webview, with JSON
    EmbeddingWindow = 3,  // a posting function of the embedding window, with JSON
  };
  Host host = Host::WebKit;
  // EmbeddingWindow: the posting function, as a path of properties from window
  // ("parent.postMessage").
  std::string post_function;
};

// The script that defines window.zunMessage (and window.__zunMessageReply) for the handler names;
// installing it twice is harmless.
std::string message_shim_script(const std::vector<std::string>& handler_names,
                                const ShimFlavour& flavour);

// Which script messages an element accepts.
struct MessagePolicy {
  // The allowed origins (scheme://host[:port]); none allows every origin.
  std::optional<std::vector<std::string>> origins;
  bool main_frame_only = false;
};

// Whether the message may be dispatched: from the main frame when the policy asks for it, and
// with a listed origin (an http or https URL whose origin is one of them) when it lists any.
bool message_allowed(const MessagePolicy& policy, const ScriptMessage& message);

}  // namespace zun_piece_webview
