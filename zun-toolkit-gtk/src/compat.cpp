#include "compat.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>

#include <adwaita.h>

#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/signals.hpp>

namespace zun_toolkit_gtk::compat {

namespace {

// Object data marking a box as a toolbar view, and its content among the box's children.
GQuark toolbar_view_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-toolbar-view");
  return quark;
}
GQuark toolbar_content_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-toolbar-view-content");
  return quark;
}
GQuark dialog_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-dialog");
  return quark;
}

GQuark alert_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-alert-dialog");
  return quark;
}

bool is_marked(gpointer object, GQuark quark) {
  return object != nullptr && g_object_get_qdata(G_OBJECT(object), quark) != nullptr;
}

// A dialog's closing: whether it has begun, and the callbacks to run then.
struct DialogState {
  bool closed = false;
  std::vector<Dialog::ClosedCallback> callbacks;
};

DialogState* dialog_state(gpointer window) {
  return static_cast<DialogState*>(g_object_get_qdata(G_OBJECT(window), dialog_quark()));
}

// Runs the closed callbacks once; later calls do nothing.
void run_closed(DialogState* state) {
  if (state == nullptr || state->closed) return;
  state->closed = true;
  std::vector<Dialog::ClosedCallback> callbacks = std::move(state->callbacks);
  for (Dialog::ClosedCallback& callback : callbacks) {
    if (callback) callback.call_once();
  }
}

}  // namespace

ToolbarView ToolbarView::create() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_qdata(G_OBJECT(box), toolbar_view_quark(), GINT_TO_POINTER(1));
  return ToolbarView(box);
}

std::optional<ToolbarView> ToolbarView::from(GtkWidget* widget) {
  if (!GTK_IS_BOX(widget) || !is_marked(widget, toolbar_view_quark())) return std::nullopt;
  return ToolbarView(widget);
}

std::optional<ToolbarView> ToolbarView::nearest(GtkWidget* widget) {
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (std::optional<ToolbarView> view = from(w)) return view;
  }
  return std::nullopt;
}

void ToolbarView::add_top_bar(GtkWidget* bar) const {
  GtkWidget* content_widget = content();
  if (content_widget == nullptr) {
    gtk_box_append(GTK_BOX(box_), bar);
  } else {
    // After the sibling before the content: with none, at the very start.
    gtk_box_insert_child_after(GTK_BOX(box_), bar, gtk_widget_get_prev_sibling(content_widget));
  }
}

void ToolbarView::add_top_bar_after(GtkWidget* bar, GtkWidget* previous) const {
  if (previous == nullptr || gtk_widget_get_parent(previous) != box_ ||
      is_marked(previous, toolbar_content_quark())) {
    add_top_bar(bar);
    return;
  }
  gtk_box_insert_child_after(GTK_BOX(box_), bar, previous);
}

void ToolbarView::remove(GtkWidget* child) const {
  if (child == nullptr || gtk_widget_get_parent(child) != box_) return;
  g_object_set_qdata(G_OBJECT(child), toolbar_content_quark(), nullptr);
  gtk_box_remove(GTK_BOX(box_), child);
}

void ToolbarView::set_content(GtkWidget* content_widget) const {
  if (GtkWidget* old = content(); old != nullptr && old != content_widget) remove(old);
  if (content_widget == nullptr || gtk_widget_get_parent(content_widget) == box_) return;
  g_object_set_qdata(G_OBJECT(content_widget), toolbar_content_quark(), GINT_TO_POINTER(1));
  gtk_widget_set_vexpand(content_widget, TRUE);
  gtk_box_append(GTK_BOX(box_), content_widget);
}

GtkWidget* ToolbarView::content() const {
  for (GtkWidget* child = gtk_widget_get_first_child(box_); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (is_marked(child, toolbar_content_quark())) return child;
  }
  return nullptr;
}

// --- navigation views ---

