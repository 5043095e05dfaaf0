// Navigation containers (tabs, view stacks, three columns) and navigation menus.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include <adwaita.h>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/menus.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "nav_internal.hpp"

namespace zun_toolkit_gtk {

using zun_spec::ColumnSlot;
using zun_spec::widget_table_get;
using zun_spec::widget_table_insert;

namespace {

// Least widths in pixels. They are the size requests of the sidebar and content cells, and they
// also decide in on_columns_width when the container is too narrow: without a middle column the
// limit is 160 + 1 + 200 = 361.
constexpr int kSidebarMin = 160;
constexpr int kContentMin = 200;
// Upper bounds for the dividers, enforced after the fact by clamp_divider_later. The sidebar's
// bound is fixed, while the middle column's gives way to a larger remembered width.
constexpr int kSidebarMax = 400;
constexpr int kMiddleMax = 560;

}  // namespace

namespace nav_detail {

namespace {
// Last resort for a page that has neither a menu title nor a title of its own.
constexpr const char* kUntitled = "Zun";
}  // namespace

// Runs the task from an idle source instead of the current call, so callers inside an allocation
// or a property notification can change widgets. Only a weak reference waits in the queue: if the
// widget is gone by then the task is dropped, otherwise the upgraded reference keeps it alive
// while the task runs.
void after_layout(GtkWidget* widget, std::function<void(GtkWidget*)> task) {
  idle_once(
      [weak = WeakRef<GtkWidget>(widget), task = std::move(task)] {
        if (GRef<GtkWidget> alive = weak.upgrade()) task(alive.get());
      },
      kPriorityIdle);
}

// Node 0 stands for no receiver, and a width or height of 0 or less means there is no real
// allocation yet. Both are dropped here, so callers need not check.
void send_size(std::uint64_t node, int width, int height) {
  if (node == 0 || width <= 0 || height <= 0) return;
  dispatch_native_event(
      node, zun_core::SizeChanged{static_cast<double>(width), static_cast<double>(height)});
}

// Reports a cell's size only when it differs from the last one seen: allocations of 300x200,
// 300x200 and 320x200 give two reports. The last size sits behind a shared pointer because a plain
// captured array would be const inside the lambda.
void report_cell_sizes(GtkWidget* cell, std::function<void(int, int)> report) {
  auto last = std::make_shared<std::array<int, 2>>();
  auto shared_report = std::make_shared<std::function<void(int, int)>>(std::move(report));
  cell_set_allocate_callback(
      cell, std::make_shared<std::function<void(int, int)>>(
                [weak = WeakRef<GtkWidget>(cell), last, shared_report](int width, int height) {
                  // An empty allocation is not remembered either, so a cell that goes from 300x200
                  // to nothing and back to 300x200 reports nothing new.
                  if (width <= 0 || height <= 0 || *last == std::array<int, 2>{width, height})
                    return;
                  *last = {width, height};
                  GRef<GtkWidget> alive = weak.upgrade();
                  if (!alive) return;
                  // The report is put off until the allocation is over, since the receiver may lay
                  // out children in answer. Each queued task carries its own width and height and
                  // shares ownership of the report function, so it does not depend on the cell's
                  // callback still being set.
                  after_layout(alive.get(), [shared_report, width, height](GtkWidget*) {
                    (*shared_report)(width, height);
                  });
                }));
}

// An empty stored title counts as no title.
std::string page_title(GtkWidget* child) {
  std::optional<std::string> title = widget_table_get(nav_page_group().titles, child);
  return title && !title->empty() ? *title : std::string(kUntitled);
}

// Puts the child into a cell of its own, which is what the tab view or stack then holds. Other
// code here relies on the child being the wrapper's first child, and on the wrapper's address to
// find the page's id.
GtkWidget* wrap_page(GtkWidget* child) {
  GtkWidget* wrapper = zun_cell_new(true);
  gtk_widget_set_parent(child, wrapper);
  return wrapper;
}

}  // namespace nav_detail

using namespace nav_detail;

namespace {

// The title at that index of a menu's titles when there is a non-empty one, else the page's own.
std::string title_for(const std::vector<std::string>& titles, std::size_t index, GtkWidget* child) {
  // With titles {"Home", ""}, index 0 gives "Home", while index 1 (empty) and index 2 (past the
  // end) both fall back to the page's own title.
  if (index < titles.size() && !titles[index].empty()) return titles[index];
  return page_title(child);
}

// A stack page's icon: the symbolic icon made from the menu item's vector image, else the blank
// icon, so that every switcher entry has an icon of the same size.
std::optional<std::string> stack_icon(const std::vector<std::optional<std::string>>& icons,
                                      std::size_t index) {
  // An item without an image and an image that yields no icon end the same way, at the blank icon
  // below.
  if (index < icons.size() && icons[index]) {
    if (std::optional<std::string> icon = vector_symbolic_icon(*icons[index])) return icon;
  }
  return blank_symbolic_icon();
}

void set_stack_page_labels(AdwViewStackPage* page, const std::string& title,
                           const std::optional<std::string>& icon) {
  adw_view_stack_page_set_title(page, title.c_str());
  // Without an icon the name is set to null, which clears one set earlier.
  adw_view_stack_page_set_icon_name(page, icon ? icon->c_str() : nullptr);
}

// The name is the key by which pages are found again. Position 0 is the hidden menu page "p0", so
// menu row i belongs to page i + 1: row 2 is "p3".
std::string stack_page_name(std::uint64_t position) {
  return fmt::format("p{}", position);
}

// --- tabs ---

GtkWidget* create_tabs(const zun_spec::NavTabOptions& options, std::uint64_t node,
                       const std::shared_ptr<NavContainerRecord>& record) {
  GtkWidget* view = GTK_WIDGET(adw_tab_view_new());
  gtk_widget_set_vexpand(view, TRUE);
  AdwTabBar* bar = adw_tab_bar_new();
  // The bar draws its tabs from the view, so pages are added to and removed from the view alone.
  adw_tab_bar_set_view(bar, ADW_TAB_VIEW(view));
  // Autohide would remove the bar when there are too few tabs; here its visibility is decided by
  // set_tab_bar_visible.
  adw_tab_bar_set_autohide(bar, FALSE);
  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Holds the child attached at position 0. It is never shown, but being inside the container lets
  // apply_nav_menu_labels reach this container by climbing parents.
  GtkWidget* hidden = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_visible(hidden, FALSE);
  gtk_box_append(GTK_BOX(outer), hidden);
  gtk_box_append(GTK_BOX(outer), GTK_WIDGET(bar));
  gtk_box_append(GTK_BOX(outer), view);

  if (options.new_tab_button) {
    GtkWidget* button = gtk_button_new_from_icon_name("list-add-symbolic");
    gtk_widget_set_tooltip_text(button, options.new_tab_button->c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   options.new_tab_button->c_str(), -1);
    // The click only sends an event to the container's node. No page is created here; a new tab
    // appears when one is attached.
    connect_signal(button, "clicked", [node](GtkButton*) {
      dispatch_native_event(node, zun_core::ControlValue{"", "zun:tab-new", 0.0});
    });
    adw_tab_bar_set_end_action_widget(bar, button);
  }

  // The kind tells the other functions which part of the record is filled in, so it must agree
  // with the part set here. The record keeps its own references to the widgets.
  record->kind = NavContainerKind::Tabs;
  record->tabs.tab_bar = GRef<AdwTabBar>::retain(bar);
  record->tabs.tab_view = GRef<AdwTabView>::retain(ADW_TAB_VIEW(view));
  record->tabs.hidden_box = GRef<GtkWidget>::retain(hidden);

  // The handlers hold the record weakly: the record holds the tab view.
  std::weak_ptr<NavContainerRecord> weak = record;
  // The flag is shared with the record. Code here raises it through GuardScope while it changes
  // pages itself, and the handlers below then stay silent, so the backend's own changes do not
  // come back as user actions.
  SharedFlag guard = record->guard;
  connect_signal(view, "notify::selected-page", [weak, guard](AdwTabView* v, GParamSpec*) {
    std::shared_ptr<NavContainerRecord> r = weak.lock();
    // The target is read at the time of the signal, not captured, because apply_tab_labels sets it
    // to the menu's node later. While it is 0 there is no menu to tell and the selection is not
    // sent.
    if (*guard || !r || *r->tabs.selection_target == 0) return;
    AdwTabPage* page = adw_tab_view_get_selected_page(v);
    if (page == nullptr) return;
    dispatch_native_event(*r->tabs.selection_target,
                          zun_core::Selected{adw_tab_view_get_page_position(v, page)});
  });
  connect_signal(
      view, "close-page", [weak, guard, node](AdwTabView* v, AdwTabPage* page) -> gboolean {
        // The backend's own close: the default handler confirms it.
        if (*guard) return FALSE;
        // The user's close is a request: refused here, the page goes when the
        // framework removes its node.
        adw_tab_view_close_page_finish(v, page, FALSE);
        std::shared_ptr<NavContainerRecord> r = weak.lock();
        if (*guard || !r) return TRUE;
        // The map is keyed by the wrapper cell, which is the tab page's child, and not by the
        // framework's widget inside it. A page without an id sends no event.
        auto id = r->tabs.ids.find(adw_tab_page_get_child(page));
        if (id != r->tabs.ids.end())
          dispatch_native_event(node, zun_core::ControlValue{id->second, "zun:tab-close", 0.0});
        // TRUE stops the default handler, which would otherwise try to finish the same close by
        // itself.
        return TRUE;
      });
  // The tab has already moved in the view when this runs, and the event carries its new position
  // counted from 0. The record's page list is left as it is; reorder_nav_pages is what puts that
  // list in a new order.
  connect_signal(
      view, "page-reordered", [weak, guard, node](AdwTabView*, AdwTabPage* page, int position) {
        std::shared_ptr<NavContainerRecord> r = weak.lock();
        if (*guard || !r) return;
        auto id = r->tabs.ids.find(adw_tab_page_get_child(page));
        if (id == r->tabs.ids.end()) return;
        dispatch_native_event(node, zun_core::ControlValue{id->second, "zun:tab-move",
                                                           static_cast<double>(position)});
      });
  return outer;
}

// --- view stacks ---

GtkWidget* create_view_stack(const std::shared_ptr<NavContainerRecord>& record) {
  AdwViewStack* stack = ADW_VIEW_STACK(adw_view_stack_new());
  gtk_widget_set_vexpand(GTK_WIDGET(stack), TRUE);
  GtkWidget* switcher = adw_view_switcher_new();
  adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
  // The switcher builds its entries from the stack's pages, so titles and icons are set on the
  // pages and never on the switcher.
  adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), stack);
  gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(switcher, 6);
  gtk_widget_set_margin_bottom(switcher, 6);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), switcher);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(stack));
  record->kind = NavContainerKind::ViewStack;
  record->stack.stack = GRef<AdwViewStack>::retain(stack);
  // The handler gets the holder of the selection target, not a node id, because the id is only
  // known once apply_stack_labels writes it.
  connect_stack_visible_child(stack, record->guard, record->stack.selection_target);
  return box;
}

