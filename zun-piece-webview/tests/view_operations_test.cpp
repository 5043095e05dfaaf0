// Native view operations on real views: evaluation texts that begin with "zun-web-data:" run on
// the view, never in the page, and answer in the framing of an evaluation.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_piece_webview/gtk_impl.hpp>

#include "webkit_fixture.hpp"

namespace zun_piece_webview {
namespace {

namespace vc = view_command;

// Sends requests behind the "zun-web-data:" prefix to real WebKit views and compares the framed
// replies. Success is "1", the separator and a JSON value; a failure is "0", the separator,
// StorageError, the separator and a message, and ok() and storage_error() build both forms. Most
// tests start from loaded(), whose page sets window.ran to 0, and read that variable back where
// they must show that the request text never ran as script. Each test has its own node number,
// which ties replies to their view.
constexpr char kSep = '\x1F';
const std::string kPrefix = "zun-web-data:";

// ok("true") is "1", the separator and "true". ok("") is just the two leading characters, so tests
// use it as a prefix check and then cut it off with substr(2).
std::string ok(std::string_view json) {
  return "1" + std::string(1, kSep) + std::string(json);
}
// With an empty message the result ends at the second separator, which makes it a prefix of every
// storage error.
std::string storage_error(std::string_view message) {
  return "0" + std::string(1, kSep) + "StorageError" + kSep + std::string(message);
}

class WebKitHostOperations : public testing::WebKitTest {
 protected:
  // A loaded page with text to find.
  WebKitWebView* loaded(std::uint64_t node) {
    WebProps p = props();
    p.start_url = page("find.html",
                       "<title>Find</title><p>a needle here, another needle there</p>"
                       "<script>window.ran = 0</script>");
    WebKitWebView* view = show(p, node);
    // Waiting for the title makes sure that the document is there before a test searches, prints
    // or snapshots it.
    EXPECT_TRUE(wait_for_title(view, "Find"));
    return view;
  }
  std::string operation(WebKitWebView* view, std::uint64_t node, const nlohmann::json& request) {
    // dump() can only give well-formed JSON, so the cases with broken request text call evaluate()
    // themselves.
    return evaluate(view, node, kPrefix + request.dump());
  }
};

TEST_F(WebKitHostOperations, NavigationStateIsReadFromTheViewNotThePage) {
  WebKitWebView* view = loaded(31);
  const std::string reply = operation(view, 31, {{"operation", "navigation"}});
  // This must stop the test on failure: parsing the rest of an error reply as JSON would throw.
  ASSERT_TRUE(reply.starts_with(ok(""))) << reply;
  const nlohmann::json state = nlohmann::json::parse(reply.substr(2));
  // Whole objects are compared, so a missing key fails as well as an extra one. After a single
  // load there is nothing to go back or forward to.
  EXPECT_EQ(state, (nlohmann::json{{"url", gtk_impl::read_page_state(view).url},
                                   {"title", "Find"},
                                   {"can_go_back", false},
                                   {"can_go_forward", false},
                                   {"loading", false}}));
  EXPECT_TRUE(state["url"].get<std::string>().ends_with("/find.html"));
}

TEST_F(WebKitHostOperations, StorageOperationsAnswerWithTheirErrorsAndChangeNothing) {
  WebKitWebView* view = loaded(32);
  const std::string site = "http://cookies.example.invalid/";
  struct Case {
    std::string request;
    std::string reply;
  };
  // The cases share one cookie store and depend on their order. The read after the refused Domain
  // still gives an empty string, the two accepted cookies read back together as "a=1; b=2", and
  // the read after clear is empty again. An operation that is a number, here 7, counts as unknown
  // just like a wrong name.
  const std::vector<Case> cases = {
      {"not json", storage_error("unknown storage operation")},
      {"", storage_error("unknown storage operation")},
      {R"({"operation":"bogus"})", storage_error("unknown storage operation")},
      {R"({"operation":7})", storage_error("unknown storage operation")},
      {R"({"operation":"cookies","url":")" + site + R"("})", ok(R"("")")},
      {R"({"operation":"set-cookie","url":")" + site +
           R"(","cookie":"a=1; Domain=elsewhere.example"})",
       storage_error("invalid cookie")},
      {R"({"operation":"cookies","url":")" + site + R"("})", ok(R"("")")},
      {R"({"operation":"set-cookie","url":"not a url","cookie":"a=1"})", ""},
      {R"({"operation":"set-cookie","url":")" + site + R"(","cookie":"a=1"})", ok("true")},
      {R"({"operation":"set-cookie","url":")" + site + R"(","cookie":"b=2; Path=/"})", ok("true")},
      {R"({"operation":"cookies","url":")" + site + R"("})", ok(R"("a=1; b=2")")},
      {R"({"operation":"clear"})", ok("true")},
      {R"({"operation":"cookies","url":")" + site + R"("})", ok(R"("")")},
  };
  for (const Case& c : cases) {
    const std::string reply = evaluate(view, 32, kPrefix + c.request);
    // An empty expected reply marks the case whose message is not fixed here.
    if (c.reply.empty()) {
      // A URL that does not parse gives the parser's own message.
      EXPECT_TRUE(reply.starts_with(storage_error(""))) << c.request << ": " << reply;
      // The prefix check would also pass with no message at all, so the length shows that there is
      // one.
      EXPECT_GT(reply.size(), storage_error("").size()) << c.request;
    } else {
      EXPECT_EQ(reply, c.reply) << c.request;
    }
  }
  // None of it reached the page.
  EXPECT_EQ(evaluate(view, 32, "String(window.ran)"), "0");
}

