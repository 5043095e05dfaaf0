// The whole road on a real view: an element in a tree over the GTK backend, its renderer making
// the WebKit view, the element's inputs loading and navigating it, and the view's reports
// reaching the element's handlers through the framework's event pump.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_toolkit_gtk/backend.hpp>

#include "element_gtk_fixture.hpp"
#include "recording_host.hpp"

namespace zun_piece_webview {
namespace {

using zun_reactive::create_signal;
using zun_reactive::current_owner;
using zun_reactive::Signal;

// Drives whole elements over the GTK backend: a test sets a signal, the element turns it into a
// load or a step back in the WebKit view, and the view's reports come back to the props' handlers,
// which record them. Since all of this needs the main loop, tests wait for the recorded result
// before they check it. Props have to be complete before the element is built under scope_, and
// place() then gives the widget. One test puts a recording host in place of the view to see when
// commands arrive.
class WebViewElementGtk : public testing::ElementGtkTest {
 protected:
  // The text on the display's clipboard, once a read of it has finished with that text.
  static bool clipboard_holds(const std::string& expected) {
    struct Read {
      bool done = false;
      std::string text;
    };
    // The callback holds its own share of this state, so a read that finishes after the wait has
    // given up still writes to live memory.
    auto read = std::make_shared<Read>();
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // The user data is a heap-allocated shared_ptr; the unique_ptr deletes it on every way
          // out of the callback.
          std::unique_ptr<std::shared_ptr<Read>> box(static_cast<std::shared_ptr<Read>*>(data));
          // A failed read returns null. The text then stays empty and done is still set, so the
          // wait ends and the comparison fails for any non-empty text.
          if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
            (*box)->text = text;
            // The finish call gives the string to the caller, who has to free it.
            g_free(text);
          }
          (*box)->done = true;
        },
        new std::shared_ptr<Read>(read));
    wait_until([&] { return read->done; });
    return read->text == expected;
  }
};

// The signal is read inside the closure, each time the element asks for the input, and not once
// when the props are filled. That is what lets a later set() reach the element.
template <class T>
WebInput<T> follow(Signal<T> signal) {
  return WebInput<T>([signal] { return signal.get(); });
}

TEST_F(WebViewElementGtk, ThePiecesPageLoadsAndTheElementsInputsNavigateIt) {
  scratch_.file("assets/zun-piece-x/index.html", "<title>I</title>");
  zun::testing::ScopedEnv env;
  // The variable and the index file must be in place before the element is built, since the
  // piece's page is looked up under this root.
  env.set("ZUN_ASSET_ROOT", (scratch_ / "assets").string());
  const std::string a = page("a.html", "<title>A</title>");

  // The empty target asks for no navigation, so the first load is the piece's own page.
  Signal<std::string> target = create_signal(current_owner(), std::string());
  // The back input is a number, and a change of it asks for the step: going from 0 to 1 goes back
  // once.
  Signal<std::uint64_t> back = create_signal(current_owner(), std::uint64_t{0});
  WebSignals signals = new_web_signals(current_owner());
  std::vector<std::string> loaded;
  std::vector<PageState> states;
  // The slashes around the name do not matter: the page still comes from
  // assets/zun-piece-x/index.html.
  WebProps props = web_view("/zun-piece-x/");
  props.storage_root = scratch_ / "profiles";
  props.navigation_target = follow(target);
  props.go_back = follow(back);
  props.set_signals(signals);
  props.on_page_loaded = std::make_shared<std::function<void(const std::string&)>>(
      [&](const std::string& url) { loaded.push_back(url); });
  props.on_page_state = std::make_shared<std::function<void(const PageState&)>>(
      [&](const PageState& state) { states.push_back(state); });
  NodeId view = zun_reactive::run_under_owner(
      scope_, [&] { return build_web_view(props, zun_core::tree::first_root()); });
  WebKitWebView* web_view_widget = place(view);
  EXPECT_EQ(gtk_impl::view_node(web_view_widget), view.to_u64());

  const std::string index = "file://" + (scratch_ / "assets/zun-piece-x/index.html").string();
  // The page is served in its wrapper; the element reports the piece's page it shows.
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 1; }));
  EXPECT_EQ(loaded[0], index);
  // Several states may arrive before the title is known, so only the latest one is compared.
  ASSERT_TRUE(wait_until([&] { return !states.empty() && states.back().title == "I"; }));

  target.set(a);
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 2; }));
  EXPECT_EQ(loaded[1], a);
  back.set(1);
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 3; }));
  // Back in the wrapped document, which is no longer the element's own navigation: the view's
  // URL is reported as it is.
  EXPECT_TRUE(loaded[2].starts_with("zun-resource://p")) << loaded[2];
  EXPECT_TRUE(loaded[2].ends_with("/document?zun-document-id=1")) << loaded[2];
  // The index page, a.html and the step back make three loads.
  EXPECT_EQ(signals.loads.get(), 3u);
  EXPECT_EQ(signals.view_key.get(), std::optional<NodeId>(view));
}

