// The action recorder: events and route changes to steps, steps to a commented YAML script and
// to log lines.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <unistd.h>

#include <zun/files.hpp>
#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun/thread_slot.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/record.hpp>
#include <zun_script_protocol/format.hpp>

namespace zun_script::record {

namespace steps = zun_script_protocol::steps;

namespace {

constexpr const char* kLabelsAlign = "labels align with steps";

// The text with every malformed UTF-8 sequence replaced by U+FFFD. The script writer refuses
// malformed text, and nothing a widget hands over may stop the recording.
std::string valid_utf8(std::string text) {
  if (zun::utf8::is_valid(text)) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0, len = 1; i < text.size(); i += len) {
    if (zun::utf8::decode(text, i, len)) {
      out.append(text, i, len);
    } else {
      len = 1;
      zun::utf8::append(out, U'\uFFFD');
    }
  }
  return out;
}

// A label's words (split at Unicode white space) joined by single blanks, as the log shows it.
std::string joined_words(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  bool blank_pending = false;
  for (std::size_t i = 0, len = 1; i < label.size(); i += len) {
    const std::optional<char32_t> c = zun::utf8::decode(label, i, len);
    if (!c) len = 1;
    if (c && zun::utf8::is_white_space(*c)) {
      blank_pending = !out.empty();
      continue;
    }
    if (std::exchange(blank_pending, false)) out.push_back(' ');
    out.append(label.substr(i, len));
  }
  return out;
}

// The label as the script's comment shows it: its words joined, without double quotes, and
// without the controls that would leave the line an unreadable YAML comment.
std::string comment_label(std::string_view label) {
  const std::string joined = joined_words(label);
  std::string out;
  out.reserve(joined.size());
  for (std::size_t i = 0, len = 1; i < joined.size(); i += len) {
    const std::optional<char32_t> c = zun::utf8::decode(joined, i, len);
    if (!c) len = 1;
    if (c && (*c == U'"' || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F) || *c == 0xFEFF)) continue;
    out.append(joined, i, len);
  }
  return out;
}

// The key of the line of a step's item that carries its label comment; none for kinds that
// carry none.
std::optional<std::string_view> comment_key(const Step& step) {
  if (std::holds_alternative<steps::Tap>(step) || std::holds_alternative<steps::Input>(step) ||
      std::holds_alternative<steps::Select>(step) ||
      std::holds_alternative<steps::Activate>(step) || std::holds_alternative<steps::WaitFor>(step))
    return "id:";
  if (std::holds_alternative<steps::Navigate>(step)) return "route:";
  return std::nullopt;
}

steps::Tap tap_on(std::string id) {
  steps::Tap tap;
  tap.id = std::move(id);
  tap.repeat = 1;
  return tap;
}

bool is_tap_or_select(const Step& step) {
  return std::holds_alternative<steps::Tap>(step) || std::holds_alternative<steps::Select>(step);
}

// How an event counts for the dropping of duplicate taps.
enum class TapKind : std::uint8_t { kNone, kPlain, kAtPoint };

// The step an event becomes, before its element is known.
struct EventStep {
  Step step;
  TapKind tap = TapKind::kNone;
  // A button's activation: its "clicked" signal is how a person taps it.
  bool button_only = false;
};

std::optional<EventStep> event_step(const zun_core::NativeEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<EventStep> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, zun_core::Click>) {
          return EventStep{tap_on({}), TapKind::kPlain, false};
        } else if constexpr (std::is_same_v<E, zun_core::Activated>) {
          return EventStep{tap_on({}), TapKind::kPlain, true};
        } else if constexpr (std::is_same_v<E, zun_core::TextChanged>) {
          steps::Input input;
          input.text = e.text;
          return EventStep{std::move(input)};
        } else if constexpr (std::is_same_v<E, zun_core::Toggled>) {
          steps::Select select;
          select.index = e.on ? 1 : 0;
          return EventStep{std::move(select)};
        } else if constexpr (std::is_same_v<E, zun_core::ValueCommitted>) {
          steps::SetValue set;
          set.value = e.value;
          return EventStep{std::move(set)};
        } else if constexpr (std::is_same_v<E, zun_core::Selected>) {
          steps::Select select;
          select.index = e.index;
          return EventStep{std::move(select)};
        } else if constexpr (std::is_same_v<E, zun_core::ItemActivated>) {
          steps::Activate activate;
          activate.index = e.position;
          return EventStep{std::move(activate)};
        } else if constexpr (std::is_same_v<E, zun_core::Tap>) {
          return EventStep{tap_on({}), TapKind::kAtPoint, false};
        } else {
          return std::nullopt;
        }
      },
      event);
}

