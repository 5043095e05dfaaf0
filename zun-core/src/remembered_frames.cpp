// Remembered window frames: the frames file in the configuration directory, its lines, and the
// restoring and saving of windows' frames.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zun/files.hpp>
#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_spec/app_dirs.hpp>

namespace zun_core::frames {
namespace {

namespace fs = std::filesystem;

inline constexpr const char* kLogTarget = "zun_core::frames";

// What reading the file found: its lines, or that it exists but cannot be read (a save must then
// leave it alone rather than replace what it could not see).
struct FileLines {
  std::vector<std::string> lines;
  bool unreadable = false;
};

std::optional<fs::path> frames_path() {
  std::optional<fs::path> dir = zun_spec::app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / kFramesFileName;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

FileLines read_file(const fs::path& path) {
  FileLines out;
  zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY);
  if (!fd) {
    out.unreadable = errno != ENOENT && errno != ENOTDIR;  // missing, or no directory yet
    return out;
  }
  std::string text;
  if (!zun::files::read_all(fd.get(), text)) {
    out.unreadable = true;
    return out;
  }
  out.lines = split_lines(text);
  return out;
}

bool valid_frame(const RememberedFrame& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
         std::isfinite(f.height) && f.width > 0.0 && f.height > 0.0;
}

std::string frame_line(std::string_view key, const RememberedFrame& f) {
  std::string line(key);
  for (double v : {f.x, f.y, f.width, f.height}) {
    line += '\t';
    line += frame_number(v);
  }
  line += f.maximized ? "\t1" : "\t0";
  return line;
}

// Replaces the file with the text through a synced temporary file renamed over it: a crash
// leaves the old file or the new one. The file keeps its permissions; a new one is private
// (0600). The error text on failure.
std::optional<std::string> replace_file(const fs::path& path, std::string_view text) {
  zun::files::ReplaceOptions options;
  options.temp_suffix = ".";
  options.keep_mode = true;
  zun::Result<void, std::string> written = zun::files::replace_file(path, text, options);
  if (!written.ok()) return written.error();
  return std::nullopt;
}

// Whether a remembered rectangle shows enough of itself on a display: an overlap of at least 64
// by 32 with its work area.
bool overlaps_enough(const RememberedFrame& f, const tree::Rect& area) {
  const double w = std::min(f.x + f.width, area.x + area.width) - std::max(f.x, area.x);
  const double h = std::min(f.y + f.height, area.y + area.height) - std::max(f.y, area.y);
  return w >= 64.0 && h >= 32.0;
}

// Saves one window's frame under the key, from its record (which may be out of the registry).
void save_window_frame(const windows::WindowRecord& record, std::string_view key) {
  const windows::WindowState state =
      record.state_signal
          ? record.state_signal->try_get_untracked().value_or(windows::WindowState::Normal)
          : windows::WindowState::Normal;
  if (state == windows::WindowState::Minimized || state == windows::WindowState::Fullscreen) return;
  std::optional<tree::Rect> window = tree::window_frame(record.node);
  if (!window) return;
  std::optional<tree::Rect> laid_out = tree::node_frame(record.node);
  RememberedFrame frame{window->x, window->y, laid_out ? laid_out->width : window->width,
                        laid_out ? laid_out->height : window->height,
                        state == windows::WindowState::Maximized};
  save_frame(key, frame);
}

}  // namespace

std::string frame_number(double value) {
  return zun::shortest_decimal(value);
}

std::vector<std::string> read_frame_lines() {
  std::optional<fs::path> path = frames_path();
  if (!path) return {};
  return read_file(*path).lines;
}

std::optional<std::pair<std::string, RememberedFrame>> parse_frame_line(std::string_view line) {
  if (!zun::utf8::is_valid(line)) return std::nullopt;
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Key, four numbers and a maximized field: the height must be followed by a tab.
  if (fields.size() < 6) return std::nullopt;
  double numbers[4];
  for (std::size_t i = 0; i < 4; ++i) {
    std::optional<double> n = zun::parse_decimal(fields[i + 1]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  RememberedFrame frame{numbers[0], numbers[1], numbers[2], numbers[3], fields[5] == "1"};
  if (!valid_frame(frame)) return std::nullopt;
  return std::pair{std::string(fields[0]), frame};
}

std::optional<RememberedFrame> find_frame(std::string_view key) {
  for (const std::string& line : read_frame_lines()) {
    std::optional<std::pair<std::string, RememberedFrame>> parsed = parse_frame_line(line);
    if (parsed && parsed->first == key) return parsed->second;
  }
  return std::nullopt;
}

void save_frame(std::string_view key, const RememberedFrame& frame) {
  std::optional<fs::path> path = frames_path();
  if (!path) return;
  if (!valid_frame(frame)) {
    ZUN_LOG_DEBUG(kLogTarget, "remembered window frame not saved: {}",
                  "the frame has no finite position and positive size");
    return;
  }
  FileLines existing = read_file(*path);
  if (existing.unreadable) {
    // Replacing a file that could not be read would lose whatever it holds.
    ZUN_LOG_DEBUG(kLogTarget, "remembered window frame not saved: {}",
                  "the frames file cannot be read");
    return;
  }
  std::string text;
  for (const std::string& line : existing.lines) {
    std::optional<std::pair<std::string, RememberedFrame>> parsed = parse_frame_line(line);
    if (parsed && parsed->first == key) continue;
    text += line;
    // Reading drops a "\r" before the "\n": a line that ends in "\r" of its own keeps it
    // through one more.
    text += line.ends_with('\r') ? "\r\n" : "\n";
  }
  text += frame_line(key, frame);
  text += '\n';

  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return;
  if (std::optional<std::string> error = replace_file(*path, text))
    ZUN_LOG_DEBUG(kLogTarget, "remembered window frame not saved: {}", *error);
}

void restore_frame(tree::NodeId window, std::string_view key) {
  windows::set_remember_key(window, std::string(key));
  std::optional<RememberedFrame> frame = find_frame(key);
  if (!frame) return;
  std::vector<windows::DisplayInfo> displays = windows::displays();
  const bool visible =
      displays.empty() || std::any_of(displays.begin(), displays.end(), [&](const auto& d) {
        return overlaps_enough(*frame, d.work_area);
      });
  bool main_kind = false;
  {
    auto registry = tree::thread_block<windows::WindowsBlock>().registry.read();
    for (const std::shared_ptr<windows::WindowRecord>& record : *registry) {
      if (record && record->node == window) {
        main_kind = std::holds_alternative<windows::Open>(record->state);
        break;
      }
    }
  }
  if (main_kind) {
    tree::WindowStateRequest::Frame request;
    if (visible) request.position = std::pair{frame->x, frame->y};
    request.width = frame->width;
    request.height = frame->height;
    tree::set_window_state(window, std::make_shared<const tree::WindowStateRequest>(
                                       tree::WindowStateRequest{std::move(request)}));
  }
  if (frame->maximized) windows::set_window_state(window, windows::WindowState::Maximized);
}

void save_all_frames() {
  for (const auto& [node, key] : windows::remembered_windows()) {
    std::shared_ptr<windows::WindowRecord> record;
    {
      auto registry = tree::thread_block<windows::WindowsBlock>().registry.read();
      for (const std::shared_ptr<windows::WindowRecord>& r : *registry) {
        if (r && r->node == node) {
          record = r;
          break;
        }
      }
    }
    if (record) save_window_frame(*record, key);
  }
}

void save_window_frame(const windows::WindowRecord& record) {
  if (record.remember_key) save_window_frame(record, *record.remember_key);
}

}  // namespace zun_core::frames
