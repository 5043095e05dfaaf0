// The WebKitGTK host's new-tab policy and context-menu items: links opened in a new tab (middle
// click, Control-click, a new window, the menu's tab items) go to the element as NewTabRequests
// and never open a window here; the props' own items sit on top of the menu for outside web
// links and images and come back to the element as WebMenuActions.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun_piece_webview/records.hpp>
#include <zun_piece_webview/resources.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

using detail::host_tables;
using detail::lookup;

namespace {

using zun_toolkit_gtk::connect_signal;
using zun_toolkit_gtk::WeakRef;

// Control and Meta, and Shift, as WebKit gives a navigation's modifiers.
constexpr guint kNewTabModifiers = 0x4 | 0x10000000;
constexpr guint kShiftModifier = 0x1;
constexpr guint kMiddleButton = 2;

void report_new_tab(WebKitWebView* view, std::string url, bool background) {
  if (std::optional<std::uint64_t> node = lookup(host_tables().nodes, view))
    deliver(*node, new_tab_notice(NewTabRequest{std::move(url), background}));
}

const gchar* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request =
      action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

// A new window, or a link the user asked to open in a new tab, becomes a request for one.
gboolean on_new_tab_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type) {
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = request_uri(action);
  if (uri == nullptr) return FALSE;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool tab_click = (modifiers & kNewTabModifiers) != 0 ||
                         webkit_navigation_action_get_mouse_button(action) == kMiddleButton;
  if (!new_window && !tab_click) return FALSE;
  std::string target = uri;
  webkit_policy_decision_ignore(decision);
  report_new_tab(view, std::move(target), tab_click && (modifiers & kShiftModifier) == 0);
  return TRUE;
}

// A menu item that runs the callable when activated.
template <class F>
WebKitContextMenuItem* action_item(const std::string& name, const std::string& label,
                                   F on_activate) {
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  connect_signal(
      action, "activate",
      [on_activate = std::move(on_activate)](GSimpleAction*, GVariant*) { on_activate(); });
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
  g_object_unref(action);
  return item;
}

gboolean add_tab_items(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                       const NewTabLabels& labels) {
  const gchar* link = webkit_hit_test_result_get_link_uri(hit);
  if (link == nullptr) return FALSE;
  const std::string url = link;
  const auto opener = [weak = WeakRef<WebKitWebView>(view), url](bool background) {
    return [weak, url, background] {
      if (GRef<WebKitWebView> v = weak.upgrade()) report_new_tab(v.get(), url, background);
    };
  };
  webkit_context_menu_prepend(menu, action_item("zun-tab-open", labels.open, opener(false)));
  webkit_context_menu_prepend(
      menu, action_item("zun-tab-background", labels.open_in_background, opener(true)));
  return FALSE;
}

// Whether the host is one of the resource scheme's own: its pseudo-host, or "zun-resource.p"
// and a registration number.
bool resource_host(std::string_view host) {
  if (host == resources::kPseudoHost) return true;
  const std::string prefix = std::string(resources::kScheme) + ".p";
  if (!host.starts_with(prefix) || host.size() == prefix.size()) return false;
  return host.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

// An http(s) address of the outside web, without credentials in it.
bool outside_web_url(const std::string& url) {
  if (resources::is_resource_url(url)) return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const std::string scheme = g_uri_get_scheme(uri);
  const gchar* host = g_uri_get_host(uri);
  const gchar* userinfo = g_uri_get_userinfo(uri);
  const bool outside = (g_ascii_strcasecmp(scheme.c_str(), "http") == 0 ||
                        g_ascii_strcasecmp(scheme.c_str(), "https") == 0) &&
                       host != nullptr && !resource_host(host) &&
                       (userinfo == nullptr || *userinfo == '\0');
  g_uri_unref(uri);
  return outside;
}

bool targets(const std::vector<ContextItem>& items, ContextTarget target) {
  return std::any_of(items.begin(), items.end(),
                     [target](const ContextItem& item) { return item.target == target; });
}

gboolean add_custom_items(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                          const std::vector<ContextItem>& items) {
  // The page opens no windows: where an item stands for a link or an image, WebKit's own
  // "open in new window" for it goes.
  const bool links = targets(items, ContextTarget::Link);
  const bool images = targets(items, ContextTarget::Image);
  std::vector<WebKitContextMenuItem*> pruned;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    const WebKitContextMenuAction stock = webkit_context_menu_item_get_stock_action(item);
    if ((links && stock == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW) ||
        (images && stock == WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW))
      pruned.push_back(item);
  }
  for (WebKitContextMenuItem* item : pruned)
    webkit_context_menu_remove(menu, item);

  const gchar* page = webkit_web_view_get_uri(view);
  const std::string document = page != nullptr ? page : "";
  for (std::size_t index = items.size(); index-- > 0;) {
    const ContextItem& item = items[index];
    if (item.target != ContextTarget::Link && item.target != ContextTarget::Image) continue;
    const gchar* uri = item.target == ContextTarget::Link
                           ? webkit_hit_test_result_get_link_uri(hit)
                           : webkit_hit_test_result_get_image_uri(hit);
    if (uri == nullptr || !outside_web_url(uri)) continue;
    webkit_context_menu_prepend(
        menu,
        action_item(
            fmt::format("zun-web-context-{}", index), item.label,
            [weak = WeakRef<WebKitWebView>(view), action = WebMenuAction{item.id, uri, document}] {
              GRef<WebKitWebView> v = weak.upgrade();
              if (!v) return;
              // The page the menu was opened on is still the one shown.
              const gchar* now = webkit_web_view_get_uri(v.get());
              if (now == nullptr || action.document != now) return;
              std::optional<std::uint64_t> node = lookup(host_tables().nodes, v.get());
              WriteResult text = write_web_menu_action(action);
              if (node && text.ok())
                deliver(*node,
                        zun_core::ControlValue{std::move(text).value(),
                                               std::string(kContextMenuEvent), kContextMenuCode});
            }));
  }
  return FALSE;
}

}  // namespace

namespace detail {

void connect_new_tab_handlers(WebKitWebView* view, const NewTabLabels& labels) {
  connect_signal(view, "decide-policy",
                 [](WebKitWebView* v, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
                     -> gboolean { return on_new_tab_policy(v, decision, type); });
  connect_signal(view, "create",
                 [](WebKitWebView* v, WebKitNavigationAction* action) -> GtkWidget* {
                   if (const gchar* uri = request_uri(action)) report_new_tab(v, uri, false);
                   return nullptr;
                 });
  connect_signal(
      view, "context-menu",
      [labels](WebKitWebView* v, WebKitContextMenu* menu, WebKitHitTestResult* hit) -> gboolean {
        return add_tab_items(v, menu, hit, labels);
      });
}

void connect_context_items(WebKitWebView* view, const std::vector<ContextItem>& items) {
  connect_signal(
      view, "context-menu",
      [items](WebKitWebView* v, WebKitContextMenu* menu, WebKitHitTestResult* hit) -> gboolean {
        return add_custom_items(v, menu, hit, items);
      });
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