// Sets the element of a step made by event_step (every kind it makes has one).
void set_element(Step& step, std::string id) {
  std::visit(
      [&](auto& s) {
        if constexpr (requires { s.id = std::move(id); }) s.id = std::move(id);
      },
      step);
}

bool active() {
  zun::GuardedCell<RecorderState>* cell = state();
  if (!cell) return false;
  auto s = cell->read();
  return s->recording || s->logging;
}

void install_observers() {
  zun_core::tree::set_event_observer(
      zun_core::tree::EventObserver([](std::uint64_t target, const zun_core::NativeEvent& event) {
        observe_event(target, event);
      }));
  // The framework core reports routes without a label.
  zun_core::nav::on_route_change(
      [](const std::string& route) { observe_route(route, std::nullopt); });
}

// The rest of observe_event, once the tree is free to be asked about the element.
void record_event(std::uint64_t target, EventStep mapped) {
  if (!zun_core::tree::has_tree()) return;
  const zun_core::tree::NodeId node = zun_core::tree::NodeId::from_u64(target);
  std::optional<std::string> id = zun_core::tree::element_id_of(node);
  if (!id) return;
  if (mapped.button_only && zun_core::tree::node_kind(node) != "zun.button") return;
  std::optional<std::string> label = zun_core::tree::accessibility_label(node);
  if (label) label = valid_utf8(std::move(*label));
  if (auto* input = std::get_if<steps::Input>(&mapped.step)) {
    if (zun_core::tree::is_secure_text(node))
      input->text = std::string(kRedacted);
    else if (input->text)
      input->text = valid_utf8(std::move(*input->text));
  }
  *id = valid_utf8(std::move(*id));

  zun::GuardedCell<RecorderState>* cell = state();
  if (!cell) return;
  auto recorder = cell->write();
  if (!recorder->recording && !recorder->logging) return;
  // The automation's tap posts a plain tap and then a tap at a point: one tap for both.
  if (mapped.tap == TapKind::kAtPoint && recorder->last_tap == *id) return;
  if (mapped.tap == TapKind::kPlain)
    recorder->last_tap = *id;
  else
    recorder->last_tap.reset();
  set_element(mapped.step, std::move(*id));
  print_action(mapped.step, label, recorder->recording);
  if (!recorder->recording) return;
  const bool tap_or_select = is_tap_or_select(mapped.step);
  record_step(*recorder, std::move(mapped.step), std::move(label));
  if (tap_or_select)
    recorder->input_turn = zun_core::tree::pump_turn();
  else
    recorder->input_turn.reset();
  write_script(*recorder);
}

}  // namespace

zun::GuardedCell<RecorderState>* state() {
  return zun::ThreadSlot<zun::GuardedCell<RecorderState>>::get();
}

void start(std::filesystem::path path) {
  zun::GuardedCell<RecorderState>* cell = state();
  if (!cell) return;
  {
    auto recorder = cell->write();
    if (!recorder->recording) {
      recorder->steps.clear();
      recorder->labels.clear();
      recorder->input_turn.reset();
      recorder->path.reset();
      recorder->recording = true;
    }
    recorder->path = std::move(path);
    write_script(*recorder);  // the file exists from the start, with an empty flow
  }
  install_observers();
}

void start_action_logging() {
  zun::GuardedCell<RecorderState>* cell = state();
  if (!cell) return;
  cell->write()->logging = true;
  install_observers();
}

void observe_event(std::uint64_t target, const zun_core::NativeEvent& event) {
  if (!active()) return;
  std::optional<EventStep> mapped = event_step(event);
  if (!mapped) return;
  // An event posted while a tree call holds the tree is looked at once that call has ended.
  zun_core::tree::run_or_defer(
      [target, mapped = std::move(*mapped)]() mutable { record_event(target, std::move(mapped)); });
}

void observe_route(const std::string& route, const std::optional<std::string>& label) {
  zun::GuardedCell<RecorderState>* cell = state();
  if (!cell) return;
  auto recorder = cell->write();
  if (!recorder->recording && !recorder->logging) return;
  steps::Navigate navigate;
  navigate.route = valid_utf8(route);
  Step step = std::move(navigate);
  std::optional<std::string> shown = label ? std::optional(valid_utf8(*label)) : std::nullopt;
  print_action(step, shown, recorder->recording);
  if (!recorder->recording) return;
  // A tap or select that led to the route change within one pump turn stays only as the
  // navigation it caused.
  const std::uint64_t turn = zun_core::tree::pump_turn();
  const bool caused = recorder->input_turn &&
                      (turn > *recorder->input_turn ? turn - *recorder->input_turn : 0) <= 1;
  if (caused && !recorder->steps.empty() && is_tap_or_select(recorder->steps.back())) {
    if (recorder->labels.size() != recorder->steps.size()) zun::panic(kLabelsAlign);
    recorder->steps.back() = std::move(step);
    recorder->labels.back() = std::move(shown);
  } else {
    record_step(*recorder, std::move(step), std::move(shown));
  }
  recorder->input_turn.reset();
  write_script(*recorder);
}

