/*
 * Holds the per-widget state of the GTK backend in tables keyed by widget address, grouped into
 * blocks that belong to the calling thread. Every group is reached through an accessor that first
 * installs the marker hook, which ties table entries to the finalisation of their widget. The
 * functions after the accessors work on those tables: they copy a value out, change it in place,
 * or gather the widgets whose look depends on the theme. They hand back copies and strong
 * references, so callers do their GTK work after the table call has ended. The scroll functions at
 * the end use a ticket per container to tell a running glide from one that was replaced or
 * stopped.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <variant>

#include <zun_core/thread_state.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

using zun_spec::widget_table_new;

namespace {

GQuark marker_quark() {
  // The quark is made once, on first use. GLib keeps the pointer it is given here instead of
  // copying the text, so the argument must live as long as the process, as a literal does.
  static const GQuark quark = g_quark_from_static_string("zun-widget-tables");
  return quark;
}

// The marker's destroy notify: runs as the widget is finalised (its data is the widget's own
// address). After this thread's storage was torn down it does nothing.
void on_widget_finalized(gpointer widget) {
  // GLib calls this from C code, which a C++ exception must not unwind through, so the hooks run
  // inside the guard.
  zun_process::ffi_guard([widget] { zun_spec::run_widget_finalized_hooks(widget); });
}

void attach_marker(zun_spec::WidgetKey widget) {
  GObject* object = G_OBJECT(const_cast<void*>(widget));
  // A second set under the same quark would make GLib call the old destroy notify at once, running
  // the finalise hooks for a widget that is still alive. The stored data is the object's own
  // non-null address, so a null result can only mean that no marker is attached yet.
  if (g_object_get_qdata(object, marker_quark()) != nullptr) return;
  g_object_set_qdata_full(object, marker_quark(), object, on_widget_finalized);
}

// Wraps a plain function as the shared callable that a table takes as its removal handler. V is
// deduced from the function's parameter, which is taken by value, so a handler owns what it is
// given while it cleans up.
template <class V>
zun_spec::RemovalHandler<V> handler(void (*f)(V)) {
  return std::make_shared<std::function<void(V)>>(f);
}

// Gives the calling thread's instance of a group. The marker goes in first because a group's
// constructor creates its tables, and by then the tracker should be in place.
template <class Group>
Group& group() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<Group>();
}

}  // namespace

void install_widget_lifetime_marker() {
  zun_spec::install_widget_tracker(attach_marker);
}

// Only surface_styles gets a removal handler here, since its entries have an effect beyond their
// own memory: a style provider registered on the display, which destroying the entry would not
// unregister.
BackendWidgetState::BackendWidgetState()
    : button_looks(widget_table_new<ButtonLook>()),
      button_icons(widget_table_new<ButtonIconPart>()),
      color_bindings(widget_table_new<ColorBinding>()),
      focus_set_up(widget_table_new<bool>()),
      scale_data(widget_table_new<ScaleData>()),
      image_contents(widget_table_new<ImageContent>()),
      overflow_visible(widget_table_new<bool>()),
      surface_styles(widget_table_new<SurfaceEntry>(handler(remove_surface_provider))),
      input_states(widget_table_new<std::shared_ptr<InputState>>()),
      split_pane_slots(widget_table_new<ChildSlot>()),
      split_records(widget_table_new<std::shared_ptr<SplitRecord>>()),
      inspector_records(widget_table_new<std::shared_ptr<InspectorRecord>>()),
      inspector_pane_slots(widget_table_new<ChildSlot>()),
      context_menus(widget_table_new<std::shared_ptr<zun_core::tree::MenuProvider>>()),
      drag_nodes(widget_table_new<NodeId>()),
      fixed_layout_nodes(widget_table_new<NodeId>()),
      widget_set(widget_table_new<NoValue>()),
      special_key_widgets(widget_table_new<NoValue>()),
      deferred_calls(widget_table_new<SharedCallable>()) {}

HeaderBarGroup::HeaderBarGroup()
    : items(widget_table_new<HeaderBarItems>(handler(header_bar_release),
                                             zun_spec::OnFinalize::kDropValue)),
      header_bars(widget_table_new<GRef<AdwHeaderBar>>()) {}

MenuGroup::MenuGroup()
    : context_popovers(widget_table_new<GRef<GtkWidget>>(handler(release_context_popover),
                                                         zun_spec::OnFinalize::kDropValue)),
      context_gestures(widget_table_new<NoValue>()),
      row_popovers(widget_table_new<std::vector<GRef<GtkWidget>>>(
          handler(release_row_popovers), zun_spec::OnFinalize::kDropValue)),
      button_menus(widget_table_new<std::shared_ptr<zun_core::tree::MenuProvider>>()) {}

NavContainerGroup::NavContainerGroup()
    : containers(widget_table_new<std::shared_ptr<NavContainerRecord>>()),
      menu_labels(widget_table_new<NavMenuLabels>()),
      menus(widget_table_new<std::shared_ptr<NavMenuRecord>>(handler(release_nav_menu),
                                                             zun_spec::OnFinalize::kDropValue)) {}

// This accessor and the ones below go through group(), so the reference belongs to the calling
// thread and must not be handed to another one.
BackendWidgetState& backend_widget_state() {
  return group<BackendWidgetState>();
}
ScrollContainers& scroll_containers() {
  return group<ScrollContainers>();
}
CircularProgress& circular_progress() {
  return group<CircularProgress>();
}
EventControllerWidgets& event_controller_widgets() {
  return group<EventControllerWidgets>();
}
GlideTickets& glide_tickets() {
  return group<GlideTickets>();
}
InputRecords& input_records() {
  return group<InputRecords>();
}
PickerGroup& picker_group() {
  return group<PickerGroup>();
}
HeaderBarGroup& header_bar_group() {
  return group<HeaderBarGroup>();
}
MenuGroup& menu_group() {
  return group<MenuGroup>();
}
CoverGroup& cover_group() {
  return group<CoverGroup>();
}
TextAreaGroup& text_area_group() {
  return group<TextAreaGroup>();
}
NavPageGroup& nav_page_group() {
  return group<NavPageGroup>();
}
NavContainerGroup& nav_container_group() {
  return group<NavContainerGroup>();
}
LabelGroup& label_group() {
  return group<LabelGroup>();
}
ListItemRows& list_item_rows() {
  return group<ListItemRows>();
}
ListGroup& list_group() {
  return group<ListGroup>();
}
ChildOrigins& child_origins() {
  return group<ChildOrigins>();
}
WidgetTransforms& widget_transforms() {
  return group<WidgetTransforms>();
}
DrawingData& drawing_data() {
  return group<DrawingData>();
}

// Undoes the display-wide registration of the entry's provider. GDK has no default display before
// one is opened or after it is closed; then there is nothing to unregister from.
void remove_surface_provider(SurfaceEntry style) {
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && style.provider) {
    gtk_style_context_remove_provider_for_display(display,
                                                  GTK_STYLE_PROVIDER(style.provider.get()));
  }
  // The provider, the style and the weak reference go with the value.
}

// --- colour settings ---

ColorSetting ColorSetting::of(const zun_spec::theme::Color& color) {
  using C = zun_spec::theme::Color;
  ColorSetting setting;
  // The variant index is the stored kind, and color() reads it back as 0 for Literal, 1 for
  // Adaptive and 2 for Role. Reordering the variant's alternatives would break that pairing.
  setting.kind = static_cast<std::uint8_t>(color.value.index());
  const auto put = [&](std::size_t at, const zun_geometry::Rgba& c) {
    setting.data[at] = c.red;
    setting.data[at + 1] = c.green;
    setting.data[at + 2] = c.blue;
    setting.data[at + 3] = c.alpha;
  };
  if (const auto* literal = std::get_if<C::Literal>(&color.value)) {
    put(0, literal->rgba);
  } else if (const auto* pair = std::get_if<C::Adaptive>(&color.value)) {
    // An adaptive colour fills eight slots: light in 0 to 3, dark in 4 to 7, each as red, green,
    // blue, alpha.
    put(0, pair->light);
    put(4, pair->dark);
  } else {
    const auto& role = std::get<C::Role>(color.value);
    setting.data[0] = static_cast<double>(role.role);
    // NaN stands for "no alpha given", which keeps it apart from a real alpha of 0. A role
    // numbered 3 without alpha is stored as kind 2, data[0] = 3.0, data[1] = NaN, and color()
    // turns that NaN back into an empty alpha.
    setting.data[1] = role.alpha.value_or(std::numeric_limits<double>::quiet_NaN());
  }
  return setting;
}

// Reverses of(). An empty result means the stored numbers describe no colour of their own: the
// kind is above 2, or the role number is out of range.
std::optional<zun_spec::theme::Color> ColorSetting::color() const {
  using C = zun_spec::theme::Color;
  const auto rgba = [&](std::size_t at) {
    return zun_geometry::Rgba{data[at], data[at + 1], data[at + 2], data[at + 3]};
  };
  switch (kind) {
    case 0:
      return C(C::Literal{rgba(0)});
    case 1:
      return C(C::Adaptive{rgba(0), rgba(4)});
    case 2: {
      const double role = data[0];
      // Written as a negated range test so that NaN is rejected too, as both comparisons are false
      // for it. It must come before the cast, because converting an out-of-range double to int is
      // undefined.
      if (!(role >= 0.0 && role < static_cast<double>(zun_spec::theme::kRoleCount))) return {};
      C::Role r{static_cast<zun_spec::theme::ThemeRole>(static_cast<int>(role)), std::nullopt};
      if (!std::isnan(data[1])) r.alpha = data[1];
      return C(r);
    }
    default:
      return std::nullopt;
  }
}

// --- surface, image and colour tables ---

namespace {

namespace paint = zun_spec::paint;

// False for a missing background, a plain colour and every other kind of gradient.
bool is_linear_gradient(const std::optional<paint::Paint>& background) {
  if (!background) return false;
  const auto* gradient = std::get_if<paint::Gradient>(&*background);
  return gradient != nullptr && std::holds_alternative<paint::LinearGradient>(*gradient);
}

// One themed stop is enough; a gradient without stops gives false. The visitor is generic, so each
// gradient type in the variant must have a stops member or this won't compile.
bool stops_follow_theme(const paint::Gradient& gradient) {
  return std::visit(
      [](const auto& g) {
        for (const paint::GradientStop& stop : g.stops)
          if (color_follows_theme(stop.color)) return true;
        return false;
      },
      gradient);
}

}  // namespace

// Adaptive and role colours both count, as what they show depends on the current theme. Only a
// literal is fixed.
bool color_follows_theme(const zun_spec::theme::Color& color) {
  return !std::holds_alternative<zun_spec::theme::Color::Literal>(color.value);
}

bool surface_follows_theme(const zun_spec::SurfaceStyle& style) {
  if (style.background) {
    if (const auto* color = std::get_if<zun_spec::theme::Color>(&*style.background)) {
      if (color_follows_theme(*color)) return true;
    } else if (stops_follow_theme(std::get<paint::Gradient>(*style.background))) {
      return true;
    }
  }
  // A fixed background doesn't settle the answer: a literal fill with a role-coloured border still
  // follows the theme.
  return (style.border && color_follows_theme(style.border->color)) ||
         (style.shadow && color_follows_theme(style.shadow->color));
}

// Copies the whole style out of the table, so the caller can keep it while the entry changes or
// goes away.
std::optional<zun_spec::SurfaceStyle> surface_style_snapshot(GtkWidget* widget) {
  return zun_spec::widget_table_with_mut(backend_widget_state().surface_styles, widget,
                                         [](SurfaceEntry& entry) { return entry.style; });
}

// The tag parameter selects this cheaper form, which copies the background alone. The result has
// two levels: an empty optional means no entry was found, while an entry without a background
// gives a filled result whose background is empty.
std::optional<SurfaceBackground> surface_style_snapshot(GtkWidget* widget, BackgroundForm) {
  return zun_spec::widget_table_with_mut(
      backend_widget_state().surface_styles, widget,
      [](SurfaceEntry& entry) { return SurfaceBackground{entry.style.background}; });
}

// Tells three cases apart: empty when the widget has no surface entry, an answer with rgba left
// untouched when the background is absent or a gradient, and the resolved colour otherwise.
std::optional<SurfaceBackgroundColor> surface_background_color(GtkWidget* widget) {
  std::optional<SurfaceBackground> found = surface_style_snapshot(widget, BackgroundForm{});
  if (!found) return std::nullopt;
  SurfaceBackgroundColor answer;
  if (found->background) {
    if (const auto* color = std::get_if<zun_spec::theme::Color>(&*found->background))
      answer.rgba = zun_spec::theme::resolve_color(*color);
  }
  return answer;
}

// Records a new size and reports whether the CSS has to be loaded again. Nothing is loaded here:
// the provider and the text are returned for the caller to apply once the table is no longer in
// use.
std::optional<SurfaceResize> surface_style_resize(GtkWidget* widget, double width, double height) {
  return zun_spec::widget_table_with_mut(
      backend_widget_state().surface_styles, widget, [&](SurfaceEntry& entry) {
        SurfaceResize answer;
        // For anything but a linear gradient the call ends here, and the stored size stays as it
        // was.
        if (!is_linear_gradient(entry.style.background)) return answer;
        // A NaN never equals anything, so it always counts as a change.
        if (entry.width == width && entry.height == height) return answer;
        const bool emit_border = !entry.self_drawn;
        // Both texts are built with the same border choice, so only the size can make them differ.
        // This one needs the old size and must be built before the fields below are overwritten.
        const std::string before = style_css(entry.style, emit_border, entry.width, entry.height);
        std::string after = style_css(entry.style, emit_border, width, height);
        // The size is stored even when the text turns out equal, so the next call compares with
        // the latest size. Going from 100x40 to 200x40 stores 200x40 either way, but fills reload
        // only if the two texts differ.
        entry.width = width;
        entry.height = height;
        if (before != after) answer.reload = SurfaceCss{entry.provider, std::move(after)};
        return answer;
      });
}

// Swaps the style and the border flag while the provider and the last known size stay in the
// entry. Those are returned so the caller can build CSS for that size and load it into the same
// provider.
std::optional<SurfaceReplaced> surface_style_replace(GtkWidget* widget,
                                                     const zun_spec::SurfaceStyle& style,
                                                     bool self_drawn) {
  return zun_spec::widget_table_with_mut(
      backend_widget_state().surface_styles, widget, [&](SurfaceEntry& entry) {
        entry.style = style;
        entry.self_drawn = self_drawn;
        return SurfaceReplaced{entry.provider, entry.width, entry.height};
      });
}

std::vector<ThemedSurface> collect_themed_surfaces() {
  return zun_spec::widget_table_with(
      backend_widget_state().surface_styles, [](const zun_spec::WidgetMap<SurfaceEntry>& map) {
        std::vector<ThemedSurface> found;
        for (const auto& [key, entry] : map) {
          if (!surface_follows_theme(entry.style)) continue;
          // The entry holds its widget weakly, so one that is already gone is skipped. The strong
          // reference in the result keeps the others alive while the caller restyles them.
          if (GRef<GtkWidget> widget = entry.widget.upgrade())
            found.push_back(ThemedSurface{std::move(widget), entry.style});
        }
        return found;
      });
}

ImageContent image_content_snapshot(const ImageContent& content) {
  return content;  // the weak reference is copied as a new one
}

// Sets tint and mode together and leaves the source alone; an empty tint clears the earlier one.
// The returned copy is the content after the change, ready for redrawing.
std::optional<ImageContent> image_content_set_look(
    GtkWidget* picture, const std::optional<zun_spec::theme::Color>& tint,
    zun_spec::ImageTintMode tint_mode) {
  return zun_spec::widget_table_with_mut(backend_widget_state().image_contents, picture,
                                         [&](ImageContent& content) {
                                           content.tint = tint;
                                           content.tint_mode = tint_mode;
                                           return image_content_snapshot(content);
                                         });
}

std::optional<ImageContent> image_content_set_source(GtkWidget* picture, std::string source) {
  return zun_spec::widget_table_with_mut(backend_widget_state().image_contents, picture,
                                         [&](ImageContent& content) {
                                           content.source = std::move(source);
                                           return image_content_snapshot(content);
                                         });
}

std::vector<ThemedImage> collect_themed_images() {
  return zun_spec::widget_table_with(
      backend_widget_state().image_contents, [](const zun_spec::WidgetMap<ImageContent>& map) {
        std::vector<ThemedImage> found;
        for (const auto& [key, content] : map) {
          // A tint decides by its own colour, whatever the mode: a literal tint on a symbolic
          // image is not themed. Only without a tint does the symbolic mode count.
          const bool themed = content.tint ? color_follows_theme(*content.tint)
                                           : content.tint_mode == zun_spec::ImageTintMode::Symbolic;
          if (!themed) continue;
          if (GRef<GtkPicture> picture = content.picture.upgrade())
            found.push_back(ThemedImage{image_content_snapshot(content), std::move(picture)});
        }
        return found;
      });
}

std::vector<ThemedTint> collect_themed_tints() {
  const BackendWidgetState& state = backend_widget_state();
  return zun_spec::widget_table_with(
      state.color_bindings, [&](const zun_spec::WidgetMap<ColorBinding>& map) {
        std::vector<ThemedTint> found;
        for (const auto& [key, binding] : map) {
          // Kind 0 is a literal colour, which a theme change leaves as it is.
          if (binding.color.kind == 0) continue;
          // Kinds 1 and 2 carry their own themed colour and are collected directly. For any other
          // kind, ColorSetting::color() gives nothing, so the colour has to come from the button
          // look stored under the same widget key.
          if (binding.color.kind != 1 && binding.color.kind != 2) {
            // Follows the widget's button tint: only while the button look has one.
            std::optional<ButtonLook> look = zun_spec::widget_table_get(state.button_looks, key);
            if (!look || !look->style.tint) continue;
          }
          if (GRef<GtkWidget> widget = binding.widget.upgrade())
            found.push_back(ThemedTint{std::move(widget), binding.color, binding.word});
        }
        return found;
      });
}

// Takes the start and end boxes out of the header bar. Because items is held by value, its
// references keep the bar and both boxes alive while they are being detached.
void header_bar_release(HeaderBarItems items) {
  for (GtkBox* box : {items.start_box.get(), items.end_box.get()}) {
    if (box == nullptr || !items.header_bar) continue;
    GtkWidget* w = GTK_WIDGET(box);
    // A box may have been detached already or moved to another bar, and removing it from a bar
    // that doesn't hold it would be an error. The test is for an ancestor, not the direct parent,
    // because the header bar keeps packed widgets inside boxes of its own.
    if (gtk_widget_get_parent(w) != nullptr &&
        gtk_widget_is_ancestor(w, GTK_WIDGET(items.header_bar.get()))) {
      adw_header_bar_remove(items.header_bar.get(), w);
    }
  }
  // The header bar, the boxes, the item widgets and the suppress share go with the value.
}

// Stores a weak reference, so being listed doesn't keep the container alive. any_glide_visible()
// looks only at containers listed here.
void register_scroll_container(GtkWidget* scrolled_window) {
  zun_spec::widget_table_insert(scroll_containers().containers, scrolled_window,
                                WeakRef<GtkWidget>(scrolled_window));
}

// True when at least one registered container has a ticket, still exists and is mapped. A glide on
// a container in a hidden page, for example, doesn't count.
bool any_glide_visible() {
  const WidgetTable<std::uint64_t>& tickets = glide_tickets().tickets;
  return zun_spec::widget_table_with(scroll_containers().containers,
                                     [&](const zun_spec::WidgetMap<WeakRef<GtkWidget>>& map) {
                                       for (const auto& [key, weak] : map) {
                                         // Only the presence of a ticket matters here, not its
                                         // number.
                                         if (!zun_spec::widget_table_contains(tickets, key))
                                           continue;
                                         GRef<GtkWidget> widget = weak.upgrade();
                                         if (widget && gtk_widget_get_mapped(widget.get()))
                                           return true;
                                       }
                                       return false;
                                     });
}

}  // namespace zun_toolkit_gtk

namespace zun_toolkit_gtk::scroll {

// Keypad keys have keyvals of their own, so each key is listed twice. Left, Right and Space are
// not included, and modifiers are not looked at.
bool is_vertical_scroll_key(guint keyval) noexcept {
  switch (keyval) {
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return true;
    default:
      return false;
  }
}

// Starts a glide by giving the container a fresh ticket, which the caller passes to
// glide_current() on later steps. If a container holding ticket 5 starts again and gets 6, the
// glide that still carries 5 finds itself outdated and can stop.
std::uint64_t begin_glide(GtkWidget* scrolled_window) {
  GlideTickets& glides = glide_tickets();
  // The counter is shared by all containers of the thread, so two glides don't get the same number
  // even on different containers.
  std::uint64_t ticket = ++glides.last_ticket;
  zun_spec::widget_table_insert(glides.tickets, scrolled_window, ticket);
  return ticket;
}

bool glide_current(GtkWidget* scrolled_window, std::uint64_t ticket) {
  // The lookup gives an optional, and an empty one equals no number, so a container whose ticket
  // was taken away answers false for every ticket.
  return zun_spec::widget_table_get(glide_tickets().tickets, scrolled_window) == ticket;
}

// Stops the container's glide when the user scrolls by keyboard. Other keys return empty and leave
// the glide running.
std::optional<std::int64_t> end_glide_for_key(GtkWidget* scrolled_window, guint keyval) {
  if (!is_vertical_scroll_key(keyval)) return std::nullopt;
  zun_spec::widget_table_take(glide_tickets().tickets, scrolled_window);
  // The result is a point in time on the monotonic clock, in microseconds, not a duration; compare
  // it with g_get_monotonic_time(). It is returned for every vertical scroll key, even if no glide
  // was running.
  return g_get_monotonic_time() + kUserScrollGraceUs;
}

}  // namespace zun_toolkit_gtk::scroll
