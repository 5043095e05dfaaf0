#pragma once

// The standard dialogs as awaitable tasks: choose a file to open, choose several, ask for a text,
// save bytes to a file the user chooses. Each is a zun::Task over one presentation
// (zun_core::present): it does nothing until first polled, then presents its request and is
// ready with the result once the presentation is answered. Dismissals and answers of an
// unexpected shape give no result; the dialogs never fail.
//
// Saving goes through a prepared copy: the bytes are written to a private temporary directory
// first, the save chooser is shown, and the copy then replaces the chosen file atomically.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/present.hpp>
#include <zun_reactive/task.hpp>

namespace zun_pieces::dialogs {

using FileFilter = zun_core::present::FileFilter;

struct OpenRequest {
  std::string title;
  std::vector<FileFilter> filters;  // in display order
};

struct SaveRequest {
  std::string title;
  std::string suggested_name;
  std::vector<FileFilter> filters;
  std::vector<std::uint8_t> contents;
};

// The default open request: titled with the localized "zun_open", no filters.
OpenRequest open_dialog_request();

// The chosen file (a path or "file://" URI text), none when nothing was chosen.
zun::Task<std::optional<std::string>> open_file(OpenRequest request);
// The chosen files, empty when nothing was chosen.
zun::Task<std::vector<std::string>> open_files(OpenRequest request);
// Presents the caller's request (a text prompt); the text answered, none otherwise.
zun::Task<std::optional<std::string>> prompt(zun_core::present::PresentSpec spec);

// Saves the contents where the user chooses; the chooser's answer naming the saved file, none
// when nothing was saved (also when the prepared copy could not be written: no chooser is shown
// then).
//
// The copy lives in a new directory "zun-save-XXXXXX" (mode 0700) of the framework's temporary
// directory, as "zun-save-{pid}-{cleaned name}" (mode 0600, created exclusively). A chosen local
// file is replaced through a temporary file created in its directory, synced and renamed over it
// (a symbolic link there is followed to the file it names); an existing file keeps its mode and,
// as far as the user may keep them, its owner, group and extended attributes; a new one gets 0666
// less the umask. When that fails the chosen file is left untouched, and the answer
// still names it. The copy and its directory are removed on every way out, also when the task is
// destroyed while the chooser is open, unless the chooser answered the copy's own path (or a link
// or another spelling that reaches it): then the saved contents stay there.
zun::Task<std::optional<std::string>> save_via_dialog(SaveRequest request);

// The suggested name as a file name: ASCII letters and digits, non-ASCII letters and numbers,
// "-", "." and "_" stay, every other character becomes "_"; "untitled" for an empty name.
std::string sanitize_file_name(std::string_view name);

// Whether two paths name the same place component by component: repeated separators and "."
// components make no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zun_pieces::dialogs
