// Dialogs, popovers and toasts.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <adwaita.h>

#include <zun/guarded_cell.hpp>
#include <zun/text.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/dialogs.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk {

namespace present = zun_core::present;
using present::Answer;

namespace {

// Object data: the handler id of a popover's "closed" (popup_popover) and of the "destroy" of
// the widget a popover is attached to (attach_popover).
constexpr const char* kPopoverClosedKey = "zun-popover-closed";
// The quark is made once, on first use. GLib keeps the pointer to the string instead of a copy,
// which a literal allows.
GQuark popover_parent_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-popover-parent-destroy");
  return quark;
}

// Shows the popover. GTK 4.8 asks an autohiding popover that takes the keyboard focus as it shows
// whether the window's focus widget lies inside it, and fails an assertion when the window has no
// focus widget: then the popover shows without taking the focus, which it can take afterwards.
void show_popover(GtkPopover* popover) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(popover));
  // Only an autohiding popover in a window without a focus widget needs the detour below; the
  // others are shown directly.
  if (!gtk_popover_get_autohide(popover) || root == nullptr ||
      gtk_root_get_focus(root) != nullptr) {
    gtk_popover_popup(popover);
    return;
  }
  // The earlier setting is remembered, so a popover that could not take the focus before does not
  // gain it here.
  const bool can_focus = gtk_widget_get_can_focus(GTK_WIDGET(popover));
  gtk_widget_set_can_focus(GTK_WIDGET(popover), FALSE);
  gtk_popover_popup(popover);
  gtk_widget_set_can_focus(GTK_WIDGET(popover), can_focus);
}

using Completion = zun::UniqueFunction<void(Answer)>;

// The pending-request map (alerts and prompts) and the pending file-dialog set, with the
// cancellable of each file dialog.
struct PendingRequests {
  // A request's id stays in one of these maps for as long as it is unanswered. Whoever takes the
  // entry out is the one who answers, so a response and a cancellation cannot both do so.
  zun::GuardedCell<std::unordered_map<std::uint64_t, Completion>> completions;
  zun::GuardedCell<std::unordered_map<std::uint64_t, GRef<GCancellable>>> file_dialogs;
};

PendingRequests& pending() {
  return zun_core::tree::thread_block<PendingRequests>();
}

// The completion is moved out and erased before it is returned. The write guard ends with this
// function, so the caller runs the completion with the map free, and code reached from there can
// use the map again. An unknown id gives an empty completion.
Completion take_completion(std::uint64_t id) {
  auto completions = pending().completions.write();
  auto it = completions->find(id);
  if (it == completions->end()) return nullptr;
  Completion taken = std::move(it->second);
  completions->erase(it);
  return taken;
}

bool file_dialog_pending(std::uint64_t id) {
  return pending().file_dialogs.read()->contains(id);
}

// An empty result means the id is no longer pending, which complete_file_dialog and cancel_request
// both use as their test.
GRef<GCancellable> take_file_dialog(std::uint64_t id) {
  auto dialogs = pending().file_dialogs.write();
  auto it = dialogs->find(id);
  if (it == dialogs->end()) return {};
  GRef<GCancellable> cancellable = std::move(it->second);
  dialogs->erase(it);
  return cancellable;
}

// Answers are addressed to no node; the request id alone ties them to their request.
void send_answer(std::uint64_t id, Answer answer) {
  dispatch_native_event(zun_core::kNoTarget, zun_core::PresentationAnswer{id, std::move(answer)});
}

