#pragma once

// The GTK backend's per-thread state (GtkBackendState): every table, list and slot the backend
// keeps between calls. It is not one object but a set of per-thread cells, each reached through its
// own accessor on the thread that uses it (the GTK main thread). The rules for every cell:
//
// - A cell is built on its thread's first access, from its default (empty maps and lists, absent
//   slots), and destroyed when the thread ends; an access after that is a panic.
// - Each container in a cell has its own borrow flag (zun::GuardedCell or a WidgetTable): shared
//   for reads, exclusive for writes, a conflict is a panic. No borrow is held while calling out
//   into GTK, the framework or a stored callable: copy (or share) what is needed first. GTK emits
//   signals synchronously, so every call into it may re-enter the backend.
// - Keys that are widgets or windows are compared by identity, without a reference. Entries that
//   must not keep an object alive hold a weak reference; entries whose object died are skipped
//   by lookups and pruned by the operations that say so.
//
// Where the cells live: the per-widget tables (styles, input state, child slots, glide tickets,
// header bars, controls) in widget_state.hpp; the native event handler slot, the window records,
// the sheet list and the shown-cover list here; the application hold cell with the application
// (application.cpp); the window chrome list, the drag regions, the last active window, the
// application-active flag and the last pointer kind with the window shell (src/shell/state.hpp);
// the image table of held images with its operations (images.hpp).
// A module that needs a cell of its own defines its cell type beside its code and reaches it
// through zun_core::tree::thread_block<T>(), or adds a WidgetTable to a group of widget_state.hpp
// when the state is per widget and must be dropped with the widget.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_interface.hpp>  // before windows.hpp, which uses its descriptors
#include <zun_core/windows.hpp>
#include <zun_spec/app_descriptor.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// --- the native event handler ---

// The framework's handler of widget events; node kNoTarget (all bits set) is the application.
using NativeEventHandler =
    zun::UniqueFunction<void(std::uint64_t node, zun_core::NativeEvent event)>;

// Installs the handler in place of the earlier one (which is dropped). Installing while a
// dispatch holds the slot's borrow is a panic; dispatch releases it before calling out.
void set_native_event_handler(NativeEventHandler handler);

// Hands the event to the installed handler; without one the event is dropped silently. The
// handler may dispatch further events or install a new handler while it runs: it stays alive
// until it returns.
void dispatch_native_event(std::uint64_t node, zun_core::NativeEvent event);

// --- window records ---

// The backend's record of a window it made: the window's node (-1 for the main window, which has
// none), the state last reported for it and its flags.
struct WindowRecord {
  static constexpr std::uint32_t kMinimizePending = 1u << 0;  // cleared when it becomes active

  std::int64_t node = -1;
  zun_core::windows::WindowState state = zun_core::windows::WindowState::Normal;
  std::uint32_t flags = 0;
};

// Prunes the records of dead windows, then records the window with a new WindowRecord (state
// Normal, no flags). The record holds no reference to its window.
void register_window_record(GtkWindow* window, std::int64_t node);

// The first record, in registration order, whose window is that very (living) window.
std::shared_ptr<WindowRecord> window_record_lookup(GtkWindow* window);

// Drops every record whose window is gone, keeping the order of the others.
void prune_window_records();

// The living windows that have records, in registration order.
std::vector<GRef<GtkWindow>> recorded_windows();

// --- sheets ---

// A window shown as a dialog over a parent window. The record is shared: the dialog's handlers
// hold it too.
struct SheetWindow {
  zun::GuardedCell<std::string> title;
  zun::GuardedCell<GRef<GtkWidget>> dialog;  // made when the sheet is built
  zun_spec::WindowSize default_size;
  std::int64_t presented_at = 0;  // monotonic microseconds
  std::uint64_t node = 0;         // the sheet's root node
  GRef<GtkWidget> content_root;
  GRef<GtkWindow> parent;
  bool presented = false;
  bool closed = false;
  std::uint8_t build_mode = 0;  // 2: the dialog is built at once; else with the first child
};

// The shown sheets, oldest first.
std::vector<std::shared_ptr<SheetWindow>> sheet_windows();
void add_sheet_window(std::shared_ptr<SheetWindow> sheet);

// Removes every sheet record whose dialog is that one (records without a dialog stay), keeping
// the order of the others.
void forget_window(GtkWidget* dialog);

// Removes that sheet record, keeping the order of the others.
void remove_sheet_window(const std::shared_ptr<SheetWindow>& sheet);

// --- shown covers ---

// A cover presented over the main window's content, with its node. The shown-cover list is the
// stack of presented surfaces, oldest first: presenting a cover appends it, dismissing it removes
// every entry of its widget. The list holds its covers weakly.
struct ShownCover {
  GRef<GtkWidget> widget;
  std::uint64_t node = 0;
};

void add_shown_cover(GtkWidget* cover, std::uint64_t node);
// Removes every entry of the cover, keeping the order of the others.
void remove_shown_cover(GtkWidget* cover);
// The living covers, oldest first.
std::vector<ShownCover> shown_covers();
// The newest living cover, none when no cover is shown.
std::optional<ShownCover> top_shown_cover();

}  // namespace zun_toolkit_gtk
