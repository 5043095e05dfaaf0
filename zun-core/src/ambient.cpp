#include <cstdint>
#include <cstdlib>

#include <zun/text.hpp>
#include <zun_core/ambient.hpp>

namespace zun_core {

namespace {

enum class RtlFlag : std::uint8_t { kUnset, kFalse, kTrue };

// Trivially destructible, so it stays readable during thread exit.
thread_local RtlFlag t_rtl = RtlFlag::kUnset;

}  // namespace

bool is_rtl_language(std::string_view locale) {
  std::string_view primary = locale.substr(0, locale.find_first_of("_-"));
  if (primary.size() != 2) return false;
  char code[2];
  for (int i = 0; i < 2; ++i) {
    char c = primary[static_cast<std::size_t>(i)];
    code[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr std::string_view kRtl[] = {"ar", "he", "iw", "fa", "ur", "ps",
                                              "sd", "ug", "yi", "dv", "ku"};
  std::string_view lowered(code, 2);
  for (std::string_view l : kRtl) {
    if (l == lowered) return true;
  }
  return false;
}

void set_rtl_cached(bool rtl) {
  t_rtl = rtl ? RtlFlag::kTrue : RtlFlag::kFalse;
}

bool locale_is_rtl_cached() {
  if (t_rtl == RtlFlag::kUnset) {
    const char* env = std::getenv("ZUN_LOCALE");
    set_rtl_cached(env != nullptr && zun::utf8::is_valid(env) && is_rtl_language(env));
  }
  return t_rtl == RtlFlag::kTrue;
}

bool is_rtl() {
  return locale_is_rtl_cached();
}

}  // namespace zun_core
