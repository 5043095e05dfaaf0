// Capabilities, accessibility records, announcements, text direction, and the read-back of a
// widget's live state and presented frame.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zun/no_destructor.hpp>
#include <zun_core/tree.hpp>
#include <zun_toolkit_gtk/accessibility.hpp>
#include <zun_toolkit_gtk/animation.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/picker.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk {

namespace {

// --- capabilities ---

// Marks an entry answered at run time.
constexpr std::uint8_t kRunTime = 255;

// The support level of each capability, by number.
// clang-format off
constexpr std::array<std::uint8_t, zun_spec::kCapCount> kCapabilityLevels = {
    0, 0, 0, 1, 0, 1, 1, 1, 0, 0,                // 0 SearchField .. 9 DragExternalImport
    0, 0, 0, 0, 2, 2, 0, 2, 2, 0,                // 10 DragExternalExport .. 19 ListReorder
    1, 2, 2, 2, 0, 0, 2, 0, 0, 0,                // 20 NavReorder .. 29 TextRuns
    0, 2, 2, 0, 0, 0, 2, 2, 0, 2,                // 30 TextLinks .. 39 NavHeader
    0, 0, 0, 0, 0, 0, 1, 2, 2, 0,                // 40 Appearance .. 49 TextEditable
    1, 0, 2, 0, 1, 2, 2, 0, 0, 0,                // 50 TextSelectable .. 59 Inspector
    0, 0, 0, 0, kRunTime, 0, 0, 2, 0, 0,         // 60 Split .. 69 CanvasPdf
    0, 0, 2, 2, 2, 0, 2, 2, 2, 2,                // 70 WindowStates .. 79 RequestAttention
    0, 0, kRunTime, 2, 0, kRunTime, 1, 2, 0, 2,  // 80 FramelessWindow .. 89 DynamicShortcuts
    1, 2, 0, 0, 2, 2, 2, 2, 0, 0,                // 90 ListSections .. 99 ListReaderScroll
    0, 0, 0, 0, 0, 2, 2, 2, 2,                   // 100 DisclosureGroup .. 108 NavLargeTitle
};
// clang-format on

// The registered StatusItem hook, shared so that a call runs outside the lock.
struct StatusItemRegistry {
  std::mutex lock;
  // Null while no hook is registered. The pointee is const, so a hook is replaced as a whole and
  // never edited under a caller that still holds a copy.
  std::shared_ptr<const StatusItemHook> hook;
};
// Function-local static: the first call builds it, and the language lets only one thread do so.
// Both the registering side and the capability query go through here, so they share one lock.
StatusItemRegistry& status_item_registry() {
  static zun::NoDestructor<StatusItemRegistry> registry;
  return *registry;
}

std::uint8_t level_if(bool supported) {
  return supported ? kCapNative : zun_spec::kCapUnsupported;
}

// Both conditions are needed: an alpha channel in the visual shows nothing through unless the
// display is also composited. With no default display open the answer is false.
bool display_is_transparent_capable() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && gdk_display_is_composited(display) && gdk_display_is_rgba(display);
}

// --- inspection ---

// The content below the header bar of the window holding the widget, if any.
GtkWidget* frame_reference(GtkWidget* widget) {
  std::optional<compat::ToolbarView> view = compat::ToolbarView::nearest(widget);
  return view ? view->content() : nullptr;
}

// The rectangle's origin is the top left corner of the content below the header bar, not that of
// the window. It is empty for an unmapped widget, for one outside a toolbar view, and when GTK
// cannot relate the two widgets' coordinates.
std::optional<zun_geometry::Rect> bounds_in_content(GtkWidget* widget) {
  if (!gtk_widget_get_mapped(widget)) return std::nullopt;
  GtkWidget* reference = frame_reference(widget);
  if (reference == nullptr) return std::nullopt;
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, reference, &bounds)) return std::nullopt;
  return zun_geometry::Rect{bounds.origin.x, bounds.origin.y, bounds.size.width,
                            bounds.size.height};
}

// Under a mapped root GTK's own drawable test decides. Otherwise there is nothing on screen to
// ask, so the visibility flags are walked upwards, starting with the widget itself: one hidden
// ancestor gives Hidden, and a chain without any gives Unrooted, meaning that visibility is not
// known yet.
Showing showing_of(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (root != nullptr && gtk_widget_get_mapped(GTK_WIDGET(root)))
    return gtk_widget_is_drawable(widget) ? Showing::Shown : Showing::Hidden;
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    // The first flag is the widget's own setting; the second is its parent's choice, as when a
    // stack keeps a page that is not the current one from showing.
    if (!gtk_widget_get_visible(w) || !gtk_widget_get_child_visible(w)) return Showing::Hidden;
  }
  return Showing::Unrooted;
}

