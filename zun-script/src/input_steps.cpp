// The input family: steps that drive an element the way a hand would. Each turns into the
// framework events that the toolkit's own signal handlers produce for real input, posted to the
// element's node, so that its gesture, key and drop handlers run as for a person. A step that
// fails posts nothing after its failing check; events already posted stay posted.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/localized.hpp>
#include <zun_script/services.hpp>

#include "families.hpp"

namespace zun_script::families {

namespace steps = zun_script_protocol::steps;
using zun_core::tree::NodeId;
using zun_script_protocol::Point;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

// Consecutive focus steps that found the toolkit not yet reporting the requested state, for the
// whole process.
std::atomic<std::uint32_t> g_focus_waits{0};

// After this many waits a focus step succeeds anyway: some toolkits never report focus.
constexpr std::uint32_t kFocusWaitLimit = 10;

// How many events a continuous gesture is split into when the step does not say.
constexpr std::uint32_t kDefaultGestureSteps = 4;

void post(NodeId node, zun_core::NativeEvent event) {
  zun_core::tree::post_event(node.to_u64(), std::move(event));
}

void flush() {
  zun_reactive::flush_effects();
}

std::string quote_text(std::string_view text) {
  return zun::debug_quote(text);
}

// The pointer modifiers a tap or drag pretends to hold: set for the step's events when the step
// names any modifier, ended by clear() once its events are posted, so that the next step's events
// do not inherit them.
class ScriptedModifiers {
 public:
  explicit ScriptedModifiers(const std::vector<std::string>& names) : active_(!names.empty()) {
    if (active_)
      zun_core::set_synthetic_modifiers(
          true, services::modifier_mask(names, services::ModifierUse::kPointer));
  }
  void clear() {
    if (active_) zun_core::set_synthetic_modifiers(false, 0);
    active_ = false;
  }

