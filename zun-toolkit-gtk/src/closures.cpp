#include <charconv>
#include <utility>

#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/signals.hpp>

namespace zun_toolkit_gtk {

namespace {

bool raised(const SharedFlag& flag) {
  return flag && *flag;
}

// The section heading above a list box row: a dim label at the start, closer to the top for the
// first row.
GtkWidget* section_heading(const std::string& text, bool first_row) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_add_css_class(label, "heading");
  gtk_widget_add_css_class(label, "dim-label");
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_margin_top(label, first_row ? 2 : 10);
  gtk_widget_set_margin_bottom(label, 2);
  gtk_widget_set_margin_start(label, 4);
  return label;
}

void update_row_header(GtkListBoxRow* row, GtkListBoxRow*, gpointer data) {
  zun_process::ffi_guard([row, data] {
    const RowHeading& heading_of = *static_cast<const RowHeading*>(data);
    const int index = gtk_list_box_row_get_index(row);
    std::optional<std::string> heading = heading_of ? heading_of(index) : std::nullopt;
    if (!heading) {
      if (gtk_list_box_row_get_header(row) != nullptr) gtk_list_box_row_set_header(row, nullptr);
      return;
    }
    GtkWidget* current = gtk_list_box_row_get_header(row);
    if (current != nullptr && GTK_IS_LABEL(current) &&
        *heading == gtk_label_get_text(GTK_LABEL(current)))
      return;
    gtk_list_box_row_set_header(row, section_heading(*heading, index == 0));
  });
}

void free_row_heading(gpointer data) {
  zun_process::ffi_guard([data] { delete static_cast<RowHeading*>(data); });
}

}  // namespace

ProgrammaticChange& programmatic_change() {
  return zun_core::tree::thread_block<ProgrammaticChange>();
}

// --- controls ---

void connect_link_activated(GtkLabel* label, std::uint64_t node) {
  connect_signal(label, "activate-link", [node](GtkLabel*, const char* uri) -> gboolean {
    dispatch_native_event(node, zun_core::LinkActivated{uri != nullptr ? uri : ""});
    return TRUE;
  });
}

void connect_button_clicked(GtkButton* button, std::uint64_t node) {
  connect_signal(button, "clicked",
                 [node](GtkButton*) { dispatch_native_event(node, zun_core::Activated{}); });
}

void on_picker_option_toggled(GtkWidget* option, std::int64_t index, std::uint64_t node,
                              const SharedFlag& suppress) {
  if (raised(suppress)) return;
  const bool active = GTK_IS_TOGGLE_BUTTON(option)
                          ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(option))
                          : gtk_check_button_get_active(GTK_CHECK_BUTTON(option));
  if (active) dispatch_native_event(node, zun_core::Selected{index});
}

void connect_option_toggled(GtkWidget* option, std::int64_t index, std::uint64_t node,
                            SharedFlag suppress) {
  connect_signal(option, "toggled", [index, node, suppress = std::move(suppress)](GtkWidget* w) {
    on_picker_option_toggled(w, index, node, suppress);
  });
}

void connect_active_toggled(GtkWidget* control, std::uint64_t node, SharedFlag suppress) {
  connect_signal(control, "notify::active",
                 [node, suppress = std::move(suppress)](GtkWidget* w, GParamSpec*) {
                   if (raised(suppress)) return;
                   gboolean active = FALSE;
                   g_object_get(w, "active", &active, nullptr);
                   dispatch_native_event(node, zun_core::Toggled{active != FALSE});
                 });
}

void connect_range_value_changed(GtkRange* range, std::uint64_t node, SharedFlag suppress) {
  connect_signal(range, "value-changed", [node, suppress = std::move(suppress)](GtkRange* r) {
    if (raised(suppress)) return;
    dispatch_native_event(node, zun_core::ValueChanged{gtk_range_get_value(r)});
  });
}

void connect_range_committed(GtkRange* range, std::uint64_t node) {
  auto commit = [node](GtkEventController* controller) {
    GtkWidget* widget = gtk_event_controller_get_widget(controller);
    if (widget == nullptr) return;
    dispatch_native_event(node, zun_core::ValueCommitted{gtk_range_get_value(GTK_RANGE(widget))});
  };
  GtkGesture* click = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect_signal(click, "released", [commit](GtkGestureClick* gesture, int, double, double) {
    commit(GTK_EVENT_CONTROLLER(gesture));
  });
  gtk_widget_add_controller(GTK_WIDGET(range), GTK_EVENT_CONTROLLER(click));
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect_signal(keys, "key-released",
                 [commit](GtkEventControllerKey* controller, guint, guint, GdkModifierType) {
                   commit(GTK_EVENT_CONTROLLER(controller));
                 });
  gtk_widget_add_controller(GTK_WIDGET(range), keys);
}

