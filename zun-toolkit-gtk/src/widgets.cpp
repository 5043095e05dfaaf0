// Widget creation: the dispatch over a node's kind, the placeholder rule, pieces through their
// renderers, and the container kinds (containers, scroll views, navigation pages, covers,
// inspectors, splits and their panes).

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/kinds.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/picker.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "widgets_internal.hpp"

namespace zun_toolkit_gtk {

using zun_spec::BuiltinKind;
using zun_spec::widget_table_insert;

namespace {

// --- props ---

template <class P>
const P* props_as(const std::any& props) {
  // The pointer form of any_cast answers null on an empty any or any other type instead of
  // throwing, and the match is exact. The result points into the caller's any, so it is good for
  // no longer than that any is.
  return std::any_cast<P>(&props);
}

// The props of their own type, else the kind's defaults.
template <class P>
P props_or_default(const std::any& props) {
  const P* p = props_as<P>(props);
  // The fallback is silent: kinds that must warn about wrong props check the pointer themselves in
  // the dispatch.
  return p != nullptr ? *p : P{};
}

// Builds with the props of the kind's own type; other props give the placeholder (warned).
template <class P, class Build>
GtkWidget* build_with(std::string_view kind, const std::any& props, Build&& build) {
  const P* p = props_as<P>(props);
  return p != nullptr ? build(*p) : placeholder_widget(kind, true);
}

// A pixel count for GTK from a size in logical pixels: rounded, saturated, NaN as 0.
int pixels(double value) {
  // std::round takes halves away from zero, so 159.5 becomes 160 and -2.5 becomes -3.
  return zun::sat_cast<int>(std::round(value));
}

// A pane cell: a fill cell (overflow hidden) that hands its child its whole allocation.
GtkWidget* pane_cell() {
  return zun_cell_new(true);
}

// Whatever the callback captures lives as long as the cell keeps it, so a capture that owns the
// cell would form a cycle.
void set_allocate_callback(GtkWidget* cell, std::function<void(int, int)> callback) {
  cell_set_allocate_callback(cell,
                             std::make_shared<std::function<void(int, int)>>(std::move(callback)));
}

// --- "zun.container" ---

bool has_surface(const zun_spec::SurfaceStyle& style) {
  // One set part is enough. A radius of zero, below zero or NaN counts as no rounding.
  return style.background || style.border || style.corner_radius > 0.0 || style.clip ||
         style.shadow;
}

// The surface decides how much of the style is read: a card reads none of it, a background surface
// reads the radius and the clip, and the others read all of it.
GtkWidget* create_container(const zun_spec::ContainerProps& props) {
  GtkWidget* widget = zun_fixed_new();
  const zun_spec::SurfaceStyle& style = props.style;
  switch (props.surface) {
    case zun_spec::ContainerSurface::Card:
      gtk_widget_add_css_class(widget, "card");
      break;
    case zun_spec::ContainerSurface::Background:
      gtk_widget_add_css_class(widget, "background");
      if (style.corner_radius > 0.0 || style.clip) {
        // A fresh style carries over the radius and the clip alone, so a fill, border or shadow in
        // the props does not override what the "background" class draws.
        zun_spec::SurfaceStyle rounded;
        rounded.corner_radius = style.corner_radius;
        rounded.clip = style.clip;
        apply_node_style(widget, rounded);
      }
      break;
    // The overflow table has three outcomes here: a shadow records true, neither shadow nor clip
    // records false, and a clip without a shadow records nothing.
    default:
      if (has_surface(style)) apply_node_style(widget, style);
      // A shadow must not be clipped by the container's styled ancestors; a container that
      // neither casts one nor clips leaves its ancestors' overflow as it is.
      if (style.shadow)
        widget_table_insert(backend_widget_state().overflow_visible, widget, true);
      else if (!style.clip)
        widget_table_insert(backend_widget_state().overflow_visible, widget, false);
      break;
  }
  return widget;
}

// --- "zun.scroll" ---

struct ScrollStyleSheet {
  // Held once per thread through thread_block, so the sheet is added for the first scroll view a
  // thread creates and skipped for the later ones.
  bool installed = false;
};

// One axis scrolls and the other is NEVER, which in GTK makes the content decide the size on that
// axis. EXTERNAL on the scrolling axis shows no scrollbar, yet still lets the window be smaller
// than its content.
GtkWidget* create_scroll(const zun_spec::ScrollProps& props, std::uint64_t node) {
  GtkWidget* widget = gtk_scrolled_window_new();
  GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(widget);
  const GtkPolicyType policy =
      props.external_scrollbar ? GTK_POLICY_EXTERNAL : GTK_POLICY_AUTOMATIC;
  if (props.horizontal)
    gtk_scrolled_window_set_policy(window, policy, GTK_POLICY_NEVER);
  else
    gtk_scrolled_window_set_policy(window, GTK_POLICY_NEVER, policy);
  if (props.watch) scroll::watch_adjustment(widget, node);
  if (props.controller) scroll::attach_scroll_controller(widget, node);
  // GTK wraps a child that cannot scroll by itself in a GtkViewport, the node that the second
  // selector of the style sheet below names.
  gtk_scrolled_window_set_child(window, zun_layout_fixed_new());
  if (ScrollStyleSheet& sheet = zun_core::tree::thread_block<ScrollStyleSheet>();
      !sheet.installed) {
    sheet.installed = true;
    add_style_sheet(
        "scrolledwindow.zun-scroll, scrolledwindow.zun-scroll > viewport { background: none; }");
  }
  // The class limits the sheet's rule to these scroll views; other scrolled windows keep their
  // background.
  gtk_widget_add_css_class(widget, "zun-scroll");
  return widget;
}

// --- "zun.nav_page" ---

GtkWidget* create_nav_page(const zun_spec::NavPageProps& props, std::uint64_t node) {
  GtkWidget* root = zun_layout_fixed_new();
  NavPageGroup& pages = nav_page_group();
  // The three tables share the root widget as their key, so the page's node, title and column slot
  // are each found from the widget alone.
  widget_table_insert(pages.roots, root, NodeId::from_u64(node));
  widget_table_insert(pages.titles, root, props.title);
  widget_table_insert(pages.column_slots, root, props.slot);
  return root;
}

// --- "zun.cover" ---

GtkWidget* create_cover(const zun_spec::CoverProps* props, std::uint64_t node) {
  GtkWidget* cover = zun_layout_fixed_new();
  // GTK widgets start out visible, so without this a cover would show as soon as its parent does.
  gtk_widget_set_visible(cover, FALSE);
  widget_table_insert(backend_widget_state().fixed_layout_nodes, cover, NodeId::from_u64(node));
  // The dispatch has already warned about wrong props. The cover is still built and tied to its
  // node, but gets no entry among the half-height covers or the sheets.
  if (props == nullptr) return cover;
  // Half height wins: a half cover with a grabber is entered as half height and not as a sheet.
  // The tables serve as sets, so being present is the whole information.
  if (props->detent == zun_spec::CoverDetent::Half)
    widget_table_insert(cover_group().half_height, cover, NoValue{});
  else if (props->sheet || props->grabber)
    widget_table_insert(cover_group().sheets, cover, NoValue{});
  return cover;
}

// --- two-place containers ---

// A pane of a split or an inspector: a GtkFixed recorded with its node and its place.
GtkWidget* create_pane(const WidgetTable<ChildSlot>& slots, std::uint8_t pane, std::uint64_t node) {
  GtkWidget* widget = zun_layout_fixed_new();
  // The caller chooses the table, which is what tells an inspector's pane from a split's; the pane
  // number is stored as it came.
  widget_table_insert(slots, widget, ChildSlot{node, pane});
  return widget;
}

// Runs the task once on the main loop after layout, while the widget still lives.
void after_layout(GtkWidget* widget, std::function<void(GtkWidget*)> task) {
  // The queued task holds a weak reference, so waiting does not prolong the widget's life. The
  // upgrade then keeps the widget alive while the task runs, and a widget that is gone drops the
  // task.
  idle_once(
      [weak = WeakRef<GtkWidget>(widget), task = std::move(task)] {
        if (GRef<GtkWidget> alive = weak.upgrade()) task(alive.get());
      },
      kPriorityIdle);
}

// Merges requests. One layout pass can allocate the wrapper and both cells and move the divider,
// and all of these end in a single report, because report_pending stays set until
// report_inspector_sizes clears it.
void queue_inspector_report(const std::shared_ptr<InspectorRecord>& inspector) {
  GRef<GtkWidget> container = inspector->container.upgrade();
  if (!container || inspector->report_pending) return;
  inspector->report_pending = true;
  after_layout(container.get(), [](GtkWidget* widget) { report_inspector_sizes(widget); });
}

// The inspector's divider at its width from the end of a paned of that width.
void place_inspector_from_end(InspectorRecord& inspector, int width) {
  // Setting the position emits notify::position before the call returns. The flag makes the
  // handler ignore that emission, which would otherwise be taken for a move by the user.
  inspector.programmatic = true;
  // One pixel is counted for the divider: a paned 1000 wide with a 280 inspector puts it at 719. A
  // paned narrower than the inspector gives 0 rather than a negative position.
  gtk_paned_set_position(inspector.paned.get(), std::max(width - 1 - pixels(inspector.width), 0));
  inspector.programmatic = false;
  inspector.position_applied = true;
}

// Builds a wrapper cell around a GtkPaned with two cells, and a record that ties them together. A
// leading inspector is the start child and can be placed at once; a trailing one is measured from
// the far end, so it waits for the wrapper's first usable allocation.
GtkWidget* create_inspector(const zun_spec::InspectorProps& props) {
  // NaN, an infinity or a negative width becomes 280, while 0 is kept. Later steps can therefore
  // count on a finite width that is not negative.
  const double width = std::isfinite(props.width) && props.width >= 0.0 ? props.width : 280.0;
  GtkWidget* inspector_cell = pane_cell();
  // The minimum is 160, or the asked width if that is smaller: 280 requests 160 and 120 requests
  // 120. Since shrinking is off for both children, the request also limits how far the divider can
  // be dragged.
  gtk_widget_set_size_request(inspector_cell, zun::sat_cast<int>(std::min(width, 160.0)), -1);
  gtk_widget_set_visible(inspector_cell, props.shown);
  GtkWidget* main_cell = pane_cell();
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  GtkPaned* p = GTK_PANED(paned);
  gtk_paned_set_start_child(p, props.leading ? inspector_cell : main_cell);
  gtk_paned_set_end_child(p, props.leading ? main_cell : inspector_cell);
  gtk_paned_set_resize_start_child(p, props.leading);
  gtk_paned_set_resize_end_child(p, !props.leading);
  gtk_paned_set_shrink_start_child(p, FALSE);
  gtk_paned_set_shrink_end_child(p, FALSE);
  GtkWidget* wrapper = pane_cell();
  gtk_widget_set_parent(paned, wrapper);

  auto record = std::make_shared<InspectorRecord>();
  // This reference is weak because the wrapper's callback owns the record; a strong one back would
  // keep both alive for good.
  record->container = WeakRef<GtkWidget>(wrapper);
  record->paned = GRef<GtkPaned>::retain(p);
  // The order is main first and inspector second whichever side the inspector is on.
  // report_inspector_sizes relies on it when it reads places[1] and treats slot 1 as the
  // inspector.
  record->places = {GRef<GtkWidget>::retain(main_cell), GRef<GtkWidget>::retain(inspector_cell)};
  record->width = width;
  record->from_end = !props.leading;
  record->shown = props.shown;
  if (props.leading) {
    // At the leading edge the divider's position is the inspector's width itself, so the total
    // width need not be known. The signal is connected further down, so this call does not reach
    // the handler.
    gtk_paned_set_position(p, pixels(width));
    record->position_applied = true;
  }

  // The wrapper holds the record; what its children and the paned hold must not keep it alive.
  std::weak_ptr<InspectorRecord> weak = record;
  set_allocate_callback(wrapper, [record](int width, int) {
    // Runs until it has succeeded once. An inspector that starts hidden stays unplaced until an
    // allocation finds it shown; after that the divider is left as it stands.
    if (!record->position_applied && record->from_end && record->shown && width > 0)
      place_inspector_from_end(*record, width);
    queue_inspector_report(record);
  });
  for (GtkWidget* cell : {main_cell, inspector_cell}) {
    set_allocate_callback(cell, [weak](int, int) {
      if (std::shared_ptr<InspectorRecord> r = weak.lock()) queue_inspector_report(r);
    });
  }
  connect_signal(paned, "notify::position", [weak](GtkPaned* paned, GParamSpec*) {
    std::shared_ptr<InspectorRecord> r = weak.lock();
    // Three kinds of change are ignored: the code's own, those before the first placement, and
    // those while the inspector is hidden. None of them says what width the user wants.
    if (!r || r->programmatic || !r->position_applied || !r->shown) return;
    // The user moved the divider: the inspector keeps its new width.
    const int position = gtk_paned_get_position(paned);
    // The inverse of place_inspector_from_end: with a paned 1000 wide, position 719 gives 1000 - 1
    // - 719 = 280.
    const int width =
        r->from_end ? gtk_widget_get_width(GTK_WIDGET(paned)) - 1 - position : position;
    // A width of zero or less is not remembered, but the sizes are still reported.
    if (width > 0) r->width = width;
    queue_inspector_report(r);
  });
  // The entry lets queue_inspector_sizes and report_inspector_sizes find the record from the
  // wrapper widget.
  widget_table_insert(backend_widget_state().inspector_records, wrapper, record);
  return wrapper;
}

// Turns the divider's position into a ratio and sends it to the split's node. Positions set by
// apply_split_fraction, and those before the first placement, are not reported.
void report_split_ratio(SplitRecord& split) {
  if (split.programmatic || !split.position_applied) return;
  GtkWidget* paned = GTK_WIDGET(split.paned.get());
  const bool vertical =
      gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)) == GTK_ORIENTATION_VERTICAL;
  const int extent = vertical ? gtk_widget_get_height(paned) : gtk_widget_get_width(paned);
  // The divider takes one pixel, as in apply_split_fraction: 301 pixels leave 300, and position 75
  // is then the ratio 0.25. With nothing left there is no ratio, and the return below avoids a
  // division by zero.
  const int length = std::max(extent - 1, 0);
  if (length <= 0) return;
  const double ratio =
      std::clamp(static_cast<double>(gtk_paned_get_position(split.paned.get())) / length, 0.0, 1.0);
  // Filters out rounding noise, not moves: in a split 1001 pixels long one pixel is 0.001, ten
  // times the threshold.
  if (std::abs(ratio - split.last_ratio) <= 1e-4) return;
  // Stored before the event goes out, so a change made while it is handled is compared with the
  // new ratio.
  split.last_ratio = ratio;
  dispatch_native_event(split.node, zun_core::ValueChanged{ratio});
}

