#pragma once

// The web view element: the element that shows web content in an element tree. An application
// asks for one with web_view(piece name), adjusts the props it answers and builds it under a
// parent with build_web_view. Building creates the node (kind "zun.piece.webview", whose widget
// the WebKitGTK host makes through the renderer record), the reactive effects that turn changes
// of the element's inputs into ViewCommands for the native view, and the node's event handler,
// through which the native view reports back (dispatch_page_event).
//
// Everything here runs on the UI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/edit_commands.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/tree.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/content.hpp>
#include <zun_piece_webview/html.hpp>
#include <zun_piece_webview/navigation.hpp>
#include <zun_piece_webview/page_channel.hpp>
#include <zun_piece_webview/records.hpp>
#include <zun_piece_webview/resources.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_piece_webview {

using zun_core::tree::NodeId;

// The element kind of a native web view, and the kind of a view drawn by a surface host.
inline constexpr std::string_view kWebViewKind = "zun.piece.webview";
inline constexpr std::string_view kCanvasKind = "zun.canvas";
// The name of the automation evaluator registered for both kinds.
inline constexpr std::string_view kEvalCommand = "zun.webview.eval";

// ---------------------------------------------------------------------------------------------
// Inputs

// A reactive input of the element: a constant, or a closure read inside an effect (its reads
// subscribe the effect, so that a change of what it reads reaches the view).
template <class T>
class WebInput {
 public:
  WebInput() : source_(T{}) {}
  WebInput(T value) : source_(std::move(value)) {}
  // A closure (even one that converts to T, as a captureless lambda converts to bool).
  template <class F>
  requires(std::is_invocable_r_v<T, F&> && !std::is_same_v<std::decay_t<F>, T>) WebInput(F read)
      : source_(std::make_shared<std::function<T()>>(std::move(read))) {}

  // The value now; a closure is called (tracked when an effect is running).
  T read() const {
    if (const T* value = std::get_if<T>(&source_)) return *value;
    return (*std::get<1>(source_))();
  }
  // The value now, without subscribing the running effect.
  T current() const {
    return zun_reactive::untrack([&] { return read(); });
  }

 private:
  std::variant<T, zun::SharedFn<T()>> source_;
};

// The document the element shows: a location to load, or HTML text with the address its
// relative references resolve against.
using PageSource = std::variant<std::string, HtmlContent>;

// What a navigation handler decides about a URL the page wants to open.
enum class LinkDecision : std::uint8_t {
  OpenWithSystem = 0,  // hand it to the desktop
  LoadInView = 1,      // load it in this view
  Ignore = 2,          // do nothing
};
using NavigationHandler = zun::SharedFn<LinkDecision(std::string_view url)>;

// The page's state as the host reports it on every visible change.
struct PageState {
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  double progress = 1.0;  // 0 to 1; 1 when not loading
  std::string url;
  std::string title;
  friend bool operator==(const PageState&, const PageState&) = default;
};

// The report text: "1"/"0" for loading, back and forward, U+001F, the progress with two
// decimals, U+001F, the URL, U+001F, the title.
std::string format_page_state(const PageState& state);
// The report read back; none for a text that does not have that form.
std::optional<PageState> parse_page_state(std::string_view text);

// A script the view runs in its pages.
struct UserScript {
  std::string source;
  bool all_frames = false;      // else the top frame only
  bool at_document_end = true;  // else at the document's start
};

// Handlers of the page's events; each may be absent.
using PageLoadedHandler = zun::SharedFn<void(const std::string& url)>;
using PageStateHandler = zun::SharedFn<void(const PageState& state)>;
// Answers a script message with the text the page's promise resolves to, or none (null).
using ScriptMessageHandler =
    zun::SharedFn<std::optional<std::string>(const ScriptMessage& message)>;
using NewTabHandler = zun::SharedFn<void(const NewTabRequest& request)>;
using RulesErrorHandler = zun::SharedFn<void(const ContentRulesError& error)>;
// Decides a page's request for the camera or microphone; the answer goes back to the view.
using MediaHandler = zun::SharedFn<Answer(const MediaRequest& request)>;
// An activated custom item of the view's own context menu.
using MenuActionHandler = zun::SharedFn<void(const WebMenuAction& action)>;
// A page-level notice: a failed load, or the page's renderer process gone.
using NoticeHandler = zun::SharedFn<void(const Notice& notice)>;
// The reports the page sends faster than they are worth showing; at most one per 16 ms reaches
// the signal: the state text (see format_page_state) and the page's own state values.
using PageStateSignal = zun_reactive::Signal<std::optional<PageState>>;
using PageValuesSignal = zun_reactive::Signal<std::optional<std::vector<std::string>>>;

// ---------------------------------------------------------------------------------------------
// Commands to the native view

