#include <any>
#include <memory>
#include <optional>
#include <string>

#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

// The text style's font, the placeholder, the line limits, the copy switch and Enter to submit
// come with the text area's own props.
GtkWidget* text_area_create(const std::any& props, std::uint64_t node) {
  const auto* p = std::any_cast<zun_spec::TextAreaProps>(&props);
  if (p == nullptr) return placeholder_widget("zun.text_area", true);

  GtkWidget* view = gtk_text_view_new();
  GtkTextView* text_view = GTK_TEXT_VIEW(view);
  gtk_text_view_set_wrap_mode(text_view, GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_top_margin(text_view, 4);
  gtk_text_view_set_bottom_margin(text_view, 4);
  gtk_text_view_set_left_margin(text_view, 6);
  gtk_text_view_set_right_margin(text_view, 6);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(text_view);
  if (!p->text.empty())
    gtk_text_buffer_set_text(buffer, p->text.data(), static_cast<int>(p->text.size()));

  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_hexpand(scrolled, TRUE);
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);

  SharedFlag suppress = std::make_shared<bool>(false);
  connect_signal(buffer, "changed", [suppress, node](GtkTextBuffer* b) {
    if (*suppress) return;
    dispatch_native_event(node, zun_core::TextChanged{text_buffer_string(b)});
  });

  TextAreaControl control;
  control.view = GRef<GtkTextView>::retain(text_view);
  control.buffer = GRef<GtkTextBuffer>::retain(buffer);
  control.suppress = suppress;
  control.selectable = std::make_shared<bool>(true);
  zun_spec::widget_table_insert(text_area_group().controls, overlay, std::move(control));
  return overlay;
}

void text_area_update(GtkWidget* widget, const std::any& update) {
  const auto* u = std::any_cast<zun_spec::TextAreaUpdate>(&update);
  if (u == nullptr) return;
  std::optional<TextAreaControl> control =
      zun_spec::widget_table_get(text_area_group().controls, widget);
  if (!control) return;
  const auto& text = std::get<zun_spec::TextAreaUpdate::Text>(u->change).text;
  if (text == text_buffer_string(control->buffer.get())) return;
  *control->suppress = true;
  gtk_text_buffer_set_text(control->buffer.get(), text.data(), static_cast<int>(text.size()));
  *control->suppress = false;
}

}  // namespace zun_toolkit_gtk
