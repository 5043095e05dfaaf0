/*
 * Exercises the Fluent parser, the bundle that resolves messages, and the argument list. Most
 * tests go through Fixture, which parses a source, adds it to a bundle and keeps apart the parse
 * errors, the entries refused as duplicates and the errors of the latest format call. The parser
 * tests show that a fault stays within its own entry. The bundle tests show that formatting still
 * returns text when a value cannot be had, with a placeholder or default variant in its place.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_localization/fluent.hpp>
#include <zun_localization/format.hpp>

#include "test_support.hpp"

namespace zun_localization {
namespace {

using testing::kFsi;
using testing::kPdi;

// A bundle of one source, with NUMBER, DATETIME and the number hook when asked.
struct Fixture {
  // The tag must be one that LanguageIdentifier::parse accepts, since the result is dereferenced
  // unchecked.
  explicit Fixture(std::string_view source, std::string_view tag = "en", bool formatting = true)
      : bundle(*LanguageIdentifier::parse(tag)) {
    if (formatting) install_formatting(bundle);
    ParseResult r = parse_ftl(source);
    parse_errors = r.errors;
    overriding = bundle.add_resource(std::move(r.resource));
  }

  // The message's value (or "msg.attr"'s attribute) formatted; "<missing>" when there is none.
  std::string format(std::string_view key, const FluentArgs* args = nullptr) {
    // Cleared on each call, so has_error and errors speak of the latest format only.
    errors.clear();
    std::size_t dot = key.find('.');
    // With no dot in the key, substr(0, npos) is the whole key.
    const ast::Message* m = bundle.message(key.substr(0, dot));
    if (!m) return "<missing>";
    const ast::Pattern* p = nullptr;
    if (dot == std::string_view::npos) {
      // A message made only of attributes leaves p null here and ends as "<missing>".
      if (m->value) p = &*m->value;
    } else {
      for (const ast::Attribute& a : m->attributes) {
        if (a.id == key.substr(dot + 1)) p = &a.value;
      }
    }
    if (!p) return "<missing>";
    return bundle.format_pattern(*p, args, &errors);
  }

  bool has_error(FluentError::Kind kind) const {
    for (const FluentError& e : errors) {
      if (e.kind == kind) return true;
    }
    return false;
  }

  FluentBundle bundle;
  std::vector<ParseError> parse_errors;
  std::vector<FluentError> overriding;
  std::vector<FluentError> errors;
};

std::string iso(std::string_view s) {
  return std::string(kFsi) + std::string(s) + kPdi;
}

TEST(FluentParser, BrokenEntriesNeverHideTheirNeighbours) {
  struct Case {
    const char* what;
    const char* broken;
  };
  // Each snippet is put between two good entries. The parser has to give up on the snippet and
  // find the start of the next entry, even when a brace, a string or a select was left open.
  const Case cases[] = {
      {"unclosed placeable", "broken = {"},
      {"no value", "broken ="},
      {"line that starts no entry", "= nope"},
      {"term without value", "-term ="},
      {"select without default", "broken = { $n ->\n   [one] x\n}"},
      {"select without variants", "broken = { $n ->\n}"},
      {"two defaults", "broken = { $n ->\n  *[one] x\n  *[other] y\n}"},
      {"lower-case function", "broken = { lower(x) }"},
      {"comment without space", "#bad comment"},
      {"four hashes", "#### heading"},
      {"unterminated string", "broken = { \"open }"},
      {"unknown escape", "broken = { \"\\q\" }"},
      {"short unicode escape", "broken = { \"\\u12\" }"},
      {"positional after named", "broken = { NUMBER(a: 1, 2) }"},
      {"duplicate named argument", "broken = { NUMBER($n, a: 1, a: 2) }"},
      {"named argument with variable value", "broken = { NUMBER($n, a: $m) }"},
      {"message as selector", "broken = { other ->\n  *[x] y\n}"},
      {"message attribute as selector", "broken = { other.attr ->\n  *[x] y\n}"},
      {"term as selector", "broken = { -term ->\n  *[x] y\n}"},
      {"term attribute as placeable", "broken = { -term.attr }"},
      {"closing brace in text", "broken = a } b"},
      {"variant on the selector line", "broken = { $n -> *[x] y }"},
      {"only a broken attribute", "broken =\n    .attr ="},
  };
  for (const Case& c : cases) {
    std::string source = std::string("before = Before\n") + c.broken + "\nafter = After\n";
    Fixture f(source);
    // At least one, since a single broken snippet may cause several errors.
    EXPECT_GE(f.parse_errors.size(), 1u) << c.what;
    EXPECT_EQ(f.format("before"), "Before") << c.what;
    EXPECT_EQ(f.format("after"), "After") << c.what;
    // Nothing of the broken entry may be kept, not even the part of its value that came before the
    // fault.
    EXPECT_EQ(f.bundle.message("broken"), nullptr) << c.what;
  }
}

TEST(FluentParser, ABrokenAttributeIsJunkWhileItsEntryKeepsItsValue) {
  struct Case {
    const char* what;
    const char* entry;
    std::vector<std::string> attributes;  // those that parsed
    const char* error;                    // the broken attribute's own
    std::size_t error_line;
  };
  const Case cases[] = {
      {"no \"=\"", "m = text\n    .dot\n", {}, "E0003", 3},
      {"no value", "m = text\n    .attr =\n", {}, "E0012", 3},
      {"a broken placeable", "m = text\n    .attr = { x\n", {}, "E0003", 4},
      {"after a good one",
       "m = text\n    .good = Good\n    .bad\n    .later = Later\n",
       {"good"},
       "E0003",
       4},
  };
  for (const Case& c : cases) {
    std::string source = std::string("before = Before\n") + c.entry + "after = After\n";
    SCOPED_TRACE(c.what);
    Fixture f(source);
    ASSERT_EQ(f.parse_errors.size(), 1u);
    EXPECT_EQ(f.parse_errors[0].code, c.error);
    EXPECT_EQ(f.parse_errors[0].line, c.error_line);
    const ast::Message* m = f.bundle.message("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(f.format("m"), "text");
    std::vector<std::string> attributes;
    for (const ast::Attribute& a : m->attributes)
      attributes.push_back(a.id);
    EXPECT_EQ(attributes, c.attributes);
    EXPECT_EQ(f.format("before"), "Before");
    EXPECT_EQ(f.format("after"), "After");
  }
  // A term follows the same rule: it loses .gender but still resolves.
  Fixture term("-brand = Zun\n    .gender\nm = { -brand }\n");
  EXPECT_EQ(term.parse_errors.size(), 1u);
  EXPECT_EQ(term.format("m"), "Zun");
}

TEST(FluentParser, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string deep = "before = Before\ndeep = " + std::string(200000, '{') + "\"x\"" +
                     std::string(200000, '}') + "\nafter = After\n";
  Fixture f(deep);
  EXPECT_EQ(f.parse_errors.size(), 1u);
  EXPECT_EQ(f.parse_errors[0].line, 2u);
  EXPECT_EQ(f.format("after"), "After");
  // Fifty levels lie within the limit, and the call at the centre still yields "1".
  std::string calls =
      "ok = " + std::string(50, '{') + "NUMBER(" + "1" + ")" + std::string(50, '}') + "\n";
  Fixture g(calls);
  EXPECT_TRUE(g.parse_errors.empty());
  EXPECT_EQ(g.format("ok"), "1");
}

TEST(FluentParser, ValidSourcesParseWithoutErrors) {
  // Covers forms that a stricter reading might refuse: a bare "#", blanks around call parentheses,
  // a placeable inside a placeable, negative numbers, and a select on a term's attribute, which is
  // allowed although a select on a message's attribute is not.
  const char* source =
      "### Resource comment\n"
      "## Group comment\n"
      "# Comment\n"
      "#\n"
      "simple = Simple\n"
      "-brand = Zun\n"
      "    .gender = neuter\n"
      "ref = { -brand } and { simple }\n"
      "sel = { $n ->\n"
      "    [0] none\n"
      "    [one] one\n"
      "   *[other] many\n"
      "}\n"
      "term-sel = { -brand.gender ->\n"
      "    [neuter] it\n"
      "   *[other] they\n"
      "}\n"
      "call = { NUMBER($n, minimumFractionDigits: 2, style: \"percent\") }\n"
      "call-blank = { NUMBER ( $n ) }\n"
      "nested = { { \"inner\" } }\n"
      "only-attrs =\n"
      "    .title = Title\n"
      "neg = { -5 } { -0.50 }\n";
  Fixture f(source);
  EXPECT_TRUE(f.parse_errors.empty());
  EXPECT_EQ(f.bundle.term("brand")->attributes.size(), 1u);
  // Valid without a value, because it has an attribute.
  EXPECT_FALSE(f.bundle.message("only-attrs")->value.has_value());
}

TEST(FluentParser, PatternsAreDedentedAndTrimmed) {
  struct Case {
    const char* source;
    const char* expected;
  };
  // The indentation shared by the continuation lines is removed and the rest kept: with 4 and 6
  // blanks, "third" keeps 2. Text on the line of the "=" does not count towards it. Blank lines
  // inside stay, CRLF becomes LF, and a lone CR is ordinary text. An escape for a surrogate or for
  // a value above 10FFFF gives U+FFFD.
  const Case cases[] = {
      {"m = Value", "Value"},
      {"m =   spaced   ", "spaced"},
      {"m =\n    Line one\n    line two\n", "Line one\nline two"},
      {"m = First\n    second\n      third\n", "First\nsecond\n  third"},
      {"m =\n  a\n\n\n  b\n", "a\n\n\nb"},
      {"m =\r\n  one\r\n  two\r\n", "one\ntwo"},
      {"m = a\n{ \"b\" }\n", "a\nb"},
      {"m =\n    {\"x\"}\n      y\n", "x\n  y"},
      {"m = tab\there", "tab\there"},
      {"m = lone\rcarriage", "lone\rcarriage"},
      {"m = { \"\\u0041\\\\\\\"\\U01F600\" }", "A\\\"\U0001F600"},
      {"m = { \"\\uD800\" }", "\uFFFD"},
      {"m = { \"\\U110000\" }", "\uFFFD"},
      {"m = Text\n    .attr = A\n", "Text"},
      {"m = { \"{\" }literal braces{ \"}\" }", "{literal braces}"},
  };
  for (const Case& c : cases) {
    Fixture f(c.source, "en", false);
    EXPECT_TRUE(f.parse_errors.empty()) << c.source;
    EXPECT_EQ(f.format("m"), c.expected) << c.source;
  }
}

TEST(FluentParser, InvalidUtf8IsReportedAndReadAsReplacementCharacters) {
  // The literal is split after \xFF because a hex escape takes in all hex digits that follow, and
  // 'b' is one.
  Fixture f(
      "m = a\xFF"
      "b\nn = N\n",
      "en", false);
  ASSERT_EQ(f.parse_errors.size(), 1u);
  EXPECT_EQ(f.format("m"), "a\uFFFDb");
  EXPECT_EQ(f.format("n"), "N");
}

TEST(FluentParser, ErrorsInASourceThatIsNotUtf8PointIntoTheOriginalBytes) {
  struct Case {
    std::string source;
    std::size_t offset;  // of the last syntax error
    std::size_t line;
  };
  // Each bad byte is read as U+FFFD, which takes three bytes in UTF-8, so offsets must be those of
  // the source and not of the converted text. In the first case the brace is at byte 6 of the
  // source but would be at 8 after conversion; in the second the end is at 10 instead of 16.
  const Case cases[] = {
      {"m = a\xFF}\n", 6, 1},                   // the brace after one bad byte
      {"\xFF\xFE\xFD\nm = {\n", 10, 3},         // the end, after three bad bytes
      {"ok = \xC3\xA9\xFF\nm = x }\n", 15, 2},  // a valid two-byte character counts as two
      {"\xFF}", 0, 1},                          // junk that starts at a bad byte
  };
  for (const Case& c : cases) {
    ParseResult r = parse_ftl(c.source);
    // Prints the bytes escaped, as the source is not valid UTF-8.
    SCOPED_TRACE(::testing::PrintToString(c.source));
    // The encoding error comes first, then at least one syntax error; the table describes the
    // last.
    ASSERT_GE(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0].code, "E0000");
    EXPECT_EQ(r.errors.back().offset, c.offset);
    EXPECT_EQ(r.errors.back().line, c.line);
  }
}

TEST(FluentBundle, DuplicateIdsKeepTheFirstDefinition) {
  // Two entries are refused, the second dup and the second -t. The message t shares its name with
  // the term without clashing.
  Fixture f("dup = first\ndup = second\n-t = one\n-t = two\nt = message\nuse = { -t } { t }\n");
  EXPECT_EQ(f.format("dup"), "first");
  EXPECT_EQ(f.format("use"), "one message");  // terms and messages are separate
  EXPECT_EQ(f.overriding.size(), 2u);
}

TEST(FluentBundle, PlaceablesAreIsolatedExceptReferencesLiteralsAndLonePlaceables) {
  // "lone" goes bare because the placeable is the whole pattern, while "two" wraps both of its
  // placeables. "num" is wrapped although it is a literal, unlike the string in "lit".
  Fixture f(
      "-brand = Zun\n"
      "other = Other\n"
      "about = About {$app}\n"
      "lone = {$app}\n"
      "term = { -brand } editor\n"
      "msg = { other } text\n"
      "lit = { \"lit\" } text\n"
      "num = { 5 } items\n"
      "nested = { { $app } } text\n"
      "two = {$app}{$app}\n");
  FluentArgs args;
  args.set("app", FluentValue::string("Zun"));
  EXPECT_EQ(f.format("about", &args), "About " + iso("Zun"));
  EXPECT_EQ(f.format("lone", &args), "Zun");
  EXPECT_EQ(f.format("term", &args), "Zun editor");
  EXPECT_EQ(f.format("msg", &args), "Other text");
  EXPECT_EQ(f.format("lit", &args), "lit text");
  EXPECT_EQ(f.format("num", &args), iso("5") + " items");
  EXPECT_EQ(f.format("nested", &args), iso("Zun") + " text");
  EXPECT_EQ(f.format("two", &args), iso("Zun") + iso("Zun"));
  // Switching isolation off takes effect on the same bundle, with no new parse.
  f.bundle.set_use_isolating(false);
  EXPECT_EQ(f.format("about", &args), "About Zun");
}

TEST(FluentBundle, SelectChoosesByPluralRulesAndExactKeys) {
  const char* source =
      "cardinal = { $n ->\n"
      "    [0] zero exactly\n"
      "    [zero] zero\n"
      "    [one] one\n"
      "    [two] two\n"
      "    [few] few\n"
      "    [many] many\n"
      "   *[other] other\n"
      "}\n"
      "ordinal = { NUMBER($n, type: \"ordinal\") ->\n"
      "    [one] st\n"
      "    [two] nd\n"
      "    [few] rd\n"
      "   *[other] th\n"
      "}\n"
      "shown = { NUMBER($n, minimumFractionDigits: 1) ->\n"
      "    [one] one\n"
      "   *[other] other\n"
      "}\n"
      "whole = { NUMBER($n, maximumFractionDigits: 0) ->\n"
      "    [one] file\n"
      "   *[other] files\n"
      "}\n"
      "significant = { NUMBER($n, maximumSignificantDigits: 1) ->\n"
      "    [one] one\n"
      "   *[other] other\n"
      "}\n"
      "percent = { NUMBER($n, style: \"percent\") ->\n"
      "    [one] one\n"
      "   *[other] other\n"
      "}\n"
      "text = { $s ->\n"
      "    [one] the word one\n"
      "    [a-b] dashed\n"
      "   *[other] fallback\n"
      "}\n"
      "missing = { $absent ->\n"
      "    [one] one\n"
      "   *[other] default\n"
      "}\n";
  struct Case {
    const char* tag;
    const char* message;
    double n;
    const char* expected;
  };
  // In Arabic 2, 3 and 11 reach the two, few and many variants, and French counts 1.5 as one. With
  // maximumFractionDigits 0, 1.4 is written "1", hence "file", and 1.6 is written "2", hence
  // "files". By default 1.0001 is rounded to "1", but 1.001 keeps its third digit and is other.
  const Case cases[] = {
      {"en", "cardinal", 0, "zero exactly"},  // the number key wins over the category
      {"en", "cardinal", 1, "one"},
      {"en", "cardinal", 2, "other"},
      {"en", "cardinal", 1.5, "other"},
      {"ar", "cardinal", 2, "two"},
      {"ar", "cardinal", 3, "few"},
      {"ar", "cardinal", 11, "many"},
      {"ar", "cardinal", 100, "other"},
      {"fr", "cardinal", 1.5, "one"},
      {"en", "ordinal", 1, "st"},
      {"en", "ordinal", 2, "nd"},
      {"en", "ordinal", 3, "rd"},
      {"en", "ordinal", 11, "th"},
      {"en", "ordinal", 22, "nd"},
      {"en", "shown", 1, "other"},  // "1.0" is not "one" in English
      // The category comes from the digits the options leave: rounded as they are written.
      {"en", "whole", 1.4, "file"},
      {"en", "whole", 1.6, "files"},
      {"en", "whole", 0.5, "files"},  // half to even: 0
      {"en", "significant", 1.2, "one"},
      {"en", "cardinal", 1.0001, "one"},  // at most three fraction digits by default
      {"en", "cardinal", 1.001, "other"},
      // Plural rules see the number, not the percentage it is written as.
      {"en", "percent", 1, "one"},
  };
  for (const Case& c : cases) {
    // A fixture per case, since the bundle's language decides the plural rules.
    Fixture f(source, c.tag);
    FluentArgs args;
    args.set("n", c.n);
    EXPECT_EQ(f.format(c.message, &args), c.expected) << c.tag << " " << c.message << " " << c.n;
  }
  Fixture f(source);
  // Strings match variant keys by spelling: "one" picks [one] as a word, with no plural rule
  // involved.
  for (auto [s, expected] :
       {std::pair{"one", "the word one"}, {"a-b", "dashed"}, {"x", "fallback"}}) {
    FluentArgs args;
    args.set("s", FluentValue::string(s));
    EXPECT_EQ(f.format("text", &args), expected);
  }
  // An absent selector takes the default variant, and the missing variable is still recorded.
  EXPECT_EQ(f.format("missing"), "default");
  EXPECT_TRUE(f.has_error(FluentError::Kind::Reference));
}

TEST(FluentBundle, MissingValuesWritePlaceholdersAndRecordErrors) {
  Fixture f(
      "var = Hello {$name}!\n"
      "fn = { UNKNOWN($x) } here\n"
      "msg = { nope } and { nope.attr }\n"
      "term = { -nope } here\n"
      "attr = { ok.missing }\n"
      "ok = fine\n"
      "attrs-only =\n"
      "    .a = A\n"
      "novalue = { attrs-only }\n"
      "attr-ref = { attrs-only.a }\n"
      "failed = { NUMBER(\"abc\") }\n"
      "no-arg = { NUMBER() }\n");
  struct Case {
    const char* message;
    const char* expected;
    FluentError::Kind kind;
  };
  // Each placeholder names what was asked for. Functions are shown without their arguments, so {
  // UNKNOWN($x) } becomes {UNKNOWN()}. "attrs-only" exists but has no value, which is NoValue and
  // not Reference.
  const Case cases[] = {
      {"var", "Hello {$name}!", FluentError::Kind::Reference},
      {"fn", "{UNKNOWN()} here", FluentError::Kind::UnknownFunction},
      {"msg", "{nope} and {nope.attr}", FluentError::Kind::Reference},
      {"term", "{-nope} here", FluentError::Kind::Reference},
      {"attr", "{ok.missing}", FluentError::Kind::Reference},
      {"novalue", "{attrs-only}", FluentError::Kind::NoValue},
      {"failed", "{NUMBER()}", FluentError::Kind::FunctionFailed},
      {"no-arg", "{NUMBER()}", FluentError::Kind::FunctionFailed},
  };
  // Keeps isolation marks out of the results, so the expected texts need none.
  f.bundle.set_use_isolating(false);
  for (const Case& c : cases) {
    EXPECT_EQ(f.format(c.message), c.expected) << c.message;
    EXPECT_TRUE(f.has_error(c.kind)) << c.message;
  }
  EXPECT_EQ(f.format("attr-ref"), "A");
  // format cleared the earlier failures, so this speaks of "attr-ref" alone.
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(f.format("attrs-only.a"), "A");
}

TEST(FluentBundle, TermsSeeOnlyTheirOwnArguments) {
  Fixture f(
      "-brand = { $case ->\n"
      "    [gen] Zun's\n"
      "   *[nom] Zun\n"
      "}\n"
      "-uses-var = [{ $outer }]\n"
      "-nested = { -brand(case: \"gen\") } and { -brand }\n"
      "plain = { -brand }\n"
      "gen = { -brand(case: \"gen\") }\n"
      "hidden = { -uses-var }\n"
      "nested = { -nested }\n");
  f.bundle.set_use_isolating(false);
  FluentArgs args;
  // Both names also occur inside the terms, yet neither value may get in: "plain" still takes the
  // default [nom], and "hidden" shows {$outer}.
  args.set("case", FluentValue::string("gen"));
  args.set("outer", FluentValue::string("visible?"));
  EXPECT_EQ(f.format("plain", &args), "Zun");
  EXPECT_EQ(f.format("gen", &args), "Zun's");
  EXPECT_EQ(f.format("hidden", &args), "[{$outer}]");
  EXPECT_TRUE(f.errors.empty());  // a term's missing parameter is no error
  // Inside -nested the first call passes case itself; the second gets nothing, not even from its
  // neighbour.
  EXPECT_EQ(f.format("nested", &args), "Zun's and Zun");
}

TEST(FluentBundle, CyclesAndExponentialExpansionStopWithAnError) {
  // Each level repeats the one below ten times, so lol9 would grow to 10^9 copies of "lol" if
  // nothing stopped it.
  std::string laughs = "lol0 = lol\n";
  for (int i = 1; i <= 9; ++i) {
    laughs += "lol" + std::to_string(i) + " =";
    for (int k = 0; k < 10; ++k)
      laughs += " {lol" + std::to_string(i - 1) + "}";
    laughs += "\n";
  }
  laughs +=
      "self = a { self } b\n"
      "ping = { pong }\n"
      "pong = { ping }\n"
      "-t = { -t }\n"
      "term = { -t }\n"
      "attr = x\n"
      "    .a = { attr.a }\n"
      "ok = { lol1 }\n";
  Fixture f(laughs);
  f.bundle.set_use_isolating(false);
  std::string out = f.format("lol9");
  EXPECT_TRUE(f.has_error(FluentError::Kind::TooManyPlaceables));
  // Recording the error is not enough: the output has to stay small too, which shows that
  // expansion really stopped.
  EXPECT_LT(out.size(), 1000u);
  // The placeholder stands where the message meets itself again, and the text around it survives.
  EXPECT_EQ(f.format("self"), "a {self} b");
  EXPECT_TRUE(f.has_error(FluentError::Kind::Cyclic));
  // The circle runs ping, pong, ping, so the placeholder names ping, the message that would be
  // entered a second time.
  EXPECT_EQ(f.format("ping"), "{ping}");
  EXPECT_TRUE(f.has_error(FluentError::Kind::Cyclic));
  EXPECT_EQ(f.format("term"), "{-t}");
  EXPECT_EQ(f.format("attr.a"), "{attr.a}");
  // Ten placeables are within the bound; the same message twice is no cycle.
  EXPECT_EQ(f.format("ok"), "lol lol lol lol lol lol lol lol lol lol");
  EXPECT_TRUE(f.errors.empty());
}

TEST(FluentBundle, AMessageExpandsAtMostAHundredPlaceables) {
  // Tests both sides of the limit: the hundredth placeable is still expanded, the next one is not.
  for (int count : {100, 101}) {
    std::string source = "m =";
    for (int i = 0; i < count; ++i)
      source += " {\"x\"}";
    Fixture f(source + "\n");
    std::string out = f.format("m");
    if (count == 100) {
      EXPECT_TRUE(f.errors.empty());
      // 100 letters and 99 blanks; the blank before the first placeable is trimmed as leading
      // space.
      EXPECT_EQ(out.size(), 199u) << "a hundred x and the blanks between";
    } else {
      ASSERT_EQ(f.errors.size(), 1u);
      EXPECT_EQ(f.errors[0].kind, FluentError::Kind::TooManyPlaceables);
      EXPECT_EQ(f.errors[0].message, "too many placeables expanded (at most 100)");
      // 100 letters and 100 blanks, as the blank before the 101st placeable was already written.
      EXPECT_EQ(out.size(), 200u) << "stopped before the 101st";
    }
  }
}

TEST(FluentBundle, FunctionsReceivePositionalAndNamedArguments) {
  Fixture f(
      "call = { ECHO($a, \"lit\", 3, other, -t, opt: \"x\", n: 2.50) }\n"
      "other = O\n"
      "-t = T\n");
  std::string seen;
  // Message and term references arrive as already resolved strings, "O" and "T", and positional
  // values keep the order of the call.
  f.bundle.add_function("ECHO", [&seen](std::span<const FluentValue> pos, const FluentArgs& named) {
    for (const FluentValue& v : pos) {
      if (v.is_string()) seen += std::string(v.string_view()) + ",";
      if (v.is_number()) seen += std::to_string(static_cast<int>(v.number().value)) + ",";
    }
    seen += std::string(named.get("opt")->string_view());
    // 2.50 was written with two fraction digits, and the literal carries that as its minimum,
    // hence the final 2 in seen.
    seen += std::to_string(*named.get("n")->number().options.minimum_fraction_digits);
    return FluentValue::string("done");
  });
  FluentArgs args;
  args.set("a", FluentValue::string("A"));
  EXPECT_EQ(f.format("call", &args), "done");
  EXPECT_EQ(seen, "A,lit,3,O,T,x2");
  // A name already taken is refused, which add_function reports by returning false.
  EXPECT_FALSE(f.bundle.add_function("ECHO", nullptr));
}

TEST(FluentArgs, LaterValuesReplaceEarlierOnesAndManyArgumentsSpill) {
  FluentArgs args;
  args.set("a", FluentValue::string("1"));
  args.set("a", FluentValue::string("2"));
  EXPECT_EQ(args.size(), 1u);
  EXPECT_EQ(args.get("a")->string_view(), "2");
  // Ten new names make eleven in all; "a", stored first, must survive the growth.
  for (int i = 0; i < 10; ++i)
    args.set("k" + std::to_string(i), static_cast<double>(i));
  EXPECT_EQ(args.size(), 11u);
  EXPECT_EQ(args.get("a")->string_view(), "2");
  EXPECT_EQ(args.get("k9")->number().value, 9);
  // Replacing a value has to work after the growth as well.
  args.set("k3", FluentValue::string("three"));
  EXPECT_EQ(args.get("k3")->string_view(), "three");
  EXPECT_EQ(args.get("nope"), nullptr);
}

}  // namespace
}  // namespace zun_localization