// The window a request is presented over: the first active window of the application, else the
// main window.
GtkWindow* request_parent(const GtkBackend& backend) {
  if (backend.application) {
    for (GList* l = gtk_application_get_windows(GTK_APPLICATION(backend.application.get()));
         l != nullptr; l = l->next) {
      if (gtk_window_is_active(GTK_WINDOW(l->data))) return GTK_WINDOW(l->data);
    }
  }
  // May end in null, when there is no content root or it sits in no window; the request is then
  // presented without a parent.
  GtkRoot* root = backend.content_root ? gtk_widget_get_root(backend.content_root.get()) : nullptr;
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// Registers the alert's completion and routes its responses, through answer_of, to it. The
// completion answers once and closes the alert when it is still open (after the running
// emission: an alert closes itself after its response).
template <class AnswerOf>
void register_alert(std::uint64_t id, const compat::AlertDialog& dialog, AnswerOf answer_of) {
  // Held weakly, so that a completion waiting in the map does not keep the alert alive.
  WeakRef<GtkWidget> weak(dialog.widget());
  (*pending().completions.write())[id] = [id, weak = std::move(weak)](Answer answer) mutable {
    send_answer(id, std::move(answer));
    // After cancel_request this is what takes the alert off the screen. A response caused by that
    // closing finds its completion already taken.
    idle_once(
        [weak = std::move(weak)] {
          if (GRef<GtkWidget> open = weak.upgrade()) {
            if (std::optional<compat::AlertDialog> alert = compat::AlertDialog::from(open.get()))
              alert->close();
          }
        },
        kPriorityIdle);
  };
  // The handler captures the id and not the completion, so that it and cancel_request have to take
  // the same map entry.
  dialog.connect_response([id, answer_of = std::move(answer_of)](std::string_view response) {
    // A second answer finds no completion: only its payload is dropped.
    if (Completion completion = take_completion(id)) completion(answer_of(response));
  });
}

// A response id naming a button: its index written in decimal, below the count.
std::optional<std::uint32_t> button_index(std::string_view response, std::size_t count) {
  std::uint32_t index = 0;
  const auto [end, ec] = std::from_chars(response.data(), response.data() + response.size(), index);
  // The whole text must be a number. With a count of 3, "2" gives 2, while "3", "2x", "close" and
  // an empty text give nothing.
  if (ec != std::errc() || end != response.data() + response.size() || response.empty() ||
      index >= count)
    return std::nullopt;
  return index;
}

void present_alert(GtkWindow* parent, std::uint64_t id, const present::Alert& alert) {
  compat::AlertDialog dialog = compat::AlertDialog::create(alert.title, alert.message);
  if (alert.buttons.empty()) {
    // The single dismiss button: its response is no button, so it answers Dismissed.
    dialog.add_response("close", zun_localization::tr("zun_ok"));
    dialog.set_default_response("close");
  }
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    // The index is the response id, which button_index turns back into a number when the answer
    // arrives.
    const std::string response = std::to_string(i);
    const present::AlertButton& button = alert.buttons[i];
    dialog.add_response(response, button.label);
    switch (button.role) {
      case present::AlertButtonRole::Default:
        dialog.set_response_appearance(response, ADW_RESPONSE_SUGGESTED);
        dialog.set_default_response(response);
        break;
      case present::AlertButtonRole::Cancel:
        // Closing then counts as pressing this button: with the cancel button at index 1, Escape
        // answers Button 1 and not Dismissed.
        dialog.set_close_response(response);  // Escape and the window's close choose it
        break;
      case present::AlertButtonRole::Destructive:
        dialog.set_response_appearance(response, ADW_RESPONSE_DESTRUCTIVE);
        break;
    }
  }
  // Only the count is captured, because the alert is a borrowed reference that need not last until
  // the answer.
  const std::size_t count = alert.buttons.size();
  // Registered before the alert is presented, so a response cannot arrive without a completion to
  // take it.
  register_alert(id, dialog, [count](std::string_view response) -> Answer {
    if (std::optional<std::uint32_t> index = button_index(response, count))
      return present::Button{*index};
    return present::Dismissed{};
  });
  dialog.present(parent != nullptr ? GTK_WIDGET(parent) : nullptr);
}

std::string label_or(const std::string& label, const char* key) {
  return label.empty() ? zun_localization::tr(key) : label;
}

