/*
 * Builds multi-line text inputs and keeps them up to date. text_area_create nests a text view in a
 * scrolled window in an overlay, which also carries the placeholder label; the overlay is what it
 * returns and the key of the TextAreaControl entry it stores. Updating, reading and measuring all
 * start by looking up that entry. The entry's suppress and selectable flags are shared pointers
 * that the signal handlers hold too, so a change made through a copied entry still reaches them.
 */
#include <algorithm>
#include <any>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace {

constexpr std::string_view kTextAreaKind = "zun.text_area";
constexpr const char* kLogTarget = "zun_toolkit_gtk::textarea";
// GTK_STYLE_PROVIDER_PRIORITY_APPLICATION: above the theme, below the user's own style sheet.
constexpr guint kFontClassPriority = 600;
constexpr double kMinWidth = 120.0;
// Used by text_area_measure for a widget that has no control entry.
constexpr double kHeightWithoutEntry = 44.0;
// The text view's top and bottom margins together.
constexpr double kVerticalMargins = 8.0;

// The font of a text area: its class, its size in pixels and whether it is semibold.
struct TextAreaFont {
  std::string css_class;
  double pixel_size = 0.0;
  bool semibold = false;
};

// Resolves the style at the screen's current dpi, so the class name, the installed CSS and the
// measured line height all rest on the same pixel size.
TextAreaFont text_area_font(const zun_spec::text::TextStyle& style) {
  const ResolvedTextStyle resolved = resolve_text_style(style, screen_dpi());
  // The class holds two weights: the medium weights and heavier draw semibold.
  const bool semibold = resolved.weight_class >= 4;
  return {text_area_font_class(resolved.pixel_size, semibold), resolved.pixel_size, semibold};
}

// Installs the font's class for the default display the first time this thread sees it.
void install_font_class(const TextAreaFont& font) {
  auto& classes = text_area_group().font_classes;
  // An empty entry goes in first, so a second text area with the same font stops at the next line
  // and adds no second provider to the display.
  auto [it, inserted] = classes.try_emplace(font.css_class);
  if (!inserted) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  // Doubled braces are fmt's escape for literal ones. The weight is 600 or 400, the same pair that
  // text_area_font_class writes into the class name.
  const std::string css =
      fmt::format(".{} {{ font-size: {}px; font-weight: {}; }}", font.css_class,
                  zun::shortest_decimal(font.pixel_size), font.semibold ? 600 : 400);
  GRef<GtkCssProvider> provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), static_cast<gssize>(css.size()));
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                             kFontClassPriority);
  it->second = std::move(provider);
}

// The height of one line ("Ag") in the font, laid out in the view's Pango context.
double line_height_of(GtkWidget* view, const TextAreaFont& font) {
  // Size and weight are set here by hand to match the installed CSS, so the result does not wait
  // for the view's style to be computed. No family is set; it comes from the view's context.
  PangoFontDescription* description = pango_font_description_new();
  // Pango counts absolute sizes in 1/1024 of a pixel: 14 px becomes 14336.
  pango_font_description_set_absolute_size(description, font.pixel_size * PANGO_SCALE);
  pango_font_description_set_weight(description,
                                    font.semibold ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
  PangoLayout* layout = gtk_widget_create_pango_layout(view, "Ag");
  pango_layout_set_font_description(layout, description);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  // The layout is owned here, and it took its own copy of the description, so both are released.
  g_object_unref(layout);
  pango_font_description_free(description);
  return static_cast<double>(height);
}

// The keybinding signals of the clipboard and of select-all do nothing while copying is off.
void block_while_not_selectable(GtkWidget* view, const SharedFlag& selectable) {
  // These handlers run before the view's own default handler, and stopping the emission keeps that
  // one from running. They hold the shared flag, not its value, so they stay connected for good
  // and follow later changes.
  for (const char* signal : {"copy-clipboard", "cut-clipboard"}) {
    connect_signal(view, signal, [selectable, signal](GtkTextView* v) {
      if (!*selectable) g_signal_stop_emission_by_name(v, signal);
    });
  }
  // The signal's boolean tells selecting from unselecting; both are stopped.
  connect_signal(view, "select-all", [selectable](GtkTextView* v, gboolean) {
    if (!*selectable) g_signal_stop_emission_by_name(v, "select-all");
  });
  // A right click is taken before the view sees it, so that its context menu does not open.
  GtkGesture* menu_click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(menu_click), GDK_BUTTON_SECONDARY);
  // The capture phase comes before the view's own gestures; claiming the sequence there cancels
  // theirs. While copying is allowed the click stays unclaimed and goes on to the view.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(menu_click), GTK_PHASE_CAPTURE);
  connect_signal(menu_click, "pressed",
                 [selectable](GtkGestureClick* gesture, int, double, double) {
                   if (!*selectable)
                     gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                 });
  // The view takes ownership of the gesture, so nothing is released here.
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(menu_click));
}