namespace {

void* find_symbol(const char* name);  // with the other run-time lookups, below

// The real widgets' calls (libadwaita 1.4 and later), found only when the running library has
// every one of them. Their pointer arguments are declared as widgets: one calling convention.
struct NativeNavigation {
  GtkWidget* (*view_new)() = nullptr;
  void (*push)(GtkWidget* view, GtkWidget* page) = nullptr;
  gboolean (*pop)(GtkWidget* view) = nullptr;
  GtkWidget* (*visible_page)(GtkWidget* view) = nullptr;
  GtkWidget* (*page_new)(GtkWidget* child, const char* title) = nullptr;
  GtkWidget* (*page_child)(GtkWidget* page) = nullptr;
  const char* (*page_title)(GtkWidget* page) = nullptr;
  void (*set_can_pop)(GtkWidget* page, gboolean can_pop) = nullptr;
  gboolean (*can_pop)(GtkWidget* page) = nullptr;
};

template <class F>
bool resolve(F& slot, const char* name) {
  slot = reinterpret_cast<F>(find_symbol(name));
  return slot != nullptr;
}

std::shared_ptr<const NativeNavigation> native_navigation() {
  auto n = std::make_shared<NativeNavigation>();
  const bool all = resolve(n->view_new, "adw_navigation_view_new") &&
                   resolve(n->push, "adw_navigation_view_push") &&
                   resolve(n->pop, "adw_navigation_view_pop") &&
                   resolve(n->visible_page, "adw_navigation_view_get_visible_page") &&
                   resolve(n->page_new, "adw_navigation_page_new") &&
                   resolve(n->page_child, "adw_navigation_page_get_child") &&
                   resolve(n->page_title, "adw_navigation_page_get_title") &&
                   resolve(n->set_can_pop, "adw_navigation_page_set_can_pop") &&
                   resolve(n->can_pop, "adw_navigation_page_get_can_pop");
  return all ? n : nullptr;
}

GQuark navigation_view_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-navigation-view");
  return quark;
}
GQuark navigation_page_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-navigation-page");
  return quark;
}

// A page's own data. The stand-in keeps the title, whether the page may be popped, its back
// button and the view it was pushed on; the real page keeps these itself.
struct NavigationPageState {
  std::shared_ptr<const NativeNavigation> native;
  std::string title;
  bool can_pop = true;
  WeakRef<GtkWidget> back_button;
  WeakRef<GtkWidget> view;
  bool tracked = false;  // real: its transition signals are watched
};

// A view's own data. The stand-in keeps its pages (first page first), the popped pages still
// sliding out and its popped callbacks; over the real view only the pages in a transition are
// kept, as its pages report them.
struct NavigationViewState {
  std::shared_ptr<const NativeNavigation> native;
  std::vector<GRef<GtkWidget>> pages;
  std::vector<GRef<GtkWidget>> leaving;
  std::vector<std::shared_ptr<NavigationView::PoppedCallback>> popped;
  std::vector<WeakRef<GtkWidget>> moving;
};

NavigationPageState* navigation_page_state(gpointer page) {
  return page == nullptr ? nullptr
                         : static_cast<NavigationPageState*>(
                               g_object_get_qdata(G_OBJECT(page), navigation_page_quark()));
}
NavigationViewState* navigation_view_state(gpointer view) {
  return view == nullptr ? nullptr
                         : static_cast<NavigationViewState*>(
                               g_object_get_qdata(G_OBJECT(view), navigation_view_quark()));
}

// Popped pages whose slide has ended leave the stand-in's stack.
void remove_settled_pages(GtkWidget* view) {
  NavigationViewState* state = navigation_view_state(view);
  if (state == nullptr || state->native || gtk_stack_get_transition_running(GTK_STACK(view)))
    return;
  std::vector<GRef<GtkWidget>> gone = std::exchange(state->leaving, {});
  for (const GRef<GtkWidget>& page : gone) {
    if (NavigationPageState* page_state = navigation_page_state(page.get()))
      page_state->view = WeakRef<GtkWidget>();
    if (gtk_widget_get_parent(page.get()) == view) gtk_stack_remove(GTK_STACK(view), page.get());
  }
}

// The stand-in's pop: the top page slides out to the right, uncovering the one below.
void stand_in_pop(GtkWidget* view, NavigationViewState& state) {
  state.leaving.push_back(std::move(state.pages.back()));
  state.pages.pop_back();
  gtk_stack_set_transition_type(GTK_STACK(view), GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT);
  gtk_stack_set_visible_child(GTK_STACK(view), state.pages.back().get());
  remove_settled_pages(view);
}

// The back button's pop: only from the page on top, while it may be popped; then the popped
// callbacks run with the page.
void pop_by_user(const WeakRef<GtkWidget>& weak_page) {
  GRef<GtkWidget> page = weak_page.upgrade();
  NavigationPageState* page_state = navigation_page_state(page.get());
  if (page_state == nullptr || !page_state->can_pop) return;
  GRef<GtkWidget> view = page_state->view.upgrade();
  NavigationViewState* state = navigation_view_state(view.get());
  if (state == nullptr || state->pages.size() < 2 || state->pages.back() != page) return;
  stand_in_pop(view.get(), *state);
  // Copied first: a callback may connect another.
  std::vector<std::shared_ptr<NavigationView::PoppedCallback>> callbacks = state->popped;
  for (const auto& callback : callbacks)
    (*callback)(page.get());
}