// Sends the children in one place of a split the place's size.
void report_split_place(const SplitRecord& split, std::uint8_t slot, int width, int height) {
  for (const PaneChild& child : split.children) {
    if (child.slot != slot || child.node == 0) continue;
    dispatch_native_event(
        child.node, zun_core::SizeChanged{static_cast<double>(width), static_cast<double>(height)});
  }
}

// Builds the same nest as the inspector, a wrapper around a GtkPaned with two cells, but keeps a
// fraction in place of a width. The fraction needs the real length, so it is applied from the
// wrapper's allocation.
GtkWidget* create_split(const zun_spec::SplitProps& props, std::uint64_t node) {
  const bool vertical = props.orientation == zun_spec::Orientation::Vertical;
  GtkWidget* start = pane_cell();
  GtkWidget* end = pane_cell();
  GtkWidget* paned =
      gtk_paned_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
  GtkPaned* p = GTK_PANED(paned);
  gtk_paned_set_start_child(p, start);
  gtk_paned_set_end_child(p, end);
  gtk_paned_set_resize_start_child(p, TRUE);
  gtk_paned_set_resize_end_child(p, TRUE);
  gtk_paned_set_shrink_start_child(p, FALSE);
  gtk_paned_set_shrink_end_child(p, FALSE);
  GtkWidget* wrapper = pane_cell();
  gtk_widget_set_parent(paned, wrapper);

  auto record = std::make_shared<SplitRecord>();
  record->paned = GRef<GtkPaned>::retain(p);
  record->places = {GRef<GtkWidget>::retain(start), GRef<GtkWidget>::retain(end)};
  record->node = node;
  // NaN is caught first because clamp would let it through. An infinity clamps to 0 or 1, and 1.7
  // becomes 1.
  record->fraction = std::isnan(props.fraction) ? 0.5 : std::clamp(props.fraction, 0.0, 1.0);
  record->min_size = props.min_size;
  const int least = std::max(pixels(props.min_size), 0);
  for (GtkWidget* place : {start, end}) {
    // The minimum applies along the split's own axis: the height for stacked places, the width for
    // those side by side. The other axis is left unset with -1.
    if (vertical)
      gtk_widget_set_size_request(place, -1, least);
    else
      gtk_widget_set_size_request(place, least, -1);
  }

  std::weak_ptr<SplitRecord> weak = record;
  set_allocate_callback(wrapper, [record, vertical](int width, int height) {
    // apply_split_fraction leaves position_applied unset when the length is too small, so an early
    // allocation of 0 or 1 pixel is simply tried again with the next one.
    if (!record->position_applied) apply_split_fraction(*record, vertical ? height : width);
  });
  for (std::uint8_t slot : {std::uint8_t{0}, std::uint8_t{1}}) {
    // The array starts as {0, 0}. Sizes of zero or less are refused below, so the first usable
    // size always differs from it and is reported.
    auto last = std::make_shared<std::array<int, 2>>();
    set_allocate_callback(record->places[slot].get(), [weak, slot, last](int width, int height) {
      std::shared_ptr<SplitRecord> r = weak.lock();
      if (!r || width <= 0 || height <= 0 || *last == std::array<int, 2>{width, height}) return;
      *last = {width, height};
      // The size travels in the closure, so each new size has its own report. The record is looked
      // up again when the task runs, since the split may be gone by then.
      after_layout(GTK_WIDGET(r->paned.get()), [weak, slot, width, height](GtkWidget*) {
        if (std::shared_ptr<SplitRecord> alive = weak.lock())
          report_split_place(*alive, slot, width, height);
      });
    });
  }
  // Connected weakly: the record holds the paned, so a handler that owned the record would close a
  // cycle.
  connect_signal(paned, "notify::position", [weak](GtkPaned*, GParamSpec*) {
    if (std::shared_ptr<SplitRecord> r = weak.lock()) report_split_ratio(*r);
  });
  widget_table_insert(backend_widget_state().split_records, wrapper, record);
  return wrapper;
}

