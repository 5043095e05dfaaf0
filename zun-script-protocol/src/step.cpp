// Steps: the field lists of the 69 kinds, and the reader and writer they drive.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/result.hpp>
#include <zun_script_protocol/memory_size.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script_protocol {

namespace json = zun::json;
using json::Error;
using json::Value;
using zun::Err;
using zun::Ok;
using zun::Result;
using zun_core::present::DialogAnswerMode;

// ---------------------------------------------------------------------------------------------
// Reading field values. Found by the generic readers of zun::json (optional, list) through the
// argument's namespace.

// [x, y]: exactly two numbers.
Result<void, Error> read(const Value& value, Point& out) {
  // The same wording serves a value that is no array and an array that is too short.
  static constexpr std::string_view kExpected = "an array of length 2";
  const json::Array* array = value.array();
  if (!array) return Err(json::invalid_type(value, kExpected));
  // Read into a local first, so that a failure at the second number or at the length leaves out as
  // it was.
  Point point;
  double* coordinates[] = {&point.x, &point.y};
  // The elements are read before the length is judged: ["a"] is faulted for its string and not for
  // being short, while [1, 2, "x"] never has its third element read and is faulted for its length
  // of 3.
  for (std::size_t i = 0; i < array->size() && i < 2; ++i)
    if (auto r = json::read((*array)[i], *coordinates[i]); !r) return r;
  if (array->size() < 2) return Err(json::invalid_length(array->size(), kExpected, value.position));
  if (array->size() > 2)
    return Err(json::invalid_length(array->size(), json::elements_in_sequence(2), value.position));
  out = point;
  return Ok();
}

namespace {

// The position of a word is the numeric value of its enumerator: read_word casts the index to the
// enumeration, and to_value indexes this list with it. Reordering one side alone would swap the
// meanings and still compile.
constexpr std::array<std::string_view, 2> kDialogModeWords{"native", "scripted"};
// Tied to the values of ShotPolicy in the same way: "on-failure" is read as index 1, stored as the
// enumerator of value 1 and written back from position 1.
constexpr std::array<std::string_view, 3> kShotPolicyWords{"never", "on-failure", "always"};

// A word of an enumeration, or an object whose single key is the word and whose value is null.
template <class E, std::size_t N>
Result<void, Error> read_word(const Value& value, const std::array<std::string_view, N>& words,
                              E& out) {
  auto index = json::read_unit_variant(value, words, json::UnitValue::kNull);
  if (!index) return Err(std::move(index).error());
  // The index lies below N, so the cast holds as long as E numbers its enumerators from 0 in the
  // order of words.
  out = static_cast<E>(index.value());
  return Ok();
}

// Binds the word list, because f takes its reader as a template argument with just the value and
// the output as parameters.
Result<void, Error> read_dialog_mode(const Value& value, DialogAnswerMode& out) {
  return read_word(value, kDialogModeWords, out);
}

Result<void, Error> read_shot_policy(const Value& value, ShotPolicy& out) {
  return read_word(value, kShotPolicyWords, out);
}

// Any JSON value, null included.
Result<void, Error> read_any(const Value& value, nlohmann::json& out) {
  // There is no failing path: null becomes a JSON null that counts as a value, which lets
  // assert_value expect null.
  out = json::to_nlohmann(value);
  return Ok();
}

// An object of named values, or null for none; a name given twice keeps its last value.
Result<void, Error> read_arguments(const Value& value, std::optional<Arguments>& out) {
  // Null and {} stay apart: null leaves the optional empty, {} sets it to an empty map, and
  // to_value writes them back as null and {}.
  if (value.is_null()) {
    out.reset();
    return Ok();
  }
  const json::Object* object = value.object();
  if (!object) return Err(json::invalid_type(value, "a map"));
  Arguments arguments;
  for (const json::Member& m : *object)
    arguments[m.key] = json::to_nlohmann(m.value);
  out = std::move(arguments);
  return Ok();
}

// A memory size, or null for none.
Result<void, Error> read_memory_limit(const Value& value, std::optional<std::uint64_t>& out) {
  if (value.is_null()) {
    out.reset();
    return Ok();
  }
  // Null never gets this far, and out keeps its old value when the size is refused.
  auto bytes = read_memory_size(value);
  if (!bytes) return Err(std::move(bytes).error());
  out = bytes.value();
  return Ok();
}

// ---------------------------------------------------------------------------------------------
// Writing field values

nlohmann::json to_value(const std::string& s) {
  return s;
}
nlohmann::json to_value(bool b) {
  return b;
}
nlohmann::json to_value(double x) {
  // JSON has no infinity or NaN, so such a number becomes null already in the value, not just in
  // its text.
  if (!std::isfinite(x)) return nullptr;
  return x;
}
// Each integer type used has an overload of its own, so that a member matches exactly. One without
// an overload would be ambiguous between the conversions to the others.
nlohmann::json to_value(std::uint8_t x) {
  return x;
}
nlohmann::json to_value(std::uint32_t x) {
  return x;
}
nlohmann::json to_value(std::uint64_t x) {
  return x;
}
nlohmann::json to_value(std::int64_t x) {
  return x;
}
nlohmann::json to_value(const Point& p) {
  // Each coordinate goes through the overload for double, so a point of NaN and 2 becomes [null,
  // 2.0].
  return nlohmann::json::array({to_value(p.x), to_value(p.y)});
}
nlohmann::json to_value(const nlohmann::json& value) {
  return value;
}
nlohmann::json to_value(const Arguments& arguments) {
  // Started as an object so that an empty map is written {} rather than null.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, value] : arguments)
    out[name] = value;
  return out;
}
nlohmann::json to_value(DialogAnswerMode mode) {
  // The reverse of read_dialog_mode: the enumerator's value picks the word.
  return std::string(kDialogModeWords[static_cast<std::size_t>(mode)]);
}
nlohmann::json to_value(ShotPolicy policy) {
  return std::string(kShotPolicyWords[static_cast<std::size_t>(policy)]);
}
// Overloads for the element types must stand above this template. For a std::string or a number,
// argument-dependent lookup would not find one declared further down in this namespace.
template <class T>
nlohmann::json to_value(const std::vector<T>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const T& item : items)
    out.push_back(to_value(item));
  return out;
}
// Stands after the list overload, so that an optional list finds it for the held value.
template <class T>
nlohmann::json to_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return to_value(*value);
}

