#pragma once

// zun_script_protocol: automation steps, their JSON form, and the op table behind both.
//
// A step is one UI action or check of an automation script: a tagged union of 69 kinds. On the
// wire a step is an object whose member "op" names its kind and whose other members are the
// kind's fields, or an array whose first element is the op word and whose other elements are
// the fields in declaration order. The op table below fixes the kinds, their order (the order of
// `Step`'s alternatives and of the op words in the unknown-op fault), their op words and their
// variant names (used in fault texts, as in "struct variant Step::Toggle with 2 elements").
//
// Each kind is a plain struct in `steps` whose members are the kind's fields, named as on the
// wire and declared in wire order. Absent optional fields are empty optionals; fields with a
// default hold it when they are absent. Values are kept as read: nothing is clamped or rounded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/result.hpp>
#include <zun_core/present.hpp>

namespace zun_script_protocol {

// The op table: op word and variant name of every kind, in declaration order.
#define ZUN_SCRIPT_STEP_KINDS(X)                  \
  X(id_catalog, IdCatalog)                        \
  X(id_mounted, IdMounted)                        \
  X(wait_for, WaitFor)                            \
  X(wait_idle, WaitIdle)                          \
  X(memory_usage, MemoryUsage)                    \
  X(memory_watch, MemoryWatch)                    \
  X(scroll_to, ScrollTo)                          \
  X(tap, Tap)                                     \
  X(key, Key)                                     \
  X(press, Press)                                 \
  X(long_press, LongPress)                        \
  X(double_tap, DoubleTap)                        \
  X(touches, Touches)                             \
  X(pointer, Pointer)                             \
  X(drop, Drop)                                   \
  X(drag, Drag)                                   \
  X(hover, Hover)                                 \
  X(pan, Pan)                                     \
  X(pinch, Pinch)                                 \
  X(rotate, Rotate)                               \
  X(submit, Submit)                               \
  X(input, Input)                                 \
  X(set_value, SetValue)                          \
  X(toggle, Toggle)                               \
  X(activate, Activate)                           \
  X(select, Select)                               \
  X(reorder, Reorder)                             \
  X(undo, Undo)                                   \
  X(redo, Redo)                                   \
  X(expand, Expand)                               \
  X(tree_move, TreeMove)                          \
  X(delete_row, DeleteRow)                        \
  X(swipe_row, SwipeRow)                          \
  X(web_eval, WebEval)                            \
  X(context_menu, ContextMenu)                    \
  X(menu, Menu)                                   \
  X(toolbar, Toolbar)                             \
  X(assert_visible, AssertVisible)                \
  X(assert_missing, AssertMissing)                \
  X(assert_hidden, AssertHidden)                  \
  X(assert_text, AssertText)                      \
  X(assert_value, AssertValue)                    \
  X(assert_frame, AssertFrame)                    \
  X(assert_displayed, AssertDisplayed)            \
  X(sample_pixel, SamplePixel)                    \
  X(assert_opened_url, AssertOpenedUrl)           \
  X(assert_announced, AssertAnnounced)            \
  X(assert_native, AssertNative)                  \
  X(assert_no_placeholders, AssertNoPlaceholders) \
  X(close_window, CloseWindow)                    \
  X(screenshot, Screenshot)                       \
  X(pause, Pause)                                 \
  X(deep_link, DeepLink)                          \
  X(open_url, OpenUrl)                            \
  X(navigate, Navigate)                           \
  X(nav_back, NavBack)                            \
  X(assert_route, AssertRoute)                    \
  X(dialog_mode, DialogMode)                      \
  X(assert_not_presented, AssertNotPresented)     \
  X(assert_presented, AssertPresented)            \
  X(respond, Respond)                             \
  X(a11y_audit, A11yAudit)                        \
  X(tests, Tests)                                 \
  X(run_tests, RunTests)                          \
  X(focus, Focus)                                 \
  X(assert_focused, AssertFocused)                \
  X(expect_exit, ExpectExit)                      \
  X(size_class, SizeClass)                        \
  X(resize, Resize)

// A point [x, y] in the target element's own coordinates.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Named message arguments, ordered by name.
using Arguments = std::map<std::string, nlohmann::json>;

// When a conformance run takes screenshots of its cases.
enum class ShotPolicy : std::uint8_t { kNever = 0, kOnFailure = 1, kAlways = 2 };

namespace steps {

// Kinds without fields.
struct IdCatalog {
  friend bool operator==(const IdCatalog&, const IdCatalog&) = default;
};
struct IdMounted {
  friend bool operator==(const IdMounted&, const IdMounted&) = default;
};
struct WaitIdle {
  friend bool operator==(const WaitIdle&, const WaitIdle&) = default;
};
struct Undo {
  friend bool operator==(const Undo&, const Undo&) = default;
};
struct Redo {
  friend bool operator==(const Redo&, const Redo&) = default;
};
struct AssertNotPresented {
  friend bool operator==(const AssertNotPresented&, const AssertNotPresented&) = default;
};
struct Tests {
  friend bool operator==(const Tests&, const Tests&) = default;
};

// Catalogue, waiting and memory.
struct WaitFor {
  std::string id;
  std::optional<double> timeout_secs;
  friend bool operator==(const WaitFor&, const WaitFor&) = default;
};
struct MemoryUsage {
  std::optional<std::uint64_t> fail_if_above;  // bytes
  friend bool operator==(const MemoryUsage&, const MemoryUsage&) = default;
};
struct MemoryWatch {
  std::uint64_t interval_ms = 0;
  friend bool operator==(const MemoryWatch&, const MemoryWatch&) = default;
};

// Pointer, touch, key and scroll steps.
struct ScrollTo {
  std::string id;
  std::optional<std::string> edge;
  std::optional<double> x;
  std::optional<double> y;
  friend bool operator==(const ScrollTo&, const ScrollTo&) = default;
};
struct Tap {
  std::string id;
  bool if_present = false;
  std::optional<std::uint32_t> repeat;
  std::optional<Point> at;
  std::vector<std::string> modifiers;
  friend bool operator==(const Tap&, const Tap&) = default;
};
struct Key {
  std::string key;
  std::optional<std::string> id;
  std::vector<std::string> modifiers;
  std::optional<std::string> phase;
  friend bool operator==(const Key&, const Key&) = default;
};
struct Press {
  std::string id;
  std::optional<Point> at;
  bool release = false;
  friend bool operator==(const Press&, const Press&) = default;
};
struct LongPress {
  std::string id;
  std::optional<Point> at;
  friend bool operator==(const LongPress&, const LongPress&) = default;
};
struct DoubleTap {
  std::string id;
  std::optional<Point> at;
  friend bool operator==(const DoubleTap&, const DoubleTap&) = default;
};
struct Touches {
  std::string id;
  std::vector<Point> points;
  std::optional<std::string> phase;
  friend bool operator==(const Touches&, const Touches&) = default;
};
struct Pointer {
  std::string kind;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct Drop {
  std::string id;
  std::vector<std::string> files;
  std::optional<std::string> text;
  std::optional<Point> at;
  std::optional<std::string> phase;
  friend bool operator==(const Drop&, const Drop&) = default;
};
struct Drag {
  std::string id;
  Point from;
  Point to;
  std::optional<std::uint32_t> steps;
  std::vector<std::string> modifiers;
  std::optional<Point> velocity;
  friend bool operator==(const Drag&, const Drag&) = default;
};
struct Hover {
  std::string id;
  std::optional<Point> at;
  bool leave = false;
  friend bool operator==(const Hover&, const Hover&) = default;
};
struct Pan {
  std::string id;
  Point by;
  std::optional<std::uint32_t> steps;
  friend bool operator==(const Pan&, const Pan&) = default;
};
struct Pinch {
  std::string id;
  double scale = 0;
  std::optional<std::uint32_t> steps;
  friend bool operator==(const Pinch&, const Pinch&) = default;
};
struct Rotate {
  std::string id;
  double rotation = 0;
  std::optional<std::uint32_t> steps;
  friend bool operator==(const Rotate&, const Rotate&) = default;
};

// Text and control steps.
struct Submit {
  std::string id;
  friend bool operator==(const Submit&, const Submit&) = default;
};
struct Input {
  std::string id;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<Arguments> args;
  friend bool operator==(const Input&, const Input&) = default;
};
struct SetValue {
  std::string id;
  double value = 0;
  friend bool operator==(const SetValue&, const SetValue&) = default;
};
struct Toggle {
  std::string id;
  std::optional<bool> value;
  friend bool operator==(const Toggle&, const Toggle&) = default;
};
struct Activate {
  std::string id;
  std::uint64_t index = 0;
  friend bool operator==(const Activate&, const Activate&) = default;
};
struct Select {
  std::string id;
  std::int64_t index = 0;
  bool if_present = false;  // written only when true
  friend bool operator==(const Select&, const Select&) = default;
};

// List, tree and undo steps.
struct Reorder {
  std::string id;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  friend bool operator==(const Reorder&, const Reorder&) = default;
};
struct Expand {
  std::string id;
  std::string row;
  bool expanded = true;
  friend bool operator==(const Expand&, const Expand&) = default;
};
struct TreeMove {
  std::string id;
  std::string row;
  std::optional<std::string> parent;
  std::optional<std::uint64_t> index;
  friend bool operator==(const TreeMove&, const TreeMove&) = default;
};
struct DeleteRow {
  std::string id;
  std::uint64_t row = 0;
  friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
};
struct SwipeRow {
  std::string id;
  std::uint64_t row = 0;
  std::optional<std::string> edge;
  std::uint64_t action = 0;
  std::optional<std::string> label;
  std::optional<std::string> key;
  friend bool operator==(const SwipeRow&, const SwipeRow&) = default;
};

// Web content, context menus, menus and the toolbar.
struct WebEval {
  std::string id;
  std::string script;
  std::optional<std::string> contains;
  std::optional<std::string> text;
  std::optional<double> timeout_secs;
  friend bool operator==(const WebEval&, const WebEval&) = default;
};
struct ContextMenu {
  std::string id;
  bool if_present = false;
  std::optional<std::string> item_id;
  std::optional<std::string> item;
  std::optional<std::string> key;
  std::optional<std::vector<std::string>> path;
  friend bool operator==(const ContextMenu&, const ContextMenu&) = default;
};
struct Menu {
  std::optional<std::string> id;
  std::optional<std::string> item;
  std::optional<std::string> key;
  std::optional<std::vector<std::string>> path;
  friend bool operator==(const Menu&, const Menu&) = default;
};
struct Toolbar {
  std::string item;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<Arguments> args;
  std::optional<bool> on;
  std::optional<std::uint64_t> index;
  bool submit = false;
  friend bool operator==(const Toolbar&, const Toolbar&) = default;
};

// Element assertions.
struct AssertVisible {
  std::string id;
  friend bool operator==(const AssertVisible&, const AssertVisible&) = default;
};
struct AssertMissing {
  std::string id;
  friend bool operator==(const AssertMissing&, const AssertMissing&) = default;
};
struct AssertHidden {
  std::string id;
  friend bool operator==(const AssertHidden&, const AssertHidden&) = default;
};
struct AssertText {
  std::string id;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<Arguments> args;
  std::optional<double> timeout_secs;
  friend bool operator==(const AssertText&, const AssertText&) = default;
};
struct AssertValue {
  std::string id;
  nlohmann::json value;  // any JSON value; null when the step says null
  friend bool operator==(const AssertValue&, const AssertValue&) = default;
};
struct AssertFrame {
  std::string id;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::string> relative_to;
  std::optional<double> tolerance;
  friend bool operator==(const AssertFrame&, const AssertFrame&) = default;
};
struct AssertDisplayed {
  std::string id;
  std::optional<double> opacity;
  std::optional<double> tx;
  std::optional<double> ty;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> background;  // "#rrggbb", checked when the step runs
  std::optional<double> tolerance;
  friend bool operator==(const AssertDisplayed&, const AssertDisplayed&) = default;
};
struct SamplePixel {
  std::string id;
  double x = 0;
  double y = 0;
  std::string color;  // "#rrggbb", checked when the step runs
  std::optional<std::uint8_t> tolerance;
  friend bool operator==(const SamplePixel&, const SamplePixel&) = default;
};

// Further checks and focus.
struct AssertOpenedUrl {
  std::string url;
  friend bool operator==(const AssertOpenedUrl&, const AssertOpenedUrl&) = default;
};
struct AssertAnnounced {
  std::string text;
  friend bool operator==(const AssertAnnounced&, const AssertAnnounced&) = default;
};
struct AssertNative {
  std::string id;
  std::optional<std::string> text;
  std::optional<double> number;
  std::optional<bool> checked;
  std::optional<bool> enabled;
  std::optional<bool> visible;
  friend bool operator==(const AssertNative&, const AssertNative&) = default;
};
struct AssertNoPlaceholders {
  std::vector<std::string> allow;  // piece kinds
  friend bool operator==(const AssertNoPlaceholders&, const AssertNoPlaceholders&) = default;
};

// Windows, screenshots, navigation and dialogs.
struct CloseWindow {
  std::optional<std::string> window;
  friend bool operator==(const CloseWindow&, const CloseWindow&) = default;
};
struct Screenshot {
  std::string name;
  std::optional<double> timeout_secs;  // written only when set
  std::optional<std::string> window;
  bool in_process = true;
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};
struct Pause {
  double secs = 0;
  friend bool operator==(const Pause&, const Pause&) = default;
};
struct DeepLink {
  std::string url;
  friend bool operator==(const DeepLink&, const DeepLink&) = default;
};
struct OpenUrl {
  std::string url;
  friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};
struct Navigate {
  std::string route;
  friend bool operator==(const Navigate&, const Navigate&) = default;
};
struct NavBack {
  bool native = false;  // written only when true
  friend bool operator==(const NavBack&, const NavBack&) = default;
};
struct AssertRoute {
  std::string route;
  friend bool operator==(const AssertRoute&, const AssertRoute&) = default;
};
struct DialogMode {
  zun_core::present::DialogAnswerMode mode = zun_core::present::DialogAnswerMode::kNative;
  friend bool operator==(const DialogMode&, const DialogMode&) = default;
};
struct AssertPresented {
  std::optional<std::string> title;
  friend bool operator==(const AssertPresented&, const AssertPresented&) = default;
};
struct Respond {
  std::optional<std::int64_t> button;
  std::optional<std::string> text;
  std::optional<std::string> path;
  bool dismiss = false;
  friend bool operator==(const Respond&, const Respond&) = default;
};
struct A11yAudit {
  std::optional<std::string> id;
  friend bool operator==(const A11yAudit&, const A11yAudit&) = default;
};

// Tests, the expected exit and the window size.
struct RunTests {
  std::vector<std::string> filter;
  ShotPolicy shots = ShotPolicy::kOnFailure;
  std::optional<double> timeout_secs;
  std::optional<double> case_timeout_secs;
  friend bool operator==(const RunTests&, const RunTests&) = default;
};
struct Focus {
  std::string id;
  std::optional<bool> focused;
  friend bool operator==(const Focus&, const Focus&) = default;
};
struct AssertFocused {
  std::string id;
  std::optional<bool> focused;
  friend bool operator==(const AssertFocused&, const AssertFocused&) = default;
};
struct ExpectExit {
  std::optional<double> within;
  friend bool operator==(const ExpectExit&, const ExpectExit&) = default;
};
struct SizeClass {
  std::string width;
  std::optional<std::string> height;
  friend bool operator==(const SizeClass&, const SizeClass&) = default;
};
struct Resize {
  std::optional<double> width;
  std::optional<double> height;
  bool restore = false;
  friend bool operator==(const Resize&, const Resize&) = default;
};

}  // namespace steps

namespace detail {
template <class... Kinds>
struct StepVariant;
template <class... Kinds>
struct StepVariant<void, Kinds...> {
  using type = std::variant<Kinds...>;
};
}  // namespace detail

#define ZUN_SCRIPT_STEP_TYPE(op, Variant) , steps::Variant
using Step = detail::StepVariant<void ZUN_SCRIPT_STEP_KINDS(ZUN_SCRIPT_STEP_TYPE)>::type;
#undef ZUN_SCRIPT_STEP_TYPE

// One row of the op table.
struct StepKind {
  std::string_view op;       // "assert_opened_url"
  std::string_view variant;  // "AssertOpenedUrl"
};

#define ZUN_SCRIPT_STEP_ROW(op, Variant) StepKind{#op, #Variant},
inline constexpr std::array kStepKinds{ZUN_SCRIPT_STEP_KINDS(ZUN_SCRIPT_STEP_ROW)};
#undef ZUN_SCRIPT_STEP_ROW

inline constexpr std::size_t kStepKindCount = 69;
static_assert(kStepKinds.size() == kStepKindCount);
static_assert(std::variant_size_v<Step> == kStepKindCount);

// The op words in table order.
inline constexpr std::array<std::string_view, kStepKindCount> kStepOps = [] {
  std::array<std::string_view, kStepKindCount> ops{};
  for (std::size_t i = 0; i < kStepKindCount; ++i)
    ops[i] = kStepKinds[i].op;
  return ops;
}();

// The index of a kind in the table.
template <class Kind, std::size_t I = 0>
constexpr std::size_t kind_index() {
  if constexpr (I == kStepKindCount) {
    return I;
  } else if constexpr (std::is_same_v<Kind, std::variant_alternative_t<I, Step>>) {
    return I;
  } else {
    return kind_index<Kind, I + 1>();
  }
}

// Reads a step from a value read out of a request line (faults carry their position).
zun::Result<Step, zun::json::Error> read_step(const zun::json::Value& value);

// Reads a step from a JSON value built in memory; same rules and faults, without positions.
zun::Result<Step, std::string> read_step_value(const nlohmann::json& value);

// The step as a JSON object: "op" and every field under its name (members ordered by key).
// Absent fields are null, except "if_present" of select and "native" of nav_back (only when
// true) and "timeout_secs" of screenshot (only when set). Numbers that are not finite are null.
nlohmann::json step_to_json_value(const Step& step);

// The op word of the step's kind.
std::string_view step_op_name(const Step& step);

}  // namespace zun_script_protocol