TEST_F(WebKitHostOperations, StorageChecksComeBeforeTheOperationName) {
  WebKitWebView* view = show(props(), 33);
  WebKitNetworkSession* session = webkit_web_view_get_network_session(view);
  // A null request is enough here, since "clear" needs no further field to be accepted.
  const nlohmann::json none;
  // The checks run in the order session, cookie manager, name. That is why "bogus" without a
  // cookie manager still reports "cookies unavailable", and its name is refused only once both are
  // present. No value means that the operation may go ahead.
  EXPECT_EQ(gtk_impl::storage_refusal("clear", none, nullptr, nullptr), "profile unavailable");
  EXPECT_EQ(gtk_impl::storage_refusal("clear", none, session, nullptr), "cookies unavailable");
  EXPECT_EQ(gtk_impl::storage_refusal("bogus", none, session, nullptr), "cookies unavailable");
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session);
  EXPECT_EQ(gtk_impl::storage_refusal("bogus", none, session, cookies),
            "unknown storage operation");
  EXPECT_EQ(gtk_impl::storage_refusal("clear", none, session, cookies), std::nullopt);
}

TEST_F(WebKitHostOperations, FindSearchesOnceAndThenMovesThroughTheMatches) {
  WebKitWebView* view = loaded(34);
  WebKitFindController* controller = webkit_web_view_get_find_controller(view);
  // Empty text and missing text are both answered with false, not with an error.
  EXPECT_EQ(operation(view, 34, {{"operation", "find"}, {"text", ""}}), ok("false"));
  EXPECT_EQ(operation(view, 34, {{"operation", "find"}}), ok("false"));
  // The page has the word in lower case only, so a match here shows that the search ignores case.
  EXPECT_EQ(operation(view, 34, {{"operation", "find"}, {"text", "NEEDLE"}}), ok("true"));
  EXPECT_EQ(webkit_find_controller_get_options(controller), 17u);
  EXPECT_EQ(webkit_find_controller_get_max_match_count(controller), G_MAXUINT);

  // The same text again moves to the next (or previous) match: a new search would set the
  // largest match count again.
  bool answered = false;
  // The swapped connect passes &answered as the first argument, so the handler needs no other
  // parameter. The unary plus turns the lambda into the plain function pointer that G_CALLBACK
  // casts.
  const gulong handler = g_signal_connect_swapped(
      controller, "found-text", G_CALLBACK(+[](bool* flag) { *flag = true; }), &answered);
  // The limit of 5 is a marker. The operation's own searches set G_MAXUINT, so as long as 5 can be
  // read back, the operation has only moved through the matches of this search.
  webkit_find_controller_search(controller, "NEEDLE", 17, 5);
  // The answer to this search must be in before the next operation starts waiting, or that
  // operation could take it for its own.
  ASSERT_TRUE(wait_until([&] { return answered; }));
  // The handler writes to a local variable, and the checks at the end expect no found-text handler
  // at all on this controller.
  g_signal_handler_disconnect(controller, handler);
  EXPECT_EQ(operation(view, 34, {{"operation", "find"}, {"text", "NEEDLE"}}), ok("true"));
  EXPECT_EQ(webkit_find_controller_get_max_match_count(controller), 5u);
  EXPECT_EQ(operation(view, 34, {{"operation", "find"}, {"text", "NEEDLE"}, {"backwards", true}}),
            ok("true"));
  EXPECT_EQ(webkit_find_controller_get_max_match_count(controller), 5u);
  EXPECT_EQ(webkit_find_controller_get_options(controller) & WEBKIT_FIND_OPTIONS_BACKWARDS,
            WEBKIT_FIND_OPTIONS_BACKWARDS);
  // Another text starts over, backwards with options 25.
  EXPECT_EQ(operation(view, 34, {{"operation", "find"}, {"text", "needle"}, {"backwards", true}}),
            ok("true"));
  // The text differs from the last one only in case, yet it counts as another text: the limit is
  // back at G_MAXUINT. The options are the 17 of a forward search with the backwards flag added.
  EXPECT_EQ(webkit_find_controller_get_options(controller), 25u);
  EXPECT_EQ(webkit_find_controller_get_max_match_count(controller), G_MAXUINT);
  EXPECT_EQ(operation(view, 34, {{"operation", "find"}, {"text", "haystack"}}), ok("false"));
  // Each wait disconnected its handlers.
  EXPECT_FALSE(g_signal_has_handler_pending(
      controller, g_signal_lookup("found-text", WEBKIT_TYPE_FIND_CONTROLLER), 0, FALSE));
  EXPECT_FALSE(g_signal_has_handler_pending(
      controller, g_signal_lookup("failed-to-find-text", WEBKIT_TYPE_FIND_CONTROLLER), 0, FALSE));
}

