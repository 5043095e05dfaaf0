// Navigation: route texts, the registries of route stacks, targets and back handlers, the current
// route and its reports, matching of requested routes, back navigation and links.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_spec/urls.hpp>

namespace zun_core::nav {
namespace {

using Stack = std::shared_ptr<RouteStack>;
using Stacks = std::vector<Stack>;
using Handler = std::shared_ptr<BackHandler>;

// Each thread has its own NavBlock, so the registries, the pending segments and the current
// parameters are seen only by code on the same thread.
NavBlock& block() {
  return tree::thread_block<NavBlock>();
}

// --- calling into records: an empty member gives the neutral answer ---

bool show_root(const Stack& s, const std::string& destination) {
  return s->show_root && s->show_root(destination);
}
bool go_back(const Stack& s) {
  return s->back && s->back(false);
}
std::string name_of(const Stack& s) {
  return s->name ? s->name() : std::string();
}
bool push(const Stack& s, const std::string& segment) {
  return s->push && s->push(segment);
}
std::vector<std::string> path_of(const Stack& s) {
  return s->path ? s->path() : std::vector<std::string>{};
}
std::uint64_t precedence_of(const Stack& s) {
  return s->precedence ? s->precedence() : 0;
}
bool active(const Stack& s) {
  return s->is_active && s->is_active();
}
// A handler that lacks either is_active or is_enabled counts as unavailable, unlike a missing
// precedence, which merely ranks as 0.
bool available(const Handler& h) {
  return h->is_active && h->is_active() && h->is_enabled && h->is_enabled();
}

// --- snapshots: copies of a registry, taken and released before any record is called ---

template <class T>
std::vector<std::shared_ptr<T>> snapshot(
    zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<T>>>>& registry) {
  std::vector<std::shared_ptr<T>> copy;
  auto entries = registry.read();
  copy.reserve(entries->size());
  for (const auto& [id, record] : *entries) {
    // Null records are skipped here, so callers may dereference every entry. The copied pointers
    // also keep a record alive if a callback removes it from the registry during the loop.
    if (record) copy.push_back(record);
  }
  return copy;
}

Stacks stacks() {
  return snapshot(block().route_stacks);
}
Stacks targets() {
  return snapshot(block().route_targets);
}

// Registration order sorted stably by depth, ascending.
Stacks depth_order(Stacks list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Stack& a, const Stack& b) { return a->depth < b->depth; });
  return list;
}

// Newest first, then sorted stably by (precedence, depth), descending.
Stacks precedence_order(Stacks list) {
  std::reverse(list.begin(), list.end());
  std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, Stack>> keyed;
  keyed.reserve(list.size());
  for (Stack& s : list) {
    // The precedence callback runs once per stack, before the sort, so the comparison works on
    // fixed numbers and runs no view code.
    const std::uint64_t precedence = precedence_of(s);
    // std::move is only a cast here, so s->depth is read before the pointer is moved into the new
    // element.
    keyed.emplace_back(std::pair(precedence, s->depth), std::move(s));
  }
  // Precedence decides first and depth breaks ties: (2, 0) comes before (1, 9), which comes before
  // (1, 3). Equal keys stay newest first because of the reversal above.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  Stacks ordered;
  ordered.reserve(keyed.size());
  for (auto& [key, s] : keyed)
    ordered.push_back(std::move(s));
  return ordered;
}

// With duplicate names the first entry in the list wins, which is the oldest registration for a
// list from stacks().
Stack find_named(const Stacks& list, const std::string& name) {
  for (const Stack& s : list) {
    if (name_of(s) == name) return s;
  }
  return nullptr;
}

void set_pending(std::vector<std::string> segments) {
  NavBlock& nav = block();
  // The write guard ends with this statement, so the old segments are destroyed after the list is
  // released.
  std::vector<std::string> old =
      std::exchange(*nav.pending_route_segments.write(), std::move(segments));
  // Counts replacements of the whole list. hand_on takes single segments out without raising it,
  // and so can tell whether another route came in during a push.
  ++nav.pending_generation;
}