// --- columns ---

bool sidebar_visible(const NavColumnsParts& c) {
  // Two separate reasons can hide the sidebar: toggle_sidebar sets the hidden flag and
  // on_columns_width sets the collapsed flag. Keeping them apart lets a wider container undo its
  // own collapse without overriding the user.
  return !c.sidebar_hidden && !c.sidebar_collapsed;
}

// Moves a divider as the backend, unseen by the position handlers.
void set_divider(NavColumnsParts& c, GtkPaned* paned, int position) {
  // The position notification arrives during the call, so raising the flag around it is enough to
  // keep the handlers from storing the position as the user's width. The flag is simply cleared
  // afterwards, not restored, so these calls must not be nested.
  c.programmatic = true;
  gtk_paned_set_position(paned, position);
  c.programmatic = false;
}

// The sidebar's visibility follows the two flags; shown again, it takes its width.
void apply_sidebar_visibility(NavColumnsParts& c) {
  GtkWidget* sidebar = c.cells[0].get();
  const bool visible = sidebar_visible(c);
  if (gtk_widget_get_visible(sidebar) != visible) gtk_widget_set_visible(sidebar, visible);
  // The remembered width survives hiding: a sidebar dragged to 300, hidden and shown again comes
  // back at 300.
  if (visible) set_divider(c, c.outer.get(), c.sidebar_width);
}

