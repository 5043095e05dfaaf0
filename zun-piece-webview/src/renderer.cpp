/*
 * Connects the web view piece to the toolkit through one record of functions, which unwrap the
 * untyped props or change and hand the work to gtk_impl, except for measuring, which is answered
 * here from the proposal alone.
 */
#include <webkit/webkit.h>

#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/renderer.hpp>

namespace zun_piece_webview {

namespace {

zun_spec::NativeWidget create(zun_spec::RendererContext&, const std::any& props,
                              std::uint64_t node) {
  return gtk_impl::create(zun_spec::expect_props<WebProps>(props, "WebProps"), node);
}

void update(zun_spec::RendererContext&, zun_spec::NativeWidget widget, const std::any& change) {
  // A change that holds no ViewCommand is passed over.
  if (const ViewCommand* command = zun_spec::props_if<ViewCommand>(change))
    gtk_impl::apply(WEBKIT_WEB_VIEW(widget), *command);
}

// A web view has no size of its own: it takes what it is offered.
zun_spec::PieceSize measure(zun_spec::RendererContext&, zun_spec::NativeWidget,
                            const zun_spec::SizeProposal& proposal) {
  // A side the proposal leaves open counts as 0: a width of 300 with no height gives 300 by 0.
  return {proposal.width.value_or(0.0), proposal.height.value_or(0.0)};
}

void unmount(zun_spec::RendererContext&, zun_spec::NativeWidget widget) {
  gtk_impl::unmount(WEBKIT_WEB_VIEW(widget));
}

}  // namespace

zun_spec::RendererRecord web_view_renderer() {
  return {kWebViewKind, &create, &update, &measure, &unmount};
}

}  // namespace zun_piece_webview
