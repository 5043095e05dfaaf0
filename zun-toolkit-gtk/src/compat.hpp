#pragma once

// Stand-ins for toolkit widgets newer than the GTK and libadwaita this backend builds against.
// Each is a small handle named for the widget it replaces, with that widget's operations, so that
// moving to the real widget later changes this module only.
//
// - ToolbarView (AdwToolbarView, libadwaita 1.4): a vertical GtkBox marked as a toolbar view, its
//   top bars first and its content last (expanding vertically).
// - NavigationView and NavigationPage (AdwNavigationView and AdwNavigationPage, libadwaita 1.4):
//   where the running libadwaita has them (looked up by name), the real widgets; elsewhere a
//   GtkStack of pages that slides each pushed page in and each popped one out. The stand-in also
//   gives what the older header bar lacks: a back button in the header bar of every pushed page
//   (hidden while the page may not be popped), the page's title in that header bar, and the
//   removal of a popped page once its slide ends. Its "popped" callbacks run for the user's pops
//   only (the back button); the real widget reports programmatic pops as well, which callers
//   silence with their own guard.
// - Dialog (AdwDialog, libadwaita 1.5): a modal AdwWindow transient for its parent. Its content
//   size is the window's default size. Its own close request (the window manager, Escape) is
//   refused and closes it instead, so that every way of closing it takes one path: the "closed"
//   callbacks run while the window is still whole, then it is destroyed.
// - AlertDialog (AdwAlertDialog, libadwaita 1.5): an AdwMessageDialog, presented modal over the
//   window of the widget it is presented on. Like the alert dialog, it closes itself after a
//   response; Escape and the window manager give the close response.
// - FileDialog (GtkFileDialog, GTK 4.10): a GtkFileChooserNative, run modal over a parent window.
//   Each run hands its result (the chosen files, none when cancelled) to its callback once.
// - add_preferences_toast (adw_preferences_dialog_add_toast, libadwaita 1.5): the toast of a
//   widget inside an AdwPreferencesWindow.
// - monitor_description (gdk_monitor_get_description, GTK 4.10): read from the monitor's
//   "description" property where GDK has one.
// - list_view_scroll_to (gtk_list_view_scroll_to with a GtkScrollInfo, GTK 4.12): looked up by
//   name at run time and called where it exists; elsewhere the list view's own
//   "list.scroll-to-item" action brings the row into view.
// - widget_color (gtk_widget_get_color, GTK 4.10): looked up by name at run time and used where
//   the running GTK has it, else the style context's colour.
// - ColorButton (GtkColorDialogButton with its GtkColorDialog, GTK 4.10): the dialog button,
//   looked up by name at run time, where the running GTK has it; else a GtkColorButton. Both
//   notify "rgba" on every change of their colour, the button's own setting included.
// - announce (gtk_accessible_announce, GTK 4.14): looked up by name at run time on every call;
//   where it is absent nothing is spoken. Only an accessible whose AT context is the AT-SPI
//   bridge's (read with gtk_accessible_get_at_context, GTK 4.10, looked up the same way) is
//   asked to speak.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun/unique_function.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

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
  // Adds a bar right after another top bar (after the last one when that is not a top bar here).
  void add_top_bar_after(GtkWidget* bar, GtkWidget* previous) const;
  // Removes a top bar or the content.
  void remove(GtkWidget* child) const;
  // Replaces the content (none removes it); the content expands vertically.
  void set_content(GtkWidget* content) const;
  GtkWidget* content() const;

 private:
  explicit ToolbarView(GtkWidget* box) : box_(box) {}
  GtkWidget* box_;
};

class NavigationPage {
 public:
  // A new page showing the child under the title (a floating reference).
  static NavigationPage create(GtkWidget* child, std::string_view title);
  static std::optional<NavigationPage> from(GtkWidget* widget);

  GtkWidget* widget() const { return page_; }
  GtkWidget* child() const;
  std::string title() const;
  // Whether the user may go back from the page (true at first). Off, the back button hides.
  void set_can_pop(bool can_pop) const;
  bool can_pop() const;

 private:
  explicit NavigationPage(GtkWidget* page) : page_(page) {}
  GtkWidget* page_;
};

class NavigationView {
 public:
  // Runs with the page the user went back from.
  using PoppedCallback = std::function<void(GtkWidget* page)>;

  // A new, empty navigation view (a floating reference).
  static NavigationView create();
  static std::optional<NavigationView> from(GtkWidget* widget);

  GtkWidget* widget() const { return view_; }
  // Whether this is the real AdwNavigationView (else the stand-in).
  bool is_native() const;

  // Shows the page on top of the others: the first page at once, later ones sliding in.
  void push(const NavigationPage& page) const;
  // Goes back one page, sliding the visible one out; false when only the first page (or none)
  // is there.
  bool pop() const;
  // The page on top, if any.
  std::optional<NavigationPage> visible_page() const;
  // Whether a push or pop is sliding now.
  bool transition_running() const;
  void connect_popped(PoppedCallback callback) const;

 private:
  explicit NavigationView(GtkWidget* view) : view_(view) {}
  GtkWidget* view_;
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
  // Closes the dialog: its "closed" callbacks run, then it is gone. Nothing once it is closing.
  void close() const;
  // Runs the callback once when the dialog closes, however that happens.
  void connect_closed(ClosedCallback callback) const;