TEST_F(WebViewElementGtk, AWrappedPageEvaluatesScriptsAndKeepsItsLoadFinishedOnTitleChanges) {
  // The source is a signal so that the test can later swap the document in the same view.
  Signal<std::optional<PageSource>> source =
      create_signal(current_owner(),
                    std::optional<PageSource>(HtmlContent{
                        "<title>first</title>", "file://" + scratch_.str() + "/", std::nullopt}));
  NavigationSignal navigation = create_signal(current_owner(), std::optional<NavigationSnapshot>());
  std::vector<std::string> loaded;
  std::vector<PageState> states;
  WebProps props = web_view("zun-piece-x");
  props.storage_root = scratch_ / "profiles";
  props.page_source = [source] { return source.get(); };
  props.navigation_signal = navigation;
  props.on_page_loaded = std::make_shared<std::function<void(const std::string&)>>(
      [&](const std::string& url) { loaded.push_back(url); });
  props.on_page_state = std::make_shared<std::function<void(const PageState&)>>(
      [&](const PageState& state) { states.push_back(state); });
  NodeId view = zun_reactive::run_under_owner(
      scope_, [&] { return build_web_view(props, zun_core::tree::first_root()); });
  place(view);
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 1; }));
  EXPECT_EQ(loaded[0], "file://" + scratch_.str() + "/");
  // The load committed; the page's media then follow the element's request, which publishes
  // Media applied on top.
  auto committed_or_media_applied = [&] {
    const NavigationEvent& event = navigation.get()->event;
    return std::holds_alternative<navigation_event::Committed>(event) ||
           std::holds_alternative<navigation_event::MediaApplied>(event);
  };
  // The lambda above dereferences the optional, so the test has to stop here if nothing was
  // published.
  ASSERT_TRUE(navigation.get());
  EXPECT_TRUE(committed_or_media_applied());
  // The serial tells navigations apart: it is 1 for this document, still 1 after the title change,
  // and 2 once the source is replaced.
  EXPECT_EQ(navigation.get()->serial, 1u);

  std::vector<std::string> answers;
  auto ask = [&](std::string script) {
    // Comparing with the count from before the call keeps an earlier answer from ending the wait.
    const std::size_t before = answers.size();
    evaluate_with_callback(view, std::move(script), [&](zun_core::pieces::CommandResult r) {
      answers.push_back(r.ok() ? "ok:" + r.value() : "err:" + r.error());
    });
    EXPECT_TRUE(wait_until([&] { return answers.size() > before; }));
    return answers.empty() ? std::string() : answers.back();
  };
  // A title set after the load is reported as a state change that does not restart loading.
  EXPECT_EQ(ask("document.title = 'later'; [7]"), "ok:[7]");
  // The title travels as a report of its own, apart from the script's answer, so it needs its own
  // wait before the serial is checked.
  ASSERT_TRUE(wait_until([&] { return !states.empty() && states.back().title == "later"; }));
  EXPECT_TRUE(committed_or_media_applied());
  EXPECT_EQ(navigation.get()->serial, 1u);
  EXPECT_FALSE(navigation.get()->loading);

  // A page that forbids eval still runs scripts, through the raw retry.
  source.set(PageSource(HtmlContent{
      "<meta http-equiv='Content-Security-Policy' content=\"script-src 'self'\"><title>csp</title>",
      "file://" + scratch_.str() + "/", std::nullopt}));
  // The script must not be sent before the second document has loaded, or it would run in the
  // first one, which allows eval.
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 2; }));
  EXPECT_EQ(navigation.get()->serial, 2u);
  // script-src 'self' does not allow eval, so the wrapped script is refused and the raw one gives
  // the 42. The caller sees a single answer.
  EXPECT_EQ(ask("6 * 7"), "ok:42");
  // undefined has no JSON form and is answered as null.
  EXPECT_EQ(ask("undefined"), "ok:null");
  // An error thrown by the raw script still arrives with its own name and message.
  EXPECT_EQ(ask("throw new TypeError('no')"), "err:TypeError: no");
}