// Fields that can be written only when set: flags (set when true) and optional values.
template <class T>
constexpr bool kSettable = std::is_same_v<T, bool>;
// An optional of any type qualifies, optional<bool> included, since the test above matches a bare
// bool alone.
template <class T>
constexpr bool kSettable<std::optional<T>> = true;

// For optional<bool> the question is whether it holds a value, so a held false counts as set,
// whereas a bare false does not.
template <class T>
bool is_set(const T& value) {
  // The branch not taken must be discarded at compile time, because a bool has no has_value().
  if constexpr (std::is_same_v<T, bool>) {
    return value;
  } else {
    return value.has_value();
  }
}

// ---------------------------------------------------------------------------------------------
// Fields

enum class Presence : std::uint8_t {
  kOptional,        // absent: none, or the member's default
  kRequired,        // absent: "missing field"
  kWrittenWhenSet,  // absent as kOptional; written only when true or set
};
// Unqualified names keep the field tables short. The optional case needs none, being the default
// argument of f.
constexpr Presence kRequired = Presence::kRequired;
constexpr Presence kWrittenWhenSet = Presence::kWrittenWhenSet;

// One field of a kind: how it is read, and how it is written into the step's object.
template <class Kind>
struct StepField {
  // Also supplies the name used for writing, so both directions share one spelling.
  json::Field<Kind> field;
  bool written_when_set = false;
  // A plain function pointer, one write_member instance per member, lets members of different
  // types sit in one array. when_set is passed in because the instance knows the member but not
  // the table's choice.
  void (*write)(const Kind&, std::string_view name, bool when_set, nlohmann::json& out) = nullptr;
};

template <class Kind, auto Member>
void write_member(const Kind& kind, std::string_view name, bool when_set, nlohmann::json& out) {
  const auto& value = kind.*Member;
  // For a type that is neither bool nor optional, when_set has no effect and the key is written
  // each time.
  if constexpr (kSettable<std::decay_t<decltype(value)>>) {
    // Leaves the key out altogether: nav_back with native false becomes {"op":"nav_back"}. An
    // unset optional without the flag goes on to be written as null.
    if (when_set && !is_set(value)) return;
  }
  out[std::string(name)] = to_value(value);
}

// The member read with the zun::json reader of its type.
template <auto Member>
constexpr auto f(std::string_view name, Presence presence = Presence::kOptional) {
  using Kind = typename json::detail::MemberOf<decltype(Member)>::Record;
  // Presence is split here: the reader learns just whether absence is a fault, the writer just
  // whether to skip unset values. A single Presence means that no field is both required and
  // written only when set.
  return StepField<Kind>{json::field<Member>(name, presence == kRequired),
                         presence == kWrittenWhenSet, &write_member<Kind, Member>};
}

