// The page channel's packets: the texts the native end writes, the exchange and guard scripts,
// and the readers of the page's packets, stream chunks and menu choices.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_spec/base64.hpp>

namespace zun_piece_webview::channel {
namespace {

using zun::testing::bytes_of;

// A text that does not parse fails the test but gives an empty value, so the remaining checks
// still run.
zun::json::Value parsed(std::string_view text) {
  auto value = zun::json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : zun::json::Value{};
}

TEST(ChannelPackets, TextsAreCompactWithKeysAscendingAndAtMost64KiB) {
  // The braces make a JSON object, whose keys nlohmann keeps sorted; the expected texts therefore
  // differ from the order in which members are given.
  EXPECT_EQ(value_to_packet_text(call_packet(1, "echo", {{"a", 1}})).value(),
            R"({"id":1,"kind":"call","method":"echo","value":{"a":1}})");
  EXPECT_EQ(value_to_packet_text(cancel_packet(4)).value(), R"({"id":4,"kind":"cancel"})");
  EXPECT_EQ(reply_packet_text(7, zun::Err(std::string("Unhandled"))),
            R"({"error":"Unhandled","id":7,"kind":"reply"})");
  // Sorting reaches into nested values as well, and a null member is written out, not dropped.
  EXPECT_EQ(reply_packet_text(7, zun::Ok(nlohmann::json{{"b", 2}, {"a", nullptr}})),
            R"({"id":7,"kind":"reply","value":{"a":null,"b":2}})");

  // A string value whose packet is exactly 65,536 bytes passes; one byte more does not.
  const std::size_t frame = value_to_packet_text(call_packet(1, "m", "")).value().size();
  // The frame is the packet with an empty string as its value, here 46 bytes. An x needs no escape
  // and adds one byte, so 65,536 - 46 = 65,490 of them fill the packet exactly.
  const std::string fits(kMaxPacketBytes - frame, 'x');
  EXPECT_EQ(value_to_packet_text(call_packet(1, "m", fits)).value().size(), kMaxPacketBytes);
  EXPECT_EQ(value_to_packet_text(call_packet(1, "m", fits + "x")).error(),
            (ChannelError{ChannelError::Kind::TooLarge, {}}));
  // A reply that is too large becomes an error reply with the same id, so the page's call still
  // gets an answer. The reply's frame is 34 bytes, 12 fewer than the call's, so one more x would
  // still fit; 100 more give 65,624 bytes.
  EXPECT_EQ(reply_packet_text(9, zun::Ok(nlohmann::json(fits + std::string(100, 'x')))),
            R"({"error":"TooLarge","id":9,"kind":"reply"})");
  // An error from the page is worded by its own text, the other kind tried here by its name.
  EXPECT_EQ((ChannelError{ChannelError::Kind::Page, "Unhandled"}).word(), "Unhandled");
  EXPECT_EQ((ChannelError{ChannelError::Kind::Busy, {}}).word(), "Busy");
}

TEST(ChannelPackets, ExchangesAreGuardedByThePagesPrefix) {
  EXPECT_EQ(exchange_script(3, std::nullopt), "window.zunChannel.exchange(3,null)");
  const std::string exchange = exchange_script(3, std::string(R"({"id":1})"));
  // The packet travels as a quoted JavaScript string, not as an object literal, so its inner
  // quotes are escaped.
  EXPECT_EQ(exchange, R"(window.zunChannel.exchange(3,"{\"id\":1}"))");
  const ChannelScript script = channel_script("zun-resource://p1/", exchange);
  const std::string head =
      R"(/*zun-channel*/(function(){const prefix="zun-resource://p1/",href=this.location.href;)"
      R"(for(let i=0;i<prefix.length;i++)if(href[i]!==prefix[i])return )";
  EXPECT_EQ(script.posted,
            head + R"('1\u001fnull';return )" + wrap_eval_script(exchange) + ";})()");
  EXPECT_EQ(script.raw, head + "null;return " + exchange + ";})()");
}

// A packet as a line of text, its values written as JSON: "call 3 m [1]", "reply 2 error Busy".
std::string packet_text(const PagePacket& packet) {
  using namespace page_packet;
  const auto written = [](const zun::json::Value& v) {
    return zun::json::write(zun::json::to_nlohmann(v)).value();
  };
  if (std::holds_alternative<Nothing>(packet)) return "nothing";
  if (const auto* c = std::get_if<Call>(&packet))
    return fmt::format("call {} {} {}", c->id, c->method, written(c->value));
  if (const auto* c = std::get_if<Cancel>(&packet)) return fmt::format("cancel {}", c->id);
  // Reply is the only form left here; another alternative added to PagePacket would make std::get
  // throw until it has a branch above.
  const auto& r = std::get<Reply>(packet);
  return r.outcome.ok() ? fmt::format("reply {} {}", r.id, written(r.outcome.value()))
                        : fmt::format("reply {} error {}", r.id, r.outcome.error());
}

TEST(ChannelPackets, PagePacketsAreAcceptedOnlyInTheirForms) {
  // A case without a wanted text must be refused. An absent value reads as null, and an error
  // takes precedence over a value beside it. Ids must be whole numbers from 0 up, so -1, 1.5 and
  // "1" fail. An empty object means the page has nothing to send, but an object with an id and no
  // kind is refused, as is a bare null.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"{}", "nothing"},
      {R"({"kind":"call","id":3,"method":"m","value":[1]})", "call 3 m [1]"},
      {R"({"id":3,"kind":"call","method":"m"})", "call 3 m null"},
      {R"({"id":0,"kind":"cancel"})", "cancel 0"},
      {R"({"id":2,"kind":"reply","value":"v"})", R"(reply 2 "v")"},
      {R"({"id":2,"kind":"reply","value":null,"error":"Busy"})", "reply 2 error Busy"},
      {R"({"id":2,"kind":"reply"})", "reply 2 null"},
      {R"({"id":-1,"kind":"call","method":"m"})", std::nullopt},
      {R"({"id":1.5,"kind":"call","method":"m"})", std::nullopt},
      {R"({"kind":"call","method":"m"})", std::nullopt},
      {R"({"id":"1","kind":"cancel"})", std::nullopt},
      {R"({"id":1,"kind":"call","method":7})", std::nullopt},
      {R"({"id":1,"kind":"other"})", std::nullopt},
      {R"({"id":1})", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    const std::optional<PagePacket> packet = read_page_packet(parsed(text));
    // Stops on a mismatch, so below this a packet that was read also has a wanted text.
    ASSERT_EQ(packet.has_value(), want.has_value()) << text;
    if (packet) {
      EXPECT_EQ(packet_text(*packet), *want) << text;
    }
  }
}

TEST(ChannelStreams, ChunksAreCheckedStrictly) {
  EXPECT_TRUE(stream_chunks(0).empty());
  EXPECT_EQ(stream_chunks(24576), (std::vector<ChunkSpan>{{0, 24576}}));
  // 100,000 bytes make four full chunks of 24,576, together 98,304, and a last one of 1,696 at
  // that offset.
  const std::vector<ChunkSpan> spans = stream_chunks(100000);
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[4], (ChunkSpan{4 * 24576, 1696}));
  // An empty stream has no spans, so its end is told by a chunk without data, which is allowed
  // only together with the end flag.
  EXPECT_EQ(chunk_value("save", 2, 0, true, bytes_of("")),
            (nlohmann::json{
                {"data", ""}, {"end", true}, {"method", "save"}, {"offset", 0}, {"stream", 2}}));