 private:
  bool active_;
};

std::uint32_t gesture_steps(const std::optional<std::uint32_t>& steps) {
  if (!steps) return kDefaultGestureSteps;
  return *steps == 0 ? 1 : *steps;
}

Point frame_centre(NodeId node) {
  return target_point(node, std::nullopt);
}

// --- pointer steps ---

Response tap(const steps::Tap& step) {
  flush();
  if (StepResult<void> settled = require_settled_ui(); !settled) return std::move(settled).error();
  if (step.if_present && !services::find_by_text(step.id)) return Response::success();
  if (StepResult<void> visible = require_visible_frame(step.id); !visible)
    return std::move(visible).error();
  StepResult<zun_core::tree::NodeInfo> probe = probe_element(step.id);
  if (!probe) return std::move(probe).error();
  if (!probe.value().enabled) return fail(fmt::format("{} is disabled", quote_text(step.id)), true);
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const Point point = target_point(node.value(), step.at);
  ScriptedModifiers modifiers(step.modifiers);
  const std::uint32_t repeat = step.repeat.value_or(1) == 0 ? 1 : step.repeat.value_or(1);
  for (std::uint32_t i = 0; i < repeat; ++i) {
    post(node.value(), zun_core::Click{});
    post(node.value(), zun_core::Tap{point.x, point.y});
  }
  flush();
  modifiers.clear();
  return Response::success();
}

// double_tap, long_press and press: one event at the point, no settled, frame or enabled check.
template <class Make>
Response single_point(std::string_view id, const std::optional<Point>& at, Make make) {
  StepResult<NodeId> node = resolve_element(id);
  if (!node) return std::move(node).error();
  const Point point = target_point(node.value(), at);
  post(node.value(), make(point));
  flush();
  return Response::success();
}

Response touches(const steps::Touches& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  std::uint8_t phase = 0;
  const std::string name = step.phase.value_or("began");
  if (name == "began") {
    phase = 0;
  } else if (name == "moved") {
    phase = 1;
  } else if (name == "ended") {
    phase = 3;
  } else if (name == "cancelled") {
    phase = 4;
  } else {
    return fail(
        fmt::format("unknown touch phase {} (began, moved, ended or cancelled)", quote_text(name)),
        false);
  }
  zun_core::Touches event;
  for (std::size_t i = 0; i < step.points.size(); ++i)
    event.touches.push_back(
        zun_core::TouchPoint{step.points[i].x, step.points[i].y, i, 1.0, phase, 0});
  post(node.value(), std::move(event));
  flush();
  return Response::success();
}

Response pointer(const steps::Pointer& step) {
  std::uint8_t kind = 0;
  if (step.kind == "touch") {
    kind = 0;
  } else if (step.kind == "mouse") {
    kind = 1;
  } else if (step.kind == "stylus") {
    kind = 2;
  } else {
    return fail(
        fmt::format("unknown pointer kind {} (touch, mouse or stylus)", quote_text(step.kind)),
        false);
  }
  zun_core::tree::post_event(zun_core::kNoTarget, zun_core::PointerKindChanged{kind});
  flush();
  return Response::success();
}

Response hover(const steps::Hover& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const Point point = target_point(node.value(), step.at);
  post(node.value(),
       zun_core::Hover{point.x, point.y, static_cast<std::uint8_t>(step.leave ? 2 : 0)});
  flush();
  return Response::success();
}

Response drag(const steps::Drag& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const std::uint32_t count = gesture_steps(step.steps);
  ScriptedModifiers modifiers(step.modifiers);
  const Point from = step.from;
  const Point to = step.to;
  post(node.value(), zun_core::Drag{from.x, from.y, 0, 0, zun_core::kPhaseBegan});
  flush();
  for (std::uint32_t i = 1; i <= count; ++i) {
    const double t = static_cast<double>(i) / count;
    const double x = from.x + (to.x - from.x) * t;
    const double y = from.y + (to.y - from.y) * t;
    post(node.value(), zun_core::Drag{x, y, x - from.x, y - from.y, zun_core::kPhaseChanged});
    flush();
  }
  // The gesture kind of a swipe that ends a drag.
  constexpr std::uint8_t kSwipeGesture = 5;
  if (step.velocity)
    post(node.value(), zun_core::Fling{step.velocity->x, step.velocity->y, kSwipeGesture});
  post(node.value(),
       zun_core::Drag{to.x, to.y, to.x - from.x, to.y - from.y, zun_core::kPhaseEnded});
  flush();
  modifiers.clear();
  return Response::success();
}

// pan, pinch and rotate: a began event, `steps` changes and an ended event at the centre of the
// element's frame, flushing after each.
template <class Make>
Response continuous(std::string_view id, const std::optional<std::uint32_t>& steps, Make make) {
  StepResult<NodeId> node = resolve_element(id);
  if (!node) return std::move(node).error();
  const Point centre = frame_centre(node.value());
  const std::uint32_t count = gesture_steps(steps);
  post(node.value(), make(centre, 0, count, zun_core::kPhaseBegan));
  flush();
  for (std::uint32_t i = 1; i <= count; ++i) {
    post(node.value(), make(centre, i, count, zun_core::kPhaseChanged));
    flush();
  }
  post(node.value(), make(centre, count, count, zun_core::kPhaseEnded));
  flush();
  return Response::success();
}

Response pan(const steps::Pan& step) {
  // Every change carries one step's increment, not the running total; the framework's pan
  // recogniser listens to scroll events (translation, then the point).
  return continuous(step.id, step.steps,
                    [&](Point c, std::uint32_t, std::uint32_t count, std::uint8_t phase) {
                      const bool moving = phase == zun_core::kPhaseChanged;
                      return zun_core::Scroll{moving ? step.by.x / count : 0.0,
                                              moving ? step.by.y / count : 0.0, c.x, c.y, phase};
                    });
}

Response pinch(const steps::Pinch& step) {
  return continuous(step.id, step.steps,
                    [&](Point c, std::uint32_t i, std::uint32_t count, std::uint8_t phase) {
                      const double scale = phase == zun_core::kPhaseBegan ? 1.0
                                           : phase == zun_core::kPhaseEnded
                                               ? step.scale
                                               : 1.0 + i * (step.scale - 1.0) / count;
                      return zun_core::Pinch{scale, c.x, c.y, phase};
                    });
}

Response rotate(const steps::Rotate& step) {
  return continuous(
      step.id, step.steps, [&](Point c, std::uint32_t i, std::uint32_t count, std::uint8_t phase) {
        const double angle = phase == zun_core::kPhaseBegan   ? 0.0
                             : phase == zun_core::kPhaseEnded ? step.rotation
                                                              : i * step.rotation / count;
        return zun_core::Rotate{angle, c.x, c.y, phase};
      });
}

// --- keys and text ---

Response key(const steps::Key& step) {
  NodeId target;
  if (step.id) {
    StepResult<NodeId> node = resolve_element(*step.id);
    if (!node) return std::move(node).error();
    target = node.value();
  } else if (std::optional<NodeId> focused = zun_core::tree::focused_node()) {
    target = *focused;
  } else {
    return fail("nothing has focus \u2014 name an `id`, or `focus:` a piece first", true);
  }

  zun_spec::KeyPhase phase = zun_spec::KeyPhase::kPressed;
  const std::string phase_name = step.phase.value_or("down");
  if (phase_name == "down") {
    phase = zun_spec::KeyPhase::kPressed;
  } else if (phase_name == "repeat") {
    phase = zun_spec::KeyPhase::kRepeated;
  } else if (phase_name == "up") {
    phase = zun_spec::KeyPhase::kReleased;
  } else {
    return fail(fmt::format("unknown key phase {} (down, repeat or up)", quote_text(phase_name)),
                false);
  }

  const std::uint8_t mask = services::modifier_mask(step.modifiers, services::ModifierUse::kKey);
  const bool typed =
      (mask & (services::kPrimaryBit | services::kAltBit | services::kControlBit)) == 0 &&
      services::accepts_text_input(target) && !services::is_untyped_key_name(step.key);
  zun_spec::KeyEvent event;
  event.modifiers = services::key_modifiers(mask);
  if (typed) {
    // The whole text, as an input method's commit carries it.
    event.key = services::text_key(step.key);
    event.text = step.key;
  } else {
    event.key = services::named_key(step.key);
  }
  post(target, zun_core::Key{std::move(event).with_phase(phase)});
  flush();
  return Response::success();
}

Response input(const steps::Input& step) {
  // Rendered before the element is looked up, so a key in the wrong catalog fails the same way
  // whether or not the element is there yet.
  std::string text =
      step.key ? localized_expectation(*step.key, step.args) : step.text.value_or("");
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  zun_core::synthesize_text_input(node.value(), std::move(text));
  flush();
  return Response::success();
}

Response submit(const steps::Submit& step) {
  if (StepResult<void> posted = post_to_element(step.id, zun_core::Activated{}); !posted)
    return std::move(posted).error();
  return Response::success();
}

Response focus(const steps::Focus& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const bool wanted = step.focused.value_or(true);
  services::focus(node.value(), wanted);
  flush();
  StepResult<zun_core::tree::NodeInfo> probe = probe_element(step.id);
  if (!probe) return std::move(probe).error();
  if (probe.value().focused == wanted) {
    g_focus_waits.store(0);
    return Response::success();
  }
  if (g_focus_waits.fetch_add(1) < kFocusWaitLimit)
    return fail(fmt::format("{}: waiting for the toolkit to report focused={}", quote_text(step.id),
                            wanted),
                true);
  g_focus_waits.store(0);
  return Response::success();
}

// --- drop ---

// Why a file of a drop cannot go into a "text/uri-list": a relative path would read as a host
// name, a line break would split the list into a second URI, read as another file.
std::optional<Response> refused_drop_file(std::string_view id, std::string_view path) {
  if (path.empty() || path.front() != '/')
    return fail(
        fmt::format("{} drop: file {} is not an absolute path", quote_text(id), quote_text(path)),
        false);
  if (path.find_first_of("\r\n") != std::string_view::npos)
    return fail(
        fmt::format("{} drop: file {} holds a line break", quote_text(id), quote_text(path)),
        false);
  return std::nullopt;
}

zun_spec::transfer::Representation representation(std::string mime_type, std::string_view data) {
  return zun_spec::transfer::Representation{
      std::move(mime_type),
      std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end())};
}

