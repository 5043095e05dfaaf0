#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <zun_piece_webview/records.hpp>

namespace wv = zun_piece_webview;

namespace {

// The record read, or the fault with its position.
template <class T>
T must(const wv::ReadResult<T>& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? r.value() : T{};
}

template <class T>
std::string fault(const wv::ReadResult<T>& r) {
  return r.ok() ? "<read>" : r.error().text();
}

TEST(PromptRecords, Writers) {
  using wv::PromptReport;
  struct Case {
    PromptReport report;
    std::string_view text;
  };
  const Case cases[] = {
      {{PromptReport::Dialog{1, wv::DialogKind::Confirm, "m", "", ""}},
       R"({"kind":"dialog","id":1,"dialog":"confirm","message":"m","default_text":"","url":""})"},
      {{PromptReport::Files{7, {}, false}},
       R"({"kind":"files","id":7,"accept":[],"multiple":false})"},
      {{PromptReport::Files{8, {"image/png", ".txt"}, true}},
       R"({"kind":"files","id":8,"accept":["image/png",".txt"],"multiple":true})"},
      {{PromptReport::Auth{18446744073709551615u, "h", "r\"", true, 4294967295u}},
       R"({"kind":"auth","id":18446744073709551615,"host":"h","realm":"r\"","proxy":true,)"
       R"("failures":4294967295})"},
      {{PromptReport::Download{3, "https://x/a b", "a b", "text/plain", -1}},
       R"({"kind":"download","id":3,"url":"https://x/a b","name":"a b","mime":"text/plain",)"
       R"("size":-1})"},
  };
  for (const Case& c : cases) {
    auto text = wv::write_prompt_report(c.report);
    ASSERT_TRUE(text.ok()) << c.text;
    EXPECT_EQ(text.value(), c.text);
    EXPECT_EQ(must(wv::read_prompt_report(text.value())), c.report) << c.text;
  }
}

TEST(PromptRecords, AnswerWriter) {
  struct Case {
    wv::Answer answer;
    std::string_view text;
  };
  const Case cases[] = {
      {{false, {}, {}, {}, {}, {}}, R"({"ok":false})"},
      {{true, {}, {}, {}, {}, {}}, R"({"ok":true})"},
      {{true, "", {}, {}, {}, {}}, R"({"ok":true,"text":""})"},
      {{true, {}, "u", "p\n", {}, {}}, R"({"ok":true,"user":"u","password":"p\n"})"},
      {{true, {}, {}, {}, {"/a", "/b c"}, "n"}, R"({"ok":true,"paths":["/a","/b c"],"name":"n"})"},
      {{true, "t", "u", "p", {"/x"}, "n"},
       R"({"ok":true,"text":"t","user":"u","password":"p","paths":["/x"],"name":"n"})"},
  };
  for (const Case& c : cases) {
    auto text = wv::write_answer(c.answer);
    ASSERT_TRUE(text.ok()) << c.text;
    EXPECT_EQ(text.value(), c.text);
    EXPECT_EQ(must(wv::read_answer(text.value())), c.answer) << c.text;
  }
  // A path that is not UTF-8 cannot be written; the responder then sends an empty text, which
  // the host takes as a refusal.
  EXPECT_FALSE(wv::write_answer({true, {}, {}, {}, {"/tmp/\xff"}, {}}).ok());
}

