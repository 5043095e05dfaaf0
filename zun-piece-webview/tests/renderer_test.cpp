// The web view's renderer record.

#include <any>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/web_view.hpp>

namespace zun_piece_webview {
namespace {

TEST(WebViewRenderer, ServesTheWebViewKindAndRefusesOtherProps) {
  const zun_spec::RendererRecord record = web_view_renderer();
  EXPECT_EQ(record.kind, "zun.piece.webview");
  zun_spec::RendererContext context;
  EXPECT_PANIC(record.create(context, std::any(42), 1), "zun renderer: props are not WebProps");
  EXPECT_PANIC(record.create(context, std::any(view_command::Back{}), 1),
               "zun renderer: props are not WebProps");
  // An update that is no command is ignored (the widget is not even looked at).
  record.update(context, nullptr, std::any(WebProps{}));
  // The view takes the size it is offered.
  EXPECT_EQ(record.measure(context, nullptr, {320.0, 200.0}), (zun_spec::PieceSize{320.0, 200.0}));
  EXPECT_EQ(record.measure(context, nullptr, {}), (zun_spec::PieceSize{0.0, 0.0}));
}

}  // namespace
}  // namespace zun_piece_webview
