#pragma once

// Widget updates: every change of a node after its widget was made. A built-in kind takes its
// one change record (zun_spec/updates.hpp) and changes its widget in place, comparing first
// wherever GTK would emit a signal or lay out again; changes the backend makes itself are not
// reported back. Any other kind is a piece and goes to its renderer. Beside them, the per-
// property operations the element tree calls directly.

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/text_field_options.hpp>
#include <zun_core/tree.hpp>
#include <zun_spec/paint.hpp>

namespace zun_toolkit_gtk {

class GtkBackend;

// Applies the change record to the node's widget. A record of another type than the kind's, a
// widget of another class, a missing per-widget record or a kind nothing registered change
// nothing.
void update_piece(GtkBackend& backend, GtkWidget* widget, std::string_view kind,
                  const std::any& update,
                  const std::optional<zun_core::tree::Transition>& transition);

// Starts or stops a spinner; nothing for other widgets.
void update_spinner(GtkWidget* widget, bool spinning);

// The tooltip; an empty text removes it.
void set_tooltip(GtkWidget* widget, std::string_view text);

// The pointer's shape over the widget, by its name ("pointer", "text", "nwse-resize", ...).
// None or "default" shows the parent's cursor.
void set_cursor(GtkWidget* widget, const std::optional<std::string>& name);

// Whether a label's text can be selected; a selectable label takes the pointer. Nothing for
// other widgets.
void set_label_selectable(GtkWidget* widget, bool selectable);

// A text field's input options: hidden text, the input method's purpose and hints from the
// content type (a secure field is always private), editability and the length limit. Nothing
// for other widgets.
void configure_entry(GtkWidget* widget, const zun_core::tree::TextFieldOptions& options);

// The input purpose and hints of a text field with those options.
struct EntryInput {
  GtkInputPurpose purpose = GTK_INPUT_PURPOSE_FREE_FORM;
  GtkInputHints hints = GTK_INPUT_HINT_NONE;
  friend bool operator==(const EntryInput&, const EntryInput&) = default;
};
EntryInput entry_input(const zun_core::tree::TextFieldOptions& options);

// Replaces the widget's drawing commands (drawn at that size) and queues a redraw.
void replace_draw_state(GtkWidget* widget, std::vector<zun_spec::paint::DrawCommand> commands,
                        double width, double height);

}  // namespace zun_toolkit_gtk