// The least width of the paned's end child.
int end_child_minimum(GtkPaned* paned) {
  GtkWidget* end = gtk_paned_get_end_child(paned);
  // A paned with no end child needs no room for it.
  if (end == nullptr) return 0;
  int minimum = 0;
  // The -1 asks for the minimum at no particular height.
  gtk_widget_measure(end, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
  return minimum;
}

// A divider past its maximum is set back to it once the main loop is idle.
void clamp_divider_later(const std::weak_ptr<NavContainerRecord>& weak, GtkPaned* paned,
                         int maximum) {
  // Setting the position inside its own notification would change it while the drag is being
  // handled, so this waits for idle.
  after_layout(GTK_WIDGET(paned), [weak, maximum](GtkWidget* widget) {
    std::shared_ptr<NavContainerRecord> r = weak.lock();
    if (!r) return;
    GtkPaned* p = GTK_PANED(widget);
    // Checked again because the divider may have moved meanwhile: a drag that reached 450 and is
    // back at 380 when the task runs is left alone. Going through set_divider keeps the correction
    // from being stored as a user's choice.
    if (gtk_paned_get_position(p) > maximum) set_divider(r->columns, p, maximum);
  });
}

// The sidebar's divider: at most 400; a position the user gives it from 160 up, leaving the
// rest its minimum, becomes the sidebar's width.
void on_sidebar_position(const std::weak_ptr<NavContainerRecord>& weak, GtkPaned* paned) {
  std::shared_ptr<NavContainerRecord> r = weak.lock();
  if (!r) return;
  NavColumnsParts& c = r->columns;
  const int position = gtk_paned_get_position(paned);
  // The maximum is checked before the programmatic flag, so a position set by the backend past 400
  // is brought back as well.
  if (position > kSidebarMax) {
    clamp_divider_later(weak, paned, kSidebarMax);
    return;
  }
  // Positions below the minimum, moves made by set_divider and notifications while the sidebar is
  // not showing must not replace the remembered width.
  if (position < kSidebarMin || c.programmatic || !sidebar_visible(c)) return;
  // The 1 allows for the divider. In a 600 wide paned whose end child needs 200, position 398 is
  // stored (599 < 600) and 399 is not, so a divider pushed to the limit by a shrinking container
  // does not overwrite the width to return to.
  if (position + end_child_minimum(paned) + 1 < gtk_widget_get_width(GTK_WIDGET(paned)))
    c.sidebar_width = position;
}

// The middle column's divider: at most its remembered width or 560, whichever is more; a
// position the user gives it from the column's minimum up, while the column shows, becomes its
// width.
void on_middle_position(const std::weak_ptr<NavContainerRecord>& weak, GtkPaned* paned) {
  std::shared_ptr<NavContainerRecord> r = weak.lock();
  if (!r) return;
  NavColumnsParts& c = r->columns;
  const int position = gtk_paned_get_position(paned);
  // A column created wider than 560 keeps its width as the limit. Starting at 700, a drag to 600
  // lowers the limit to 600, and a drag to 500 lowers it to 560, where it stays.
  const int maximum = std::max(c.middle_width, kMiddleMax);
  if (position > maximum) {
    clamp_divider_later(weak, paned, maximum);
    return;
  }
  // While the column is hidden its divider says nothing about the width the user wants, so the
  // remembered one is kept for the next time it shows.
  if (position < c.middle_min || c.programmatic || !c.middle_shown) return;
  if (position + end_child_minimum(paned) + 1 < gtk_widget_get_width(GTK_WIDGET(paned)))
    c.middle_width = position;
}

// The sidebar gives way when the container becomes narrower than the sidebar's and the content's
// minimums (and the middle column's, when it shows), and comes back once it is wide enough,
// unless the user hid it. Only the crossings count: a sidebar the user shows again in a narrow
// container stays.
void on_columns_width(const std::weak_ptr<NavContainerRecord>& weak, GtkWidget* wrapper,
                      int width) {
  std::shared_ptr<NavContainerRecord> r = weak.lock();
  if (!r || width <= 0) return;
  NavColumnsParts& c = r->columns;
  // Each column before the content adds 1 for its divider. Without a middle column the need is
  // 361, so 360 is narrow and 361 is not; a middle column with a minimum of 220 raises it to 582.
  // The inner maximum is there because the stored minimum can be negative.
  const int needed =
      kSidebarMin + 1 + kContentMin + (c.middle_shown ? std::max(c.middle_min, 0) + 1 : 0);
  const bool narrow = width < needed;
  if (narrow == c.narrow) return;
  // Recorded before the next check, so a crossing made while the sidebar is hidden by the user
  // still counts, and showing it later does not set off a stale collapse.
  c.narrow = narrow;
  // The second test covers a sidebar that the user brought back in a narrow container: the
  // collapsed flag is already clear, so widening changes nothing.
  if (c.sidebar_hidden || narrow == c.sidebar_collapsed) return;
  c.sidebar_collapsed = narrow;
  // This is reached from the wrapper's allocation, where changing visibility would ask for a new
  // layout in the middle of the current one. The task reads the flags when it runs, so several
  // crossings in a row end in the latest state.
  after_layout(wrapper, [weak](GtkWidget* container) {
    std::shared_ptr<NavContainerRecord> alive = weak.lock();
    if (!alive) return;
    apply_sidebar_visibility(alive->columns);
    queue_page_sizes(container);
  });
}

GtkWidget* create_columns(const zun_spec::NavProps& props,
                          const std::shared_ptr<NavContainerRecord>& record) {
  // A NaN width counts as no middle column, just like an absent one. It must be caught here
  // because the width is used in arithmetic and conversions below.
  const bool has_middle = props.middle_width && !std::isnan(*props.middle_width);
  const double middle_width = has_middle ? *props.middle_width : 0.0;
  GtkWidget* sidebar = zun_cell_new(true);
  gtk_widget_add_css_class(sidebar, "sidebar-pane");
  gtk_widget_set_size_request(sidebar, kSidebarMin, -1);
  GtkWidget* middle = zun_cell_new(true);
  // The minimum is 220 or the requested width if that is smaller: a width of 300 gives 220, a
  // width of 180 gives 180. Without this a narrow column could not have the width it asked for.
  const int middle_min = has_middle ? zun::sat_cast<int>(std::min(220.0, middle_width)) : 0;
  gtk_widget_set_size_request(middle, std::max(middle_min, 0), -1);
  const bool middle_shown = has_middle && props.middle_visible;
  gtk_widget_set_visible(middle, middle_shown);
  GtkWidget* content = zun_cell_new(true);
  gtk_widget_set_size_request(content, kContentMin, -1);

  // Extra room goes to the end child and neither side may shrink below its minimum. Nested as the
  // sidebar beside the pair of middle and content, this makes the content take up a change of the
  // window's width.
  const auto make_paned = [](GtkWidget* start, GtkWidget* end) {
    GtkPaned* paned = GTK_PANED(gtk_paned_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_paned_set_start_child(paned, start);
    gtk_paned_set_end_child(paned, end);
    gtk_paned_set_resize_start_child(paned, FALSE);
    gtk_paned_set_resize_end_child(paned, TRUE);
    gtk_paned_set_shrink_start_child(paned, FALSE);
    gtk_paned_set_shrink_end_child(paned, FALSE);
    return paned;
  };
  GtkPaned* inner = make_paned(middle, content);
  // Without a middle width the divider still gets a position, 300. It is stored as the middle
  // width too, so a later MiddleShown change has a width to use.
  const int inner_position = has_middle ? zun::sat_cast<int>(middle_width) : 300;
  gtk_paned_set_position(inner, inner_position);
  GtkPaned* outer = make_paned(sidebar, GTK_WIDGET(inner));
  gtk_paned_set_position(outer, 240);
  // The outer cell is the container widget that callers know. It exists to learn the full width
  // from its allocation, which on_columns_width needs.
  GtkWidget* wrapper = zun_cell_new(true);
  gtk_widget_set_parent(GTK_WIDGET(outer), wrapper);

  record->kind = NavContainerKind::Columns;
  NavColumnsParts& c = record->columns;
  c.outer = GRef<GtkPaned>::retain(outer);
  c.inner = GRef<GtkPaned>::retain(inner);
  // The order must match the values of ColumnSlot, since the slot is cast to the index: 0 sidebar,
  // 1 middle, 2 content.
  c.cells = {GRef<GtkWidget>::retain(sidebar), GRef<GtkWidget>::retain(middle),
             GRef<GtkWidget>::retain(content)};
  c.middle_width = inner_position;
  c.middle_min = middle_min;
  c.middle_shown = middle_shown;

  std::weak_ptr<NavContainerRecord> weak = record;
  // The callback lives on the wrapper, so it holds both the wrapper and the record weakly; strong
  // references would keep them alive through their own callback.
  cell_set_allocate_callback(wrapper, std::make_shared<std::function<void(int, int)>>(
                                          [weak, w = WeakRef<GtkWidget>(wrapper)](int width, int) {
                                            if (GRef<GtkWidget> alive = w.upgrade())
                                              on_columns_width(weak, alive.get(), width);
                                          }));
  for (ColumnSlot slot : {ColumnSlot::Sidebar, ColumnSlot::Middle, ColumnSlot::Content}) {
    // The cell reports by slot, and the pages are looked up at that time, so pages attached later
    // are included.
    report_cell_sizes(c.cells[static_cast<std::size_t>(slot)].get(),
                      [container = WeakRef<GtkWidget>(wrapper), slot](int width, int height) {
                        if (GRef<GtkWidget> alive = container.upgrade())
                          on_column_cell_size(alive.get(), slot, width, height);
                      });
  }
  // Connected after the starting positions are set, so those run no handler and the widths in the
  // record stay as assigned above.
  connect_signal(outer, "notify::position",
                 [weak](GtkPaned* paned, GParamSpec*) { on_sidebar_position(weak, paned); });
  connect_signal(inner, "notify::position",
                 [weak](GtkPaned* paned, GParamSpec*) { on_middle_position(weak, paned); });
  return wrapper;
}

// --- navigation menus ---

bool has_row_box(const zun_spec::NavMenuItem& item) {
  // Decides whether a row is a box or a bare label. build_rows and update_row_in_place must both
  // use this test, since the second relies on it to tell whether an existing row still fits its
  // item. An item whose icon cannot be made still gets a box.
  return item.icon || item.trailing_icon || item.trailing_text;
}

GtkWidget* title_label(const std::string& title) {
  GtkWidget* label = gtk_label_new(title.c_str());
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  // The title takes all the spare width, which pushes the trailing text and icon to the row's end;
  // a title that is too long is cut with an ellipsis.
  gtk_widget_set_hexpand(label, TRUE);
  return label;
}

// Fills a row's box: leading icon, title, trailing text, trailing icon.
void fill_row_box(GtkBox* box, const zun_spec::NavMenuItem& item) {
  if (item.icon) {
    // No image may come back for an icon; the row then goes on without it.
    if (GtkWidget* icon = icon_image(*item.icon, item.icon_tint)) {
      gtk_widget_set_margin_start(icon, 2);
      gtk_box_append(box, icon);
    }
  }
  gtk_box_append(box, title_label(item.title));
  if (item.trailing_text) {
    GtkWidget* text = gtk_label_new(item.trailing_text->c_str());
    gtk_widget_add_css_class(text, "dim-label");
    gtk_widget_add_css_class(text, "numeric");
    gtk_widget_set_halign(text, GTK_ALIGN_END);
    gtk_box_append(box, text);
  }
  if (item.trailing_icon) {
    if (GtkWidget* icon = icon_image(*item.trailing_icon, item.trailing_tint)) {
      gtk_widget_set_halign(icon, GTK_ALIGN_END);
      gtk_box_append(box, icon);
    }
  }
}

// Empties a row's box; the row menu's popover, parented to the box, stays.
void clear_row_box(GtkBox* box) {
  GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(box));
  while (child != nullptr) {
    // Read before the removal, which takes the child out of the sibling chain.
    GtkWidget* next = gtk_widget_get_next_sibling(child);
    if (!GTK_IS_POPOVER(child)) gtk_box_remove(box, child);
    child = next;
  }
}

const std::vector<MenuEntry>* row_menu_of(const zun_spec::NavMenuItem& item) {
  // The pointer form of any_cast gives null when the value is empty or of another type, so such an
  // item simply has no menu. The result points into the item and is valid only as long as the item
  // is unchanged.
  return std::any_cast<std::vector<MenuEntry>>(&item.row_menu);
}

// Keeps one entry per item, also for items without a heading, so the row index can be used
// directly. The list is changed in place because the heading callback set in create_nav_menu
// shares it; the invalidation makes the list box ask that callback again.
void store_headings(NavMenuRecord& menu) {
  menu.headings->clear();
  for (const zun_spec::NavMenuItem& item : menu.items)
    menu.headings->push_back(item.heading);
  gtk_list_box_invalidate_headers(menu.list_box.get());
}

// Builds the menu's rows from its items, the previous rows' menus released first.
void build_rows(NavMenuRecord& menu) {
  GtkListBox* list = menu.list_box.get();
  // This releases the menus but removes no rows. A caller that rebuilds must empty the list box
  // first, or the new rows are added after the old ones.
  release_row_menus(GTK_WIDGET(list));
  for (const zun_spec::NavMenuItem& item : menu.items) {
    GtkWidget* content = nullptr;
    if (has_row_box(item)) {
      content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      fill_row_box(GTK_BOX(content), item);
    } else {
      content = title_label(item.title);
    }
    // The list box wraps the content in a row of its own, which is why update_row_in_place has to
    // ask the row for its child.
    gtk_list_box_append(list, content);
    if (const std::vector<MenuEntry>* entries = row_menu_of(item))
      add_row_menu(GTK_WIDGET(list), content, *entries);
  }
  menu.item_count = menu.items.size();
  store_headings(menu);
}

// Updates one row in place: a box row gets its content again, a label row its title. False
// when the row's kind no longer fits its item (or there is no such row).
bool update_row_in_place(NavMenuRecord& menu, std::uint64_t index) {
  // The index is checked against both the items and the range of int before the cast, since the
  // list box counts rows in int.
  if (index >= menu.items.size() || index > static_cast<std::uint64_t>(G_MAXINT)) return false;
  GtkListBoxRow* row = gtk_list_box_get_row_at_index(menu.list_box.get(), static_cast<int>(index));
  if (row == nullptr) return false;
  GtkWidget* child = gtk_list_box_row_get_child(row);
  const zun_spec::NavMenuItem& item = menu.items[index];
  if (has_row_box(item) && child != nullptr && GTK_IS_BOX(child)) {
    // The box itself stays and only its contents are replaced, so the row, its selection and the
    // menu attached to the box are kept.
    clear_row_box(GTK_BOX(child));
    fill_row_box(GTK_BOX(child), item);
    return true;
  }
  if (!has_row_box(item) && child != nullptr && GTK_IS_LABEL(child)) {
    gtk_label_set_label(GTK_LABEL(child), item.title.c_str());
    return true;
  }
  return false;
}

// Selects the row at the index (none: no row) and records it; the caller raises the menu's
// updating flag.
void set_selected_row(NavMenuRecord& menu, std::optional<std::uint64_t> index) {
  GtkListBox* list = menu.list_box.get();
  // An index past the last row finds no row: with 5 rows, index 9 leaves this null and the
  // recorded selection becomes none, so the record never names a row that does not exist.
  GtkListBoxRow* row = nullptr;
  if (index && *index <= static_cast<std::uint64_t>(G_MAXINT))
    row = gtk_list_box_get_row_at_index(list, static_cast<int>(*index));
  if (index) {
    gtk_list_box_select_row(list, row);
  } else {
    gtk_list_box_unselect_all(list);
  }
  *menu.selection = row != nullptr ? std::optional<int>(static_cast<int>(*index)) : std::nullopt;
}

// The key is the scrolled window returned by create_nav_menu, not the list box inside it. Any
// other widget gives null, and the returned pointer keeps the record alive while the caller works
// on it.
std::shared_ptr<NavMenuRecord> nav_menu(GtkWidget* menu) {
  if (menu == nullptr) return nullptr;
  return widget_table_get(nav_container_group().menus, menu).value_or(nullptr);
}

// Builds three parallel lists in row order, so one index gives an item's id, title and icon. The
// node is the menu's own, the receiver of selections made in the container.
NavMenuLabels labels_of(const std::vector<zun_spec::NavMenuItem>& items, std::uint64_t node) {
  NavMenuLabels labels;
  labels.node = node;
  for (const zun_spec::NavMenuItem& item : items) {
    labels.ids.push_back(item.id);
    labels.titles.push_back(item.title);
    labels.icons.push_back(item.icon);
  }
  return labels;
}

// --- labels ---

void apply_tab_labels(NavContainerRecord& record, const NavMenuLabels& labels) {
  NavTabsParts& tabs = record.tabs;
  *tabs.selection_target = labels.node;
  // Kept in the record for pages attached later, which take their id and title from these lists.
  tabs.id_list = labels.ids;
  tabs.title_list = labels.titles;
  AdwTabView* view = tabs.tab_view.get();
  const int count = adw_tab_view_get_n_pages(view);
  for (int i = 0; i < count; ++i) {
    AdwTabPage* page = adw_tab_view_get_nth_page(view, i);
    GtkWidget* wrapper = adw_tab_page_get_child(page);
    // The title is found through the page's id and not its place in the bar, because tabs can be
    // moved. With ids {a, b} and the tabs standing as b, a, the first tab looks up b and gets the
    // title at index 1.
    auto id = tabs.ids.find(wrapper);
    if (id == tabs.ids.end()) continue;
    auto j = std::find(tabs.id_list.begin(), tabs.id_list.end(), id->second);
    const auto index = static_cast<std::size_t>(j - tabs.id_list.begin());
    // An id that is no longer in the menu gives an index equal to the number of ids, which is also
    // the number of titles, so the page keeps its present title.
    if (index >= tabs.title_list.size()) continue;
    const std::string title =
        title_for(tabs.title_list, index, gtk_widget_get_first_child(wrapper));
    adw_tab_page_set_title(page, title.c_str());
  }
}

void apply_stack_labels(NavContainerRecord& record, const NavMenuLabels& labels) {
  NavStackParts& stack = record.stack;
  *stack.selection_target = labels.node;
  stack.titles = labels.titles;
  stack.icons = labels.icons;
  for (std::size_t i = 0; i < stack.titles.size(); ++i) {
    // Row i belongs to the page named i + 1. A row whose page is not attached yet is passed over;
    // nav_container_attach gives it the label from the stored lists.
    GtkWidget* wrapper =
        adw_view_stack_get_child_by_name(stack.stack.get(), stack_page_name(i + 1).c_str());
    if (wrapper == nullptr) continue;
    set_stack_page_labels(adw_view_stack_get_page(stack.stack.get(), wrapper),
                          title_for(stack.titles, i, gtk_widget_get_first_child(wrapper)),
                          stack_icon(stack.icons, i));
  }
}

// --- sizes ---

// The widget's allocated width when it shows and is wider than 0.
std::optional<int> shown_width(GtkWidget* widget) {
  if (!gtk_widget_get_visible(widget)) return std::nullopt;
  const int width = gtk_widget_get_width(widget);
  return width > 0 ? std::optional<int>(width) : std::nullopt;
}

int column_width(const NavColumnsParts& c, ColumnSlot slot, int area_width) {
  // A hidden or not yet allocated side column answers with its remembered width, so its page can
  // be laid out before it shows.
  switch (slot) {
    case ColumnSlot::Sidebar:
      return shown_width(c.cells[0].get()).value_or(c.sidebar_width);
    case ColumnSlot::Middle:
      return shown_width(c.cells[1].get()).value_or(c.middle_width);
    case ColumnSlot::Content:
      break;
  }
  // Until the content cell has a width, this is an estimate: an area of 1000 with a sidebar of 240
  // and a middle column of 300 leaves 1000 - 241 - 301 = 458. Columns that do not show take
  // nothing, and the result is never below 0.
  if (std::optional<int> width = shown_width(c.cells[2].get())) return *width;
  const double sidebar = sidebar_visible(c) ? c.sidebar_width + 1.0 : 0.0;
  const double middle = c.middle_shown ? c.middle_width + 1.0 : 0.0;
  return zun::sat_cast<int>(std::max(0.0, area_width - sidebar - middle));
}

ColumnSlot slot_of(GtkWidget* child) {
  const ColumnSlot slot =
      widget_table_get(nav_page_group().column_slots, child).value_or(ColumnSlot::Content);
  // The slot becomes an index into three cells, so an out-of-range value is sent to the content
  // column.
  return static_cast<std::uint8_t>(slot) <= 2 ? slot : ColumnSlot::Content;
}

}  // namespace