// Hands the pending segments to one stack or target, as many leading ones as it accepts. The
// segment on offer is out of the pending list while the receiver's push runs, so that a stack a
// view registers in that push is offered the segments after it; a refused segment goes back to
// the front, unless that push applied another route.
void hand_on(const Stack& receiver) {
  NavBlock& nav = block();
  for (;;) {
    std::string segment;
    std::uint64_t generation = 0;
    {
      // The guard is confined to this block because push may lead to set_pending or to a nested
      // hand_on, both of which need to write the list.
      auto pending = nav.pending_route_segments.write();
      if (pending->empty()) return;
      segment = std::move(pending->front());
      pending->erase(pending->begin());
      generation = nav.pending_generation;
    }
    if (push(receiver, segment)) continue;
    // With [b, c] pending, an accepted b and a refused c leave [c] for a stack registered later.
    // If the generation moved during the push, the list belongs to another route and c is dropped.
    if (nav.pending_generation == generation) {
      auto pending = nav.pending_route_segments.write();
      pending->insert(pending->begin(), std::move(segment));
    }
    return;
  }
}

// The active stacks by precedence, then the active targets in registration order: the first
// whose show_root accepts the destination takes it.
bool offer_root(const std::string& destination) {
  for (const Stack& s : precedence_order(stacks())) {
    if (active(s) && show_root(s, destination)) return true;
  }
  for (const Stack& t : targets()) {
    if (active(t) && show_root(t, destination)) return true;
  }
  return false;
}

// Returns true as soon as something takes the first segment, even if the rest is not accepted.
// What is left stays pending for stacks that register later, except where nothing matched.
bool apply_segments(std::vector<std::string> segments) {
  // Without segments the empty destination is offered. A lone segment is tried only as a root
  // destination, never as a stack name, and leaves the pending list alone.
  if (segments.size() <= 1) return offer_root(segments.empty() ? std::string() : segments[0]);
  const std::string first = segments.front();
  std::vector<std::string> rest(std::make_move_iterator(segments.begin() + 1),
                                std::make_move_iterator(segments.end()));
  const Stacks registered = stacks();

  // A stack of that name: its deeper stacks go back to their roots, the deepest first, and then
  // take the rest of the route, the outer ones first.
  if (Stack named = find_named(registered, first)) {
    // Set before any show_root call: a stack that registers during such a call is offered segments
    // only if the pending list is already filled.
    set_pending(std::move(rest));
    // For "shop/items/7" with a stack named shop, the first segment only selects that stack. The
    // stacks after it in depth order are offered "items" and "7".
    Stacks deeper = deeper_stacks(registered, named);
    for (auto it = deeper.rbegin(); it != deeper.rend(); ++it)
      show_root(*it, std::string());
    // The show_root calls may have added or removed stacks, so the list and the named stack are
    // looked up afresh. If the name is gone, the rest stays pending.
    const Stacks now = stacks();
    if (Stack again = find_named(now, first)) {
      for (const Stack& s : deeper_stacks(now, again))
        hand_on(s);
    }
    return true;
  }

  // A stack that shows the first segment as its root destination.
  set_pending(std::move(rest));
  for (const Stack& s : registered) {
    if (!show_root(s, first)) continue;
    const Stacks now = stacks();
    // If showing its root removed this stack from the registry, nothing is handed on, but the
    // route still counts as taken.
    if (std::find(now.begin(), now.end(), s) != now.end()) {
      Stacks deeper;
      for (Stack& d : deeper_stacks(now, s)) {
        if (active(d)) deeper.push_back(std::move(d));
      }
      // A stack registered during show_root may already have consumed the rest through
      // offer_pending. Resetting the deeper stacks then would undo what it has just pushed.
      if (!block().pending_route_segments.read()->empty() && !deeper.empty()) {
        for (auto it = deeper.rbegin(); it != deeper.rend(); ++it)
          show_root(*it, std::string());
      }
      for (const Stack& d : deeper)
        hand_on(d);
    }
    return true;
  }

  // A route target: it alone takes the rest.
  for (const Stack& t : targets()) {
    if (active(t) && show_root(t, first)) {
      hand_on(t);
      return true;
    }
  }
  // Without this, a stack registered later would be offered segments of a route that matched
  // nothing.
  set_pending({});
  return false;
}