std::optional<std::string> label_text(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_LABEL(widget)) return std::nullopt;
  return std::string(gtk_label_get_text(GTK_LABEL(widget)));
}

// A button's text: its label child, or the first label in its box child.
std::optional<std::string> button_text(GtkButton* button) {
  GtkWidget* child = gtk_button_get_child(button);
  // A button without a child has no text, which is reported as absent and not as an empty string.
  if (child == nullptr) return std::nullopt;
  if (GTK_IS_LABEL(child)) return label_text(child);
  if (GTK_IS_BOX(child)) {
    // Only direct children of the box are looked at, in order, so with an icon followed by two
    // labels the first label is the answer. A label nested one container deeper is not found.
    for (GtkWidget* c = gtk_widget_get_first_child(child); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_LABEL(c)) return label_text(c);
    }
  }
  return std::nullopt;
}

ActiveState active_of(bool active) {
  return active ? ActiveState::Active : ActiveState::Inactive;
}

// Where the child was placed in its fixed layout: the recorded origin, else the layout's own
// position while its transform is a plain translation.
std::pair<double, double> fixed_position(GtkFixed* fixed, GtkWidget* child) {
  // The recorded origin goes first because the layout's transform may hold more than the
  // placement.
  if (std::optional<std::array<float, 2>> origin =
          zun_spec::widget_table_get(child_origins().origins, child))
    return {(*origin)[0], (*origin)[1]};
  GskTransform* transform = gtk_fixed_get_child_transform(fixed, child);
  // GSK orders its categories from general to simple, so "less than 2D translate" means scaling,
  // rotation or anything more complex. Such a transform has no plain position to read, and {0, 0}
  // is returned. A null transform counts as identity and passes on to the read below.
  if (gsk_transform_get_category(transform) < GSK_TRANSFORM_CATEGORY_2D_TRANSLATE) return {0, 0};
  double x = 0.0;
  double y = 0.0;
  gtk_fixed_get_child_position(fixed, child, &x, &y);
  return {x, y};
}

// GTK does not hand a direction down: a widget with none set uses the application's default and
// not its parent's. Every inner child of a composite widget therefore has to be set explicitly.
// Skipping a GtkFixed skips its whole subtree too.
void set_direction_below(GtkWidget* widget, GtkTextDirection direction) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_FIXED(child)) continue;  // a node of its own, with its own call
    gtk_widget_set_direction(child, direction);
    set_direction_below(child, direction);
  }
}

}  // namespace

// Registering an empty function removes the current hook, because a null pointer is then swapped
// in.
void register_status_item_hook(StatusItemHook hook) {
  std::shared_ptr<const StatusItemHook> held;
  if (hook) held = std::make_shared<const StatusItemHook>(std::move(hook));
  StatusItemRegistry& registry = status_item_registry();
  // The guard is declared after `held`, so it is destroyed first: the lock is released before the
  // previous hook, now in `held`, is dropped. Its destructor may thus run arbitrary code without
  // holding the lock.
  std::lock_guard guard(registry.lock);
  registry.hook.swap(held);
}

// Numbers past the table are unsupported, which keeps the index in range for any byte. The
// run-time marker never leaves this function: 82, for example, is the third entry of the row
// starting at 80, holds the marker, and is answered by the switch.
std::uint8_t capability_support(std::uint8_t capability) {
  if (capability >= kCapabilityLevels.size()) return zun_spec::kCapUnsupported;
  const std::uint8_t level = kCapabilityLevels[capability];
  if (level != kRunTime) return level;
  switch (static_cast<zun_spec::Cap>(capability)) {
    case zun_spec::Cap::Announce:
      return level_if(compat::can_announce());
    case zun_spec::Cap::TransparentWindow:
      return level_if(display_is_transparent_capable());
    case zun_spec::Cap::StatusItem: {
      std::shared_ptr<const StatusItemHook> hook;
      {
        StatusItemRegistry& registry = status_item_registry();
        std::lock_guard guard(registry.lock);
        // The copy keeps the hook alive even if another thread replaces it before the call. As the
        // inner scope ends first, the hook may itself register a new hook without deadlocking.
        hook = registry.hook;
      }
      return level_if(hook && (*hook)());
    }
    default:
      return zun_spec::kCapUnsupported;
  }
}