// The header bar among the top bars of the page's toolbar view, if any.
GtkWidget* page_header_bar(GtkWidget* page) {
  std::optional<ToolbarView> bars = ToolbarView::from(adw_bin_get_child(ADW_BIN(page)));
  if (!bars) return nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(bars->widget()); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (ADW_IS_HEADER_BAR(c)) return c;
  }
  return nullptr;
}

// A pushed page's header bar gets its back button and, unless it has a title of its own, the
// page's title.
void decorate_pushed_page(GtkWidget* page, NavigationPageState& page_state) {
  GtkWidget* header = page_header_bar(page);
  if (header == nullptr || page_state.back_button.upgrade()) return;
  GtkWidget* back = gtk_button_new_from_icon_name("go-previous-symbolic");
  // libadwaita's own word for its back buttons, in the user's language where it has one.
  const char* label = g_dgettext("libadwaita", "Back");
  gtk_widget_set_tooltip_text(back, label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(back), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
  gtk_widget_set_visible(back, page_state.can_pop);
  connect_signal(back, "clicked",
                 [weak = WeakRef<GtkWidget>(page)](GtkButton*) { pop_by_user(weak); });
  adw_header_bar_pack_start(ADW_HEADER_BAR(header), back);
  page_state.back_button = WeakRef<GtkWidget>(back);
  if (adw_header_bar_get_title_widget(ADW_HEADER_BAR(header)) == nullptr)
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header),
                                    adw_window_title_new(page_state.title.c_str(), ""));
}

// The real page tells the view when it starts and ends showing or hiding: meanwhile the view
// is in a transition.
void track_page_transitions(GtkWidget* view, GtkWidget* page, NavigationPageState& page_state) {
  if (page_state.tracked) return;
  page_state.tracked = true;
  const GType type = G_OBJECT_TYPE(page);
  for (const char* begins : {"showing", "hiding"}) {
    if (g_signal_lookup(begins, type) == 0) continue;
    connect_signal(page, begins, [weak = WeakRef<GtkWidget>(view)](GtkWidget* p) {
      GRef<GtkWidget> v = weak.upgrade();
      if (NavigationViewState* state = navigation_view_state(v.get()))
        state->moving.emplace_back(p);
    });
  }
  for (const char* ends : {"shown", "hidden"}) {
    if (g_signal_lookup(ends, type) == 0) continue;
    connect_signal(page, ends, [weak = WeakRef<GtkWidget>(view)](GtkWidget* p) {
      GRef<GtkWidget> v = weak.upgrade();
      NavigationViewState* state = navigation_view_state(v.get());
      if (state == nullptr) return;
      std::erase_if(state->moving, [p](const WeakRef<GtkWidget>& m) {
        GRef<GtkWidget> alive = m.upgrade();
        return !alive || alive.get() == p;
      });
    });
  }
}

}  // namespace

NavigationPage NavigationPage::create(GtkWidget* child, std::string_view title) {
  auto state = std::make_unique<NavigationPageState>();
  state->native = native_navigation();
  state->title = std::string(title);
  GtkWidget* page = nullptr;
  if (state->native) {
    page = state->native->page_new(child, state->title.c_str());
  } else {
    page = adw_bin_new();
    adw_bin_set_child(ADW_BIN(page), child);
  }
  g_object_set_qdata_full(G_OBJECT(page), navigation_page_quark(), state.release(),
                          [](gpointer s) { delete static_cast<NavigationPageState*>(s); });
  return NavigationPage(page);
}

std::optional<NavigationPage> NavigationPage::from(GtkWidget* widget) {
  if (!GTK_IS_WIDGET(widget) || navigation_page_state(widget) == nullptr) return std::nullopt;
  return NavigationPage(widget);
}

GtkWidget* NavigationPage::child() const {
  const NavigationPageState* state = navigation_page_state(page_);
  return state->native ? state->native->page_child(page_) : adw_bin_get_child(ADW_BIN(page_));
}

std::string NavigationPage::title() const {
  const NavigationPageState* state = navigation_page_state(page_);
  if (!state->native) return state->title;
  const char* title = state->native->page_title(page_);
  return title != nullptr ? title : "";
}