Response drop(const steps::Drop& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();

  // The node's own drop target, else its nearest ancestor's.
  std::optional<zun_spec::transfer::DropTarget> target;
  std::optional<NodeId> at = node.value();
  while (at) {
    target = services::drop_target_of(*at);
    if (target) break;
    at = services::parent(*at);
  }
  if (!target) return fail(fmt::format("{} has no drop target", quote_text(step.id)), true);

  zun_spec::transfer::TransferItem item;
  if (!step.files.empty()) {
    std::string uri_list;
    for (const std::string& file : step.files) {
      if (std::optional<Response> refused = refused_drop_file(step.id, file)) return *refused;
      // The path as given: the receiver decodes "%XX" and refuses "?" and "#", so such paths may
      // be read differently there.
      uri_list += "file://" + file + "\r\n";
    }
    item.representations.push_back(representation("text/uri-list", uri_list));
  }
  if (step.text) item.representations.push_back(representation("text/plain", *step.text));

  zun_spec::transfer::DragOffer offer;
  for (const zun_spec::transfer::Representation& r : item.representations) {
    bool seen = false;
    for (const std::string& type : offer.mime_types)
      seen = seen || type == r.mime_type;
    if (!seen) offer.mime_types.push_back(r.mime_type);
  }
  offer.operations = {1, 2, 3};
  const Point location = target_point(node.value(), step.at);
  offer.x = location.x;
  offer.y = location.y;
  offer.from_this_application = false;

  const std::string phase = step.phase.value_or("drop");
  if (phase == "enter") {
    if (target->hover(offer) == zun_spec::transfer::kRefuse)
      return fail(fmt::format("{} refuses this drag", quote_text(step.id)), false);
    flush();
    return Response::success();
  }
  if (phase == "leave") {
    target->leave();
    flush();
    return Response::success();
  }
  if (phase == "drop") {
    const Response refused = fail(fmt::format("{} refused the drop", quote_text(step.id)), false);
    if (target->hover(offer) == zun_spec::transfer::kRefuse) return refused;
    if (!target->drop(std::move(offer), zun_spec::transfer::Payload{std::move(item)}))
      return refused;
    flush();
    return Response::success();
  }
  return fail(fmt::format("unknown drop phase {} (enter, leave or drop)", quote_text(phase)),
              false);
}

}  // namespace

