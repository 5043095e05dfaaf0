// Counts the heap allocations of message lookups: the global operator new and ICU's allocator
// are replaced by counting ones for this test binary.

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uclean.h>

#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>

namespace {

// Per thread, so allocations made by other threads never enter a count.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_bytes = 0;

// Runs inside operator new, so it must not allocate anything itself.
void note(std::size_t n) {
  if (t_counting) {
    ++t_allocations;
    t_bytes += n;
  }
}

// Takes memory straight from malloc, so an ICU request is counted once and not again through
// operator new.
void* icu_alloc(const void*, size_t n) {
  note(n);
  return std::malloc(n);
}
void* icu_realloc(const void*, void* p, size_t n) {
  // A resize counts as one more allocation of the full new size, not of the difference.
  note(n);
  return std::realloc(p, n);
}
void icu_free(const void*, void* p) {
  std::free(p);
}

// Before any ICU call: the hook is refused once ICU has allocated.
const bool kIcuCounted = [] {
  UErrorCode status = U_ZERO_ERROR;
  u_setMemoryFunctions(nullptr, &icu_alloc, &icu_realloc, &icu_free, &status);
  return U_SUCCESS(status);
}();

// A global target gives the probe's text a lasting destination; 100 characters do not fit a
// string's inline buffer, so exactly one allocation is expected.
std::string g_sink;

struct Counted {
  std::size_t allocations;
  std::size_t bytes;
};

template <class F>
Counted count(F&& f) {
  t_allocations = 0;
  t_bytes = 0;
  t_counting = true;
  f();
  t_counting = false;
  return {t_allocations, t_bytes};
}

}  // namespace

void* operator new(std::size_t n) {
  note(n);
  // malloc(0) may return null, which would be mistaken for exhausted memory, while operator new
  // must return a non-null pointer.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Has to be replaced along with operator new, since the memory comes from malloc.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace zun_localization {
namespace {

TEST(FormatAllocations, AMessageWithTwoPlaceablesAllocatesOnlyItsResult) {
  ASSERT_TRUE(kIcuCounted);
  // The counter sees a plain allocation.
  Counted probe = count([] { g_sink.assign(100, 'x'); });
  ASSERT_EQ(probe.allocations, 1u);
  const Catalog app[] = {{"en", "greeting = Hello {$name}, welcome to {$place}!\n"}};
  set_app_catalogs("en", app);
  const std::vector<MessageArg> args = {
      {"name", std::string("Ada Lovelace, the first programmer")},
      {"place", std::string("the workshop of the Analytical Engine")},
  };
  // The first lookup may build per-thread state and grow the spare buffers, so only the second one
  // is counted.
  const std::string warm = tr_args("en", "greeting", args);
  std::string out;
  Counted c = count([&] { out = tr_args("en", "greeting", args); });
  EXPECT_EQ(out, warm);
  EXPECT_EQ(c.allocations, 1u);
  // The extra byte is the terminating null. The bound fails if the result is allocated larger than
  // its text.
  EXPECT_LE(c.bytes, out.size() + 1);

  // tr of a core message: the locale read and the lookup cost nothing beyond the result.
  std::string core = tr("zun_color_shade");
  c = count([&] { core = tr("zun_color_shade"); });
  // At 25 characters the text is too long for the inline buffer of the common standard libraries,
  // so one allocation is the least possible.
  EXPECT_EQ(core, "Saturation and brightness");
  EXPECT_EQ(c.allocations, 1u);
  EXPECT_LE(c.bytes, core.size() + 1);
}

TEST(FormatAllocations, FormattingIntoAReservedBufferAllocatesNothing) {
  FluentBundle bundle(*LanguageIdentifier::parse("en"));
  ParseResult r = parse_ftl("m = { -brand }: {$a} and {$b} ({ other })\n-brand = Zun\nother = x\n");
  (void)bundle.add_resource(std::move(r.resource));
  FluentArgs args;
  // Borrowed values only refer to their text; string literals outlive them.
  args.set("a", FluentValue::borrowed("first argument text"));
  args.set("b", FluentValue::borrowed("second argument text"));
  const ast::Pattern& p = *bundle.message("m")->value;
  std::string out;
  // Reserved beyond the length of the output, so that appending never has to grow the string.
  out.reserve(256);
  Counted c = count([&] { bundle.format_pattern(p, &args, out); });
  EXPECT_EQ(c.allocations, 0u);
  // Only the variables are wrapped in isolation marks; the term and the message reference are
  // written bare.
  EXPECT_EQ(out, "Zun: \u2068first argument text\u2069 and \u2068second argument text\u2069 (x)");
}

}  // namespace
}  // namespace zun_localization
