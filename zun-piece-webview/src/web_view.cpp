// The web view element: its props, its page signals, building it and posting its commands.

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glib.h>

#include <fmt/format.h>

#include <zun/hash.hpp>
#include <zun/log.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/controls.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/sleep.hpp>
#include <zun_reactive/task.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/widget_table.hpp>

namespace zun_piece_webview {

namespace {

constexpr const char* kTarget = "zun_piece_webview";
constexpr const char* kContentTarget = "zun_piece_webview::content";

// The reply an element that refuses commands gives an evaluation at once.
constexpr std::string_view kPrivateBrowsingRefused =
    "0\x1FUnsupported\x1F"
    "private browsing unavailable";

// The thread's views drawn by surface hosts, the views that refuse evaluation, the views that
// take commands, and whether the edit commands were claimed.
struct ElementTables {
  zun::GuardedCell<std::unordered_map<NodeId, std::weak_ptr<SurfaceHost>>> canvas_hosted;
  zun::GuardedCell<std::unordered_set<NodeId>> refusing;
  zun::GuardedCell<std::unordered_set<NodeId>> live;
  bool edit_commands_claimed = false;
};

ElementTables& element_tables() {
  return zun_core::tree::thread_block<ElementTables>();
}

bool is_canvas_hosted(NodeId view) {
  return element_tables().canvas_hosted.read()->contains(view);
}

// The piece's own page, read from the packaged files: the resource bundle first, then the asset
// roots. A page read from disk has its file URL as the base of its relative references; a page
// from the bundle has its place under the element's resource base, where they are answered by
// the element's own handler and never reach the file system (or, for a surface host, which
// serves nothing, the resource pseudo-host).
std::optional<HtmlContent> piece_page(const WebProps& props,
                                      const resources::ResourceRegistration* registration) {
  const std::string name = props.piece_name + "/" + props.page;
  std::optional<zun_spec::assets::PackagedFile> file = zun_spec::assets::read_packaged_file(name);
  if (!file) {
    ZUN_LOG_WARN(kTarget, "zun-piece-webview: page {} of piece {} not found", props.page,
                 props.piece_name);
    return std::nullopt;
  }
  if (!file->path) {
    std::string base = registration != nullptr
                           ? resources::resource_url(*registration, name)
                           : fmt::format("https://{}/{}", resources::kPseudoHost, name);
    return HtmlContent{std::move(file->bytes), std::move(base), std::nullopt};
  }
  gchar* uri = g_filename_to_uri(file->path->c_str(), nullptr, nullptr);
  if (uri == nullptr) return std::nullopt;
  HtmlContent content{std::move(file->bytes), uri, std::nullopt};
  g_free(uri);
  return content;
}

// The command that loads a page source, after starting its navigation: a location as it is, a
// page's text in its wrapper document.
ViewCommand load_command(const PageSource& source, ElementState& state) {
  if (const std::string* url = std::get_if<std::string>(&source)) {
    begin_navigation(state.navigation, *url, false);
    return view_command::Load{*url};
  }
  LoadPlan plan = wrap_page(state.page_content, std::get<HtmlContent>(source), state.navigation);
  if (auto* served = std::get_if<ResourceLoad>(&plan)) return view_command::Load{served->url};
  return view_command::LoadPage{std::get<PageRecord>(std::move(plan))};
}

// An effect that follows one input: its first run takes the value the view was made with, every
// later change of the value is handed to `send` with dependency tracking suspended (so that what
// the command reads does not subscribe the effect). An unchanged value sends nothing.
template <class T, class Send>
void follow_input(const WebInput<T>& input, Send send) {
  zun_reactive::create_effect([input, send = std::move(send), last = std::optional<T>()]() mutable {
    T value = input.read();
    if (last && *last == value) return;
    const bool first = !last;
    last = value;
    if (!first) zun_reactive::untrack([&] { send(value); });
  });
}

// A trigger: every change of the counter posts the command once.
void follow_trigger(const WebInput<std::uint64_t>& trigger,
                    const std::shared_ptr<ElementState>& state, ViewCommand command) {
  follow_input(trigger, [state, command](std::uint64_t) { state->post(command); });
}

// A reload: the elapsed time becomes the navigation's start, then the command goes.
void follow_reload(const WebInput<std::uint64_t>& trigger,
                   const std::shared_ptr<ElementState>& state, ViewCommand command) {
  follow_input(trigger, [state, command](std::uint64_t) {
    state->navigation.fields.write()->started_at = zun_core::elapsed_seconds();
    state->post(command);
  });
}

// A content rules text that is not a list of rule lists is logged and reported to the element
// like a rule list that did not compile, under the id "".
void report_unread_rules(const std::shared_ptr<ElementState>& state, const std::string& reason) {
  ZUN_LOG_WARN(kContentTarget,
               "zun-piece-webview: content rules text is not a list of rule lists: {}", reason);
  dispatch_page_event(state->view, state, rules_notice(ContentRulesError{"", reason}));
}

// The content rules text as rule lists; none (reported) for a text of another form.
std::optional<std::vector<content::ContentRuleList>> rule_lists_of(
    std::string_view text, const std::shared_ptr<ElementState>& state) {
  auto lists = content::read_rule_lists(text);
  if (lists) return std::move(lists).value();
  report_unread_rules(state, lists.error());
  return std::nullopt;
}

// The element's second task: one main-loop turn after it was built, the view hears it settled.
zun::Task<void> settle_after_one_turn(std::shared_ptr<ElementState> state) {
  zun_reactive::SleepFuture turn(0);
  co_await turn;
  state->post(view_command::Settled{});
}

// Makes the thread's web views the receiver of the framework's edit commands, once, unless the
// application has its own: every command goes to every live view, and the host carries it out
// in the one that has the focus.
void receive_edit_commands() {
  ElementTables& tables = element_tables();
  if (std::exchange(tables.edit_commands_claimed, true)) return;
  if (zun_core::tree::thread_block<zun_core::AppearanceBlock>().edit_command) return;
  zun_reactive::run_under_owner(zun_reactive::root_owner(), [] {
    zun_reactive::Signal<zun_core::EditCommand> commands =
        zun_reactive::create_signal(zun_reactive::root_owner(), zun_core::EditCommand::Cut);
    zun_core::set_edit_command_signal(commands);
    zun_reactive::create_effect([commands, first = true]() mutable {
      const zun_core::EditCommand command = commands.get();
      if (std::exchange(first, false)) return;
      const std::vector<NodeId> views = zun_reactive::untrack([] {
        auto live = element_tables().live.read();
        return std::vector<NodeId>(live->begin(), live->end());
      });
      for (NodeId view : views)
        post_view_command(view, view_command::Edit{command});
    });
  });
}

void register_evaluators() {
  using zun_core::pieces::CommandReply;
  zun_core::pieces::register_piece_command(
      kWebViewKind, kEvalCommand,
      std::make_shared<std::function<void(NodeId, std::string, CommandReply)>>(
          [](NodeId node, std::string script, CommandReply reply) {
            evaluate_with_callback(node, std::move(script), std::move(reply));
          }));
  zun_core::pieces::register_piece_command(
      kCanvasKind, kEvalCommand,
      std::make_shared<std::function<void(NodeId, std::string, CommandReply)>>(
          [](NodeId node, std::string script, CommandReply reply) {
            if (!is_canvas_hosted(node)) {
              reply(zun::Err(std::string(kEvaluationUnsupported)));
              return;
            }
            evaluate_with_callback(node, std::move(script), std::move(reply));
          }));
}

}  // namespace

bool refuses_evaluation(NodeId view) {
  return element_tables().refusing.read()->contains(view);
}

WebSignals new_web_signals(zun_reactive::OwnerKey owner) {
  return WebSignals{
      zun_reactive::create_signal(owner, std::optional<NodeId>()),
      zun_reactive::create_signal(owner, ViewStatus::NoView),
      zun_reactive::create_signal(owner, false),
      zun_reactive::create_signal(owner, false),
      zun_reactive::create_signal(owner, std::uint64_t{0}),
  };
}

std::string generated_element_id(std::string_view file, std::uint32_t line, std::uint32_t column) {
  return fmt::format("zun-{:016x}", zun::fnv1a_64(fmt::format("{}:{}:{}", file, line, column)));
}

WebProps web_view(std::string_view piece_name, std::source_location declared) {
  WebProps props;
  props.piece_name = trim_slashes(piece_name);
  props.element_id = generated_element_id(declared.file_name(), declared.line(), declared.column());
  register_evaluators();
  return props;
}

void attach_channel(WebProps& props, PageChannel channel) {
  props.channel = std::move(channel);
}

void ElementState::post(ViewCommand command) const {
  if (refused) {
    if (const auto* evaluate = std::get_if<view_command::Evaluate>(&command))
      complete_evaluation(evaluate->id, kPrivateBrowsingRefused);
    return;
  }
  post_view_command(view, std::move(command));
}

void post_view_command(NodeId view, ViewCommand command) {
  std::optional<std::weak_ptr<SurfaceHost>> surface;
  {
    auto hosted = element_tables().canvas_hosted.read();
    if (auto it = hosted->find(view); it != hosted->end()) surface = it->second;
  }
  if (surface) {
    if (std::shared_ptr<SurfaceHost> host = surface->lock()) host->post(view, std::move(command));
    return;
  }
  // During a tree call the update waits for its end; a view that is gone by then drops it.
  zun_core::tree::run_or_defer([view, command = std::move(command)]() mutable {
    zun_core::tree::tolerant_call([&](zun_core::tree::TreeInterface& tree) {
      tree.update_props(view, std::move(command), false);
    });
  });
}

NodeId build_web_view(WebProps props, NodeId parent) {
  const zun_reactive::OwnerKey owner = zun_reactive::current_owner();
  auto state = std::make_shared<ElementState>();

  // The host refuses a private view only when it cannot keep a session that stores nothing.
  state->refused = props.private_browsing && props.surface_host &&
                   !props.surface_host->supports_private_browsing();

  // A native view serves the element's pages through the resource scheme; a surface host
  // loads them as HTML text.
  state->navigation.signal =
      props.navigation_signal
          ? *props.navigation_signal
          : zun_reactive::create_signal(owner, std::optional<NavigationSnapshot>());
  state->page_content = new_page_content(!props.surface_host);
  if (state->page_content.registration) props.resource_provider = state->page_content.registration;

  // The first load travels with the view's creation.
  std::optional<PageSource> source = props.page_source.current();
  if (!source) {
    if (std::optional<HtmlContent> page = piece_page(props, state->page_content.registration.get()))
      source = PageSource(std::move(*page));
  }
  if (source) {
    ViewCommand first = load_command(*source, *state);
    if (auto* load = std::get_if<view_command::Load>(&first)) props.start_url = load->url;
    if (auto* page = std::get_if<view_command::LoadPage>(&first)) props.first_page = page->page;
  }
  // The first load waits for the rule lists the view starts with.
  auto first_rules = content::read_rule_lists(props.content_rules.current());
  if (first_rules) props.content_rule_lists = first_rules.value();
  for (const auto& [name, handler] : props.script_messages)
    props.message_handlers.push_back(name);
  // The page end of a channel wakes the native end with a script message of its own.
  if (props.channel && !props.surface_host)
    props.message_handlers.emplace_back(channel::kWakeMessage);

  NodeId view{};
  if (!props.surface_host) {
    view = zun_core::tree::append_native_node(parent, kWebViewKind, props);
  } else {
    view = zun_core::tree::append_native_node(parent, kCanvasKind, zun_core::PieceUpdate{});
    element_tables().canvas_hosted.write()->emplace(view, props.surface_host);
    zun_reactive::on_cleanup(owner,
                             [view] { element_tables().canvas_hosted.write()->erase(view); });
    props.surface_host->build(parent, view);
  }
  state->view = view;

  zun_reactive::on_cleanup(owner, [view] {
    zun_core::tree::run_or_defer([view] {
      zun_core::tree::tolerant_call(
          [&](zun_core::tree::TreeInterface& tree) { tree.remove_node(view); });
    });
  });
  // Evaluations still waiting for this view end with "the web view is gone".
  zun_reactive::on_cleanup(owner, [view] { finish_view_evaluations(view); });
  if (state->refused) {
    element_tables().refusing.write()->insert(view);
    zun_reactive::on_cleanup(owner, [view] { element_tables().refusing.write()->erase(view); });
  } else {
    element_tables().live.write()->insert(view);
    zun_reactive::on_cleanup(owner, [view] { element_tables().live.write()->erase(view); });
    receive_edit_commands();
  }

  state->signals = props.signals ? *props.signals : new_web_signals(owner);
  state->handlers = static_cast<const PageHandlers&>(props);
  state->page_state = std::make_shared<CoalescedReports<PageState>>(
      props.page_state_signal ? *props.page_state_signal
                              : zun_reactive::create_signal(owner, std::optional<PageState>()));
  state->page_values = std::make_shared<CoalescedReports<std::vector<std::string>>>(
      props.page_values_signal
          ? *props.page_values_signal
          : zun_reactive::create_signal(owner, std::optional<std::vector<std::string>>()));
  state->media_suspended = props.media_suspended.current();
  state->blocked_loads = std::make_shared<content::BlockedLoadBacklog>();

  follow_input(props.page_source, [state](const std::optional<PageSource>& source) {
    if (!source) return;
    ViewCommand command = load_command(*source, *state);
    state->post(std::move(command));
  });
  follow_trigger(props.go_back, state, view_command::Back{});
  follow_input(props.navigation_target, [state](const std::string& url) {
    if (url.empty()) return;
    begin_navigation(state->navigation, url, false);
    state->post(view_command::Load{url});
  });
  follow_trigger(props.go_forward, state, view_command::Forward{});
  follow_trigger(props.stop, state, view_command::Stop{});
  follow_reload(props.reload, state, view_command::Reload{});
  follow_reload(props.reload_bypassing_cache, state, view_command::ReloadBypassingCache{});
  follow_input(props.zoom, [state](double level) { state->post(view_command::SetZoom{level}); });
  follow_input(props.host_flag, [state](bool on) { state->post(view_command::SetHostFlag{on}); });
  follow_input(props.javascript_markup,
               [state](bool enabled) { state->post(view_command::SetJavascriptMarkup{enabled}); });
  // The page channel installs into each page the element serves under its resource base, and
  // follows the JavaScript switch; it goes down with the element.
  if (props.channel && state->page_content.registration && !state->refused) {
    const PageChannel page_channel = *props.channel;
    state->channel = page_channel;
    channel::attach(page_channel,
                    channel::Attachment{
                        zun_reactive::create_signal(owner, std::optional<std::uint64_t>()),
                        channel::view_page_end(state->signals,
                                               resource_url(*state->page_content.registration, "")),
                        resource_url(*state->page_content.registration, "")},
                    props.javascript_markup.current());
    follow_input(props.javascript_markup,
                 [page_channel](bool enabled) { channel::set_enabled(page_channel, enabled); });
    zun_reactive::on_cleanup(owner, [page_channel] { channel::detach(page_channel); });
  }
  // A text that does not read posts nothing: the lists the view has stay applied.
  follow_input(props.content_rules, [state](const std::string& text) {
    if (std::optional<std::vector<content::ContentRuleList>> lists = rule_lists_of(text, state))
      state->post(view_command::SetContentRules{text, std::move(*lists)});
  });

  state->signals.view_key.set(view);
  state->signals.status.set(state->refused ? ViewStatus::Refused : ViewStatus::Live);
  state->signals.javascript_markup.set(props.javascript_markup.current());
  state->signals.host_flag.set(props.host_flag.current());
  zun_reactive::on_cleanup(owner, [signals = state->signals, view] {
    std::optional<std::optional<NodeId>> held = signals.view_key.try_get_untracked();
    if (held && *held == view) signals.view_key.set(std::nullopt);
  });

  follow_input(props.media_suspended, [state](bool suspended) {
    state->media_suspended = suspended;
    apply_media_suspend(*state);
  });

  std::vector<std::uint64_t> tasks;
  if (props.on_blocked_loads)
    tasks.push_back(
        content::spawn_blocked_load_drain(state->blocked_loads, props.on_blocked_loads));
  if (!state->refused)
    tasks.push_back(zun_core::present::spawn_local(settle_after_one_turn(state)));
  zun_reactive::on_cleanup(owner, [tasks] {
    for (std::uint64_t task : tasks)
      if (task != 0) zun_core::present::cancel_task(task);
  });

  zun_core::tree::install_node_handler(
      view, std::make_shared<std::function<void(const zun_core::NativeEvent&)>>(
                [view, state](const zun_core::NativeEvent& event) {
                  dispatch_page_event(view, state, event);
                }));
  if (!props.element_id.empty()) zun_core::tree::set_node_accessibility(view, props.element_id);
  if (!first_rules) report_unread_rules(state, first_rules.error());
  zun_core::tree::flush_after_tree_call();
  return view;
}

}  // namespace zun_piece_webview
