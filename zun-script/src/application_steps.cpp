// The application family's steps: waiting, memory, the element-ID catalogue, links and
// navigation, the logs of opened URLs and announcements, windows and size classes.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_core/urls.hpp>
#include <zun_core/windows.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/conformance.hpp>
#include <zun_script/memory.hpp>
#include <zun_script/services.hpp>
#include <zun_script_protocol/catalog.hpp>
#include <zun_spec/size_class.hpp>
#include <zun_spec/urls.hpp>

#include "families.hpp"

namespace zun_script::families {

namespace steps = zun_script_protocol::steps;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

// Fallback of the visitors in the step families for a step kind they have no branch for. The
// message names the operation, so a client can tell an unknown step from one that ran and failed.
Response unsupported_step(const Step& step) {
  return Response::failure(
      fmt::format("step {} is not supported by this host", zun_script_protocol::step_op_name(step)),
      false);
}

namespace {

// Shared by wait_idle, nav_back and resize, so that the same condition reads the same to the
// client whichever step met it.
constexpr std::string_view kSettling = "ui transitions still settling";

// A log as messages show it: ["a", "b"], each entry quoted.
std::string quoted_list(const std::vector<std::string>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The separator depends on the index and not on the text gathered so far, so an empty log
    // gives [] and an empty first entry still keeps its comma.
    if (i > 0) out += ", ";
    out += zun::debug_quote(entries[i]);
  }
  return out + "]";
}

// The current window's size class as last measured or scripted; none before any was.
std::optional<zun_spec::SizeClass> current_size_class() {
  const std::optional<zun_core::ambient::SizeClasses> classes = services::window_size_class();
  // None has two sources here: no class measured or scripted yet, and a stored number that names
  // no width or height class. Callers can't tell them apart, and both treat none as "not the class
  // wanted".
  if (!classes) return std::nullopt;
  const std::optional<zun_spec::WidthClass> width =
      zun_spec::width_class_from_number(classes->width_class);
  const std::optional<zun_spec::HeightClass> height =
      zun_spec::height_class_from_number(classes->height_class);
  // Both halves must convert. A valid width beside an unknown height still gives none, although
  // nav_back and resize compare the width alone.
  if (!width || !height) return std::nullopt;
  return zun_spec::SizeClass{*width, *height};
}

Response id_catalog() {
  // The access object stays in scope until the reply is built, since the JSON is made from the
  // catalogue it gives access to. Its own error text becomes the failure message unchanged.
  zun_script_protocol::CatalogueAccess catalogue = zun_script_protocol::catalogue_copy();
  if (!catalogue.ok()) return Response::failure(catalogue.error(), false);
  Response reply = Response::success();
  reply.data = zun_script_protocol::to_json_value(catalogue.value().get());
  return reply;
}

Response wait_idle() {
  // Effects run before the check because they may themselves start a transition or ask for frames;
  // the other way round, the step could report idle with that work still queued. The state is read
  // once, with no loop: a busy toolkit gives a failure at once.
  zun_reactive::flush_effects();
  if (!services::transitions_settled()) return Response::failure(std::string(kSettling), true);
  return Response::success();
}

// The route of a link is its text after "://" (all of it without one).
Response deep_link(const steps::DeepLink& step) {
  // Effects already pending run first, so the route is applied to an application that has caught
  // up with the earlier steps. The second flush, after a route was taken, lets the next step see
  // its result.
  zun_reactive::flush_effects();
  if (!zun_core::nav::apply_route(zun_spec::strip_scheme(step.url)))
    return Response::failure(fmt::format("no route for {}", zun::debug_quote(step.url)), true);
  zun_reactive::flush_effects();
  return Response::success();
}

Response navigate(const steps::Navigate& step) {
  // Same order as deep_link, flush, apply, flush, but the route is passed on exactly as written: a
  // scheme in it would not be removed.
  zun_reactive::flush_effects();
  if (!zun_core::nav::apply_route(step.route))
    return Response::failure(fmt::format("no route {}", zun::debug_quote(step.route)), true);
  zun_reactive::flush_effects();
  return Response::success();
}

Response nav_back(const steps::NavBack& step) {
  // Two ways lead to the size class test at the end: a framework pop that found nothing to pop,
  // and a native request once the transitions have settled. A successful framework pop returns
  // before it.
  if (!step.native) {
    if (zun_core::nav::navigate_back()) {
      zun_reactive::flush_effects();
      return Response::success();
    }
  } else if (!services::transitions_settled()) {
    return Response::failure(std::string(kSettling), true);
  }
  // The platform's own back navigation: this toolkit never performs one.
  // Nothing popped: a wide window shows every level side by side, so there is nothing to pop.
  const std::optional<zun_spec::SizeClass> size_class = current_size_class();
  // An unknown size class is handled like a compact one, so the step fails. For example, Medium
  // with nothing popped succeeds, while Compact or no measurement at all gives "nothing to pop".
  if (size_class && size_class->width != zun_spec::WidthClass::Compact) return Response::success();
  return Response::failure("nothing to pop", true);
}

Response assert_route(const steps::AssertRoute& step) {
  // Reads the route as it stands, without running effects first; navigate and deep_link have
  // flushed before they return. The comparison is exact, and an application without a current
  // route fails even when the expected route is empty.
  const std::optional<std::string> current = zun_core::nav::current_route();
  if (current && *current == step.route) return Response::success();
  return Response::failure(
      fmt::format("expected route {}, current {}", zun::debug_quote(step.route),
                  current ? fmt::format("Some({})", zun::debug_quote(*current)) : "None"),
      true);
}

// The logs exist only while conformance recording is on; otherwise they read as empty.
Response assert_opened_url(const steps::AssertOpenedUrl& step) {
  const std::vector<std::string> opened =
      zun_core::conformance::opened_urls().value_or(std::vector<std::string>{});
  for (const std::string& url : opened)
    if (url == step.url) return Response::success();
  return Response::failure(fmt::format("{} was not opened (opened: {})", zun::debug_quote(step.url),
                                       quoted_list(opened)),
                           true);
}

Response assert_announced(const steps::AssertAnnounced& step) {
  const std::vector<std::string> announced =
      zun_core::conformance::announcements().value_or(std::vector<std::string>{});
  // Isolation marks are invisible characters that localisation puts around inserted values. They
  // are removed from both sides, so a script can give the plain text; the failure message still
  // shows the texts as they were, marks included.
  const std::string wanted = zun_localization::strip_isolation_marks(step.text);
  for (const std::string& text : announced)
    if (zun_localization::strip_isolation_marks(text) == wanted) return Response::success();
  return Response::failure(fmt::format("{} was not announced (announced: {})",
                                       zun::debug_quote(step.text), quoted_list(announced)),
                           true);
}

Response close_window(const steps::CloseWindow& step) {
  // A given window is looked up by its id, otherwise the current one is taken. When neither gives
  // a window, nothing is closed and the step still succeeds, so success does not prove that a
  // window was closed.
  const std::optional<zun_core::windows::WindowId> window =
      step.window ? zun_core::windows::find_by_id(*step.window)
                  : zun_core::windows::current_window();
  if (window) zun_core::windows::close_window(*window);
  zun_reactive::flush_effects();
  return Response::success();
}

Response size_class(const steps::SizeClass& step) {
  // "auto" ends the override and returns before the height is looked at, so a height given beside
  // it has no effect, not even an error when the word is unknown.
  if (step.width == "auto") {
    zun_core::ambient::clear_size_class_override();
    zun_reactive::flush_effects();
    return Response::success();
  }
  const std::optional<zun_spec::WidthClass> width = zun_spec::width_class_from_word(step.width);
  // Both words are checked before the override is set. An unknown word therefore leaves the size
  // classes as they were, including an override from an earlier step.
  if (!width) {
    return Response::failure(
        fmt::format("size_class: unknown width {} (auto|compact|medium|expanded|large|extra-large)",
                    zun::debug_quote(step.width)),
        false);
  }
  // Without a height the step means "expanded": a width of "compact" alone overrides to a compact
  // width and an expanded height.
  const std::string height_word = step.height.value_or("expanded");
  const std::optional<zun_spec::HeightClass> height = zun_spec::height_class_from_word(height_word);
  if (!height) {
    return Response::failure(fmt::format("size_class: unknown height {} (compact|medium|expanded)",
                                         zun::debug_quote(height_word)),
                             false);
  }
  // The height comes first in this call, the reverse of the order in the step. Both arguments are
  // plain bytes, so the compiler would not notice a swap.
  zun_core::ambient::override_size_classes(static_cast<std::uint8_t>(*height),
                                           static_cast<std::uint8_t>(*width));
  zun_reactive::flush_effects();
  return Response::success();
}

// The client has resized the window; this confirms that the application followed. restore is
// the client's: the host does not read it.
Response resize(const steps::Resize& step) {
  // The size class is read only after transitions have settled, as a window still delivering
  // frames may report its former width.
  if (!services::transitions_settled()) return Response::failure(std::string(kSettling), true);
  // An override left by a size_class step would hide the real window's class, so it is dropped
  // before reading. It stays dropped after this step, whatever the outcome.
  zun_core::ambient::clear_size_class_override();
  zun_reactive::flush_effects();
  // Only a step with both measures is checked. The height then serves the message alone; the
  // verdict compares width classes, so any width within the same class passes.
  if (!step.width || !step.height) return Response::success();
  const zun_spec::WidthClass expected = zun_spec::width_class_of(*step.width);
  const std::optional<zun_spec::SizeClass> reported = current_size_class();
  if (reported && reported->width == expected) return Response::success();
  return Response::failure(
      fmt::format("resize to {}x{} wants width {}, window reports {} (a width within a few points "
                  "of a breakpoint can fall the other side of it once safe-area insets come out "
                  "— aim for mid-bucket)",
                  zun::shortest_decimal(*step.width), zun::shortest_decimal(*step.height),
                  zun_spec::width_class_name(expected), zun_spec::debug_string(reported)),
      true);
}

}  // namespace