TEST_F(WebViewElementGtk, TheViewHearsOneMainLoopTurnLaterThatTheElementSettled) {
  auto host = std::make_shared<testing::RecordingHost>();
  WebProps props = web_view("zun-piece-x");
  props.page_source = std::optional<PageSource>(std::string("about:blank"));
  props.surface_host = host;
  zun_reactive::run_under_owner(scope_,
                                [&] { build_web_view(props, zun_core::tree::first_root()); });
  ASSERT_EQ(host->built.size(), 1u);
  // The build itself posts nothing to the host, so the command awaited next can only come from a
  // later turn of the main loop.
  EXPECT_TRUE(host->commands.empty());
  ASSERT_TRUE(wait_until([&] { return !host->commands.empty(); }));
  EXPECT_EQ(host->commands.size(), 1u);
  EXPECT_EQ(host->commands[0].index(), 8u);  // Settled
}

TEST_F(WebViewElementGtk, TheEditMenusSelectAllThenCopyPutTheFocusedPagesTextOnTheClipboard) {
  // The two pages have different texts, so a command that reached the wrong view would show on the
  // clipboard.
  scratch_.file("assets/zun-piece-x/index.html", "<title>X</title><p>not this one</p>");
  scratch_.file("assets/zun-piece-y/index.html", "<title>Y</title><p>tide table</p>");
  zun::testing::ScopedEnv env;
  env.set("ZUN_ASSET_ROOT", (scratch_ / "assets").string());
  auto build = [&](std::string_view piece) {
    WebProps props = web_view(piece);
    props.storage_root = scratch_ / "profiles";
    return place(zun_reactive::run_under_owner(
        scope_, [&] { return build_web_view(props, zun_core::tree::first_root()); }));
  };
  WebKitWebView* other = build("zun-piece-x");
  WebKitWebView* focused = build("zun-piece-y");
  // Both pages must be loaded first: Select All on an unfinished page would find no text to
  // select.
  ASSERT_TRUE(wait_for_title(other, "X"));
  ASSERT_TRUE(wait_for_title(focused, "Y"));
  // The menu actions name no view; the focus is what picks the one they act on.
  gtk_widget_grab_focus(GTK_WIDGET(focused));
  // A known text is put there first, so that a "tide table" left on the clipboard from before
  // cannot pass the test.
  gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), "before");

  // What the Edit menu's Select All and Copy run.
  zun_core::menu::run_action(zun_core::menu::edit_command_action(zun_core::EditCommand::SelectAll));
  zun_core::menu::run_action(zun_core::menu::edit_command_action(zun_core::EditCommand::Copy));
  // The copied text reaches the clipboard some time after the action returns, so the clipboard is
  // read again and again until it matches.
  EXPECT_TRUE(wait_until([] { return clipboard_holds("tide table"); }));
}

}  // namespace
}  // namespace zun_piece_webview
