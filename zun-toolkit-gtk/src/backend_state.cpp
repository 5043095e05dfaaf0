/*
 * Keeps the lists that the backend shares between its modules: the native event handler, the
 * window records, the sheet windows and the shown covers, each in a guarded cell reached through
 * thread_block. Windows and covers are held weakly and upgraded whenever a list is read, so an
 * entry never keeps its widget alive. Dropping a strong reference can run finalisers that call
 * back into these functions, so removed entries and upgraded references are generally moved into
 * locals that outlive the borrow of the cell.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <zun_core/thread_state.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>

namespace zun_toolkit_gtk {

namespace {

using SharedHandler = std::shared_ptr<NativeEventHandler>;

// The handler is shared so that dispatch_native_event can keep it alive while it runs, even if it
// is replaced meanwhile.
struct NativeEventSlot {
  zun::GuardedCell<SharedHandler> handler;
};

struct WindowRecordEntry {
  WeakRef<GtkWindow> window;
  std::shared_ptr<WindowRecord> record;
};

struct WindowRecordList {
  zun::GuardedCell<std::vector<WindowRecordEntry>> entries;
};

struct SheetList {
  zun::GuardedCell<std::vector<std::shared_ptr<SheetWindow>>> sheets;
};

struct ShownCoverEntry {
  WeakRef<GtkWidget> widget;
  std::uint64_t node = 0;
};

struct ShownCoverList {
  zun::GuardedCell<std::vector<ShownCoverEntry>> covers;
};

}  // namespace

void set_native_event_handler(NativeEventHandler handler) {
  auto shared = std::make_shared<NativeEventHandler>(std::move(handler));
  SharedHandler previous;
  {
    auto slot = zun_core::tree::thread_block<NativeEventSlot>().handler.write();
    previous = std::exchange(*slot, std::move(shared));
  }
  // The previous handler goes after the borrow is released: its captures may call back in.
}

void dispatch_native_event(std::uint64_t node, zun_core::NativeEvent event) {
  // Copies the pointer and ends the borrow with the statement, so the handler may itself dispatch
  // events or install another handler.
  SharedHandler handler = *zun_core::tree::thread_block<NativeEventSlot>().handler.read();
  // Without a handler, or with an empty one, the event is dropped.
  if (handler && *handler) (*handler)(node, std::move(event));
}

// Entries of finalised windows are cleared first, so the list does not grow with every window ever
// opened. The window is not checked for an earlier record; with two, window_record_lookup finds
// the older.
void register_window_record(GtkWindow* window, std::int64_t node) {
  prune_window_records();
  auto record = std::make_shared<WindowRecord>();
  record->node = node;
  zun_core::tree::thread_block<WindowRecordList>().entries.write()->push_back(
      WindowRecordEntry{WeakRef<GtkWindow>(window), std::move(record)});
}

std::shared_ptr<WindowRecord> window_record_lookup(GtkWindow* window) {
  // Resolving a weak reference takes a strong one; the strong ones are dropped after the borrow
  // is released, since dropping the last one finalises the window.
  std::vector<GRef<GtkWindow>> resolved;
  std::shared_ptr<WindowRecord> found;
  {
    auto entries = zun_core::tree::thread_block<WindowRecordList>().entries.read();
    for (const WindowRecordEntry& entry : *entries) {
      GRef<GtkWindow> alive = entry.window.upgrade();
      // A finalised window upgrades to null, so without the second test a null argument would
      // match a dead entry.
      const bool match = alive.get() == window && window != nullptr;
      resolved.push_back(std::move(alive));
      if (match) {
        found = entry.record;
        break;
      }
    }
  }
  return found;
}

// Splits the entries into living and dead, keeping the order of the living ones. Both locals are
// declared outside the inner block, so they are destroyed after the borrow has ended.
void prune_window_records() {
  std::vector<WindowRecordEntry> dead;
  std::vector<GRef<GtkWindow>> resolved;
  {
    auto entries = zun_core::tree::thread_block<WindowRecordList>().entries.write();
    std::vector<WindowRecordEntry> kept;
    for (WindowRecordEntry& entry : *entries) {
      GRef<GtkWindow> alive = entry.window.upgrade();
      (alive ? kept : dead).push_back(std::move(entry));
      resolved.push_back(std::move(alive));
    }
    *entries = std::move(kept);
  }
}

// Returns strong references, so the windows stay alive while the caller works through them.
std::vector<GRef<GtkWindow>> recorded_windows() {
  std::vector<GRef<GtkWindow>> windows;
  auto entries = zun_core::tree::thread_block<WindowRecordList>().entries.read();
  for (const WindowRecordEntry& entry : *entries) {
    if (GRef<GtkWindow> alive = entry.window.upgrade()) windows.push_back(std::move(alive));
  }
  return windows;
}

std::vector<std::shared_ptr<SheetWindow>> sheet_windows() {
  // Returns a copy of the list, so a caller may add or remove sheets while iterating over it.
  return *zun_core::tree::thread_block<SheetList>().sheets.read();
}

void add_sheet_window(std::shared_ptr<SheetWindow> sheet) {
  zun_core::tree::thread_block<SheetList>().sheets.write()->push_back(std::move(sheet));
}

// Removes every sheet whose dialog is this widget. Sheets without a dialog are kept, so a null
// argument removes nothing.
void forget_window(GtkWidget* dialog) {
  std::vector<std::shared_ptr<SheetWindow>> removed;
  {
    auto sheets = zun_core::tree::thread_block<SheetList>().sheets.write();
    // The stable partition keeps the remaining sheets in their order.
    auto kept_end = std::stable_partition(sheets->begin(), sheets->end(), [&](const auto& sheet) {
      const GtkWidget* own = sheet->dialog.read()->get();
      return own == nullptr || own != dialog;
    });
    std::move(kept_end, sheets->end(), std::back_inserter(removed));
    sheets->erase(kept_end, sheets->end());
  }
  // The records (and any dialog reference they hold) go after the borrow is released.
}

void remove_sheet_window(const std::shared_ptr<SheetWindow>& sheet) {
  std::shared_ptr<SheetWindow> removed;
  {
    auto sheets = zun_core::tree::thread_block<SheetList>().sheets.write();
    auto it = std::find(sheets->begin(), sheets->end(), sheet);
    if (it == sheets->end()) return;
    // Moving the pointer out first leaves an empty one for erase, so the record cannot be
    // destroyed under the borrow.
    removed = std::move(*it);
    sheets->erase(it);
  }
}

// New covers go at the end, the order top_shown_cover relies on.
void add_shown_cover(GtkWidget* cover, std::uint64_t node) {
  zun_core::tree::thread_block<ShownCoverList>().covers.write()->push_back(
      ShownCoverEntry{WeakRef<GtkWidget>(cover), node});
}

// Removes all entries for the cover, should it have been added more than once. Entries of other
// covers stay, even when their widget is gone.
void remove_shown_cover(GtkWidget* cover) {
  std::vector<ShownCoverEntry> removed;
  std::vector<GRef<GtkWidget>> resolved;
  {
    auto covers = zun_core::tree::thread_block<ShownCoverList>().covers.write();
    std::vector<ShownCoverEntry> kept;
    for (ShownCoverEntry& entry : *covers) {
      GRef<GtkWidget> alive = entry.widget.upgrade();
      (alive.get() == cover ? removed : kept).push_back(std::move(entry));
      resolved.push_back(std::move(alive));
    }
    *covers = std::move(kept);
  }
}

std::vector<ShownCover> shown_covers() {
  std::vector<ShownCover> living;
  {
    auto covers = zun_core::tree::thread_block<ShownCoverList>().covers.read();
    for (const ShownCoverEntry& entry : *covers) {
      if (GRef<GtkWidget> alive = entry.widget.upgrade())
        living.push_back(ShownCover{std::move(alive), entry.node});
    }
  }
  return living;
}

// Answers the cover added last among those still alive: after adding A and then B, it is B, and A
// once B has been finalised.
std::optional<ShownCover> top_shown_cover() {
  std::vector<ShownCover> living = shown_covers();
  if (living.empty()) return std::nullopt;
  return std::move(living.back());
}

}  // namespace zun_toolkit_gtk
