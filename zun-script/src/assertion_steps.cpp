// The assertion family: steps that examine an element of the installed tree without acting on
// it, and wait_for, which waits for an element the way assert_visible checks it. Each reads the
// tree through the tree accessors, so every read sees the state between two turns of the main
// loop; none changes the tree, except that assert_displayed runs the pending effects first.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zun/text.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/localized.hpp>
#include <zun_script/services.hpp>
#include <zun_spec/accessibility.hpp>
#include <zun_spec/placeholder.hpp>

#include "color_text.hpp"
#include "families.hpp"

namespace zun_script::families {

namespace steps = zun_script_protocol::steps;
using zun_core::tree::NativeState;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_localization::strip_isolation_marks;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
using zun_spec::AccessibilityRole;

namespace {

std::string quote_text(std::string_view text) {
  return zun::debug_quote(text);
}

std::string number(double value) {
  return zun::shortest_decimal(value);
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

// An optional native text as None or Some("text").
std::string optional_text(const std::optional<std::string>& text) {
  // Keeps a missing text apart from an empty one: None against Some("").
  return text ? "Some(" + quote_text(*text) + ")" : std::string("None");
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The property names whose expectation the toolkit could not check: in the order of checking,
// each once.
class Unread {
 public:
  void add(std::string_view name) {
    // A linear search keeps the order of first use, which a sorted set would lose. The two
    // translation checks, for instance, may both add "translation", and one entry results.
    for (const std::string& n : names_)
      if (n == name) return;
    names_.emplace_back(name);
  }
  // Success, with {"unread": [...]} when some property went unread.
  Response reply() const {
    Response reply = Response::success();
    // The data is set only when something went unread, so a reply without it means that each given
    // expectation was compared. The inner braces form a key and value pair, which makes this a
    // JSON object and not an array.
    if (!names_.empty()) reply.data = nlohmann::json{{"unread", names_}};
    return reply;
  }

 private:
  std::vector<std::string> names_;
};

// --- presence and visibility ---

Response visible(std::string_view id) {
  // The helper's error is already a complete Response, so it is moved out and returned as it is.
  // The other steps here treat failed lookups the same way.
  StepResult<void> shown = require_visible_frame(id);
  if (!shown) return std::move(shown).error();
  return Response::success();
}

Response missing(std::string_view id) {
  // Tests presence alone. An element that exists but has no size, or whose widget is hidden, still
  // counts as present, so this step fails where assert_hidden would succeed.
  if (!services::find_by_text(id)) return Response::success();
  return fail(fmt::format("element {} is present", quote_text(id)), true);
}

Response hidden(std::string_view id) {
  std::optional<NodeId> node = services::find_by_text(id);
  // An element that does not exist counts as hidden. The checks that follow go from the
  // framework's layout to the native widget, and the first that shows the element to be invisible
  // ends the step.
  if (!node) return Response::success();
  // A node never laid out has no frame and counts as hidden. One empty side is enough: 0 by 20 is
  // hidden, 1 by 1 goes on to the native check.
  const std::optional<Rect> frame = zun_core::tree::node_frame(*node);
  // Written so that a NaN size counts as empty too.
  if (!frame || !(frame->width > 0) || !(frame->height > 0)) return Response::success();
  // Only a native view that reports its visibility can tell that it is hidden.
  const std::optional<NativeState> native = services::native_state(*node);
  if (native && native->exposed && native->visible == false) return Response::success();
  return fail(fmt::format("element {} is shown", quote_text(id)), true);
}

// --- the element's own values ---

Response text(const steps::AssertText& step) {
  StepResult<zun_core::tree::NodeInfo> info = probe_element(step.id);
  if (!info) return std::move(info).error();
  // Marks are stripped from both sides before comparing, and the message shows the stripped texts,
  // so a reported difference is never one of invisible marks alone.
  const std::string found = strip_isolation_marks(info.value().text);
  std::string expected;
  // A key takes precedence over a text when the step has both. With neither, the expected text is
  // empty, and the step passes only for an element whose text is empty.
  if (step.key) {
    expected = localized_expectation(*step.key, step.args);
  } else if (step.text) {
    expected = *step.text;
  }
  expected = strip_isolation_marks(expected);
  if (found == expected) return Response::success();
  return fail(fmt::format("{}: expected {}, found {}", quote_text(step.id), quote_text(expected),
                          quote_text(found)),
              true);
}

// The JSON type of the expectation chooses which field of the probe is compared: a string the
// text, a number the value, a boolean the checked flag. Nothing is converted, so "3" is compared
// with the text and 3 with the value. For a value of 3.4, an expected 3 matches (0.4 apart) and an
// expected 4 does not (0.6).
bool value_matches(const nlohmann::json& value, const zun_core::tree::NodeInfo& info) {
  if (value.is_string())
    return strip_isolation_marks(info.text) == strip_isolation_marks(value.get<std::string>());
  // Below 0.5 apart: a difference of exactly 0.5 does not match.
  if (value.is_number()) return std::fabs(info.value - value.get<double>()) < 0.5;
  if (value.is_boolean()) return info.checked == value.get<bool>();
  return false;  // null, an array or an object
}

Response value(const steps::AssertValue& step) {
  StepResult<zun_core::tree::NodeInfo> info = probe_element(step.id);
  if (!info) return std::move(info).error();
  const zun_core::tree::NodeInfo& probe = info.value();
  // The failure lists text, value and flag together, because the expectation's type decided which
  // one was compared. The dump keeps a string's quotes, so a wrong type in the script can be seen
  // there.
  if (value_matches(step.value, probe)) return Response::success();
  return fail(fmt::format("{}: expected {}, probe text={} value={} flag={}", quote_text(step.id),
                          step.value.dump(), quote_text(probe.text), number(probe.value),
                          boolean(probe.checked)),
              true);
}

Response focused(const steps::AssertFocused& step) {
  StepResult<zun_core::tree::NodeInfo> info = probe_element(step.id);
  if (!info) return std::move(info).error();
  // A step that leaves the flag out expects the element to have the focus; false asks for the
  // opposite.
  const bool expected = step.focused.value_or(true);
  if (info.value().focused == expected) return Response::success();
  return fail(fmt::format("{}: expected focused={}, found focused={}", quote_text(step.id),
                          boolean(expected), boolean(info.value().focused)),
              true);
}

// --- frames ---

struct Origin {
  // The point that x and y are measured from. The zero default leaves a frame's own coordinates as
  // they are, which is the case without relative_to.
  double x = 0.0;
  double y = 0.0;
};

// Adds the mismatches of one frame against the step's expectations, under the label.
void compare_frame(const steps::AssertFrame& step, double tolerance, std::string_view label,
                   const Rect& frame, Origin origin, std::vector<std::string>& mismatches) {
  // Only the position is shifted by the origin; width and height are compared as they are. A frame
  // at x 130 with a base at x 100 is compared as 30.
  const std::pair<const char*, std::pair<std::optional<double>, double>> quantities[] = {
      {"width", {step.width, frame.width}},
      {"height", {step.height, frame.height}},
      {"x", {step.x, frame.x - origin.x}},
      {"y", {step.y, frame.y - origin.y}},
  };
  for (const auto& [name, pair] : quantities) {
    const auto& [expected, actual] = pair;
    // A quantity the step does not give is skipped, so a step can check just a width, for example.
    if (!expected) continue;
    // A difference equal to the tolerance still passes: with 100 expected and a tolerance of 1, an
    // actual 101 passes and 101.5 is reported.
    if (std::fabs(actual - *expected) > tolerance)
      mismatches.push_back(
          fmt::format("{} {} {:.1f} ≠ {}", label, name, actual, number(*expected)));
  }
}

StepResult<Rect> framework_frame(std::string_view id, NodeId node) {
  // Turns a missing frame into a failure that names the element, so the caller's message tells
  // whether the element itself or the relative_to base was without a frame.
  std::optional<Rect> frame = zun_core::tree::node_frame(node);
  if (!frame) return zun::Err(fail(fmt::format("{} has no frame", quote_text(id)), true));
  return zun::Ok(*frame);
}

Response frame(const steps::AssertFrame& step) {
  // The same tolerance applies to all four quantities, in the framework's frame and the native one
  // alike.
  const double tolerance = step.tolerance.value_or(1.0);
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  StepResult<Rect> own = framework_frame(step.id, node.value());
  if (!own) return std::move(own).error();
  std::optional<Rect> native_frame;
  // Stays empty when the node has no native state or its state has no bounds. That is no failure:
  // the framework's frame is still checked, and the reply then names "frame" as unread.
  if (std::optional<NativeState> native = services::native_state(node.value()))
    native_frame = native->bounds;

  // Two origins, because the framework's and the native view's positions need not share a
  // coordinate space. Each frame is shifted only by the base's position from its own source;
  // mixing them would add the offset between the spaces to every relative position.
  Origin framework_origin;
  Origin native_origin;
  if (step.relative_to) {
    StepResult<NodeId> base = resolve_element(*step.relative_to);
    if (!base) return std::move(base).error();
    StepResult<Rect> base_frame = framework_frame(*step.relative_to, base.value());
    if (!base_frame) return std::move(base_frame).error();
    framework_origin = Origin{base_frame.value().x, base_frame.value().y};
    std::optional<NativeState> base_native = services::native_state(base.value());
    // With relative_to, a native position means something only beside the base's native position.
    // Without the latter the whole native frame is dropped, width and height included, and is
    // reported as unread.
    if (base_native && base_native->bounds)
      native_origin = Origin{base_native->bounds->x, base_native->bounds->y};
    else
      native_frame.reset();
  }

  std::vector<std::string> mismatches;
  // Both frames are held against the same expectations, and their mismatches go into one list, the
  // framework's first. One failure can thus show whether the layout, the widget or both are off.
  compare_frame(step, tolerance, "Zun", own.value(), framework_origin, mismatches);
  if (native_frame)
    compare_frame(step, tolerance, "native", *native_frame, native_origin, mismatches);
  if (!mismatches.empty())
    return fail(fmt::format("{}: {}", quote_text(step.id), joined(mismatches, "; ")), true);
  Unread unread;
  // Reached only when the framework's frame matched. The step still succeeds, but the reply tells
  // the client that the native half was not confirmed.
  if (!native_frame) unread.add("frame");
  return unread.reply();
}

// --- what the toolkit displays ---

// The displayed checks: each given expectation against what the toolkit reports, or unread.
class DisplayedChecks {
 public:
  // Keeps a reference, so the Unread must outlive this object; displayed() declares it first for
  // that reason.
  explicit DisplayedChecks(Unread& unread) : unread_(unread) {}

  // Each call ends in one of four ways: no expectation, nothing happens; no actual value, the name
  // goes to the unread list; within the tolerance, nothing; otherwise a mismatch is added. No call
  // ends the step, so one run reports all differences.
  void check(std::string_view name, std::optional<double> expected, std::optional<double> actual,
             double tolerance) {
    if (!expected) return;
    if (!actual) {
      unread_.add(name);
      return;
    }
    // The limit itself passes. With an expected opacity of 0.5 and a tolerance of 0.05, an actual
    // 0.53 passes, while 0.6 is reported as 0.600 against 0.500.
    if (tolerance < std::fabs(*actual - *expected))
      mismatches.push_back(fmt::format("displayed {} {:.3f} ≠ expected {:.3f} ±{}", name, *actual,
                                       *expected, number(tolerance)));
  }

  std::vector<std::string> mismatches;

 private:
  Unread& unread_;
};

Response displayed(const steps::AssertDisplayed& step) {
  std::optional<Rgb> background;
  if (step.background) {
    // The colour is parsed before the element is looked up, so a malformed one is reported as the
    // script's error even when the element does not exist.
    background = parse_rgb(*step.background);
    if (!background)
      return fail(fmt::format("assert_displayed: {} is not #rrggbb", quote_text(*step.background)),
                  false);
  }
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  // Pending effects may still change the opacity, position or colour of the widget. They have to
  // run before the state is read, or the values would be those from before the last step's
  // changes.
  zun_reactive::flush_effects();
  const std::optional<zun_core::tree::DisplayedState> state =
      services::displayed_state(node.value());

  // Fractions (opacity, colour channels) and lengths (translation, frame) have defaults of their
  // own, but a tolerance in the step replaces both. With 0.1, an opacity may be off by 0.1, and so
  // may a width.
  const double fraction_tolerance = step.tolerance.value_or(0.05);
  const double pixel_tolerance = step.tolerance.value_or(1.0);
  std::optional<double> opacity;
  std::optional<double> tx;
  std::optional<double> ty;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> red;
  std::optional<double> green;
  std::optional<double> blue;
  // Each part is copied only when the toolkit reports it. What stays empty becomes unread in the
  // checks below and is not mistaken for a zero.
  if (state) {
    opacity = state->opacity;
    if (state->translation) {
      tx = state->translation->first;
      ty = state->translation->second;
    }
    if (state->frame) {
      width = state->frame->width;
      height = state->frame->height;
    }
    if (state->background) {
      red = state->background->red;
      green = state->background->green;
      blue = state->background->blue;
    }
  }

  Unread unread;
  DisplayedChecks checks(unread);
  checks.check("opacity", step.opacity, opacity, fraction_tolerance);
  // Both axes use one name, as the two frame sides and the three colour channels do, so the unread
  // list names the property once. The mismatch text carries the same name, and only the numbers
  // tell the axes apart.
  checks.check("translation", step.tx, tx, pixel_tolerance);
  checks.check("translation", step.ty, ty, pixel_tolerance);
  checks.check("frame", step.width, width, pixel_tolerance);
  checks.check("frame", step.height, height, pixel_tolerance);
  if (background) {
    // The parsed channels run from 0 to 255 and are scaled to 0 to 1 for the comparison. At the
    // default tolerance of 0.05, a channel may be off by 12 steps (about 0.047) but not by 13
    // (about 0.051). Writing 255.0 keeps the division in floating point.
    checks.check("background", background->red / 255.0, red, fraction_tolerance);
    checks.check("background", background->green / 255.0, green, fraction_tolerance);
    checks.check("background", background->blue / 255.0, blue, fraction_tolerance);
  }
  if (!checks.mismatches.empty())
    return fail(fmt::format("{}: {}", quote_text(step.id), joined(checks.mismatches, "; ")), false);
  return unread.reply();
}

// The native checks: each given expectation against what the native widget reports, or unread.
class NativeChecks {
 public:
  explicit NativeChecks(Unread& unread) : unread_(unread) {}

  // The property's type is open: the caller passes how two values compare and how one is shown.
  // The outcomes are those of DisplayedChecks, with the equality function in place of a tolerance.
  template <class T, class Equal, class Show>
  void check(std::string_view name, const std::optional<T>& expected,
             const std::optional<T>& actual, Equal equal, Show show) {
    if (!expected) return;
    if (!actual) {
      unread_.add(name);
      return;
    }
    // The actual value goes first. The order matters for the number check, whose tolerance is
    // taken from its second argument, the expected value.
    if (!equal(*actual, *expected))
      mismatches.push_back(
          fmt::format("native {} {} ≠ expected {}", name, show(*actual), show(*expected)));
  }

  std::vector<std::string> mismatches;

 private:
  Unread& unread_;
};

Response native(const steps::AssertNative& step) {
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const std::optional<NativeState> state = services::native_state(node.value());
  // The enabled expectation is checked twice: first against the framework's own flag, then against
  // the widget's below. A wrong framework flag ends the step here, before any native value is
  // compared, so its message stands alone.
  if (step.enabled) {
    StepResult<zun_core::tree::NodeInfo> info = probe_element(step.id);
    if (!info) return std::move(info).error();
    if (info.value().enabled != *step.enabled)
      return fail(fmt::format("{}: Zun has enabled={}, expected {}", quote_text(step.id),
                              boolean(info.value().enabled), boolean(*step.enabled)),
                  true);
  }

  std::optional<std::string> text;
  std::optional<double> native_number;
  std::optional<bool> checked;
  std::optional<bool> enabled;
  std::optional<bool> shown;
  // Without a native state all five values stay empty. Each given expectation is then unread, and
  // the step succeeds with that list unless the framework's enabled flag was wrong.
  if (state) {
    text = state->text;
    native_number = state->number;
    checked = state->checked;
    enabled = state->enabled;
    shown = state->visible;
  }

  const auto same_text = [](const std::string& a, const std::string& b) {
    return strip_isolation_marks(a) == strip_isolation_marks(b);
  };
  // The tolerance is a thousandth of the expected value, but never less than 0.001. An expected
  // 200 allows 0.2 either way; an expected 0 or 0.5 allows 0.001, so a zero does not ask for exact
  // equality.
  const auto close = [](double actual, double expected) {
    return std::fabs(actual - expected) <= std::max(std::fabs(expected), 1.0) * 0.001;
  };
  const auto same = [](bool a, bool b) { return a == b; };
  const auto show_text = [](const std::string& t) { return quote_text(t); };
  const auto show_number = [](double n) { return number(n); };
  const auto show_bool = [](bool b) { return boolean(b); };

  Unread unread;
  NativeChecks checks(unread);
  checks.check("text", step.text, text, same_text, show_text);
  checks.check("number", step.number, native_number, close, show_number);
  checks.check("checked", step.checked, checked, same, show_bool);
  checks.check("enabled", step.enabled, enabled, same, show_bool);
  checks.check("visible", step.visible, shown, same, show_bool);
  if (!checks.mismatches.empty())
    return fail(fmt::format("{}: {}", quote_text(step.id), joined(checks.mismatches, "; ")), true);
  return unread.reply();
}

// --- the whole window ---

Response no_placeholders(const steps::AssertNoPlaceholders& step) {
  std::vector<std::string> rendered;
  for (std::string& kind : zun_spec::placeholder::missing_renderer_kinds()) {
    bool allowed = false;
    // An allowed kind must match the whole name exactly. An entry in the allow list for which no
    // placeholder was rendered is no error.
    for (const std::string& a : step.allow)
      allowed = allowed || a == kind;
    if (!allowed) rendered.push_back(std::move(kind));
  }
  if (rendered.empty()) return Response::success();
  return fail(fmt::format("rendered a placeholder for {} — no renderer on this backend. Enable "
                          "the piece's feature for this toolkit, or add the kind to `allow:` if "
                          "the gap is intended.",
                          joined(rendered, ", ")),
              true);
}

std::string role_name(AccessibilityRole role, std::uint8_t heading_level) {
  // The switch has no default, so a compiler with the usual warnings points out a role added to
  // the enumeration but not here. The return after it covers a value outside the enumeration.
  switch (role) {
    case AccessibilityRole::None:
      return "None";
    case AccessibilityRole::Button:
      return "Button";
    case AccessibilityRole::Toggle:
      return "Toggle";
    case AccessibilityRole::Slider:
      return "Slider";
    case AccessibilityRole::TextInput:
      return "TextInput";
    case AccessibilityRole::Heading:
      // Headings alone show a level, for example Heading(2). The audit compares only the roles, so
      // two headings of different levels raise no issue.
      return fmt::format("Heading({})", heading_level);
    case AccessibilityRole::Image:
      return "Image";
    case AccessibilityRole::Meter:
      return "Meter";
    case AccessibilityRole::Group:
      return "Group";
    case AccessibilityRole::Tree:
      return "Tree";
    case AccessibilityRole::TreeItem:
      return "TreeItem";
    case AccessibilityRole::Tab:
      return "Tab";
    case AccessibilityRole::TabList:
      return "TabList";
  }
  return "None";
}

// The issues of one audited element, in the order identifier, role, label, value.
void audit(const services::AccessibilityAuditRecord& record, std::vector<std::string>& issues) {
  // Which checks run depends on what the element declares. The identifier is always compared, the
  // role only when both sides have one, and label and value only when the element declares them. A
  // native label on an element that declares none is therefore no issue.
  const std::string id = quote_text(record.element_id);
  const NativeState& native = record.native;
  if (native.identifier != record.element_id)
    issues.push_back(
        fmt::format("{}: native identifier {} ≠ {}", id, optional_text(native.identifier), id));
  // A heading's level is not compared.
  if (record.role != AccessibilityRole::None && native.role != AccessibilityRole::None &&
      record.role != native.role)
    issues.push_back(fmt::format("{}: role {} ≠ expected {}", id,
                                 role_name(native.role, native.heading_level),
                                 role_name(record.role, record.heading_level)));
  // Compares the optional with the optional, so a widget without a label differs from any declared
  // one and is shown as None. The texts are compared exactly, without stripping isolation marks.
  if (record.label && native.label != record.label)
    issues.push_back(fmt::format("{}: label {} ≠ expected {}", id, optional_text(native.label),
                                 quote_text(*record.label)));
  if (record.value && native.value != record.value)
    issues.push_back(fmt::format("{}: value {} ≠ expected {}", id, optional_text(native.value),
                                 quote_text(*record.value)));
}

Response a11y_audit(const steps::A11yAudit& step) {
  // The records cover only nodes with both an element ID and a native widget. An element that is
  // mounted without a widget of its own is thus answered with "no element" when asked for by id.
  std::vector<services::AccessibilityAuditRecord> records = services::accessibility_records();
  if (step.id) {
    std::erase_if(records, [&](const services::AccessibilityAuditRecord& r) {
      return r.element_id != *step.id;
    });
    if (records.empty())
      return fail(fmt::format("a11y_audit: no element {}", quote_text(*step.id)), true);
  }
  std::vector<std::string> issues;
  for (const services::AccessibilityAuditRecord& record : records) {
    // Only a native view that reports its accessibility is audited, and not while hidden.
    if (!record.native.exposed || record.native.visible == false) continue;
    audit(record, issues);
  }
  // Success means that no audited record had an issue. It is also the answer when there was
  // nothing to audit, for instance when every record was hidden or not exposed.
  if (issues.empty()) return Response::success();
  return fail(fmt::format("a11y_audit: {}", joined(issues, "; ")), false);
}

Response id_mounted() {
  Response reply = Response::success();
  // The parentheses make the list a JSON array of strings, [] when nothing is mounted. With
  // braces, the library may take the list as the single element of an outer array.
  reply.data = nlohmann::json(services::mounted_element_ids());
  return reply;
}

}  // namespace

Response run_assertion_step(Step step, std::uint32_t& /*capture_revision*/) {
  // The visitor takes the step as const, so no branch can change it or move from it. As in the
  // application family, the capture revision is unused.
  return std::visit(
      [&](const auto& kind) -> Response {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::WaitFor> ||
                      std::is_same_v<Kind, steps::AssertVisible>) {
          // Both steps get one check and an immediate answer. This branch neither loops nor
          // sleeps, so a wait_for for an element that is not yet visible comes back as a failure.
          return visible(kind.id);
        } else if constexpr (std::is_same_v<Kind, steps::AssertMissing>) {
          return missing(kind.id);
        } else if constexpr (std::is_same_v<Kind, steps::AssertHidden>) {
          return hidden(kind.id);
        } else if constexpr (std::is_same_v<Kind, steps::AssertText>) {
          return text(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertValue>) {
          return value(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertFocused>) {
          return focused(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertFrame>) {
          return frame(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertDisplayed>) {
          return displayed(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertNative>) {
          return native(kind);
        } else if constexpr (std::is_same_v<Kind, steps::AssertNoPlaceholders>) {
          return no_placeholders(kind);
        } else if constexpr (std::is_same_v<Kind, steps::A11yAudit>) {
          return a11y_audit(kind);
        } else if constexpr (std::is_same_v<Kind, steps::IdMounted>) {
          return id_mounted();
        } else {
          // Any step kind without a branch above ends here at run time, so a new assertion step
          // that is not added to the chain still compiles.
          return unsupported_step(step);
        }
      },
      step);
}

}  // namespace zun_script::families