namespace view_command {
struct Load {
  std::string url;
};
struct LoadPage {
  PageRecord page;
};
struct Back {};
struct Forward {};
struct Stop {};
struct Reload {};
struct ReloadBypassingCache {};
// A script to run in the page, or a native operation ("zun-web-data:" and a JSON request); the
// reply comes back as the event "webview:eval" whose number is the id. A wrapped script frames
// its reply itself; a raw one (the retry in a page that forbids eval) has its value framed by
// the host.
struct Evaluate {
  std::uint64_t id = 0;
  std::string script;
  bool raw = false;
};
// Posted one main-loop turn after the element was built; hosts that wait for the element's
// first turn take it as their signal. The GTK host has no use for it.
struct Settled {};
struct SetZoom {
  double level = 1.0;
};
// A flag for hosts that have a use for it; the GTK host ignores it.
struct SetHostFlag {
  bool on = false;
};
struct SetJavascriptMarkup {
  bool enabled = true;
};
struct SetContentRules {
  std::string text;
  std::vector<content::ContentRuleList> lists;
};
struct ReplyToScriptMessage {
  std::uint64_t serial = 0;
  std::optional<std::string> value;  // none answers null
};
// Reserved for hosts that have a use for it; the GTK host ignores it.
struct HostCommand {};
// The answer to a file chooser the page opened: the JSON of an Answer record.
struct AnswerFileChooser {
  std::uint64_t prompt = 0;
  std::string answer;
};
// One of the framework's standard edit commands: carried out by the view that has the keyboard
// focus, ignored by the others.
struct Edit {
  zun_core::EditCommand command = zun_core::EditCommand::Cut;
};
}  // namespace view_command

// The commands the element posts to its native view; the tag is the position.
using ViewCommand =
    std::variant<view_command::Load, view_command::LoadPage, view_command::Back,
                 view_command::Forward, view_command::Stop, view_command::Reload,
                 view_command::ReloadBypassingCache, view_command::Evaluate, view_command::Settled,
                 view_command::SetZoom, view_command::SetHostFlag,
                 view_command::SetJavascriptMarkup, view_command::SetContentRules,
                 view_command::ReplyToScriptMessage, view_command::HostCommand,
                 view_command::AnswerFileChooser, view_command::Edit>;

// ---------------------------------------------------------------------------------------------
// Page signals

// Whether script evaluation can reach the element's view.
enum class ViewStatus : std::uint8_t { Live = 0, Refused = 1, NoView = 2 };

// The element's reactive state that outlives a view: which view shows the page and whether it can
// evaluate, the two flags it was given, and how many pages have finished loading. An application
// that makes them before building the element can read them from anywhere.
struct WebSignals {
  zun_reactive::Signal<std::optional<NodeId>> view_key;
  zun_reactive::Signal<ViewStatus> status;
  zun_reactive::Signal<bool> javascript_markup;
  zun_reactive::Signal<bool> host_flag;
  zun_reactive::Signal<std::uint64_t> loads;
};

// The five signals under the owner, with their initial values: no view key, status NoView, false,
// false and 0.
WebSignals new_web_signals(zun_reactive::OwnerKey owner);

// ---------------------------------------------------------------------------------------------
// Surface hosts

// Draws web content on a "zun.canvas" node in place of a native view, for toolkits that show
// it themselves.
class SurfaceHost {
 public:
  virtual ~SurfaceHost() = default;
  // Starts drawing the view on the node, a child of the parent.
  virtual void build(NodeId parent, NodeId node) = 0;
  // Applies a command to the view drawn on the node.
  virtual void post(NodeId node, ViewCommand command) = 0;
  // Whether the host can give a view a session that keeps nothing.
  virtual bool supports_private_browsing() const = 0;
};

// ---------------------------------------------------------------------------------------------
// Props

// What a custom context-menu item is offered for.
enum class ContextTarget : std::uint8_t {
  Link = 0,   // the link under the pointer
  Image = 1,  // the image under the pointer
};

// An item the view adds on top of its context menu for an outside web link or image; its
// activation reaches the element as a WebMenuAction.
struct ContextItem {
  std::string id;
  std::string label;
  ContextTarget target = ContextTarget::Link;
};

// The labels of the context-menu items that open a link in a new tab.
struct NewTabLabels {
  std::string open;
  std::string open_in_background;
};

// A page shown from a copy of the packaged assets under the user cache directory: the site's
// directory within the assets (without leading or trailing "/"; may be empty) and the document
// to open in it.
struct InlineSite {
  std::string sub_path;
  std::string entry = "index.html";
};

