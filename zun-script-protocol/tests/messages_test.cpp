/*
 * Pins the request and reply lines of the protocol as exact text. Incoming lines are read in full
 * by `read_request`, scanned for their token alone by `find_request_token`, or recognised as HTTP
 * by `looks_like_http_request`. Outgoing replies are built as `Response` values, encoded by
 * `encode_response` and turned into a line by `frame_reply`. Messages, columns and member order
 * are compared literally, so a change of wording or order shows up here.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_script_protocol/messages.hpp>

#include "step_reading.hpp"

namespace zun_script_protocol {
namespace {

// Gives the fault text, or a marker that no fault text equals, so a line that reads unexpectedly
// fails its comparison visibly.
std::string fault(std::string_view line) {
  auto r = read_request(line);
  return r ? std::string("<read>") : r.error();
}

TEST(ReadRequest, ObjectAndArrayForms) {
  // Each spelling below must give this same value: members in either order, unknown members
  // ignored, and the request and its step each written as an object or as an array by position.
  const Request undo{"t", steps::Undo{}};
  for (std::string_view line : {
           R"({"token":"t","step":{"op":"undo"}})",
           R"({"step":{"op":"undo"},"comment":[1,{"a":null}],"token":"t"})",
           R"(["t",{"op":"undo"}])",
           R"(["t",["undo"]])",
           // Unicode white space around the line, a CR LF ending among it.
           "  {\"token\":\"t\",\"step\":[\"undo\"]}\r\n",
           "\xc2\xa0[\"t\",[\"undo\"]]\xe2\x80\x83\n",
       }) {
    auto r = read_request(line);
    ASSERT_TRUE(r.ok()) << line << ": " << r.error();
    EXPECT_EQ(r.value(), undo) << line;
  }
  auto tap = read_request(R"({"token":"secret","step":{"op":"tap","id":"stepper"}})");
  ASSERT_TRUE(tap.ok()) << tap.error();
  EXPECT_EQ(tap.value().token, "secret");
  // The members left out of the line take their absent values: no `if_present`, no repeat count,
  // no position, no modifiers.
  EXPECT_EQ(tap.value().step, Step(steps::Tap{"stepper", false, std::nullopt, std::nullopt, {}}));
}

// Columns count from 1 and name the last byte read when the fault was found. In the repeated
// `token` case the first pair and its comma fill columns 1 to 13 and the second key ends at 20, so
// the fault comes before its value is read. A missing field is noticed at the closing brace. A
// blank line gives column 0, even when it holds a line break.
TEST(ReadRequest, FaultsWithTheirPositions) {
  struct Case {
    std::string_view line;
    std::string_view fault;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t \r\n", "EOF while parsing a value at line 1 column 0"},
      {R"({"token":"t","step":["undo"]} {})", "trailing characters at line 1 column 31"},
      {R"(["t",["undo"],1])", "trailing characters at line 1 column 15"},
      {R"(["t"])", "invalid length 1, expected struct Request with 2 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct Request with 2 elements at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected struct Request at line 1 column 1"},
      {R"("tap")", R"(invalid type: string "tap", expected struct Request at line 1 column 5)"},
      {R"({"token":5,"step":["undo"]})",
       "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"([5])", "invalid type: integer `5`, expected a string at line 1 column 2"},
      {R"({"step":{"op":"undo"}})", "missing field `token` at line 1 column 22"},
      {"{}", "missing field `token` at line 1 column 2"},
      {R"({"token":"t"})", "missing field `step` at line 1 column 13"},
      {R"({"token":"t","token":"t","step":["undo"]})",
       "duplicate field `token` at line 1 column 20"},
      {R"({"token":"t","step":["undo"],"step":["undo"]})",
       "duplicate field `step` at line 1 column 35"},
      {R"({"token":"t","step":{"op":"tap","id":"a","id":"b"}})",
       "duplicate field `id` at line 1 column 45"},
      {R"({"token":"t","step":"tap"})",
       R"(invalid type: string "tap", expected internally tagged enum Step at line 1 column 25)"},
      {R"({"token":"t","step":["toggle"]})",
       "invalid length 0, expected struct variant Step::Toggle with 2 elements at line 1 "
       "column 30"},
      {R"({"token":"t","step":{"op":"tap","id":"a","repeat":1.5}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 53"},
      {R"({"token":"t","step":{"op":"undo"})", "EOF while parsing an object at line 1 column 33"},
      {R"({"token":"t",})", "trailing comma at line 1 column 14"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fault(c.line), c.fault) << c.line;
}

// A request line whose step nests `depth` arrays and objects in all, counting the request's own
// object and the step's.
std::string nested(std::size_t depth) {
  // The request's object and the step's take two levels, so `depth` must be at least 2; a smaller
  // value would wrap around, the type being unsigned.
  std::size_t arrays = depth - 2;
  return R"({"token":"t","step":{"op":"undo","x":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}}";
}

TEST(ReadRequest, NestingLimit) {
  EXPECT_EQ(fault(nested(128)), "<read>");
  std::string deeper = fault(nested(129));
  // The text before the first bracket is 37 bytes long and depth 129 needs 127 arrays, so the
  // bracket that goes too deep is at column 37 + 127 = 164. The arrays sit in a member that `undo`
  // does not have: skipped values count towards the limit too.
  EXPECT_EQ(deeper, "recursion limit exceeded at line 1 column 164");
}

TEST(ReadRequest, ValueBudget) {
  const std::string line = R"(["t",{"op":"tap","id":")" + std::string(1000, 'x') + R"("}])";
  EXPECT_TRUE(read_request(line).ok());
  // The same line passes under the default budget. The ID's text starts at column 24 and its
  // closing quote is at 1024, so the budget is found exceeded once that string has been read,
  // before the end of the line.
  EXPECT_EQ(read_request(line, 512).error(),
            "value budget of 512 bytes exceeded at line 1 column 1024");
}

// The scan is more lenient than the full reading: it takes the first of two tokens, where
// `read_request` reports a duplicate, and stops there. It still has to step over earlier members
// correctly, so quotes, braces and a fake `token` inside strings must not mislead it, and a
// missing comma ends the search. Escapes are decoded in key and value alike.
TEST(FindRequestToken, TakesTheTokenWithoutReadingTheStep) {
  struct Case {
    std::string line;
    std::optional<std::string> token;
    bool too_long = false;
  } cases[] = {
      {R"({"token":"t","step":{"op":"undo"}})", "t"},
      {R"(["t",{"op":"undo"}])", "t"},
      {" \t[ \"t\" ,", "t"},  // what follows is not looked at
      {R"({"step":{"op":"x","id":"\"token\":\"no\"","a":[{"}":"]"}]},"token":"t"})", "t"},
      {R"({"a":1,"b":true,"c":null,"d":-2.5e3,"token":"t"})", "t"},
      {R"({"tok\u0065n":"\u0074"})", "t"},
      {R"({"token":"first","token":"second"})", "first"},
      {"\xc2\xa0{\"token\":\"t\"}\r\n", "t"},
      {R"({"token":"0123456789"})", std::nullopt, true},
      // No string token to be seen: the full reading says what is wrong.
      {R"({"token":5,"step":{}})", std::nullopt},
      {R"({"step":{"op":"undo"}})", std::nullopt},
      {R"({"step":{"op":"undo"} "token":"t"})", std::nullopt},
      {R"([5,"t"])", std::nullopt},
      {R"("t")", std::nullopt},
      {R"({"token":"unterminated)", std::nullopt},
      {R"({"a":[1,2)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The limit of 8 makes the ten-character token too long: no token is returned, but `too_long`
    // tells this apart from a line without one. The unterminated token is longer than 8 as well,
    // yet does not set the flag.
    const TokenScan scan = find_request_token(c.line, 8);
    EXPECT_EQ(scan.token, c.token) << c.line;
    EXPECT_EQ(scan.too_long, c.too_long) << c.line;
  }
}

// A method needs a target after it, but no version: `POST /` counts and `GET` alone does not.
// Header names ignore case and must match up to the colon, so `Hostname:` is not taken for
// `Host:`. HTTP text inside a JSON string does not count.
TEST(LooksLikeHttpRequest, RequestAndHeaderLinesButNoJson) {
  struct Case {
    std::string_view line;
    bool http;
  } cases[] = {
      {"POST / HTTP/1.1\r\n", true},
      {"GET /index.html HTTP/1.0\n", true},
      {"OPTIONS * HTTP/1.1\r\n", true},
      {"GET http://127.0.0.1:7000/ HTTP/1.1\r\n", true},
      {"CONNECT 127.0.0.1:7000 HTTP/1.1\r\n", true},
      {"POST /", true},
      {"Host: 127.0.0.1:7000\r\n", true},
      {"host:localhost\n", true},
      {"Origin: https://example.com\r\n", true},
      {R"({"token":"t","step":{"op":"undo"}})", false},
      {R"(["GET / HTTP/1.1",["undo"]])", false},
      {"", false},
      {"GET", false},
      {"hello world", false},
      {"Hostname: x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(looks_like_http_request(c.line), c.http) << c.line;
}

TEST(EncodeResponse, ExactBytes) {
  Response stalled = Response::failure("main thread busy", true);
  stalled.main_thread_stalled = true;
  Response sample = Response::success();
  sample.memory_sample = MemorySample{512, "resident_set"};
  Response unmeasured = Response::success();
  // The sample itself is present, so an unknown byte count is written as null instead of being
  // left out.
  unmeasured.memory_sample = MemorySample{std::nullopt, "resident_set"};
  Response all = Response::success();
  all.id_evidence = {{"stepper", EvidenceClass::kInteraction},
                     {"document_tab", EvidenceClass::kNegative}};
  all.png_base64 = "iVBO";
  all.screenshot_unsupported = true;
  // Zero, false and a JSON null are set values and must be written; a test for truth in the
  // encoder would drop them.
  all.capture_revision = 0;
  all.fast_animations = false;
  all.data = nullptr;
  all.awaiting_frame = true;  // never written
  Response escaped = Response::failure("a\tb\"c\\d\xc3\xa9/\x01\x1f\b\f\n\r", false);
  Response data = Response::success();
  // The object must be assigned before the members are added through the dereference. Keys come
  // out sorted, so `zeta` ends up last, and NaN and infinity, which JSON cannot express, become
  // null at any depth.
  data.data = nlohmann::json::object();
  (*data.data)["zeta"] = 1;
  (*data.data)["alpha"] = std::numeric_limits<double>::quiet_NaN();
  (*data.data)["mid"] = nlohmann::json::array({std::numeric_limits<double>::infinity(), 0.5});

  struct Case {
    Response response;
    std::string_view text;
  };
  const Case cases[] = {
      {Response::success(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})"},
      {Response::failure("bad token", false),
       R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})"},
      {stalled,
       R"({"ok":false,"error":"main thread busy","retryable":true,"screenshot_unsupported":false,"main_thread_stalled":true})"},
      {sample,
       R"({"ok":true,"retryable":false,"screenshot_unsupported":false,"memory_sample":{"bytes":512,"metric":"resident_set"}})"},
      {unmeasured,
       R"({"ok":true,"retryable":false,"screenshot_unsupported":false,"memory_sample":{"bytes":null,"metric":"resident_set"}})"},
      {all,
       R"({"id_evidence":[{"family":"stepper","class":"interaction"},{"family":"document_tab","class":"negative"}],"ok":true,"retryable":false,"png_base64":"iVBO","screenshot_unsupported":true,"capture_revision":0,"fast_animations":false,"data":null})"},
      {escaped,
       "{\"ok\":false,\"error\":\"a\\tb\\\"c\\\\d\xc3\xa9/\\u0001\\u001f\\b\\f\\n\\r\","
       "\"retryable\":false,\"screenshot_unsupported\":false}"},
      {data,
       R"({"ok":true,"retryable":false,"screenshot_unsupported":false,"data":{"alpha":null,"mid":[null,0.5],"zeta":1}})"},
  };
  for (const Case& c : cases) {
    auto text = encode_response(c.response);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text.value(), c.text);
    EXPECT_EQ(frame_reply(c.response), std::string(c.text) + "\n");
  }
}

// A byte sequence that is not UTF-8, in the error text or inside `data`, makes encoding fail.
// `frame_reply` then sends a fixed line, so the other side still gets one complete reply: 12 bytes
// of JSON and the line break make 13.
TEST(EncodeResponse, FallsBackWhenTheReplyCannotBeEncoded) {
  Response broken = Response::failure("bad \xff byte", false);
  EXPECT_FALSE(encode_response(broken).ok());
  std::string line = frame_reply(broken);
  EXPECT_EQ(line, "{\"ok\":false}\n");
  EXPECT_EQ(line.size(), 13u);

  Response data = Response::success();
  data.data = nlohmann::json{{"k", "\xc3"}};
  EXPECT_EQ(frame_reply(data), "{\"ok\":false}\n");
}

}  // namespace
}  // namespace zun_script_protocol
