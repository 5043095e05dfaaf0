// What the native view reports to its element: the page state text, the events built here, and
// the node's event handler that routes them by number.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/present.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/controls.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/sleep.hpp>

namespace zun_piece_webview {

namespace {

constexpr char kSeparator = '\x1F';
constexpr std::string_view kWebViewEventPrefix = "webview:";
// Reports of one kind reach their signal at most once per this many milliseconds.
constexpr std::uint32_t kCoalesceMs = 16;

// The element whose report is being dispatched, per thread.
thread_local std::optional<NodeId> dispatching;

struct DispatchingScope {
  explicit DispatchingScope(NodeId view) : previous(std::exchange(dispatching, view)) {}
  ~DispatchingScope() { dispatching = previous; }
  DispatchingScope(const DispatchingScope&) = delete;
  DispatchingScope& operator=(const DispatchingScope&) = delete;
  std::optional<NodeId> previous;
};

char flag(bool on) {
  return on ? '1' : '0';
}

// The coalescing task: the newest report after the pause, written when it is news. The handler
// hears each value the signal takes.
template <class T, class Heard>
zun::Task<void> coalesce(std::shared_ptr<CoalescedReports<T>> reports, Heard heard) {
  zun_reactive::SleepFuture pause(kCoalesceMs);
  co_await pause;
  std::optional<T> newest = std::exchange(*reports->newest.write(), std::nullopt);
  if (!newest) co_return;
  std::optional<std::optional<T>> held = reports->signal.try_get_untracked();
  if (!held || *held == newest) co_return;
  reports->signal.set(newest);
  heard(*newest);
}

// Keeps the report as the newest, and starts the coalescing task unless one is running.
template <class T, class Heard>
void coalesce_report(const std::shared_ptr<CoalescedReports<T>>& reports, T value, Heard heard) {
  *reports->newest.write() = std::move(value);
  if (reports->task != 0 && !zun_core::present::is_finished(reports->task)) return;
  reports->task = zun_core::present::spawn_local(coalesce(reports, std::move(heard)));
}

// A page finished loading: its URL becomes current, the channel installs into it, the page's
// media follow the element's request, and the application hears of it.
void page_loaded(ElementState& state, std::string_view reported) {
  std::optional<std::string> url = navigation_committed(state.navigation, reported);
  if (!url) return;
  if (state.channel) channel::install(*state.channel);
  state.signals.loads.set(state.signals.loads.try_get_untracked().value_or(0) + 1);
  apply_media_suspend(state);
  if (state.handlers.on_page_loaded) (*state.handlers.on_page_loaded)(*url);
}

// The page asks to open a URL: the navigation handler for its kind decides, and the system opens
// what neither handler takes.
void navigation_request(ElementState& state, const std::string& url) {
  const bool in_view = is_in_view_url(url);
  const PageHandlers& handlers = state.handlers;
  const NavigationHandler& handler = in_view || !handlers.other_url_handler
                                         ? handlers.web_url_handler
                                         : handlers.other_url_handler;
  const LinkDecision decision = handler ? (*handler)(url) : LinkDecision::OpenWithSystem;
  if (decision == LinkDecision::OpenWithSystem) {
    zun_core::tree::run_or_defer([url] {
      zun_core::tree::facade_call([&](zun_core::tree::TreeInterface& tree) { tree.open_uri(url); });
    });
  } else if (decision == LinkDecision::LoadInView && in_view) {
    begin_navigation(state.navigation, url, false);
    state.post(view_command::Load{url});
  }
}

// The page's state changed visibly: the navigation follows its location at once, the state
// signal and handler at most every 16 ms.
void page_state(ElementState& state, std::string_view text) {
  std::optional<PageState> page = parse_page_state(text);
  if (!page) return;
  state.reported_url = page->url;
  location_changed(state.navigation, page->url, page->loading);
  coalesce_report(state.page_state, std::move(*page),
                  [handler = state.handlers.on_page_state](const PageState& heard) {
                    if (handler) (*handler)(heard);
                  });
}

void page_values(ElementState& state, std::string_view text) {
  std::vector<std::string> values;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(kSeparator, at);
    values.emplace_back(text.substr(at, end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  coalesce_report(state.page_values, std::move(values), [](const std::vector<std::string>&) {});
}

void blocked_loads(ElementState& state, std::string_view text) {
  if (ReadResult<std::vector<BlockedLoad>> list = read_blocked_loads(text); list.ok()) {
    content::record_blocked_loads(*state.blocked_loads, std::move(list).value());
  } else if (ReadResult<BlockedLoad> one = read_blocked_load(text); one.ok()) {
    content::record_blocked_load(*state.blocked_loads, std::move(one).value());
  }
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
  if (!message_allowed(state.handlers.message_policy, message.message)) {
    // A refused message is still answered, with null, so that the page's promise settles.
  } else if (auto it = state.handlers.script_messages.find(message.message.name);
             it != state.handlers.script_messages.end() && it->second) {
    reply = (*it->second)(message.message);
  }
  state.post(view_command::ReplyToScriptMessage{message.id, std::move(reply)});
}

void media_request(ElementState& state, std::string_view text) {
  if (!state.handlers.on_media) return;
  ReadResult<MediaReport> report = read_media_report(text);
  if (!report.ok()) return;
  const Answer answer = (*state.handlers.on_media)(report.value().request);
  WriteResult written = write_answer(answer);
  if (!written.ok()) return;
  state.post(view_command::AnswerFileChooser{report.value().id, std::move(written).value()});
}

// A notice of the page: a renderer that went away takes the page channel's page with it.
void page_notice(ElementState& state, std::string_view text) {
  ReadResult<Notice> notice = read_notice(text);
  if (!notice.ok()) return;
  if (const auto* gone = std::get_if<Notice::RendererGone>(&notice.value().event)) {
    if (state.channel) channel::reset(*state.channel);
    publish_navigation(state.navigation, navigation_event::RendererGone{gone->crashed});
  }
  if (state.handlers.on_notice) (*state.handlers.on_notice)(notice.value());
}

// An item of the view's context menu, while the page it was opened on is still shown.
void menu_action(ElementState& state, std::string_view text) {
  if (!state.handlers.on_menu_action) return;
  ReadResult<WebMenuAction> action = read_web_menu_action(text);
  if (!action.ok()) return;
  if (action.value().url.empty() || action.value().document != state.reported_url) return;
  (*state.handlers.on_menu_action)(action.value());
}

template <class Record, class Handler>
void call_with(const Handler& handler, ReadResult<Record> (*read)(std::string_view),
               std::string_view text) {
  if (!handler) return;
  ReadResult<Record> record = read(text);
  if (record.ok()) (*handler)(record.value());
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

namespace {
zun_core::ControlValue web_view_event(WriteResult text, std::string_view name, double code) {
  return zun_core::ControlValue{text.ok() ? std::move(text).value() : std::string(),
                                std::string(name), code};
}
}  // namespace

zun_core::ControlValue new_tab_notice(const NewTabRequest& request, double code) {
  // The record is small: its text is written into a buffer made for it.
  std::string text;
  text.reserve(128);
  WriteResult written = write_new_tab_request(request);
  if (written.ok()) text += written.value();
  return zun_core::ControlValue{std::move(text), std::string(kNewTabEvent), code};
}

zun_core::ControlValue message_notice(const MessageReport& report) {
  return web_view_event(write_message_report(report), kMessageEvent, kMessageCode);
}

zun_core::ControlValue rules_notice(const ContentRulesError& error) {
  return web_view_event(write_content_rules_error(error), kRulesEvent, kRulesCode);
}

std::optional<NodeId> dispatching_view() {
  return dispatching;
}

void dispatch_page_event(NodeId view, const std::shared_ptr<ElementState>& state,
                         const zun_core::NativeEvent& event) {
  const auto* report = std::get_if<zun_core::ControlValue>(&event);
  if (report == nullptr || !report->name.starts_with(kWebViewEventPrefix)) return;
  const double code = report->number;
  const std::string& text = report->text;
  ElementState& st = *state;
  // Work that handlers start finds its element through the current node.
  DispatchingScope current(view);
  if (code >= 1.0) {
    complete_evaluation(zun::sat_cast<std::uint64_t>(code), text);
  } else if (code == kUrlCode) {
    page_loaded(st, text);
  } else if (code == kLinkCode) {
    navigation_request(st, text);
  } else if (code == kNewTabCode) {
    call_with(st.handlers.on_new_tab, &read_new_tab_request, text);
  } else if (code == kStateCode) {
    page_state(st, text);
  } else if (code == kValuesCode) {
    page_values(st, text);
  } else if (code == kBlockedCode) {
    blocked_loads(st, text);
  } else if (code == kMessageCode) {
    script_message(st, text);
  } else if (code == kRulesCode) {
    call_with(st.handlers.on_rules_error, &read_content_rules_error, text);
  } else if (code == kMediaCode) {
    media_request(st, text);
  } else if (code == kPromptCode) {
    if (!st.refused) dispatch_prompt(text, view, st.handlers.prompts);
  } else if (code == kNoticeCode) {
    page_notice(st, text);
  } else if (code == kContextMenuCode) {
    menu_action(st, text);
  } else if (code == kWakeCode) {
    if (st.channel) channel::signal(*st.channel);
  }
}

}  // namespace zun_piece_webview