// Newest first.
std::vector<Handler> handlers_newest_first() {
  std::vector<Handler> list = snapshot(block().back_handlers);
  std::reverse(list.begin(), list.end());
  return list;
}

// Offers the pending segments to a stack registered after the route was applied.
void offer_pending(const std::weak_ptr<RouteStack>& weak) {
  // The deferred call holds only a weak reference, so waiting for it does not keep a discarded
  // stack alive.
  Stack stack = weak.lock();
  if (!stack || block().pending_route_segments.read()->empty()) return;
  const Stacks registered = stacks();
  // The stack may have been removed before this ran while someone else still holds it; it then
  // gets nothing.
  if (std::find(registered.begin(), registered.end(), stack) == registered.end()) return;
  if (!active(stack)) return;
  hand_on(stack);
  // The report made by apply_route may have come before this push, so the route is compared again.
  report_route_change();
}

template <class T>
std::uint64_t register_entry(
    zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<T>>>>& registry,
    std::shared_ptr<T> record) {
  // One counter serves all three registries, and reset leaves it running. An id removed late,
  // after a reset, therefore does not hit a newer record.
  const std::uint64_t id = block().next_entry_id++;
  registry.write()->emplace_back(id, std::move(record));
  return id;
}

template <class T>
void remove_entry(
    zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<T>>>>& registry,
    std::uint64_t id) {
  // Declared before the guard, so it is destroyed after it: the record's destructor may itself
  // reach the registry. An unknown id simply changes nothing.
  std::shared_ptr<T> removed;  // released after the registry
  auto entries = registry.write();
  auto it = std::find_if(entries->begin(), entries->end(),
                         [id](const auto& entry) { return entry.first == id; });
  if (it == entries->end()) return;
  removed = std::move(it->second);
  entries->erase(it);
}

// Bytes read as UTF-8; each maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Stays 0 for a byte that cannot start a sequence: a lone continuation byte, C0, C1 or
    // anything above F4.
    std::size_t length = 0;
    // The range allowed for the second byte. It is narrowed after E0 and F0 to refuse overlong
    // forms, after ED to refuse surrogates, and after F4 to refuse values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Counts the bytes that still form a valid prefix. For E2 82 41 it stops at 2 of 3, so E2 82
    // becomes one U+FFFD and 41 is read next as "A".
    std::size_t taken = 1;
    if (length > 0 && i + 1 < n && at(i + 1) >= low && at(i + 1) <= high) {
      taken = 2;
      while (taken < length && i + taken < n && (at(i + taken) & 0xC0) == 0x80)
        ++taken;
    }
    if (length > 0 && taken == length)
      out.append(bytes.substr(i, length));
    else
      out.append("\xEF\xBF\xBD");
    i += taken;
  }
  return out;
}

}  // namespace

// --- route texts ---

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Only the characters that structure a route, and the percent sign itself, are escaped: "a/b"
    // becomes "a%2Fb". Spaces and non-ASCII bytes pass through unchanged.
    if (c == '%' || c == '&' || c == '/' || c == '=' || c == '?') {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  return utf8_lossy(zun::percent_decode_bytes(text));
}

// Gives nullopt where percent_decode would put in replacement characters.
std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string bytes = zun::percent_decode_bytes(text);
  if (!zun::utf8::is_valid(bytes)) return std::nullopt;
  return bytes;
}

// Segments {"a/b", "c"} with the parameter q=1 give "a%2Fb/c?q=1", with no leading slash. An empty
// segment does not survive a round trip: {"a", "", "b"} gives "a//b", which parse_route reads as
// two segments.
std::string build_route(const std::vector<std::string>& segments, const RouteParams& params) {
  std::string route;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) route.push_back('/');
    route += percent_encode(segments[i]);
  }
  if (params.empty()) return route;
  route.push_back('?');
  const std::vector<std::string> pairs = query_pairs(params);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) route.push_back('&');
    route += pairs[i];
  }
  return route;
}

