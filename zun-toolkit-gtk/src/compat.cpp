#include "compat.hpp"

#include <string>
#include <utility>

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

}  // namespace zun_toolkit_gtk::compat
