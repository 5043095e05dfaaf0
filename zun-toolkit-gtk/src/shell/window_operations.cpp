// The routing of the window operations: closing, presenting, titling and sizing a window or the
// sheet that stands for it, the application's activity, and the backend's window entry points.

#include <any>
#include <cmath>
#include <string>
#include <utility>

#include <zun/text.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_toolkit_gtk/menus.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"
#include "shell/state.hpp"

namespace zun_toolkit_gtk {

using shell::detail::Target;
using shell::detail::target_of;
namespace tree = zun_core::tree;

void report_app_active(GtkApplication* application) {
  bool active = false;
  for (GList* l = gtk_application_get_windows(application); l != nullptr; l = l->next) {
    if (gtk_window_is_active(GTK_WINDOW(l->data))) {
      active = true;
      break;
    }
  }
  shell::detail::ShellState& state = shell::detail::shell_state();
  if (active == state.app_active) return;
  state.app_active = active;
  dispatch_native_event(zun_core::kNoTarget,
                        zun_core::Lifecycle{static_cast<std::uint8_t>(active ? 2 : 3)});
}

void close_window(GtkBackend& backend, GtkWidget* widget) {
  Target target = target_of(backend, widget);
  if (target.sheet) {
    shell::detail::close_sheet(target.sheet);
    return;
  }
  if (target.window == nullptr) return;
  // The framework has decided: the window goes at once (its close request may refuse GTK's own
  // close), and the framework then learns it is gone.
  const std::optional<std::uint64_t> node = shell::detail::window_node(target.window);
  gtk_window_destroy(target.window);
  if (!node) return;
  zun_core::tree::run_or_defer([node = *node] {
    std::optional<tree::NodeId> window;
    if (node == zun_core::kNoTarget)
      window = zun_core::windows::main_window();
    else
      window = tree::NodeId::from_u64(node);
    if (window) zun_core::windows::window_closed(*window);
  });
}

void present_window(GtkBackend& backend, GtkWidget* widget) {
  Target target = target_of(backend, widget);
  if (target.sheet) {
    GRef<GtkWidget> dialog = *target.sheet->dialog.read();
    if (target.sheet->presented && dialog)
      compat::Dialog::from(dialog.get())->present(GTK_WIDGET(target.sheet->parent.get()));
    return;
  }
  if (target.window != nullptr) gtk_window_present(target.window);
}

void set_window_title(GtkBackend& backend, GtkWidget* widget, std::string_view title) {
  Target target = target_of(backend, widget);
  if (target.sheet) {
    *target.sheet->title.write() = std::string(title);
    GRef<GtkWidget> dialog = *target.sheet->dialog.read();
    if (dialog) compat::Dialog::from(dialog.get())->set_title(title);
    return;
  }
  if (target.window != nullptr) gtk_window_set_title(target.window, std::string(title).c_str());
}

void set_window_default_size(GtkBackend& backend, GtkWidget* widget, double width, double height) {
  Target target = target_of(backend, widget);
  if (target.sheet) {
    target.sheet->default_size = zun_spec::WindowSize{width, height};
    shell::size_sheet(*target.sheet);
    return;
  }
  if (target.window == nullptr) return;
  const double inset = shell::title_bar_inset(target.window).value_or(0.0);
  gtk_window_set_default_size(target.window, zun::sat_cast<int>(std::round(width)),
                              zun::sat_cast<int>(std::round(height + inset)));
}

// --- the backend's window operations ---

void GtkBackend::close_window(const zun_core::Widget& widget) {
  zun_toolkit_gtk::close_window(*this, gtk_widget_of(widget));
}

void GtkBackend::present_window(const zun_core::Widget& widget) {
  zun_toolkit_gtk::present_window(*this, gtk_widget_of(widget));
}

void GtkBackend::set_window_title(const zun_core::Widget& widget, std::string_view title) {
  zun_toolkit_gtk::set_window_title(*this, gtk_widget_of(widget), title);
}

void GtkBackend::set_window_state(const zun_core::Widget& widget,
                                  std::shared_ptr<const tree::WindowStateRequest> request) {
  if (!request) return;
  zun_toolkit_gtk::set_window_state(*this, gtk_widget_of(widget),
                                    shell::window_command_for(*request));
}

void GtkBackend::set_window_default_size(tree::ElementTree&, const zun_core::Widget& widget,
                                         double width, double height) {
  zun_toolkit_gtk::set_window_default_size(*this, gtk_widget_of(widget), width, height);
}

void GtkBackend::set_window_drag_region(tree::ElementTree&, const zun_core::Widget& widget,
                                        bool region) {
  shell::set_window_drag_region(gtk_widget_of(widget), region);
}

GtkBackend::ShownWindow GtkBackend::show_window(
    tree::ElementTree&, tree::NodeId node, std::shared_ptr<const tree::WindowDescriptor> descriptor,
    bool dialog) {
  // The tree asks for a dialog where the shell knows presentations: a dialog is a sheet, built
  // at once.
  constexpr std::uint8_t kSheetBuiltAtOnce = 2;
  const tree::WindowDescriptor settings = descriptor ? *descriptor : tree::WindowDescriptor{};
  GtkWidget* content = shell::show_window(*this, node.to_u64(), shell::descriptor_for(settings),
                                          dialog ? kSheetBuiltAtOnce : 0);
  if (content == nullptr) return {};
  return ShownWindow{tree::OpenWindowOutcome::kShown, retain_widget(content)};
}

std::int32_t GtkBackend::pack_header_bar(tree::ElementTree&, const zun_core::Widget& widget,
                                         std::vector<std::shared_ptr<tree::HeaderItem>> items) {
  std::vector<shell::HeaderBarItem> entries;
  for (const std::shared_ptr<tree::HeaderItem>& header_item : items) {
    const auto* item =
        header_item ? std::any_cast<zun_spec::ToolbarItem>(&header_item->item) : nullptr;
    if (item == nullptr) continue;
    entries.push_back(shell::HeaderBarItem{
        item->id, item->placement,
        [item = *item](const SharedFlag& updating) { return build_toolbar_item(item, updating); }});
  }
  return zun_toolkit_gtk::pack_header_bar(gtk_widget_of(widget), std::move(entries)) ? 1 : 0;
}

void GtkBackend::toolbar_action(tree::ElementTree&, const zun_core::Widget& widget,
                                zun_spec::ToolbarUpdate update) {
  update_toolbar_item(gtk_widget_of(widget), update);
}

}  // namespace zun_toolkit_gtk