// --- creation ---

GtkWidget* create_nav(const zun_spec::NavProps& props, std::uint64_t node) {
  auto record = std::make_shared<NavContainerRecord>();
  GtkWidget* widget = nullptr;
  // The order of the tests matters: tab options win whatever the style is, a style numbered 2 or
  // more becomes a view stack, and only then are the navigation view and the columns told apart.
  if (props.tabs) {
    widget = create_tabs(*props.tabs, node, record);
  } else if (static_cast<std::uint8_t>(props.style) >= 2) {
    widget = create_view_stack(record);
  } else if (props.style == zun_spec::NavStyle::NavigationView) {
    widget = create_navigation_view(node, *record);
  } else {
    widget = create_columns(props, record);
  }
  // Stored under the returned widget. Every later call finds the container through this entry, so
  // the same widget must be passed back to attach, detach and update.
  widget_table_insert(nav_container_group().containers, widget, std::move(record));
  return widget;
}

GtkWidget* create_nav_menu(const zun_spec::NavMenuProps& props, std::uint64_t node) {
  GtkWidget* list = gtk_list_box_new();
  gtk_widget_add_css_class(list, "navigation-sidebar");
  gtk_widget_set_margin_top(list, 4);
  gtk_widget_set_margin_bottom(list, 4);
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  // No horizontal scrolling, so the rows must fit the width and long titles are cut short.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);

  auto menu = std::make_shared<NavMenuRecord>();
  menu->list_box = GRef<GtkListBox>::retain(GTK_LIST_BOX(list));
  menu->items = props.items;
  // The callback shares only the headings, not the whole record, so it does not keep the record
  // and the list box alive. It answers nothing for a row without an entry, which can happen while
  // rows and headings are being replaced.
  set_section_headings(GTK_LIST_BOX(list),
                       [headings = menu->headings](int row) -> std::optional<std::string> {
                         if (row < 0 || static_cast<std::size_t>(row) >= headings->size())
                           return std::nullopt;
                         return (*headings)[static_cast<std::size_t>(row)];
                       });
  build_rows(*menu);
  connect_list_box_row_selected(GTK_LIST_BOX(list), node, menu->updating, menu->selection);
  if (props.selected) {
    // The row-selected handler is already connected with this flag; raising it marks the first
    // selection as the backend's own.
    GuardScope updating(menu->updating);
    set_selected_row(*menu, props.selected);
  }
  NavContainerGroup& group = nav_container_group();
  // The labels are stored apart from the record, and update_nav_menu reads the node back from them
  // when new items arrive.
  widget_table_insert(group.menu_labels, scrolled, labels_of(props.items, node));
  widget_table_insert(group.menus, scrolled, std::move(menu));
  return scrolled;
}

