// The WebKitGTK host on real views loading real pages: the reports it sends, the settings it
// makes, the commands it applies, evaluation routing, script messages and file choosers.

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/html.hpp>
#include <zun_piece_webview/records.hpp>

#include "webkit_fixture.hpp"

namespace zun_piece_webview {
namespace {

namespace vc = view_command;
using WebKitHost = testing::WebKitTest;

// Separates the fields of every report text and evaluation reply compared in these tests, so
// expected values are built with it through joined.
constexpr char kSep = '\x1F';

// A separator is added only once the text is non-empty, so a leading empty part would disappear
// together with its separator. A trailing empty part keeps it: {"0", "TypeError", ""} ends in a
// separator, which lets the result serve as a prefix that matches the whole name and not just its
// beginning.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) {
    if (!text.empty()) text += kSep;
    text += part;
  }
  return text;
}

TEST_F(WebKitHost, AFinishedPageIsReportedOnceWithItsAddressAndItsState) {
  WebProps p = props();
  p.start_url = page("x.html", "<title>T</title><p>x</p>");
  WebKitWebView* view = show(p, 41);
  const std::string expected_state = joined({"000", "1.00", *p.start_url, "T"});
  // Only the newest state is compared, because a page that is still loading may report states
  // without its final address or title first.
  ASSERT_TRUE(wait_until([&] {
    std::vector<std::string> states = texts(41, kStateEvent);
    return !states.empty() && states.back() == expected_state;
  }));
  ASSERT_TRUE(wait_until([&] { return !texts(41, kUrlEvent).empty(); }));
  // Whatever else the view does now (a late notify), it is one finished load.
  evaluate(view, 41, "1");
  // The whole list is compared, so a second report of the same address fails here just as a wrong
  // address would.
  EXPECT_EQ(texts(41, kUrlEvent), std::vector<std::string>{*p.start_url});
  for (const auto& [node, event] : events_)
    if (event.name == kUrlEvent) {
      // Address reports carry 0 as their number and state reports -5. Evaluation replies differ:
      // their number is the id of the evaluation they answer.
      EXPECT_EQ(event.number, 0.0);
    }
  // Notifies that change nothing visible send nothing: no two reports in a row are equal.
  std::vector<std::string> states = texts(41, kStateEvent);
  EXPECT_EQ(std::adjacent_find(states.begin(), states.end()), states.end());
  for (const auto& [node, event] : events_)
    if (event.name == kStateEvent) {
      EXPECT_EQ(event.number, -5.0);
    }
}

TEST_F(WebKitHost, SettingsAreChangedOnlyWhereThePropsAsk) {
  WebKitWebView* plain = show(props(), 1);
  // The settings object belongs to the view and is not released here. The pointer is fetched again
  // for the second view, whose settings are checked separately.
  WebKitSettings* settings = webkit_web_view_get_settings(plain);
  // The editor's view reads no other file: URLs from its page.
  EXPECT_FALSE(webkit_settings_get_allow_file_access_from_file_urls(settings));
  EXPECT_TRUE(webkit_settings_get_enable_javascript_markup(settings));
  EXPECT_EQ(webkit_web_view_get_zoom_level(plain), 1.0);
  GdkRGBA background{};
  // The struct starts zeroed, so an alpha of 1 must have been written by this call. The later call
  // starts from that 1, so its 0 must be written too.
  webkit_web_view_get_background_color(plain, &background);
  EXPECT_EQ(background.alpha, 1.0f);

  WebProps p = props();
  p.allow_file_access = true;
  p.javascript_markup = false;
  p.zoom = 1.5;
  p.transparent = true;
  WebKitWebView* changed = show(p, 2);
  settings = webkit_web_view_get_settings(changed);
  EXPECT_TRUE(webkit_settings_get_allow_file_access_from_file_urls(settings));
  EXPECT_FALSE(webkit_settings_get_enable_javascript_markup(settings));
  EXPECT_EQ(webkit_web_view_get_zoom_level(changed), 1.5);
  webkit_web_view_get_background_color(changed, &background);
  EXPECT_EQ(background.alpha, 0.0f);
}

