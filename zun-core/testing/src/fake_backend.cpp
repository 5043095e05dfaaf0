/*
 * Stands in for a real user-interface backend in tests: nothing is drawn, and calls become
 * readable text in one shared log. Operations pass through record(), which appends the entry and
 * then runs the test's on_call hook; set_row_cell_node is the exception and only updates a map.
 * Answers come from fields or callables that a test can set beforehand, with a fixed default where
 * none is set. Widgets are named, counted records shared between the backend's list and the
 * handles, so either side may go away first. Callbacks and bindings handed in are kept in lists,
 * and nothing here runs them.
 */
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <zun_core/present.hpp>
#include <zun_core/testing/fake_backend.hpp>
#include <zun_core/windows.hpp>
#include <zun_spec/updates.hpp>

namespace zun_core::testing {

// A fake widget's reference count; the record lives on while the backend or a handle needs it.
struct FakeBackend::WidgetState {
  // Names need not be unique; refs() settles a tie in favour of the newest record.
  std::string name;
  // Starts at one for the handle that make_widget returns; the backend's own list holds a plain
  // pointer and is not counted.
  int refs = 1;
  // Cleared by the backend's destructor. It decides who frees the record: the backend while true,
  // the last handle once false.
  bool backend_alive = true;
};

namespace {

using State = FakeBackend::WidgetState;

// The count is a plain int with no locking, so handles to one widget must not be copied or dropped
// on several threads at once.
void ref_fake(void* object) noexcept {
  ++static_cast<State*>(object)->refs;
}

// At zero the record is freed only if the backend has already gone. While the backend lives, the
// record stays in widgets_ so that refs() can still answer 0 for a released widget. Example: a new
// widget has refs 1; dropping its handle gives 0 and keeps the record, and ~FakeBackend deletes
// it. If the backend goes first, it sees refs 1 and clears the flag, and the later drop to 0
// deletes here.
void unref_fake(void* object) noexcept {
  auto* s = static_cast<State*>(object);
  if (--s->refs == 0 && !s->backend_alive) delete s;
}

// The address of this table also serves as the mark of a fake widget: name_of compares it before
// casting, so there must be a single instance.
const WidgetRefOps kFakeOps{&ref_fake, &unref_fake};

// Gives the shortest digits that read back as the same double, so 0.5 prints as "0.5" and not
// padded to six decimals as std::to_string would. Expected strings in tests depend on this form.
std::string num(double v) {
  return fmt::format("{}", v);
}

std::string rect_text(const tree::Rect& r) {
  return fmt::format("({}, {}, {}, {})", r.x, r.y, r.width, r.height);
}

// Only the duration reaches the text, so two transitions that differ in other ways look the same
// in the log.
std::string transition_text(const std::optional<tree::Transition>& t) {
  if (!t) return "none";
  return fmt::format("{}ms", t->duration_ms);
}

// A missing dimension prints as "none", which keeps "no limit proposed" apart from a proposed 0. A
// width of 99.5 with no height gives "(99.5, none)".
std::string proposal_text(const tree::SizeProposal& p) {
  return fmt::format("({}, {})", p.width ? num(*p.width) : "none",
                     p.height ? num(*p.height) : "none");
}

// Tries one record type. False means the update holds some other type and out is untouched, so
// describe() can chain these calls with ||. An update holding a ButtonUpdate whose change is
// Enabled with true gives "ButtonUpdate.enabled(1)"; one whose change is another alternative, say
// at index 2, gives "ButtonUpdate[2]".
template <class Record, class Alt>
bool describe_enabled(const PieceUpdate& update, const char* type, const char* field,
                      std::string& out) {
  // The pointer form of any_cast answers null on a type mismatch instead of throwing, and it
  // matches the exact stored type only.
  const Record* r = std::any_cast<Record>(&update);
  if (!r) return false;
  if (const Alt* alt = std::get_if<Alt>(&r->change)) {
    bool on = false;
    // The choice is made at compile time from the members Alt has. The branch not taken is never
    // instantiated, so an alternative that has only `sensitive` still compiles.
    if constexpr (requires { alt->enabled; })
      on = alt->enabled;
    else
      on = alt->sensitive;
    out = fmt::format("{}.{}({})", type, field, on ? 1 : 0);
  } else {
    // The number is the position in the variant, so reordering the record's alternatives changes
    // the logged text.
    out = fmt::format("{}[{}]", type, r->change.index());
  }
  return true;
}

// Alternatives are told apart at compile time. The last branch takes whatever is not named above
// it and reads `option`, so a new alternative without that member stops the build until it gets
// its own branch.
std::string describe_list(const tree::ListUpdate& update) {
  using U = tree::ListUpdate;
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, U::Reload>) {
          return "ListUpdate.reload";
        } else if constexpr (std::is_same_v<C, U::Splice>) {
          // Deltas print as kind:first:second, separated by spaces. Two of them, (1, 4, 2) and (2,
          // 0, 3), give "ListUpdate.splice[1:4:2 2:0:3]"; no deltas give empty brackets.
          std::vector<std::string> deltas;
          for (const tree::RowDelta& d : c.deltas)
            deltas.push_back(fmt::format("{}:{}:{}", d.kind, d.first, d.second));
          return fmt::format("ListUpdate.splice[{}]", fmt::join(deltas, " "));
        } else if constexpr (std::is_same_v<C, U::RowHeight>) {
          return fmt::format("ListUpdate.row_height({}, {})", c.row, c.height);
        } else if constexpr (std::is_same_v<C, U::ScrollToEnd>) {
          return "ListUpdate.scroll_to_end";
        } else if constexpr (std::is_same_v<C, U::ScrollToRow>) {
          return fmt::format("ListUpdate.scroll_to_row({})", c.row);
        } else if constexpr (std::is_same_v<C, U::Selection>) {
          return fmt::format("ListUpdate.selection[{}]", fmt::join(c.rows, " "));
        } else {
          return fmt::format("ListUpdate.option({})", c.option);
        }
      },
      update.change);
}

