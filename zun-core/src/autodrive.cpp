// The start-up autodrive.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

#include <zun/files.hpp>
#include <zun/log.hpp>
#include <zun_core/autodrive.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/routines.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core {

namespace autodrive_parse {

// Takes the text only when all of it is a number, and leaves out untouched otherwise. A leading
// plus is removed because from_chars refuses it: "+1.5" gives 1.5, while "1.5x" fails because
// parsing stops before the x.
bool parse_number(std::string_view text, double& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return false;
  out = value;
  return true;
}

// Gives -1 for text that is empty, not a whole number or too large for 64 bits. A signed number
// passes through, so "+7" gives 7 and "-3" gives -3.
std::int64_t parse_index(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return -1;
  // Checked before the plus is removed: without this loop "+-5" would become "-5", which
  // from_chars accepts.
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  // A leading "+" is not taken by from_chars; "-" is, and bounds the value as a signed number.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return -1;
  return value;
}

}  // namespace autodrive_parse

namespace {

constexpr const char* kTarget = "zun_core";

void write_snapshot(const std::string& path) {
  tree::BytesOrError png = tree::snapshot_window_png();
  if (!png.ok()) {
    ZUN_LOG_WARN(kTarget, "zun autodrive: snapshot failed: {}", png.error());
    return;
  }
  // A path that cannot be written is ignored: the drive goes on.
  if (path.find('\0') != std::string::npos) return;
  // Truncating makes a second shot to the same path replace the first, with no tail of a longer
  // picture left behind.
  zun::files::UniqueFd fd =
      zun::files::open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd) zun::files::write_all(fd.get(), png.value().data(), png.value().size());
}

void post(tree::NodeId node, NativeEvent event) {
  tree::post_event(node.to_u64(), std::move(event));
}

// The argument reads "dx:dy". On a node of 200 by 100, "30:-10" begins at (100, 50), then changes
// and ends at (130, 40) with the offset (30, -10). A node without a frame gets no events.
void drag(tree::NodeId node, const std::optional<std::string>& argument) {
  std::optional<tree::Rect> frame = tree::node_frame(node);
  if (!frame) return;
  double dx = 0.0;
  double dy = 0.0;
  if (argument) {
    const std::size_t colon = argument->find(':');
    // Parsed into temporaries so that one bad half leaves both offsets at zero.
    double x = 0.0;
    double y = 0.0;
    if (colon != std::string::npos &&
        autodrive_parse::parse_number(std::string_view(*argument).substr(0, colon), x) &&
        autodrive_parse::parse_number(std::string_view(*argument).substr(colon + 1), y)) {
      dx = x;
      dy = y;
    }
  }
  const double cx = frame->width * 0.5;
  const double cy = frame->height * 0.5;
  post(node, Drag{cx, cy, 0.0, 0.0, kPhaseBegan});
  post(node, Drag{cx + dx, cy + dy, dx, dy, kPhaseChanged});
  post(node, Drag{cx + dx, cy + dy, dx, dy, kPhaseEnded});
}

void run_command(std::string_view command) {
  std::vector<std::string> parts = split_step(command);
  if (parts[0] == "shot") {
    // The path is cut from the raw command at the first colon, so later colons stay in it:
    // "shot:/tmp/a:b.png" writes to "/tmp/a:b.png".
    const std::size_t colon = command.find(':');
    write_snapshot(colon == std::string_view::npos ? std::string()
                                                   : std::string(command.substr(colon + 1)));
    return;
  }
  const std::string& id = parts[0];
  std::optional<tree::NodeId> found = tree::find_node_by_text(id);
  tree::flush_after_tree_call();
  if (!found) {
    ZUN_LOG_WARN(kTarget, "zun autodrive: id {} not found", id);
    return;
  }
  if (parts.size() < 2) return;
  const tree::NodeId node = *found;
  const std::string& verb = parts[1];
  std::optional<std::string> argument;
  if (parts.size() > 2) argument = parts[2];

  if (verb == "tap") {
    if (std::optional<tree::Rect> frame = tree::node_frame(node))
      post(node, Tap{frame->width * 0.5, frame->height * 0.5});
  } else if (verb == "press") {
    post(node, Activated{});
  } else if (verb == "drag") {
    drag(node, argument);
  } else if (!argument) {
    return;  // the verbs below need their argument
  } else if (verb == "text") {
    // The text is in the tree before the event that reports it is posted.
    tree::set_text_and_flush(node, *argument);
    post(node, TextChanged{*argument});
  } else if (verb == "value") {
    double value = 0.0;
    // Text that is no number is still posted, as 0.
    if (!autodrive_parse::parse_number(*argument, value)) value = 0.0;
    post(node, ValueChanged{value});
  } else if (verb == "toggle") {
    // Only the exact word "true" switches on; "True" and "1" switch off.
    post(node, Toggled{*argument == "true"});
  } else if (verb == "select") {
    post(node, Selected{autodrive_parse::parse_index(*argument)});
  }
}

}  // namespace

// Runs the steps in order, split at each semicolon. There is no escape, so an argument cannot
// contain one. Empty steps are skipped: "a:tap;;b:press" runs two.
void autodrive(std::string_view script) {
  while (!script.empty()) {
    const std::size_t semicolon = script.find(';');
    std::string_view command = script.substr(0, semicolon);
    script =
        semicolon == std::string_view::npos ? std::string_view() : script.substr(semicolon + 1);
    if (!command.empty()) run_command(command);
  }
}

}  // namespace zun_core
