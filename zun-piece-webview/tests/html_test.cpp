// The page wrapper and the origin policy of script messages, without a view.

#include <string>
#include <vector>

#include <glib.h>

#include <gtest/gtest.h>

#include <zun_core/testing/tree_harness.hpp>
#include <zun_piece_webview/html.hpp>

#include "run_node.hpp"

namespace zun_piece_webview {
namespace {

using zun_core::testing::on_fresh_thread;

// The signal starts with an empty optional and is tied to the current owner, so the tests call
// this inside on_fresh_thread. A state built on a signal hands out serials starting at 1, and the
// document ids checked below are those serials.
NavigationState live_state() {
  return NavigationState(zun_reactive::create_signal(zun_reactive::current_owner(),
                                                     std::optional<NavigationSnapshot>()));
}

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1))
    ++n;
  return n;
}

TEST(PageWrapper, TheDocumentGetsOneDoctypeTheHeadAndOurBase) {
  on_fresh_thread([] {
    PageContent page = new_page_content(true);
    NavigationState navigation = live_state();
    struct Case {
      HtmlContent content;
      std::string document;  // after "<!doctype html><meta charset="utf-8">"
    };
    // In order: both byte order marks and the page's own doctype go before the wrapper's prefix is
    // added; a base element the page brings, even in capitals, suppresses ours; &, " and < are
    // escaped inside an attribute; an empty frame policy is still a policy and becomes 'none',
    // while nullopt adds no meta; a quote in a policy cannot end the attribute, and > stays as it
    // is.
    const Case cases[] = {
        {{"\xEF\xBB\xBF\xEF\xBB\xBF<!DOCTYPE HTML><p>x</p>", "file:///p/", std::nullopt},
         R"(<base href="file:///p/"><p>x</p>)"},
        {{"<head><BASE href=\"x/\"></head>", "file:///p/", std::nullopt},
         R"(<head><BASE href="x/"></head>)"},
        {{"<p>", "https://h/?a=1&b=\"<", std::nullopt},
         R"(<base href="https://h/?a=1&amp;b=&quot;&lt;"><p>)"},
        {{"<p>", "file:///p/", std::string()},
         R"(<meta http-equiv="Content-Security-Policy" content="frame-src 'none'">)"
         R"(<base href="file:///p/"><p>)"},
        {{"<p>", "file:///p/", std::string(R"("><b>)")},
         R"(<meta http-equiv="Content-Security-Policy" content="frame-src &quot;>&lt;b>">)"
         R"(<base href="file:///p/"><p>)"},
    };
    for (const Case& c : cases) {
      // All cases share one page and one navigation, so the serial grows from case to case and the
      // expected id has to be read back after the wrap.
      LoadPlan plan = wrap_page(page, c.content, navigation);
      ASSERT_TRUE(std::holds_alternative<ResourceLoad>(plan));
      const std::uint64_t serial = navigation.fields.read()->serial;
      EXPECT_EQ(std::get<ResourceLoad>(plan).url,
                resources::resource_url(*page.registration, "document") +
                    "?zun-document-id=" + std::to_string(serial));
      // Both html and query are read under the document's lock. The guard ends with this round of
      // the loop, before the next wrap_page replaces the document.
      std::shared_lock guard(page.document->lock);
      EXPECT_EQ(*page.document->html, R"(<!doctype html><meta charset="utf-8">)" + c.document)
          << c.content.html;
      EXPECT_EQ(page.document->query, "zun-document-id=" + std::to_string(serial));
      // The charset meta is always there and a frame policy adds the second one, so the page's
      // text must not contribute a meta of its own in these cases.
      EXPECT_EQ(count(*page.document->html, "<meta"), c.content.frame_policy ? 2u : 1u);
      // In document mode the state matches the view's reports by document id, which is why each
      // wrapped page needs the id in its URL.
      EXPECT_TRUE(navigation.fields.read()->document_mode);
    }
  });
}

TEST(PageWrapper, WithoutTheSchemeThePageLoadsAsTextAtItsBaseWithTheId) {
  on_fresh_thread([] {
    PageContent page = new_page_content(false);
    EXPECT_FALSE(page.registration);
    NavigationState navigation = live_state();
    LoadPlan plan =
        wrap_page(page, {"<!doctype html><p>x</p>", "https://h/a#f", std::nullopt}, navigation);
    EXPECT_EQ(std::get<PageRecord>(plan),
              (PageRecord{"<!doctype html><p>x</p>", "https://h/a?zun-document-id=1#f"}));
    // A frame policy travels in a meta element, so the text is wrapped even here. No base element
    // is added, since the record carries the base as its URL.
    plan = wrap_page(page, {"<p>", "https://h/", std::string("https://e/")}, navigation);
    EXPECT_EQ(std::get<PageRecord>(plan).html,
              R"(<!doctype html><meta charset="utf-8">)"
              R"(<meta http-equiv="Content-Security-Policy" content="frame-src https://e/"><p>)");
  });
}

TEST(PageWrapper, AReplacedDocumentIsGone) {
  on_fresh_thread([] {
    PageContent page = new_page_content(true);
    NavigationState navigation = live_state();
    const HtmlContent content{"<p>x</p>", "file:///p/", std::nullopt};
    // Both loads go through the same page, which holds one document: the second wrap replaces the
    // first, and the first URL then names an id that is no longer there.
    const std::string first = std::get<ResourceLoad>(wrap_page(page, content, navigation)).url;
    const std::string second = std::get<ResourceLoad>(wrap_page(page, content, navigation)).url;
    // Only the right side is dereferenced, so a second URL without an id would fail the comparison
    // instead of reading an empty optional.
    EXPECT_EQ(document_id_of(second), *document_id_of(first) + 1);
    const std::uint64_t number = page.registration->number;
    EXPECT_EQ(resources::serve_resource(number, first, "GET", "").status, 410);
    resources::ResourceResponse r = resources::serve_resource(number, second, "GET", "");
    EXPECT_EQ(r.status, 200);
    // Only the ending is compared, because the doctype, the charset and the base stand before the
    // page's text.
    EXPECT_TRUE(r.body->ends_with("<p>x</p>"));
  });
}

TEST(MessagePolicy, OriginsAndFramesAreChecked) {
  const MessagePolicy any;
  const MessagePolicy main_only{std::nullopt, true};
  const MessagePolicy listed{std::vector<std::string>{"https://a.example", "http://b:8080"}, false};
  struct Case {
    const MessagePolicy& policy;
    std::string origin;
    bool main_frame;
    bool allowed;
  };
  const Case cases[] = {
      {any, "", false, true},
      {main_only, "https://a.example", false, false},
      {main_only, "https://a.example", true, true},
      {listed, "https://a.example/x/y", false, true},
      {listed, "HTTPS://A.Example:443", false, true},
      {listed, "https://a.example:444", false, false},
      {listed, "http://b:8080/", false, true},
      {listed, "http://b/", false, false},
      {listed, "file:///a.example", false, false},
      {listed, "not a url", false, false},
      {listed, "", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_allowed(c.policy, ScriptMessage{"n", "p", c.origin, c.main_frame}), c.allowed)
        << c.origin;
}

// Runs the shim under node with a fake window for the flavour's host; answers what the page
// script printed.
std::string run_shim(const std::string& shim, std::string_view host) {
  // The host comes first, since the shim looks for it on window. The shim is included twice, so a
  // second run in the same window must neither throw nor change the output. The calls are chained
  // to keep the printed lines in a fixed order.
  const std::string program = std::string("const window = globalThis; window.top = window;") +
                              std::string(host) + "\n" + shim + "\n" + shim + R"(
const log = v => console.log(String(v));
window.zunMessage('echo', 'hi').then(log, e => log('rejected ' + e))
  .then(() => window.zunMessage('nope', null)).then(log, e => log('rejected ' + e))
  .then(() => log(typeof window.echo + ' ' + Object.isFrozen(window.echo)));
)";
  return testing::run_node(program);
}

TEST(MessageShim, EachFlavourCarriesMessagesAndRepliesThroughItsHost) {
  using Host = ShimFlavour::Host;
  const std::vector<std::string> names = {"echo"};
  struct Case {
    ShimFlavour flavour;
    std::string host;
    std::string printed;
  };
  const Case cases[] = {
      {{Host::WebKit, ""},
       "window.webkit = {messageHandlers: {echo: {postMessage: t => Promise.resolve('re:' + t)}}};",
       "re:hi\nrejected no handler nope\nundefined true\n"},
      {{Host::NamedObjects, ""},
       "window.echo = {addEventListener(type, f) { this.f = f; }, postMessage(m) {"
       " const [, id, text] = m.split('\\u0002');"
       " setTimeout(() => { this.f({data: 'ignored'});"
       " this.f({data: '\\u0002' + id + '\\u00021re:' + text}); }); }};",
       "re:hi\nrejected no handler nope\nobject false\n"},
      {{Host::ChromeWebview, ""},
       "window.chrome = {webview: {addEventListener(type, f) { this.f = f; }, postMessage(m) {"
       " const r = JSON.parse(m); setTimeout(() => this.f({data: {zunMessageReply: r.id,"
       " value: r.zunMessage === 'echo' ? 're:' + r.payload : undefined}})); }}};",
       "re:hi\nnull\nobject true\n"},
      {{Host::EmbeddingWindow, "parent.postMessage"},
       "window.parent = {postMessage(m) { const r = JSON.parse(m);"
       " setTimeout(() => window.__zunMessageReply(r.id, r.zunMessage + ':' + r.payload)); }};",
       "echo:hi\nnope:\nobject true\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_shim(message_shim_script(names, c.flavour), c.host), c.printed)
        << static_cast<int>(c.flavour.host);
}

}  // namespace
}  // namespace zun_piece_webview
