#pragma once

// The web view's renderer record, an entry of the program's renderer table: it builds the
// native view of "zun.piece.webview" nodes through the WebKitGTK host and applies the commands
// the element posts to them.

#include <zun_spec/renderer.hpp>

namespace zun_piece_webview {

// Kind "zun.piece.webview". Create refuses props other than WebProps ("zun renderer: props are
// not WebProps"); update applies a ViewCommand and ignores anything else.
zun_spec::RendererRecord web_view_renderer();

}  // namespace zun_piece_webview
