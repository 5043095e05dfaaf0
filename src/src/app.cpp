// The editor's application descriptor and title.

#include <cstdlib>
#include <optional>

#include <zun/text.hpp>
#include <zun_editor/app.hpp>
#include <zun_localization_ui/lib.hpp>

namespace zun_editor {

namespace {

// An unset, empty or invalid UTF-8 value counts as no version, and app_descriptor then falls back
// to kAppVersion.
std::optional<std::string> version_from_env() {
  const char* value = std::getenv("ZUN_APP_VERSION");
  if (value == nullptr || *value == '\0' || !zun::utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

// The text comes from the installed catalogs, so a call made before run_app has installed them
// cannot find the editor's own translation.
std::string app_title() {
  return zun_localization_ui::lookup_tracked(zun_localization_ui::text("app_title"));
}

zun_spec::AppDescriptor app_descriptor() {
  zun_spec::AppDescriptor descriptor;
  descriptor.source_locale = kSourceLocale;
  for (const zun_localization::Catalog& catalog : editor_catalogs())
    descriptor.catalogs.push_back(zun_spec::AppCatalog{catalog.tag, catalog.source});
  // Stores the function, not its result: run_app calls it once the catalogs listed above are
  // installed.
  descriptor.title = &app_title;
  descriptor.default_size = kDefaultWindowSize;
  descriptor.min_size = kMinimumWindowSize;
  descriptor.version = version_from_env().value_or(std::string(kAppVersion));
  return descriptor;
}

}  // namespace zun_editor