void NavigationPage::set_can_pop(bool can_pop) const {
  NavigationPageState* state = navigation_page_state(page_);
  if (state->native) {
    state->native->set_can_pop(page_, can_pop);
    return;
  }
  state->can_pop = can_pop;
  if (GRef<GtkWidget> back = state->back_button.upgrade())
    gtk_widget_set_visible(back.get(), can_pop);
}

bool NavigationPage::can_pop() const {
  const NavigationPageState* state = navigation_page_state(page_);
  return state->native ? state->native->can_pop(page_) != FALSE : state->can_pop;
}

NavigationView NavigationView::create() {
  auto state = std::make_unique<NavigationViewState>();
  state->native = native_navigation();
  GtkWidget* view = nullptr;
  if (state->native) {
    view = state->native->view_new();
  } else {
    view = gtk_stack_new();
    connect_signal(view, "notify::transition-running",
                   [](GtkStack* stack, GParamSpec*) { remove_settled_pages(GTK_WIDGET(stack)); });
  }
  g_object_set_qdata_full(G_OBJECT(view), navigation_view_quark(), state.release(),
                          [](gpointer s) { delete static_cast<NavigationViewState*>(s); });
  return NavigationView(view);
}

std::optional<NavigationView> NavigationView::from(GtkWidget* widget) {
  if (!GTK_IS_WIDGET(widget) || navigation_view_state(widget) == nullptr) return std::nullopt;
  return NavigationView(widget);
}

bool NavigationView::is_native() const {
  return navigation_view_state(view_)->native != nullptr;
}

void NavigationView::push(const NavigationPage& page) const {
  NavigationViewState* state = navigation_view_state(view_);
  NavigationPageState* page_state = navigation_page_state(page.widget());
  // A page made for the other kind of view cannot go on this one.
  if (page_state == nullptr || (page_state->native != nullptr) != (state->native != nullptr))
    return;
  GtkWidget* widget = page.widget();
  if (state->native) {
    track_page_transitions(view_, widget, *page_state);
    state->native->push(view_, widget);
    return;
  }
  if (std::any_of(state->pages.begin(), state->pages.end(),
                  [widget](const GRef<GtkWidget>& p) { return p.get() == widget; }))
    return;
  // A page pushed again while it slides out stays.
  std::erase_if(state->leaving, [widget](const GRef<GtkWidget>& p) { return p.get() == widget; });
  if (gtk_widget_get_parent(widget) != view_) gtk_stack_add_child(GTK_STACK(view_), widget);
  const bool first = state->pages.empty();
  state->pages.push_back(GRef<GtkWidget>::retain(widget));
  page_state->view = WeakRef<GtkWidget>(view_);
  if (!first) decorate_pushed_page(widget, *page_state);
  gtk_stack_set_transition_type(GTK_STACK(view_), first ? GTK_STACK_TRANSITION_TYPE_NONE
                                                        : GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT);
  gtk_stack_set_visible_child(GTK_STACK(view_), widget);
  remove_settled_pages(view_);
}

bool NavigationView::pop() const {
  NavigationViewState* state = navigation_view_state(view_);
  if (state->native) return state->native->pop(view_) != FALSE;
  if (state->pages.size() < 2) return false;
  stand_in_pop(view_, *state);
  return true;
}

std::optional<NavigationPage> NavigationView::visible_page() const {
  NavigationViewState* state = navigation_view_state(view_);
  GtkWidget* page = state->native          ? state->native->visible_page(view_)
                    : state->pages.empty() ? nullptr
                                           : state->pages.back().get();
  return NavigationPage::from(page);
}

bool NavigationView::transition_running() const {
  NavigationViewState* state = navigation_view_state(view_);
  if (!state->native) return gtk_stack_get_transition_running(GTK_STACK(view_)) != FALSE;
  std::erase_if(state->moving, [](const WeakRef<GtkWidget>& m) { return !m.upgrade(); });
  return !state->moving.empty();
}

void NavigationView::connect_popped(PoppedCallback callback) const {
  NavigationViewState* state = navigation_view_state(view_);
  if (!state->native) {
    state->popped.push_back(std::make_shared<PoppedCallback>(std::move(callback)));
    return;
  }
  if (g_signal_lookup("popped", G_OBJECT_TYPE(view_)) == 0) return;
  connect_signal(view_, "popped",
                 [callback = std::move(callback)](GtkWidget*, GtkWidget* page) { callback(page); });
}