 private:
  explicit Dialog(GtkWindow* window) : window_(window) {}
  GtkWindow* window_;
};

class AlertDialog {
 public:
  using ResponseCallback = zun::UniqueFunction<void(std::string_view response)>;

  // A new alert with its heading and body. GTK owns it until it closes, like every toplevel.
  static AlertDialog create(std::string_view heading, std::string_view body);
  static std::optional<AlertDialog> from(GtkWidget* widget);

  GtkWidget* widget() const { return GTK_WIDGET(dialog_); }

  void add_response(std::string_view id, std::string_view label) const;
  void set_response_appearance(std::string_view id, AdwResponseAppearance appearance) const;
  void set_default_response(std::string_view id) const;
  void set_close_response(std::string_view id) const;
  void set_extra_child(GtkWidget* child) const;
  // Shows the alert modal over the window of the widget (none: on its own).
  void present(GtkWidget* parent) const;
  // Closes the alert without a response.
  void close() const;
  // Runs the callback with each response; the alert closes after it.
  void connect_response(ResponseCallback callback) const;

 private:
  explicit AlertDialog(AdwMessageDialog* dialog) : dialog_(dialog) {}
  AdwMessageDialog* dialog_;
};

class FileDialog {
 public:
  // The chosen files in order, or null when the choice was cancelled or failed.
  using Finished = zun::UniqueFunction<void(GRef<GListModel> files)>;

  static FileDialog create();
  FileDialog(const FileDialog&) = default;
  FileDialog& operator=(const FileDialog&) = default;

  void set_title(std::string_view title) const;
  // The name a save dialog offers.
  void set_initial_name(std::string_view name) const;
  // The file type choices, a list of GtkFileFilter; none or an empty list offers all files.
  void set_filters(GListModel* filters) const;

  // Runs the dialog modal over the parent (may be null). Cancelling the cancellable withdraws it;
  // its callback then gets null.
  void open(GtkWindow* parent, GCancellable* cancellable, Finished finished) const;
  void open_multiple(GtkWindow* parent, GCancellable* cancellable, Finished finished) const;
  void select_folder(GtkWindow* parent, GCancellable* cancellable, Finished finished) const;
  void save(GtkWindow* parent, GCancellable* cancellable, Finished finished) const;

 private:
  struct State;
  explicit FileDialog(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void run(GtkFileChooserAction action, bool multiple, GtkWindow* parent, GCancellable* cancellable,
           Finished finished) const;
  std::shared_ptr<State> state_;
};

// Adds the toast to the preferences window holding the widget; false when the widget is not in
// one.
bool add_preferences_toast(GtkWidget* widget, AdwToast* toast);

// Whether the icon theme has an icon of that name. GTK 4.8's gtk_icon_theme_has_icon misses
// icons that lie directly in a search-path directory (outside any theme), where generated icons
// are written; those count too when a lookup of the name finds a file of that name.
bool icon_theme_has_icon(GtkIconTheme* theme, const char* name);

// The monitor's description for users ("Dell U2720Q 27\""), when GDK gives one.
std::optional<std::string> monitor_description(GdkMonitor* monitor);

// Finds a function of the running toolkit by name; null when it has none.
using SymbolLookup = void* (*)(const char* name);

// The lookup the newer-toolkit stand-ins below use (null: the dynamic linker's, over the whole
// program). Tests put their own in to take the newer toolkit's path.
void set_symbol_lookup(SymbolLookup lookup);

// The widget's foreground colour as its style gives it: gtk_widget_get_color where the toolkit
// has it, else the style context's colour.
GdkRGBA widget_color(GtkWidget* widget);

// A button that shows a colour and lets the user choose another in a dialog.
class ColorButton {
 public:
  // Which widget stands behind the button.
  enum class Kind : std::uint8_t { DialogButton = 0, ChooserButton = 1 };

  // A new colour button (a floating reference) whose dialog offers an alpha channel or not and
  // has the title (empty: the dialog's own).
  static ColorButton create(std::string_view title, bool with_alpha);
  // The widget as a colour button made by create, when it is one.
  static std::optional<ColorButton> from(GtkWidget* widget);

  GtkWidget* widget() const { return widget_; }
  Kind kind() const { return kind_; }

  // The colour shown; setting it notifies "rgba" like the user's choice does.
  GdkRGBA rgba() const;
  void set_rgba(const GdkRGBA& color) const;

 private:
  ColorButton(GtkWidget* widget, Kind kind) : widget_(widget), kind_(kind) {}
  GtkWidget* widget_;
  Kind kind_;
};

// Scrolls the list view so that the row at the position is in view, vertically only: with
// gtk_list_view_scroll_to where the toolkit has it and its scroll-info calls, else through the
// "list.scroll-to-item" action. Answers whether either ran.
bool list_view_scroll_to(GtkListView* view, guint position);

// Whether the running toolkit can speak announcements (gtk_accessible_announce resolves).
bool can_announce();

// Asks assistive technologies to speak the text for the accessible at the toolkit's priority
// (GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_LOW 0, MEDIUM 1, HIGH 2). Nothing happens, and the answer
// is false, without the toolkit's call or without an active AT-SPI bridge on the accessible.
bool announce(GtkAccessible* accessible, const char* text, int priority);

}  // namespace zun_toolkit_gtk::compat