  // 24,576 is divisible by three, so a full chunk encodes to 32,768 characters without padding.
  // The second text holds one byte more than a chunk may.
  const std::string full = zun_spec::base64_encode(std::string(24576, 'a'));
  const std::string over = zun_spec::base64_encode(std::string(24577, 'a'));
  // YWI= is the base64 of "ab". A block reads the same as an object or as an array in the order
  // method, stream, offset, end, data.
  EXPECT_EQ(
      read_block(parsed(R"({"method":"save","stream":2,"offset":5,"end":false,"data":"YWI="})")),
      (Block{"save", 2, 5, false, bytes_of("ab")}));
  EXPECT_EQ(read_block(parsed(R"(["save",2,7,true,""])")),
            (Block{"save", 2, 7, true, bytes_of("")}));
  EXPECT_TRUE(read_block(parsed(R"(["save",2,0,false,")" + full + R"("])")));
  // Each text breaks one rule: data over a chunk, no data without the end, data with the end,
  // blanks or a tab inside the base64, missing padding, a foreign character, an offset that
  // overflows 64 bits once two bytes are added, a negative stream, and a missing member. The tab
  // replaces one character, so the length stays right and only the character is at fault.
  for (const std::string& bad : std::vector<std::string>{
           R"(["save",2,0,false,")" + over + R"("])",
           std::string(R"(["save",2,0,false,""])"),
           std::string(R"(["save",2,0,true,"YWI="])"),
           std::string(R"(["save",2,0,false,"YW I="])"),
           std::string(R"(["save",2,0,false,"YWI=YW I"])"),  // blanks, even in whole groups
           R"(["save",2,0,false,")" + full.substr(0, 100) + R"(\t)" + full.substr(101) + R"("])",
           std::string(R"(["save",2,0,false,"YWI"])"),
           std::string(R"(["save",2,0,false,"Y*I="])"),
           std::string(R"(["save",2,18446744073709551615,false,"YWI="])"),
           std::string(R"(["save",-2,0,false,"YWI="])"),
           std::string(R"({"method":"save","stream":2,"offset":0,"end":false})"),
       })
    EXPECT_EQ(read_block(parsed(bad)), std::nullopt) << bad;
}

TEST(ChannelMenus, ChoicesNameACommandForTheirTarget) {
  // A command without a target is offered for every target; one with a target fits that target
  // only.
  const std::vector<PageMenuCommand> commands = {{"copy", "Copy", std::nullopt},
                                                 {"open", "Open", std::string("link")}};
  EXPECT_EQ(menu_commands_json(commands), R"([{"id":"copy","label":"Copy","target":null},)"
                                          R"({"id":"open","label":"Open","target":"link"}])");
  EXPECT_EQ(menu_commands_json({}), "[]");

  std::optional<DocumentAction> action =
      read_document_action(parsed(R"({"id":"open","target":"link","x":1,"y":2.5,)"
                                  R"("selection":"s","truncated":false})"));
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, (DocumentAction{"open", "link", 1.0, 2.5, "s", false}));
  // The result points into the given vector, so it holds only while the vector lives and is not
  // resized.
  EXPECT_EQ(find_menu_command(commands, *action), &commands[1]);
  action->target = "image";
  EXPECT_EQ(find_menu_command(commands, *action), nullptr);  // only for another target
  action->id = "copy";
  // The target is still "image" here, and copy matches because it names none.
  EXPECT_EQ(find_menu_command(commands, *action), &commands[0]);
  // The array form lists id, target, x, y, selection and truncated. All six are needed: five
  // items, or an object with only an id, are refused.
  EXPECT_TRUE(read_document_action(parsed(R"(["copy","",0,0,"",true])")));
  EXPECT_FALSE(read_document_action(parsed(R"(["copy","",0,0,""])")));
  EXPECT_FALSE(read_document_action(parsed(R"({"id":"copy"})")));
}

}  // namespace
}  // namespace zun_piece_webview::channel