Dialog Dialog::create() {
  GtkWidget* window = adw_window_new();
  g_object_set_qdata_full(G_OBJECT(window), dialog_quark(), new DialogState,
                          [](gpointer state) { delete static_cast<DialogState*>(state); });
  // The window manager's close and Escape take the one closing path.
  connect_signal(window, "close-request", [](GtkWindow* w) -> gboolean {
    Dialog(w).close();
    return TRUE;
  });
  // A dialog destroyed from outside (the application ending) still runs its callbacks.
  connect_signal(window, "destroy", [](GtkWidget* w) { run_closed(dialog_state(w)); });
  return Dialog(GTK_WINDOW(window));
}

std::optional<Dialog> Dialog::from(GtkWidget* widget) {
  if (!GTK_IS_WINDOW(widget) || !is_marked(widget, dialog_quark())) return std::nullopt;
  return Dialog(GTK_WINDOW(widget));
}

void Dialog::set_title(std::string_view title) const {
  gtk_window_set_title(window_, std::string(title).c_str());
}

void Dialog::set_child(GtkWidget* child) const {
  adw_window_set_content(ADW_WINDOW(window_), child);
}

GtkWidget* Dialog::child() const {
  return adw_window_get_content(ADW_WINDOW(window_));
}

void Dialog::set_content_width(int width) const {
  int old_width = -1;
  int height = -1;
  gtk_window_get_default_size(window_, &old_width, &height);  // both pointers are needed
  gtk_window_set_default_size(window_, width, height);
}

void Dialog::set_content_height(int height) const {
  int width = -1;
  int old_height = -1;
  gtk_window_get_default_size(window_, &width, &old_height);
  gtk_window_set_default_size(window_, width, height);
}

