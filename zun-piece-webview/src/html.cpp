#include <zun_piece_webview/html.hpp>
#include <zun_piece_webview/web_view.hpp>

namespace zun_piece_webview {

PageRecord wrap_page(const HtmlContent& content, NavigationState& navigation) {
  begin_navigation(navigation, content.base_url, false);
  return PageRecord{content.html, content.base_url};
}

}  // namespace zun_piece_webview