// The member read with a reader of its own.
template <auto Member, auto Reader>
constexpr auto f(std::string_view name, Presence presence = Presence::kOptional) {
  using Kind = typename json::detail::MemberOf<decltype(Member)>::Record;
  // Reader replaces the reading half alone. Writing still goes by the member's type, so to_value
  // for that type has to give a form that Reader accepts if the step is to be read back.
  return StepField<Kind>{json::field<Member, Reader>(name, presence == kRequired),
                         presence == kWrittenWhenSet, &write_member<Kind, Member>};
}

using namespace steps;

// The fields of each kind, in declaration order (the order of the array form). Kinds without
// fields keep the empty list.
template <class Kind>
struct Fields {
  // With no fields the writer's loop adds nothing, so such a step is written as its op alone.
  static constexpr std::array<StepField<Kind>, 0> list{};
};

// std::array deduces its length from the entries, and the deduction demands one common type, so a
// member of another kind in a list fails to compile. It also needs at least one entry, which is
// why kinds without fields get no line here.
#define ZUN_FIELDS(Kind, ...)                      \
  template <>                                      \
  struct Fields<Kind> {                            \
    static constexpr std::array list{__VA_ARGS__}; \
  }

// Catalogue, waiting and memory.
ZUN_FIELDS(WaitFor, f<&WaitFor::id>("id", kRequired), f<&WaitFor::timeout_secs>("timeout_secs"));
// The limit is read in whatever form read_memory_size takes and written back as a plain number.
ZUN_FIELDS(MemoryUsage, f<&MemoryUsage::fail_if_above, read_memory_limit>("fail_if_above"));
ZUN_FIELDS(MemoryWatch, f<&MemoryWatch::interval_ms>("interval_ms", kRequired));

// Pointer, touch, key and scroll steps.
ZUN_FIELDS(ScrollTo, f<&ScrollTo::id>("id", kRequired), f<&ScrollTo::edge>("edge"),
           f<&ScrollTo::x>("x"), f<&ScrollTo::y>("y"));
// if_present has no presence flag here, so a tap writes its false out, while the select entry
// omits it.
ZUN_FIELDS(Tap, f<&Tap::id>("id", kRequired), f<&Tap::if_present>("if_present"),
           f<&Tap::repeat>("repeat"), f<&Tap::at>("at"), f<&Tap::modifiers>("modifiers"));
ZUN_FIELDS(Key, f<&Key::key>("key", kRequired), f<&Key::id>("id"), f<&Key::modifiers>("modifiers"),
           f<&Key::phase>("phase"));
ZUN_FIELDS(Press, f<&Press::id>("id", kRequired), f<&Press::at>("at"),
           f<&Press::release>("release"));
ZUN_FIELDS(LongPress, f<&LongPress::id>("id", kRequired), f<&LongPress::at>("at"));
ZUN_FIELDS(DoubleTap, f<&DoubleTap::id>("id", kRequired), f<&DoubleTap::at>("at"));
ZUN_FIELDS(Touches, f<&Touches::id>("id", kRequired), f<&Touches::points>("points", kRequired),
           f<&Touches::phase>("phase"));
ZUN_FIELDS(Pointer, f<&Pointer::kind>("kind", kRequired));
ZUN_FIELDS(Drop, f<&Drop::id>("id", kRequired), f<&Drop::files>("files"), f<&Drop::text>("text"),
           f<&Drop::at>("at"), f<&Drop::phase>("phase"));
// The array form matches values by position: id, from, to, then steps. A field inserted before the
// end would shift the later values of scripts that use that form.
ZUN_FIELDS(Drag, f<&Drag::id>("id", kRequired), f<&Drag::from>("from", kRequired),
           f<&Drag::to>("to", kRequired), f<&Drag::steps>("steps"),
           f<&Drag::modifiers>("modifiers"), f<&Drag::velocity>("velocity"));
ZUN_FIELDS(Hover, f<&Hover::id>("id", kRequired), f<&Hover::at>("at"), f<&Hover::leave>("leave"));
ZUN_FIELDS(Pan, f<&Pan::id>("id", kRequired), f<&Pan::by>("by", kRequired),
           f<&Pan::steps>("steps"));
ZUN_FIELDS(Pinch, f<&Pinch::id>("id", kRequired), f<&Pinch::scale>("scale", kRequired),
           f<&Pinch::steps>("steps"));