void present_text_prompt(GtkWindow* parent, std::uint64_t id, const present::TextPrompt& prompt) {
  compat::AlertDialog dialog = compat::AlertDialog::create(prompt.title, prompt.message);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), prompt.placeholder.c_str());
  gtk_editable_set_text(GTK_EDITABLE(entry), prompt.initial_text.c_str());
  // Enter in the entry activates the dialog's default response, which is set to "ok" below; the
  // two settings work as a pair.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  dialog.set_extra_child(entry);
  dialog.add_response("cancel", label_or(prompt.cancel_label, "zun_cancel"));
  dialog.add_response("ok", label_or(prompt.confirm_label, "zun_ok"));
  dialog.set_close_response("cancel");
  dialog.set_response_appearance("ok", ADW_RESPONSE_SUGGESTED);
  dialog.set_default_response("ok");
  // The entry is read only when the answer comes, and is held weakly because it belongs to the
  // dialog. If it is gone, or the response is not "ok", the answer is Dismissed. Confirming an
  // empty entry answers with an empty text, which is not the same as a dismissal.
  register_alert(id, dialog,
                 [entry = WeakRef<GtkWidget>(entry)](std::string_view response) -> Answer {
                   GRef<GtkWidget> alive = entry.upgrade();
                   if (response != "ok" || !alive) return present::Dismissed{};
                   return std::string(gtk_editable_get_text(GTK_EDITABLE(alive.get())));
                 });
  dialog.present(parent != nullptr ? GTK_WIDGET(parent) : nullptr);
}

// The file type choices: one filter per label with each of its patterns.
GRef<GListModel> file_filters(const std::vector<present::FileFilter>& filters) {
  // An empty reference tells present_file_dialog to leave the chooser's filters alone, instead of
  // setting an empty list.
  if (filters.empty()) return {};
  GListStore* store = g_list_store_new(GTK_TYPE_FILE_FILTER);
  for (const present::FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.label.c_str());
    for (const std::string& pattern : f.patterns)
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    g_list_store_append(store, filter);
    // The store took a reference of its own, so the local one is dropped.
    g_object_unref(filter);
  }
  return GRef<GListModel>::adopt(G_LIST_MODEL(store));
}

enum class FileChoice : std::uint8_t { kOpen, kOpenMultiple, kSelectFolder, kSave };

void present_file_dialog(GtkWindow* parent, std::uint64_t id, FileChoice choice,
                         const std::string& title, const std::vector<present::FileFilter>& filters,
                         const std::string& initial_name) {
  compat::FileDialog dialog = compat::FileDialog::create();
  dialog.set_title(title);
  if (choice == FileChoice::kSave) dialog.set_initial_name(initial_name);
  if (GRef<GListModel> list = file_filters(filters)) dialog.set_filters(list.get());
  // The request counts as pending from here on, before the chooser is shown. If cancel_request
  // comes before the idle callback, it removes the entry and the callback opens nothing. The map
  // and the callback each hold the cancellable.
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  (*pending().file_dialogs.write())[id] = cancellable;
  // The chooser runs from an idle callback, and only while the request is still pending.
  idle_once(
      [id, choice, dialog, cancellable, parent = WeakRef<GtkWindow>(parent)] {
        if (!file_dialog_pending(id)) return;
        // A parent window that has gone in the meantime gives null, and the chooser opens without
        // one.
        GRef<GtkWindow> window = parent.upgrade();
        auto finished = [id](GRef<GListModel> files) {
          // Left empty when the chooser delivers no list, which complete_file_dialog turns into
          // Dismissed.
          std::optional<std::vector<std::string>> paths;
          if (files) paths = file_list_paths(files.get());
          complete_file_dialog(id, std::move(paths));
        };
        // The four kinds share one callback, since single choices are delivered as a list too.
        switch (choice) {
          case FileChoice::kOpen:
            dialog.open(window.get(), cancellable.get(), std::move(finished));
            break;
          case FileChoice::kOpenMultiple:
            dialog.open_multiple(window.get(), cancellable.get(), std::move(finished));
            break;
          case FileChoice::kSelectFolder:
            dialog.select_folder(window.get(), cancellable.get(), std::move(finished));
            break;
          case FileChoice::kSave:
            dialog.save(window.get(), cancellable.get(), std::move(finished));
            break;
        }
      },
      kPriorityIdle);
}

}  // namespace