TEST(PromptRecords, ReadingPromptReports) {
  using wv::PromptReport;
  const PromptReport files7{PromptReport::Files{7, {}, false}};
  EXPECT_EQ(must(wv::read_prompt_report(R"({"id":7,"kind":"files"})")), files7);
  EXPECT_EQ(must(wv::read_prompt_report(R"(["files",7])")), files7);
  EXPECT_EQ(must(wv::read_prompt_report(R"({"kind":"download","id":2})")),
            (PromptReport{PromptReport::Download{2, "", "", "", -1}}));
  EXPECT_EQ(must(wv::read_prompt_report(R"({"kind":"download","id":2,"size":-5})")),
            (PromptReport{PromptReport::Download{2, "", "", "", -5}}));
  EXPECT_EQ(must(wv::read_prompt_report(R"({"kind":"dialog","id":1,"dialog":{"prompt":null},)"
                                        R"("x":[1],"default_text":"d"})")),
            (PromptReport{PromptReport::Dialog{1, wv::DialogKind::Prompt, "", "d", ""}}));
  EXPECT_EQ(must(wv::read_prompt_report(R"({"kind":"auth","id":0,"failures":4294967295})")),
            (PromptReport{PromptReport::Auth{0, "", "", false, 4294967295u}}));

  struct Case {
    std::string_view text;
    std::string_view fault;
  };
  const Case cases[] = {
      {R"({"kind":"dialog","id":1})", "missing field `dialog` at line 1 column 24"},
      {R"({"kind":"dialog","dialog":"alert"})", "missing field `id` at line 1 column 34"},
      {R"({"kind":"dialog","id":1,"dialog":"alert","dialog":"alert"})",
       "duplicate field `dialog` at line 1 column 49"},
      {R"({"kind":"files","kind":"files","id":1})", "duplicate field `kind` at line 1 column 22"},
      {R"({"kind":"files","id":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {R"({"kind":"files","id":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 24"},
      {R"({"kind":"auth","id":1,"failures":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
      {R"({"kind":"dialog","id":1,"dialog":"Alert"})",
       "unknown variant `Alert`, expected one of `alert`, `confirm`, `prompt` at line 1 column 40"},
      {R"({"kind":"dialog","id":1,"dialog":1})",
       "invalid type: integer `1`, expected string or map at line 1 column 34"},
      {R"({"kind":"dialog","id":1,"dialog":{}})",
       "invalid value: map, expected map with a single key at line 1 column 35"},
      {R"({"kind":"popup","id":1})",
       "unknown variant `popup`, expected one of `dialog`, `auth`, `files`, `download` at line 1 "
       "column 15"},
      {R"({"id":1})", "missing field `kind` at line 1 column 8"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"("files")",
       "invalid type: string \"files\", expected internally tagged enum PromptReport at line 1 "
       "column 7"},
      {R"(["files"])",
       "invalid length 0, expected struct variant PromptReport::Files with 3 elements at line 1 "
       "column 9"},
      {R"(["files",1,[],false,0])",
       "invalid length 4, expected 3 elements in sequence at line 1 column 22"},
      {R"({"kind":"files","id":1,"accept":"a"})",
       "invalid type: string \"a\", expected a sequence at line 1 column 35"},
      {R"({"kind":"files","id":1,"multiple":null})",
       "invalid type: null, expected a boolean at line 1 column 38"},
      {R"({"kind":"files","id":1)", "EOF while parsing an object at line 1 column 22"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fault(wv::read_prompt_report(c.text)), c.fault) << c.text;
}

TEST(PromptRecords, ReadingNotices) {
  using wv::Notice;
  EXPECT_EQ(must(wv::read_notice(R"(["renderer-gone",true])")),
            (Notice{Notice::RendererGone{true}}));
  EXPECT_EQ(must(wv::read_notice(R"({"kind":"renderer-gone"})")),
            (Notice{Notice::RendererGone{false}}));
  EXPECT_EQ(must(wv::read_notice(R"({"kind":"load-error","error":"timeout"})")),
            (Notice{Notice::LoadError{"", wv::LoadErrorKind::Timeout, 0, ""}}));
  EXPECT_EQ(must(wv::read_notice(R"({"text":"t","code":-7,"kind":"load-error","url":"u",)"
                                 R"("error":{"host-not-found":null}})")),
            (Notice{Notice::LoadError{"u", wv::LoadErrorKind::HostNotFound, -7, "t"}}));
  EXPECT_EQ(must(wv::read_notice(R"(["load-error","u","other"])")),
            (Notice{Notice::LoadError{"u", wv::LoadErrorKind::Other, 0, ""}}));
  // What the host writes reads back as it was.
  for (const Notice& notice :
       {Notice{Notice::RendererGone{true}}, Notice{Notice::RendererGone{false}},
        Notice{Notice::LoadError{"u", wv::LoadErrorKind::HostNotFound, -7, "t"}}})
    EXPECT_EQ(must(wv::read_notice(must(wv::write_notice(notice)))), notice);
  EXPECT_EQ(must(wv::write_notice(Notice{Notice::RendererGone{true}})),
            R"({"kind":"renderer-gone","crashed":true})");

  struct Case {
    std::string_view text;
    std::string_view fault;
  };
  const Case cases[] = {
      {R"({"kind":"load-error"})", "missing field `error` at line 1 column 21"},
      {R"(["load-error","u"])",
       "invalid length 1, expected struct variant Notice::LoadError with 4 elements at line 1 "
       "column 18"},
      {R"(["renderer-gone",true,1])",
       "invalid length 2, expected 1 element in sequence at line 1 column 24"},
      {R"({"kind":"load-error","error":"Timeout"})",
       "unknown variant `Timeout`, expected one of `offline`, `host-not-found`, `timeout`, "
       "`connection`, `certificate`, `secure`, `unsupported`, `other` at line 1 column 38"},
      {R"({"kind":"load-error","error":"other","code":1.0})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 47"},
      {R"({"kind":"gone"})",
       "unknown variant `gone`, expected `load-error` or `renderer-gone` at line 1 column 14"},
      {"[]", "missing field `kind` at line 1 column 2"},
      {"null", "invalid type: null, expected internally tagged enum Notice at line 1 column 4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fault(wv::read_notice(c.text)), c.fault) << c.text;
}

TEST(PromptRecords, ReadingAnswers) {
  EXPECT_EQ(must(wv::read_answer(R"({"ok":true,"text":null})")),
            (wv::Answer{true, {}, {}, {}, {}, {}}));
  EXPECT_EQ(must(wv::read_answer(R"([true])")), (wv::Answer{true, {}, {}, {}, {}, {}}));
  EXPECT_EQ(must(wv::read_answer(R"([false,"t",null,"p",["/a"],"n"])")),
            (wv::Answer{false, "t", {}, "p", {"/a"}, "n"}));
  struct Case {
    std::string_view text;
    std::string_view fault;
  };
  const Case cases[] = {
      {"{}", "missing field `ok` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Answer with 6 elements at line 1 column 2"},
      {R"([true,null,null,null,[],null,1])",
       "invalid length 7, expected 6 elements in sequence at line 1 column 31"},
      {R"({"ok":true,"paths":null})",
       "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"ok":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
      {"5", "invalid type: integer `5`, expected struct Answer at line 1 column 1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fault(wv::read_answer(c.text)), c.fault) << c.text;
}

// ---------------------------------------------------------------------------------------------

TEST(PageRecords, WritersRoundTrip) {
  wv::MessageReport message{5, {"save", "x\u001f\"y", "zun-resource://p1", true}};
  EXPECT_EQ(wv::write_message_report(message).value(),
            R"({"id":5,"name":"save","payload":"x\u001f\"y","origin":"zun-resource://p1",)"
            R"("main_frame":true})");
  EXPECT_EQ(must(wv::read_message_report(wv::write_message_report(message).value())), message);

  wv::NewTabRequest tab{"https://example.org/?q=1&r=2", true};
  EXPECT_EQ(wv::write_new_tab_request(tab).value(),
            R"({"url":"https://example.org/?q=1&r=2","background":true})");
  EXPECT_EQ(must(wv::read_new_tab_request(wv::write_new_tab_request(tab).value())), tab);

  wv::WebMenuAction action{"zun-tab-open", "", "https://a/\xc3\xa9"};
  EXPECT_EQ(wv::write_web_menu_action(action).value(),
            "{\"id\":\"zun-tab-open\",\"url\":\"\",\"document\":\"https://a/\xc3\xa9\"}");
  EXPECT_EQ(must(wv::read_web_menu_action(wv::write_web_menu_action(action).value())), action);

  wv::ContentRulesError rules{"blocklist", "line 1: bad\trule"};
  EXPECT_EQ(wv::write_content_rules_error(rules).value(),
            R"({"id":"blocklist","message":"line 1: bad\trule"})");
  EXPECT_EQ(must(wv::read_content_rules_error(wv::write_content_rules_error(rules).value())),
            rules);
}

TEST(PageRecords, Reading) {
  EXPECT_EQ(must(wv::read_message_report(R"({"name":"save","payload":"x","id":5})")),
            (wv::MessageReport{5, {"save", "x", "", false}}));
  EXPECT_EQ(
      must(wv::read_media_report(R"({"id":2,"origin":"o","camera":true,"microphone":false})")),
      (wv::MediaReport{2, {"o", true, false}}));
  EXPECT_EQ(must(wv::read_new_tab_request(R"(["https://a",true])")),
            (wv::NewTabRequest{"https://a", true}));
  EXPECT_EQ(must(wv::read_web_menu_action(R"(["i","u","d"])")), (wv::WebMenuAction{"i", "u", "d"}));
  EXPECT_EQ(must(wv::read_blocked_load(R"({"url":"u","page_url":"p","kind":"web-socket"})")),
            (wv::BlockedLoad{"u", "p", wv::ResourceKind::WebSocket}));
  EXPECT_EQ(must(wv::read_blocked_loads(R"([{"url":"a","page_url":"p","kind":"script"},)"
                                        R"(["b","p",{"font":null}]])")),
            (std::vector<wv::BlockedLoad>{{"a", "p", wv::ResourceKind::Script},
                                          {"b", "p", wv::ResourceKind::Font}}));
  EXPECT_TRUE(must(wv::read_blocked_loads("[]")).empty());

  struct Case {
    std::string text;
    std::string_view fault;
  };
  const Case cases[] = {
      {fault(wv::read_message_report(R"({"id":5,"name":"save"})")),
       "missing field `payload` at line 1 column 22"},
      {fault(wv::read_message_report(R"({"id":5,"name":"n","payload":"p","id":6})")),
       "duplicate field `id` at line 1 column 37"},
      {fault(wv::read_message_report(R"({"name":"n","payload":"p"})")),
       "missing field `id` at line 1 column 26"},
      // "id" is read as it comes, before the other members are looked at.
      {fault(wv::read_message_report(R"({"name":1,"id":-1})")),
       "invalid value: integer `-1`, expected u64 at line 1 column 17"},
      {fault(wv::read_message_report(R"([5,"save","x"])")),
       "invalid type: sequence, expected struct MessageReport at line 1 column 14"},
      {fault(wv::read_media_report(R"({"id":1,"origin":"o","camera":true})")),
       "missing field `microphone` at line 1 column 35"},
      {fault(wv::read_media_report("[]")),
       "invalid type: sequence, expected struct MediaReport at line 1 column 2"},
      {fault(wv::read_new_tab_request(R"({"url":"u"})")),
       "missing field `background` at line 1 column 11"},
      {fault(wv::read_new_tab_request(R"(["u"])")),
       "invalid length 1, expected struct NewTabRequest with 2 elements at line 1 column 5"},
      {fault(wv::read_new_tab_request("1")),
       "invalid type: integer `1`, expected struct NewTabRequest at line 1 column 1"},
      {fault(wv::read_web_menu_action(R"(["i","u"])")),
       "invalid length 2, expected struct WebMenuAction with 3 elements at line 1 column 9"},
      {fault(wv::read_web_menu_action(R"({"document":"d"})")),
       "missing field `id` at line 1 column 16"},
      {fault(wv::read_content_rules_error(R"(["i"])")),
       "invalid length 1, expected struct ContentRulesError with 2 elements at line 1 column 5"},
      {fault(wv::read_blocked_load(R"({"url":"u","page_url":"p","kind":"websocket"})")),
       "unknown variant `websocket`, expected one of `document`, `subdocument`, `script`, "
       "`stylesheet`, `image`, `font`, `media`, `xhr`, `fetch`, `web-socket`, `ping`, `object`, "
       "`other`, `unknown` at line 1 column 44"},
      {fault(wv::read_blocked_load(R"(["u","p"])")),
       "invalid length 2, expected struct BlockedLoad with 3 elements at line 1 column 9"},
      {fault(wv::read_blocked_loads(R"({"url":"u","page_url":"p","kind":"font"})")),
       "invalid type: map, expected a sequence at line 1 column 40"},
      {fault(wv::read_blocked_loads(R"([["u","p","font"],3])")),
       "invalid type: integer `3`, expected struct BlockedLoad at line 1 column 19"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, c.fault);
}

}  // namespace