TEST_F(WebKitHostOperations, AWaitingFindEndsWithItsElementAndReportsNothing) {
  WebKitWebView* view = loaded(35);
  WebKitFindController* controller = webkit_web_view_get_find_controller(view);
  // evaluate() would wait for the answer, so the command is applied directly to leave the find
  // unanswered.
  gtk_impl::apply(view, vc::Evaluate{900, kPrefix + R"({"operation":"find","text":"needle"})"});
  // The handler is connected before apply() returns, which proves that a find is really waiting
  // when the view is unmounted.
  ASSERT_TRUE(g_signal_has_handler_pending(
      controller, g_signal_lookup("found-text", WEBKIT_TYPE_FIND_CONTROLLER), 0, FALSE));
  // Unmounting has to drop both handlers of the wait, or a later match would still be reported for
  // an element that has gone.
  gtk_impl::unmount(view);
  EXPECT_FALSE(g_signal_has_handler_pending(
      controller, g_signal_lookup("found-text", WEBKIT_TYPE_FIND_CONTROLLER), 0, FALSE));
  EXPECT_FALSE(g_signal_has_handler_pending(
      controller, g_signal_lookup("failed-to-find-text", WEBKIT_TYPE_FIND_CONTROLLER), 0, FALSE));

  // Without its node, the view runs neither operations nor scripts.
  gtk_impl::apply(view, vc::Evaluate{901, kPrefix + R"({"operation":"navigation"})"});
  // Had this script run, the title would be "ran"; the last check of the test still reads "Find".
  gtk_impl::apply(view, vc::Evaluate{902, "document.title = 'ran'; 0"});
  // Another view's round trips give the web process time to answer what it was asked.
  WebKitWebView* other = loaded(36);
  for (int i = 0; i < 3; ++i)
    evaluate(other, 36, "1");
  EXPECT_TRUE(texts(35, kEvalEvent).empty());
  EXPECT_EQ(gtk_impl::read_page_state(view).title, "Find");
}