// --- popovers ---

void attach_popover(GtkWidget* popover, GtkWidget* widget) {
  // The widget does not treat a popover parented this way as a child it has to clean up, so the
  // destroy handler below unparents it.
  gtk_widget_set_parent(popover, widget);
  const gulong handler =
      connect_signal(widget, "destroy", [popover = WeakRef<GtkWidget>(popover)](GtkWidget* w) {
        GRef<GtkWidget> alive = popover.upgrade();
        // The popover may have been detached or attached elsewhere since, so it is unparented only
        // if this widget is still its parent.
        if (alive && gtk_widget_get_parent(alive.get()) == w) gtk_widget_unparent(alive.get());
      });
  // The id is kept on the popover so that detach_popover can disconnect the handler from the
  // parent.
  g_object_set_qdata(G_OBJECT(popover), popover_parent_quark(), GSIZE_TO_POINTER(handler));
}

void detach_popover(GtkWidget* popover) {
  GtkWidget* parent = gtk_widget_get_parent(popover);
  // Already detached, so a second call ends here.
  if (parent == nullptr) return;
  // A popover that had the focus leaves it with its window, which would keep the popover alive
  // through it.
  GtkRoot* root = gtk_widget_get_root(parent);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (focus != nullptr && gtk_widget_is_ancestor(focus, popover)) gtk_root_set_focus(root, nullptr);
  const gulong handler =
      GPOINTER_TO_SIZE(g_object_steal_qdata(G_OBJECT(popover), popover_parent_quark()));
  // An id of 0 means that nothing was stored, as 0 is never a valid handler id. GLib warns about
  // disconnecting a handler that is no longer connected, hence the second test.
  if (handler != 0 && g_signal_handler_is_connected(parent, handler))
    g_signal_handler_disconnect(parent, handler);
  // This can release the last reference, so the popover must not be used afterwards unless the
  // caller holds one.
  gtk_widget_unparent(popover);
}

// The press point becomes a rectangle of one by one, with coordinates beyond the range of int held
// at its limits.
GdkRectangle press_rectangle(double x, double y) {
  return GdkRectangle{zun::sat_cast<int>(x), zun::sat_cast<int>(y), 1, 1};
}

void popup_at_rect(GtkPopover* popover, const GdkRectangle& rect, GtkPositionType position) {
  gtk_popover_set_pointing_to(popover, &rect);
  gtk_popover_set_position(popover, position);
  show_popover(popover);
}

bool popup_popover(GtkWidget* anchor, GtkWidget* content, std::uint64_t content_node, double width,
                   double height) {
  // A GTK widget has a single parent, so content that already sits somewhere is refused before
  // anything is built.
  if (anchor == nullptr || content == nullptr || gtk_widget_get_parent(content) != nullptr)
    return false;
  GtkWidget* popover = gtk_popover_new();
  gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  gtk_widget_set_size_request(content, zun::sat_cast<int>(width), zun::sat_cast<int>(height));
  gtk_popover_set_child(GTK_POPOVER(popover), content);
  // The popover needs a parent inside the window before it can be shown.
  attach_popover(popover, anchor);
  // The content stays with the tree until the framework dismisses it. Each time the user closes
  // the popover it is reported for the content's node; dismiss_popover takes this handler down
  // so that a dismissal is never reported as a close.
  const gulong closed = connect_signal(popover, "closed", [content_node](GtkPopover*) {
    dispatch_native_event(content_node, zun_core::PopoverClosed{});
  });
  // Stored so that dismiss_popover, which is given only a widget, can find the handler.
  g_object_set_data(G_OBJECT(popover), kPopoverClosedKey, GSIZE_TO_POINTER(closed));
  show_popover(GTK_POPOVER(popover));
  return true;
}