// Null for a widget that is not a navigation container, which makes it the test used when climbing
// through parents.
std::shared_ptr<NavContainerRecord> nav_container(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return widget_table_get(nav_container_group().containers, widget).value_or(nullptr);
}

void release_nav_menu(std::shared_ptr<NavMenuRecord> menu) {
  if (menu && menu->list_box) release_row_menus(GTK_WIDGET(menu->list_box.get()));
}

// --- attach and detach ---

bool nav_container_attach(GtkWidget* container, GtkWidget* child, std::uint64_t position) {
  // False means only that the widget is no navigation container. In tabs and view stacks position
  // 0 is the menu and pages start at 1; in columns the position is not used and the child's slot
  // decides.
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record) return false;
  const std::uint64_t node =
      widget_table_get(nav_page_group().roots, child).value_or(zun_core::tree::NodeId{}).to_u64();
  switch (record->kind) {
    case NavContainerKind::Tabs: {
      NavTabsParts& tabs = record->tabs;
      if (position == 0) {
        gtk_box_append(GTK_BOX(tabs.hidden_box.get()), child);
        return true;
      }
      GtkWidget* wrapper = wrap_page(child);
      {
        // Appending the first page also selects it. Without the guard that would be sent as a
        // selection made by the user.
        GuardScope guard(record->guard);
        AdwTabPage* page = adw_tab_view_append(tabs.tab_view.get(), wrapper);
        // Position 1 is the first tab and matches index 0 of the menu's lists. If the menu has not
        // delivered its ids yet, the page gets none.
        const std::size_t index = position - 1;
        if (index < tabs.id_list.size()) tabs.ids[wrapper] = tabs.id_list[index];
        adw_tab_page_set_title(page, title_for(tabs.title_list, index, child).c_str());
      }
      report_cell_sizes(wrapper, [node](int width, int height) { send_size(node, width, height); });
      break;
    }
    case NavContainerKind::Columns: {
      const auto slot = static_cast<std::size_t>(slot_of(child));
      gtk_widget_set_parent(child, record->columns.cells[slot].get());
      break;
    }
    case NavContainerKind::ViewStack: {
      NavStackParts& stack = record->stack;
      GtkWidget* wrapper = wrap_page(child);
      // The menu's page is kept out of sight here, and its stack entry is hidden below so that the
      // switcher shows no button for it.
      if (position == 0) gtk_widget_set_visible(wrapper, FALSE);
      {
        GuardScope guard(record->guard);
        AdwViewStackPage* page =
            adw_view_stack_add_named(stack.stack.get(), wrapper, stack_page_name(position).c_str());
        if (position == 0) {
          adw_view_stack_page_set_visible(page, FALSE);
        } else {
          const std::size_t index = position - 1;
          set_stack_page_labels(page, title_for(stack.titles, index, child),
                                stack_icon(stack.icons, index));
          GtkWidget* visible = adw_view_stack_get_visible_child(stack.stack.get());
          // Brings a real page to the front when the stack shows nothing or only the hidden menu
          // page. Pages attached later leave the current one alone.
          if (visible == nullptr || !gtk_widget_get_visible(visible))
            adw_view_stack_set_visible_child(stack.stack.get(), wrapper);
        }
      }
      // The menu's page gets no entry in the page list, so index 0 of that list is the first real
      // page.
      if (position == 0) return true;
      report_cell_sizes(wrapper, [node](int width, int height) { send_size(node, width, height); });
      break;
    }
    case NavContainerKind::NavigationView:
      // The navigation view takes over the whole attachment, so the common step below is skipped.
      navigation_view_attach(container, *record, child, node);
      return true;
  }
  // The entry holds its own reference to the child until it is detached.
  record->pages.push_back(NavPageEntry{GRef<GtkWidget>::retain(child), node, {}});
  return true;
}

