// The conformance host: the filter, the actions as steps, the driver, the run and its report.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/present.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/sleep.hpp>
#include <zun_script/conformance.hpp>
#include <zun_script/dispatch.hpp>
#include <zun_script/executor.hpp>
#include <zun_spec/base64.hpp>
#include <zun_spec/capabilities.hpp>
#include <zun_spec/placeholder.hpp>

namespace zun_script::conformance {

namespace actions = zun_core::conformance::actions;
using nlohmann::json;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

constexpr const char* kTarget = "zun_script::conformance";
// Bounds the retries of one action in run_action_step, both by the clock and by the sum of the
// waits. With 100 ms waits that allows at most 50 of them; with 16 ms frame waits at most 313,
// since after 312 the sum is 4992 and one more may start.
constexpr std::uint64_t kRetryBudgetMs = 5000;
constexpr std::uint32_t kRetryDelayMs = 100;
constexpr std::uint32_t kFrameRetryDelayMs = 16;
constexpr double kDefaultCaseLimitSecs = 30.0;
constexpr const char* kNoTestHost =
    "the app shows no test host: root its test build in `zun::test_host(..)` (docs/testing.md)";

// --- field encodings ---

json number(double value) {
  // JSON has no notation for NaN or an infinity, so such a value becomes null. An absent optional
  // is encoded the same way, and the reader of the step cannot tell the two apart.
  if (!std::isfinite(value)) return nullptr;
  return value;
}
json number(const std::optional<double>& value) {
  if (!value) return nullptr;
  return number(*value);
}
// The array has two entries in the order x, y. A coordinate that is not finite leaves a null in
// its place, so the other one keeps its position.
json point(const actions::Point& p) {
  return json::array({number(p.x), number(p.y)});
}
json point(const std::optional<actions::Point>& p) {
  if (!p) return nullptr;
  return point(*p);
}
// An empty optional still yields a value, so the key stays in the step object with null. Callers
// that must leave the key out, as scroll_to does with its edge, add it conditionally instead.
template <class T>
json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return json(*value);
}

// One channel as two hexadecimal digits: clamped to 0..1, scaled to 255, rounded half away from
// zero.
std::string channel_hex(double channel) {
  // NaN is replaced before the clamp because its comparisons are all false and std::clamp would
  // hand it through. A channel of 0.5 gives 127.5, rounds to 128 and prints as "80"; NaN prints as
  // "00".
  const double clamped = std::clamp(std::isnan(channel) ? 0.0 : channel, 0.0, 1.0);
  const auto byte = zun::sat_cast<std::uint8_t>(std::round(clamped * 255.0));
  return fmt::format("{:02x}", byte);
}
json colour(const std::optional<actions::Colour>& c) {
  if (!c) return nullptr;
  // Red 1, green 0.5 and blue 0 give "#ff8000", the seven-byte form that parse_rgb reads.
  return "#" + channel_hex(c->red) + channel_hex(c->green) + channel_hex(c->blue);
}

// An action as its step object and its description.
struct Encoded {
  json object;
  std::string description;
};

// Callers pass the fields as a brace list of pairs that each begin with a string, which
// nlohmann::json reads as an object. An action without fields passes nullptr and gets an empty
// object here. The op is written last, so it would replace a field of the same name.
Encoded encode(std::string_view op, json fields, std::string description) {
  json object = fields.is_null() ? json::object() : std::move(fields);
  object["op"] = op;
  return Encoded{std::move(object), std::move(description)};
}
std::string describe(std::string_view word, std::string_view subject) {
  return fmt::format("{} {}", word, subject);
}