void record_step(RecorderState& recorder, Step step, std::optional<std::string> label) {
  if (recorder.labels.size() != recorder.steps.size()) zun::panic(kLabelsAlign);
  bool merges = false;
  if (!recorder.steps.empty()) {
    const Step& last = recorder.steps.back();
    if (std::holds_alternative<steps::Navigate>(last)) {
      merges = std::holds_alternative<steps::Navigate>(step);
    } else if (const auto* select = std::get_if<steps::Select>(&last)) {
      const auto* next = std::get_if<steps::Select>(&step);
      merges = next && next->id == select->id;
    } else if (const auto* input = std::get_if<steps::Input>(&last)) {
      const auto* next = std::get_if<steps::Input>(&step);
      merges = next && next->id == input->id;
    }
  }
  if (merges) {
    recorder.steps.back() = std::move(step);
    recorder.labels.back() = std::move(label);
  } else {
    recorder.steps.push_back(std::move(step));
    recorder.labels.push_back(std::move(label));
  }
}

std::string script_text(const std::vector<Step>& steps,
                        const std::vector<std::optional<std::string>>& labels) {
  if (labels.size() != steps.size()) zun::panic(kLabelsAlign);
  const std::string yaml = zun_script_protocol::format::steps_to_yaml_script(steps);
  std::string out;
  out.reserve(yaml.size() + yaml.size() / 8);
  // The item of each step begins with "- " in the first column; the first line of the item
  // that begins with the step's key gets the comment.
  std::optional<std::size_t> step;
  bool commented = false;
  std::optional<std::string_view> key;
  for (std::size_t at = 0; at < yaml.size();) {
    std::size_t end = yaml.find('\n', at);
    if (end == std::string::npos) end = yaml.size();
    std::string_view line(yaml.data() + at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.append(line);
    if (line.starts_with("- ")) {
      step = step ? *step + 1 : 0;
      commented = false;
      key = *step < steps.size() && labels[*step] ? comment_key(steps[*step]) : std::nullopt;
    }
    if (step && key && !commented) {
      const std::size_t first = line.find_first_not_of(" \t");
      if (first != std::string_view::npos && line.substr(first).starts_with(*key)) {
        out += " # \"";
        out += comment_label(*labels[*step]);
        out += '"';
        commented = true;
      }
    }
    out += '\n';
  }
  return out;
}

void write_script(const RecorderState& recorder) {
  if (!recorder.path) return;
  const std::string text = script_text(recorder.steps, recorder.labels);
  // A new copy renamed over the old one: never a half-written script. It may hold what a person
  // typed, so it is the user's alone. Tool output, rewritten while a person types: no sync.
  zun::files::ReplaceOptions options;
  options.mode = 0600;
  options.sync = false;
  (void)zun::files::replace_file(*recorder.path, text, options);
}

std::optional<std::string> action_line(const Step& step, const std::optional<std::string>& label,
                                       bool recording) {
  std::string line(recording ? kRecordingPrefix : kLoggingPrefix);
  if (const auto* tap = std::get_if<steps::Tap>(&step)) {
    line += "tap " + tap->id;
  } else if (const auto* input = std::get_if<steps::Input>(&step)) {
    line += "input " + input->id + " = " + input->text.value_or(std::string());
  } else if (const auto* set = std::get_if<steps::SetValue>(&step)) {
    line += "set_value " + set->id + " = " + zun::shortest_decimal(set->value);
  } else if (const auto* activate = std::get_if<steps::Activate>(&step)) {
    line += "activate " + activate->id + " = " + std::to_string(activate->index);
  } else if (const auto* select = std::get_if<steps::Select>(&step)) {
    line += "select " + select->id + " = " + std::to_string(select->index);
  } else if (const auto* navigate = std::get_if<steps::Navigate>(&step)) {
    line += "navigate → " + (navigate->route.empty() ? std::string("/") : navigate->route);
  } else {
    return std::nullopt;
  }
  if (label) line += "  \"" + joined_words(*label) + '"';
  return line;
}

void print_action(const Step& step, const std::optional<std::string>& label, bool recording) {
  std::optional<std::string> line = action_line(step, label, recording);
  if (!line) return;
  *line += '\n';
  // Standard error is unbuffered: one write is the whole line. A failure is ignored.
  (void)zun::files::write_all(STDERR_FILENO, *line);
}

}  // namespace zun_script::record