bool nav_container_detach(GtkWidget* container, GtkWidget* child) {
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record) return false;
  GtkWidget* parent = gtk_widget_get_parent(child);
  // The menu in the hidden box never had a page entry, so it is dealt with before the search.
  if (record->kind == NavContainerKind::Tabs && parent == record->tabs.hidden_box.get()) {
    gtk_box_remove(GTK_BOX(parent), child);
    return true;
  }
  // The hidden stack page of the menu has no page list entry.
  if (record->kind == NavContainerKind::ViewStack && parent != nullptr && is_zun_cell(parent)) {
    if (GtkWidget* p0 = adw_view_stack_get_child_by_name(record->stack.stack.get(), "p0");
        p0 == parent) {
      // Removing the wrapper from the stack may drop its last reference, and the cell is still
      // needed to let go of the child.
      GRef<GtkWidget> wrapper = GRef<GtkWidget>::retain(parent);
      adw_view_stack_remove(record->stack.stack.get(), parent);
      cell_forget_child(wrapper.get(), child);
      return true;
    }
  }
  auto entry = std::find_if(record->pages.begin(), record->pages.end(),
                            [child](const NavPageEntry& e) { return e.child.get() == child; });
  // A child that is not listed counts as done; false is kept for a widget that is no container.
  if (entry == record->pages.end()) return true;
  // Kept until the child is out: the entry may hold the child's last reference.
  NavPageEntry taken = std::move(*entry);
  // The entry goes before any widget is touched, so size reports or handlers run by the removal no
  // longer meet this page.
  record->pages.erase(entry);
  if (record->kind == NavContainerKind::NavigationView) {
    navigation_view_detach(child);
    return true;
  }
  // The child is already out of its wrapper, so dropping the entry was all there was to do.
  if (parent == nullptr || !is_zun_cell(parent)) return true;
  GRef<GtkWidget> wrapper = GRef<GtkWidget>::retain(parent);
  switch (record->kind) {
    case NavContainerKind::Tabs: {
      AdwTabView* view = record->tabs.tab_view.get();
      AdwTabPage* page = adw_tab_view_get_page(view, parent);
      // With the guard up the close-page handler lets the default one confirm the close. Without
      // it the close would be refused and reported as the user's.
      GuardScope guard(record->guard);
      cell_forget_child(parent, child);
      if (page != nullptr) adw_tab_view_close_page(view, page);
      // The key is the wrapper itself, which may be destroyed once this function ends, so the
      // entry must not outlive it.
      record->tabs.ids.erase(parent);
      break;
    }
    case NavContainerKind::Columns:
      cell_forget_child(parent, child);
      break;
    case NavContainerKind::ViewStack:
      adw_view_stack_remove(record->stack.stack.get(), parent);
      cell_forget_child(parent, child);
      break;
    case NavContainerKind::NavigationView:
      break;  // above
  }
  return true;
}