void Dialog::present(GtkWidget* parent) const {
  GtkRoot* root = parent != nullptr ? gtk_widget_get_root(parent) : nullptr;
  gtk_window_set_transient_for(window_, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
  gtk_window_set_modal(window_, TRUE);
  gtk_window_present(window_);
}

void Dialog::close() const {
  DialogState* state = dialog_state(window_);
  if (state == nullptr || state->closed) return;
  GRef<GtkWindow> keep = GRef<GtkWindow>::retain(window_);
  run_closed(state);
  gtk_window_destroy(window_);
}

void Dialog::connect_closed(ClosedCallback callback) const {
  DialogState* state = dialog_state(window_);
  if (state != nullptr && !state->closed) state->callbacks.push_back(std::move(callback));
}

AlertDialog AlertDialog::create(std::string_view heading, std::string_view body) {
  GtkWidget* dialog =
      adw_message_dialog_new(nullptr, std::string(heading).c_str(), std::string(body).c_str());
  g_object_set_qdata(G_OBJECT(dialog), alert_quark(), GINT_TO_POINTER(1));
  return AlertDialog(ADW_MESSAGE_DIALOG(dialog));
}

std::optional<AlertDialog> AlertDialog::from(GtkWidget* widget) {
  if (!ADW_IS_MESSAGE_DIALOG(widget) || !is_marked(widget, alert_quark())) return std::nullopt;
  return AlertDialog(ADW_MESSAGE_DIALOG(widget));
}

void AlertDialog::add_response(std::string_view id, std::string_view label) const {
  adw_message_dialog_add_response(dialog_, std::string(id).c_str(), std::string(label).c_str());
}

void AlertDialog::set_response_appearance(std::string_view id,
                                          AdwResponseAppearance appearance) const {
  adw_message_dialog_set_response_appearance(dialog_, std::string(id).c_str(), appearance);
}

void AlertDialog::set_default_response(std::string_view id) const {
  adw_message_dialog_set_default_response(dialog_, std::string(id).c_str());
}

void AlertDialog::set_close_response(std::string_view id) const {
  adw_message_dialog_set_close_response(dialog_, std::string(id).c_str());
}

void AlertDialog::set_extra_child(GtkWidget* child) const {
  adw_message_dialog_set_extra_child(dialog_, child);
}

void AlertDialog::present(GtkWidget* parent) const {
  GtkRoot* root = parent != nullptr ? gtk_widget_get_root(parent) : nullptr;
  gtk_window_set_transient_for(GTK_WINDOW(dialog_),
                               GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
  gtk_window_present(GTK_WINDOW(dialog_));
}

void AlertDialog::close() const {
  gtk_window_destroy(GTK_WINDOW(dialog_));
}

void AlertDialog::connect_response(ResponseCallback callback) const {
  connect_signal(dialog_, "response",
                 [callback = std::move(callback)](AdwMessageDialog*, const char* response) mutable {
                   callback(response != nullptr ? response : "");
                 });
}

struct FileDialog::State {
  std::string title;
  std::optional<std::string> initial_name;
  GRef<GListModel> filters;
};

namespace {

// One run of a file dialog: the chooser, its callback until it has run, and its cancellation.
struct FileDialogRun {
  GRef<GtkFileChooserNative> chooser;
  FileDialog::Finished finished;
  GRef<GCancellable> cancellable;
  gulong cancel_handler = 0;

  // Hands the result over once. From the cancellable's own handler the connection stays (it
  // cannot be taken down from inside itself and fires only once).
  void finish(GRef<GListModel> files, bool from_cancel) {
    if (!finished) return;
    FileDialog::Finished taken = std::move(finished);
    finished = nullptr;
    if (cancel_handler != 0 && !from_cancel)
      g_cancellable_disconnect(cancellable.get(), std::exchange(cancel_handler, 0));
    // The chooser's own handler holds this run: dropping the chooser here ends the cycle.
    GRef<GtkFileChooserNative> chooser_gone = std::move(chooser);
    taken.call_once(std::move(files));
  }
};

}  // namespace

FileDialog FileDialog::create() {
  return FileDialog(std::make_shared<State>());
}

void FileDialog::set_title(std::string_view title) const {
  state_->title = std::string(title);
}

void FileDialog::set_initial_name(std::string_view name) const {
  state_->initial_name = std::string(name);
}

void FileDialog::set_filters(GListModel* filters) const {
  state_->filters = GRef<GListModel>::retain(filters);
}

void FileDialog::open(GtkWindow* parent, GCancellable* cancellable, Finished finished) const {
  run(GTK_FILE_CHOOSER_ACTION_OPEN, false, parent, cancellable, std::move(finished));
}

void FileDialog::open_multiple(GtkWindow* parent, GCancellable* cancellable,
                               Finished finished) const {
  run(GTK_FILE_CHOOSER_ACTION_OPEN, true, parent, cancellable, std::move(finished));
}

void FileDialog::select_folder(GtkWindow* parent, GCancellable* cancellable,
                               Finished finished) const {
  run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, parent, cancellable, std::move(finished));
}

void FileDialog::save(GtkWindow* parent, GCancellable* cancellable, Finished finished) const {
  run(GTK_FILE_CHOOSER_ACTION_SAVE, false, parent, cancellable, std::move(finished));
}

void FileDialog::run(GtkFileChooserAction action, bool multiple, GtkWindow* parent,
                     GCancellable* cancellable, Finished finished) const {
  auto run = std::make_shared<FileDialogRun>();
  run->finished = std::move(finished);
  run->chooser = GRef<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(state_->title.c_str(), parent, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(run->chooser.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(run->chooser.get()), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE && state_->initial_name)
    gtk_file_chooser_set_current_name(chooser, state_->initial_name->c_str());
  if (GListModel* filters = state_->filters.get()) {
    for (guint i = 0; i < g_list_model_get_n_items(filters); ++i) {
      auto* filter = static_cast<GtkFileFilter*>(g_list_model_get_item(filters, i));
      gtk_file_chooser_add_filter(chooser, filter);
      g_object_unref(filter);
    }
  }
  connect_signal(run->chooser.get(), "response", [run](GtkNativeDialog* dialog, int response) {
    GRef<GListModel> files;
    if (response == GTK_RESPONSE_ACCEPT)
      files = GRef<GListModel>::adopt(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
    run->finish(std::move(files), false);
  });
  if (cancellable != nullptr) {
    run->cancellable = GRef<GCancellable>::retain(cancellable);
    run->cancel_handler = g_cancellable_connect(
        cancellable, G_CALLBACK(+[](GCancellable*, gpointer data) {
          zun_process::ffi_guard([data] {
            std::shared_ptr<FileDialogRun> r = *static_cast<std::shared_ptr<FileDialogRun>*>(data);
            if (r->chooser) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(r->chooser.get()));
            r->finish(nullptr, true);
          });
        }),
        new std::shared_ptr<FileDialogRun>(run),
        [](gpointer data) { delete static_cast<std::shared_ptr<FileDialogRun>*>(data); });
    if (g_cancellable_is_cancelled(cancellable)) return;  // the handler ran at once
  }
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(run->chooser.get()));
}

bool add_preferences_toast(GtkWidget* widget, AdwToast* toast) {
  GtkRoot* root = widget != nullptr ? gtk_widget_get_root(widget) : nullptr;
  if (!ADW_IS_PREFERENCES_WINDOW(root)) return false;
  adw_preferences_window_add_toast(ADW_PREFERENCES_WINDOW(root), toast);
  return true;
}

std::optional<std::string> monitor_description(GdkMonitor* monitor) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(monitor), "description") == nullptr)
    return std::nullopt;
  gchar* description = nullptr;
  g_object_get(monitor, "description", &description, nullptr);
  if (description == nullptr) return std::nullopt;
  std::string text = description;
  g_free(description);
  return text;
}

