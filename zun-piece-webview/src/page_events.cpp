// What the native view reports to its element: the page state text, the events built here, and
// the node's event handler that routes them by number.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>

namespace zun_piece_webview {

namespace {

constexpr char kSeparator = '\x1F';
constexpr std::string_view kWebViewEventPrefix = "webview:";

char flag(bool on) {
  return on ? '1' : '0';
}

// A page finished loading: its URL becomes current, and the application hears of it.
void page_loaded(ElementState& state, std::string_view reported) {
  std::optional<std::string> url = navigation_committed(state.navigation, reported);
  if (!url) return;
  if (state.channel) channel::install(*state.channel);
  state.signals.loads.set(state.signals.loads.try_get_untracked().value_or(0) + 1);
  if (state.on_page_loaded) (*state.on_page_loaded)(*url);
}

// The page's state changed visibly.
void page_state(ElementState& state, std::string_view text) {
  std::optional<PageState> page = parse_page_state(text);
  if (!page) return;
  location_changed(state.navigation, page->url, page->loading);
  if (state.on_page_state) (*state.on_page_state)(*page);
}

// The page posted a message to one of the element's handlers, and awaits the reply.
void script_message(ElementState& state, std::string_view text) {
  ReadResult<MessageReport> report = read_message_report(text);
  if (!report.ok()) return;
  const MessageReport& message = report.value();
  std::optional<std::string> reply;
  if (state.channel && message.message.name == channel::kWakeMessage) {
    // The page end asks for an exchange.
    state.post(view_command::ReplyToScriptMessage{message.id, std::nullopt});
    channel::signal(*state.channel);
    return;
  }
  if (!message_allowed(state.message_policy, message.message)) {
    // A refused message is still answered, with null, so that the page's promise settles.
  } else if (auto it = state.script_messages.find(message.message.name);
             it != state.script_messages.end() && it->second) {
    reply = (*it->second)(message.message);
  }
  state.post(view_command::ReplyToScriptMessage{message.id, std::move(reply)});
}

}  // namespace

std::string format_page_state(const PageState& state) {
  const double progress = std::clamp(state.progress, 0.0, 1.0);
  return fmt::format("{}{}{}{}{:.2f}{}{}{}{}", flag(state.loading), flag(state.can_go_back),
                     flag(state.can_go_forward), kSeparator, progress, kSeparator, state.url,
                     kSeparator, state.title);
}

std::optional<PageState> parse_page_state(std::string_view text) {
  // Three fields before the title, which keeps whatever follows its separator.
  std::array<std::string_view, 3> fields;
  for (std::string_view& field : fields) {
    const std::size_t end = text.find(kSeparator);
    if (end == std::string_view::npos) return std::nullopt;
    field = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  const std::string_view flags = fields[0];
  if (flags.size() != 3 || flags.find_first_not_of("01") != std::string_view::npos)
    return std::nullopt;
  std::optional<double> progress = zun::parse_decimal(fields[1]);
  if (!progress || !(*progress >= 0.0 && *progress <= 1.0)) return std::nullopt;
  return PageState{flags[0] == '1', flags[1] == '1',        flags[2] == '1',
                   *progress,       std::string(fields[2]), std::string(text)};
}

zun_core::ControlValue message_notice(const MessageReport& report) {
  WriteResult text = write_message_report(report);
  return zun_core::ControlValue{text.ok() ? std::move(text).value() : std::string(),
                                std::string(kMessageEvent), kMessageCode};
}

void dispatch_page_event(NodeId, const std::shared_ptr<ElementState>& state,
                         const zun_core::NativeEvent& event) {
  const auto* report = std::get_if<zun_core::ControlValue>(&event);
  if (report == nullptr || !report->name.starts_with(kWebViewEventPrefix)) return;
  const double code = report->number;
  if (code >= 1.0) {
    complete_evaluation(zun::sat_cast<std::uint64_t>(code), report->text);
  } else if (code == kUrlCode) {
    page_loaded(*state, report->text);
  } else if (code == kStateCode) {
    page_state(*state, report->text);
  } else if (code == kMessageCode) {
    script_message(*state, report->text);
  }
}

}  // namespace zun_piece_webview
