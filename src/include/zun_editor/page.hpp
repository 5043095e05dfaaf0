#pragma once

// The page's start-up script: the packaged page script wrapped in a function that is called at
// once with the page's configuration,
//
//   ((config) => {
//   <workspace.js>
//   })({"css":...,"dark":...,"examples":[...],"icons":...,"labels":{...},"web":true})
//
// The configuration (compact JSON, members in byte order of their names) carries the packaged
// style sheet and icon table, the three example documents, the localized labels of the editor's
// catalog, whether the appearance is dark, and that the page runs inside the native editor. It is
// built afresh, from the packaged files, every time the page starts.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/result.hpp>

namespace zun_editor {

// The keys of the editor's catalog, in catalog order: the members of "labels".
inline constexpr std::array<std::string_view, 123> kLabelKeys = {
    "app_title",
    "file_menu",
    "edit_menu",
    "view_menu",
    "new_doc",
    "open",
    "save",
    "save_as",
    "save_all",
    "close",
    "close_all",
    "duplicate_doc",
    "reopen",
    "recent",
    "clear_recent",
    "restore",
    "examples",
    "outline",
    "no_outline",
    "workspace",
    "documents",
    "sidebar",
    "editor",
    "untitled",
    "copy_name",
    "unsaved",
    "saved",
    "cancel",
    "discard",
    "confirm_close",
    "confirm_revert",
    "open_error",
    "save_error",
    "save_limit",
    "conflict",
    "restore_error",
    "recovered",
    "unavailable",
    "file_actions",
    "undo",
    "redo",
    "find",
    "replace",
    "replace_all",
    "previous",
    "next",
    "match_case",
    "whole_word",
    "regex",
    "invalid",
    "matches",
    "go_to",
    "go",
    "add_cursor",
    "single_cursor",
    "duplicate_line",
    "toggle_comment",
    "select_all",
    "indent",
    "outdent",
    "bold",
    "italic",
    "link",
    "heading",
    "code",
    "settings",
    "appearance",
    "system",
    "zunlight",
    "midnight",
    "sepia",
    "forest",
    "font_size",
    "font",
    "mono",
    "sans",
    "serif",
    "wrap",
    "numbers",
    "spelling",
    "spell_hint",
    "tab_size",
    "syntax",
    "highlights",
    "highlight_help",
    "highlight_color",
    "keyword",
    "string_color",
    "reset",
    "focus",
    "exit_focus",
    "line",
    "column",
    "words",
    "characters",
    "cursors",
    "selection",
    "line_ending",
    "encoding",
    "utf8",
    "bom",
    "lf",
    "crlf",
    "cr",
    "plain",
    "markdown",
    "rust",
    "javascript",
    "typescript",
    "html",
    "css",
    "python",
    "json",
    "sql",
    "yaml",
    "xml",
    "go_lang",
    "java",
    "cpp",
    "source_files",
    "file_name",
    "download",
    "download_started",
};

// The packaged files the page is built from.
inline constexpr std::string_view kPageScript = "workspace.js";
inline constexpr std::string_view kPageStyle = "workspace.css";
inline constexpr std::string_view kPageIcons = "icons.json";

// The example documents: (display name, packaged file), in the order the page lists them.
struct PageExample {
  std::string_view name;
  std::string_view file;
};
inline constexpr std::array<PageExample, 3> kPageExamples = {
    PageExample{"Blue Hour.md", "field_notes.md"},
    PageExample{"tide.rs", "tide.rs"},
    PageExample{"shots.json", "shots.json"},
};

// One JSON member per catalog key with its text in the current locale: a snapshot of the locale
// at the time of the call.
nlohmann::json page_labels();

// The desktop's cursor blink for the page's editor, as the configuration's "cursor" member:
// {"blink": whether the cursor blinks, "time": one blink in milliseconds, "timeout": seconds
// without input after which it stops blinking}.
nlohmann::json cursor_config();

// A packaged page file as text: from the registered resource bundle ("/zun/assets/<name>") when
// it holds the file, else from the asset roots (zun_spec::assets::map_asset). Fails with
// "packaged editor resource <name> not found" when neither has it, and with "text resource
// <name> is not valid UTF-8 after <n> bytes" when it is not UTF-8.
zun::Result<std::string, std::string> read_packaged_text(std::string_view name);

// The packaged files the start-up script is built from, read on any thread (the editor reads
// them on the blocking pool: the script alone is a megabyte). Fails with the first failure of
// reading one, or with "icon paths: <reader's error>" when icons.json is not one JSON value.
struct PageFiles {
  std::string css;
  zun::json::Value icons;
  std::vector<std::string> examples;  // the texts of kPageExamples, in their order
  std::string script;
};
zun::Result<PageFiles, std::string> read_page_files();

// The start-up script around the page files, UI thread (it reads the locale and the appearance).
zun::Result<std::string, std::string> page_startup_script(const PageFiles& files);

}  // namespace zun_editor
