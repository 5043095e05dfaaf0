/*
 * Turns dispatched native events into short strings. event_text tries the alternatives of the
 * event variant in turn and returns at the first match, and texts applies it to a whole recorded
 * list, putting the node number in front, so that one comparison covers content, target and order.
 * Fields that are left out of a text are not compared by tests that go through it.
 */
#pragma once

// Events as text, so that a failed comparison of dispatched events reads well: the tests compare
// the texts of what was dispatched with the texts of what they expect.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/native_event.hpp>

namespace zun_toolkit_gtk::testing {

using Events = std::vector<std::pair<std::uint64_t, zun_core::NativeEvent>>;

inline std::string event_text(const zun_core::NativeEvent& event) {
  using namespace zun_core;
  if (const auto* key = std::get_if<Key>(&event)) {
    const zun_spec::KeyEvent& e = key->event;
    std::string text = "Key tag " + std::to_string(e.key.tag) + " value " +
                       std::to_string(e.key.value) + " phase " + std::to_string(int(e.phase));
    // A missing text and an empty one stay apart: the first adds nothing, the second adds text "".
    // The modifiers follow in a fixed order, so a shifted key with both reads: text "A" shift
    // control.
    if (e.text) text += " text \"" + *e.text + "\"";
    if (e.modifiers.shift) text += " shift";
    if (e.modifiers.control) text += " control";
    if (e.modifiers.alt) text += " alt";
    if (e.modifiers.meta) text += " meta";
    return text;
  }
  if (const auto* command = std::get_if<MenuCommand>(&event))
    return "MenuCommand " + std::to_string(command->action_id);
  if (const auto* item = std::get_if<ToolbarItem>(&event)) {
    std::string text = "ToolbarItem " + std::to_string(item->command) + " ";
    if (const auto* e = std::get_if<toolbar::TextChanged>(&item->event))
      return text + "text changed \"" + e->text + "\"";
    if (const auto* e = std::get_if<toolbar::Submitted>(&item->event))
      return text + "submitted \"" + e->text + "\"";
    if (const auto* e = std::get_if<toolbar::ItemToggled>(&item->event))
      return text + "toggled " + (e->on ? "true" : "false");
    // The remaining alternative is fetched with std::get, which throws if the variant holds
    // something else, so another kind of toolbar event cannot pass as a segment.
    return text + "segment " + std::to_string(std::get<toolbar::SegmentChosen>(item->event).index);
  }
  if (const auto* answer = std::get_if<PresentationAnswer>(&event)) {
    std::string text = "Answer " + std::to_string(answer->id) + " ";
    if (std::holds_alternative<present::Dismissed>(answer->answer)) return text + "dismissed";
    if (const auto* s = std::get_if<std::string>(&answer->answer)) return text + "\"" + *s + "\"";
    if (const auto* paths = std::get_if<std::vector<std::string>>(&answer->answer)) {
      text += "paths";
      // An empty list gives the bare word "paths", which differs from a dismissed answer.
      for (const std::string& p : *paths)
        text += " \"" + p + "\"";
      return text;
    }
    return text + "button " + std::to_string(std::get<present::Button>(answer->answer).index);
  }
  if (const auto* back = std::get_if<SystemBack>(&event))
    return "SystemBack " + std::to_string(int(back->source));
  if (const auto* focus = std::get_if<FocusChanged>(&event))
    return std::string("FocusChanged ") + (focus->focused ? "true" : "false");
  // Kinds without wording of their own show only their index in the variant, so two such events
  // with different contents give the same text.
  return "kind " + std::to_string(event.index());
}

// "node: event" for each dispatched event, in order.
inline std::vector<std::string> texts(const Events& events) {
  // Order and duplicates are kept, so an event dispatched twice shows up twice.
  std::vector<std::string> out;
  for (const auto& [node, event] : events)
    out.push_back(std::to_string(node) + ": " + event_text(event));
  return out;
}

}  // namespace zun_toolkit_gtk::testing
