#include "compat.hpp"

#include <memory>
#include <string>

#include <adwaita.h>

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

bool is_marked(gpointer object, GQuark quark) {
  return object != nullptr && g_object_get_qdata(G_OBJECT(object), quark) != nullptr;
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
  g_object_set_qdata(G_OBJECT(window), dialog_quark(), GINT_TO_POINTER(1));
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
  gtk_window_destroy(window_);
}

void Dialog::connect_closed(ClosedCallback callback) const {
  // A destroyed window is disposed only once its last reference goes, and whoever keeps the
  // dialog keeps one: the unrealizing that every destruction of a shown window begins with
  // counts as closing too, whichever comes first.
  auto once = std::make_shared<ClosedCallback>(std::move(callback));
  const auto run = [once](GtkWidget*) {
    if (*once) once->call_once();
  };
  connect_signal(window_, "unrealize", run);
  connect_signal(window_, "destroy", run);
}

}  // namespace zun_toolkit_gtk::compat