bool icon_theme_has_icon(GtkIconTheme* theme, const char* name) {
  if (gtk_icon_theme_has_icon(theme, name)) return true;
  GtkIconPaintable* icon = gtk_icon_theme_lookup_icon(
      theme, name, nullptr, 16, 1, GTK_TEXT_DIR_NONE, static_cast<GtkIconLookupFlags>(0));
  if (icon == nullptr) return false;
  bool found = false;
  if (GFile* file = gtk_icon_paintable_get_file(icon)) {
    gchar* base = g_file_get_basename(file);
    const std::string basename = base != nullptr ? base : "";
    g_free(base);
    const std::string stem(name);
    for (const char* suffix : {".png", ".svg", ".symbolic.png"})
      found = found || basename == stem + suffix;
    g_object_unref(file);
  }
  g_object_unref(icon);
  return found;
}

// --- scrolling a list view to a row ---

namespace {

SymbolLookup symbol_lookup = nullptr;

void* find_symbol(const char* name) {
  return symbol_lookup != nullptr ? symbol_lookup(name) : dlsym(RTLD_DEFAULT, name);
}

// GtkScrollInfo and gtk_list_view_scroll_to, as the toolkit declares them from 4.12 on.
using ScrollInfoNew = void* (*)();
using ScrollInfoEnable = void (*)(void* info, gboolean enable);
using ListViewScrollTo = void (*)(GtkListView* view, guint position, int flags, void* info);

}  // namespace

void set_symbol_lookup(SymbolLookup lookup) {
  symbol_lookup = lookup;
}

bool list_view_scroll_to(GtkListView* view, guint position) {
  if (view == nullptr) return false;
  auto scroll_to = reinterpret_cast<ListViewScrollTo>(find_symbol("gtk_list_view_scroll_to"));
  auto info_new = reinterpret_cast<ScrollInfoNew>(find_symbol("gtk_scroll_info_new"));
  auto enable_vertical =
      reinterpret_cast<ScrollInfoEnable>(find_symbol("gtk_scroll_info_set_enable_vertical"));
  auto enable_horizontal =
      reinterpret_cast<ScrollInfoEnable>(find_symbol("gtk_scroll_info_set_enable_horizontal"));
  if (scroll_to != nullptr && info_new != nullptr && enable_vertical != nullptr &&
      enable_horizontal != nullptr) {
    void* info = info_new();
    enable_vertical(info, TRUE);
    enable_horizontal(info, FALSE);
    scroll_to(view, position, 0 /* GTK_LIST_SCROLL_NONE */, info);  // takes the info
    return true;
  }
  return gtk_widget_activate_action(GTK_WIDGET(view), "list.scroll-to-item", "u", position) !=
         FALSE;
}

GdkRGBA widget_color(GtkWidget* widget) {
  GdkRGBA color{0.0f, 0.0f, 0.0f, 1.0f};
  using GetColor = void (*)(GtkWidget*, GdkRGBA*);
  if (void* found = find_symbol("gtk_widget_get_color"); found != nullptr) {
    reinterpret_cast<GetColor>(found)(widget, &color);
    return color;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), &color);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return color;
}

// --- colour buttons ---

namespace {

// GtkColorDialog and GtkColorDialogButton, as the toolkit declares them from 4.10 on.
using ColorDialogNew = GObject* (*)();
using ColorDialogSetTitle = void (*)(GObject* dialog, const char* title);
using ColorDialogSetWithAlpha = void (*)(GObject* dialog, gboolean with_alpha);
using ColorDialogButtonNew = GtkWidget* (*)(GObject* dialog);  // takes the dialog
using ColorDialogButtonGetRgba = const GdkRGBA* (*)(GtkWidget* button);
using ColorDialogButtonSetRgba = void (*)(GtkWidget* button, const GdkRGBA* color);

// Which kind of colour button create made of a widget: Kind + 1 as object data.
constexpr char kColorButtonKind[] = "zun-color-button-kind";

}  // namespace