void dismiss_popover(GtkWidget* widget) {
  // The search begins with the widget itself and goes upwards, so both the content and the popover
  // will do as the argument.
  GtkWidget* popover =
      widget != nullptr ? gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER) : nullptr;
  if (popover == nullptr) return;
  // detach_popover may drop the parent's reference, so this one keeps the popover alive until the
  // end of the function.
  GRef<GtkWidget> keep = GRef<GtkWidget>::retain(popover);
  // 0 when the popover was not made by popup_popover and has no such handler.
  const gulong closed = GPOINTER_TO_SIZE(g_object_steal_data(G_OBJECT(popover), kPopoverClosedKey));
  if (closed != 0) g_signal_handler_disconnect(popover, closed);
  gtk_popover_popdown(GTK_POPOVER(popover));
  // The content is taken out so that it does not go down with the popover. Without a parent it can
  // also be passed to popup_popover again.
  gtk_popover_set_child(GTK_POPOVER(popover), nullptr);
  detach_popover(popover);
}

// --- toasts ---

void show_toast(GtkWidget* widget, std::string_view text) {
  if (widget == nullptr) return;
  // The view need not end in a null character, so it is copied into a string first.
  AdwToast* toast = adw_toast_new(std::string(text).c_str());
  // A true result means the toast was handed over, so it is not released here.
  if (compat::add_preferences_toast(widget, toast)) return;
  GtkWidget* overlay = gtk_widget_get_ancestor(widget, ADW_TYPE_TOAST_OVERLAY);
  if (overlay == nullptr) {
    // A widget outside the overlay (a header item): the first overlay of its window.
    std::vector<GtkWidget*> stack{GTK_WIDGET(gtk_widget_get_root(widget))};
    while (overlay == nullptr && !stack.empty()) {
      GtkWidget* w = stack.back();
      stack.pop_back();
      // The stack starts with null when the widget is in no window; the search then ends without
      // an overlay.
      if (w == nullptr) continue;
      if (ADW_IS_TOAST_OVERLAY(w)) {
        overlay = w;
        break;
      }
      // Children are pushed from last to first, so the first child is popped first and the tree is
      // searched depth-first in the order of its children.
      for (GtkWidget* c = gtk_widget_get_last_child(w); c != nullptr;
           c = gtk_widget_get_prev_sibling(c))
        stack.push_back(c);
    }
  }
  if (overlay == nullptr) {
    // adw_toast_overlay_add_toast takes over the reference, so it has to be dropped by hand only
    // when no overlay was found.
    g_object_unref(toast);
    return;
  }
  adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(overlay), toast);
}

// --- presented requests ---

void prompt_text(GtkBackend& backend, const zun_core::tree::PromptRequest& request) {
  GtkWindow* parent = request_parent(backend);
  const std::uint64_t id = request.id;
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, present::Alert>) {
          present_alert(parent, id, kind);
        } else if constexpr (std::is_same_v<K, present::TextPrompt>) {
          present_text_prompt(parent, id, kind);
        } else if constexpr (std::is_same_v<K, present::OpenFileChooser>) {
          present_file_dialog(parent, id,
                              kind.multiple ? FileChoice::kOpenMultiple : FileChoice::kOpen,
                              kind.title, kind.filters, {});
        } else if constexpr (std::is_same_v<K, present::FolderChooser>) {
          present_file_dialog(parent, id, FileChoice::kSelectFolder, kind.title, {}, {});
        } else {
          // This branch takes whatever kind has no branch of its own. A kind added to the variant
          // lands here too, and compiles only if it has a title, filters and a suggested name.
          present_file_dialog(parent, id, FileChoice::kSave, kind.title, kind.filters,
                              kind.suggested_name);
        }
      },
      request.spec.kind);
}

