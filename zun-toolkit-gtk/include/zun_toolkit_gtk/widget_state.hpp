#pragma once

// The GTK backend's per-widget state: everything it must remember about a native widget lives in
// WidgetTables (zun_spec/widget_table.hpp), one per kind of state, grouped into per-thread
// records. A record creates all its tables, in member order, on the thread's first use of any of
// them; that order is the order in which a discarded widget leaves the tables of one record.
//
// Entries are tied to the widget's life: the first entry a widget gains in any table attaches a
// marker (object data) to it that runs the widget-removed hooks when the widget is finalised, so
// a new widget at a reused address never inherits stale state. The shell still discards widgets
// explicitly through zun_spec::run_widget_removed_hooks; the marker is the net under it. Never
// drop a widget's last reference inside a widget_table_with or widget_table_with_mut closure.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun/unique_function.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

using zun_core::tree::NodeId;
using zun_spec::NoValue;
using zun_spec::WidgetTable;

// A shared boolean cell: raised while the backend changes a widget itself, so that the widget's
// own signal handlers (which hold a share) report nothing and touch no table.
using SharedFlag = std::shared_ptr<bool>;

// A colour setting as the backend stores it: the kind byte of the framework colour (0 literal,
// 1 light/dark pair, 2 theme role; 255 none) and the colour's components. Only kinds 1 and 2
// follow the theme.
struct ColorSetting {
  static constexpr std::uint8_t kNone = 255;
  std::uint8_t kind = kNone;
  std::array<double, 8> data{};
};

// How a button looks: its label, its tint (none, a theme role, or a named tint), an
// optional colour setting and a style byte.
struct ButtonLook {
  std::string label;
  std::variant<std::monostate, std::uint8_t, std::string> tint;
  ColorSetting color;
  std::uint8_t style = 0;
};

// The icon part of a button's content, filled by the button content code.
struct ButtonIconPart {
  std::array<std::uintptr_t, 4> words{};
};

// A widget whose colour is recomputed on a theme change. A colour kind other than
// 0 to 2 follows the tint of the widget's button look.
struct ColorBinding {
  WeakRef<GtkWidget> widget;
  ColorSetting color;
  std::uintptr_t word = 0;
};

// Per-widget data that depends on the display scale.
struct ScaleData {
  std::vector<std::uintptr_t> words;
  std::vector<std::vector<std::uint8_t>> allocations;
};

// A "zun.image" node shown by a GtkPicture.
struct ImageContent {
  std::variant<std::string, std::shared_ptr<const std::string>, std::string_view> source;
  ColorSetting tint;
  std::uintptr_t placement = 0;
  WeakRef<GtkPicture> picture;
  std::uint8_t follow_theme = 0;  // with no tint, 1 follows the theme's foreground colour
};

// One stop of a gradient background.
struct GradientStop {
  ColorSetting color;
  double position = 0.0;
};

// The applied style record of a surface: outline and shadow parts (kind 255: none), a further
// word, the background (255 none; 0 to 2 a colour; 3 linear, 4 radial, 5 conic gradient) and two
// flag bytes.
struct SurfaceLook {
  ColorSetting outline;
  ColorSetting shadow;
  std::uintptr_t word = 0;
  std::uint8_t background_kind = 255;
  ColorSetting background_color;
  std::vector<GradientStop> stops;
  std::array<double, 4> geometry{};
  std::uintptr_t background_word = 0;
  std::array<std::uint8_t, 2> flags{};
};

// The applied surface style and the widget's own CSS provider.
struct SurfaceStyle {
  double width = 0.0;  // the size the provider's CSS was last made for
  double height = 0.0;
  GRef<GtkCssProvider> provider;  // registered for the default display
  WeakRef<GtkWidget> widget;
  SurfaceLook style;
  bool self_drawn = false;  // the backend's fixed-layout class paints outline and clip itself
};

// An input kind installed on a widget, with its handler.
struct InstalledInput {
  std::uint8_t kind = 0;
  std::uintptr_t handler = 0;
};

// A widget's input-state record: its first gesture and the installed input kinds.
struct InputState {
  WeakRef<GtkGesture> first_gesture;
  std::vector<InstalledInput> kinds;
};

// Where a child sits in a two-holder container.
struct ChildSlot {
  std::uint64_t node = 0;
  std::uint8_t slot = 0;
  friend bool operator==(const ChildSlot&, const ChildSlot&) = default;
};

// A two-holder container: its two child holders and its children.
struct HolderContainer {
  std::array<GRef<GtkWidget>, 2> holders;
  std::vector<GRef<GtkWidget>> children;
};

// A shared callable with its companion word.
struct SharedCallable {
  zun::SharedFn<void()> call;
  std::uintptr_t word = 0;
};

// The backend's main per-thread record: eighteen tables, in the order a discarded widget leaves
// them.
struct BackendWidgetState {
  BackendWidgetState();

  WidgetTable<ButtonLook> button_looks;
  WidgetTable<ButtonIconPart> button_icons;
  WidgetTable<ColorBinding> color_bindings;
  WidgetTable<bool> focus_set_up;
  WidgetTable<ScaleData> scale_data;
  WidgetTable<ImageContent> image_contents;
  WidgetTable<bool> overflow_visible;
  WidgetTable<SurfaceStyle> surface_styles;  // removal handler: remove_surface_provider
  WidgetTable<std::shared_ptr<InputState>> input_states;
  WidgetTable<ChildSlot> first_child_slots;
  WidgetTable<std::shared_ptr<HolderContainer>> holder_containers;
  WidgetTable<ChildSlot> second_child_slots;
  WidgetTable<SharedCallable> context_menus;
  WidgetTable<NodeId> drag_nodes;
  WidgetTable<NodeId> fixed_layout_nodes;  // the node of a widget built on a GtkFixed
  WidgetTable<NoValue> widget_set;
  WidgetTable<NoValue> special_key_widgets;
  WidgetTable<SharedCallable> deferred_calls;
};

