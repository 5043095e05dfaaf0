#include <string>
#include <typeinfo>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include <zun_core/testing/fake_backend.hpp>
#include <zun_spec/updates.hpp>

namespace zun_core::testing {

// A fake widget's reference count; the record lives on while the backend or a handle needs it.
struct FakeBackend::WidgetState {
  std::string name;
  int refs = 1;
  bool backend_alive = true;
};

namespace {

using State = FakeBackend::WidgetState;

void ref_fake(void* object) noexcept {
  ++static_cast<State*>(object)->refs;
}

void unref_fake(void* object) noexcept {
  auto* s = static_cast<State*>(object);
  if (--s->refs == 0 && !s->backend_alive) delete s;
}

const WidgetRefOps kFakeOps{&ref_fake, &unref_fake};

std::string num(double v) {
  return fmt::format("{}", v);
}

std::string rect_text(const tree::Rect& r) {
  return fmt::format("({}, {}, {}, {})", r.x, r.y, r.width, r.height);
}

std::string transition_text(const std::optional<tree::Transition>& t) {
  if (!t) return "none";
  return fmt::format("{}ms", t->duration_ms);
}

std::string proposal_text(const tree::SizeProposal& p) {
  return fmt::format("({}, {})", p.width ? num(*p.width) : "none",
                     p.height ? num(*p.height) : "none");
}

template <class Record, class Alt>
bool describe_enabled(const PieceUpdate& update, const char* type, const char* field,
                      std::string& out) {
  const Record* r = std::any_cast<Record>(&update);
  if (!r) return false;
  if (const Alt* alt = std::get_if<Alt>(&r->change)) {
    bool on = false;
    if constexpr (requires { alt->enabled; })
      on = alt->enabled;
    else
      on = alt->sensitive;
    out = fmt::format("{}.{}({})", type, field, on ? 1 : 0);
  } else {
    out = fmt::format("{}[{}]", type, r->change.index());
  }
  return true;
}

}  // namespace

FakeBackend::~FakeBackend() {
  for (WidgetState* s : widgets_) {
    s->backend_alive = false;
    if (s->refs == 0) delete s;
  }
}

Widget FakeBackend::make_widget(std::string name) {
  auto* state = new WidgetState{std::move(name)};
  widgets_.push_back(state);
  return Widget::adopt(state, &kFakeOps);
}

std::string FakeBackend::name_of(const Widget& widget) {
  if (!widget) return "none";
  if (widget.ops() != &kFakeOps) return "foreign";
  return static_cast<const State*>(widget.get())->name;
}

int FakeBackend::refs(std::string_view name) const {
  for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
    if ((*it)->name == name) return (*it)->refs;
  }
  return 0;
}

std::vector<std::string> FakeBackend::texts() const {
  std::vector<std::string> out;
  for (const FakeCall& c : calls_)
    out.push_back(c.text);
  return out;
}

std::vector<std::string> FakeBackend::texts(std::string_view op) const {
  std::vector<std::string> out;
  for (const FakeCall& c : calls_) {
    if (c.op == op) out.push_back(c.text);
  }
  return out;
}

std::string FakeBackend::describe(const PieceUpdate& update) {
  using namespace zun_spec;
  std::string out;
  if (!update.has_value()) return "empty";
  if (describe_enabled<ButtonUpdate, ButtonUpdate::Enabled>(update, "ButtonUpdate", "enabled",
                                                            out) ||
      describe_enabled<ToggleUpdate, ToggleUpdate::Enabled>(update, "ToggleUpdate", "enabled",
                                                            out) ||
      describe_enabled<SliderUpdate, SliderUpdate::Enabled>(update, "SliderUpdate", "enabled",
                                                            out) ||
      describe_enabled<TextFieldUpdate, TextFieldUpdate::Enabled>(update, "TextFieldUpdate",
                                                                  "enabled", out) ||
      describe_enabled<PickerUpdate, PickerUpdate::Sensitive>(update, "PickerUpdate", "sensitive",
                                                              out))
    return out;
  if (const std::string* s = std::any_cast<std::string>(&update)) return fmt::format("\"{}\"", *s);
  return update.type().name();
}

void FakeBackend::record(std::string op, std::string text, PieceUpdate update) {
  calls_.push_back(FakeCall{std::move(op), std::move(text), std::move(update)});
}

void FakeBackend::attach_child(const Widget& parent, const Widget& child, std::uint64_t position) {
  record("attach_child",
         fmt::format("attach_child({}, {}, {})", name_of(parent), name_of(child), position));
}

void FakeBackend::detach_child(tree::ElementTree&, const Widget& parent, const Widget& child) {
  record("detach_child", fmt::format("detach_child({}, {})", name_of(parent), name_of(child)));
}

void FakeBackend::dismiss_popover(const Widget& widget) {
  record("dismiss_popover", fmt::format("dismiss_popover({})", name_of(widget)));
}

void FakeBackend::remove_widget(tree::ElementTree&, Widget widget) {
  record("remove_widget", fmt::format("remove_widget({})", name_of(widget)));
  // The reference handed in is consumed here.
}

void FakeBackend::unmount_piece(tree::ElementTree&, std::string_view kind, const Widget& widget) {
  record("unmount_piece", fmt::format("unmount_piece({}, {})", kind, name_of(widget)));
}

void FakeBackend::update_piece(tree::ElementTree&, const Widget& widget, std::string_view kind,
                               PieceUpdate update,
                               const std::optional<tree::Transition>& transition) {
  std::string text = fmt::format("update_piece({}, {}, {}, {})", name_of(widget), kind,
                                 describe(update), transition_text(transition));
  record("update_piece", std::move(text), std::move(update));
}

void FakeBackend::place_widget(const Widget& widget, const tree::Rect& rect,
                               const std::optional<tree::Transition>& transition) {
  record("place_widget", fmt::format("place_widget({}, {}, {})", name_of(widget), rect_text(rect),
                                     transition_text(transition)));
}

void FakeBackend::set_widget_size_request(const Widget& widget, double width, double height) {
  record("set_widget_size_request",
         fmt::format("set_widget_size_request({}, {}, {})", name_of(widget), width, height));
}

void FakeBackend::set_size_request(const Widget& widget, double width, double height) {
  record("set_size_request",
         fmt::format("set_size_request({}, {}, {})", name_of(widget), width, height));
}

void FakeBackend::scroll_reveal(tree::ElementTree&, const Widget& widget, const tree::Rect& rect,
                                bool animated) {
  record("scroll_reveal", fmt::format("scroll_reveal({}, {}, {})", name_of(widget), rect_text(rect),
                                      animated ? "animated" : "instant"));
}

void FakeBackend::set_text_direction(const Widget& widget, std::string_view kind,
                                     std::uint8_t direction) {
  record("set_text_direction",
         fmt::format("set_text_direction({}, {}, {})", name_of(widget), kind, direction));
}

tree::Size FakeBackend::measure_label(const Widget& widget, std::string_view kind,
                                      const tree::SizeProposal& proposal) {
  record("measure_label",
         fmt::format("measure_label({}, {}, {})", name_of(widget), kind, proposal_text(proposal)));
  return label_size ? label_size(widget, kind, proposal) : tree::Size{};
}

std::optional<double> FakeBackend::has_baseline_at_width(const Widget& widget,
                                                         std::string_view kind, double width,
                                                         double height) {
  record("has_baseline_at_width", fmt::format("has_baseline_at_width({}, {}, {}, {})",
                                              name_of(widget), kind, width, height));
  return baseline ? baseline(widget, kind, width, height) : std::nullopt;
}

}  // namespace zun_core::testing
