#pragma once

// Pages given as HTML text: what the element loads for them.

#include <string>

#include <zun_piece_webview/navigation.hpp>

namespace zun_piece_webview {

struct PageRecord;

// HTML text with the address its relative references resolve against.
struct HtmlContent {
  std::string html;
  std::string base_url;
  friend bool operator==(const HtmlContent&, const HtmlContent&) = default;
};

// Starts the navigation to the content and answers the page the view is to load. For now the
// text is loaded as it is, with its base address; wrapping it into the document served under the
// resource scheme comes with that scheme.
PageRecord wrap_page(const HtmlContent& content, NavigationState& navigation);

}  // namespace zun_piece_webview
