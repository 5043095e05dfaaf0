#pragma once

// The editor program's entry.

#include <filesystem>
#include <optional>

namespace zun_editor {

// Where an installed program finds its bundle of packaged page files, relative to the directory
// of the executable.
inline constexpr const char* kInstalledBundle = "../share/zun-editor/zun-editor.gresource";

// The bundle an installed program registers when ZUN_GRESOURCE names none: kInstalledBundle
// beside the executable's directory, when that is a regular file.
std::optional<std::filesystem::path> installed_bundle();

// Sets ZUN_APP_ID to the program's own application id (the GTK application's default, which the
// installed desktop file is named for) when it is unset or empty, so that the launcher entry,
// which falls back to an id of its own, names the installed desktop file.
void adopt_application_id();

// Adopts the application id, points ZUN_GRESOURCE at the installed bundle unless it is set, builds
// the editor's descriptor and runs the framework's start routine with it; answers the GTK
// application's exit status once it has ended. A program run from its build tree has no installed
// bundle and reads the page files beside it.
int main();

}  // namespace zun_editor