ZUN_FIELDS(Rotate, f<&Rotate::id>("id", kRequired), f<&Rotate::rotation>("rotation", kRequired),
           f<&Rotate::steps>("steps"));

// Text and control steps.
ZUN_FIELDS(Submit, f<&Submit::id>("id", kRequired));
ZUN_FIELDS(Input, f<&Input::id>("id", kRequired), f<&Input::text>("text"), f<&Input::key>("key"),
           f<&Input::args, read_arguments>("args"));
ZUN_FIELDS(SetValue, f<&SetValue::id>("id", kRequired), f<&SetValue::value>("value", kRequired));
ZUN_FIELDS(Toggle, f<&Toggle::id>("id", kRequired), f<&Toggle::value>("value"));
ZUN_FIELDS(Activate, f<&Activate::id>("id", kRequired), f<&Activate::index>("index", kRequired));
// With if_present false the step is written with op, id and index alone.
ZUN_FIELDS(Select, f<&Select::id>("id", kRequired), f<&Select::index>("index", kRequired),
           f<&Select::if_present>("if_present", kWrittenWhenSet));

// List, tree and undo steps.
ZUN_FIELDS(Reorder, f<&Reorder::id>("id", kRequired), f<&Reorder::from>("from", kRequired),
           f<&Reorder::to>("to", kRequired));
ZUN_FIELDS(Expand, f<&Expand::id>("id", kRequired), f<&Expand::row>("row", kRequired),
           f<&Expand::expanded>("expanded"));
ZUN_FIELDS(TreeMove, f<&TreeMove::id>("id", kRequired), f<&TreeMove::row>("row", kRequired),
           f<&TreeMove::parent>("parent"), f<&TreeMove::index>("index"));
ZUN_FIELDS(DeleteRow, f<&DeleteRow::id>("id", kRequired), f<&DeleteRow::row>("row", kRequired));
ZUN_FIELDS(SwipeRow, f<&SwipeRow::id>("id", kRequired), f<&SwipeRow::row>("row", kRequired),
           f<&SwipeRow::edge>("edge"), f<&SwipeRow::action>("action"), f<&SwipeRow::label>("label"),
           f<&SwipeRow::key>("key"));

// Web content, context menus, menus and the toolbar.
ZUN_FIELDS(WebEval, f<&WebEval::id>("id", kRequired), f<&WebEval::script>("script", kRequired),
           f<&WebEval::contains>("contains"), f<&WebEval::text>("text"),
           f<&WebEval::timeout_secs>("timeout_secs"));
ZUN_FIELDS(ContextMenu, f<&ContextMenu::id>("id", kRequired),
           f<&ContextMenu::if_present>("if_present"), f<&ContextMenu::item_id>("item_id"),
           f<&ContextMenu::item>("item"), f<&ContextMenu::key>("key"),
           f<&ContextMenu::path>("path"));
// No field is required, so {"op":"menu"} reads as a menu step with its defaults.
ZUN_FIELDS(Menu, f<&Menu::id>("id"), f<&Menu::item>("item"), f<&Menu::key>("key"),
           f<&Menu::path>("path"));
ZUN_FIELDS(Toolbar, f<&Toolbar::item>("item", kRequired), f<&Toolbar::text>("text"),
           f<&Toolbar::key>("key"), f<&Toolbar::args, read_arguments>("args"),
           f<&Toolbar::on>("on"), f<&Toolbar::index>("index"), f<&Toolbar::submit>("submit"));

// Element assertions.
ZUN_FIELDS(AssertVisible, f<&AssertVisible::id>("id", kRequired));
ZUN_FIELDS(AssertMissing, f<&AssertMissing::id>("id", kRequired));
ZUN_FIELDS(AssertHidden, f<&AssertHidden::id>("id", kRequired));
ZUN_FIELDS(AssertText, f<&AssertText::id>("id", kRequired), f<&AssertText::text>("text"),
           f<&AssertText::key>("key"), f<&AssertText::args, read_arguments>("args"),
           f<&AssertText::timeout_secs>("timeout_secs"));
// Being required concerns the key: leaving value out is a fault, while read_any accepts an
// explicit null as the value to expect.
ZUN_FIELDS(AssertValue, f<&AssertValue::id>("id", kRequired),
           f<&AssertValue::value, read_any>("value", kRequired));