std::optional<GtkAccessibleRole> gtk_role_of(zun_spec::AccessibilityRole role) {
  using zun_spec::AccessibilityRole;
  switch (role) {
    case AccessibilityRole::None:
      // No role means "leave the widget's role alone"; apply_accessibility then skips the role
      // step altogether.
      return std::nullopt;
    case AccessibilityRole::Button:
      return GTK_ACCESSIBLE_ROLE_BUTTON;
    case AccessibilityRole::Toggle:
      return GTK_ACCESSIBLE_ROLE_SWITCH;
    case AccessibilityRole::Slider:
      return GTK_ACCESSIBLE_ROLE_SLIDER;
    case AccessibilityRole::TextInput:
      return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
    case AccessibilityRole::Heading:
      return GTK_ACCESSIBLE_ROLE_HEADING;
    case AccessibilityRole::Image:
      return GTK_ACCESSIBLE_ROLE_IMG;
    case AccessibilityRole::Meter:
      return GTK_ACCESSIBLE_ROLE_METER;
    case AccessibilityRole::Group:
      return GTK_ACCESSIBLE_ROLE_GROUP;
    case AccessibilityRole::Tree:
      return GTK_ACCESSIBLE_ROLE_TREE;
    case AccessibilityRole::TreeItem:
      return GTK_ACCESSIBLE_ROLE_TREE_ITEM;
    case AccessibilityRole::Tab:
      return GTK_ACCESSIBLE_ROLE_TAB;
    case AccessibilityRole::TabList:
      return GTK_ACCESSIBLE_ROLE_TAB_LIST;
  }
  return GTK_ACCESSIBLE_ROLE_SWITCH;
}

// Absent fields of the record are skipped, not reset, so what an earlier record set for them stays
// on the widget.
void apply_accessibility(GtkWidget* widget, const zun_spec::Accessibility& record) {
  if (widget == nullptr) return;
  // The widget name is also its CSS id, so style rules of the form #name match on this identifier.
  if (record.identifier) gtk_widget_set_name(widget, record.identifier->c_str());

  // Parallel arrays: properties[i] belongs to values[i], so both must be appended to together.
  std::vector<GtkAccessibleProperty> properties;
  std::vector<GValue> values;
  auto add_text = [&](GtkAccessibleProperty property, const std::optional<std::string>& text) {
    if (!text) return;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, text->c_str());
    properties.push_back(property);
    // This copies the GValue bit by bit, and the string it owns goes with it. The local is
    // deliberately not unset; the loop after the update frees each string exactly once.
    values.push_back(value);
  };
  add_text(GTK_ACCESSIBLE_PROPERTY_LABEL, record.label);
  add_text(GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, record.description);
  add_text(GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, record.value_text);
  if (record.role == zun_spec::AccessibilityRole::Heading) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_INT);
    // Heading levels start at 1, so an unset level of 0 is sent as 1, while 3 stays 3. The
    // property takes an integer, hence the G_TYPE_INT value.
    g_value_set_int(&value, record.heading_level == 0 ? 1 : record.heading_level);
    properties.push_back(GTK_ACCESSIBLE_PROPERTY_LEVEL);
    values.push_back(value);
  }

  // GTK takes a role only before the widget is rooted; a widget in a window keeps its own.
  if (std::optional<GtkAccessibleRole> role = gtk_role_of(record.role);
      role && gtk_widget_get_root(widget) == nullptr &&
      gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)) != *role) {
    g_object_set(widget, "accessible-role", *role, nullptr);
  }

  // All properties go to GTK in one call, and the values must stay initialized until it returns.
  // With nothing collected the call is skipped.
  if (!properties.empty()) {
    gtk_accessible_update_property_value(GTK_ACCESSIBLE(widget),
                                         static_cast<int>(properties.size()), properties.data(),
                                         values.data());
  }
  for (GValue& value : values)
    g_value_unset(&value);

  // Three-valued: unset leaves the state untouched, which differs from reporting "collapsed". The
  // -1 ends the variable argument list and must stay last.
  if (record.expanded != zun_spec::kTriUnset) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_EXPANDED,
                                static_cast<gboolean>(record.expanded == zun_spec::kTriTrue), -1);
  }
  if (record.selected != zun_spec::kTriUnset) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_SELECTED,
                                static_cast<gboolean>(record.selected == zun_spec::kTriTrue), -1);
  }
  if (record.hidden)
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

