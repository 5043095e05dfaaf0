#pragma once

// Stand-ins for toolkit widgets newer than the GTK and libadwaita this backend builds against.
// Each is a small handle named for the widget it replaces, with that widget's operations, so that
// moving to the real widget later changes this module only.
//
// - ToolbarView (AdwToolbarView, libadwaita 1.4): a vertical GtkBox marked as a toolbar view, its
//   top bars first and its content last (expanding vertically).
// - Dialog (AdwDialog, libadwaita 1.5): a modal AdwWindow transient for its parent. Its content
//   size is the window's default size; "closed" is the window's destruction, which every way of
//   closing it ends in (close(), the window manager, Escape).

#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include <zun/unique_function.hpp>

namespace zun_toolkit_gtk::compat {

class ToolbarView {
 public:
  // A new, empty toolbar view (a floating reference).
  static ToolbarView create();
  // The widget as a toolbar view, when it is one.
  static std::optional<ToolbarView> from(GtkWidget* widget);
  // The widget itself or its nearest ancestor that is a toolbar view.
  static std::optional<ToolbarView> nearest(GtkWidget* widget);

  GtkWidget* widget() const { return box_; }

  // Adds a bar after the last top bar, before the content.
  void add_top_bar(GtkWidget* bar) const;
  // Removes a top bar or the content.
  void remove(GtkWidget* child) const;
  // Replaces the content (none removes it); the content expands vertically.
  void set_content(GtkWidget* content) const;
  GtkWidget* content() const;

 private:
  explicit ToolbarView(GtkWidget* box) : box_(box) {}
  GtkWidget* box_;
};

class Dialog {
 public:
  using ClosedCallback = zun::UniqueFunction<void()>;

  // A new dialog window. GTK owns it until it is destroyed, like every toplevel.
  static Dialog create();
  static std::optional<Dialog> from(GtkWidget* widget);

  GtkWidget* widget() const { return GTK_WIDGET(window_); }
  GtkWindow* window() const { return window_; }

  void set_title(std::string_view title) const;
  void set_child(GtkWidget* child) const;
  GtkWidget* child() const;
  // The size the dialog opens at; -1 leaves a side to the content.
  void set_content_width(int width) const;
  void set_content_height(int height) const;
  // Shows the dialog over the parent: transient for it, modal, presented.
  void present(GtkWidget* parent) const;
  // Closes the dialog: its "closed" callbacks run, then it is gone.
  void close() const;
  // Runs the callback once when the dialog closes, however that happens.
  void connect_closed(ClosedCallback callback) const;

 private:
  explicit Dialog(GtkWindow* window) : window_(window) {}
  GtkWindow* window_;
};

}  // namespace zun_toolkit_gtk::compat