ZUN_FIELDS(AssertFrame, f<&AssertFrame::id>("id", kRequired), f<&AssertFrame::width>("width"),
           f<&AssertFrame::height>("height"), f<&AssertFrame::x>("x"), f<&AssertFrame::y>("y"),
           f<&AssertFrame::relative_to>("relative_to"), f<&AssertFrame::tolerance>("tolerance"));
ZUN_FIELDS(AssertDisplayed, f<&AssertDisplayed::id>("id", kRequired),
           f<&AssertDisplayed::opacity>("opacity"), f<&AssertDisplayed::tx>("tx"),
           f<&AssertDisplayed::ty>("ty"), f<&AssertDisplayed::width>("width"),
           f<&AssertDisplayed::height>("height"), f<&AssertDisplayed::background>("background"),
           f<&AssertDisplayed::tolerance>("tolerance"));
ZUN_FIELDS(SamplePixel, f<&SamplePixel::id>("id", kRequired), f<&SamplePixel::x>("x", kRequired),
           f<&SamplePixel::y>("y", kRequired), f<&SamplePixel::color>("color", kRequired),
           f<&SamplePixel::tolerance>("tolerance"));

// Further checks and focus.
ZUN_FIELDS(AssertOpenedUrl, f<&AssertOpenedUrl::url>("url", kRequired));
ZUN_FIELDS(AssertAnnounced, f<&AssertAnnounced::text>("text", kRequired));
ZUN_FIELDS(AssertNative, f<&AssertNative::id>("id", kRequired), f<&AssertNative::text>("text"),
           f<&AssertNative::number>("number"), f<&AssertNative::checked>("checked"),
           f<&AssertNative::enabled>("enabled"), f<&AssertNative::visible>("visible"));
ZUN_FIELDS(AssertNoPlaceholders, f<&AssertNoPlaceholders::allow>("allow"));
ZUN_FIELDS(Focus, f<&Focus::id>("id", kRequired), f<&Focus::focused>("focused"));
ZUN_FIELDS(AssertFocused, f<&AssertFocused::id>("id", kRequired),
           f<&AssertFocused::focused>("focused"));

// Windows, screenshots, navigation and dialogs.
ZUN_FIELDS(CloseWindow, f<&CloseWindow::window>("window"));
// timeout_secs leaves its key out when unset; the keys of the other three are written every time.
ZUN_FIELDS(Screenshot, f<&Screenshot::name>("name", kRequired),
           f<&Screenshot::timeout_secs>("timeout_secs", kWrittenWhenSet),
           f<&Screenshot::window>("window"), f<&Screenshot::in_process>("in_process"));
ZUN_FIELDS(Pause, f<&Pause::secs>("secs", kRequired));
ZUN_FIELDS(DeepLink, f<&DeepLink::url>("url", kRequired));
ZUN_FIELDS(OpenUrl, f<&OpenUrl::url>("url", kRequired));
ZUN_FIELDS(Navigate, f<&Navigate::route>("route", kRequired));
ZUN_FIELDS(NavBack, f<&NavBack::native>("native", kWrittenWhenSet));
ZUN_FIELDS(AssertRoute, f<&AssertRoute::route>("route", kRequired));
ZUN_FIELDS(DialogMode, f<&DialogMode::mode, read_dialog_mode>("mode", kRequired));
ZUN_FIELDS(AssertPresented, f<&AssertPresented::title>("title"));
ZUN_FIELDS(Respond, f<&Respond::button>("button"), f<&Respond::text>("text"),
           f<&Respond::path>("path"), f<&Respond::dismiss>("dismiss"));
ZUN_FIELDS(A11yAudit, f<&A11yAudit::id>("id"));

// Tests, the expected exit and the window size.
ZUN_FIELDS(RunTests, f<&RunTests::filter>("filter"), f<&RunTests::shots, read_shot_policy>("shots"),
           f<&RunTests::timeout_secs>("timeout_secs"),
           f<&RunTests::case_timeout_secs>("case_timeout_secs"));
ZUN_FIELDS(ExpectExit, f<&ExpectExit::within>("within"));
ZUN_FIELDS(SizeClass, f<&SizeClass::width>("width", kRequired), f<&SizeClass::height>("height"));
ZUN_FIELDS(Resize, f<&Resize::width>("width"), f<&Resize::height>("height"),
           f<&Resize::restore>("restore"));

#undef ZUN_FIELDS

// ---------------------------------------------------------------------------------------------
// The kinds' readers, in table order

