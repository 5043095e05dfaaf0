#pragma once

// The WebKitGTK 6.0 side of the web view element (zun_piece_webview::gtk_impl): the renderer
// calls it to make one web view from the element's props and to apply the element's commands.
// The view's signals become web view events for its node (ControlValue events with a name, a
// text and a number), delivered through the GTK backend's event path and followed by a run of
// the framework's event pump and deferred callbacks.
//
// Every view gets a fresh web context and the network session of its profile: views of one
// profile share cookies, caches and website data; a private view's session keeps nothing.
//
// Main thread only: the host's tables are per thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <zun/result.hpp>
#include <zun_core/native_event.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_piece_webview::gtk_impl {

using zun_toolkit_gtk::GRef;

// Builds and wires a view for the element's node; answers a floating reference.
WebKitWebView* create(const WebProps& props, std::uint64_t node);

// Runs one element command on the view.
void apply(WebKitWebView* view, const ViewCommand& command);

// Forgets the view: its node, its pending script-message replies and file choosers, its page.
void unmount(WebKitWebView* view);

// The node a view reports to, while the view is mounted.
std::optional<std::uint64_t> view_node(WebKitWebView* view);

// The page state the view shows now.
PageState read_page_state(WebKitWebView* view);

// Hands the event to the node and runs the framework's event pump (when events wait) and its
// deferred callbacks, unless a tree call is in progress, whose end runs them.
void deliver(std::uint64_t node, zun_core::ControlValue event);

// --- content rules ---

// Where compiled rule lists and their version files live: the user data directory / the program
// name (or "zun-app") / "zun-web-content-rules".
std::filesystem::path content_rule_directory();

// How many rule lists this thread has compiled into the store (loads from the store do not
// count): what a run with unchanged versions should leave alone.
std::uint64_t content_rule_saves();

// --- profiles ---

// "zun-" and the 16 hexadecimal digits of the FNV-1a hash of "name:root:private", the root
// written as None or Some("path").
std::string profile_key(std::string_view name, const std::optional<std::filesystem::path>& root,
                        bool is_private);

// Where persistent profiles live: the storage root when given, else the user data directory /
// the program name (or "zun-app") / "zun-web-profiles".
std::filesystem::path profile_base_directory(const std::optional<std::filesystem::path>& root);

// The network session of the props' profile, made on first use and shared by every view of the
// same profile on this thread. A persistent profile keeps its data in "<key>/data" (cookies in
// "data/cookies.sqlite") and its cache in "<key>/cache" under the base directory, all three
// readable by their owner only.
GRef<WebKitNetworkSession> session_for(const WebProps& props);

// --- native view operations ---

// The error a storage operation of a native view operation ends with before it asks WebKit
// anything ("profile unavailable", "cookies unavailable", "storage unavailable", a URL that does
// not parse, "invalid cookie", "unknown storage operation"), or none when it goes ahead. The
// request is the operation's JSON object (null when the text was not JSON).
std::optional<std::string> storage_refusal(std::string_view operation,
                                           const nlohmann::json& request,
                                           WebKitNetworkSession* session,
                                           WebKitCookieManager* cookies);

// --- inline sites and snapshots ---

// The directory of the inline site with that sub-path (leading and trailing "/" ignored): the
// resource tree "/zun/assets[/sub-path]" copied into the user cache directory / "zun-web" / the
// program name (or "zun-app") [/ sub-path], replacing what an earlier run left there. A site is
// copied once per run. A failure is its text ("mkdir {}: {}", "enumerate {}: {}", "read {}/{}:
// {}", "write {}: {}", or "unsafe path {}" for a name that could leave the site's directory).
zun::Result<std::filesystem::path, std::string> materialise_site(std::string_view sub_path);
// The same under another cache directory.
zun::Result<std::filesystem::path, std::string> materialise_site_under(
    const std::filesystem::path& cache_directory, std::string_view sub_path);

struct PngBytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
using PngBytes = std::unique_ptr<GBytes, PngBytesUnref>;

// The texture as PNG bytes, scaled down to the width (each pixel the average of its box) when
// 0 < width < the texture's width; else at its own size.
PngBytes snapshot_image(GdkTexture* texture, std::uint64_t width);

}  // namespace zun_piece_webview::gtk_impl