void announce(GtkWidget* container, std::string_view text, std::uint8_t priority) {
  if (container == nullptr) return;
  // GTK receives a C string, which would end at the first NUL, so a text containing one is dropped
  // whole instead of being announced in part.
  if (text.find('\0') != std::string_view::npos) return;
  if (!compat::can_announce()) return;
  // The framework's 0 and 1 are the toolkit's medium and high.
  const int toolkit_priority = priority >= 1 ? 2 : 1;
  // A string_view need not be NUL-terminated, hence the std::string copy; it lives until the end
  // of this statement. Priority 0 arrives as 1, and 1 or anything higher as 2.
  compat::announce(GTK_ACCESSIBLE(container), std::string(text).c_str(), toolkit_priority);
}

// Names are compared in full, not by prefix, so a new kind such as another "zun.nav_..." has to be
// listed itself. For a listed kind set_text_direction changes neither the widget nor its inner
// children.
bool keeps_own_direction(std::string_view kind) {
  static constexpr std::string_view kKinds[] = {
      "zun.nav",       "zun.list",       "zun.tree",           "zun.cover",
      "zun.split",     "zun.scroll",     "zun.nav_page",       "zun.list_cell",
      "zun.inspector", "zun.split_pane", "zun.inspector_pane",
  };
  for (std::string_view k : kKinds) {
    if (k == kind) return true;
  }
  return false;
}

void set_text_direction(GtkWidget* widget, std::string_view kind, std::uint8_t direction) {
  if (widget == nullptr || keeps_own_direction(kind)) return;
  // Only 1 means right to left; every other value is taken as left to right.
  const GtkTextDirection dir = direction == 1 ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  gtk_widget_set_direction(widget, dir);
  if (!GTK_IS_FIXED(widget)) set_direction_below(widget, dir);
}

// Sensitivity, showing and frame are read for every widget; after that one branch by widget class
// fills in text, value or active state. Fields that do not apply keep their defaults, as does the
// whole result for a null widget.
WidgetState native_state(GtkWidget* widget) {
  WidgetState state;
  if (widget == nullptr) return state;
  state.sensitive = gtk_widget_is_sensitive(widget);
  state.showing = showing_of(widget);
  state.frame = bounds_in_content(widget);

  // Two levels of optional: the outer one tells whether the widget is a native control at all, the
  // inner one whether that control has a value now. The early return keeps the class tests below
  // from reading such a widget a second time.
  if (std::optional<std::optional<std::string>> control = native_control_value(widget)) {
    state.is_control = true;
    state.control_value = std::move(*control);
    return state;
  }

  if (GTK_IS_LABEL(widget)) {
    state.text = label_text(widget);
  } else if (GTK_IS_BUTTON(widget)) {
    state.text = button_text(GTK_BUTTON(widget));
    // A toggle button is also a GtkButton, so it is told apart inside this branch. Any other
    // button is read from its CHECKED state flag and so always reports Active or Inactive.
    if (GTK_IS_TOGGLE_BUTTON(widget))
      state.active = active_of(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)));
    else
      state.active = active_of((gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_CHECKED) != 0);
  } else if (GTK_IS_SWITCH(widget)) {
    state.active = active_of(gtk_switch_get_active(GTK_SWITCH(widget)));
  } else if (GTK_IS_CHECK_BUTTON(widget)) {
    state.active = active_of(gtk_check_button_get_active(GTK_CHECK_BUTTON(widget)));
  } else if (GTK_IS_SCALE(widget)) {
    state.value = gtk_range_get_value(GTK_RANGE(widget));
  } else if (GTK_IS_PROGRESS_BAR(widget)) {
    state.value = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget));
  } else if (GTK_IS_ENTRY(widget)) {
    // A secure entry's text never leaves it.
    if (gtk_entry_get_visibility(GTK_ENTRY(widget)))
      state.text = std::string(gtk_editable_get_text(GTK_EDITABLE(widget)));
  } else {
    // Whatever none of the classes above claimed is tried as a text area.
    state.text = text_area_text(widget);
  }
  return state;
}

