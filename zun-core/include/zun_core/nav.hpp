#pragma once

// Navigation. Where the user is, is described by a route: a short text of "/"-separated segments
// and an optional "?" query of name=value parameters ("settings/fonts?size=12"). Views that
// navigate register route stacks (which make up the current route), route targets (which can
// take a requested route but never show in the current one) and back handlers in the thread's
// navigation state; navigation builds the current route from the stacks, applies requested routes
// to the stacks and targets, carries out back navigation and reports every change of the current
// route to one observer.
//
// Every operation that calls into a stack, target or handler first copies the registry it needs
// and releases it, so callbacks may register or remove entries, open routes or read the current
// route. Everything runs on the UI thread, except the deep-link notifier, which only posts.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::nav {

inline constexpr const char* kLogTarget = "zun_core::nav";

using RouteParams = std::vector<std::pair<std::string, std::string>>;

// A navigating view's stack of destinations. A member left empty answers false, the empty text,
// no segments or 0.
struct RouteStack {
  // Show, at the root level, the destination the text names; the empty text asks for the
  // stack's initial root. Answers whether the stack accepted.
  std::function<bool(const std::string& destination)> show_root;
  // Go back one level; answers whether it did. Navigation always passes false.
  std::function<bool(bool flag)> back;
  // The stack's route name.
  std::function<std::string()> name;
  // Add one level for the segment on top of what the stack shows; answers whether it accepted.
  std::function<bool(const std::string& segment)> push;
  // The segments the stack contributes to the route now, in route order.
  std::function<std::vector<std::string>()> path;
  // Higher values are consulted first where navigation orders by precedence.
  std::function<std::uint64_t()> precedence;
  // Whether the stack takes part at this moment.
  std::function<bool()> is_active;
  // Nesting depth, fixed when the record is made; outer stacks have lower depths.
  std::uint64_t depth = 0;
};

// A view's handler of back navigation. Handlers of deeper views (more ancestors in the element
// tree) are tried first among equal precedence.
struct BackHandler {
  tree::NodeId node;
  std::function<std::uint64_t()> precedence;
  std::function<bool()> is_active;
  std::function<bool()> is_enabled;
  std::function<void()> action;
};

// Where views keep navigation state across runs. Navigation itself never loads or saves.
class NavKeyStore {
 public:
  virtual ~NavKeyStore() = default;
  virtual std::optional<std::string> load(std::string_view key) = 0;
  virtual void save(std::string_view key, std::string_view value) = 0;
};

// --- route texts ---

// "%", "&", "/", "=" and "?" written as "%" and two upper-case hex digits; every other byte
// (spaces and non-ASCII text included) unchanged.
std::string percent_encode(std::string_view text);
// "%" and two hex digits become that byte; any other "%" stays literal. The bytes are then read
// as UTF-8, each invalid sequence becoming U+FFFD. Never fails.
std::string percent_decode(std::string_view text);
// The same decoding for texts that must be UTF-8 (the paths of resource requests): none when the
// decoded bytes are not valid UTF-8.
std::optional<std::string> percent_decode_strict(std::string_view text);

// The encoded segments joined with "/" (no leading "/"), then, with parameters, "?" and the
// encoded name=value pairs joined with "&".
std::string build_route(const std::vector<std::string>& segments, const RouteParams& params);

struct ParsedRoute {
  std::vector<std::string> segments;
  RouteParams params;
  friend bool operator==(const ParsedRoute&, const ParsedRoute&) = default;
};
// Path and query split at the first "?"; the path at every "/", the query at every "&" (empty
// pieces dropped), each query piece at its first "=" (none: the empty value); every piece
// decoded after splitting.
ParsedRoute parse_route(std::string_view route);

// The query pairs of route parameters, "name=value" each with both escaped, in order; the
// caller joins them with "&".
std::vector<std::string> query_pairs(const RouteParams& params);

// --- registration ---

// Registers an entry after the earlier ones and answers its id, by which it is removed. A route
// stack registered while segments of the last applied route are still pending is offered them
// (once the current tree call, if any, has ended) when it is active.
std::uint64_t register_route_stack(std::shared_ptr<RouteStack> stack);
std::uint64_t register_route_target(std::shared_ptr<RouteStack> target);
std::uint64_t register_back_handler(std::shared_ptr<BackHandler> handler);
// Removes the entry with that id; unknown ids are ignored.
void remove_route_stack(std::uint64_t id);
void remove_route_target(std::uint64_t id);
void remove_back_handler(std::uint64_t id);