Response run_input_step(Step step, std::uint32_t& /*capture_revision*/) {
  return std::visit(
      [&](const auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::Tap>) {
          return tap(kind);
        } else if constexpr (std::is_same_v<Kind, steps::DoubleTap>) {
          return single_point(kind.id, kind.at, [](Point p) {
            return zun_core::DoubleTap{p.x, p.y};
          });
        } else if constexpr (std::is_same_v<Kind, steps::LongPress>) {
          return single_point(kind.id, kind.at, [](Point p) {
            return zun_core::LongPress{p.x, p.y};
          });
        } else if constexpr (std::is_same_v<Kind, steps::Press>) {
          const bool pressed = !kind.release;
          return single_point(kind.id, kind.at, [pressed](Point p) {
            return zun_core::PressChanged{p.x, p.y, pressed};
          });
        } else if constexpr (std::is_same_v<Kind, steps::Touches>) {
          return touches(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Pointer>) {
          return pointer(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Hover>) {
          return hover(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Drag>) {
          return drag(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Drop>) {
          return drop(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Pan>) {
          return pan(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Pinch>) {
          return pinch(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Rotate>) {
          return rotate(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Key>) {
          return key(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Input>) {
          return input(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Submit>) {
          return submit(kind);
        } else if constexpr (std::is_same_v<Kind, steps::Focus>) {
          return focus(kind);
        } else {
          return unsupported_step(step);
        }
      },
      step);
}

}  // namespace zun_script::families
