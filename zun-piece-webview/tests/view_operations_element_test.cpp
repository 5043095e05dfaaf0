// Native view operations on the element's evaluation road: the piece command that automation's
// web_eval dispatches gets the operation's value or its error, and the page never sees the text.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/pieces.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>

#include "element_gtk_fixture.hpp"

namespace zun_piece_webview {
namespace {

using WebViewElementGtkOperations = testing::ElementGtkTest;

// A small page is loaded into a real view, and each request then goes out through
// dispatch_piece_command under kEvalCommand, the same call for an operation and for a plain
// script. ask() folds the result into one string, "ok:" and the value or "err:" and the error, so
// most checks compare text. The page's script sets window.touched to 0, and the last request reads
// it back as a plain script. The cookie read has to follow the refused set-cookie, because it
// shows that nothing was stored.
TEST_F(WebViewElementGtkOperations, TheEvaluatorRunsViewOperationsAndPassesTheirErrorsOn) {
  std::vector<std::string> loaded;
  WebProps props = web_view("zun-piece-x");
  props.storage_root = scratch_ / "profiles";
  props.page_source = std::optional<PageSource>(
      HtmlContent{"<title>ops</title><p>one needle</p><script>window.touched = 0</script>",
                  "file://" + scratch_.str() + "/", std::nullopt});
  props.on_page_loaded = std::make_shared<std::function<void(const std::string&)>>(
      [&](const std::string& url) { loaded.push_back(url); });
  NodeId view = zun_reactive::run_under_owner(
      scope_, [&] { return build_web_view(props, zun_core::tree::first_root()); });
  WebKitWebView* widget = place(view);
  ASSERT_TRUE(wait_until([&] { return !loaded.empty(); }));
  // The load report and the title are awaited separately, because the navigation check below
  // compares both at one moment.
  ASSERT_TRUE(wait_for_title(widget, "ops"));

  std::vector<std::string> answers;
  auto ask = [&](std::string script) {
    // The count is taken before the dispatch, so an answer that arrives during the call also ends
    // the wait.
    const std::size_t before = answers.size();
    EXPECT_TRUE(zun_core::pieces::dispatch_piece_command(
        view, kEvalCommand, std::move(script), [&](zun_core::pieces::CommandResult r) {
          answers.push_back(r.ok() ? "ok:" + r.value() : "err:" + r.error());
        }));
    EXPECT_TRUE(wait_until([&] { return answers.size() > before; }));
    return answers.empty() ? std::string() : answers.back();
  };

  const std::string navigation = ask(R"(zun-web-data:{"operation":"navigation"})");
  ASSERT_TRUE(navigation.starts_with("ok:")) << navigation;
  // Dropping the three characters of "ok:" leaves the JSON object that the operation answered
  // with.
  const nlohmann::json state = nlohmann::json::parse(navigation.substr(3));
  EXPECT_EQ(state["title"], "ops");
  EXPECT_EQ(state["url"], gtk_impl::read_page_state(widget).url);
  EXPECT_EQ(state["loading"], false);
  EXPECT_EQ(state["can_go_back"], false);
  EXPECT_EQ(state["can_go_forward"], false);

  EXPECT_EQ(ask(R"(zun-web-data:{"operation":"find","text":"needle"})"), "ok:true");
  EXPECT_EQ(ask(R"(zun-web-data:{"operation":"find","text":"thread"})"), "ok:false");

  const std::string snapshot = ask(R"(zun-web-data:{"operation":"snapshot","width":200})");
  // The image comes as a JSON string, hence the quote after "ok:". On failure only 60 characters
  // are printed, not the whole base64 text.
  ASSERT_TRUE(snapshot.starts_with("ok:\"")) << snapshot.substr(0, 60);
  gsize size = 0;
  guchar* png =
      g_base64_decode(nlohmann::json::parse(snapshot.substr(3)).get<std::string>().c_str(), &size);
  // The GBytes takes over the decoded buffer, so there is no g_free for png.
  GBytes* bytes = g_bytes_new_take(png, size);
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(gdk_texture_get_width(texture), 200);
  g_object_unref(texture);

  // The first text is not JSON, the second is JSON with a name that no operation has; both get the
  // same message.
  for (const char* bad : {"zun-web-data:{not json", R"(zun-web-data:{"operation":"nope"})"}) {
    const std::string answer = ask(bad);
    EXPECT_TRUE(answer.starts_with("err:")) << bad;
    EXPECT_NE(answer.find("unknown storage operation"), std::string::npos) << answer;
  }
  // The Domain attribute names another host than the URL's, so the cookie is refused; the read
  // after it answers an empty JSON string.
  const std::string cookie = ask(
      R"(zun-web-data:{"operation":"set-cookie","url":"http://x.example.invalid/","cookie":"a=1; Domain=other.example"})");
  EXPECT_NE(cookie.find("invalid cookie"), std::string::npos) << cookie;
  EXPECT_EQ(ask(R"(zun-web-data:{"operation":"cookies","url":"http://x.example.invalid/"})"),
            "ok:\"\"");
  // The page ran none of it.
  EXPECT_EQ(ask("window.touched"), "ok:0");
}

}  // namespace
}  // namespace zun_piece_webview
