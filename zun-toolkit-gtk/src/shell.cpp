#include <string>

#include <zun/text.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk::shell {

NewWindow new_window(GtkApplication* application, const zun_spec::AppDescriptor& descriptor) {
  GtkWidget* window = adw_application_window_new(application);
  const std::string title = descriptor.title ? descriptor.title() : descriptor.name;
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), zun::sat_cast<int>(descriptor.default_size.width),
                              zun::sat_cast<int>(descriptor.default_size.height));

  GtkWidget* content_root = gtk_fixed_new();
  GtkWidget* content_cell = zun_cell_new(true);
  gtk_widget_set_parent(content_root, content_cell);
  GtkWidget* header_bar = adw_header_bar_new();
  GtkWidget* toast_overlay = adw_toast_overlay_new();
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toast_overlay), content_cell);
  compat::ToolbarView toolbar_view = compat::ToolbarView::create();
  toolbar_view.add_top_bar(header_bar);
  toolbar_view.set_content(toast_overlay);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), toolbar_view.widget());

  register_window_record(GTK_WINDOW(window), -1);
  return NewWindow{GTK_WINDOW(window), content_root, ADW_HEADER_BAR(header_bar)};
}

std::optional<double> title_bar_inset(GtkWindow*) {
  return std::nullopt;  // the overlay title-bar style comes with the window shell
}

gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType) {
  // A vertical scroll key is the user's: it ends the glide of the scrolled window it scrolls.
  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  GtkWidget* focus = GTK_IS_ROOT(window) ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
  GtkWidget* scrolled =
      focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (scrolled != nullptr) scroll::end_glide_for_key(scrolled, keyval);
  return input::on_window_escape(keyval);
}

gboolean on_close_request(GtkWindow*) {
  return FALSE;  // GTK closes the window until the window shell asks the framework first
}

void report_window_active(GtkWindow*) {}  // activity reports come with the window shell

}  // namespace zun_toolkit_gtk::shell