// --- the dispatch ---

GtkWidget* build(GtkBackend& backend, std::string_view kind, const std::any& props,
                 std::uint64_t node) {
  using namespace zun_spec;
  // A kind treats props of the wrong type in one of four ways: a warned placeholder, a placeholder
  // without the warning flag, its defaults with a warning, or its defaults in silence. The pieces,
  // text area and picker get the raw props and decide for themselves.
  switch (builtin_kind_from_name(kind)) {
    case BuiltinKind::ListCell:
    // These two are built by the registered renderers, so the kind's name is passed on along with
    // the props.
    case BuiltinKind::Other: {
      RendererContext context = backend.renderer_context();
      return create_piece_widget(backend.renderers(), context, kind, props, node);
    }
    case BuiltinKind::Container:
      return build_with<ContainerProps>(kind, props, create_container);
    case BuiltinKind::Label:
      return build_with<LabelProps>(
          kind, props, [node](const auto& p) { return widgets::create_label(p, node); });
    case BuiltinKind::Button:
      return build_with<ButtonProps>(
          kind, props, [node](const auto& p) { return widgets::create_button(p, node); });
    case BuiltinKind::Toggle:
      return build_with<ToggleProps>(
          kind, props, [node](const auto& p) { return widgets::create_toggle(p, node); });
    case BuiltinKind::Slider:
      return build_with<SliderProps>(
          kind, props, [node](const auto& p) { return widgets::create_slider(p, node); });
    case BuiltinKind::TextField:
      return build_with<TextFieldProps>(
          kind, props, [node](const auto& p) { return widgets::create_text_field(p, node); });
    case BuiltinKind::TextArea:
      return text_area_create(props, node);
    case BuiltinKind::Picker:
      return picker_create(props, node);
    case BuiltinKind::Divider: {
      const DividerProps* p = props_as<DividerProps>(props);
      // A divider with wrong props is still drawn from the defaults, so the warning has to be
      // raised here instead of by the placeholder.
      if (p == nullptr) placeholder::warn_missing_renderer(kind, kToolkitName);
      return widgets::create_divider(p != nullptr ? *p : DividerProps{});
    }
    case BuiltinKind::Scroll:
      return create_scroll(props_or_default<ScrollProps>(props), node);
    case BuiltinKind::Image:
      return build_with<ImageProps>(kind, props, widgets::create_image);
    case BuiltinKind::Progress:
      return build_with<ProgressProps>(kind, props, widgets::create_progress);
    case BuiltinKind::Canvas:
      return build_with<CanvasProps>(kind, props,
                                     [node](const auto&) { return widgets::create_canvas(node); });
    case BuiltinKind::NavPage:
      return create_nav_page(props_or_default<NavPageProps>(props), node);
    case BuiltinKind::Cover: {
      const CoverProps* p = props_as<CoverProps>(props);
      if (p == nullptr) placeholder::warn_missing_renderer(kind, kToolkitName);
      return create_cover(p, node);
    }
    case BuiltinKind::Inspector:
      return create_inspector(props_or_default<InspectorProps>(props));
    case BuiltinKind::InspectorPane:
      return create_pane(backend_widget_state().inspector_pane_slots,
                         props_or_default<InspectorPaneProps>(props).pane, node);
    case BuiltinKind::Split:
      return create_split(props_or_default<SplitProps>(props), node);
    case BuiltinKind::SplitPane:
      return create_pane(backend_widget_state().split_pane_slots,
                         props_or_default<SplitPaneProps>(props).pane, node);
    case BuiltinKind::ListItem: {
      const ListItemProps* p = props_as<ListItemProps>(props);
      // Unlike the kinds that go through build_with, wrong props here pass false to the
      // placeholder.
      return p != nullptr ? widgets::create_list_item(*p) : placeholder_widget(kind, false);
    }
    case BuiltinKind::List:
      return build_with<ListProps>(kind, props,
                                   [node](const auto& p) { return create_list(p, node); });
    case BuiltinKind::Nav:
      return create_nav(props_or_default<NavProps>(props), node);
    case BuiltinKind::NavMenu:
      return build_with<NavMenuProps>(kind, props,
                                      [node](const auto& p) { return create_nav_menu(p, node); });
    case BuiltinKind::Tree:
      // A tree takes the props type of a list; the two differ in the function that builds them.
      return build_with<ListProps>(kind, props,
                                   [node](const auto& p) { return create_tree(p, node); });
  }
  // Reached when the kind's value has no case above.
  return placeholder_widget(kind, true);
}

}  // namespace

