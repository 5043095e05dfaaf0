// The editor program's entry.

#include <cstdlib>
#include <string>
#include <system_error>

#include <zun_editor/app.hpp>
#include <zun_editor/launch.hpp>
#include <zun_editor/main.hpp>
#include <zun_spec/assets.hpp>
#include <zun_toolkit_gtk/application.hpp>

namespace zun_editor {

std::optional<std::filesystem::path> installed_bundle() {
  std::optional<std::filesystem::path> dir = zun_spec::assets::executable_dir();
  if (!dir) return std::nullopt;
  // Folds any ".." in the joined path by text alone, without consulting the file system.
  std::filesystem::path bundle = (*dir / kInstalledBundle).lexically_normal();
  std::error_code ec;
  // With the error code a failed lookup does not throw; it counts as no bundle.
  if (!std::filesystem::is_regular_file(bundle, ec)) return std::nullopt;
  return bundle;
}

void adopt_application_id() {
  const char* id = std::getenv("ZUN_APP_ID");
  // An empty ID is treated like an unset one; any other value is kept.
  if (id == nullptr || id[0] == '\0')
    ::setenv("ZUN_APP_ID", std::string(zun_toolkit_gtk::kDefaultApplicationId).c_str(), 1);
}

int main() {
  adopt_application_id();
  // Both variables are settled before run_app starts the toolkit. Unlike the application ID, a
  // bundle variable that is set but empty is left as it is.
  if (std::getenv("ZUN_GRESOURCE") == nullptr) {
    if (std::optional<std::filesystem::path> bundle = installed_bundle())
      ::setenv("ZUN_GRESOURCE", bundle->c_str(), 0);
  }
  return run_app(app_descriptor());
}

}  // namespace zun_editor
