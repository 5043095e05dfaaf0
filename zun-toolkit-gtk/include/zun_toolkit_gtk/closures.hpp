#pragma once

// The closures that turn the signals of controls and lists into framework events. Each connect_*
// function connects one widget's closure through connect_signal (so it runs inside the FFI guard)
// and captures by value what the closure needs: the node the events go to, and a suppress flag
// where the control has one. The widget builders call them when they make the widgets. (The
// window and application closures are the window shell's, shell.hpp; keys, focus and text input
// the keyboard module's, input.hpp; menu items and toolbar items connect theirs where menus.hpp
// builds them, file choosers where dialogs.hpp runs them.)
//
// A suppress flag (a SharedFlag; null means never raised) is raised by the backend while it sets
// the control's value itself: closures that see it raised send nothing, so that the framework's
// own changes never come back to it as user events.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// The suppress flags of the thread's sliders and text fields, raised while the backend itself sets
// a slider's value or a text field's text (every slider, respectively text field, shares one).
struct ProgrammaticChange {
  SharedFlag slider = std::make_shared<bool>(false);
  SharedFlag text_field = std::make_shared<bool>(false);
};
ProgrammaticChange& programmatic_change();

// --- controls ---

// "activate-link" of a label: LinkActivated with the link's URI (the framework opens it).
void connect_link_activated(GtkLabel* label, std::uint64_t node);

// "clicked": Activated.
void connect_button_clicked(GtkButton* button, std::uint64_t node);

// "toggled" of one option (a GtkCheckButton or GtkToggleButton of a group): Selected with the
// option's index when the option became active.
void on_picker_option_toggled(GtkWidget* option, std::int64_t index, std::uint64_t node,
                              const SharedFlag& suppress);
void connect_option_toggled(GtkWidget* option, std::int64_t index, std::uint64_t node,
                            SharedFlag suppress);

// "notify::active" of a GtkCheckButton or GtkSwitch: Toggled with the new state.
void connect_active_toggled(GtkWidget* control, std::uint64_t node, SharedFlag suppress);

// "value-changed" of a range (a GtkScale): ValueChanged with its value.
void connect_range_value_changed(GtkRange* range, std::uint64_t node, SharedFlag suppress);

// The release of a drag (a click gesture's "released") and of a key (a key controller's
// "key-released"), both seen in the capture phase, on a range: ValueCommitted with its value.
void connect_range_committed(GtkRange* range, std::uint64_t node);

// "changed" of an entry: TextChanged with its text.
void connect_entry_changed(GtkEditable* entry, std::uint64_t node, SharedFlag suppress);

// "activate" of an entry: Activated.
void connect_entry_activated(GtkEntry* entry, std::uint64_t node);

// The whole text of a buffer, hidden text left out.
std::string text_buffer_string(GtkTextBuffer* buffer);

// "changed" of a text area's buffer: the placeholder (when given) shows exactly while the text is
// empty; TextChanged with the whole text.
void connect_text_buffer_changed(GtkTextBuffer* buffer, GtkWidget* placeholder, std::uint64_t node,
                                 SharedFlag suppress);

// "notify::selected" of a drop-down: Selected with the position; nothing for no selection.
void connect_drop_down_selected(GtkDropDown* drop_down, std::uint64_t node, SharedFlag suppress);

// Ends a scroll phase left pending: takes the mark out of the record (reads and clears it) and,
// when it was set, sends ScrollPhase 0 (ended) to the node.
void end_pending_scroll_phase(const SharedFlag& pending, std::uint64_t node);

// --- native control pieces (their renderers are in controls.hpp) ---

// A text the backend set on a search entry whose "search-changed" is still to come: the entry
// reports a non-empty text only after its search delay, when the suppress flag is long down.
using PendingSearchText = std::shared_ptr<std::optional<std::string>>;

// "search-changed" of a search entry: TextChanged with its text, except while the flag is raised
// and for the first report after the backend set a text when it is that text (which it takes
// out of the pending cell; any other report empties the cell too).
void connect_search_changed(GtkSearchEntry* entry, std::uint64_t node, SharedFlag suppress,
                            PendingSearchText pending);

// "notify::expanded" of an expander: Toggled with its new state. Answers the handler id, which
// the backend blocks while it expands or collapses the expander itself.
gulong connect_expander_toggled(GtkExpander* expander, std::uint64_t node);

namespace controls {
// The colour of a colour button changed: unless the suppress flag is raised, ControlValue with
// the colour's channels widened to double as "red green blue alpha" in shortest decimals
// ("1 0 0 1"), "colorpicker:value", 0.
void on_color_changed(GtkWidget* button, std::uint64_t node, const SharedFlag& suppress);
}  // namespace controls

// "notify::rgba" of a colour button (compat::ColorButton): controls::on_color_changed.
void connect_color_changed(GtkWidget* button, std::uint64_t node, SharedFlag suppress);

// "day-selected" of a calendar: ControlValue with the calendar's date in ISO form
// ("2024-02-29"), "datepicker:value", 0; nothing for a day that is no valid date.
void connect_day_selected(GtkCalendar* calendar, std::uint64_t node, SharedFlag suppress);

// "value-changed" of one spin button of a time picker (its parent is the picker's box):
// ControlValue with the picker's time ("23:59", seconds only when not 0: "23:59:05"),
// "timepicker:value", 0.
void connect_time_value_changed(GtkSpinButton* spin, std::uint64_t node, SharedFlag suppress);

// --- lists ---

// The flat list's report of its selection: Selected with the position, -1 for none, unless the
// flag (the list's syncing flag) is raised.
void report_list_selection(GtkSingleSelection* selection, std::uint64_t node,
                           const SharedFlag& suppress);

// Connects report_list_selection to "notify::selected" of a list's selection model.
void connect_selection_selected(GtkSingleSelection* selection, std::uint64_t node,
                                SharedFlag suppress);

// The row a list box last reported (or that the backend selected itself), shared with its builder.
using RowSelection = std::shared_ptr<std::optional<int>>;

// "row-selected" of a list box: Selected with the row's index, only when it differs from the row
// recorded in the cell (which then records it); nothing without a row.
void connect_list_box_row_selected(GtkListBox* list_box, std::uint64_t node, SharedFlag updating,
                                   RowSelection selection);

// "activate" of a list view: ItemActivated with the position.
void connect_list_view_activated(GtkListView* list_view, std::uint64_t node);

// The heading above each row of a list box: a section's first row has one, the others none.
using RowHeading = std::function<std::optional<std::string>(int row)>;

// Gives the list box its section headings: a dim heading label above each row whose heading is
// given, none above the others. The header function runs inside the FFI guard.
void set_section_headings(GtkListBox* list_box, RowHeading heading_of);

// The page index a view stack's visible child name gives: "p" with an optional "+" and a decimal
// number above 0 names page number - 1; any other name none.
std::optional<std::int64_t> stack_page_index(std::string_view name);

// "notify::visible-child-name" of a view stack: Selected with the page index to the node in the
// target cell (0: none); nothing while the guard is raised.
void connect_stack_visible_child(AdwViewStack* stack, SharedFlag guard,
                                 std::shared_ptr<std::uint64_t> target);

}  // namespace zun_toolkit_gtk
