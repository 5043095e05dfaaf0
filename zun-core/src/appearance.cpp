#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core {
namespace {

inline constexpr std::uint8_t kUnknown = 2;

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
  tree::ThreadState* ts = tree::thread_state_try();
  if (ts && ts->ambient.rtl != kUnknown) return ts->ambient.rtl == 1;
  bool rtl = false;
  if (const char* v = std::getenv("ZUN_LOCALE"); v && zun::utf8::is_valid(v))
    rtl = is_rtl_language(v);
  if (ts) ts->ambient.rtl = rtl ? 1 : 0;
  return rtl;
}

void set_rtl_cached(bool rtl) {
  if (tree::ThreadState* ts = tree::thread_state_try()) ts->ambient.rtl = rtl ? 1 : 0;
}

bool is_rtl() {
  return locale_is_rtl_cached();
}

bool reduced_motion() {
  static const bool kOverride = env_is_one("ZUN_TEST_FAST") || env_is_one("ZUN_REDUCE_MOTION");
  if (kOverride) return true;
  tree::ThreadState* ts = tree::thread_state_try();
  return ts && ts->ambient.reduced_motion;
}

void refresh_reduced_motion() {
  if (std::optional<bool> reduce = tree::prefers_reduced_motion())
    tree::thread_state().ambient.reduced_motion = *reduce;
}

bool is_dark_cached() {
  tree::ThreadState* ts = tree::thread_state_try();
  return ts && ts->ambient.dark;
}

void refresh_appearance() {
  if (std::optional<bool> dark = tree::is_dark_tolerant())
    tree::thread_state().ambient.dark = *dark;
  refresh_reduced_motion();
}

std::optional<zun_spec::animation::AnimationTiming> current_transition() {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return std::nullopt;
  return ts->ambient.current_transition;
}

void request_undo_redo(std::uint8_t request) {
  std::optional<zun_reactive::Signal<std::uint8_t>> signal =
      tree::thread_state().ambient.undo_redo_request;
  if (signal) signal->set(request);
}

void post_window_request(std::uint8_t request) {
  std::optional<zun_reactive::Signal<std::uint8_t>> signal =
      tree::thread_state().ambient.window_request;
  if (signal) signal->set(request);
}

}  // namespace zun_core