// --- the current route ---

// The segments of the active route stacks, outer stacks first, as a route text without
// parameters; the empty text when no stack is active, none when no stack is registered.
std::optional<std::string> current_route();

// Tells the observer when the current route (none counting as the empty text) differs from the
// last one reported.
void report_route_change();

// Installs (none: removes) the route-change observer. The route current now counts as reported,
// so the observer hears only of later changes.
void on_route_change(std::optional<std::function<void(const std::string& route)>> observer);

// Replaces the route parameters with a new shared list of the pairs.
void set_route_params(RouteParams params);
// The query of the last applied route, for views to read.
std::shared_ptr<const RouteParams> route_params();

// The navigation key store: installing replaces (and releases) the previous one.
void set_key_store(std::shared_ptr<NavKeyStore> store);
bool has_key_store();
std::shared_ptr<NavKeyStore> key_store();

// Empties the registries and the pending route segments, clears back enabled and starts a fresh
// parameter list; the observer, the last reported route, the pending deep link and the key store
// stay. Window activation runs it when it installs a new tree.
void reset();

// --- matching, back navigation ---

// The stacks of the snapshot (in registration order) that are deeper than the stack: in depth
// order, those after it. Stacks of its depth registered after it count as deeper.
std::vector<std::shared_ptr<RouteStack>> deeper_stacks(
    const std::vector<std::shared_ptr<RouteStack>>& snapshot,
    const std::shared_ptr<RouteStack>& stack);

// Applies a route to the stacks and targets; true when something took it. Reports the route
// change in every case.
bool apply_route(std::string_view route);

// Applies the route unless it is already the current one; warns when nothing took it.
void open_route(std::string_view route);

// One back step: the stacks by precedence, then the targets, then the back handlers; reports the
// route change in every case. True when something went back.
bool navigate_back();

// Runs the first active and enabled back handler (deepest and highest precedence first).
bool run_back_handler();

// Hands the availability of an enabled back handler to the tree (operation 87) when it changed;
// during a tree call it waits for the call to end.
void sync_back_enabled();

// The platform's system back: a back handler takes it, or it is released (the tree is then told
// that back is not handled).
void system_back();

// Whether the URI was handled inside the application (a link to one of its routes).
bool route_link(std::string_view uri, std::string_view extra);

// --- links ---

// The link to open at launch: ZUN_DEEPLINK (set, UTF-8, not empty), else the platform's pending
// deep link (left in place), else the thread's pending deep link; none without any.
std::optional<std::string> launch_link();

// Takes the platform's pending deep link out of its process-wide slot.
std::optional<std::string> take_pending_deep_link();

// The launch step's link: applies the launch link (warning when no route took it), then takes
// and discards the platform's pending deep link, so that it is not opened a second time.
void apply_launch_link();

// Installs, once per process, the notifier called whenever a deep link is stored: it posts the
// deep-link handler to the UI thread when the main-thread poster is installed.
void install_deep_link_notifier();

// The deep-link handler: takes the pending deep link and opens it as a route.
void open_pending_deep_link();

// Navigation: the registries of route stacks, route targets and back handlers (each entry with
// the id that removes it), what the last applied route left, and the route reporting.
struct NavBlock {
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<RouteStack>>>> route_stacks;
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<RouteStack>>>>
      route_targets;
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<BackHandler>>>>
      back_handlers;
  zun::GuardedCell<std::optional<std::string>> pending_deep_link;
  zun::GuardedCell<std::vector<std::string>> pending_route_segments;
  // Bumped whenever an application of a route replaces the pending segments.
  std::uint64_t pending_generation = 0;
  zun::GuardedCell<std::string> last_reported_route;
  zun::GuardedCell<std::shared_ptr<RouteParams>> route_parameters{std::make_shared<RouteParams>()};
  zun::GuardedCell<std::shared_ptr<NavKeyStore>> key_store;
  zun::GuardedCell<zun::SharedFn<void(const std::string&)>> route_observer;
  bool back_enabled = false;
  // The id of the next registered entry (ids are never reused on a thread).
  std::uint64_t next_entry_id = 1;
};

}  // namespace zun_core::nav

namespace zun_core {

// A route requested by the root window: forwarded unchanged to the navigation.
void open_route_request(std::string_view route);

}  // namespace zun_core