ParsedRoute parse_route(std::string_view route) {
  ParsedRoute parsed;
  // Only the first question mark divides path from query; later ones belong to the query.
  const std::size_t mark = route.find('?');
  std::string_view path = route.substr(0, mark);
  std::string_view query =
      mark == std::string_view::npos ? std::string_view() : route.substr(mark + 1);
  auto pieces = [](std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(separator, start);
      if (end == std::string_view::npos) end = text.size();
      // Empty pieces are dropped, so "/a//b/" yields just "a" and "b".
      if (end > start) out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  // Decoding comes after splitting, so an escaped slash stays inside its segment.
  for (std::string_view piece : pieces(path, '/'))
    parsed.segments.push_back(percent_decode(piece));
  for (std::string_view piece : pieces(query, '&')) {
    // Only the first equals sign divides: "k=a=b" gives the key "k" and the value "a=b". Repeated
    // keys are appended in order, not merged.
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos)
      parsed.params.emplace_back(percent_decode(piece), std::string());
    else
      parsed.params.emplace_back(percent_decode(piece.substr(0, eq)),
                                 percent_decode(piece.substr(eq + 1)));
  }
  return parsed;
}

std::vector<std::string> query_pairs(const RouteParams& params) {
  std::vector<std::string> pairs;
  pairs.reserve(params.size());
  for (const auto& [key, value] : params)
    pairs.push_back(fmt::format("{}={}", percent_encode(key), percent_encode(value)));
  return pairs;
}

// --- registration ---

std::uint64_t register_route_stack(std::shared_ptr<RouteStack> stack) {
  // Taken before the shared pointer is moved into the registry.
  std::weak_ptr<RouteStack> weak = stack;
  const std::uint64_t id = register_entry(block().route_stacks, std::move(stack));
  // Segments left over from an applied route wait for stacks like this one, which a view creates
  // only after an outer stack has moved.
  if (!block().pending_route_segments.read()->empty())
    tree::run_or_defer([weak] { offer_pending(weak); });
  return id;
}

// Unlike a stack, a target is not offered pending segments when it registers.
std::uint64_t register_route_target(std::shared_ptr<RouteStack> target) {
  return register_entry(block().route_targets, std::move(target));
}

std::uint64_t register_back_handler(std::shared_ptr<BackHandler> handler) {
  return register_entry(block().back_handlers, std::move(handler));
}

void remove_route_stack(std::uint64_t id) {
  remove_entry(block().route_stacks, id);
}

void remove_route_target(std::uint64_t id) {
  remove_entry(block().route_targets, id);
}

void remove_back_handler(std::uint64_t id) {
  remove_entry(block().back_handlers, id);
}

// --- the current route ---

std::optional<std::string> current_route() {
  const Stacks registered = stacks();
  // No value means that no stack is registered. Stacks that are all inactive give an empty route
  // instead.
  if (registered.empty()) return std::nullopt;
  std::vector<std::string> segments;
  // Outer stacks come first: a path {"shop"} at depth 0 and {"items", "7"} at depth 1 give
  // "shop/items/7". Targets and parameters have no part in the result.
  for (const Stack& s : depth_order(registered)) {
    if (!active(s)) continue;
    for (std::string& segment : path_of(s))
      segments.push_back(std::move(segment));
  }
  return build_route(segments, {});
}

void report_route_change() {
  const std::string route = current_route().value_or(std::string());
  NavBlock& nav = block();
  {
    // The new route is stored and the guard closed before the observer runs, so an observer that
    // navigates can report again and is compared with this route.
    auto last = nav.last_reported_route.write();
    if (*last == route) return;
    *last = route;
  }
  // A copy of the pointer keeps the function alive if the observer replaces itself through
  // on_route_change while running.
  zun::SharedFn<void(const std::string&)> observer = *nav.route_observer.read();
  if (observer && *observer) (*observer)(route);
}

