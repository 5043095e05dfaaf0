// The recording fake's node-state and interaction operations.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include <zun_core/testing/fake_backend.hpp>

namespace zun_core::testing {
namespace {

// Only the duration is rendered: a 200 ms transition gives "200ms", and a missing one gives
// "none". Transitions that differ in anything else read the same in the log.
std::string transition_text(const std::optional<tree::Transition>& t) {
  if (!t) return "none";
  return fmt::format("{}ms", t->duration_ms);
}

// The result goes straight after the widget name, so each present field brings its own leading
// comma. A label "Save" with the identifier "ok" gives ", label=Save, id=ok", and a record with
// none of the four gives an empty string. A field that is present but empty still appears, as
// "label=" with nothing after it.
std::string accessibility_text(const zun_spec::Accessibility& a) {
  std::string out;
  auto field = [&](const char* name, const std::optional<std::string>& value) {
    if (value) out += fmt::format(", {}={}", name, *value);
  };
  // This fixed order is part of the logged text, so reordering the calls changes what tests
  // compare against.
  field("label", a.label);
  field("description", a.description);
  field("value", a.value_text);
  field("id", a.identifier);
  return out;
}

}  // namespace

// The quotes keep an empty tooltip visible in the log as "". Quotes inside the text are not
// escaped.
void FakeBackend::set_tooltip(tree::ElementTree&, const Widget& widget, std::string_view text) {
  record("set_tooltip", fmt::format("set_tooltip({}, \"{}\")", name_of(widget), text));
}

void FakeBackend::apply_accessibility(tree::ElementTree&, const Widget& widget,
                                      const zun_spec::Accessibility& record_in) {
  // The complete record is kept here, one entry per call in call order, while the log line carries
  // only the four text fields.
  accessibility_records.push_back(record_in);
  record("apply_accessibility",
         fmt::format("apply_accessibility({}{})", name_of(widget), accessibility_text(record_in)));
}

// The rebuilt_widget hook decides whether this call replaces the widget. With no hook, or when the
// hook returns nullopt, the result is empty. When it returns a name, a new fake widget of that
// name is made and returned.
std::optional<Widget> FakeBackend::set_label_selectable(tree::ElementTree&, const Widget& widget,
                                                        bool selectable) {
  std::optional<std::string> name =
      rebuilt_widget ? rebuilt_widget("set_label_selectable") : std::nullopt;
  std::optional<Widget> fresh;
  if (name) fresh = make_widget(*name);
  // The entry names the widget that was passed in, not the fresh one. The flag is written as 1 or
  // 0 because fmt would print a bool as true or false.
  record("set_label_selectable",
         fmt::format("set_label_selectable({}, {})", name_of(widget), selectable ? 1 : 0));
  return fresh;
}

// Works like set_label_selectable, with the hook asked under this operation's own name. The
// options are neither kept nor logged, so the entry shows only that the widget was configured.
std::optional<Widget> FakeBackend::configure_entry(tree::ElementTree&, const Widget& widget,
                                                   std::shared_ptr<const tree::TextFieldOptions>) {
  std::optional<std::string> name =
      rebuilt_widget ? rebuilt_widget("configure_entry") : std::nullopt;
  std::optional<Widget> fresh;
  if (name) fresh = make_widget(*name);
  record("configure_entry", fmt::format("configure_entry({})", name_of(widget)));
  return fresh;
}

// The value comes before the transition: fading to 0.5 over 200 ms ends the entry with "0.5,
// 200ms)".
void FakeBackend::set_opacity(tree::ElementTree&, const Widget& widget,
                              const std::optional<tree::Transition>& transition, double opacity) {
  record("set_opacity", fmt::format("set_opacity({}, {}, {})", name_of(widget), opacity,
                                    transition_text(transition)));
}

// The transform itself is left out of the log. Only the transition and the width and height passed
// with it are recorded, in that order.
void FakeBackend::set_transform(tree::ElementTree&, const Widget& widget,
                                std::shared_ptr<const tree::NodeTransform>,
                                const std::optional<tree::Transition>& transition, double width,
                                double height) {
  record("set_transform", fmt::format("set_transform({}, {}, {}, {})", name_of(widget),
                                      transition_text(transition), width, height));
}

// Only the number of commands is logged. The list is taken by value and is gone when the call
// returns, so its contents cannot be inspected afterwards.
void FakeBackend::replace_draw_state(tree::ElementTree&, const Widget& widget,
                                     std::vector<zun_spec::paint::DrawCommand> commands,
                                     double width, double height) {
  record("replace_draw_state", fmt::format("replace_draw_state({}, {} commands, {}, {})",
                                           name_of(widget), commands.size(), width, height));
}

void FakeBackend::set_visible(tree::ElementTree&, const Widget& widget, bool visible) {
  record("set_visible", fmt::format("set_visible({}, {})", name_of(widget), visible ? 1 : 0));
}

// The query is logged before the visual hook runs, so the entry precedes anything the hook
// records. Without a hook the answer is a default VisualState.
tree::VisualState FakeBackend::visual_state(const Widget& widget) {
  record("visual_state", fmt::format("visual_state({})", name_of(widget)));
  return visual ? visual(widget) : tree::VisualState{};
}

// Gaining and giving up focus share this one operation name; only the last argument, 1 or 0, tells
// them apart.
void FakeBackend::focus_widget(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                               bool focus) {
  record("focus_widget", fmt::format("focus_widget({}, {}, {})", name_of(widget),
                                     tree::to_string(node), focus ? 1 : 0));
}

void FakeBackend::set_drawing_focusable(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                        bool focusable) {
  record("set_drawing_focusable", fmt::format("set_drawing_focusable({}, {}, {})", name_of(widget),
                                              tree::to_string(node), focusable ? 1 : 0));
}

void FakeBackend::set_drag_axis(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                std::uint8_t axis) {
  // fmt prints a std::uint8_t as a number, so axis 1 reads "1" and not as a control character.
  record("set_drag_axis",
         fmt::format("set_drag_axis({}, {}, {})", name_of(widget), tree::to_string(node), axis));
}

void FakeBackend::set_hit_slop(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                               const tree::HitSlop& insets) {
  // The insets are logged as top, leading, bottom, trailing. Expected strings must keep that
  // order.
  record("set_hit_slop",
         fmt::format("set_hit_slop({}, {}, {}, {}, {}, {})", name_of(widget), tree::to_string(node),
                     insets.top, insets.leading, insets.bottom, insets.trailing));
}

// No cursor is logged as "default", which is also what a cursor named "default" would give.
void FakeBackend::set_cursor(tree::ElementTree&, const Widget& widget,
                             const std::optional<std::string>& cursor) {
  record("set_cursor",
         fmt::format("set_cursor({}, {})", name_of(widget), cursor ? *cursor : "default"));
}

void FakeBackend::set_window_drag_region(tree::ElementTree&, const Widget& widget, bool region) {
  record("set_window_drag_region",
         fmt::format("set_window_drag_region({}, {})", name_of(widget), region ? 1 : 0));
}

// Only the entry count is logged, so menus of equal length on the same node give equal lines.
void FakeBackend::show_context_menu(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                    const std::vector<menu::MenuEntry>& entries) {
  record("show_context_menu", fmt::format("show_context_menu({}, {}, {} entries)", name_of(widget),
                                          tree::to_string(node), entries.size()));
}

void FakeBackend::enable_press_gesture(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                       std::shared_ptr<tree::MenuProvider> provider) {
  // Providers from here and from set_button_menu share one list in call order, so an index into it
  // counts both operations. Holding the shared pointer keeps the provider alive after the caller
  // drops its own.
  menu_providers.push_back(std::move(provider));
  record("enable_press_gesture",
         fmt::format("enable_press_gesture({}, {})", name_of(widget), tree::to_string(node)));
}

void FakeBackend::set_button_menu(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                  std::shared_ptr<tree::MenuProvider> provider) {
  menu_providers.push_back(std::move(provider));
  record("set_button_menu",
         fmt::format("set_button_menu({}, {})", name_of(widget), tree::to_string(node)));
}

// The payload provider is not retained, unlike menu providers and drop targets, so nothing here
// can ask it for a payload later.
void FakeBackend::enable_drag_source(tree::ElementTree&, const Widget& widget,
                                     std::shared_ptr<tree::PayloadProvider>) {
  record("enable_drag_source", fmt::format("enable_drag_source({})", name_of(widget)));
}

void FakeBackend::enable_drop_target(tree::ElementTree&, const Widget& widget,
                                     std::shared_ptr<tree::DropTarget> target) {
  // The list shares ownership of the target, which stays usable after the call, and entries follow
  // call order.
  drop_targets.push_back(std::move(target));
  record("enable_drop_target", fmt::format("enable_drop_target({})", name_of(widget)));
}

}  // namespace zun_core::testing
