// The framework services of the step handlers, adapted where the framework's differ.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/services.hpp>
#include <zun_spec/host.hpp>
#include <zun_spec/node_marks.hpp>

namespace zun_script::services {

using zun_core::tree::facade_call;
using zun_core::tree::TreeInterface;

std::optional<NodeId> find_by_text(std::string_view text) {
  return facade_call([&](TreeInterface& t) { return t.find_by_text(text); });
}

std::optional<zun_core::tree::NodeInfo> probe(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.node_info(node); });
}

std::optional<NodeId> parent(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.parent(node); });
}

void focus(NodeId node, bool focused) {
  facade_call([&](TreeInterface& t) { t.focus(node, focused); });
}

std::optional<zun_spec::transfer::DropTarget> drop_target_of(NodeId node) {
  std::shared_ptr<zun_spec::transfer::DropTarget> target =
      facade_call([&](TreeInterface& t) { return t.drop_target(node); });
  if (!target) return std::nullopt;
  return *target;
}

bool views_idle() {
  // The two words of the operation are the toolkit's own; this host asks with none.
  return facade_call([](TreeInterface& t) { return t.is_idle(0, 0); });
}

bool transitions_settled() {
  return views_idle() && zun_spec::host_frames_settled();
}

bool has_native_widget(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.native_handle(node).has_value(); });
}

std::optional<zun_core::tree::NativeState> native_state(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.native_state(node); });
}

std::optional<zun_core::tree::DisplayedState> displayed_state(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.displayed_state(node); });
}

std::vector<AccessibilityAuditRecord> accessibility_records() {
  std::vector<zun_core::tree::IdentifiedNode> nodes =
      facade_call([](TreeInterface& t) { return t.identified_nodes(); });
  std::vector<AccessibilityAuditRecord> records;
  records.reserve(nodes.size());
  for (zun_core::tree::IdentifiedNode& node : nodes) {
    // No native state: no native widget, or one whose toolkit reports nothing to audit.
    if (!node.native_state) continue;
    records.push_back(AccessibilityAuditRecord{
        std::move(node.accessibility_id), std::move(node.accessibility.label),
        std::move(node.accessibility.value_text), node.accessibility.role,
        node.accessibility.heading_level, std::move(*node.native_state)});
  }
  return records;
}

std::vector<std::string> mounted_element_ids() {
  return facade_call([](TreeInterface& t) { return t.element_id_bases(); });
}

bool scroll_node_to(NodeId node, zun_core::tree::ScrollTarget target, bool animate) {
  return facade_call(
      [&](TreeInterface& t) { return t.scroll_to(node, std::move(target), animate); });
}

bool reveal_node(NodeId node, bool animate) {
  return facade_call([&](TreeInterface& t) { return t.scroll_reveal(node, animate); });
}

std::shared_ptr<zun_core::tree::MenuProvider> context_menu_source(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.menu_provider_for(node); });
}

zun_core::tree::BytesOrError window_picture(std::optional<NodeId> window) {
  return facade_call(
      [&](TreeInterface& t) { return t.snapshot_window(window ? *window : t.first_root()); });
}

zun::Result<Checkpoint, std::string> render_checkpoint(std::optional<NodeId> window,
                                                       std::uint32_t revision) {
  auto argument = std::make_shared<const zun_core::tree::CaptureArgument>(
      zun_core::tree::CaptureArgument{revision});
  zun_core::tree::CaptureAnswer answer = facade_call(
      [&](TreeInterface& t) { return t.capture_after_paint(window, std::move(argument)); });
  return std::visit(
      [](auto& a) -> zun::Result<Checkpoint, std::string> {
        using Answer = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<Answer, zun_core::tree::CaptureError>) {
          return zun::Err(std::move(a.text));
        } else if constexpr (std::is_same_v<Answer, zun_core::tree::CapturePending>) {
          return zun::Ok(Checkpoint::kPending);
        } else if constexpr (std::is_same_v<Answer, zun_core::tree::CaptureIdle>) {
          return zun::Ok(Checkpoint::kIdle);
        } else {
          // Painted, or the image itself: the step takes its own picture either way.
          return zun::Ok(Checkpoint::kReached);
        }
      },
      answer);
}

std::optional<zun_core::tree::WindowInsets> window_insets() {
  return facade_call([](TreeInterface& t) { return t.window_insets(); });
}

bool undo_redo(bool redo) {
  return zun_core::send_history_command(redo ? zun_core::HistoryCommand::Redo
                                             : zun_core::HistoryCommand::Undo);
}

StandardActions standard_actions() {
  return StandardActions{zun_core::menu::about_action(), zun_core::menu::new_window_action(),
                         zun_core::menu::preferences_action(),
                         zun_core::menu::check_for_updates_action()};
}

std::optional<zun_core::ambient::SizeClasses> window_size_class() {
  const zun_core::ambient::SizeClasses classes = zun_core::ambient::current_size_classes();
  if (!classes.measured()) return std::nullopt;
  return classes;
}

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct ModifierName {
  std::string_view name;
  std::uint8_t bit;
};

constexpr ModifierName kModifierNames[] = {
    {"shift", kShiftBit},  {"primary", kPrimaryBit}, {"ctrl", kPrimaryBit}, {"cmd", kPrimaryBit},
    {"meta", kPrimaryBit}, {"alt", kAltBit},         {"option", kAltBit},
};

constexpr std::string_view kUntypedKeyNames[] = {
    "F1",       "F2",        "F3",        "F4",        "F5",         "F6",     "F7",
    "F8",       "F9",        "F10",       "F11",       "F12",        "Tab",    "End",
    "Home",     "Enter",     "Escape",    "Delete",    "PageUp",     "Insert", "ArrowUp",
    "PageDown", "ArrowLeft", "ArrowDown", "Backspace", "ArrowRight",
};

}  // namespace

std::uint8_t modifier_mask(const std::vector<std::string>& names, ModifierUse use) {
  std::uint8_t mask = 0;
  for (const std::string& name : names) {
    for (const ModifierName& m : kModifierNames)
      if (equals_ignoring_ascii_case(name, m.name)) mask |= m.bit;
    if (use == ModifierUse::kKey && equals_ignoring_ascii_case(name, "control"))
      mask |= kControlBit;
  }
  return mask;
}

zun_spec::Modifiers key_modifiers(std::uint8_t mask) {
  zun_spec::Modifiers modifiers;
  modifiers.shift = (mask & kShiftBit) != 0;
  modifiers.control = (mask & (kPrimaryBit | kControlBit)) != 0;
  modifiers.alt = (mask & kAltBit) != 0;
  return modifiers;
}

bool is_untyped_key_name(std::string_view name) {
  for (std::string_view n : kUntypedKeyNames)
    if (n == name) return true;
  return false;
}

zun_spec::Key text_key(std::string_view text) {
  std::size_t length = 0;
  const std::optional<char32_t> first = zun::utf8::decode(text, 0, length);
  return zun_spec::Key{zun_spec::Key::kCharacter, first ? static_cast<std::uint32_t>(*first) : 0};
}

zun_spec::Key named_key(std::string_view name) {
  if (is_untyped_key_name(name) || name == "Space") {
    if (std::optional<zun_spec::Key> key = zun_spec::key_from_name_string(std::string(name)))
      return *key;
  }
  // One character is that character, a longer text the text key of its first: both are the
  // character key of the first code point.
  return text_key(name);
}

bool accepts_text_input(NodeId node) {
  return zun_spec::has_both_marks(node.to_u64());
}

}  // namespace zun_script::services
