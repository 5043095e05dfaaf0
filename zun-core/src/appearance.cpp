#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <zun/text.hpp>
#include <zun_core/appearance.hpp>

#include "thread_slot.hpp"

namespace zun_core {
namespace {

inline constexpr std::uint8_t kUnknown = 2;

struct Appearance {
  std::uint8_t rtl_flag = kUnknown;  // 0 left to right, 1 right to left, 2 not yet known
  bool reduced_motion_flag = false;  // the backend's last answer
  std::optional<zun_spec::animation::AnimationTiming> current_transition;
};

using Slot = detail::ThreadSlot<Appearance>;

bool env_is_one(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

}  // namespace

bool is_rtl_language(std::string_view locale) {
  std::string_view primary = locale.substr(0, locale.find_first_of("_-"));
  if (primary.size() != 2) return false;
  char code[2];
  for (int i = 0; i < 2; ++i) {
    char c = primary[static_cast<std::size_t>(i)];
    code[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr std::string_view kRtl[] = {"ar", "he", "iw", "fa", "ur", "ps",
                                              "sd", "ug", "yi", "dv", "ku"};
  for (std::string_view rtl : kRtl) {
    if (rtl == std::string_view(code, 2)) return true;
  }
  return false;
}

bool locale_is_rtl_cached() {
  Appearance* a = Slot::get();
  if (a && a->rtl_flag != kUnknown) return a->rtl_flag == 1;
  bool rtl = false;
  if (const char* v = std::getenv("ZUN_LOCALE"); v && zun::utf8::is_valid(v))
    rtl = is_rtl_language(v);
  if (a) a->rtl_flag = rtl ? 1 : 0;
  return rtl;
}

void set_rtl_cached(bool rtl) {
  if (Appearance* a = Slot::get()) a->rtl_flag = rtl ? 1 : 0;
}

bool is_rtl() {
  return locale_is_rtl_cached();
}

bool reduced_motion() {
  static const bool kOverride = env_is_one("ZUN_TEST_FAST") || env_is_one("ZUN_REDUCE_MOTION");
  if (kOverride) return true;
  Appearance* a = Slot::get();
  return a && a->reduced_motion_flag;
}

std::optional<zun_spec::animation::AnimationTiming> current_transition() {
  Appearance* a = Slot::get();
  if (!a) return std::nullopt;
  return a->current_transition;
}

}  // namespace zun_core