// Works like describe_list; here the last branch needs an `item_key` member.
std::string describe_tree(const tree::TreeUpdate& update) {
  using U = tree::TreeUpdate;
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, U::Reload>) {
          return "TreeUpdate.reload";
        } else if constexpr (std::is_same_v<C, U::ItemFlag>) {
          return fmt::format("TreeUpdate.item_flag({}, {})", c.item_key, c.flag);
        } else if constexpr (std::is_same_v<C, U::Items>) {
          // A null items pointer is printed like an empty key list, "TreeUpdate.items[]", so the
          // text alone can't tell the two apart.
          std::vector<std::uint64_t> keys = c.items ? c.items->keys : std::vector<std::uint64_t>{};
          return fmt::format("TreeUpdate.items[{}]", fmt::join(keys, " "));
        } else {
          return fmt::format("TreeUpdate.item({})", c.item_key);
        }
      },
      update.change);
}

}  // namespace

// Frees the records nobody refers to and leaves the others to their handles. The flag must be
// cleared before the count is looked at, since a record skipped here is freed by unref_fake only
// when it finds the flag false.
FakeBackend::~FakeBackend() {
  for (WidgetState* s : widgets_) {
    s->backend_alive = false;
    if (s->refs == 0) delete s;
  }
}

// The record's initial count of one belongs to the returned handle, so no extra ref is taken. The
// pointer also goes into widgets_, which keeps creation order for the search in refs().
Widget FakeBackend::make_widget(std::string name) {
  auto* state = new WidgetState{std::move(name)};
  widgets_.push_back(state);
  return Widget::adopt(state, &kFakeOps);
}

