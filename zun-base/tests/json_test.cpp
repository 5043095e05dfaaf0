/*
 * Checks JSON reading, typed extraction and writing, mostly with tables that pair an input with
 * the exact result or fault text. Text is first parsed into a tree whose values remember their
 * positions; the typed readers then take values, variants and records out of that tree, so their
 * faults can name a line and column. Writing goes through nlohmann values, with conversions in
 * both directions. Columns count bytes from 1, and a value's position is that of its last byte.
 * The helpers turn success into the marker "<read>", so one table can hold both outcomes.
 */
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>

namespace json = zun::json;

namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().text());
  // On a fault the failure is recorded and a default value is answered, so the calling test goes
  // on with that.
  return v.ok() ? v.value() : json::Value{};
}

std::string fault(std::string_view text, json::ParseOptions options = {}) {
  auto v = json::parse(text, options);
  return v.ok() ? "<read>" : v.error().text();
}

// Only the brackets are repeated, without content: nested(3) is [[[]]], three levels deep.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonParse, MalformedTextsAndWhereTheyFail) {
  struct Case {
    std::string_view text;
    std::string_view fault;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2})", "key must be a string at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a" "\q"})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1 tru]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"1\0"sv, "trailing characters at line 1 column 2"},
      {"[\0]"sv, "expected value at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {"/* note */ 1", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul!", "expected ident at line 1 column 4"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {R"("\u12x4")", "invalid escape at line 1 column 6"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {R"("\uD800")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\uDC00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3(\"", "invalid unicode code point at line 1 column 3"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"[-01]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"{\n  \"a\": [1,\n    tru\n}", "expected ident at line 4 column 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fault(c.text), c.fault) << c.text;
}

// Long strings of plain ASCII are read whole, the rest byte by byte; both ways end at the same
// places and fail with the same words.
TEST(JsonParse, LongStringsReadWholeOrByteByByte) {
  // Eighty bytes span several machine words, and every column below is shifted by them. In the
  // first case the opening bracket and quote take columns 1 and 2, the text 3 to 82, the closing
  // quote 83 and the space 84, so the stray 1 is at 85.
  const std::string pad(80, 'a');
  struct Case {
    std::string text;
    std::string fault;
  };
  const Case faults[] = {
      {"[\"" + pad + "\" 1]", "expected `,` or `]` at line 1 column 85"},
      {"\"" + pad, "EOF while parsing a string at line 1 column 81"},
      {"\"" + pad + "\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 82"},
      {"\"" + pad + "\\q\"", "invalid escape at line 1 column 83"},
      {"\"" + pad + "\xff\"", "invalid unicode code point at line 1 column 82"},
      {"{\"" + pad + "\":\"" + pad + "\",\n\"x\" 1}", "expected `:` at line 2 column 5"},
      {"{\"" + pad + "\" \"" + pad + "\"}", "expected `:` at line 1 column 85"},
      {"\"" + pad + "\" \"" + pad + "\"", "trailing characters at line 1 column 84"},
  };
  for (const Case& c : faults)
    EXPECT_EQ(fault(c.text), c.fault) << c.text;

  // The second string has escapes after the long plain run and the third has raw bytes above 0x7F,
  // so both have to leave the whole read midway without losing or repeating a byte.
  const json::Value v = parsed("{\"" + pad + "\":[\"" + pad + "\",\n\"" + pad + "\\\"\\u00e9\",\"" +
                               pad + "\xc3\xa9\",2]}");
  const json::Object& object = *v.object();
  ASSERT_EQ(object.size(), 1u);
  EXPECT_EQ(object[0].key, pad);
  // The key's position is its closing quote: brace, opening quote and 80 letters come before
  // column 83.
  EXPECT_EQ(object[0].key_position, (json::Position{1, 83}));
  const json::Array& items = *object[0].value.array();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(*items[0].string(), pad);
  // The colon is at 84, the bracket at 85 and the opening quote at 86; 80 letters end at 166 and
  // the closing quote is at 167.
  EXPECT_EQ(items[0].position, (json::Position{1, 167}));
  EXPECT_EQ(*items[1].string(), pad + "\"\xc3\xa9");
  EXPECT_EQ(*items[2].string(), pad + "\xc3\xa9");
  EXPECT_EQ(items[3], (json::Value{std::uint64_t{2}, json::Position{2, 177}}));
}

TEST(JsonParse, NestingLimit) {
  // The default limit admits 128 levels; the fault is raised at the bracket that opens level 129.
  EXPECT_TRUE(json::parse(nested(128)).ok());
  EXPECT_EQ(fault(nested(129)), "recursion limit exceeded at line 1 column 129");

  // Objects count the same as arrays.
  std::string objects;
  for (int i = 0; i < 128; ++i)
    objects += R"({"a":)";
  objects += "1" + std::string(128, '}');
  EXPECT_TRUE(json::parse(objects).ok());
  // The outer bracket takes column 1 and each object opens with five bytes, so the 128th object,
  // at level 129, opens at 1 + 127 * 5 + 1 = 637.
  EXPECT_EQ(fault("[" + objects + "]"), "recursion limit exceeded at line 1 column 637");

  // Siblings do not add up; only the depth counts.
  std::string wide = "[" + nested(127) + "," + nested(127) + "]";
  EXPECT_TRUE(json::parse(wide).ok());

  EXPECT_EQ(fault(nested(3), {.max_depth = 2}), "recursion limit exceeded at line 1 column 3");
  // Depth 0 refuses even an empty list, while a scalar opens no level and is still read.
  EXPECT_EQ(fault("[]", {.max_depth = 0}), "recursion limit exceeded at line 1 column 1");
  EXPECT_EQ(fault("1", {.max_depth = 0}), "<read>");
}

TEST(JsonParse, ValueBudget) {
  // The sizes come from the types themselves, so the exact budgets below hold on every platform.
  // Each pair tries the cost itself, which is accepted, and one byte less, which is refused.
  constexpr std::size_t kValue = sizeof(json::Value);
  constexpr std::size_t kMember = sizeof(json::Member);
  auto within = [](std::string_view text, std::size_t budget) {
    return json::parse(text, {.value_budget = budget}).ok();
  };
  // Scalars cost a value; texts their bytes too; arrays one value more; members their key and
  // their own size.
  EXPECT_TRUE(within("1", kValue));
  EXPECT_EQ(fault("1", {.value_budget = kValue - 1}),
            fmt::format("value budget of {} bytes exceeded at line 1 column 1", kValue - 1));
  EXPECT_TRUE(within(R"("abc")", kValue + 3));
  EXPECT_FALSE(within(R"("abc")", kValue + 2));
  // Two numbers and the list holding them cost three values.
  EXPECT_TRUE(within("[1,2]", 3 * kValue));
  EXPECT_FALSE(within("[1,2]", 3 * kValue - 1));
  // One member, two key bytes and one value make the whole cost.
  EXPECT_TRUE(within(R"({"ab":1})", kMember + 2 + kValue));
  EXPECT_FALSE(within(R"({"ab":1})", kMember + 2 + kValue - 1));

  // A long string or number is refused before it is copied: where it ends is the position.
  const std::string text = "[\"" + std::string(1000, 'x') + "\\n\"]";
  // The 1000 letters take columns 3 to 1002 and the escape 1003 and 1004, so the closing quote is
  // at 1005.
  EXPECT_EQ(fault(text, {.value_budget = 500}),
            "value budget of 500 bytes exceeded at line 1 column 1005");
  const std::string escaped = "[\"\\u00e9" + std::string(1000, 'x') + "\"]";
  // Here the six bytes of the escape come first, in columns 3 to 8, which moves the closing quote
  // to 1009.
  EXPECT_EQ(fault(escaped, {.value_budget = 500}),
            "value budget of 500 bytes exceeded at line 1 column 1009");
  // A number has no closing mark: the digits fill columns 2 to 1001, and the fault names the
  // bracket at 1002 that ended them.
  EXPECT_EQ(fault("[" + std::string(1000, '1') + "]", {.value_budget = 500}),
            "value budget of 500 bytes exceeded at line 1 column 1002");
  // Without a budget nothing is counted.
  EXPECT_TRUE(json::parse(text).ok());
}

TEST(JsonParse, NegativeZeroKeepsItsSignAndItsKindThroughARoundTrip) {
  const json::Value zero = parsed("-0");
  // An integer cannot hold a negative zero, so "-0" has to be read as a double although it has no
  // fraction or exponent.
  const double* d = std::get_if<double>(&zero.data);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(std::signbit(*d));
  const std::string written = json::write(json::to_nlohmann(zero)).value();
  EXPECT_EQ(written, "-0.0");
  const json::Value again = parsed(written);
  // Comparing the doubles would not do, since -0.0 == 0.0; the kind and the sign bit are therefore
  // checked apart.
  EXPECT_EQ(again.data.index(), zero.data.index());
  EXPECT_TRUE(std::signbit(std::get<double>(again.data)));
  // Zero without a sign stays an unsigned integer.
  EXPECT_EQ(parsed("0").data, json::Value::Data(std::uint64_t{0}));
  EXPECT_EQ(json::write(json::to_nlohmann(parsed("[0,-0]"))).value(), "[0,-0.0]");
}

TEST(JsonParse, KeepsMembersInSourceOrderWithRepeats) {
  json::Value v = parsed(R"( {"b": 1, "a": [true, null], "b": "x"} )");
  // The pointer refers into v, which has to outlive every use of it below.
  const json::Object* object = v.object();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->size(), 3u);
  EXPECT_EQ((*object)[0].key, "b");
  EXPECT_EQ((*object)[1].key, "a");
  EXPECT_EQ((*object)[2].key, "b");
  EXPECT_EQ((*object)[0].key_position, (json::Position{1, 5}));
  // The closing quote of "x" is at column 37; the object's own position is the brace right after
  // it, at 38.
  EXPECT_EQ((*object)[2].value, (json::Value{std::string("x"), {1, 37}}));
  EXPECT_EQ(v.position, (json::Position{1, 38}));
  const json::Array& array = *(*object)[1].value.array();
  EXPECT_EQ(array[0].data, json::Value::Data(true));
  EXPECT_TRUE(array[1].is_null());
}

TEST(JsonParse, KeepsIntegerKindsApart) {
  struct Case {
    std::string_view text;
    json::Value::Data data;
  };
  // Comparing two variants compares the kind before the value, so an unsigned 5 is not equal to a
  // signed 5 or to 5.0. Integers without a minus sign are unsigned and those with one are signed;
  // one past either range, such as 18446744073709551616, falls back to a double. In the last row a
  // surrogate pair becomes a single character of four bytes.
  const Case cases[] = {
      {"0", std::uint64_t{0}},
      {"5", std::uint64_t{5}},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 18446744073709551616.0},
      {"-5", std::int64_t{-5}},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", -9223372036854775809.0},
      {"5.0", 5.0},
      {"1e2", 100.0},
      {"-2.5E-3", -0.0025},
      {R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")",
       std::string("a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parsed(c.text).data, c.data) << c.text;
}

TEST(JsonParse, NumbersIgnoreTheProcessLocale) {
  // GTK sets the C locale from the environment, and in German the decimal separator is a comma.
  zun::testing::ScratchDir dir;
  // The locale is compiled into the scratch directory, so the test does not depend on which
  // locales the system has installed.
  std::string build = "localedef -i de_DE -f UTF-8 " + dir.str() + "/de_DE.UTF-8 2>/dev/null";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE";
  zun::testing::ScopedEnv env;
  // glibc looks for compiled locales in the directory LOCPATH names, so this has to be set before
  // setlocale asks for one.
  env.set("LOCPATH", dir.str());
  // Copied into a string because a later setlocale call may overwrite the text its result points
  // to.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  // Makes sure the comma is really in force; otherwise the test would pass without testing
  // anything.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

  json::Value v = parsed("[1.5, 2e-1]");
  // Set once more so that writing and describing run under the comma whatever parsing did to the
  // locale.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  std::string written = json::write(json::to_nlohmann(v)).value();
  std::string described = json::describe(v.array()->front());
  // The results are collected above and the old locale is put back before they are checked.
  std::setlocale(LC_NUMERIC, saved.c_str());

  EXPECT_EQ(v.array()->front().data, json::Value::Data(1.5));
  EXPECT_EQ(v.array()->back().data, json::Value::Data(0.2));
  EXPECT_EQ(written, "[1.5,0.2]");
  EXPECT_EQ(described, "floating point `1.5`");
}

// ---------------------------------------------------------------------------------------------

template <class T>
std::string read_fault(std::string_view text) {
  // Answers the message alone, without the position, so the table can compare the wording for each
  // target type.
  T out{};
  auto r = json::read(parsed(text), out);
  return r.ok() ? "<read>" : r.error().message;
}

TEST(JsonRead, ValueFaults) {
  struct Case {
    std::string_view text;
    // A pointer to one instance of the template, so each row picks the type it reads into.
    std::string (*read)(std::string_view);
    std::string_view fault;
  };
  // A number of the right kind but out of range is an invalid value, as 256 is for u8. A floating
  // point number is an invalid type for an integer even when it is whole, as 1.0 is. The other way
  // round, integers are accepted for a double. null is accepted only where the target is optional;
  // elsewhere it is a type fault like any other.
  const Case cases[] = {
      {"4294967295", read_fault<std::uint32_t>, "<read>"},
      {"4294967296", read_fault<std::uint32_t>,
       "invalid value: integer `4294967296`, expected u32"},
      {"-1", read_fault<std::uint32_t>, "invalid value: integer `-1`, expected u32"},
      {"1.0", read_fault<std::uint32_t>, "invalid type: floating point `1.0`, expected u32"},
      {"1e2", read_fault<std::uint64_t>, "invalid type: floating point `100.0`, expected u64"},
      {"1.5", read_fault<std::uint64_t>, "invalid type: floating point `1.5`, expected u64"},
      {"-1", read_fault<std::uint64_t>, "invalid value: integer `-1`, expected u64"},
      {"255", read_fault<std::uint8_t>, "<read>"},
      {"256", read_fault<std::uint8_t>, "invalid value: integer `256`, expected u8"},
      {"-9223372036854775808", read_fault<std::int64_t>, "<read>"},
      {"9223372036854775808", read_fault<std::int64_t>,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"\"5\"", read_fault<std::int64_t>, "invalid type: string \"5\", expected i64"},
      {"3", read_fault<double>, "<read>"},
      {"-3", read_fault<double>, "<read>"},
      {"null", read_fault<double>, "invalid type: null, expected f64"},
      {"true", read_fault<std::string>, "invalid type: boolean `true`, expected a string"},
      {"[]", read_fault<std::string>, "invalid type: sequence, expected a string"},
      {"{}", read_fault<std::string>, "invalid type: map, expected a string"},
      {"0", read_fault<bool>, "invalid type: integer `0`, expected a boolean"},
      {"null", read_fault<bool>, "invalid type: null, expected a boolean"},
      {"null", read_fault<std::optional<bool>>, "<read>"},
      {"1", read_fault<std::optional<bool>>, "invalid type: integer `1`, expected a boolean"},
      {"null", read_fault<std::vector<std::string>>, "invalid type: null, expected a sequence"},
      {R"(["a",1])", read_fault<std::vector<std::string>>,
       "invalid type: integer `1`, expected a string"},
      {R"("say \"hi\"\n")", read_fault<bool>,
       R"(invalid type: string "say \"hi\"\n", expected a boolean)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.read(c.text), c.fault) << c.text;
}

TEST(JsonRead, FaultsCarryThePositionOfTheValue) {
  json::Value v = parsed("[1,\n  \"x\"]");
  // Starts at 7 rather than 0 so that a write to it on the failing path would show.
  std::uint64_t out = 7;
  auto r = json::read(v.array()->at(1), out);
  ASSERT_FALSE(r.ok());
  // Two spaces, then the string from column 3 to 5 on the second line; the closing quote gives the
  // column.
  EXPECT_EQ(r.error().text(), "invalid type: string \"x\", expected u64 at line 2 column 5");
  EXPECT_EQ(out, 7u);  // untouched
}

TEST(JsonRead, UnitVariants) {
  constexpr std::array<std::string_view, 2> two{"native", "scripted"};
  constexpr std::array<std::string_view, 3> three{"never", "on-failure", "always"};
  constexpr std::array<std::string_view, 1> one{"only"};
  struct Case {
    std::string_view text;
    std::span<const std::string_view> names;
    std::string_view result;  // the index, or the fault
  };
  // A variant is written as its name or as a map whose single key is the name, with null or an
  // empty map as the value. Names match by exact bytes, so Native and on_failure are unknown. The
  // list of expected names changes its wording with its length: one name stands alone, two are
  // joined by "or" and three follow "one of".
  const Case cases[] = {
      {R"("scripted")", two, "1"},
      {R"({"scripted":null})", two, "1"},
      {R"({"scripted":{}})", two, "1"},
      {R"({"scripted":1})", two, "invalid type: integer `1`, expected unit"},
      {R"({"scripted":{"a":1}})", two, "invalid type: map, expected unit"},
      {"{}", two, "invalid value: map, expected map with a single key"},
      {R"({"native":null,"scripted":null})", two,
       "invalid value: map, expected map with a single key"},
      {R"("Native")", two, "unknown variant `Native`, expected `native` or `scripted`"},
      {R"({"Native":null})", two, "unknown variant `Native`, expected `native` or `scripted`"},
      {R"("on_failure")", three,
       "unknown variant `on_failure`, expected one of `never`, `on-failure`, `always`"},
      {R"("x")", one, "unknown variant `x`, expected `only`"},
      {"0", two, "invalid type: integer `0`, expected string or map"},
      {"null", two, "invalid type: null, expected string or map"},
      {"[]", two, "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) {
    auto r = json::read_unit_variant(parsed(c.text), c.names);
    // The index becomes text so that it shares a column with the fault: "scripted" is the second
    // name and gives "1".
    EXPECT_EQ(r.ok() ? std::to_string(r.value()) : r.error().message, c.result) << c.text;
  }
  // Where only null stands for the unit, an empty object is a type fault.
  const Case null_only[] = {
      {R"({"scripted":null})", two, "1"},
      {R"("scripted")", two, "1"},
      {R"({"scripted":{}})", two, "invalid type: map, expected unit"},
  };
  for (const Case& c : null_only) {
    // The stricter mode changes only what may stand beside the key; the bare name is still
    // accepted.
    auto r = json::read_unit_variant(parsed(c.text), c.names, json::UnitValue::kNull);
    EXPECT_EQ(r.ok() ? std::to_string(r.value()) : r.error().message, c.result) << c.text;
  }
}

// ---------------------------------------------------------------------------------------------

struct Tap {
  std::string id;
  bool if_present = false;
  // For an optional member, null and an absent key end the same way: it stays empty.
  std::optional<std::uint32_t> repeat;
  std::optional<std::vector<double>> at;
  // A default that is not empty tells a member left alone from one that was set to an empty list.
  std::vector<std::string> modifiers{"keep"};
};

// The order matters: the sequence form assigns elements to fields by their place in this table,
// while the map form finds them by key. Only id is required.
constexpr std::array kTapFields{
    json::field<&Tap::id>("id", json::kRequired), json::field<&Tap::if_present>("if_present"),
    json::field<&Tap::repeat>("repeat"),          json::field<&Tap::at>("at"),
    json::field<&Tap::modifiers>("modifiers"),
};

std::string tap_fault(std::string_view text) {
  auto r = json::read_record(parsed(text), "struct variant Step::Tap", kTapFields);
  // The text includes the position, unlike in read_fault, because which member is blamed is part
  // of what the record tests check.
  return r.ok() ? "<read>" : r.error().text();
}

TEST(JsonRecord, MapForm) {
  // Keys match by exact case, so "Id" counts as unknown and its wrong type does not matter.
  // Unknown keys are skipped, even when repeated as x is.
  auto tap = json::read_record(parsed(R"({"Id":1,"x":[],"x":{},"repeat":null,"id":"a"})"),
                               "struct variant Step::Tap", kTapFields);
  ASSERT_TRUE(tap.ok()) << tap.error().text();
  EXPECT_EQ(tap.value().id, "a");
  EXPECT_FALSE(tap.value().repeat);
  EXPECT_EQ(tap.value().modifiers, std::vector<std::string>{"keep"});  // absent: as built

  // A missing field is known only when the object ends, so the fault is placed at the closing
  // brace, column 19.
  EXPECT_EQ(tap_fault(R"({"if_present":true})"), "missing field `id` at line 1 column 19");
  // The second key is blamed, at its closing quote: the first member and the comma fill columns 2
  // to 10, and the key 11 to 14.
  EXPECT_EQ(tap_fault(R"({"id":"a","id":"a"})"), "duplicate field `id` at line 1 column 14");
  // Faults come in member order: the bad value before the repeated key after it.
  EXPECT_EQ(tap_fault(R"({"repeat":-1,"id":"a","id":"b"})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 12");
  EXPECT_EQ(tap_fault(R"({"id":"a","if_present":null})"),
            "invalid type: null, expected a boolean at line 1 column 27");
  EXPECT_EQ(tap_fault("true"),
            "invalid type: boolean `true`, expected struct variant Step::Tap at line 1 column 4");
}

TEST(JsonRecord, SequenceForm) {
  // The elements go to id, if_present and repeat in table order; the fields after them are
  // optional and keep their defaults.
  auto tap = json::read_record(parsed(R"(["a", true, 3])"), "struct variant Step::Tap", kTapFields);
  ASSERT_TRUE(tap.ok()) << tap.error().text();
  EXPECT_TRUE(tap.value().if_present);
  EXPECT_EQ(tap.value().repeat, 3u);

  // The first field is required, so an empty list is already too short; the message names the full
  // count of five.
  EXPECT_EQ(tap_fault("[]"),
            "invalid length 0, expected struct variant Step::Tap with 5 elements at line 1 "
            "column 2");
  // All five fields read well, then a sixth element is left over; the fault is placed at the
  // closing bracket, column 26.
  EXPECT_EQ(tap_fault(R"(["a",false,null,null,[],6])"),
            "invalid length 6, expected 5 elements in sequence at line 1 column 26");
  EXPECT_EQ(tap_fault(R"([1])"), "invalid type: integer `1`, expected a string at line 1 column 2");

  struct One {
    bool flag = false;
  };
  // A table with one field checks the singular "1 element" in both length faults.
  constexpr std::array kOne{json::field<&One::flag>("flag", json::kRequired)};
  auto r = json::read_record(parsed("[]"), "struct variant Step::Toggle", kOne);
  EXPECT_EQ(r.error().message,
            "invalid length 0, expected struct variant Step::Toggle with 1 "
            "element");
  r = json::read_record(parsed("[true,false]"), "struct variant Step::Toggle", kOne);
  EXPECT_EQ(r.error().message, "invalid length 2, expected 1 element in sequence");
}

TEST(JsonRecord, OwnReaders) {
  struct Size {
    std::uint64_t index = 0;
  };
  // The member is a plain 64-bit integer, but its reader gives its own type name to the fault
  // text, which then says usize and not u64.
  constexpr auto usize = [](const json::Value& v, std::uint64_t& out) {
    return json::read_integer(v, std::numeric_limits<std::uint64_t>::max(), "usize", out);
  };
  // The reader is a template argument of the field, so it replaces the one that the member's type
  // would select.
  constexpr std::array kSize{json::field<&Size::index, usize>("index", json::kRequired)};
  auto r = json::read_record(parsed(R"({"index":1.0})"), "struct variant Step::Activate", kSize);
  EXPECT_EQ(r.error().message, "invalid type: floating point `1.0`, expected usize");
}

TEST(JsonRecord, Tagged) {
  constexpr std::array<std::string_view, 3> ops{"undo", "tap", "redo"};
  struct Case {
    std::string_view text;
    // The body is what remains once the tag is taken out: id and x give size 2 in the first row,
    // and a list with only the tag gives 0.
    std::string_view result;  // "index body-size", or the fault
  };
  // In an object the tag may stand anywhere; in a list it has to be the first element. The rest is
  // not read at this stage, which is why the number under id raises no fault and the unknown Tap
  // is reported instead.
  const Case cases[] = {
      {R"({"id":"a","op":"tap","x":1})", "1 2"},
      {R"(["tap","a"])", "1 1"},
      {R"(["redo"])", "2 0"},
      {"{}", "missing field `op` at line 1 column 2"},
      {"[]", "missing field `op` at line 1 column 2"},
      {R"({"OP":"undo"})", "missing field `op` at line 1 column 13"},
      {R"({"op":"tap","op":"tap"})", "duplicate field `op` at line 1 column 16"},
      {R"({"op":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 7"},
      {R"([null])", "invalid type: null, expected variant identifier at line 1 column 5"},
      {R"({"id":5,"op":"Tap"})",
       "unknown variant `Tap`, expected one of `undo`, `tap`, `redo` at line 1 column 18"},
      {R"("tap")",
       "invalid type: string \"tap\", expected internally tagged enum Step at line 1 column 5"},
  };
  for (const Case& c : cases) {
    auto r = json::read_tagged(parsed(c.text), "op", ops, "internally tagged enum Step");
    std::string got =
        r.ok() ? std::to_string(r.value().index) + " " + std::to_string(r.value().body.size())
               : r.error().text();
    EXPECT_EQ(got, c.result) << c.text;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(JsonWrite, CompactSortedAndEscaped) {
  nlohmann::json v = {{"zeta", 1},
                      {"alpha", {{"b", nullptr}, {"a", {true, false}}}},
                      {"text", "tab\t quote\" back\\ nl\n bell\x07 del\x7f caf\xc3\xa9 /"},
                      {"neg", -3},
                      {"ends", "\"\b\f\r"},
                      {"big", std::numeric_limits<std::uint64_t>::max()}};
  EXPECT_EQ(json::write(v).value(),
            R"({"alpha":{"a":[true,false],"b":null},"big":18446744073709551615,)"
            R"("ends":"\"\b\f\r","neg":-3,)"
            "\"text\":\"tab\\t quote\\\" back\\\\ nl\\n bell\\u0007 del\x7f caf\xc3\xa9 /\","
            R"("zeta":1})");

  // The ordered type keeps insertion order, so kind stays before id although it sorts after it.
  nlohmann::ordered_json ordered;
  ordered["kind"] = "x";
  ordered["id"] = 1u;
  EXPECT_EQ(json::write(ordered).value(), R"({"kind":"x","id":1})");
}

TEST(JsonWrite, NumbersRoundTripInTheirKind) {
  struct Case {
    double x;
    std::string_view text;
  };
  // A whole double is written with ".0" so that it reads back as a double and not as an integer.
  // The extremes check that the digits are enough to restore the same bits. JSON has no form for
  // NaN or infinity, and both become null.
  const Case cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e20, "1e+20"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write(nlohmann::json(c.x)).value(), c.text);
    // Those written as null read back as null, so only finite numbers can make the round trip.
    if (std::isfinite(c.x)) {
      EXPECT_EQ(parsed(c.text).data, json::Value::Data(c.x)) << c.text;
    }
  }
}

TEST(JsonWrite, RefusesTextThatIsNotUtf8) {
  // The byte 0xFF cannot occur in UTF-8. The fault has no position because the value was built in
  // memory and not read from a text.
  auto r = json::write(nlohmann::json{{"path", "/tmp/\xff"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid UTF-8 in a string");
  // Keys are checked as well: 0xC3 opens a sequence of two bytes and the second is not there.
  EXPECT_FALSE(json::write(nlohmann::json{{"\xc3", 1}}).ok());
}

TEST(JsonNlohmann, ConversionsBothWays) {
  json::Value v = parsed(R"({"b":[1,-2,3.5,"s",null,false],"a":{},"b2":{"k":1,"k":2}})");
  nlohmann::json n = json::to_nlohmann(v);
  // An nlohmann object holds each key once, so of the repeated k the last value stays; the keys
  // also come out sorted.
  EXPECT_EQ(n.dump(), R"({"a":{},"b":[1,-2,3.5,"s",null,false],"b2":{"k":2}})");
  EXPECT_TRUE(n["b"][0].is_number_unsigned());
  EXPECT_TRUE(n["b"][1].is_number_integer());

  json::Value back = json::from_nlohmann(n);
  EXPECT_FALSE(back.position.known());
  // The trees are compared after going back again, because the parsed one had positions and a
  // repeated key that the trip through nlohmann does not keep.
  EXPECT_EQ(json::to_nlohmann(back), n);
  ASSERT_EQ(back.object()->size(), 3u);
  EXPECT_EQ(back.object()->front().key, "a");  // key order

  // Faults of values built in memory have no position.
  bool out = false;
  // In key order the members are a, b and b2, so index 1 is the list under b.
  EXPECT_EQ(json::read(back.object()->at(1).value, out).error().text(),
            "invalid type: sequence, expected a boolean");
}

}  // namespace