// The steps form one chain on a single view: each depends on the history and page left by the one
// before, so they cannot be reordered freely. Every page has its own title, which makes a title
// the sign that the expected page has arrived.
TEST_F(WebKitHost, CommandsLoadNavigateAndReload) {
  const std::string a = page("a.html", "<title>A</title>");
  const std::string b = page("b.html", "<title>B</title>");
  WebProps p = props();
  p.start_url = a;
  WebKitWebView* view = show(p, 7);
  ASSERT_TRUE(wait_for_title(view, "A"));

  // Loading b after a puts a in the back list, which gives the Back and then the Forward below
  // somewhere to go.
  gtk_impl::apply(view, vc::Load{b});
  ASSERT_TRUE(wait_for_title(view, "B"));
  gtk_impl::apply(view, vc::Back{});
  ASSERT_TRUE(wait_for_title(view, "A"));
  gtk_impl::apply(view, vc::Forward{});
  ASSERT_TRUE(wait_for_title(view, "B"));
  gtk_impl::apply(view, vc::Forward{});  // nothing ahead: nothing happens

  // A page given as text loads again from its record, wherever the page went since.
  const std::string base = "file://" + scratch_.str() + "/";
  // The trailing 0 makes the script's value a number. The assignment alone would yield a string,
  // and the host takes a string result for a reply that is already framed.
  const std::string leave = "location.href = '" + b + "'; 0";
  // The page's title tells whether its script ran. The script creates the first title element, S,
  // which wins over the P parsed after it; with script markup turned off, only P remains.
  gtk_impl::apply(view,
                  vc::LoadPage{{"<script>document.title = 'S'</script><title>P</title>", base}});
  ASSERT_TRUE(wait_for_title(view, "S"));
  // A page given as text is reported under its base address, as it has no location of its own.
  EXPECT_EQ(texts(7, kUrlEvent).back(), base);
  evaluate(view, 7, leave);
  ASSERT_TRUE(wait_for_title(view, "B"));
  // The view stands on b at this point, so a plain reload of its location would show B again.
  // Seeing S proves that the stored text was used.
  gtk_impl::apply(view, vc::Reload{});
  ASSERT_TRUE(wait_for_title(view, "S"));
  evaluate(view, 7, leave);
  ASSERT_TRUE(wait_for_title(view, "B"));
  gtk_impl::apply(view, vc::ReloadBypassingCache{});
  ASSERT_TRUE(wait_for_title(view, "S"));

  gtk_impl::apply(view, vc::SetZoom{2.0});
  EXPECT_EQ(webkit_web_view_get_zoom_level(view), 2.0);

  // Turning markup off reloads the page with the new setting, so that its script does not run;
  // the value it already has changes nothing.
  const std::size_t loads = texts(7, kUrlEvent).size();
  gtk_impl::apply(view, vc::SetJavascriptMarkup{true});
  gtk_impl::apply(view, vc::SetJavascriptMarkup{false});
  EXPECT_FALSE(webkit_settings_get_enable_javascript_markup(webkit_web_view_get_settings(view)));
  ASSERT_TRUE(wait_for_title(view, "P"));
  // The count was taken before both commands, so exactly one more address report is allowed for
  // the pair. A reload for the value already set would make it two.
  EXPECT_EQ(texts(7, kUrlEvent).size(), loads + 1);

  // A location loaded by URL forgets the page record: a reload reloads the location.
  gtk_impl::apply(view, vc::Load{a});
  ASSERT_TRUE(wait_for_title(view, "A"));
  gtk_impl::apply(view, vc::Reload{});
  ASSERT_TRUE(wait_until([&] { return texts(7, kUrlEvent).back() == a; }));
}

