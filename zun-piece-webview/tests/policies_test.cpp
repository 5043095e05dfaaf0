// The host's new-tab policy, context-menu items and inline-site guard, driven by real clicks
// through XTest (xdotool) on links of real pages. Each case runs in a child process on an X
// server of its own, so that no other test's window lies over the view where the pointer clicks.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/child_process.hpp>
#include <zun/scoped_env.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/records.hpp>

#include "site_bundle.hpp"
#include "webkit_fixture.hpp"
// Last: the X11 headers it takes in define names that clash with the ones above.
#include "../../zun-toolkit-gtk/tests/own_display.hpp"

namespace zun_piece_webview {
namespace {

class WebKitHostPoliciesInChild : public testing::WebKitTest {
 protected:
  void SetUp() override {
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process on its own display";
    testing::WebKitTest::SetUp();
  }
  void TearDown() override {
    if (window_ != nullptr) testing::WebKitTest::TearDown();
  }

  // Sends the xdotool commands with the pointer over the middle of the page's element.
  void at_element(WebKitWebView* view, std::uint64_t node, const std::string& id,
                  const std::string& commands) {
    const std::string rect =
        evaluate(view, node,
                 "(() => { const r = document.getElementById('" + id +
                     "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"
                     ".join(' '); })()");
    double x = 0;
    double y = 0;
    ASSERT_EQ(std::sscanf(rect.c_str(), "%lf %lf", &x, &y), 2) << rect;
    graphene_point_t in_view = GRAPHENE_POINT_INIT(float(x), float(y));
    graphene_point_t at;
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(view), GTK_WIDGET(window_), &in_view, &at));
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &dx, &dy);
    const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window_)));
    // The pointer leaves first: a synchronous move to where it already is would wait for a
    // motion that never comes.
    const std::string window = " --window " + std::to_string(xid) + " ";
    zun_toolkit_gtk::testing::xdotool("mousemove" + window + "0 0 mousemove --sync" + window +
                                      std::to_string(int(at.x + dx)) + " " +
                                      std::to_string(int(at.y + dy)) + " " + commands);
  }

  std::vector<NewTabRequest> new_tabs(std::uint64_t node) const {
    std::vector<NewTabRequest> out;
    for (const std::string& text : texts(node, kNewTabEvent)) {
      ReadResult<NewTabRequest> request = read_new_tab_request(text);
      EXPECT_TRUE(request.ok()) << text;
      if (request.ok()) out.push_back(request.value());
    }
    return out;
  }
};

constexpr const char* kLinks =
    "<title>links</title><style>a{display:block;font-size:20px;margin:4px}</style>"
    "<a id=out href='https://example.invalid/out'>out</a>"
    "<a id=frag href='#part'>fragment</a>"
    "<a id=creds href='https://user:secret@example.invalid/c'>credentials</a>"
    "<a id=res href='zun-resource://p1/x'>resource</a>"
    "<a id=image href='https://example.invalid/i'><img id=img width=40 height=40 "
    "src='https://example.invalid/picture.png'></a>"
    "<p id=part>part</p>";

TEST_F(WebKitHostPoliciesInChild, TabClicksNewWindowsAndFragments) {
  WebProps p = props();
  p.new_tab_labels = NewTabLabels{"Open in New Tab", "Open in Background Tab"};
  p.first_page = PageRecord{kLinks, page("base.html", "")};
  p.set_other_url_handler(std::make_shared<std::function<LinkDecision(std::string_view)>>(
      [](std::string_view) { return LinkDecision::Ignore; }));
  WebKitWebView* view = show(p, 51);
  ASSERT_TRUE(wait_for_title(view, "links"));
  evaluate(view, 51, "window.marker = 'kept'; 0");

  struct Case {
    const char* what;
    std::string commands;
    bool background;
  };
  const std::vector<Case> cases = {
      {"middle click", "click 2", true},
      {"control click", "keydown ctrl click 1 keyup ctrl", true},
      {"control and shift click", "keydown ctrl keydown shift click 1 keyup shift keyup ctrl",
       false},
  };
  for (const Case& c : cases) {
    const std::size_t before = new_tabs(51).size();
    at_element(view, 51, "out", c.commands);
    ASSERT_TRUE(wait_until([&] { return new_tabs(51).size() > before; })) << c.what;
    EXPECT_EQ(new_tabs(51).back(), (NewTabRequest{"https://example.invalid/out", c.background}))
        << c.what;
  }
  // A page's own window.open asks for a tab in front and makes no view.
  evaluate(view, 51, "setTimeout(() => window.open('https://example.invalid/opened')); 0");
  ASSERT_TRUE(wait_until([&] { return new_tabs(51).size() == 4; }));
  EXPECT_EQ(new_tabs(51).back(), (NewTabRequest{"https://example.invalid/opened", false}));

  // A plain click on a fragment of the page goes there, unreported.
  at_element(view, 51, "frag", "click 1");
  ASSERT_TRUE(wait_until([&] { return evaluate(view, 51, "location.hash") == "#part"; }));
  // A plain click on an outside link goes to the element's handlers as a link.
  at_element(view, 51, "out", "click 1");
  ASSERT_TRUE(wait_until([&] { return !texts(51, kLinkEvent).empty(); }));
  EXPECT_EQ(texts(51, kLinkEvent), std::vector<std::string>{"https://example.invalid/out"});
  EXPECT_EQ(new_tabs(51).size(), 4u);
  EXPECT_EQ(evaluate(view, 51, "document.title + ' ' + window.marker"), "links kept");
}

