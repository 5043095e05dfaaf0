// Script evaluation's texts: the string literal, the reply framing and the error display texts.
// (The futures and the retry run against an element in web_view_test; the wrapper in a real
// page in gtk_impl_test.)

#include <string>

#include <gtest/gtest.h>

#include <zun_piece_webview/evaluation.hpp>

namespace zun_piece_webview {
namespace {

TEST(ScriptEvaluationText, LiteralsEscapeWhatWouldEndOrBendThem) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {"\"\\", R"("\"\\")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {std::string_view("\x01\x1F\0", 3), R"("\u0001\u001f\u0000")"},
      {"caf\xC3\xA9 \x7F'", "\"caf\xC3\xA9 \x7F'\""},
      {"\xE2\x80\xA7", "\"\xE2\x80\xA7\""},  // U+2027 is copied
      {"", R"("")"},
      // Plain runs between, before and after the escapes are copied whole.
      {"ab\"cd\\e\xE2\x80\xA8\xE2\x80\xA7"
       "f\x01gh",
       "\"ab\\\"cd\\\\e\\u2028\xE2\x80\xA7"
       "f\\u0001gh\""},
  };
  for (const auto& [text, literal] : cases)
    EXPECT_EQ(js_string_literal(text), literal) << text;
  const std::string wrapped = wrap_eval_script("1\n");
  EXPECT_TRUE(wrapped.starts_with("(function(){")) << wrapped;
  EXPECT_NE(wrapped.find(R"(v=eval("1\n"))"), std::string::npos) << wrapped;
  EXPECT_NE(wrapped.find(R"("0\u001fZunEvalRefused\u001f")"), std::string::npos) << wrapped;
}

TEST(ScriptEvaluationText, RepliesDecodeByTheirStatus) {
  struct Case {
    std::string reply;
    EvalResult result;
  };
  const Case cases[] = {
      {"1\x1F[1,2]", zun::Ok(std::string("[1,2]"))},
      {"1\x1F", zun::Ok(std::string())},
      {"0\x1Fmsg", zun::Err(ScriptError::script("Error", "msg"))},
      {"0\x1FTypeError\x1F"
       "a\x1F"
       "b",
       zun::Err(ScriptError::script("TypeError",
                                    "a\x1F"
                                    "b"))},
      {"x", zun::Err(ScriptError::undecodable("x"))},
      {"", zun::Err(ScriptError::undecodable(""))},
      {"10\x1F"
       "1",
       zun::Err(ScriptError::undecodable("10\x1F"
                                         "1"))},
      {"2\x1Fx", zun::Err(ScriptError::undecodable("2\x1Fx"))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_eval_reply(c.reply), c.result) << c.reply;

  EXPECT_EQ(ScriptError::unsupported().display(), "javascript evaluation is unsupported here");
  EXPECT_EQ(ScriptError::script("Unsupported", "private browsing unavailable").display(),
            "Unsupported: private browsing unavailable");
  EXPECT_EQ(ScriptError::gone().display(), "the web view is gone");
  EXPECT_EQ(ScriptError::undecodable("x").display(), "undecodable reply: x");
}

}  // namespace
}  // namespace zun_piece_webview
