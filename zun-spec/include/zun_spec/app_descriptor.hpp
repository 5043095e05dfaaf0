#pragma once

// The application descriptor: what an application tells the framework about itself before it
// starts (its name, version, catalogs, window sizes). An application's builder starts from the
// framework's defaults, a value-initialised AppDescriptor, and replaces what it needs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun_spec {

// A size in logical pixels.
struct WindowSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// One message catalog compiled into the program: a language tag and its Fluent source.
struct AppCatalog {
  std::string_view locale;
  std::string_view source;
  friend bool operator==(const AppCatalog&, const AppCatalog&) = default;
};

// What stands at the top of a window: the standard header bar, the window controls laid over the
// content (the content runs up to the window's top edge), or nothing.
enum class TitleBarStyle : std::uint8_t {
  Standard = 0,
  Overlay = 1,
  Hidden = 2,
};

struct AppDescriptor {
  // The application's base name, also the window title until a title is known.
  std::string name = "Zun";
  // The display name; filled from the base name at launch when unset and the base name is not
  // empty.
  std::optional<std::string> display_name;
  std::optional<std::string> version;
  // The key under which the main window's frame is remembered.
  std::optional<std::string> frame_key;
  // The localized title, looked up when needed.
  std::function<std::string()> title;
  // The language the catalogs' source messages are written in.
  std::optional<std::string_view> source_locale;
  std::vector<AppCatalog> catalogs;

  // Window settings; 480 wide by 640 high, no minimum.
  WindowSize default_size{480.0, 640.0};
  std::optional<WindowSize> min_size;
  bool start_hidden = false;
  bool decorated = true;
  bool resizable = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Standard;
  // 4 makes the window transparent; any other value keeps the theme's background.
  std::uint8_t background = 3;
};

}  // namespace zun_spec