// What a context menu held when it opened: the action names of its items and their stock
// actions; the menu itself is not shown.
struct MenuSeen {
  std::vector<std::string> actions;
  std::vector<WebKitContextMenuAction> stock;
  std::map<std::string, gtk_impl::GRef<GObject>> by_name;
  int opened = 0;
};

gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                     MenuSeen* seen) {
  seen->actions.clear();
  seen->stock.clear();
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    seen->stock.push_back(webkit_context_menu_item_get_stock_action(item));
    GAction* action = webkit_context_menu_item_get_gaction(item);
    const std::string name = action != nullptr ? g_action_get_name(action) : "";
    seen->actions.push_back(name);
    if (action != nullptr) seen->by_name[name] = gtk_impl::GRef<GObject>::retain(G_OBJECT(action));
  }
  ++seen->opened;
  return TRUE;
}

TEST_F(WebKitHostPoliciesInChild, CustomItemsAreOfferedForOutsideWebTargetsOnly) {
  WebProps p = props();
  p.new_tab_labels = NewTabLabels{"Open in New Tab", "Open in Background Tab"};
  p.context_items = {{"copy-link", "Copy Link", ContextTarget::Link},
                     {"save-image", "Save Image", ContextTarget::Image},
                     {"never", "Never", static_cast<ContextTarget>(7)}};
  p.start_url = page("links.html", kLinks);
  WebKitWebView* view = show(p, 52);
  ASSERT_TRUE(wait_for_title(view, "links"));
  MenuSeen seen;
  g_signal_connect(view, "context-menu", G_CALLBACK(record_menu), &seen);

  const auto open_menu = [&](const std::string& id) {
    const int before = seen.opened;
    at_element(view, 52, id, "click 3");
    EXPECT_TRUE(wait_until([&] { return seen.opened > before; })) << id;
    std::vector<std::string> ours;
    for (const std::string& name : seen.actions)
      if (name.starts_with("zun-")) ours.push_back(name);
    return ours;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(open_menu("out"), (Names{"zun-web-context-0", "zun-tab-background", "zun-tab-open"}));
  for (WebKitContextMenuAction stock : seen.stock)
    EXPECT_NE(stock, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW);
  EXPECT_EQ(open_menu("creds"), (Names{"zun-tab-background", "zun-tab-open"}));
  EXPECT_EQ(open_menu("res"), (Names{"zun-tab-background", "zun-tab-open"}));
  EXPECT_EQ(open_menu("img"), (Names{"zun-web-context-0", "zun-web-context-1", "zun-tab-background",
                                     "zun-tab-open"}));
  for (WebKitContextMenuAction stock : seen.stock)
    EXPECT_NE(stock, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW);

  // The image's item names the image; activated while the page is the same, it reaches the
  // element.
  gtk_impl::GRef<GObject> save = seen.by_name["zun-web-context-1"];
  gtk_impl::GRef<GObject> background = seen.by_name["zun-tab-background"];
  ASSERT_TRUE(save && background);
  g_action_activate(G_ACTION(save.get()), nullptr);
  g_action_activate(G_ACTION(background.get()), nullptr);
  ASSERT_EQ(texts(52, kContextMenuEvent).size(), 1u);
  ReadResult<WebMenuAction> action = read_web_menu_action(texts(52, kContextMenuEvent)[0]);
  ASSERT_TRUE(action.ok());
  EXPECT_EQ(action.value(),
            (WebMenuAction{"save-image", "https://example.invalid/picture.png", *p.start_url}));
  const std::vector<NewTabRequest> expected = {{"https://example.invalid/i", true}};
  EXPECT_EQ(new_tabs(52), expected);

  // Once the view shows another page, the old menu's item sends nothing.
  gtk_impl::apply(view, view_command::Load{page("other.html", "<title>other</title>")});
  ASSERT_TRUE(wait_for_title(view, "other"));
  g_action_activate(G_ACTION(save.get()), nullptr);
  EXPECT_EQ(texts(52, kContextMenuEvent).size(), 1u);
}

TEST_F(WebKitHostPoliciesInChild, AnInlineSiteKeepsItsViewInsideItsDirectory) {
  zun::testing::ScratchDir elsewhere;
  const std::string outside =
      "file://" + elsewhere.file("outside.html", "<title>out</title>").string();
  testing::SiteBundle bundle{
      "/zun/assets",
      {{"policy-site/index.html",
        "<title>site</title><style>a{display:block;font-size:20px}</style>"
        "<a id=inner href='inner.html'>inner</a><a id=away href='" +
            outside + "'>away</a>"},
       {"policy-site/inner.html", "<title>inner</title><a id=blank href='about:blank'>b</a>"}}};
  WebProps p = props();
  p.inline_site = InlineSite{"/policy-site/", "index.html"};
  WebKitWebView* view = show(p, 53);
  ASSERT_TRUE(wait_for_title(view, "site"));
  const std::string base = gtk_impl::read_page_state(view).url;
  ASSERT_TRUE(base.starts_with("file://") && base.ends_with("/policy-site/index.html")) << base;

  at_element(view, 53, "away", "click 1");
  ASSERT_TRUE(wait_until([&] { return !texts(53, kLinkEvent).empty(); }));
  EXPECT_EQ(texts(53, kLinkEvent), std::vector<std::string>{outside});
  EXPECT_EQ(gtk_impl::read_page_state(view).title, "site");

  at_element(view, 53, "inner", "click 1");
  ASSERT_TRUE(wait_for_title(view, "inner"));
  at_element(view, 53, "blank", "click 1");
  ASSERT_TRUE(wait_until([&] { return gtk_impl::read_page_state(view).url == "about:blank"; }));
  EXPECT_EQ(texts(53, kLinkEvent).size(), 1u);
}

TEST_F(WebKitHostPoliciesInChild, AnInlineSiteThatCannotBeCopiedLeavesTheViewEmpty) {
  WebProps p = props();
  p.inline_site = InlineSite{"../outside", "index.html"};
  p.start_url = page("never.html", "<title>never</title>");
  WebKitWebView* view = show(p, 54);
  // By the time another view has loaded its page, this one would have started on its own.
  WebProps q = props();
  q.start_url = page("other.html", "<title>other</title>");
  ASSERT_TRUE(wait_for_title(show(q, 55), "other"));
  EXPECT_EQ(webkit_web_view_get_uri(view), nullptr);
  EXPECT_TRUE(texts(54, kUrlEvent).empty());
}

// The parent side: each case in a child on an X server of its own, with a cache directory of
// its own for inline sites.
int run_on_own_display(const std::string& test) {
  zun::testing::ScratchDir cache;
  return zun_toolkit_gtk::testing::run_child_on_own_display(
      "WebKitHostPoliciesInChild." + test,
      {"XDG_CACHE_HOME=" + cache.str(), "WEBKIT_DISABLE_COMPOSITING_MODE=1"});
}

TEST(WebKitHostPolicies, TabClicksNewWindowsAndFragments) {
  EXPECT_EQ(run_on_own_display("TabClicksNewWindowsAndFragments"), 0);
}
TEST(WebKitHostPolicies, CustomItemsAreOfferedForOutsideWebTargetsOnly) {
  EXPECT_EQ(run_on_own_display("CustomItemsAreOfferedForOutsideWebTargetsOnly"), 0);
}
TEST(WebKitHostPolicies, AnInlineSiteKeepsItsViewInsideItsDirectory) {
  EXPECT_EQ(run_on_own_display("AnInlineSiteKeepsItsViewInsideItsDirectory"), 0);
}
TEST(WebKitHostPolicies, AnInlineSiteThatCannotBeCopiedLeavesTheViewEmpty) {
  EXPECT_EQ(run_on_own_display("AnInlineSiteThatCannotBeCopiedLeavesTheViewEmpty"), 0);
}

}  // namespace
}  // namespace zun_piece_webview