GtkWidget* create_widget(GtkBackend& backend, std::string_view kind, const std::any& props,
                         std::uint64_t node) {
  GtkWidget* widget = GRef<GtkWidget>::adopt(build(backend, kind, props, node)).release();
  // Done whatever was built, a placeholder included, since it depends on the kind and the node
  // alone.
  mark_input_node(kind, node);
  return widget;
}

// Places the divider at the fraction of the length left beside its one pixel: length 301 and
// fraction 0.25 give position 75, which report_split_ratio would read back as 0.25.
void apply_split_fraction(SplitRecord& split, double length) {
  const double usable = length - 1.0;
  // Written as a negation so that NaN is refused too. Returning before position_applied is set
  // lets a later allocation try again.
  if (!(usable > 0.0)) return;
  // Kept set across the move so that report_split_ratio does not send the node its own fraction
  // back as a change.
  split.programmatic = true;
  gtk_paned_set_position(split.paned.get(), pixels(usable * split.fraction));
  split.position_applied = true;
  split.programmatic = false;
}

// Asks for a report after layout; a widget without an inspector record is ignored.
void queue_inspector_sizes(GtkWidget* inspector) {
  if (std::optional<std::shared_ptr<InspectorRecord>> found =
          zun_spec::widget_table_get(backend_widget_state().inspector_records, inspector))
    queue_inspector_report(*found);
}