// Replaces the buffer's text. The buffer takes a 32-bit length: a longer text is refused (with a
// warning) and the buffer keeps what it holds.
void set_buffer_text(GtkTextBuffer* buffer, const std::string& text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    ZUN_LOG_WARN(kLogTarget, "a text of {} bytes is too long for a text area; it keeps its text",
                 text.size());
    return;
  }
  // This can emit the buffer's "changed" signal. Callers that must not report the text as typed
  // either run before the handler is connected or raise the suppress flag.
  gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
}

}  // namespace

std::string text_area_font_class(double pixel_size, bool semibold) {
  return fmt::format("zun-text-area-{}-{}",
                     zun::sat_cast<std::int64_t>(std::round(pixel_size * 100)),
                     semibold ? 600 : 400);
}

GtkWidget* text_area_create(const std::any& props, std::uint64_t node) {
  const auto* p = std::any_cast<zun_spec::TextAreaProps>(&props);
  if (p == nullptr) return placeholder_widget(kTextAreaKind, true);

  GtkWidget* view = gtk_text_view_new();
  GtkTextView* text_view = GTK_TEXT_VIEW(view);
  gtk_text_view_set_wrap_mode(text_view, GTK_WRAP_WORD_CHAR);
  // Top and bottom add up to kVerticalMargins, which text_area_clamp_height adds to the line
  // heights. Change them together, and the placeholder's margins below as well.
  gtk_text_view_set_top_margin(text_view, 4);
  gtk_text_view_set_bottom_margin(text_view, 4);
  gtk_text_view_set_left_margin(text_view, 6);
  gtk_text_view_set_right_margin(text_view, 6);
  gtk_text_view_set_editable(text_view, p->editable);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(text_view);
  // Set before connect_text_buffer_changed, so the initial text is not reported as a change.
  if (!p->text.empty()) set_buffer_text(buffer, p->text);

  const TextAreaFont font = text_area_font(p->text_style);
  install_font_class(font);
  gtk_widget_add_css_class(view, font.css_class.c_str());
  const double line_height = line_height_of(view, font);

  if (p->submit_on_enter) {
    GtkEventController* enter = input::attach_enter_activate(view, node);
    // In the capture phase the controller sees the key before the text view can turn Enter into a
    // line break.
    gtk_event_controller_set_propagation_phase(enter, GTK_PHASE_CAPTURE);
  }

  GtkWidget* scrolled = gtk_scrolled_window_new();
  // There is no horizontal scrolling, as long lines wrap; a vertical bar appears when the text
  // outgrows the area.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_hexpand(scrolled, TRUE);
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);

  GtkWidget* placeholder = gtk_label_new(p->placeholder.c_str());
  gtk_widget_add_css_class(placeholder, "dim-label");
  gtk_widget_add_css_class(placeholder, font.css_class.c_str());
  gtk_widget_set_halign(placeholder, GTK_ALIGN_START);
  gtk_widget_set_valign(placeholder, GTK_ALIGN_START);
  // The same offsets as the view's left and top margins, so the placeholder sits where the first
  // character will.
  gtk_widget_set_margin_start(placeholder, 6);
  gtk_widget_set_margin_top(placeholder, 4);
  // Clicks pass through the label to the text view beneath it.
  gtk_widget_set_can_target(placeholder, FALSE);
  // Set by hand, because the change handler is connected only afterwards and missed the initial
  // text.
  gtk_widget_set_visible(placeholder, p->text.empty());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), placeholder);

  SharedFlag suppress = std::make_shared<bool>(false);
  connect_text_buffer_changed(buffer, placeholder, node, suppress);

  TextAreaControl control;
  control.view = GRef<GtkTextView>::retain(text_view);
  control.buffer = GRef<GtkTextBuffer>::retain(buffer);
  control.suppress = suppress;
  // Starts as true, the state of a fresh view, so the call below does its work only when copying
  // is not allowed.
  control.selectable = std::make_shared<bool>(true);
  control.line_height = line_height;
  control.min_lines = p->min_lines;
  control.max_lines = p->max_lines;
  block_while_not_selectable(view, control.selectable);
  text_area_set_selectable(control, p->copy_allowed);
  // Comes last, since the control is moved from. Its key is the overlay, not the inner view, so
  // later calls must pass the overlay.
  zun_spec::widget_table_insert(text_area_group().controls, overlay, std::move(control));
  return overlay;
}

// An update of any other type is ignored, and the result of text_area_apply is dropped.
void text_area_update(GtkWidget* widget, const std::any& update) {
  if (const auto* u = std::any_cast<zun_spec::TextAreaUpdate>(&update)) text_area_apply(widget, *u);
}