void on_route_change(std::optional<std::function<void(const std::string& route)>> observer) {
  zun::SharedFn<void(const std::string&)> shared;
  if (observer) shared = std::make_shared<std::function<void(const std::string&)>>(*observer);
  zun::SharedFn<void(const std::string&)> previous =
      std::exchange(*block().route_observer.write(), std::move(shared));
  previous.reset();
  // The route of the moment counts as already reported, so a new observer hears only of later
  // changes. It is computed before the write borrow because it calls into the stacks.
  std::string route = current_route().value_or(std::string());
  *block().last_reported_route.write() = std::move(route);
}

void set_route_params(RouteParams params) {
  // Installs a new object instead of editing the old one, so whoever holds a pointer from
  // route_params keeps an unchanged set.
  std::shared_ptr<RouteParams> previous = std::exchange(
      *block().route_parameters.write(), std::make_shared<RouteParams>(std::move(params)));
}

std::shared_ptr<const RouteParams> route_params() {
  return *block().route_parameters.read();
}

void set_key_store(std::shared_ptr<NavKeyStore> store) {
  std::shared_ptr<NavKeyStore> previous =
      std::exchange(*block().key_store.write(), std::move(store));
}

bool has_key_store() {
  return static_cast<bool>(*block().key_store.read());
}

std::shared_ptr<NavKeyStore> key_store() {
  return *block().key_store.read();
}

void reset() {
  NavBlock& nav = block();
  // The records go after their registries are released: destroying one may run view code.
  auto stacks_gone = std::exchange(*nav.route_stacks.write(), {});
  auto targets_gone = std::exchange(*nav.route_targets.write(), {});
  auto handlers_gone = std::exchange(*nav.back_handlers.write(), {});
  nav.back_enabled = false;
  // This also raises the generation, so a hand_on still running does not put its refused segment
  // back.
  set_pending({});
  set_route_params({});
}

// --- matching, back navigation ---

std::vector<std::shared_ptr<RouteStack>> deeper_stacks(
    const std::vector<std::shared_ptr<RouteStack>>& snapshot,
    const std::shared_ptr<RouteStack>& stack) {
  // "Deeper" means later in this order, which includes stacks of equal depth registered
  // afterwards. With a at 0, b and c at 1 and d at 2, the result for b is c and d.
  Stacks ordered = depth_order(snapshot);
  auto it = std::find(ordered.begin(), ordered.end(), stack);
  if (it == ordered.end()) return {};
  return Stacks(std::next(it), ordered.end());
}

bool apply_route(std::string_view route) {
  ParsedRoute parsed = parse_route(route);
  // Clears what an earlier route left behind, since a route of at most one segment does not
  // replace the pending list itself.
  set_pending({});
  // Set before the segments are applied, so views built by the callbacks can already read them.
  // They stay set even if the route does not match.
  set_route_params(std::move(parsed.params));
  const bool taken = apply_segments(std::move(parsed.segments));
  report_route_change();
  return taken;
}

void open_route(std::string_view route) {
  // The texts are compared as they stand. The current route carries no parameters, so a request
  // with a query is applied again even if its path is already shown.
  if (std::optional<std::string> current = current_route(); current && *current == route) return;
  if (!apply_route(route)) ZUN_LOG_WARN(kLogTarget, "requested route {} did not match", route);
}

bool navigate_back() {
  bool went = false;
  // Stacks are asked first, then targets, then back handlers, and the first one that goes back
  // ends the search.
  for (const Stack& s : precedence_order(stacks())) {
    if (active(s) && go_back(s)) {
      went = true;
      break;
    }
  }
  if (!went) {
    for (const Stack& t : targets()) {
      if (active(t) && go_back(t)) {
        went = true;
        break;
      }
    }
  }
  if (!went) went = run_back_handler();
  report_route_change();
  return went;
}