TEST_F(WebKitHostOperations, ASnapshotIsAPngAtTheRequestedWidth) {
  WebKitWebView* view = loaded(37);
  struct Case {
    nlohmann::json request;
    std::optional<int> width;  // none: the view's own
  };
  // A width of 0, a negative one and 100000 are treated like a missing width: the picture has the
  // width of the view.
  const std::vector<Case> cases = {
      {{{"operation", "snapshot"}, {"width", 200}}, 200},
      {{{"operation", "snapshot"}}, std::nullopt},
      {{{"operation", "snapshot"}, {"width", 0}}, std::nullopt},
      {{{"operation", "snapshot"}, {"width", -5}}, std::nullopt},
      {{{"operation", "snapshot"}, {"width", 100000}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string reply = operation(view, 37, c.request);
    // The opening quote belongs to the JSON string that carries the base64 text. A failure prints
    // only the first 80 characters of it.
    ASSERT_TRUE(reply.starts_with(ok("\""))) << c.request.dump() << ": " << reply.substr(0, 80);
    const std::string encoded = nlohmann::json::parse(reply.substr(2)).get<std::string>();
    gsize size = 0;
    guchar* png = g_base64_decode(encoded.c_str(), &size);
    // The GBytes owns the decoded buffer from here on, and dropping the last reference frees it.
    GBytes* bytes = g_bytes_new_take(png, size);
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    ASSERT_NE(texture, nullptr) << c.request.dump();
    const int expected = c.width.value_or(gtk_widget_get_width(GTK_WIDGET(view)));
    EXPECT_EQ(gdk_texture_get_width(texture), expected) << c.request.dump();
    g_object_unref(texture);
  }
}

TEST_F(WebKitHostOperations, PrintShowsThePrintDialogOverTheViewsWindow) {
  WebKitWebView* view = loaded(38);
  // The dialog runs its own loop: cancel it once it shows.
  struct Watch {
    GtkWindow* parent = nullptr;
    bool cancelled = false;
    GtkWindow* transient_for = nullptr;
  } watch{window_};
  // The timer has to exist before the print request, because the dialog's own loop holds up the
  // test until it is cancelled. That loop still runs timers, so this one looks for the dialog
  // every 20 ms.
  const guint source = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
          // get_item hands out a new reference, which the unref at the end of each round gives
          // back.
          GObject* item = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
          if (GTK_IS_DIALOG(item) && gtk_widget_get_visible(GTK_WIDGET(item))) {
            // The parent is read before the response, since the response may close the dialog.
            w->transient_for = gtk_window_get_transient_for(GTK_WINDOW(item));
            gtk_dialog_response(GTK_DIALOG(item), GTK_RESPONSE_CANCEL);
            w->cancelled = true;
          }
          g_object_unref(item);
        }
        return w->cancelled ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &watch);
  // Cancelling the dialog is no error: the operation still answers true.
  EXPECT_EQ(operation(view, 38, {{"operation", "print"}}), ok("true"));
  // After a cancel the timer has removed itself through G_SOURCE_REMOVE, and removing it again
  // would make GLib complain. Otherwise it must go now, because it points at the local watch.
  if (!watch.cancelled) g_source_remove(source);
  EXPECT_TRUE(watch.cancelled);
  EXPECT_EQ(watch.transient_for, window_);
  EXPECT_EQ(evaluate(view, 38, "String(window.ran)"), "0");
}

}  // namespace
}  // namespace zun_piece_webview