PresentationFrame presentation_frame(GtkWidget* widget) {
  PresentationFrame frame;
  if (widget == nullptr) return frame;
  frame.opacity = gtk_widget_get_opacity(widget);

  std::optional<WidgetAnimation> animation =
      zun_spec::widget_table_get(animation_table().records, widget);
  // An idle channel leaves frame_animation empty, so callers can tell "no animation" from one that
  // has not shown a size yet.
  if (animation && animation->frame.state != ChannelState::kIdle) {
    frame.frame_animation =
        FrameAnimationState{animation->frame.from, animation->frame.to, animation->last_frame};
  }
  frame.transform = zun_spec::widget_table_get(widget_transforms().transforms, widget);
  if (std::optional<SurfaceBackgroundColor> background = surface_background_color(widget))
    frame.background = background->rgba;

  if (gtk_widget_get_mapped(widget)) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    // A child of a GtkFixed is measured by its placement, since computed bounds would include the
    // transform applied to it, which is reported separately. With the fixed at (12, 40) in the
    // content and the child placed at (8, 10), the frame starts at (20, 50).
    if (parent != nullptr && GTK_IS_FIXED(parent)) {
      if (std::optional<zun_geometry::Rect> fixed = bounds_in_content(parent)) {
        const auto [x, y] = fixed_position(GTK_FIXED(parent), widget);
        double width = gtk_widget_get_width(widget);
        double height = gtk_widget_get_height(widget);
        // During an animation the size last shown replaces the allocated one: a child allocated
        // 100 by 30 but shown at 80 by 24 reports 80 by 24. The position is not affected.
        if (frame.frame_animation && frame.frame_animation->shown) {
          width = frame.frame_animation->shown->width;
          height = frame.frame_animation->shown->height;
        }
        frame.frame = zun_geometry::Rect{fixed->x + x, fixed->y + y, width, height};
      }
    } else {
      frame.frame = bounds_in_content(widget);
    }
  }
  return frame;
}

// --- the backend's operations of this module ---

std::uint8_t GtkBackend::capability_support(std::uint8_t capability) {
  // The namespace qualification is required: the unqualified name would find this member and call
  // itself without end. The other wrappers here need it as well, since their members hide the free
  // functions.
  return zun_toolkit_gtk::capability_support(capability);
}

void GtkBackend::apply_accessibility(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                                     const zun_spec::Accessibility& record) {
  zun_toolkit_gtk::apply_accessibility(gtk_widget_of(widget), record);
}

void GtkBackend::announce(std::string_view text, std::uint8_t priority) {
  // The announcement is made through the content root. While that is null, the free function
  // returns without doing anything.
  zun_toolkit_gtk::announce(content_root.get(), text, priority);
}

void GtkBackend::set_text_direction(const zun_core::Widget& widget, std::string_view kind,
                                    std::uint8_t direction) {
  zun_toolkit_gtk::set_text_direction(gtk_widget_of(widget), kind, direction);
}

std::optional<zun_core::tree::NativeState> GtkBackend::native_state(
    const zun_core::Widget& widget) {
  GtkWidget* native = gtk_widget_of(widget);
  // No native widget gives no state at all, unlike a widget whose fields happen to be empty.
  if (native == nullptr) return std::nullopt;
  const WidgetState read = zun_toolkit_gtk::native_state(native);
  zun_core::tree::NativeState state;
  state.enabled = read.sensitive;
  // Unrooted leaves `visible` unset, so that "not known yet" is not mistaken for hidden. `checked`
  // is likewise left unset for widgets without two states.
  if (read.showing != Showing::Unrooted) state.visible = read.showing == Showing::Shown;
  if (read.active != ActiveState::NotTwoState) state.checked = read.active == ActiveState::Active;
  state.number = read.value;
  // A control without a current value gives no text; there is no falling back to the other field.
  state.text = read.is_control ? read.control_value : read.text;
  // These bounds are in content coordinates, whereas the bounds in visual_state are relative to
  // the widget's parent.
  state.bounds = read.frame;
  return state;
}

zun_core::tree::VisualState GtkBackend::visual_state(const zun_core::Widget& widget) {
  GtkWidget* native = gtk_widget_of(widget);
  zun_core::tree::VisualState state;
  if (native == nullptr) return state;
  const PresentationFrame presented = presentation_frame(native);
  state.opacity = presented.opacity;
  state.frame = presented.frame;
  state.background = presented.background;
  // The widget's own bounds: in its parent where it has one.
  state.bounds = zun_geometry::Rect{0.0, 0.0, static_cast<double>(gtk_widget_get_width(native)),
                                    static_cast<double>(gtk_widget_get_height(native))};
  graphene_rect_t bounds;
  if (GtkWidget* parent = gtk_widget_get_parent(native);
      parent != nullptr && gtk_widget_compute_bounds(native, parent, &bounds)) {
    // Replaces the fallback at (0, 0) only when GTK could compute the bounds; `bounds` holds
    // nothing usable otherwise. A widget without a parent keeps the fallback with its own width
    // and height.
    state.bounds =
        zun_geometry::Rect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
  }
  if (presented.transform)
    state.translation =
        std::pair{presented.transform->translate_x, presented.transform->translate_y};
  return state;
}

}  // namespace zun_toolkit_gtk