// Sends each child of the inspector the size of its place. It runs from the queued task, so the
// widths it reads are those of the finished layout.
void report_inspector_sizes(GtkWidget* inspector) {
  std::optional<std::shared_ptr<InspectorRecord>> found =
      zun_spec::widget_table_get(backend_widget_state().inspector_records, inspector);
  if (!found) return;
  InspectorRecord& record = **found;
  // Cleared before the early return and before any event is sent. A report skipped for lack of
  // size does not block later ones, and a change made while children handle their sizes can queue
  // the next.
  record.report_pending = false;
  const int width = gtk_widget_get_width(inspector);
  const int height = gtk_widget_get_height(inspector);
  if (width < 1 || height < 1) return;
  const int pane = gtk_widget_get_width(record.places[1].get());
  // A shown inspector reports its real width. A hidden one, or one not yet allocated, reports the
  // remembered width, so its children can lay out at the size they will have.
  const double inspector_width = record.shown && pane > 0 ? pane : record.width;
  // With 1000 pixels and a shown inspector of 280 the main place gets 719, one pixel going to the
  // divider. With the inspector hidden it gets all 1000.
  const double rest = std::max(0.0, width - (record.shown ? inspector_width + 1.0 : 0.0));
  // The list is copied first: the framework may attach or detach children while it lays out.
  const std::vector<PaneChild> children = record.children;
  for (const PaneChild& child : children) {
    // Slot 1 is the inspector; any other slot gets the size of the main place.
    dispatch_native_event(child.node,
                          zun_core::SizeChanged{child.slot == 1 ? inspector_width : rest,
                                                static_cast<double>(height)});
  }
}

// --- the backend's entry points ---

zun_core::Widget GtkBackend::create_widget(zun_core::tree::ElementTree&, std::string_view kind,
                                           const zun_core::PieceUpdate& props,
                                           zun_core::tree::NodeId node) {
  // The qualified name is needed: inside this member a plain create_widget would find the member
  // itself and not the free function.
  return adopt_widget(zun_toolkit_gtk::create_widget(*this, kind, props, node.to_u64()));
}

}  // namespace zun_toolkit_gtk