Response run_application_step(Step step, std::uint32_t& /*capture_revision*/) {
  // The step's own type picks the branch at compile time, and each branch answers with one
  // Response. The capture revision is part of the signature but unused by this family.
  return std::visit(
      [&](auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::Pause> ||
                      std::is_same_v<Kind, steps::ExpectExit>) {
          // The client waits; the host reads neither secs nor within.
          return Response::success();
        } else if constexpr (std::is_same_v<Kind, steps::MemoryUsage>) {
          return memory::memory_usage_report(kind.fail_if_above);
        } else if constexpr (std::is_same_v<Kind, steps::MemoryWatch>) {
          return Response::failure("memory_watch requires a transport connection", false);
        } else if constexpr (std::is_same_v<Kind, steps::Tests>) {
          return conformance::tests_step();
        } else if constexpr (std::is_same_v<Kind, steps::RunTests>) {
          return conformance::run_tests_step(kind);
        } else if constexpr (std::is_same_v<Kind, steps::IdCatalog>) {
          return id_catalog();
        } else if constexpr (std::is_same_v<Kind, steps::WaitIdle>) {
          return wait_idle();
        } else if constexpr (std::is_same_v<Kind, steps::DeepLink>) {
          return deep_link(kind);
        } else if constexpr (std::is_same_v<Kind, steps::OpenUrl>) {
          // Handled later on the UI thread, by whichever URL handler takes it (or none).
          zun_core::urls::queue_incoming_url(kind.url);
          return Response::success();
        } else if constexpr (std::is_same_v<Kind, steps::AssertOpenedUrl>) {
          return assert_opened_url(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertAnnounced>) {
          return assert_announced(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Navigate>) {
          return navigate(kind);
        } else if constexpr (std::is_same_v<Kind, steps::NavBack>) {
          return nav_back(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertRoute>) {
          return assert_route(kind);
        } else if constexpr (std::is_same_v<Kind, steps::CloseWindow>) {
          return close_window(kind);
        } else if constexpr (std::is_same_v<Kind, steps::SizeClass>) {
          return size_class(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Resize>) {
          return resize(kind);
        } else {
          // The chain is compiled for every alternative of Step, so a kind without a branch
          // compiles without complaint and ends here at run time. A new application step needs its
          // own branch above.
          return unsupported_step(step);
        }
      },
      step);
}

}  // namespace zun_script::families
