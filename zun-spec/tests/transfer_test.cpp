/*
 * Pins down data transfer from three sides: the binary form of a payload, the hover state of a
 * drop target, and the parsing of URI lists. Payloads are checked against literal bytes, through
 * round trips, and with hand-built blobs that carry malformed input to the decoder. The drop
 * target tests drive hover, leave and drop in sequence and compare a single ordered log, because
 * the number and order of callbacks matter as much as the answers. The decoder and the URI list
 * parser give no partial results: one bad part turns the whole input into nullopt.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_spec/transfer.hpp>

namespace zun_spec::transfer {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Paths = std::optional<std::vector<std::string>>;
using Texts = std::vector<std::string>;

// The bytes are held as a shared constant buffer, so copies of a representation, as in
// Payload(257, ...), refer to the same data.
Representation rep(std::string type, std::string data) {
  return Representation{std::move(type), std::make_shared<const Bytes>(data.begin(), data.end())};
}

// A null buffer reads as empty text, so this helper cannot tell absent data from data of length
// zero.
std::string text_of(const Representation& r) {
  return r.data ? std::string(r.data->begin(), r.data->end()) : std::string();
}

Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Writes the low byte first whatever the byte order of the host: 258, which is 0x0102, becomes 02
// 01 00 00.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A blob written by hand, for what the encoder never writes.
Bytes blob_of(std::uint32_t items, const std::vector<std::pair<std::string, std::string>>& reps) {
  // The length is given explicitly because the literal contains a NUL at index 6, where a length
  // found by scanning would stop.
  Bytes b = bytes(std::string_view("ZUNDND\0\1", 8));
  // The count is written as passed in, but exactly one item's worth of data follows. With 257 the
  // blob therefore announces more items than it holds.
  put_u32(b, items);
  put_u32(b, static_cast<std::uint32_t>(reps.size()));
  for (const auto& [type, data] : reps) {
    // Both lengths come before both contents: "text/plain" with "hi" gives 10, then 2, then the
    // twelve characters.
    put_u32(b, static_cast<std::uint32_t>(type.size()));
    put_u32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
}

TEST(TransferPayload, OneRepresentationHasItsExactByteForm) {
  const Payload payload{TransferItem{{rep("text/plain", "hi")}}};
  std::optional<Bytes> blob = encode_payload(payload);
  ASSERT_TRUE(blob);
  // The magic fills offsets 0 to 7, the item count sits at 8, the representation count at 12, the
  // type length 10 (0x0A) at 16 and the data length 2 at 20; the type starts at 24 and the data at
  // 34, 36 bytes in all. Literal bytes catch a mistake that encoder and decoder share, which a
  // round trip would hide.
  const Bytes expected = {0x5A, 0x55, 0x4E, 0x44, 0x4E, 0x44, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                          't',  'e',  'x',  't',  '/',  'p',  'l',  'a',  'i',  'n',  'h',  'i'};
  EXPECT_EQ(*blob, expected);
  // Ties blob_of to the same form, so that the malformed blobs built with it differ from a good
  // one only where intended.
  EXPECT_EQ(*blob, blob_of(1, {{"text/plain", "hi"}}));

  std::optional<Payload> back = decode_payload(*blob);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  ASSERT_EQ((*back)[0].representations.size(), 1u);
  EXPECT_EQ((*back)[0].representations[0].mime_type, "text/plain");
  EXPECT_EQ(text_of((*back)[0].representations[0]), "hi");
}

TEST(TransferPayload, ManyItemsAndRepresentationsRoundTripInOrder) {
  Payload payload;
  // 256 items, and 32 representations in item 0, are the largest counts accepted; the refusal
  // tests go one beyond each.
  for (int i = 0; i < 256; ++i) {
    TransferItem item;
    item.representations.push_back(rep("text/plain", "item " + std::to_string(i)));
    // The same type may appear in another item; an absent buffer is empty data.
    item.representations.push_back(Representation{"application/x-empty", nullptr});
    if (i == 0) {
      // Starts at 2 because two representations are already in place, which brings the item to 32.
      // Data made of r zero bytes shows that contents travel by length and are not cut at a NUL.
      for (int r = 2; r < 32; ++r)
        item.representations.push_back(rep("x-zun/r" + std::to_string(r), std::string(r, '\0')));
    }
    payload.push_back(std::move(item));
  }
  std::optional<Bytes> blob = encode_payload(payload);
  ASSERT_TRUE(blob);
  std::optional<Payload> back = decode_payload(*blob);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 256u);
  EXPECT_EQ((*back)[0].representations.size(), 32u);
  EXPECT_EQ((*back)[0].representations[31].mime_type, "x-zun/r31");
  EXPECT_EQ(text_of((*back)[0].representations[31]), std::string(31, '\0'));
  EXPECT_EQ(text_of((*back)[255].representations[0]), "item 255");
  EXPECT_EQ((*back)[255].representations[1].mime_type, "application/x-empty");
  EXPECT_EQ(text_of((*back)[255].representations[1]), "");
}

TEST(TransferPayload, TheEncoderRefusesWhatTheFormatCannotHold) {
  auto item_with = [](std::vector<Representation> reps) {
    return Payload{TransferItem{std::move(reps)}};
  };
  std::vector<Representation> thirty_three;
  // The types are all distinct, so the refusal comes from the count and not from a repeated type.
  for (int r = 0; r < 33; ++r)
    thirty_three.push_back(rep("x-zun/r" + std::to_string(r), "d"));
  struct Case {
    const char* name;
    Payload payload;
  };
  // In the last case the total is 27 + (kMaxPayloadBytes - 26), a single byte over the limit.
  const Case cases[] = {
      {"no item", Payload{}},
      {"257 items", Payload(257, TransferItem{{rep("text/plain", "x")}})},
      {"an item without representations", Payload{TransferItem{}}},
      {"33 representations", item_with(thirty_three)},
      {"the payload's own type", item_with({rep("application/vnd.zun.transfer", "x")})},
      {"a type without a slash", item_with({rep("textplain", "x")})},
      {"a type twice in one item", item_with({rep("text/plain", "a"), rep("text/plain", "b")})},
      {"over 64 MiB", item_with({rep("a/b", std::string(kMaxPayloadBytes - 26, 'x'))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_payload(c.payload), std::nullopt);
  }
  // The largest blob that fits: 12 header bytes, 4 for the count, 8 + 3 + N for "a/b".
  const Payload largest = item_with({rep("a/b", std::string(kMaxPayloadBytes - 27, 'x'))});
  std::optional<Bytes> blob = encode_payload(largest);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->size(), kMaxPayloadBytes);
  EXPECT_TRUE(decode_payload(*blob));
}

TEST(TransferPayload, TheDecoderRefusesMalformedBlobs) {
  // The edits below rely on this blob's layout: item count at offset 8, type length at 16, data
  // length at 20. Overwriting one byte is enough because the low byte comes first and the values
  // are small.
  const Bytes good = blob_of(1, {{"text/plain", "hi"}});
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes bad_magic = good;
  bad_magic[7] = 0x02;
  Bytes long_data = good;
  long_data[20] = 3;  // data length 3, two bytes present
  Bytes long_type = good;
  long_type[16] = 0xFF;  // type length 255 > what remains
  Bytes two_items = good;
  two_items[8] = 2;  // announces a second item that is missing
  struct Case {
    const char* name;
    Bytes blob;
  };
  // Eleven bytes end inside the item count, while twelve leave the header whole with no item after
  // it. The overlong type has 2 + 254 = 256 bytes.
  const Case cases[] = {
      {"11 bytes", Bytes(good.begin(), good.begin() + 11)},
      {"only the header", Bytes(good.begin(), good.begin() + 12)},
      {"a trailing byte", trailing},
      {"another magic", bad_magic},
      {"257 items", blob_of(257, {{"text/plain", "hi"}})},
      {"no items", blob_of(0, {})},
      {"an item without representations", blob_of(1, {})},
      {"a missing item", two_items},
      {"data running past the end", long_data},
      {"a type running past the end", long_type},
      {"a type of 256 bytes", blob_of(1, {{"a/" + std::string(254, 'b'), ""}})},
      {"the payload's own type", blob_of(1, {{"application/vnd.zun.transfer", ""}})},
      {"a type with a blank", blob_of(1, {{"text/pl ain", ""}})},
      {"a type that is not UTF-8", blob_of(1, {{"text/\xc3\xa4", ""}})},
      {"a repeated type", blob_of(1, {{"text/plain", "a"}, {"text/plain", "b"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_payload(c.blob), std::nullopt);
  }
  // The other side of the boundary: 2 + 253 = 255 bytes is still accepted as a type, here with
  // empty data.
  EXPECT_TRUE(decode_payload(blob_of(1, {{"a/" + std::string(253, 'b'), ""}})));
}

TEST(TransferPayload, ValidMimeTypes) {
  for (const char* type : {"text/plain", "a/b", "application/x-zun+json", "x/!#$&+-.^_09AZ"}) {
    EXPECT_TRUE(is_valid_mime_type(type)) << type;
  }
  // A type needs exactly one slash with text on both sides, and parameters after a semicolon do
  // not belong to it. The last entry is well formed but refused all the same, as it is by encoder
  // and decoder.
  for (const char* type : {"", "/", "text/", "/plain", "text//plain", "a/b/c", "text/plain;x=1",
                           "text/pla in", "application/vnd.zun.transfer"}) {
    EXPECT_FALSE(is_valid_mime_type(type)) << type;
  }
  EXPECT_TRUE(is_valid_mime_type("a/" + std::string(253, 'b')));
  EXPECT_FALSE(is_valid_mime_type("a/" + std::string(254, 'b')));
}

// A drop target that records what its callbacks receive.
struct Recorder {
  Texts log;
  // The answer on_drop gives, read at the time of each call, so a test can flip it between two
  // drops.
  bool take = true;

  // The callbacks capture this, so the Recorder has to outlive the target and its copies and must
  // not move. Copies share the callbacks and therefore write to the same log.
  DropTarget target(Texts accepted) {
    DropTarget t;
    t.accepted_types = std::move(accepted);
    t.on_drop = std::make_shared<std::function<bool(Payload, double, double, bool, std::uint8_t)>>(
        [this](Payload p, double x, double y, bool inside, std::uint8_t op) {
          log.push_back("drop " + std::to_string(p.size()) + " at " + std::to_string(int(x)) + "," +
                        std::to_string(int(y)) + (inside ? " inside" : " outside") + " op " +
                        std::to_string(op));
          return take;
        });
    t.on_enter = std::make_shared<std::function<void(const DragOffer&)>>(
        [this](const DragOffer& o) { log.push_back("enter " + std::to_string(int(o.x))); });
    t.on_leave = std::make_shared<std::function<void()>>([this] { log.push_back("leave"); });
    return t;
  }
};

// y is fixed at 2, which is why logged drops read "5,2" or "6,2"; tests vary x to tell offers
// apart.
DragOffer offer(Texts types, std::vector<std::uint8_t> ops = {kCopy}, double x = 0) {
  DragOffer o;
  o.mime_types = std::move(types);
  o.operations = std::move(ops);
  o.x = x;
  o.y = 2;
  return o;
}

TEST(DropTargets, EnterAndLeaveFollowTheHoveringState) {
  Recorder r;
  DropTarget target = r.target({"text/uri-list", "text/plain"});
  DropTarget controller_copy = target;  // what the backend's controllers hold

  EXPECT_EQ(target.hover(offer({"image/png", "text/plain"}, {kCopy}, 1)), kCopy);
  // No "enter 2" is logged: the copies share one hovering flag, and the hover before this one has
  // already set it.
  EXPECT_EQ(controller_copy.hover(offer({"text/plain"}, {kCopy}, 2)), kCopy);
  EXPECT_TRUE(*target.hovering);
  EXPECT_EQ(target.hover(offer({"image/png"})), kRefuse);
  // The refusal before this one cleared the flag, so a second refusal does not log another leave.
  EXPECT_EQ(target.hover(offer({"image/png"})), kRefuse);
  EXPECT_FALSE(*controller_copy.hovering);
  EXPECT_EQ(r.log, (Texts{"enter 1", "leave"}));

  // A failed drop read ends the hover: leave runs once however often it is reported.
  r.log.clear();
  target.hover(offer({"text/plain"}));
  target.leave();
  controller_copy.leave();
  EXPECT_EQ(r.log, (Texts{"enter 0", "leave"}));
}

TEST(DropTargets, AnOfferStandsOnlyWhenItsOperationIsAllowed) {
  Recorder r;
  DropTarget by_type = r.target({"text/plain"});
  EXPECT_EQ(by_type.hover(offer({"text/plain"}, {})), kRefuse);       // nothing allowed
  EXPECT_EQ(by_type.hover(offer({"Text/Plain"}, {kCopy})), kRefuse);  // types compare exactly
  // The list names 3 first, but a match by type answers kCopy as long as kCopy is among the
  // allowed operations.
  EXPECT_EQ(by_type.hover(offer({"text/plain"}, {3, kCopy})), kCopy);

  // A predicate decides instead of the types.
  DropTarget by_predicate = r.target({"text/plain"});
  // Captured by reference, so assigning to it later changes the predicate's answer without
  // building a new target.
  std::uint8_t answer = 3;
  by_predicate.accept = std::make_shared<std::function<std::uint8_t(const DragOffer&)>>(
      [&answer](const DragOffer&) { return answer; });
  EXPECT_EQ(by_predicate.hover(offer({"text/plain"}, {kCopy})), kRefuse);  // 3 not allowed
  EXPECT_EQ(by_predicate.hover(offer({"image/png"}, {kCopy, 3})), 3);
  answer = kRefuse;
  EXPECT_EQ(by_predicate.hover(offer({"text/plain"}, {kCopy})), kRefuse);
  // The first enter belongs to by_type, which is still hovering at the end; the second enter and
  // the leave come from by_predicate.
  EXPECT_EQ(r.log, (Texts{"enter 0", "enter 0", "leave"}));  // one flag per target
}

TEST(DropTargets, ADropReachesTheCallbackAndEndsTheHover) {
  Recorder r;
  DropTarget target = r.target({"text/plain"});
  const Payload two(2, TransferItem{{rep("text/plain", "x")}});

  target.hover(offer({"text/plain"}));
  DragOffer inside = offer({"text/plain"}, {kCopy}, 5);
  // Arrives in the callback as its bool argument, which the log shows as "inside".
  inside.from_this_application = true;
  // The log has the drop before the leave: the hover ends only after the callback has run.
  EXPECT_TRUE(target.drop(inside, two));
  r.take = false;
  // The previous drop has already cleared the hovering flag, so this one logs no leave of its own.
  EXPECT_FALSE(target.drop(offer({"text/plain"}, {kCopy}, 6), two));  // the callback's answer
  EXPECT_FALSE(target.drop(offer({"image/png"}), two));               // refused: never called
  target.hover(offer({"text/plain"}));
  // An offer refused at the moment of the drop still ends the hover: on_drop is not called, but
  // leave is.
  EXPECT_FALSE(target.drop(offer({"text/plain"}, {}), two));
  EXPECT_FALSE(*target.hovering);
  EXPECT_EQ(r.log, (Texts{"enter 0", "drop 2 at 5,2 inside op 1", "leave",
                          "drop 2 at 6,2 outside op 1", "enter 0", "leave"}));
}

TEST(DropTargets, AcceptedTypesOfSeveralTargetsAreJoinedInFirstSeenOrder) {
  Recorder r;
  const std::vector<DropTarget> targets = {r.target({"text/plain", "image/png"}), r.target({}),
                                           r.target({"image/png", "text/uri-list", "text/plain"})};
  // Repeated types keep the place of their first appearance, and the target without types adds
  // nothing.
  EXPECT_EQ(union_accepted_types(targets), (Texts{"text/plain", "image/png", "text/uri-list"}));
  EXPECT_EQ(union_accepted_types({}), Texts{});
}

TEST(UriList, FileUrisBecomeDecodedLocalPaths) {
  struct Case {
    const char* name;
    std::string data;
    Paths paths;
  };
  const Case cases[] = {
      {"empty host, localhost, a comment, CR LF",
       "file:///tmp/a%20b\r\n# a comment\r\nfile://localhost/home/x\r\n",
       std::vector<std::string>{"/tmp/a b", "/home/x"}},
      {"trimmed lines, blank lines, no final newline", "  file:///a  \n\n\tfile:///b%2Fc",
       std::vector<std::string>{"/a", "/b/c"}},
      {"escapes of either case", "file:///%c3%a4%C3%A4", std::vector<std::string>{"/ää"}},
      {"another host", "file://server/share", std::nullopt},
      {"another scheme on any line", "file:///a\nhttp://x/y", std::nullopt},
      {"nothing after the scheme", "file://", std::nullopt},
      {"a query", "file:///a?b", std::nullopt},
      {"a fragment", "file:///a#b", std::nullopt},
      {"a short escape", "file:///a%2", std::nullopt},
      {"an escape without hex digits", "file:///a%zz", std::nullopt},
      {"an escaped NUL", "file:///a%00b", std::nullopt},
      {"only comments", "# nothing\n", std::nullopt},
      {"not UTF-8", "file:///a\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_paths_from_uri_list(c.data), c.paths);
  }
}

TEST(UriList, AtMost256Paths) {
  std::string data;
  for (int i = 0; i < 256; ++i)
    data += "file:///f" + std::to_string(i) + "\n";
  Paths paths = file_paths_from_uri_list(data);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 256u);
  // The 257th path makes the whole list fail; it is not cut down to the first 256.
  EXPECT_EQ(file_paths_from_uri_list(data + "file:///one-more\n"), std::nullopt);
}

}  // namespace
}  // namespace zun_spec::transfer