// Each alternative is matched by type at compile time, and its branch yields the JSON and the
// words for error messages together. Several actions may share one op and differ just in their
// fields: Tap and TapAt both become "tap", Drag and Fling both "drag". A field name written here
// must be one that read_step_value accepts for that op.
Encoded encode_action(const TestAction& action) {
  return std::visit(
      [](const auto& a) -> Encoded {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, actions::Tap>) {
          return encode("tap", {{"id", a.id}}, describe("tap", a.id));
        } else if constexpr (std::is_same_v<A, actions::Input>) {
          return encode("input", {{"id", a.id}, {"text", a.text}}, describe("input", a.id));
        } else if constexpr (std::is_same_v<A, actions::Toggle>) {
          return encode("toggle", {{"id", a.id}, {"value", a.value}}, describe("toggle", a.id));
        } else if constexpr (std::is_same_v<A, actions::SetValue>) {
          return encode("set_value", {{"id", a.id}, {"value", number(a.value)}},
                        describe("set_value", a.id));
        } else if constexpr (std::is_same_v<A, actions::Select>) {
          return encode("select", {{"id", a.id}, {"index", a.index}}, describe("select", a.id));
        } else if constexpr (std::is_same_v<A, actions::Focus>) {
          return encode("focus", {{"id", a.id}}, describe("focus", a.id));
        } else if constexpr (std::is_same_v<A, actions::Submit>) {
          return encode("submit", {{"id", a.id}}, describe("submit", a.id));
        } else if constexpr (std::is_same_v<A, actions::Navigate>) {
          return encode("navigate", {{"route", a.route}}, describe("navigate", a.route));
        } else if constexpr (std::is_same_v<A, actions::WaitIdle>) {
          return encode("wait_idle", nullptr, "wait_idle");
        } else if constexpr (std::is_same_v<A, actions::Pause>) {
          // perform_action sleeps for a pause by itself and never sends this object; it serves
          // callers of action_step_object, describe_action and action_to_step.
          return encode("pause", {{"secs", number(a.secs)}}, "pause");
        } else if constexpr (std::is_same_v<A, actions::Shot>) {
          // With in_process the screenshot step returns the picture in its reply, where
          // run_action_step picks it up. Without it the step would just confirm the render
          // checkpoint and no shot would be recorded. The description says "shot", not the op's
          // name.
          return encode("screenshot", {{"name", a.name}, {"in_process", true}},
                        describe("shot", a.name));
        } else if constexpr (std::is_same_v<A, actions::AssertText>) {
          return encode("assert_text", {{"id", a.id}, {"text", a.text}},
                        describe("assert_text", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertVisible>) {
          return encode("assert_visible", {{"id", a.id}}, describe("assert_visible", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertMissing>) {
          return encode("assert_missing", {{"id", a.id}}, describe("assert_missing", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertHidden>) {
          return encode("assert_hidden", {{"id", a.id}}, describe("assert_hidden", a.id));
        } else if constexpr (std::is_same_v<A, actions::Hover>) {
          return encode("hover", {{"id", a.id}, {"at", point(a.at)}}, describe("hover", a.id));
        } else if constexpr (std::is_same_v<A, actions::HoverLeave>) {
          return encode("hover", {{"id", a.id}, {"leave", true}}, describe("hover", a.id));
        } else if constexpr (std::is_same_v<A, actions::Pan>) {
          return encode("pan", {{"id", a.id}, {"by", point(a.by)}}, describe("pan", a.id));
        } else if constexpr (std::is_same_v<A, actions::Pinch>) {
          return encode("pinch", {{"id", a.id}, {"scale", number(a.scale)}},
                        describe("pinch", a.id));
        } else if constexpr (std::is_same_v<A, actions::Rotate>) {
          return encode("rotate", {{"id", a.id}, {"rotation", number(a.rotation)}},
                        describe("rotate", a.id));
        } else if constexpr (std::is_same_v<A, actions::Drag>) {
          return encode("drag", {{"id", a.id}, {"from", point(a.from)}, {"to", point(a.to)}},
                        describe("drag", a.id));
        } else if constexpr (std::is_same_v<A, actions::TapAt>) {
          return encode("tap", {{"id", a.id}, {"at", point(a.at)}}, describe("tap", a.id));
        } else if constexpr (std::is_same_v<A, actions::Key>) {
          return encode("key", {{"id", optional_value(a.id)}, {"key", a.key}},
                        describe("key", a.key));
        } else if constexpr (std::is_same_v<A, actions::KeyPhase>) {
          return encode("key", {{"id", optional_value(a.id)}, {"key", a.key}, {"phase", a.phase}},
                        describe("key", a.key));
        } else if constexpr (std::is_same_v<A, actions::Press>) {
          // The step states the release, the action states the press, hence the negation: down =
          // true is sent as "release": false.
          return encode("press", {{"id", a.id}, {"release", !a.down}}, describe("press", a.id));
        } else if constexpr (std::is_same_v<A, actions::LongPress>) {
          return encode("long_press", {{"id", a.id}}, describe("long_press", a.id));
        } else if constexpr (std::is_same_v<A, actions::DoubleTap>) {
          return encode("double_tap", {{"id", a.id}}, describe("double_tap", a.id));
        } else if constexpr (std::is_same_v<A, actions::Touches>) {
          // Starting from json::array() keeps an empty point list as [] in the step; a
          // default-constructed json would be null.
          json points = json::array();
          for (const actions::Point& p : a.points)
            points.push_back(point(p));
          return encode("touches",
                        {{"id", a.id}, {"points", std::move(points)}, {"phase", a.phase}},
                        describe("touches", a.id));
        } else if constexpr (std::is_same_v<A, actions::Fling>) {
          return encode("drag",
                        {{"id", a.id},
                         {"from", point(a.from)},
                         {"to", point(a.to)},
                         {"velocity", point(a.velocity)}},
                        describe("drag", a.id));
        } else if constexpr (std::is_same_v<A, actions::Pointer>) {
          return encode("pointer", {{"kind", a.kind}}, describe("pointer", a.kind));
        } else if constexpr (std::is_same_v<A, actions::DropText>) {
          return encode("drop", {{"id", a.id}, {"text", a.text}, {"phase", a.phase}},
                        describe("drop", a.id));
        } else if constexpr (std::is_same_v<A, actions::DropFiles>) {
          return encode("drop", {{"id", a.id}, {"files", a.files}}, describe("drop", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertAnnounced>) {
          return encode("assert_announced", {{"text", a.text}},
                        describe("assert_announced", a.text));
        } else if constexpr (std::is_same_v<A, actions::AssertNumber>) {
          // AssertNumber and AssertChecked share the op and the key. The JSON type of the value, a
          // number here and a boolean there, is what tells them apart.
          return encode("assert_value", {{"id", a.id}, {"value", number(a.value)}},
                        describe("assert_value", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertChecked>) {
          return encode("assert_value", {{"id", a.id}, {"value", a.value}},
                        describe("assert_value", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertFocused>) {
          return encode("assert_focused", {{"id", a.id}, {"focused", a.focused}},
                        describe("assert_focused", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertRoute>) {
          return encode("assert_route", {{"route", a.route}}, describe("assert_route", a.route));
        } else if constexpr (std::is_same_v<A, actions::A11yAudit>) {
          return encode("a11y_audit", {{"id", optional_value(a.id)}}, "a11y_audit");
        } else if constexpr (std::is_same_v<A, actions::AssertNative>) {
          // The expectations are independent of each other, and those the action leaves open are
          // sent as null. native_follow_up relies on this when it fills in a single one.
          return encode("assert_native",
                        {{"id", a.id},
                         {"text", optional_value(a.text)},
                         {"number", number(a.number)},
                         {"checked", optional_value(a.checked)},
                         {"enabled", optional_value(a.enabled)},
                         {"visible", optional_value(a.visible)}},
                        describe("assert_native", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertFrame>) {
          return encode("assert_frame",
                        {{"id", a.id},
                         {"width", number(a.width)},
                         {"height", number(a.height)},
                         {"x", number(a.x)},
                         {"y", number(a.y)},
                         {"relative_to", optional_value(a.relative_to)},
                         {"tolerance", number(a.tolerance)}},
                        describe("assert_frame", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertDisplayed>) {
          return encode("assert_displayed",
                        {{"id", a.id},
                         {"opacity", number(a.opacity)},
                         {"tx", number(a.tx)},
                         {"ty", number(a.ty)},
                         {"width", number(a.width)},
                         {"height", number(a.height)},
                         {"background", colour(a.background)},
                         {"tolerance", number(a.tolerance)}},
                        describe("assert_displayed", a.id));
        } else if constexpr (std::is_same_v<A, actions::SamplePixel>) {
          return encode("sample_pixel",
                        {{"id", a.id}, {"x", number(a.x)}, {"y", number(a.y)}, {"color", a.color}},
                        describe("sample_pixel", a.id));
        } else if constexpr (std::is_same_v<A, actions::AssertOpenedUrl>) {
          return encode("assert_opened_url", {{"url", a.url}},
                        describe("assert_opened_url", a.url));
        } else if constexpr (std::is_same_v<A, actions::Activate>) {
          return encode("activate", {{"id", a.id}, {"index", a.index}}, describe("activate", a.id));
        } else if constexpr (std::is_same_v<A, actions::Reorder>) {
          return encode("reorder", {{"id", a.id}, {"from", a.from}, {"to", a.to}},
                        describe("reorder", a.id));
        } else if constexpr (std::is_same_v<A, actions::DeleteRow>) {
          return encode("delete_row", {{"id", a.id}, {"row", a.row}}, describe("delete_row", a.id));
        } else if constexpr (std::is_same_v<A, actions::SwipeRow>) {
          return encode("swipe_row",
                        {{"id", a.id},
                         {"row", a.row},
                         {"action", a.action},
                         {"edge", a.leading ? "leading" : "trailing"}},
                        describe("swipe_row", a.id));
        } else if constexpr (std::is_same_v<A, actions::ScrollTo>) {
          json fields = {{"id", a.id}};
          // The key is added just when an edge is given; otherwise the object holds the id and the
          // op alone.
          if (a.edge) fields["edge"] = *a.edge;
          return encode("scroll_to", std::move(fields), describe("scroll_to", a.id));
        } else if constexpr (std::is_same_v<A, actions::Expand>) {
          return encode("expand", {{"id", a.id}, {"row", a.row}, {"expanded", a.expanded}},
                        fmt::format("expand {} {}", a.id, a.row));
        } else if constexpr (std::is_same_v<A, actions::NavBack>) {
          return encode("nav_back", nullptr, "nav_back");
        } else if constexpr (std::is_same_v<A, actions::TreeMove>) {
          return encode("tree_move",
                        {{"id", a.id},
                         {"row", a.row},
                         {"parent", optional_value(a.parent)},
                         {"index", optional_value(a.index)}},
                        fmt::format("tree_move {} {}", a.id, a.row));
        } else if constexpr (std::is_same_v<A, actions::ContextMenu>) {
          return encode("context_menu", {{"id", a.id}, {"item", a.item}},
                        fmt::format("context_menu {} {}", a.id, a.item));
        } else if constexpr (std::is_same_v<A, actions::Menu>) {
          return encode("menu", {{"id", a.id}}, describe("menu", a.id));
        } else if constexpr (std::is_same_v<A, actions::Toolbar>) {
          return encode("toolbar", {{"item", a.item}}, describe("toolbar", a.item));
        } else if constexpr (std::is_same_v<A, actions::ToolbarToggle>) {
          return encode("toolbar", {{"item", a.item}, {"on", a.on}}, describe("toolbar", a.item));
        } else if constexpr (std::is_same_v<A, actions::DialogMode>) {
          return encode("dialog_mode", {{"mode", a.scripted ? "scripted" : "native"}},
                        "dialog_mode");
        } else if constexpr (std::is_same_v<A, actions::AssertPresented>) {
          return encode("assert_presented", {{"title", optional_value(a.title)}},
                        "assert_presented");
        } else if constexpr (std::is_same_v<A, actions::Respond>) {
          // Exactly one of the two keys is written: the chosen button, or dismiss when the action
          // names none.
          json fields = json::object();
          if (a.button)
            fields["button"] = *a.button;
          else
            fields["dismiss"] = true;
          return encode("respond", std::move(fields), "respond");
        } else {
          // The last branch takes whatever the others did not, so this assertion stops the build
          // when TestAction gains an alternative without a branch of its own.
          static_assert(std::is_same_v<A, actions::RespondText>);
          return encode("respond", {{"text", a.text}}, "respond");
        }
      },
      action);
}

// --- the driver ---

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  // The steady clock does not jump when the system time is set, so the difference is never
  // negative and the cast to unsigned holds. Parts of a millisecond are cut off.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

std::uint32_t delay_ms(double secs) {
  // Rounds down to whole milliseconds, so 1.2345 s becomes 1234 ms and anything below 1 ms becomes
  // 0. A value beyond 32 bits, about 49.7 days, saturates instead of wrapping round to a short
  // delay.
  return zun::sat_cast<std::uint32_t>(std::floor(secs * 1000.0));
}

// The element ID an action names, for its unread entries.
std::string action_id(const TestAction& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        // The requires test lets the visitor compile for actions that have no id member. Those
        // whose id is optional, such as Key, fail the type test after it and also end at the empty
        // string.
        if constexpr (requires { a.id; }) {
          if constexpr (std::is_same_v<std::decay_t<decltype(a.id)>, std::string>) return a.id;
        }
        return std::string();
      },
      action);
}

// Limits the search for an "unread" list to checks that may succeed without having read
// everything. One case is sample_pixel, which answers success with "unread" holding "pixel" when
// the toolkit lacks the snapshot capability or the picture cannot be read.
bool reports_unread(const TestAction& action) {
  return std::holds_alternative<actions::AssertNative>(action) ||
         std::holds_alternative<actions::AssertFrame>(action) ||
         std::holds_alternative<actions::AssertDisplayed>(action) ||
         std::holds_alternative<actions::SamplePixel>(action);
}

// Runs one action as one step, retrying retryable failures for up to five seconds.
zun::Task<TestOutcome> run_action_step(std::shared_ptr<DriverLists> lists, TestAction action) {
  const Encoded encoded = encode_action(action);
  zun::Result<Step, std::string> step = action_to_step(action);
  // The error goes out as it is, because action_to_step has already put the description in front
  // of it.
  if (!step.ok()) co_return zun::Err(step.error());
  // Taken once, before the loop, so every retry of this action runs under the same serial. The
  // native check that may follow is an action step of its own and takes a new one.
  const std::uint32_t serial = take_dispatch_serial();
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t waited = 0;
  for (;;) {
    Response reply = execute_step(step.value(), serial);
    if (reply.ok) {
      if (const auto* shot = std::get_if<actions::Shot>(&action)) {
        // A screenshot can succeed without a picture, for instance when the reply says
        // screenshot_unsupported. The action then counts as done and no shot is listed.
        if (reply.png_base64) {
          // Text that does not decode gives a shot with no bytes; the shot's name still reaches
          // the report.
          std::vector<std::uint8_t> png =
              zun_spec::base64_decode(*reply.png_base64).value_or(std::vector<std::uint8_t>{});
          lists->shots.push_back(DriverShot{shot->name, std::move(png)});
        }
      } else if (reports_unread(action) && reply.data && reply.data->is_object()) {
        // Each string in the list is recorded behind the element's id, so "pixel" for the element
        // "logo" becomes "logo pixel". Entries of other types are passed over.
        const auto unread = reply.data->find("unread");
        if (unread != reply.data->end() && unread->is_array()) {
          const std::string id = action_id(action);
          for (const json& entry : *unread)
            if (entry.is_string())
              lists->unread.push_back(fmt::format("{} {}", id, entry.get<std::string>()));
        }
      }
      co_return zun::Ok();
    }
    const std::string error = reply.error.value_or("failed");
    const std::uint64_t spent = elapsed_ms(started);
    // The elapsed time includes what the steps themselves take, while the sum of waits counts just
    // the nominal delays; reaching the budget in either ends the retries. The test comes before
    // the wait, so a failure at 4950 ms still gets one more attempt at about 5050 ms. A failure
    // that is not retryable ends the action at once.
    if (reply.retryable && spent <= std::numeric_limits<std::uint32_t>::max() &&
        spent < kRetryBudgetMs && waited < kRetryBudgetMs) {
      // A reply that waits for a frame is likely to be settled by the next paint, so it is asked
      // again after 16 ms rather than 100 ms.
      const std::uint32_t wait = reply.awaiting_frame ? kFrameRetryDelayMs : kRetryDelayMs;
      zun_reactive::SleepFuture pause(wait);
      co_await std::move(pause);
      waited += wait;
      continue;
    }
    // Just the last attempt's error is reported; those of earlier attempts are dropped. The
    // description in front tells which action failed, as in "tap save: failed".
    co_return zun::Err(fmt::format("{}: {}", encoded.description, error));
  }
}

// The native check that follows a successful check of text or value, if any.
std::optional<TestAction> native_follow_up(const TestAction& action) {
  // One expectation is set, matching the check that has just passed; the others keep their
  // defaults. The follow-up thus asks the native side about the same value and nothing more.
  actions::AssertNative native;
  if (const auto* text = std::get_if<actions::AssertText>(&action)) {
    native.id = text->id;
    native.text = text->text;
  } else if (const auto* value = std::get_if<actions::AssertNumber>(&action)) {
    native.id = value->id;
    native.number = value->value;
  } else if (const auto* checked = std::get_if<actions::AssertChecked>(&action)) {
    native.id = checked->id;
    native.checked = checked->value;
  } else {
    return std::nullopt;
  }
  return TestAction(std::move(native));
}

// The parameters are taken by value because the coroutine suspends: its frame then owns the action
// and a share of the lists, whatever the caller does with its own in the meantime.
zun::Task<TestOutcome> perform_action(std::shared_ptr<DriverLists> lists, TestAction action) {
  if (const auto* pause = std::get_if<actions::Pause>(&action)) {
    // A negative pause counts as zero. The sleep bypasses execute_step, so it takes no serial, is
    // not retried and cannot fail.
    zun_reactive::SleepFuture delay(delay_ms(std::max(pause->secs, 0.0)));
    co_await std::move(delay);
    co_return zun::Ok();
  }
  zun::Task<TestOutcome> first = run_action_step(lists, action);
  TestOutcome outcome = co_await std::move(first);
  // After a failed check the native side is not asked, so the outcome names the first thing that
  // went wrong.
  if (!outcome.ok()) co_return outcome;
  std::optional<TestAction> follow_up = native_follow_up(action);
  if (!follow_up) co_return outcome;
  // The follow-up has its own five-second budget, so one assertion may spend up to about twice
  // that before it fails.
  zun::Task<TestOutcome> native = run_action_step(lists, std::move(*follow_up));
  TestOutcome checked = co_await std::move(native);
  co_return checked;
}

// --- the run ---

std::string_view verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "fail";
    case Verdict::kSkip:
      return "skip";
  }
  // Reached just by a value outside the enumerators; it reads as a failure, so an unexpected
  // verdict cannot pass for a success.
  return "fail";
}

std::string_view kind_word(bool headless) {
  return headless ? "headless" : "gui";
}

std::string_view support_letter(std::uint8_t level) {
  switch (level) {
    case 0:
      return "N";
    case 1:
      return "E";
    default:
      return "-";
  }
}

// The first required capability the toolkit does not support, as a skip reason.
std::optional<std::string> unsupported_requirement(const TestCase& test_case) {
  // The declared capabilities come first, then the probes, and the first one found is the reason
  // given. run_cases asks before it makes a driver, so a case skipped here is never mounted.
  for (zun_spec::Cap cap : test_case.required_caps) {
    if (zun_core::tree::capability_support(static_cast<std::uint8_t>(cap)) ==
        zun_spec::kCapUnsupported)
      return fmt::format("Cap::{} is Unsupported on this toolkit", zun_spec::cap_name(cap));
  }
  if (std::optional<std::string> probe = zun_core::conformance::first_unsupported_probe(test_case))
    return fmt::format("{} is Unsupported on this toolkit", *probe);
  return std::nullopt;
}

// The kind of a piece the case proves whose renderer this toolkit lacks.
std::optional<std::string> missing_renderer(const TestCase& test_case) {
  // Entries of proves with another prefix are ignored. "kind:slider" loses its five-character
  // prefix and is looked up as "slider"; the first kind found missing is returned.
  const std::vector<std::string> missing = zun_spec::placeholder::missing_renderer_kinds();
  for (const std::string& entry : test_case.proves) {
    if (!entry.starts_with("kind:")) continue;
    const std::string kind = entry.substr(5);
    if (std::find(missing.begin(), missing.end(), kind) != missing.end()) return kind;
  }
  return std::nullopt;
}

// Equal neighbours reduced to one.
std::vector<std::string> without_repeats(std::vector<std::string> entries) {
  // std::unique compares neighbours only, so the order is kept and a later recurrence stays: a, a,
  // b, a becomes a, b, a.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

// The per-thread slot of the run: empty, or the run in progress or finished.
std::shared_ptr<TestRun>& run_slot() {
  // Being thread-local, the slot is found again just by calls on the thread that started the run;
  // another thread would see it empty. The reference lets run_tests_step fill and clear it in
  // place.
  thread_local std::shared_ptr<TestRun> slot;
  return slot;
}

json string_array(const std::vector<std::string>& texts) {
  json array = json::array();
  for (const std::string& text : texts)
    array.push_back(text);
  return array;
}

}  // namespace

// --- the filter ---

bool name_matches(const std::vector<std::string>& patterns, std::string_view name) {
  // No patterns at all select every case; otherwise one matching pattern is enough. A pattern
  // without a star must equal the whole name.
  if (patterns.empty()) return true;
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    if (pattern.find('*') == std::string::npos) return pattern == name;
    // The pattern is cut at its stars, and a star at either end leaves an empty piece there. "a*b"
    // gives "a" and "b"; "*b*" gives "", "b" and "".
    std::vector<std::string_view> pieces;
    std::string_view rest_pattern = pattern;
    for (;;) {
      const std::size_t star = rest_pattern.find('*');
      pieces.push_back(rest_pattern.substr(0, star));
      if (star == std::string_view::npos) break;
      rest_pattern.remove_prefix(star + 1);
    }
    if (!name.starts_with(pieces.front())) return false;
    // The text matched by the first piece is taken off so that no later piece can use it again.
    // "ab*b" therefore does not match "ab": after "ab" nothing is left that could end with "b".
    std::string_view rest = name.substr(pieces.front().size());
    const bool ends_open = pattern.back() == '*';
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const std::string_view piece = pieces[i];
      if (piece.empty()) continue;
      // The last piece must end the name, so it is compared at the end and not searched for. For
      // "a*bc" and "abcbc" the rest is "bcbc", which ends with "bc"; the first occurrence found by
      // a search would be the wrong one.
      if (i + 1 == pieces.size() && !ends_open) return rest.ends_with(piece);
      // Taking the leftmost occurrence is enough without backtracking, because it leaves the
      // longest possible rest for the pieces that follow.
      const std::size_t at = rest.find(piece);
      if (at == std::string_view::npos) return false;
      rest.remove_prefix(at + piece.size());
    }
    return true;
  });
}

// --- actions as steps ---

nlohmann::json action_step_object(const TestAction& action) {
  return encode_action(action).object;
}

std::string describe_action(const TestAction& action) {
  return encode_action(action).description;
}

zun::Result<Step, std::string> action_to_step(const TestAction& action) {
  Encoded encoded = encode_action(action);
  // The action passes through the protocol's own reader, so its fields meet the same checks as
  // those of a step that arrives as JSON. A rejected object is returned as an error with the
  // action's description in front.
  zun::Result<Step, std::string> step = zun_script_protocol::read_step_value(encoded.object);
  if (!step.ok()) return zun::Err(fmt::format("{}: {}", encoded.description, step.error()));
  return step;
}

zun::Task<TestOutcome> Driver::perform(TestAction action) {
  // The task receives the shared lists and not the driver, so its shots and unread entries have
  // somewhere to go for as long as it runs.
  return perform_action(lists_, std::move(action));
}

// --- the run ---

CapLetters capability_letters() {
  CapLetters caps;
  // The loop relies on the capability values running without gaps from 0 to kCapCount - 1.
  for (std::size_t i = 0; i < zun_spec::kCapCount; ++i) {
    const auto cap = static_cast<zun_spec::Cap>(i);
    caps.emplace(std::string(zun_spec::cap_name(cap)),
                 std::string(support_letter(
                     zun_core::tree::capability_support(static_cast<std::uint8_t>(i)))));
  }
  return caps;
}

std::optional<double> time_limit_secs(const TestCase& test_case,
                                      std::optional<double> case_timeout_secs) {
  // The order of these tests is the precedence. A run-wide timeout of 0 or less lifts every limit,
  // even a case's own. Otherwise the case's limit wins over the run's: a run of 10 with a case of
  // 5 gives 5, a run of 10 alone gives 10, and neither gives 30.
  if (case_timeout_secs && *case_timeout_secs <= 0) return std::nullopt;
  if (test_case.timeout_secs) return test_case.timeout_secs;
  if (case_timeout_secs) return case_timeout_secs;
  return kDefaultCaseLimitSecs;
}

zun::Task<TestOutcome> with_time_limit(zun::Task<TestOutcome> body,
                                       std::optional<double> limit_secs) {
  // Set on both paths that reach the end, the timeout and the exception; the other paths return
  // inside the try. The dereference in the last statement depends on that.
  std::optional<std::string> failure;
  try {
    if (!limit_secs) {
      TestOutcome outcome = co_await std::move(body);
      co_return outcome;
    }
    zun_reactive::SleepFuture delay(delay_ms(*limit_secs));
    // The order of the arguments fixes the index tested below: 0 means the body finished first,
    // anything else that the delay ran out.
    auto race = zun::first_of(std::move(body), std::move(delay));
    auto finished = co_await std::move(race);
    if (finished.index() == 0) co_return std::get<0>(std::move(finished));
    failure = fmt::format("timed out after {} s", zun::shortest_decimal(*limit_secs));
  } catch (...) {
    // An exception from the body becomes a failed outcome, also when there is no limit. run_cases
    // can then record it and go on with the next case.
    failure = "panicked: " + zun_core::conformance::panic_message(std::current_exception());
  }
  co_return zun::Err(std::move(*failure));
}

zun::Task<TestOutcome> case_body(TestCase test_case, std::shared_ptr<Driver> driver) {
  // A headless case goes straight to its body. A GUI case is first mounted and brought to rest, so
  // that its body and its mount shots start from a settled page.
  if (!test_case.headless) {
    if (!zun_core::conformance::mount_test_case(test_case)) co_return zun::Err(kNoTestHost);
    zun_reactive::flush_effects();
    zun::Task<TestOutcome> idle = zun_core::conformance::wait_idle(driver);
    TestOutcome settled = co_await std::move(idle);
    if (!settled.ok()) co_return settled;
    // Asked after the page is idle, so a panic while mounting or settling fails the case under its
    // own message before any shot or action runs.
    if (std::optional<std::string> panic = zun_core::conformance::take_panic_message())
      co_return zun::Err(fmt::format("the page panicked: {}", *panic));
    for (const std::string& name : test_case.mount_shots) {
      zun::Task<TestOutcome> taken = zun_core::conformance::shot(driver, name);
      TestOutcome shot = co_await std::move(taken);
      if (!shot.ok()) co_return shot;
    }
  }
  zun::Task<TestOutcome> body = zun_core::conformance::run_body(test_case, driver);
  TestOutcome outcome = co_await std::move(body);
  co_return outcome;
}

zun::Task<void> run_cases(std::vector<std::string> filter, ShotPolicy shots,
                          std::optional<double> case_timeout_secs, std::shared_ptr<TestRun> run) {
  // The chosen cases live in the coroutine's frame and the list does not change once the loop over
  // it begins, so the reference to the current case stays valid across every suspension.
  std::vector<TestCase> selected;
  for (TestCase& test_case : zun_core::conformance::test_cases())
    if (name_matches(filter, test_case.name)) selected.push_back(std::move(test_case));

  std::set<std::string, std::less<>> names;
  bool gui_reached = false;
  for (std::size_t n = 0; n < selected.size(); ++n) {
    const TestCase& test_case = selected[n];
    // No line below sets the verdict of a passing case: it keeps the one TestResult starts with.
    // Changing that default would change what a pass reports.
    TestResult result;
    result.name = test_case.name;
    result.headless = test_case.headless;
    result.proves = test_case.proves;
    // The first case of a name runs as usual; a later one is recorded as failed without running,
    // since results and shots are told apart by the case's name.
    if (!names.insert(test_case.name).second) {
      result.verdict = Verdict::kFail;
      result.message =
          fmt::format("two #[zun::test] functions are named {}; rename one", test_case.name);
      run->results.push_back(std::move(result));
      continue;
    }
    ZUN_LOG_INFO(kTarget, "conformance: {} ({}/{})", test_case.name, n + 1, selected.size());
    // Set before the capability check, so even a GUI case that is then skipped leads to the
    // unmount after the loop.
    if (!test_case.headless) gui_reached = true;
    const auto started = std::chrono::steady_clock::now();

    if (std::optional<std::string> reason = unsupported_requirement(test_case)) {
      result.verdict = Verdict::kSkip;
      result.reason = std::move(reason);
      run->results.push_back(std::move(result));
      continue;
    }

    // Each case gets a new driver, so the shots and unread entries gathered in its lists belong to
    // that case alone.
    auto driver = std::make_shared<Driver>();
    zun::Task<TestOutcome> limited = with_time_limit(case_body(test_case, driver),
                                                     time_limit_secs(test_case, case_timeout_secs));
    TestOutcome outcome = co_await std::move(limited);

    // The missing kinds are looked up after the case has run, and a match replaces its outcome,
    // pass or fail, with a skip. The case's shots and unread entries are not carried into the
    // result.
    if (std::optional<std::string> kind = missing_renderer(test_case)) {
      result.verdict = Verdict::kSkip;
      result.reason = fmt::format("no {} renderer on this toolkit", *kind);
      result.ms = elapsed_ms(started);
      run->results.push_back(std::move(result));
      continue;
    }
    const bool failed = !outcome.ok();
    if (failed) {
      result.verdict = Verdict::kFail;
      result.message = outcome.error();
      if (shots != ShotPolicy::kNever) {
        // The picture goes into the driver's lists like any other shot and so is the last one of
        // the case. Its own outcome is ignored: the message of the original failure must stand
        // even if no picture can be taken.
        zun::Task<TestOutcome> failure_shot = zun_core::conformance::shot(driver, "failed");
        TestOutcome ignored = co_await std::move(failure_shot);
        (void)ignored;
      }
    }
    // Read after the failure shot, so the time of a failed case includes taking that picture.
    result.ms = elapsed_ms(started);
    result.native_unread = without_repeats(driver->lists().unread);
    // Under kOnFailure a failed case keeps all its shots, including those taken before the
    // failure; those of a passing case are dropped.
    if (shots == ShotPolicy::kAlways || (shots == ShotPolicy::kOnFailure && failed)) {
      for (DriverShot& shot : driver->lists().shots) {
        // The name is copied here before the next statement moves it into the report's shot; in
        // the other order the result would list a moved-from string.
        result.shots.push_back(shot.name);
        run->shots.push_back(
            ReportShot{test_case.name, std::move(shot.name), zun_spec::base64_encode(shot.png)});
      }
    }
    driver.reset();
    run->results.push_back(std::move(result));
  }
  if (gui_reached) zun_core::conformance::unmount_test_case();
  zun_core::conformance::set_recording(false);
  // Comes last because run_tests_step takes a finished run out of its slot and writes the report
  // from it; results added after this could be lost.
  run->finished = true;
}

// --- the report ---

nlohmann::json write_test_result(const TestResult& result) {
  json object = {{"kind", kind_word(result.headless)},
                 {"ms", result.ms},
                 {"name", result.name},
                 {"proves", string_array(result.proves)},
                 {"shots", string_array(result.shots)},
                 {"verdict", verdict_word(result.verdict)}};
  // The message, the unread list and the reason appear just when they hold something; the keys
  // above are present in every result.
  if (result.message) object["message"] = *result.message;
  if (!result.native_unread.empty()) object["native_unread"] = string_array(result.native_unread);
  if (result.reason) object["reason"] = *result.reason;
  return object;
}

nlohmann::json write_report_shot(const ReportShot& shot) {
  // Shot names can recur from case to case, as "failed" does, so the test's name is needed to tell
  // which case a picture belongs to.
  return {{"name", shot.name}, {"png_base64", shot.png_base64}, {"test", shot.test}};
}

zun::Result<nlohmann::json, std::string> write_report(const std::vector<TestResult>& results,
                                                      const std::vector<ReportShot>& shots,
                                                      const CapLetters& caps) {
  try {
    json tests = json::array();
    for (const TestResult& result : results)
      tests.push_back(write_test_result(result));
    json shot_list = json::array();
    for (const ReportShot& shot : shots)
      shot_list.push_back(write_report_shot(shot));
    json cap_object = json::object();
    for (const auto& [name, letter] : caps)
      cap_object[name] = letter;
    json report = {{"caps", std::move(cap_object)},
                   {"shots", std::move(shot_list)},
                   {"tests", std::move(tests)}};
    return zun::Ok(std::move(report));
  } catch (const std::exception& e) {
    return zun::Err(std::string(e.what()));
  }
}

// --- the steps ---

Response tests_step() {
  // The names are checked first, as in run_tests_step, so a set of names that cannot be run is not
  // listed either. Asking again would not help, hence the failure is not retryable.
  const TestOutcome names = zun_core::conformance::check_test_names();
  if (!names.ok()) return Response::failure(names.error(), false);
  json listing = json::array();
  for (const TestCase& test_case : zun_core::conformance::test_cases()) {
    json requires_caps = json::array();
    for (zun_spec::Cap cap : test_case.required_caps)
      requires_caps.push_back(zun_spec::cap_name(cap));
    listing.push_back({{"kind", kind_word(test_case.headless)},
                       {"name", test_case.name},
                       {"proves", string_array(test_case.proves)},
                       {"requires", std::move(requires_caps)}});
  }
  Response reply = Response::success();
  reply.data = std::move(listing);
  return reply;
}

// Works by polling. The first call starts a run and answers with a retryable failure, as do calls
// while it is in progress; the first call after its end returns the report, and the one after that
// starts a new run. The filter, shot policy and timeout are read just from the call that starts
// the run.
Response run_tests_step(const zun_script_protocol::steps::RunTests& step) {
  const TestOutcome names = zun_core::conformance::check_test_names();
  if (!names.ok()) return Response::failure(names.error(), false);
  std::shared_ptr<TestRun>& slot = run_slot();
  if (slot && slot->finished) {
    // The slot is emptied before the report is written, so a run is reported once, and a report
    // that cannot be written does not block the next run.
    const std::shared_ptr<TestRun> run = std::exchange(slot, nullptr);
    zun::Result<json, std::string> report = write_report(run->results, run->shots, run->caps);
    if (!report.ok())
      return Response::failure(fmt::format("test report: {}", report.error()), false);
    Response reply = Response::success();
    reply.data = std::move(report.value());
    return reply;
  }
  if (slot) return Response::failure("tests running", true);

  auto run = std::make_shared<TestRun>();
  run->caps = capability_letters();
  slot = run;
  // Switched on before the task exists, because run_cases switches it off at its end; in the other
  // order a run that ended early would leave recording on.
  zun_core::conformance::set_recording(true);
  const std::uint64_t task = zun_core::present::spawn_local(
      run_cases(step.filter, step.shots, step.case_timeout_secs, run));
  if (task == 0) {
    // The executor has stopped: no run can finish, so none is left waiting.
    slot = nullptr;
    // run_cases would normally do this, but its task was not accepted, so it is undone here.
    zun_core::conformance::set_recording(false);
    return Response::failure("run_tests: the UI thread's task executor has stopped", false);
  }
  return Response::failure("tests running", true);
}

}  // namespace zun_script::conformance
