#pragma once

// The editor's application descriptor: what it tells the framework before it starts. Its
// messages are in two catalogs compiled into the program, English (the source locale) and French,
// holding the same 123 messages in the same order (page_labels lists the keys).

#include <span>
#include <string>
#include <string_view>

#include <zun_localization/catalog.hpp>
#include <zun_spec/app_descriptor.hpp>

namespace zun_editor {

inline constexpr std::string_view kAppVersion = "0.1.1";
inline constexpr std::string_view kSourceLocale = "en";
inline constexpr zun_spec::WindowSize kDefaultWindowSize{1136.0, 756.0};
inline constexpr zun_spec::WindowSize kMinimumWindowSize{320.0, 400.0};

// The editor's catalogs: ("en", English), ("fr", French).
std::span<const zun_localization::Catalog> editor_catalogs();

// The text of "app_title" in the current locale (a tracked read of the locale).
std::string app_title();

// The framework's default descriptor with the editor's source locale, catalogs, title function,
// window sizes and version: ZUN_APP_VERSION when it is set, valid UTF-8 and not empty, else
// kAppVersion.
zun_spec::AppDescriptor app_descriptor();

}  // namespace zun_editor