// What the element calls when its page reports something; the element keeps its own copy.
struct PageHandlers {
  // Navigation handlers: for URLs whose scheme is not web content, and for those whose is.
  NavigationHandler other_url_handler;
  NavigationHandler web_url_handler;
  PageLoadedHandler on_page_loaded;
  PageStateHandler on_page_state;
  // Which script messages reach their handlers.
  MessagePolicy message_policy;
  std::map<std::string, ScriptMessageHandler, std::less<>> script_messages;
  NewTabHandler on_new_tab;
  RulesErrorHandler on_rules_error;
  MediaHandler on_media;
  MenuActionHandler on_menu_action;
  NoticeHandler on_notice;
  PromptHandlers prompts;
};

struct WebProps : PageHandlers {
  // The piece whose page is shown: the name without leading or trailing "/".
  std::string piece_name;
  // The piece's entry document.
  std::string page = "index.html";
  // Set: the element is drawn by that host on a canvas node instead of a native view.
  std::shared_ptr<SurfaceHost> surface_host;
  // Set: the view serves this registration's documents under the resource scheme.
  std::shared_ptr<resources::ResourceRegistration> resource_provider;
  // The identifier the node gets for accessibility and automation: generated from the place
  // web_view was called at.
  std::string element_id;

  // The profile whose cookies, caches and website data the view uses; private browsing keeps
  // nothing.
  std::string profile = "default";
  std::optional<std::filesystem::path> storage_root;
  bool private_browsing = false;

  // How the view is set up.
  bool transparent = false;
  bool file_choosing = false;      // the page may ask for files to upload
  bool allow_file_access = false;  // file: pages may read other file: URLs
  // With a resource provider: the view's top frame shows nothing but its own resource base (and
  // "about:" pages); a navigation anywhere else goes to the navigation handlers instead.
  bool resource_only = false;
  std::vector<std::string> style_sheets;
  std::vector<UserScript> scripts;
  // Set: links can be opened in new tabs (middle click, Control-click, the context menu), each
  // reported as a NewTabRequest.
  std::optional<NewTabLabels> new_tab_labels;
  // Items on top of the context menu, in this order.
  std::vector<ContextItem> context_items;
  // Set (and no navigation handler): the view shows this site and nothing outside it.
  std::optional<InlineSite> inline_site;

  // Reactive inputs.
  WebInput<std::optional<PageSource>> page_source;  // none: the piece's own page
  WebInput<std::string> content_rules;
  WebInput<bool> media_suspended;
  WebInput<bool> javascript_markup{true};
  WebInput<double> zoom{1.0};
  WebInput<bool> host_flag;
  WebInput<std::string> navigation_target;  // empty: none
  // Triggers: counters the application bumps.
  WebInput<std::uint64_t> go_back;
  WebInput<std::uint64_t> go_forward;
  WebInput<std::uint64_t> stop;
  WebInput<std::uint64_t> reload;
  WebInput<std::uint64_t> reload_bypassing_cache;

  // Set: the element uses these page signals instead of making its own.
  std::optional<WebSignals> signals;
  // Set: the element publishes its navigation snapshots here instead of into a signal of its own.
  std::optional<NavigationSignal> navigation_signal;
  // Set: the channel to the page, attached to the element's page under its resource base.
  std::optional<PageChannel> channel;

  // Page event handler that is not kept by the element: it goes to the blocked-load drain.
  content::BlockedLoadHandler on_blocked_loads;
  // Set: the element writes the coalesced reports here instead of into signals of its own.
  std::optional<PageStateSignal> page_state_signal;
  std::optional<PageValuesSignal> page_values_signal;

  // What the element fills in for its view's creation: the first load, as a location or as a
  // page to load as HTML text, the names of the script-message handlers to register, and the
  // content rule lists read from the content rules text (the first load waits for them).
  std::optional<std::string> start_url;
  std::optional<PageRecord> first_page;
  std::vector<std::string> message_handlers;
  std::vector<content::ContentRuleList> content_rule_lists;

  // Each setter replaces, and so releases, what was set before.
  void set_other_url_handler(NavigationHandler handler) { other_url_handler = std::move(handler); }
  void set_web_url_handler(NavigationHandler handler) { web_url_handler = std::move(handler); }
  void set_signals(WebSignals page_signals) { signals = page_signals; }
};

// Gives the element a channel to its page, in place of (and so releasing) the one set before.
void attach_channel(WebProps& props, PageChannel channel);

// Props for the piece's page with the defaults above; the name is stored without its leading
// and trailing "/". Registers the automation evaluator for "zun.piece.webview" and "zun.canvas".
WebProps web_view(std::string_view piece_name,
                  std::source_location declared = std::source_location::current());

// The identifier of an element declared at that place: "zun-" and the 16 hexadecimal digits of
// the FNV-1a hash of "file:line:column".
std::string generated_element_id(std::string_view file, std::uint32_t line, std::uint32_t column);