// Scrolled windows whose glides count for any_glide_visible, each with a weak reference to
// itself (the key alone may be a dead address).
struct ScrollContainers {
  WidgetTable<WeakRef<GtkWidget>> containers = zun_spec::widget_table_new<WeakRef<GtkWidget>>();
};

// "zun.progress" widgets shown as a circle, with their side length.
struct CircularProgress {
  WidgetTable<double> sides = zun_spec::widget_table_new<double>();
};

// Widgets given a legacy event controller with an "event" handler.
struct EventControllerWidgets {
  WidgetTable<NoValue> widgets = zun_spec::widget_table_new<NoValue>();
};

// Each scrolled window's current glide ticket; tickets come from a counter that only grows.
struct GlideTickets {
  WidgetTable<std::uint64_t> tickets = zun_spec::widget_table_new<std::uint64_t>();
  std::uint64_t last_ticket = 0;
};

// The signal closures' shared input records, filled by the input code.
struct InputRecord;
struct InputRecords {
  WidgetTable<std::shared_ptr<InputRecord>> records =
      zun_spec::widget_table_new<std::shared_ptr<InputRecord>>();
};

// A "zun.picker" control: its option buttons (toggle or check, grouped) or its drop-down, and
// the suppress cell its option handlers share. At most one of the three kinds is present.
struct PickerControl {
  std::vector<GRef<GtkToggleButton>> toggles;
  std::vector<GRef<GtkCheckButton>> checks;
  SharedFlag suppress;
  GRef<GtkDropDown> drop_down;
};

struct PickerGroup {
  WidgetTable<PickerControl> controls = zun_spec::widget_table_new<PickerControl>();
  WidgetTable<NodeId> nodes = zun_spec::widget_table_new<NodeId>();  // selection events go here
};

// A window's toolbar items in its header bar: the two boxes packed at its start and end, the
// widget made for each item id, and the suppress cell the item widgets share.
struct HeaderBarItems {
  GRef<AdwHeaderBar> header_bar;
  GRef<GtkBox> start_box;
  GRef<GtkBox> end_box;
  std::unordered_map<std::string, GRef<GtkWidget>> widgets;
  SharedFlag suppress;
};

struct HeaderBarGroup {
  HeaderBarGroup();
  WidgetTable<HeaderBarItems> items;            // header_bar_release; keyed by window
  WidgetTable<GRef<AdwHeaderBar>> header_bars;  // keyed by window
};

// A "zun.text_area" control: its view and buffer, the cells its handlers read, and what its
// height depends on.
struct TextAreaControl {
  GRef<GtkTextView> view;
  GRef<GtkTextBuffer> buffer;
  SharedFlag suppress;
  SharedFlag selectable;
  double line_height = 0.0;
  GRef<GMenuModel> stashed_menu;
  std::uint32_t min_lines = 0;
  std::uint32_t max_lines = 0;  // 0: no maximum
};

struct TextAreaGroup {
  WidgetTable<TextAreaControl> controls = zun_spec::widget_table_new<TextAreaControl>();
};

// Menus on widgets: the popover of each widget's static context menu, the widgets that carry the
// context-menu press gestures, the row-menu popovers of each sidebar list (keyed by its list box)
// and the menu provider of each popup button.
struct MenuGroup {
  MenuGroup();
  WidgetTable<GRef<GtkWidget>> context_popovers;  // release_context_popover
  WidgetTable<NoValue> context_gestures;
  WidgetTable<std::vector<GRef<GtkWidget>>> row_popovers;  // release_row_popovers
  WidgetTable<std::shared_ptr<zun_core::tree::MenuProvider>> button_menus;
};

// Whether Escape on the main window dismisses a shown cover (shown-cover list, backend_state.hpp).
struct CoverGroup {
  WidgetTable<bool> escape_dismiss = zun_spec::widget_table_new<bool>();
};

// Makes every widget that gains a table entry carry the finalisation marker (process-wide, once).
// The group accessors below call it; the shell also calls it at start-up.
void install_widget_lifetime_marker();

// The thread's groups, created on first use. Use after the thread's storage was torn down is a
// panic.
BackendWidgetState& backend_widget_state();
ScrollContainers& scroll_containers();
CircularProgress& circular_progress();
EventControllerWidgets& event_controller_widgets();
GlideTickets& glide_tickets();
InputRecords& input_records();
PickerGroup& picker_group();
HeaderBarGroup& header_bar_group();
TextAreaGroup& text_area_group();
CoverGroup& cover_group();
MenuGroup& menu_group();

// Removal handler of the surface-style table: takes the widget's provider off the default
// display, then drops the entry.
void remove_surface_provider(SurfaceStyle style);

// Removal handler of the header-bar item table: takes the start box, then the end box, out of
// the header bar, then drops the entry. It is skipped when the window itself is finalised (its
// header bar is gone with it by then); the entry is dropped all the same.
void header_bar_release(HeaderBarItems items);

// Removal handlers of the menu tables: unparent the popovers, then drop them. When the widget is
// finalised they are skipped: its popovers were unparented as it was destroyed.
void release_context_popover(GRef<GtkWidget> popover);
void release_row_popovers(std::vector<GRef<GtkWidget>> popovers);

// Records a scrolled window in the scroll-container table.
void register_scroll_container(GtkWidget* scrolled_window);

// True when some recorded scrolled window has a glide ticket and is alive and mapped: a glide in
// a hidden tab does not keep the UI from settling.
bool any_glide_visible();

}  // namespace zun_toolkit_gtk
