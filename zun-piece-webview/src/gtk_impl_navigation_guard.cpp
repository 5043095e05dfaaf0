// The WebKitGTK host's navigation guard: the policy that keeps a view's page in place, either
// to its resources or by handing the links it follows to the element.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <zun/log.hpp>
#include <zun_piece_webview/navigation.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

using detail::host_tables;
using detail::lookup;

namespace {

using zun_toolkit_gtk::connect_signal;

// What keeps a view's page in place: the one guard its props choose.
enum class NavigationGuard : std::uint8_t {
  None = 0,
  LinkIntercepting = 1,    // links the page follows go to the element's navigation handlers
  ResourceRestricted = 2,  // the view never leaves its resource base
  OriginRestricted = 3,    // an inline site: the view never leaves the site's directory
};

bool same_document(std::string_view a, std::string_view b) {
  return a.substr(0, a.find('#')) == b.substr(0, b.find('#'));
}

// Whether the guard lets the navigation of that action go ahead.
bool navigation_allowed(WebKitWebView* view, NavigationGuard guard, const std::string& base,
                        WebKitNavigationAction* action, bool new_window,
                        const std::string& target) {
  if (guard == NavigationGuard::ResourceRestricted)
    return target.starts_with(base) || target.starts_with("about:");
  if (guard == NavigationGuard::OriginRestricted)
    return target.starts_with(base) || target == "about:blank";
  const bool link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (!link_click && !new_window && is_in_view_url(target)) return true;
  const gchar* current = webkit_web_view_get_uri(view);
  if (!lookup(host_tables().pages, view) || current == nullptr) return true;
  return same_document(target, current);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, NavigationGuard guard,
                          const std::string& base) {
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request =
      action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return FALSE;
  const std::string target = uri;
  if (navigation_allowed(view, guard, base, action, new_window, target)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (std::optional<std::uint64_t> node = lookup(host_tables().nodes, view))
    deliver(*node, zun_core::ControlValue{target, std::string(kLinkEvent), kLinkCode});
  return TRUE;
}

// The guard the props ask for: a view kept to its resources first (nothing the page does takes
// it away from them), then one whose links go to handlers, then an inline site.
NavigationGuard guard_for(const WebProps& props) {
  if (props.resource_only && props.resource_provider) return NavigationGuard::ResourceRestricted;
  if (props.other_url_handler || props.web_url_handler) return NavigationGuard::LinkIntercepting;
  if (props.inline_site) return NavigationGuard::OriginRestricted;
  return NavigationGuard::None;
}

constexpr const char* kTarget = "zun_piece_webview::gtk_impl";

// The directory of the props' inline site, copied out of the packaged assets: with file access
// the whole tree is copied (the page may read its neighbours) and the site is its sub-path.
zun::Result<std::filesystem::path, std::string> site_directory(const WebProps& props) {
  const std::string sub = trim_slashes(props.inline_site->sub_path);
  if (!props.allow_file_access) return materialise_site(sub);
  if (std::optional<std::string> unsafe = detail::unsafe_site_path(sub)) return zun::Err(*unsafe);
  auto assets = materialise_site("");
  if (!assets.ok() || sub.empty()) return assets;
  return zun::Ok(std::filesystem::path(std::move(assets).value() / sub));
}

}  // namespace

namespace detail {

void connect_navigation_guard(WebKitWebView* view, const WebProps& props,
                              std::optional<std::string>& start_url) {
  const NavigationGuard guard = guard_for(props);
  if (guard == NavigationGuard::None) return;
  std::string base;
  if (guard == NavigationGuard::ResourceRestricted) {
    base = resources::resource_url(*props.resource_provider, "");
  } else if (guard == NavigationGuard::OriginRestricted) {
    auto site = site_directory(props);
    if (!site.ok()) {
      ZUN_LOG_WARN(kTarget, "zun-piece-webview: inline site {}: {}", props.inline_site->sub_path,
                   site.error());
      start_url.reset();
      return;
    }
    gchar* uri = g_filename_to_uri(site.value().c_str(), nullptr, nullptr);
    base = std::string(uri != nullptr ? uri : "") + "/";
    g_free(uri);
    start_url = base + props.inline_site->entry;
  }
  connect_signal(view, "decide-policy",
                 [guard, base = std::move(base)](WebKitWebView* v, WebKitPolicyDecision* decision,
                                                 WebKitPolicyDecisionType type) -> gboolean {
                   return on_decide_policy(v, decision, type, guard, base);
                 });
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