ColorButton ColorButton::create(std::string_view title, bool with_alpha) {
  const std::string owned_title(title);
  auto dialog_new = reinterpret_cast<ColorDialogNew>(find_symbol("gtk_color_dialog_new"));
  auto set_title = reinterpret_cast<ColorDialogSetTitle>(find_symbol("gtk_color_dialog_set_title"));
  auto set_with_alpha =
      reinterpret_cast<ColorDialogSetWithAlpha>(find_symbol("gtk_color_dialog_set_with_alpha"));
  auto button_new =
      reinterpret_cast<ColorDialogButtonNew>(find_symbol("gtk_color_dialog_button_new"));
  GtkWidget* widget = nullptr;
  Kind kind = Kind::ChooserButton;
  if (dialog_new != nullptr && set_title != nullptr && set_with_alpha != nullptr &&
      button_new != nullptr && find_symbol("gtk_color_dialog_button_get_rgba") != nullptr &&
      find_symbol("gtk_color_dialog_button_set_rgba") != nullptr) {
    GObject* dialog = dialog_new();
    set_with_alpha(dialog, with_alpha ? TRUE : FALSE);
    if (!owned_title.empty()) set_title(dialog, owned_title.c_str());
    widget = button_new(dialog);
    kind = Kind::DialogButton;
  } else {
    const GdkRGBA black{0.0f, 0.0f, 0.0f, 1.0f};
    widget = gtk_color_button_new_with_rgba(&black);
    if (!owned_title.empty())
      gtk_color_button_set_title(GTK_COLOR_BUTTON(widget), owned_title.c_str());
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(widget), with_alpha ? TRUE : FALSE);
  }
  g_object_set_data(G_OBJECT(widget), kColorButtonKind,
                    GINT_TO_POINTER(static_cast<int>(kind) + 1));
  return ColorButton(widget, kind);
}

std::optional<ColorButton> ColorButton::from(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_WIDGET(widget)) return std::nullopt;
  const int mark = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kColorButtonKind));
  if (mark == static_cast<int>(Kind::DialogButton) + 1)
    return ColorButton(widget, Kind::DialogButton);
  if (mark == static_cast<int>(Kind::ChooserButton) + 1 && GTK_IS_COLOR_BUTTON(widget))
    return ColorButton(widget, Kind::ChooserButton);
  return std::nullopt;
}

GdkRGBA ColorButton::rgba() const {
  GdkRGBA color{0.0f, 0.0f, 0.0f, 1.0f};
  if (kind_ == Kind::DialogButton) {
    auto get =
        reinterpret_cast<ColorDialogButtonGetRgba>(find_symbol("gtk_color_dialog_button_get_rgba"));
    if (get != nullptr)
      if (const GdkRGBA* shown = get(widget_); shown != nullptr) color = *shown;
    return color;
  }
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(widget_), &color);
  return color;
}

void ColorButton::set_rgba(const GdkRGBA& color) const {
  if (kind_ == Kind::DialogButton) {
    auto set =
        reinterpret_cast<ColorDialogButtonSetRgba>(find_symbol("gtk_color_dialog_button_set_rgba"));
    if (set != nullptr) set(widget_, &color);
    return;
  }
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(widget_), &color);
}

// --- announcements ---

namespace {

using AccessibleAnnounce = void (*)(GtkAccessible* accessible, const char* message, int priority);
using AccessibleGetAtContext = GObject* (*)(GtkAccessible* accessible);

}  // namespace

bool can_announce() {
  return find_symbol("gtk_accessible_announce") != nullptr;
}

bool announce(GtkAccessible* accessible, const char* text, int priority) {
  if (accessible == nullptr || text == nullptr) return false;
  auto speak = reinterpret_cast<AccessibleAnnounce>(find_symbol("gtk_accessible_announce"));
  auto context_of =
      reinterpret_cast<AccessibleGetAtContext>(find_symbol("gtk_accessible_get_at_context"));
  if (speak == nullptr || context_of == nullptr) return false;
  // A new reference; no context or another kind (the test context, none) has no listener.
  GObject* context = context_of(accessible);
  const bool bridge =
      context != nullptr && std::strcmp(G_OBJECT_TYPE_NAME(context), "GtkAtSpiContext") == 0;
  if (context != nullptr) g_object_unref(context);
  if (!bridge) return false;
  speak(accessible, text, priority);
  return true;
}

}  // namespace zun_toolkit_gtk::compat