// Builds the element under the parent and answers its node. It lives as long as the current
// reactive owner. The first element of a thread becomes the receiver of the framework's standard
// edit commands (the Edit menu's Cut, Copy, Paste and Select All), unless the application has
// set one: each command goes to every live view as view_command::Edit.
NodeId build_web_view(WebProps props, NodeId parent);

// Hands the command to the view: to its surface host when the view is drawn by one (dropped when
// that host is gone), else to the node's renderer, which applies it before the call returns.
// Commands for a view that no longer exists are dropped.
void post_view_command(NodeId view, ViewCommand command);

// ---------------------------------------------------------------------------------------------
// Page events

// Reports that arrive faster than they are worth showing: the newest one waits in the cell, and a
// task started by the first of a burst writes it into the signal 16 ms later, when it differs
// from what the signal holds.
template <class T>
struct CoalescedReports {
  explicit CoalescedReports(zun_reactive::Signal<std::optional<T>> s) : signal(s) {}
  zun_reactive::Signal<std::optional<T>> signal;
  zun::GuardedCell<std::optional<T>> newest;
  std::uint64_t task = 0;  // the coalescing task, while it runs
};

// The element's state, shared by its effects, its tasks and its event handler; tasks that may
// outlive the element hold it weakly.
struct ElementState : std::enable_shared_from_this<ElementState> {
  NodeId view{};
  bool refused = false;  // private browsing asked for and not available: no command is posted
  WebSignals signals;
  NavigationState navigation;
  // Where the element's wrapped documents are served from (nothing without the resource scheme).
  PageContent page_content;
  bool media_suspended = false;  // the requested media state
  std::shared_ptr<content::BlockedLoadBacklog> blocked_loads;
  PageHandlers handlers;     // the props' handlers
  std::string reported_url;  // the view's URL in its last state report
  std::shared_ptr<CoalescedReports<PageState>> page_state;
  std::shared_ptr<CoalescedReports<std::vector<std::string>>> page_values;
  // The page channel the element installs into each page it loads, and whose wake it hears.
  std::optional<PageChannel> channel;

  // Posts the command unless the element is refused.
  void post(ViewCommand command) const;
};

// The event names and codes the host reports with.
inline constexpr std::string_view kUrlEvent = "webview:url";  // 0: a page finished loading
inline constexpr std::string_view kLinkEvent = "webview:link";
inline constexpr std::string_view kNewTabEvent = "webview:new-tab";
inline constexpr std::string_view kStateEvent = "webview:state";
inline constexpr std::string_view kValuesEvent = "webview:values";
inline constexpr std::string_view kBlockedEvent = "webview:blocked";
inline constexpr std::string_view kMessageEvent = "webview:message";
inline constexpr std::string_view kRulesEvent = "webview:rules";
inline constexpr std::string_view kMediaEvent = "webview:media";
inline constexpr std::string_view kPromptEvent = "webview:prompt";
inline constexpr std::string_view kNoticeEvent = "webview:notice";
inline constexpr std::string_view kContextMenuEvent = "webview:context-menu";
inline constexpr std::string_view kWakeEvent = "webview:wake";
inline constexpr std::string_view kEvalEvent = "webview:eval";
inline constexpr double kUrlCode = 0.0;
inline constexpr double kLinkCode = -1.0;  // the page asks to open a URL
inline constexpr double kNewTabCode = -4.0;
inline constexpr double kStateCode = -5.0;
inline constexpr double kValuesCode = -6.0;   // the page's state values, joined by U+001F
inline constexpr double kBlockedCode = -7.0;  // one BlockedLoad, or a list of them
inline constexpr double kMessageCode = -8.0;
inline constexpr double kRulesCode = -9.0;
inline constexpr double kMediaCode = -10.0;
inline constexpr double kPromptCode = -11.0;
inline constexpr double kNoticeCode = -12.0;
inline constexpr double kContextMenuCode = -13.0;
inline constexpr double kWakeCode = -14.0;  // the page channel wants an exchange

// The node's event handler: routes each web view event (a ControlValue) by its number; other
// events are ignored.
void dispatch_page_event(NodeId view, const std::shared_ptr<ElementState>& state,
                         const zun_core::NativeEvent& event);

// The element whose report is being dispatched on this thread, so that work its handlers start
// can find it; none outside a dispatch.
std::optional<NodeId> dispatching_view();

// The events built for the host; each carries an empty payload when its record cannot be
// written. A new-tab request (code -4, or the code given), a script message waiting for its
// reply, and a content rule list that failed to compile.
zun_core::ControlValue new_tab_notice(const NewTabRequest& request, double code = kNewTabCode);
zun_core::ControlValue message_notice(const MessageReport& report);
zun_core::ControlValue rules_notice(const ContentRulesError& error);

// Whether the view belongs to an element that refuses evaluation (and every other command).
bool refuses_evaluation(NodeId view);

}  // namespace zun_piece_webview