void forget_nav_page(GtkWidget* page) {
  // Widgets that were never registered as page roots are turned away before any climbing.
  if (page == nullptr || !zun_spec::widget_table_contains(nav_page_group().roots, page)) return;
  for (GtkWidget* a = gtk_widget_get_parent(page); a != nullptr; a = gtk_widget_get_parent(a)) {
    // Stops at the nearest container. In nested navigation the outer ones hold an ancestor of this
    // page and are not concerned.
    if (nav_container(a)) {
      nav_container_detach(a, page);
      return;
    }
  }
  // A navigation view drops a popped page once it has slid out, with the child still inside:
  // the view still lists it.
  if (GRef<GtkWidget> view = navigation_view_listing(page)) nav_container_detach(view.get(), page);
}

void apply_nav_menu_labels(GtkWidget* start, const NavMenuLabels& labels) {
  // Climbs from the start widget itself to the nearest tabs or view stack. Columns and navigation
  // views are passed through, so a menu in the sidebar column of a container inside tabs labels
  // those tabs. A null start does nothing.
  for (GtkWidget* a = start; a != nullptr; a = gtk_widget_get_parent(a)) {
    std::shared_ptr<NavContainerRecord> record = nav_container(a);
    if (!record) continue;
    if (record->kind == NavContainerKind::Tabs) {
      apply_tab_labels(*record, labels);
      return;
    }
    if (record->kind == NavContainerKind::ViewStack) {
      apply_stack_labels(*record, labels);
      return;
    }
  }
}

// --- sizes ---

void report_page_sizes(GtkWidget* container, std::optional<PageSize> size) {
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record) return;
  GtkWidget* area = nullptr;
  switch (record->kind) {
    case NavContainerKind::Tabs:
      area = GTK_WIDGET(record->tabs.tab_view.get());
      break;
    case NavContainerKind::Columns:
      area = GTK_WIDGET(record->columns.outer.get());
      break;
    case NavContainerKind::ViewStack:
      area = GTK_WIDGET(record->stack.stack.get());
      break;
    case NavContainerKind::NavigationView:
      area = container;
      break;
  }
  int width = gtk_widget_get_width(area);
  int height = gtk_widget_get_height(area);
  // A size given by the caller counts only for a navigation view; the other kinds use the widget
  // measured above.
  if (size && record->kind == NavContainerKind::NavigationView) {
    width = zun::sat_cast<int>(size->first);
    height = zun::sat_cast<int>(size->second);
  }
  // Nothing is sent before the first allocation.
  if (width <= 0 || height <= 0) return;
  // Copied first: the framework may attach or detach pages while it lays them out.
  struct Size {
    std::uint64_t node;
    int width;
    int height;
  };
  std::vector<Size> sizes;
  for (const NavPageEntry& page : record->pages) {
    Size size{page.node, width, height};
    if (record->kind == NavContainerKind::Columns) {
      // Only the width differs between columns; all of them share the area's height.
      size.width = column_width(record->columns, slot_of(page.child.get()), width);
    } else if (record->kind == NavContainerKind::NavigationView) {
      // A later page's wrapper cell, once allocated, has the page's own size (under its header
      // bar); the first page fills the view.
      if (std::optional<std::pair<int, int>> own = navigation_page_size(page.child.get()))
        std::tie(size.width, size.height) = *own;
    }
    sizes.push_back(size);
  }
  for (const Size& size : sizes)
    send_size(size.node, size.width, size.height);
}

void queue_page_sizes(GtkWidget* container, std::optional<PageSize> size) {
  // Callers may pass no container; the weak reference in after_layout is only made for a real
  // widget.
  if (container == nullptr) return;
  after_layout(container, [size](GtkWidget* widget) { report_page_sizes(widget, size); });
}

// Returns a copy, so a caller may send events that attach or detach pages while it goes through
// the nodes. A container of another kind gives an empty list.
std::vector<std::uint64_t> column_page_nodes(GtkWidget* container, ColumnSlot slot) {
  std::vector<std::uint64_t> nodes;
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record || record->kind != NavContainerKind::Columns) return nodes;
  for (const NavPageEntry& page : record->pages) {
    if (slot_of(page.child.get()) == slot) nodes.push_back(page.node);
  }
  return nodes;
}

void on_column_cell_size(GtkWidget* container, ColumnSlot slot, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // All pages in a slot share its cell, so each one gets the same size.
  for (std::uint64_t node : column_page_nodes(container, slot))
    send_size(node, width, height);
}

// --- framework commands ---

void set_tab_bar_visible(GtkWidget* container, bool visible) {
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record || record->kind != NavContainerKind::Tabs) return;
  gtk_widget_set_visible(GTK_WIDGET(record->tabs.tab_bar.get()), visible);
}

void reorder_nav_pages(GtkWidget* container, const std::vector<std::uint64_t>& indexes) {
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record) return;
  std::vector<NavPageEntry> reordered;
  // The indexes refer to the old order: pages A, B, C with {2, 0, 1} become C, A, B. An index past
  // the end is skipped. The result replaces the list, so the indexes must name every page once.
  for (std::uint64_t index : indexes) {
    if (index < record->pages.size()) reordered.push_back(record->pages[index]);
  }
  // The old entries stay alive until the function returns, so their references hold while the tabs
  // move.
  std::vector<NavPageEntry> old = std::exchange(record->pages, reordered);
  if (record->kind != NavContainerKind::Tabs) return;
  AdwTabView* view = record->tabs.tab_view.get();
  GuardScope guard(record->guard);
  // After step k the tabs 0 to k are in their final places. From A, B, C to C, A, B, the first
  // step moves C to 0, and A and B are then already right. A tab is matched by the child inside
  // its wrapper, and the guard keeps these moves from being reported as drags.
  for (std::size_t k = 0; k < reordered.size(); ++k) {
    const int count = adw_tab_view_get_n_pages(view);
    for (int i = 0; i < count; ++i) {
      AdwTabPage* page = adw_tab_view_get_nth_page(view, i);
      if (gtk_widget_get_first_child(adw_tab_page_get_child(page)) != reordered[k].child.get())
        continue;
      adw_tab_view_reorder_page(view, page, static_cast<int>(std::min<std::size_t>(k, G_MAXINT)));
      break;
    }
  }
}