TEST_F(WebKitHost, EvaluationRepliesComeBackUnderTheirIds) {
  WebProps p = props();
  p.start_url = page("e.html", "<title>E</title>");
  WebKitWebView* view = show(p, 9);
  ASSERT_TRUE(wait_for_title(view, "E"));
  struct Case {
    std::string script;
    std::string reply;
  };
  // A reply is a status and a payload: 1 with the value as JSON, or 0 with an error name and
  // message. Hence "1 + 1" gives 1 and then 2, and undefined, which has no JSON form, comes back
  // as null.
  const Case cases[] = {
      {"1 + 1", joined({"1", "2"})},
      {"({a: [1, 'x']})", joined({"1", R"({"a":[1,"x"]})"})},
      {"undefined", joined({"1", "null"})},
      // A string is the reply a wrapped script framed itself.
      {"'0\\u001fName\\u001fmessage'", joined({"0", "Name", "message"})},
      // A native view operation is the host's own, never the page's.
      {"zun-web-data:{\"operation\":\"bogus\"}",
       joined({"0", "StorageError", "unknown storage operation"})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(evaluate(view, 9, c.script), c.reply) << c.script;
  // A failure is framed as an error named by the exception, without WebKit's location.
  EXPECT_EQ(evaluate(view, 9, "throw new TypeError('boom: x')"),
            joined({"0", "TypeError", "boom: x"}));
  // A thrown string has no exception name, so the name falls back to Error and the string itself
  // becomes the message.
  EXPECT_EQ(evaluate(view, 9, "throw 'plain'"), joined({"0", "Error", "plain"}));

  // An unmounted view reports to nobody.
  gtk_impl::unmount(view);
  // Unmounting removes the view's node, not the widget, so the pointer can still be passed to
  // apply below.
  EXPECT_EQ(gtk_impl::view_node(view), std::nullopt);
  gtk_impl::apply(view, vc::Evaluate{99, "1"});
  evaluate(show(p, 10), 10, "1");  // another view's round trip: the first would have come by now
  // Five cases and the two throwing scripts make seven replies. An answer to evaluation 99, sent
  // after the unmount, would make eight.
  EXPECT_EQ(texts(9, kEvalEvent).size(), std::size(cases) + 2);
}

TEST_F(WebKitHost, ScriptMessagesWaitForTheElementsReply) {
  WebProps p = props();
  p.start_url = page("m.html", "<title>M</title>");
  // The name is repeated on purpose, to provoke the refusal that is checked in the log.
  p.message_handlers = {"echo", "echo"};
  // The capture has to exist before show, since handlers are registered while the view is being
  // made.
  zun::log::Capture log;
  WebKitWebView* view = show(p, 3);
  // The second registration of a name is refused, and the view goes on with the first.
  EXPECT_EQ(
      log.messages(zun::log::Level::Warn, "zun_piece_webview::gtk_impl::page_content"),
      std::vector<std::string>{"zun-piece-webview: script message handler echo not registered"});
  ASSERT_TRUE(wait_for_title(view, "M"));

  // The promise settles only when the host replies, so the script ends in 0 and its evaluation
  // returns at once. The title changes later, from the then callback.
  evaluate(view, 3,
           "window.webkit.messageHandlers.echo.postMessage('hi').then("
           "v => document.title = 'got:' + v); 0");
  ASSERT_TRUE(wait_until([&] { return !texts(3, kMessageEvent).empty(); }));
  ReadResult<MessageReport> report = read_message_report(texts(3, kMessageEvent)[0]);
  ASSERT_TRUE(report.ok());
  // Messages are numbered from 1 within the view. The number is what a reply must quote, so the
  // second message below is answered as 2.
  EXPECT_EQ(report.value(), (MessageReport{1, ScriptMessage{"echo", "hi", "", false}}));
  for (const auto& [node, event] : events_)
    if (event.name == kMessageEvent) {
      EXPECT_EQ(event.number, -8.0);
    }

  gtk_impl::apply(view, vc::ReplyToScriptMessage{1, "yo"});
  ASSERT_TRUE(wait_for_title(view, "got:yo"));
  gtk_impl::apply(view, vc::ReplyToScriptMessage{1, "again"});  // answered already: nothing

  evaluate(view, 3,
           "window.webkit.messageHandlers.echo.postMessage('2').then("
           "v => document.title = 'got:' + v); 0");
  ASSERT_TRUE(wait_until([&] { return texts(3, kMessageEvent).size() == 2; }));
  // A reply without a value still resolves the promise, with null: 'got:' + null gives the title
  // "got:null". It neither rejects nor leaves the page waiting.
  gtk_impl::apply(view, vc::ReplyToScriptMessage{2, std::nullopt});
  ASSERT_TRUE(wait_for_title(view, "got:null"));
}

TEST_F(WebKitHost, AFileChooserIsAnsweredWithTheAnswerRecordsPaths) {
  const std::filesystem::path chosen = scratch_.file("chosen.txt", "hello");
  WebProps p = props();
  p.file_choosing = true;
  p.start_url = page("f.html",
                     "<title>F</title><input type=file id=f multiple accept='image/png'><script>"
                     "f.onchange = () => document.title = [...f.files].map(f => f.name).join();"
                     "</script>");
  WebKitWebView* view = show(p, 5);
  ASSERT_TRUE(wait_for_title(view, "F"));
  auto open_chooser = [&] { evaluate(view, 5, "f.click(); 0"); };
  // Waits for the nth prompt since the view was made, counting from 1, and reads the report at
  // index n - 1. A timeout and an unreadable report both give nullopt, so callers assert on the
  // result before using it.
  auto prompt = [&](std::size_t n) -> std::optional<PromptReport> {
    if (!wait_until([&] { return texts(5, kPromptEvent).size() >= n; })) return std::nullopt;
    ReadResult<PromptReport> report = read_prompt_report(texts(5, kPromptEvent)[n - 1]);
    if (!report.ok()) return std::nullopt;
    return report.value();
  };
  // Writes the answer in the record format the host reads. The call to value() requires that
  // writing succeeded.
  auto answer = [&](std::uint64_t serial, const Answer& a) {
    gtk_impl::apply(view, vc::AnswerFileChooser{serial, write_answer(a).value()});
  };

  open_chooser();
  std::optional<PromptReport> first = prompt(1);
  ASSERT_TRUE(first);
  // The input's accept list and its multiple attribute both reach the report, next to serial 1 for
  // the first chooser.
  EXPECT_EQ(*first, (PromptReport{PromptReport::Files{1, {"image/png"}, true}}));
  Answer chosen_file;
  chosen_file.ok = true;
  chosen_file.paths = {chosen.string()};
  answer(1, chosen_file);
  // The page's change handler puts the names of the selected files in the title, so this shows
  // that the file reached the page and not merely that the chooser closed.
  ASSERT_TRUE(wait_for_title(view, "chosen.txt"));

  // Refused, empty and unreadable answers cancel the chooser, which lets the page open the next.
  Answer refused;
  // The refused answer still names a path, so that only ok decides: a host that looked at the
  // paths alone would select the file.
  refused.ok = false;
  refused.paths = {chosen.string()};
  Answer empty;
  empty.ok = true;
  // Valid JSON that names a path but is not an answer record. It must count as a cancel, not as a
  // selection.
  const std::string unreadable = R"(["/etc/passwd"])";
  // Serial 1 was used above, so the loop covers choosers 2 to 4, each with one kind of answer.
  // Opening the next one works only if the previous one was really finished.
  for (std::size_t n = 2; n <= 4; ++n) {
    open_chooser();
    std::optional<PromptReport> next = prompt(n);
    ASSERT_TRUE(next) << n;
    const std::uint64_t serial = std::get<PromptReport::Files>(next->request).id;
    EXPECT_EQ(serial, n);
    if (n == 2) answer(serial, refused);
    if (n == 3) answer(serial, empty);
    if (n == 4) gtk_impl::apply(view, vc::AnswerFileChooser{serial, unreadable});
  }
  open_chooser();
  // The fifth prompt proves that the unreadable answer ended the fourth chooser. This one stays
  // open, so the page still shows the first selection, chosen.txt, and the answer for serial 42
  // below meets a pending chooser with another serial.
  ASSERT_TRUE(prompt(5));
  EXPECT_EQ(evaluate(view, 5, "[...f.files].map(f => f.name)"), joined({"1", R"(["chosen.txt"])"}));
  // An answer for a chooser that is not open changes nothing.
  answer(42, chosen_file);
}

TEST_F(WebKitHost, WrappedScriptsAnswerValuesErrorsAndRetryRawWhereEvalIsForbidden) {
  WebProps p = props();
  p.start_url = page("w.html", "<title>W</title>");
  WebKitWebView* view = show(p, 11);
  ASSERT_TRUE(wait_for_title(view, "W"));
  // Takes the full path of a wrapped evaluation: the script is put into a string literal inside
  // the wrapper, run in the page, and the framed reply is decoded into a value or an error.
  auto wrapped = [&](std::string_view script) {
    return decode_eval_reply(evaluate(view, 11, wrap_eval_script(script)));
  };
  // U+2028 is escaped in the wrapper's literal and has to come back as the character itself within
  // the JSON text.
  EXPECT_EQ(wrapped("[1, 'a\u2028']"), EvalResult(zun::Ok(std::string("[1,\"a\u2028\"]"))));
  EXPECT_EQ(wrapped("undefined"), EvalResult(zun::Ok(std::string("null"))));
  EXPECT_EQ(wrapped("(function f() {})"), EvalResult(zun::Ok(std::string("null"))));
  EXPECT_EQ(wrapped("throw new RangeError('far')"),
            EvalResult(zun::Err(ScriptError::script("RangeError", "far"))));
  EvalResult cyclic = wrapped("const o = {}; o.o = o; o");
  ASSERT_FALSE(cyclic.ok());
  // A cyclic object cannot be turned into JSON, which raises a TypeError. Only the name is
  // compared, because the message is the engine's own wording.
  EXPECT_EQ(cyclic.error().name, "TypeError");

  // A page whose policy forbids eval refuses the wrapper; the raw script runs, framed here.
  gtk_impl::apply(view, vc::Load{page("csp.html",
                                      "<meta http-equiv='Content-Security-Policy' "
                                      "content=\"script-src 'self'\"><title>C</title>")});
  ASSERT_TRUE(wait_for_title(view, "C"));
  EvalResult refused = wrapped("1 + 1");
  ASSERT_FALSE(refused.ok());
  // The policy has no 'unsafe-eval', so the wrapper's eval call is blocked even though the wrapper
  // itself runs. This name sets that case apart from an error thrown by the script, which may be
  // retried differently.
  EXPECT_EQ(refused.error().name, "ZunEvalRefused");
  // Sends the script unwrapped, with the flag that makes the host frame the value itself. It
  // cannot use the fixture's evaluate, which does not set the flag, but takes its id from the same
  // counter so that no two evaluations share one.
  auto raw = [&](std::string script) {
    const std::uint64_t id = ++last_evaluation_;
    gtk_impl::apply(view, vc::Evaluate{id, std::move(script), true});
    // The marker survives a timeout, so the comparison in the caller then fails with a readable
    // text. An empty reply would still count as a reply.
    std::string reply = "<no reply>";
    wait_until([&] {
      for (const auto& [target, event] : events_)
        if (target == 11 && event.name == kEvalEvent && event.number == double(id))
          reply = event.text;
      return reply != "<no reply>";
    });
    return reply;
  };
  EXPECT_EQ(raw("1 + 1"), joined({"1", "2"}));
  // With the flag set a string is encoded as JSON, quotes included. Without it the host would pass
  // the bare text on as a reply framed by the script.
  EXPECT_EQ(raw("'text'"), joined({"1", "\"text\""}));
  EXPECT_EQ(raw("undefined"), joined({"1", "null"}));
  // A value WebKit cannot hand over fails with its own error text.
  EXPECT_EQ(raw("(function f() {})"), joined({"0", "Error", "Unsupported result type"}));
  EXPECT_EQ(raw("throw new SyntaxError('bad')"), joined({"0", "SyntaxError", "bad"}));
  const std::string cyclic_raw = raw("const c = {}; c.c = c; c");
  // The trailing empty part adds the separator after the name, leaving the engine's message
  // unchecked.
  EXPECT_TRUE(cyclic_raw.starts_with(joined({"0", "TypeError", ""}))) << cyclic_raw;
}

TEST_F(WebKitHost, TheResourceSchemeServesRangesOffTheMainThread) {
  // Guards the set of thread ids, which the handler fills from other threads while the test's own
  // thread reads it at the end.
  std::mutex lock;
  std::set<std::thread::id> threads;
  auto registration = resources::register_resource_handler(
      std::make_shared<
          std::function<resources::ResourceResponse(const resources::ResourceRequest&)>>(
          [&](const resources::ResourceRequest& request) {
            {
              std::lock_guard guard(lock);
              threads.insert(std::this_thread::get_id());
            }
            resources::ResourceResponse response;
            response.content_type = request.path == "page" ? "text/html" : "text/plain";
            // The handler returns all ten bytes and never looks at the Range header; cutting out
            // the requested part is left to the scheme.
            response.body =
                resources::make_bytes(request.path == "page" ? "<title>R</title>" : "0123456789");
            response.headers = {{"X-Custom", "a"}};
            return response;
          }));
  WebProps p = props();
  p.resource_provider = registration;
  p.start_url = resources::resource_url(*registration, "page");
  // The scheme is local, so its pages reach their own origin by fetch only with file access.
  p.allow_file_access = true;
  WebKitWebView* view = show(p, 12);
  ASSERT_TRUE(wait_for_title(view, "R"));
  evaluate(view, 12,
           "fetch('data', {headers: {Range: 'bytes=2-4'}}).then(r => r.text().then(t => "
           "document.title = [r.status, t, r.headers.get('Content-Range'), "
           "r.headers.get('X-Custom'), r.headers.get('Cache-Control')].join()))"
           ".catch(e => document.title = 'failed: ' + e);"
           "0");
  // Both ends of a range are inclusive: bytes=2-4 of "0123456789" is "234", with status 206 and
  // "bytes 2-4/10". X-Custom comes from the handler, while no-store is added on the way, as the
  // handler sets no Cache-Control.
  EXPECT_TRUE(wait_for_title(view, "206,234,bytes 2-4/10,a,no-store"))
      << gtk_impl::read_page_state(view).title;
  evaluate(view, 12,
           "fetch('data', {headers: {Range: 'bytes=20-'}}).then(r => document.title = r.status +"
           "':' + r.headers.get('Content-Range')); 0");
  // A range starting at 20 lies beyond the ten bytes, so it cannot be satisfied. The reply is 416,
  // and its Content-Range gives only the total size.
  EXPECT_TRUE(wait_for_title(view, "416:bytes */10")) << gtk_impl::read_page_state(view).title;
  std::lock_guard guard(lock);
  // Without this check the next one would pass even if the handler had never run.
  EXPECT_FALSE(threads.empty());
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// A request whose job ends without an answer (a failure outside the handler) is finished with
// an error: the fetch fails instead of waiting for ever.
TEST_F(WebKitHost, AResourceRequestThePoolLeavesUnansweredFails) {
  auto registration = resources::register_resource_handler(
      std::make_shared<
          std::function<resources::ResourceResponse(const resources::ResourceRequest&)>>(
          [](const resources::ResourceRequest& request) {
            resources::ResourceResponse response;
            response.content_type = "text/html";
            // The page itself is served normally, so the fetch has a document to run in. For any
            // other path the handler returns without trouble; the throw comes when the body is
            // read, and an int is not caught by handlers for std::exception.
            if (request.path == "page") {
              response.body = resources::make_bytes("<title>R</title>");
              return response;
            }
            // A read that throws what no rule of the scheme catches.
            response.file_body = resources::FileBody{
                10, 10,
                std::make_shared<
                    std::function<std::optional<std::string>(std::uint64_t, std::uint64_t)>>(
                    [](std::uint64_t, std::uint64_t) -> std::optional<std::string> { throw 7; })};
            return response;
          }));
  WebProps p = props();
  p.resource_provider = registration;
  p.start_url = resources::resource_url(*registration, "page");
  p.allow_file_access = true;
  WebKitWebView* view = show(p, 12);
  ASSERT_TRUE(wait_for_title(view, "R"));
  evaluate(view, 12,
           "fetch('broken').then(r => document.title = 'answered ' + r.status)"
           ".catch(e => document.title = 'failed'); 0");
  EXPECT_TRUE(wait_for_title(view, "failed")) << gtk_impl::read_page_state(view).title;
}

// A page of a resource registration, served whole as HTML.
std::shared_ptr<resources::ResourceRegistration> html_pages(
    std::map<std::string, std::string> pages) {
  // The pages are moved into the handler, so they live as long as it does. An unknown path gets an
  // empty body with status 404.
  return resources::register_resource_handler(
      std::make_shared<
          std::function<resources::ResourceResponse(const resources::ResourceRequest&)>>(
          [pages = std::move(pages)](const resources::ResourceRequest& request) {
            resources::ResourceResponse response;
            auto found = pages.find(request.path);
            response.status = found != pages.end() ? 200 : 404;
            response.content_type = "text/html";
            response.body = resources::make_bytes(found != pages.end() ? found->second : "");
            return response;
          }));
}

TEST_F(WebKitHost, AViewKeptToItsResourcesStaysOnItsPageAndReportsWhereThePageWantedToGo) {
  // This is a real file that could be displayed, so only the view's restriction can keep the drop
  // from replacing the page.
  const std::string elsewhere = page("elsewhere.html", "<title>elsewhere</title>");
  auto registration =
      html_pages({{"page",
                   "<title>home</title><a id=web href='https://example.invalid/x'>web</a>"
                   "<a id=blank target=_blank href='https://example.invalid/b'>new</a>"},
                  {"inner", "<title>inner</title>"}});
  WebProps p = props();
  p.resource_provider = registration;
  p.resource_only = true;
  p.start_url = resources::resource_url(*registration, "page");
  WebKitWebView* view = show(p, 21);
  ASSERT_TRUE(wait_for_title(view, "home"));
  // A property of window is lost when a new document loads. It therefore reveals a reload of the
  // same page, which the title alone would hide.
  evaluate(view, 21, "window.marker = 'still here'; 0");

  // A link click, a script's navigation and a file dropped on the view (which
  // WebKit turns into a load of its file URL) all stay where they are; each target goes to the
  // element as a link report.
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string target;
  };
  // The script is copied into the returned function because the parameter is gone once run
  // returns. The view is captured by reference and outlives the cases.
  const auto run = [&](std::string script) { return [&, script] { evaluate(view, 21, script); }; };
  const std::vector<Case> cases = {
      {"link", run("document.getElementById('web').click(); 0"), "https://example.invalid/x"},
      {"script navigation", run("location.href = 'https://example.invalid/s'; 0"),
       "https://example.invalid/s"},
      {"link to a new window", run("document.getElementById('blank').click(); 0"),
       "https://example.invalid/b"},
      {"dropped file", [&] { webkit_web_view_load_uri(view, elsewhere.c_str()); }, elsewhere},
  };
  for (const Case& c : cases) {
    // Counting before the action keeps a report from an earlier case from satisfying the wait.
    const std::size_t before = texts(21, kLinkEvent).size();
    c.act();
    ASSERT_TRUE(wait_until([&] { return texts(21, kLinkEvent).size() > before; })) << c.what;
    EXPECT_EQ(texts(21, kLinkEvent).back(), c.target) << c.what;
    EXPECT_EQ(evaluate(view, 21, "document.title + ' ' + window.marker"), "home still here")
        << c.what;
  }
  for (const auto& [node, event] : events_)
    if (event.name == kLinkEvent) {
      EXPECT_EQ(event.number, kLinkCode);
    }
  // Its own resources it may show.
  evaluate(view, 21, "location.href = 'inner'; 0");
  // The relative address resolves against the page's own, so it stays within the same registration
  // and is followed.
  EXPECT_TRUE(wait_for_title(view, "inner")) << gtk_impl::read_page_state(view).title;
}

TEST_F(WebKitHost, LinksOfAPageWithLinkHandlersGoToTheHandlersButItsOwnFragmentsDoNot) {
  const std::string elsewhere = page("elsewhere.html", "<title>elsewhere</title>");
  WebProps p = props();
  p.set_other_url_handler(std::make_shared<std::function<LinkDecision(std::string_view)>>(
      [](std::string_view) { return LinkDecision::Ignore; }));
  // The fragment link resolves against the base address. The base file exists and is empty, so
  // treating the link as a real load would lose both the title and the marker checked below.
  p.first_page = PageRecord{"<title>own</title><a id=out href='" + elsewhere +
                                "'>out</a><a id=frag href='#part'>part</a><p id=part>x</p>",
                            page("base.html", "")};
  WebKitWebView* view = show(p, 22);
  ASSERT_TRUE(wait_for_title(view, "own"));
  evaluate(view, 22, "window.marker = 1; document.getElementById('out').click(); 0");
  ASSERT_TRUE(wait_until([&] { return !texts(22, kLinkEvent).empty(); }));
  EXPECT_EQ(texts(22, kLinkEvent), std::vector<std::string>{elsewhere});
  evaluate(view, 22, "document.getElementById('frag').click(); 0");
  // The location may change after the click's evaluation has returned, so the page is asked
  // repeatedly. A marker that is still 1 shows that the document was scrolled, not loaded anew.
  ASSERT_TRUE(wait_until(
      [&] { return evaluate(view, 22, "location.hash + ' ' + window.marker") == "#part 1"; }));
  EXPECT_EQ(texts(22, kLinkEvent).size(), 1u);
  EXPECT_EQ(gtk_impl::read_page_state(view).title, "own");
}

TEST_F(WebKitHost, AWrappedPageLoadsItsRelativeScriptAndGetsTheMessageShim) {
  // Sending to an unregistered name makes the promise reject. As the script does this while the
  // page loads, the shim must already be in place by then.
  scratch_.file("site/s.js",
                "document.title = 'script ran';"
                "window.zunMessage('nope', 1).catch(e => document.title = 'rejected: ' + e);");
  PageContent content = new_page_content(true);
  NavigationState detached;
  LoadPlan plan =
      wrap_page(content,
                HtmlContent{"<!DOCTYPE html><title>x</title><script src='s.js'></script>",
                            "file://" + (scratch_ / "site").string() + "/", std::nullopt},
                detached);
  WebProps p = props();
  // The planned address belongs to this registration, so the view needs it as its provider to load
  // the page.
  p.resource_provider = content.registration;
  // std::get throws if the plan is another kind of load, so the test also requires wrapping to
  // yield a resource address.
  p.start_url = std::get<ResourceLoad>(plan).url;
  p.message_handlers = {"echo"};
  WebKitWebView* view = show(p, 13);
  // One title proves three things: s.js was found through the base folder, it ran, and the shim
  // rejected the unknown name.
  ASSERT_TRUE(wait_for_title(view, "rejected: no handler nope"))
      << gtk_impl::read_page_state(view).title;
  evaluate(view, 13, "window.zunMessage('echo', 5).then(v => document.title = 'got:' + v); 0");
  ASSERT_TRUE(wait_until([&] { return !texts(13, kMessageEvent).empty(); }));
  ReadResult<MessageReport> report = read_message_report(texts(13, kMessageEvent)[0]);
  ASSERT_TRUE(report.ok());
  // The page sent the number 5, and the report carries it as text.
  EXPECT_EQ(report.value().message.payload, "5");
  gtk_impl::apply(view, vc::ReplyToScriptMessage{report.value().id, "yo"});
  ASSERT_TRUE(wait_for_title(view, "got:yo"));
  // The shim is installed once, and cannot be replaced by the page.
  EXPECT_EQ(evaluate(view, 13, "window.zunMessage = 1; typeof window.zunMessage"), "function");
}

}  // namespace
}  // namespace zun_piece_webview