void cancel_request(std::uint64_t request_id) {
  // Alerts and prompts are looked up first, then file choosers. An id found in neither was
  // answered already or never registered, and nothing is sent for it.
  if (Completion completion = take_completion(request_id)) {
    completion(present::Dismissed{});
    return;
  }
  // A file chooser is withdrawn too, so that nobody is left choosing for an answered request.
  if (GRef<GCancellable> cancellable = take_file_dialog(request_id)) {
    // The entry is out of the map before the cancellable fires, so when the chooser finishes as a
    // result, complete_file_dialog finds nothing and sends no second answer.
    send_answer(request_id, present::Dismissed{});
    g_cancellable_cancel(cancellable.get());
  }
}

void complete_file_dialog(std::uint64_t request_id, std::optional<std::vector<std::string>> paths) {
  if (!take_file_dialog(request_id)) return;  // no longer pending: dropped
  // An empty list is answered like no list at all, so a receiver of paths has at least one.
  if (paths && !paths->empty())
    send_answer(request_id, std::move(*paths));
  else
    send_answer(request_id, present::Dismissed{});
}

std::vector<std::string> file_list_paths(GListModel* files) {
  std::vector<std::string> paths;
  if (files == nullptr) return paths;
  for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
    // g_list_model_get_item returns a new reference, which is released at the end of each round.
    GObject* item = static_cast<GObject*>(g_list_model_get_item(files, i));
    if (G_IS_FILE(item)) {
      // A file without a local path gives null and is left out, so the result can be shorter than
      // the list.
      if (char* path = g_file_get_path(G_FILE(item))) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    if (item != nullptr) g_object_unref(item);
  }
  return paths;
}

void present_dialog(SheetWindow& sheet) {
  // A sheet is presented at most once, and not at all after it has closed.
  if (sheet.closed || sheet.presented) return;
  // A reference of its own is copied out of the cell, so the read guard is released before the
  // dialog is presented.
  GRef<GtkWidget> widget = *sheet.dialog.read();
  std::optional<compat::Dialog> dialog = compat::Dialog::from(widget.get());
  if (!dialog) return;
  // Set before the call, so that a nested present_dialog for the same sheet returns at once.
  sheet.presented = true;
  dialog->present(sheet.parent ? GTK_WIDGET(sheet.parent.get()) : nullptr);
  // Monotonic time in microseconds, which changes of the system clock do not affect.
  sheet.presented_at = g_get_monotonic_time();
}

// --- the backend's operations of this module ---

void GtkBackend::dismiss_popover(const zun_core::Widget& widget) {
  // The namespace is spelled out in these methods because an unqualified call would find the
  // method of the same name and not the free function.
  zun_toolkit_gtk::dismiss_popover(gtk_widget_of(widget));
}

void GtkBackend::show_toast(const zun_core::Widget& widget, std::string_view text) {
  zun_toolkit_gtk::show_toast(gtk_widget_of(widget), text);
}

void GtkBackend::prompt_text(std::shared_ptr<const zun_core::tree::PromptRequest> request) {
  // A null request is ignored and gets no answer.
  if (request) zun_toolkit_gtk::prompt_text(*this, *request);
}

void GtkBackend::cancel_request(std::uint64_t request_id) {
  zun_toolkit_gtk::cancel_request(request_id);
}

bool GtkBackend::popup_popover(zun_core::tree::ElementTree&, const zun_core::Widget& anchor,
                               const zun_core::Widget& content, zun_core::tree::NodeId content_node,
                               double width, double height) {
  return zun_toolkit_gtk::popup_popover(gtk_widget_of(anchor), gtk_widget_of(content),
                                        content_node.to_u64(), width, height);
}

}  // namespace zun_toolkit_gtk