// The order of the checks matters: an empty handle has no record, and the cast is valid only once
// the ops table has shown that the object is a WidgetState. Handles made by another FakeBackend
// share the table, so they give their name and not "foreign". The name stays readable after the
// backend is gone, as the handle keeps the record.
std::string FakeBackend::name_of(const Widget& widget) {
  if (!widget) return "none";
  if (widget.ops() != &kFakeOps) return "foreign";
  return static_cast<const State*>(widget.get())->name;
}

// Searches from the newest widget back, so after a widget is rebuilt under the same name the
// answer is for the rebuilt one. Zero means either that its references are all dropped or that no
// widget ever had the name.
int FakeBackend::refs(std::string_view name) const {
  for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
    if ((*it)->name == name) return (*it)->refs;
  }
  return 0;
}

// The strings are copies, so a list taken before a step can be compared with one taken after it.
std::vector<std::string> FakeBackend::texts() const {
  std::vector<std::string> out;
  for (const FakeCall& c : calls_)
    out.push_back(c.text);
  return out;
}

// The op must match in full; it is the bare operation name, such as "place_widget", without the
// arguments.
std::vector<std::string> FakeBackend::texts(std::string_view op) const {
  std::vector<std::string> out;
  for (const FakeCall& c : calls_) {
    if (c.op == op) out.push_back(c.text);
  }
  return out;
}

// Turns an update into log text by trying known types in turn. An any holds one exact type, so at
// most one test succeeds and their order does not affect the result.
std::string FakeBackend::describe(const PieceUpdate& update) {
  using namespace zun_spec;
  std::string out;
  // Must come before the final fallback, which would otherwise print the type name of void for an
  // empty update.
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
  if (const auto* list = std::any_cast<tree::ListUpdate>(&update)) return describe_list(*list);
  if (const auto* outline = std::any_cast<tree::TreeUpdate>(&update))
    return describe_tree(*outline);
  // The string is put between quotes as it is, without escaping quotes inside it.
  if (const std::string* s = std::any_cast<std::string>(&update)) return fmt::format("\"{}\"", *s);
  // The fallback text is implementation-defined and differs between compilers, so an expected
  // string should not rely on it.
  return update.type().name();
}

// The entry is stored before the hook runs, so a hook that reads texts() already sees the current
// call. op is copied into the entry and not moved, because the hook still needs it. Methods that
// read their answer field after record() pick up a change made by the hook: one that sets `dark`
// on "is_dark" alters that very answer.
void FakeBackend::record(std::string op, std::string text, PieceUpdate update) {
  calls_.push_back(FakeCall{op, std::move(text), std::move(update)});
  if (on_call) on_call(op);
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

// Takes the handle by value, so its reference is still held while the call is logged and the hook
// runs. A hook that asks refs() therefore still counts it; a test that asks after the call does
// not.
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
  // The text needs its own statement. Argument evaluation order is not fixed, so with
  // describe(update) and std::move(update) in one call the update could be emptied before it is
  // described. The update itself goes into the log entry as well, where a test can inspect its
  // real value.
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

// The request is logged whether or not a label_size callable is set. Without one, labels measure
// as a default Size.
tree::Size FakeBackend::measure_label(const Widget& widget, std::string_view kind,
                                      const tree::SizeProposal& proposal) {
  record("measure_label",
         fmt::format("measure_label({}, {}, {})", name_of(widget), kind, proposal_text(proposal)));
  return label_size ? label_size(widget, kind, proposal) : tree::Size{};
}

// Without a baseline callable the answer is nullopt, meaning no baseline, which is different from
// a baseline at 0.
std::optional<double> FakeBackend::has_baseline_at_width(const Widget& widget,
                                                         std::string_view kind, double width,
                                                         double height) {
  record("has_baseline_at_width", fmt::format("has_baseline_at_width({}, {}, {}, {})",
                                              name_of(widget), kind, width, height));
  return baseline ? baseline(widget, kind, width, height) : std::nullopt;
}

}  // namespace zun_core::testing