void apply_nav_command(GtkWidget* container, const zun_spec::NavUpdate& command) {
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record) return;
  using U = zun_spec::NavUpdate;
  if (const auto* select = std::get_if<U::SelectPage>(&command.change)) {
    if (record->kind == NavContainerKind::Tabs) {
      AdwTabView* view = record->tabs.tab_view.get();
      const int count = adw_tab_view_get_n_pages(view);
      // An index past the last tab is ignored, for example when the page has gone in the meantime.
      if (select->index >= static_cast<std::uint64_t>(std::max(count, 0))) return;
      GuardScope guard(record->guard);
      adw_tab_view_set_selected_page(
          view, adw_tab_view_get_nth_page(view, static_cast<int>(select->index)));
    } else if (record->kind == NavContainerKind::ViewStack) {
      // Adding 1 to this value would wrap to 0 and name "p0", the hidden menu page.
      if (select->index == UINT64_MAX) return;
      AdwViewStack* stack = record->stack.stack.get();
      GtkWidget* child =
          adw_view_stack_get_child_by_name(stack, stack_page_name(select->index + 1).c_str());
      if (child == nullptr) return;
      // Keeps the visible-child handler from sending this selection back to the framework.
      GuardScope guard(record->guard);
      adw_view_stack_set_visible_child(stack, child);
    }
  } else if (const auto* middle = std::get_if<U::MiddleShown>(&command.change)) {
    if (record->kind != NavContainerKind::Columns) return;
    NavColumnsParts& c = record->columns;
    c.middle_shown = middle->shown;
    GtkWidget* cell = c.cells[1].get();
    if (gtk_widget_get_visible(cell) != middle->shown) gtk_widget_set_visible(cell, middle->shown);
    // The cell is shown first and then given its remembered width; hiding leaves that width
    // untouched.
    if (middle->shown) set_divider(c, c.inner.get(), c.middle_width);
  } else if (const auto* order = std::get_if<U::PageOrder>(&command.change)) {
    reorder_nav_pages(container, order->indexes);
  } else if (std::holds_alternative<U::Pop>(command.change)) {
    navigation_view_pop(container, *record);
  } else if (const auto* blocked = std::get_if<U::PopBlocked>(&command.change)) {
    navigation_view_block_pop(*record, blocked->blocked);
  }
  // The other changes take no action.
}

bool toggle_sidebar(GtkWidget* container) {
  std::shared_ptr<NavContainerRecord> record = nav_container(container);
  if (!record || record->kind != NavContainerKind::Columns) return false;
  NavColumnsParts& c = record->columns;
  c.sidebar_hidden = !c.sidebar_hidden;
  // With the collapse cleared, only the user's flag decides. A sidebar shown in a narrow container
  // then stays until the width next crosses into narrow.
  c.sidebar_collapsed = false;
  apply_sidebar_visibility(c);
  queue_page_sizes(container);
  return true;
}

void update_nav(GtkWidget* container, const std::any& update) {
  // An update of another type matches neither cast and is ignored.
  if (const auto* tabs = std::any_cast<zun_spec::NavTabsUpdate>(&update)) {
    set_tab_bar_visible(container, tabs->tab_bar_shown);
  } else if (const auto* nav = std::any_cast<zun_spec::NavUpdate>(&update)) {
    apply_nav_command(container, *nav);
  }
}

// --- navigation menus ---

void update_nav_menu_items(GtkWidget* menu_widget, std::vector<zun_spec::NavMenuItem> items,
                           const std::optional<std::vector<std::uint64_t>>& changed_rows,
                           std::optional<std::uint64_t> selected) {
  std::shared_ptr<NavMenuRecord> menu = nav_menu(menu_widget);
  if (!menu) return;
  // Held for the whole update, because removing and adding rows can change the list box's
  // selection, which must not be taken for the user's.
  GuardScope updating(menu->updating);
  // Compared before the new items are moved in. Rows can only be updated in place if the indexes
  // still mean the same rows.
  const bool same_count = items.size() == menu->items.size();
  menu->items = std::move(items);
  if (changed_rows && same_count) {
    bool in_place = true;
    for (std::uint64_t row : *changed_rows) {
      if (!update_row_in_place(*menu, row)) {
        // Stopping halfway does no harm: the full rebuild below replaces the rows already updated.
        in_place = false;
        break;
      }
    }
    if (in_place) {
      // Headings belong to the items and may have changed even though the rows stayed. The rows
      // keep their selection on this path; the selected argument is used only after a rebuild.
      store_headings(*menu);
      return;
    }
  }
  GtkListBox* list = menu->list_box.get();
  // Done while the rows still exist, since the menus are attached to their contents.
  release_row_menus(GTK_WIDGET(list));
  while (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list)))
    gtk_list_box_remove(list, row);
  build_rows(*menu);
  set_selected_row(*menu, selected);
}

void select_nav_menu_row(GtkWidget* menu_widget, std::optional<std::uint64_t> index) {
  std::shared_ptr<NavMenuRecord> menu = nav_menu(menu_widget);
  if (!menu) return;
  GuardScope updating(menu->updating);
  set_selected_row(*menu, index);
}

void update_nav_menu(GtkWidget* menu_widget, const std::any& update) {
  const auto* u = std::any_cast<zun_spec::NavMenuUpdate>(&update);
  // Checked before anything is stored, so an unknown widget gets no entry in the label table.
  if (u == nullptr || !nav_menu(menu_widget)) return;
  using U = zun_spec::NavMenuUpdate;
  if (const auto* selection = std::get_if<U::Selection>(&u->change)) {
    select_nav_menu_row(menu_widget, selection->row);
    return;
  }
  const zun_spec::NavMenuProps* props = nullptr;
  std::optional<std::vector<std::uint64_t>> rows;
  if (const auto* items = std::get_if<U::Items>(&u->change)) {
    props = &items->menu;
  } else if (const auto* changed = std::get_if<U::ChangedRows>(&u->change)) {
    props = &changed->menu;
    rows = changed->rows;
  }
  // Left null by any change other than the two that carry a menu.
  if (props == nullptr) return;
  NavContainerGroup& group = nav_container_group();
  // New items do not bring the node along, so it is taken from the labels stored when the menu was
  // created.
  const std::uint64_t node =
      widget_table_get(group.menu_labels, menu_widget).value_or(NavMenuLabels{}).node;
  NavMenuLabels labels = labels_of(props->items, node);
  widget_table_insert(group.menu_labels, menu_widget, labels);
  update_nav_menu_items(menu_widget, props->items, rows, props->selected);
  // The menu's rows are renewed first, then the titles and icons of the surrounding tabs or stack.
  // The climb begins at the menu's parent; a menu that is not attached has none, and nothing is
  // relabelled.
  apply_nav_menu_labels(gtk_widget_get_parent(menu_widget), labels);
}

std::optional<std::size_t> nav_menu_item_count(GtkWidget* menu_widget) {
  std::shared_ptr<NavMenuRecord> menu = nav_menu(menu_widget);
  if (!menu) return std::nullopt;
  return menu->item_count;
}

void refresh_nav_menu_rows() {
  // The records are copied out of the table first, so the table is not being walked while the rows
  // are rebuilt.
  std::vector<std::shared_ptr<NavMenuRecord>> menus =
      zun_spec::widget_table_with(nav_container_group().menus, [](const auto& map) {
        std::vector<std::shared_ptr<NavMenuRecord>> all;
        for (const auto& [widget, menu] : map)
          all.push_back(menu);
        return all;
      });
  for (const std::shared_ptr<NavMenuRecord>& menu : menus) {
    GuardScope updating(menu->updating);
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
      // Only box rows can hold icons, which are made anew here; plain label rows have nothing to
      // refresh.
      if (has_row_box(menu->items[i])) update_row_in_place(*menu, i);
    }
  }
}

// --- the backend's entry point ---

bool GtkBackend::toggle_sidebar(const zun_core::Widget& widget) {
  // The namespace is needed: the bare name would find this method itself and not the free
  // function.
  return zun_toolkit_gtk::toggle_sidebar(gtk_widget_of(widget));
}

}  // namespace zun_toolkit_gtk