// "struct variant Step::Toggle": what the array form of a kind is called in faults.
const std::string& record_name(std::size_t index) {
  // Built on the first call, once even if threads race, and kept to the program's end, so the
  // returned reference stays valid. The index must be below kStepKindCount.
  static const std::array<std::string, kStepKindCount> names = [] {
    std::array<std::string, kStepKindCount> out;
    for (std::size_t i = 0; i < kStepKindCount; ++i)
      out[i] = fmt::format("struct variant Step::{}", kStepKinds[i].variant);
    return out;
  }();
  return names[index];
}

// Drops the writing half, because read_fields takes a contiguous span of json::Field.
template <class Kind, std::size_t N>
constexpr std::array<json::Field<Kind>, N> readers_of(const std::array<StepField<Kind>, N>& list) {
  std::array<json::Field<Kind>, N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out[i] = list[i].field;
  return out;
}

template <class Kind>
Result<Step, Error> read_kind(const json::Body& body) {
  // Computed at compile time once per kind, which also gives the span below lasting storage to
  // point to.
  static constexpr auto readers = readers_of(Fields<Kind>::list);
  // Value-initialised, so that optional fields absent from the body keep the member's default.
  Kind kind{};
  auto r = json::read_fields(body, record_name(kind_index<Kind>()),
                             std::span<const json::Field<Kind>>(readers), kind);
  if (!r) return Err(std::move(r).error());
  // Names the alternative outright, so no conversion among the many kinds comes into play.
  return Ok(Step(std::in_place_type<Kind>, std::move(kind)));
}

using KindReader = Result<Step, Error> (*)(const json::Body&);

// Expands to one read_kind instance per alternative of Step, in order, so entry i reads
// alternative i.
constexpr auto kKindReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<KindReader, kStepKindCount>{&read_kind<std::variant_alternative_t<I, Step>>...};
}
(std::make_index_sequence<kStepKindCount>{});

// The op table's variant names follow from the op words: each word between underscores
// capitalised, the underscores dropped.
constexpr bool variant_name_of(std::string_view op, std::string_view variant) {
  // Counts the characters of variant matched so far. For "a11y_audit", a becomes A, the characters
  // 1, 1 and y pass unchanged, the underscore is skipped and the next a becomes A, which matches
  // "A11yAudit".
  std::size_t v = 0;
  bool word_start = true;
  for (char c : op) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    char expected = word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // The size test comes first, so that a variant shorter than its op is not read past its end.
    if (v >= variant.size() || variant[v] != expected) return false;
    ++v;
    word_start = false;
  }
  // Rejects leftover characters: "tap" against "Taps" ends with v at 3 and a size of 4.
  return v == variant.size();
}

constexpr bool variant_names_follow_op_words() {
  for (const StepKind& kind : kStepKinds)
    if (!variant_name_of(kind.op, kind.variant)) return false;
  return true;
}
// Evaluated by the compiler, so a table entry whose name departs from its op stops the build.
// record_name puts these names into fault texts.
static_assert(variant_names_follow_op_words());

}  // namespace

// ---------------------------------------------------------------------------------------------

Result<Step, Error> read_step(const Value& value) {
  auto tagged = json::read_tagged(value, "op", kStepOps, "internally tagged enum Step");
  if (!tagged) return Err(std::move(tagged).error());
  // The position in kStepOps is used directly as the position in kKindReaders, so the ops must be
  // listed in the order of Step's alternatives. Swapped entries would read one op's body as
  // another kind.
  return kKindReaders[tagged.value().index](tagged.value().body);
}

Result<Step, std::string> read_step_value(const nlohmann::json& value) {
  // Converted first, so that both entry points follow the rules of read_step; a fault is then
  // reduced to its text.
  Value held = json::from_nlohmann(value);
  auto step = read_step(held);
  if (!step) return Err(step.error().text());
  return Ok(std::move(step).value());
}

nlohmann::json step_to_json_value(const Step& step) {
  return std::visit(
      [](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        nlohmann::json out = nlohmann::json::object();
        // The key op is taken by the tag: a field of that name would overwrite it in the loop
        // below.
        out["op"] = std::string(kStepOps[kind_index<Kind>()]);
        // The fields are added in list order, but nlohmann::json keeps its keys sorted, so that
        // order does not show in the result.
        for (const StepField<Kind>& field : Fields<Kind>::list)
          field.write(kind, field.field.name, field.written_when_set, out);
        return out;
      },
      step);
}

std::string_view step_op_name(const Step& step) {
  // Relies on the same shared order as kKindReaders. The view comes from the op table, not from
  // the step.
  return kStepOps[step.index()];
}

}  // namespace zun_script_protocol