// Returns false only when the widget has no entry; true does not mean that something changed.
// CopyAllowed is handled first and on the entry itself, because it changes the stashed menu, which
// would be lost in a copy.
bool text_area_apply(GtkWidget* widget, const zun_spec::TextAreaUpdate& update) {
  const WidgetTable<TextAreaControl>& controls = text_area_group().controls;
  if (const auto* copy = std::get_if<zun_spec::TextAreaUpdate::CopyAllowed>(&update.change)) {
    if (!zun_spec::widget_table_contains(controls, widget)) return false;
    // The entry leaves the table while the view changes (no borrow is held meanwhile).
    zun_spec::widget_table_update(controls, widget, [&](TextAreaControl& control) {
      text_area_set_selectable(control, copy->copy_allowed);
    });
    return true;
  }
  // A copy of the entry: the buffer's signals run with no borrow held.
  std::optional<TextAreaControl> control = zun_spec::widget_table_get(controls, widget);
  if (!control) return false;
  if (const auto* text = std::get_if<zun_spec::TextAreaUpdate::Text>(&update.change)) {
    // Writing an equal text again would lose the user's cursor position and selection for nothing.
    if (text->text == text_buffer_string(control->buffer.get())) return true;
    *control->suppress = true;
    // The copied entry points to the same suppress flag as the handler connected at creation, so
    // the handler sees it raised during this write.
    set_buffer_text(control->buffer.get(), text->text);
    *control->suppress = false;
  } else if (const auto* e = std::get_if<zun_spec::TextAreaUpdate::Editable>(&update.change)) {
    gtk_text_view_set_editable(control->view.get(), e->editable);
  }
  return true;
}

void text_area_set_selectable(TextAreaControl& control, bool selectable) {
  // More than a shortcut: a second call with false would stash the already removed menu, a null,
  // over the saved one.
  if (*control.selectable == selectable) return;
  *control.selectable = selectable;
  GtkWidget* view = GTK_WIDGET(control.view.get());
  // Covers the ways of opening the menu that the right-click gesture does not see, such as the
  // keyboard.
  gtk_widget_action_set_enabled(view, "menu.popup", selectable);
  if (selectable) {
    gtk_text_view_set_extra_menu(control.view.get(), control.stashed_menu.get());
    control.stashed_menu.reset();
    return;
  }
  // The getter lends its reference, so the menu is retained before the view lets go of it.
  control.stashed_menu = GRef<GMenuModel>::retain(gtk_text_view_get_extra_menu(control.view.get()));
  gtk_text_view_set_extra_menu(control.view.get(), nullptr);
  GtkTextBuffer* buffer = control.buffer.get();
  // A selection made earlier would stay visible, so it collapses to the insertion point.
  if (gtk_text_buffer_get_has_selection(buffer)) {
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_place_cursor(buffer, &cursor);
  }
}

// An unknown widget gives nullopt, which differs from the empty string of an empty text area.
std::optional<std::string> text_area_text(GtkWidget* widget) {
  std::optional<TextAreaControl> control =
      zun_spec::widget_table_get(text_area_group().controls, widget);
  if (!control) return std::nullopt;
  return text_buffer_string(control->buffer.get());
}

// With lines of 18 px, min_lines 2 and max_lines 5, the limits are 44 and 98: a natural height of
// 26 becomes 44, and 200 becomes 98. A max_lines of 0 means no upper limit. The upper limit is
// applied last, so it wins if min_lines is the larger.
double text_area_clamp_height(double natural_height, double line_height, std::uint32_t min_lines,
                              std::uint32_t max_lines) {
  const double lower = line_height * min_lines + kVerticalMargins;
  const double upper = max_lines == 0 ? std::numeric_limits<double>::max()
                                      : line_height * max_lines + kVerticalMargins;
  return std::min(std::max(natural_height, lower), upper);
}

namespace {

double natural_width(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  return static_cast<double>(natural);
}

// A proposal of 80 gives 120, and no proposal gives the natural width, again at least 120.
double offered_width(GtkWidget* widget, std::optional<double> proposed_width) {
  return std::max(proposed_width ? *proposed_width : natural_width(widget), kMinWidth);
}

}  // namespace

std::optional<zun_spec::PieceSize> text_area_measure_entry(GtkWidget* widget,
                                                           std::optional<double> proposed_width) {
  std::optional<TextAreaControl> control =
      zun_spec::widget_table_get(text_area_group().controls, widget);
  if (!control) return std::nullopt;
  GtkWidget* view = GTK_WIDGET(control->view.get());
  const double width = offered_width(view, proposed_width);
  int natural = 0;
  // Asks the inner view for its height at this width, so wrapped lines count. The scrolled window
  // around it would not report the full text height.
  gtk_widget_measure(view, GTK_ORIENTATION_VERTICAL, zun::sat_cast<int>(width), nullptr, &natural,
                     nullptr, nullptr);
  return zun_spec::PieceSize{
      width, text_area_clamp_height(static_cast<double>(natural), control->line_height,
                                    control->min_lines, control->max_lines)};
}

zun_spec::PieceSize text_area_measure(GtkWidget* widget, std::optional<double> proposed_width) {
  if (std::optional<zun_spec::PieceSize> size = text_area_measure_entry(widget, proposed_width))
    return *size;
  return {offered_width(widget, proposed_width), kHeightWithoutEntry};
}

}  // namespace zun_toolkit_gtk
