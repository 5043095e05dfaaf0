#include <zun_piece_webview/controls.hpp>
#include <zun_piece_webview/web_view.hpp>

namespace zun_piece_webview {

void apply_media_suspend(ElementState&) {}

}  // namespace zun_piece_webview