namespace zun_core::testing {

// The widget is named by widget_name if that is set, otherwise after its kind, so several widgets
// of one kind share a name by default. The log shows the kind and node, not the chosen name. The
// widget is made after record(), so a hook on "create_widget" runs before it exists.
Widget FakeBackend::create_widget(tree::ElementTree&, std::string_view kind, const PieceUpdate&,
                                  tree::NodeId node) {
  std::string name = widget_name ? widget_name(kind) : std::string(kind);
  record("create_widget", fmt::format("create_widget({}, {})", kind, tree::to_string(node)));
  return make_widget(std::move(name));
}

void FakeBackend::set_sensitive(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                bool sensitive) {
  record("set_sensitive", fmt::format("set_sensitive({}, {}, {})", name_of(widget),
                                      tree::to_string(node), sensitive ? 1 : 0));
}

void FakeBackend::add_scroll_controllers(tree::ElementTree&, const Widget& widget,
                                         tree::NodeId node, gesture::GestureKind kind) {
  record("add_scroll_controllers",
         fmt::format("add_scroll_controllers({}, {}, {})", name_of(widget), tree::to_string(node),
                     gesture::kind_name(kind)));
}

// The callback is only stored; a test drives frames by calling it from frame_callbacks. The
// returned handle counts cancellations and does not remove the callback, so a cancelled one can
// still be found in the list. Its capture copies the counter pointer and not `this`, so calling it
// does not reach into the backend object.
frames::FrameHandle FakeBackend::request_frame(tree::ElementTree&, const Widget& widget,
                                               frames::TickCallback callback) {
  frame_callbacks.push_back(std::move(callback));
  record("request_frame", fmt::format("request_frame({})", name_of(widget)));
  return [cancels = frame_cancels] { ++*cancels; };
}

// native_of, when set, decides for each widget and widget_state is ignored; otherwise one shared
// value answers for any widget.
std::optional<tree::NativeState> FakeBackend::native_state(const Widget& widget) {
  record("native_state", fmt::format("native_state({})", name_of(widget)));
  if (native_of) return native_of(widget);
  return widget_state;
}

bool FakeBackend::toggle_sidebar(const Widget& widget) {
  record("toggle_sidebar", fmt::format("toggle_sidebar({})", name_of(widget)));
  return split_view;
}

void FakeBackend::show_toast(const Widget& widget, std::string_view text) {
  record("show_toast", fmt::format("show_toast({}, {})", name_of(widget), text));
}

void FakeBackend::toolbar_action(tree::ElementTree&, const Widget& widget,
                                 zun_spec::ToolbarUpdate update) {
  // "toolbar_action(window, search, text query)"; other updates by their kind number.
  const auto* text = std::get_if<zun_spec::ToolbarUpdate::Text>(&update.change);
  record("toolbar_action",
         fmt::format("toolbar_action({}, {}, {})", name_of(widget), update.item_id,
                     text ? "text " + text->text : fmt::format("kind {}", update.change.index())));
}

// Only the widget is logged. The watch is not kept, so a test can't fire it from the backend.
void FakeBackend::watch_edge_overshot(const Widget& widget,
                                      std::shared_ptr<const tree::EdgeWatch>) {
  record("watch_edge_overshot", fmt::format("watch_edge_overshot({})", name_of(widget)));
}

// The binding is stored before the call is logged, so a hook already finds it at the back of
// list_bindings. set_tree_callbacks keeps the same order.
void FakeBackend::set_list_row_source(tree::ElementTree&, const Widget& widget,
                                      std::shared_ptr<const list::ListBinding> binding) {
  list_bindings.push_back(std::move(binding));
  record("set_list_row_source", fmt::format("set_list_row_source({})", name_of(widget)));
}

void FakeBackend::set_tree_callbacks(tree::ElementTree&, const Widget& widget,
                                     std::shared_ptr<const tree_driver::TreeBinding> binding) {
  tree_bindings.push_back(std::move(binding));
  record("set_tree_callbacks", fmt::format("set_tree_callbacks({})", name_of(widget)));
}

bool FakeBackend::glide_list(tree::ElementTree&, const Widget& widget,
                             const tree::ListScrollRequest& request) {
  // request.row counts only when to_row is set; otherwise the target reads "end" whatever the row
  // field holds.
  std::string target = request.to_row ? fmt::format("row {}", request.row) : "end";
  record("glide_list", fmt::format("glide_list({}, {}, position {}, {})", name_of(widget), target,
                                   request.position, request.animated ? "animated" : "instant"));
  return list_scrolls;
}

// Keeps the node now shown in each cell, keyed by the cell's name, so cells with the same name
// share one entry. Hiding erases the entry only if it still names that node. When a cell is
// reused, show(A), show(B), hide(A) must leave B in place; erasing by cell alone would lose it.
void FakeBackend::set_row_cell_node(tree::ElementTree&, const Widget& cell, tree::NodeId node,
                                    bool shown) {
  if (shown) {
    row_cell_nodes.insert_or_assign(name_of(cell), node);
  } else if (auto it = row_cell_nodes.find(name_of(cell));
             it != row_cell_nodes.end() && it->second == node) {
    row_cell_nodes.erase(it);
  }
}

bool FakeBackend::is_dark() {
  record("is_dark", "is_dark()");
  return dark;
}

zun_geometry::Rgba FakeBackend::resolve_role_color(std::uint8_t role) {
  record("resolve_role_color", fmt::format("resolve_role_color({})", role));
  return role_color ? role_color(role) : zun_geometry::Rgba{};
}

bool FakeBackend::prefers_reduced_motion() {
  record("prefers_reduced_motion", "prefers_reduced_motion()");
  return reduced_motion;
}

void FakeBackend::set_color_scheme(std::uint8_t appearance) {
  record("set_color_scheme", fmt::format("set_color_scheme({})", appearance));
}

double FakeBackend::text_scale_factor() {
  record("text_scale_factor", "text_scale_factor()");
  return text_scale;
}

// One level answers for whichever capability is asked about; the number asked for appears only in
// the log.
std::uint8_t FakeBackend::capability_support(std::uint8_t capability) {
  record("capability_support", fmt::format("capability_support({})", capability));
  return capability_level;
}

std::vector<std::string> FakeBackend::list_font_families() {
  record("list_font_families", "list_font_families()");
  return {};
}

std::shared_ptr<const tree::FontMetrics> FakeBackend::font_metrics(
    std::shared_ptr<const tree::FontRequest>) {
  record("font_metrics", "font_metrics()");
  return nullptr;
}

bool FakeBackend::is_idle(std::uint64_t first, std::uint64_t second) {
  record("is_idle", fmt::format("is_idle({}, {})", first, second));
  return idle;
}

// The count is read before the entries are moved away, so the call is logged first. A hook on
// "set_menu_bar" therefore finds menu_bars without the new entry.
void FakeBackend::set_menu_bar(std::vector<menu::MenuEntry> entries) {
  record("set_menu_bar", fmt::format("set_menu_bar({} entries)", entries.size()));
  menu_bars.push_back(std::move(entries));
}

void FakeBackend::announce(std::string_view text, std::uint8_t priority) {
  record("announce", fmt::format("announce({}, {})", text, priority));
}

void FakeBackend::close_window(const Widget& widget) {
  record("close_window", fmt::format("close_window({})", name_of(widget)));
}

void FakeBackend::quit_application() {
  record("quit_application", "quit_application()");
}

void FakeBackend::present_window(const Widget& widget) {
  record("present_window", fmt::format("present_window({})", name_of(widget)));
}

void FakeBackend::set_window_title(const Widget& widget, std::string_view title) {
  record("set_window_title", fmt::format("set_window_title({}, {})", name_of(widget), title));
}

void FakeBackend::set_window_state(const Widget& widget,
                                   std::shared_ptr<const tree::WindowStateRequest> request) {
  std::string what = "none";
  if (request) {
    if (const auto* state = std::get_if<tree::WindowStateRequest::State>(&request->request)) {
      what = fmt::format("state {}", static_cast<int>(state->state));
    } else {
      // std::get throws if the variant holds something other than Frame, so a third kind of
      // request needs a branch before this one.
      const auto& frame = std::get<tree::WindowStateRequest::Frame>(request->request);
      what = frame.position ? fmt::format("frame at ({}, {}) ", num(frame.position->first),
                                          num(frame.position->second))
                            : std::string("frame ");
      what += fmt::format("{}x{}", num(frame.width), num(frame.height));
    }
  }
  // Null requests are stored too, so the list has one element for each call and its indexes line
  // up with the "set_window_state" log entries.
  window_state_requests.push_back(std::move(request));
  record("set_window_state", fmt::format("set_window_state({}, {})", name_of(widget), what));
}

void FakeBackend::hold_application(bool hold) {
  record("hold_application", fmt::format("hold_application({})", hold ? 1 : 0));
}

std::vector<tree::Monitor> FakeBackend::monitors() {
  record("monitors", "monitors()");
  return monitor_list;
}

void FakeBackend::prompt_text(std::shared_ptr<const tree::PromptRequest> request) {
  // The text has to be built before the request is moved into prompts, since the move leaves this
  // pointer null.
  std::string text = request
                         ? fmt::format("prompt_text({}, {})", request->id, request->spec.title())
                         : std::string("prompt_text()");
  prompts.push_back(std::move(request));
  record("prompt_text", std::move(text));
}

void FakeBackend::cancel_request(std::uint64_t request_id) {
  record("cancel_request", fmt::format("cancel_request({})", request_id));
}

void FakeBackend::open_uri(std::string_view uri) {
  record("open_uri", fmt::format("open_uri({})", uri));
}

// Succeeds by default with four bytes, which are not a complete image, so code that decodes the
// result needs window_picture set. That field can also hold an error to test the failure path.
tree::BytesOrError FakeBackend::snapshot_window_png(tree::ElementTree&) {
  record("snapshot_window_png", "snapshot_window_png()");
  if (window_picture) return *window_picture;
  return zun::Ok(tree::Bytes{0x89, 'P', 'N', 'G'});
}

tree::BytesOrError FakeBackend::snapshot_root_png(tree::ElementTree&) {
  record("snapshot_root_png", "snapshot_root_png()");
  return zun::Ok(tree::Bytes{0x89, 'P', 'N', 'G'});
}

// Unlike the window and root snapshots, this fails unless dialog_picture is set.
tree::BytesOrError FakeBackend::snapshot_dialog_png(tree::ElementTree&, const Widget& widget) {
  record("snapshot_dialog_png", fmt::format("snapshot_dialog_png({})", name_of(widget)));
  if (dialog_picture) return *dialog_picture;
  return zun::Err(std::string("dialog not presented"));
}

std::optional<tree::WindowInsets> FakeBackend::window_insets(const Widget& window) {
  record("window_insets", fmt::format("window_insets({})", name_of(window)));
  return insets;
}

// A missing window is logged as "main", while a present but empty handle is logged as "none". A
// null argument reaches the capture callable as revision 0, so the callable can't tell it from a
// real revision 0; the log can, because it then leaves the number out.
tree::CaptureAnswer FakeBackend::capture_after_paint(
    tree::ElementTree&, const std::optional<Widget>& window,
    std::shared_ptr<const tree::CaptureArgument> argument) {
  const std::string target = window ? name_of(*window) : std::string("main");
  record("capture_after_paint",
         argument ? fmt::format("capture_after_paint({}, {})", target, argument->revision)
                  : fmt::format("capture_after_paint({})", target));
  if (capture) return capture(window, argument ? argument->revision : 0);
  return tree::CapturePainted{};
}

void FakeBackend::set_launcher_badge(const tree::LauncherBadge& badge) {
  record("set_launcher_badge", fmt::format("set_launcher_badge({})", badge.value.index()));
}

void FakeBackend::set_status_item(std::shared_ptr<const tree::StatusItem>) {
  record("set_status_item", "set_status_item()");
}

void FakeBackend::set_launcher_progress(std::shared_ptr<const tree::LauncherProgress>) {
  record("set_launcher_progress", "set_launcher_progress()");
}

void FakeBackend::decode_image(std::shared_ptr<const tree::ImageRequest>) {
  record("decode_image", "decode_image()");
}

tree::ImageInfo FakeBackend::image_info(std::uint64_t handle) {
  record("image_info", fmt::format("image_info({})", handle));
  return tree::ImageInfo{};
}

void FakeBackend::encode_image(std::shared_ptr<const tree::EncodeRequest>) {
  record("encode_image", "encode_image()");
}

std::vector<std::uint8_t> FakeBackend::image_formats() {
  record("image_formats", "image_formats()");
  return formats;
}

void FakeBackend::release_image(std::uint64_t handle) {
  record("release_image", fmt::format("release_image({})", handle));
}

void FakeBackend::export_image(std::shared_ptr<const tree::ExportRequest>) {
  record("export_image", "export_image()");
}

void FakeBackend::export_pdf(std::shared_ptr<const tree::ExportRequest>) {
  record("export_pdf", "export_pdf()");
}

// Makes a content widget only when show_window_kind is kShown; with other outcomes the content
// handle stays empty. The counter rises only for shown windows, so refused ones leave no gap in
// the "windowN" names. The widget is made before logging, so a hook can already look it up by
// name. A null descriptor is logged as title "none" and size 0x0.
FakeBackend::ShownWindow FakeBackend::show_window(
    tree::ElementTree&, tree::NodeId node, std::shared_ptr<const tree::WindowDescriptor> descriptor,
    bool dialog) {
  ShownWindow shown{show_window_kind, Widget{}};
  if (show_window_kind == tree::OpenWindowOutcome::kShown)
    shown.content = make_widget(fmt::format("window{}", ++windows_shown_));
  record("show_window",
         fmt::format("show_window({}, {}, {}x{}, {})", tree::to_string(node),
                     descriptor ? descriptor->title : std::string("none"),
                     descriptor ? num(descriptor->default_size.width) : "0",
                     descriptor ? num(descriptor->default_size.height) : "0", dialog ? 1 : 0));
  return shown;
}

// The copy is counted, so refs() stays one higher until the caller drops the returned handle.
Widget FakeBackend::native_ref_sink(tree::ElementTree&, const Widget& widget) {
  record("native_ref_sink", fmt::format("native_ref_sink({})", name_of(widget)));
  return widget;  // a new reference
}

void FakeBackend::set_window_default_size(tree::ElementTree&, const Widget& widget, double width,
                                          double height) {
  record("set_window_default_size", fmt::format("set_window_default_size({}, {}, {})",
                                                name_of(widget), num(width), num(height)));
}

// The answer is whatever popover_shown says. Neither widget is kept, and the node is left out of
// the log.
bool FakeBackend::popup_popover(tree::ElementTree&, const Widget& anchor, const Widget& content,
                                tree::NodeId, double width, double height) {
  record("popup_popover", fmt::format("popup_popover({}, {}, {}, {})", name_of(anchor),
                                      name_of(content), num(width), num(height)));
  return popover_shown;
}

std::int32_t FakeBackend::pack_header_bar(tree::ElementTree&, const Widget& widget,
                                          std::vector<std::shared_ptr<tree::HeaderItem>> items) {
  // items.size() must be read before the move below, so a hook runs while header_items still lacks
  // this set.
  record("pack_header_bar",
         fmt::format("pack_header_bar({}, {} items)", name_of(widget), items.size()));
  header_items.push_back(std::move(items));
  return header_bar_status;
}

}  // namespace zun_core::testing
