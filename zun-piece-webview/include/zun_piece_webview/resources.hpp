#pragma once

// The resource URI scheme "zun-resource" (zun_piece_webview::resources): documents the element
// holds in memory, served to its view. A view whose props give a registration registers the
// scheme with its web context (the WebKitGTK host); the registry, the request checks and the
// answers come with the scheme itself.

namespace zun_piece_webview::resources {

inline constexpr const char* kScheme = "zun-resource";

// The registration of the documents one element serves.
struct ResourceRegistration;

}  // namespace zun_piece_webview::resources