bool run_back_handler() {
  const std::vector<Handler> handlers = handlers_newest_first();
  if (handlers.empty()) return false;
  // Depth in the element tree: the number of ancestors; 0 for all without a free tree.
  std::vector<std::uint64_t> depths(handlers.size(), 0);
  tree::try_with_tree([&](tree::TreeInterface& t) {
    for (std::size_t i = 0; i < handlers.size(); ++i) {
      tree::NodeId node = handlers[i]->node;
      while (std::optional<tree::NodeId> parent = t.parent(node)) {
        ++depths[i];
        node = *parent;
      }
    }
  });
  std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, Handler>> keyed;
  keyed.reserve(handlers.size());
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    // Called after the tree access has ended, so the callback may use the tree itself.
    const std::uint64_t precedence = handlers[i]->precedence ? handlers[i]->precedence() : 0;
    keyed.emplace_back(std::pair(precedence, depths[i]), handlers[i]);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Reading is_active and is_enabled untracked keeps a surrounding reactive computation from
  // depending on the signals they read.
  Handler chosen = zun_reactive::untrack([&]() -> Handler {
    for (const auto& [key, h] : keyed) {
      if (available(h)) return h;
    }
    return nullptr;
  });
  if (!chosen) return false;
  // Runs outside untrack and with no borrow held. A chosen handler without an action still counts
  // as having handled back.
  if (chosen->action) chosen->action();
  return true;
}

void sync_back_enabled() {
  const std::vector<Handler> handlers = handlers_newest_first();
  const bool availability = zun_reactive::untrack([&] {
    return std::any_of(handlers.begin(), handlers.end(),
                       [](const Handler& h) { return available(h); });
  });
  NavBlock& nav = block();
  if (availability == nav.back_enabled) return;
  // back_enabled is left as it was, so a later call finds the difference again and tells the tree.
  if (!tree::has_tree()) return;
  // The tree is in use further up the call stack. The deferred call works out the availability
  // anew instead of carrying this value along.
  if (tree::thread_state().tree.borrow_state() != 0) {
    tree::run_or_defer([] { sync_back_enabled(); });
    return;
  }
  tree::facade_call([&](tree::TreeInterface& t) { t.op87(availability); });
  nav.back_enabled = availability;
}

void system_back() {
  if (!run_back_handler()) {
    ZUN_LOG_DEBUG(kLogTarget, "zun: system back with no enabled handler; releasing it");
    // With back_enabled already false and no handler available, sync_back_enabled would see no
    // difference and return early.
    block().back_enabled = true;  // so that the tree is surely told that back is not handled
  }
  // Also needed after a handled back, since the action may have changed which handlers are
  // available.
  sync_back_enabled();
}

bool route_link(std::string_view, std::string_view) {
  return false;  // no URI form of the application's routes is handled inside it
}

// --- links ---

std::optional<std::string> launch_link() {
  // The environment variable wins over the platform's link, and that over the one in the block; an
  // empty or invalid value falls through. Nothing is consumed here.
  if (const char* env = std::getenv("ZUN_DEEPLINK"); env && *env && zun::utf8::is_valid(env))
    return std::string(env);
  if (std::optional<std::string> platform = zun_spec::urls::peek_pending_deep_link();
      platform && !platform->empty())
    return platform;
  if (std::optional<std::string> own = *block().pending_deep_link.read(); own && !own->empty())
    return own;
  return std::nullopt;
}

std::optional<std::string> take_pending_deep_link() {
  return zun_spec::urls::take_pending_deep_link();
}

void apply_launch_link() {
  if (std::optional<std::string> link = launch_link()) {
    if (!apply_route(*link))
      ZUN_LOG_WARN("zun_core", "launch deep link {} did not match a route", *link);
  }
  // Discards the platform's pending link, which launch_link only peeked at, so that
  // open_pending_deep_link does not open it a second time.
  std::optional<std::string> handed_over = take_pending_deep_link();
}

void install_deep_link_notifier() {
  zun_spec::urls::install_deep_link_notifier([] {
    // Navigation state belongs to a thread, so the link is opened by a posted task, not inside the
    // notifier. Without a poster this does nothing, and the link is not taken here.
    if (zun_reactive::main_poster_installed())
      zun_reactive::post_main([] { open_pending_deep_link(); });
  });
}

void open_pending_deep_link() {
  // Taking the link uses it up, so of two tasks posted for one link the second finds nothing.
  if (std::optional<std::string> link = take_pending_deep_link()) open_route(*link);
}

}  // namespace zun_core::nav

namespace zun_core {

void open_route_request(std::string_view route) {
  nav::open_route(route);
}

}  // namespace zun_core