void connect_entry_changed(GtkEditable* entry, std::uint64_t node, SharedFlag suppress) {
  connect_signal(entry, "changed", [node, suppress = std::move(suppress)](GtkEditable* e) {
    if (raised(suppress)) return;
    dispatch_native_event(node, zun_core::TextChanged{gtk_editable_get_text(e)});
  });
}

void connect_entry_activated(GtkEntry* entry, std::uint64_t node) {
  connect_signal(entry, "activate",
                 [node](GtkEntry*) { dispatch_native_event(node, zun_core::Activated{}); });
}

std::string text_buffer_string(GtkTextBuffer* buffer) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

void connect_text_buffer_changed(GtkTextBuffer* buffer, GtkWidget* placeholder, std::uint64_t node,
                                 SharedFlag suppress) {
  WeakRef<GtkWidget> weak_placeholder =
      placeholder != nullptr ? WeakRef<GtkWidget>(placeholder) : WeakRef<GtkWidget>();
  connect_signal(buffer, "changed",
                 [weak_placeholder = std::move(weak_placeholder), node,
                  suppress = std::move(suppress)](GtkTextBuffer* b) {
                   std::string text = text_buffer_string(b);
                   if (GRef<GtkWidget> shown = weak_placeholder.upgrade())
                     gtk_widget_set_visible(shown.get(), text.empty());
                   if (raised(suppress)) return;
                   dispatch_native_event(node, zun_core::TextChanged{std::move(text)});
                 });
}

void connect_drop_down_selected(GtkDropDown* drop_down, std::uint64_t node, SharedFlag suppress) {
  connect_signal(drop_down, "notify::selected",
                 [node, suppress = std::move(suppress)](GtkDropDown* d, GParamSpec*) {
                   if (raised(suppress)) return;
                   const guint selected = gtk_drop_down_get_selected(d);
                   if (selected == GTK_INVALID_LIST_POSITION) return;
                   dispatch_native_event(node, zun_core::Selected{selected});
                 });
}

void end_pending_scroll_phase(const SharedFlag& pending, std::uint64_t node) {
  if (!pending || !std::exchange(*pending, false)) return;
  dispatch_native_event(node, zun_core::ScrollPhase{0});
}

// --- lists ---

void report_list_selection(GtkSingleSelection* selection, std::uint64_t node,
                           const SharedFlag& suppress) {
  if (raised(suppress)) return;
  const guint selected = gtk_single_selection_get_selected(selection);
  const std::int64_t index = selected == GTK_INVALID_LIST_POSITION ? -1 : std::int64_t{selected};
  dispatch_native_event(node, zun_core::Selected{index});
}

void connect_selection_selected(GtkSingleSelection* selection, std::uint64_t node,
                                SharedFlag suppress) {
  connect_signal(selection, "notify::selected",
                 [node, suppress = std::move(suppress)](GtkSingleSelection* s, GParamSpec*) {
                   report_list_selection(s, node, suppress);
                 });
}

void connect_list_box_row_selected(GtkListBox* list_box, std::uint64_t node, SharedFlag updating,
                                   RowSelection selection) {
  if (!selection) selection = std::make_shared<std::optional<int>>();
  connect_signal(list_box, "row-selected",
                 [node, updating = std::move(updating), selection = std::move(selection)](
                     GtkListBox*, GtkListBoxRow* row) {
                   if (raised(updating) || row == nullptr) return;
                   const int index = gtk_list_box_row_get_index(row);
                   const bool reported = *selection == index;
                   *selection = index;
                   if (!reported) dispatch_native_event(node, zun_core::Selected{index});
                 });
}

void connect_list_view_activated(GtkListView* list_view, std::uint64_t node) {
  connect_signal(list_view, "activate", [node](GtkListView*, guint position) {
    dispatch_native_event(node, zun_core::ItemActivated{position});
  });
}

void set_section_headings(GtkListBox* list_box, RowHeading heading_of) {
  gtk_list_box_set_header_func(list_box, update_row_header, new RowHeading(std::move(heading_of)),
                               free_row_heading);
}

std::optional<std::int64_t> stack_page_index(std::string_view name) {
  if (name.size() < 2 || name.front() != 'p') return std::nullopt;
  std::string_view digits = name.substr(1);
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number <= 0)
    return std::nullopt;
  return number - 1;
}

void connect_stack_visible_child(AdwViewStack* stack, SharedFlag guard,
                                 std::shared_ptr<std::uint64_t> target) {
  connect_signal(
      stack, "notify::visible-child-name",
      [guard = std::move(guard), target = std::move(target)](AdwViewStack* s, GParamSpec*) {
        if (raised(guard) || !target || *target == 0) return;
        const char* name = adw_view_stack_get_visible_child_name(s);
        if (name == nullptr) return;
        if (std::optional<std::int64_t> index = stack_page_index(name))
          dispatch_native_event(*target, zun_core::Selected{*index});
      });
}

}  // namespace zun_toolkit_gtk
