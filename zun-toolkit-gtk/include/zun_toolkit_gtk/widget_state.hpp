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
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/list.hpp>
#include <zun_core/node_transform.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_geometry/color.hpp>
#include <zun_spec/paint.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/theme.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/gesture_logic.hpp>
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
  // Literal: red, green, blue, alpha. Pair: the light colour's four, then the dark one's. Role:
  // the role number, then the alpha override (NaN for none).
  std::array<double, 8> data{};

  static ColorSetting of(const zun_spec::theme::Color& color);
  // The framework colour stored; none for kNone and unknown kinds.
  std::optional<zun_spec::theme::Color> color() const;
};

// How a button looks: its style (remembered for the appearance refresh) and the colour its icon
// is drawn in.
struct ButtonLook {
  zun_spec::ButtonStyle style;
  zun_geometry::Rgba content_color{};
};

// A button's icon content, remembered so that it can be rebuilt (in a new content colour, or
// after a theme change): the label, the icon and whether the icon is shown alone.
struct ButtonIconPart {
  std::string label;
  std::optional<std::string> icon;
  bool icon_only = false;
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

// A "zun.image" node shown by a GtkPicture: what it shows and how it is coloured, so that it can
// be shown again after a change of its source or of the theme.
struct ImageContent {
  std::string source;
  std::optional<zun_spec::theme::Color> tint;
  zun_spec::ImageTintMode tint_mode = zun_spec::ImageTintMode::Original;
  WeakRef<GtkPicture> picture;
};

// A styled widget's surface entry: the applied style and the widget's own CSS provider.
struct SurfaceEntry {
  double width = 0.0;  // the size the provider's CSS was last made for
  double height = 0.0;
  GRef<GtkCssProvider> provider;  // registered for the default display
  WeakRef<GtkWidget> widget;
  zun_spec::SurfaceStyle style;
  bool self_drawn = false;  // the backend's fixed-layout class paints outline and clip itself
};

// An input kind installed on a widget, with the node its events go to.
struct InstalledInput {
  std::uint8_t kind = 0;
  std::uint64_t node = 0;
};

// A widget's input-state record: the installed input kinds (one entry per kind), its first
// gesture (later gestures are grouped with it), which shared gestures exist, and the gesture
// bookkeeping of its closures (gesture_logic.hpp). Shared by the widget's closures; changed only
// between calls out, never across a dispatch.
struct InputState {
  WeakRef<GtkGesture> first_gesture;
  std::vector<InstalledInput> kinds;
  bool click_installed = false;  // the click gesture of taps and double taps
  bool press_installed = false;  // the drag gesture of the press highlight and raw pointers
  input::TapState tap;
  guint tap_timer = 0;  // the pending single tap's timeout source; 0 for none
  input::PressState press;
  input::PanState pan;
  WeakRef<GtkGesture> swipe;  // the pan's velocity source
  std::vector<input::TrackedPointer> pointers;
};

// Where a child sits in a two-place container (a split or an inspector): its node and its
// place (0 or 1).
struct ChildSlot {
  std::uint64_t node = 0;
  std::uint8_t slot = 0;
  friend bool operator==(const ChildSlot&, const ChildSlot&) = default;
};

// A child attached to a place of a two-place container.
struct PaneChild {
  std::uint64_t node = 0;
  std::uint8_t slot = 0;
  GRef<GtkWidget> widget;
};

// A "zun.split": its GtkPaned between two place cells (0 start, 1 end), the divider's fraction
// of the length (0 to 1) and the least extent of each place. The divider is placed at the
// fraction once the paned has a length (position_applied); while the backend moves it itself
// (programmatic) its position is not reported. last_ratio is the ratio last reported.
struct SplitRecord {
  GRef<GtkPaned> paned;
  std::array<GRef<GtkWidget>, 2> places;
  std::uint64_t node = 0;
  double fraction = 0.5;
  double min_size = 80.0;
  bool position_applied = false;
  bool programmatic = false;
  double last_ratio = -1.0;
  std::vector<PaneChild> children;
};

// A "zun.inspector": the container whose size is the available area, its GtkPaned between the
// main place (0) and the inspector place (1), the inspector's width, whether the inspector sits
// at the end (from_end) and whether it is shown. The position is placed from the width once the
// paned has a length (position_applied).
struct InspectorRecord {
  WeakRef<GtkWidget> container;
  GRef<GtkPaned> paned;
  std::array<GRef<GtkWidget>, 2> places;
  double width = 280.0;
  bool from_end = true;
  bool shown = false;
  bool position_applied = false;
  bool programmatic = false;
  bool report_pending = false;  // a report of the children's sizes waits for the main loop
  std::vector<PaneChild> children;
};

// A shared callable with its companion word.
struct SharedCallable {
  zun::SharedFn<void()> call;
  std::uintptr_t word = 0;
};

// The backend's main per-thread record: nineteen tables, in the order a discarded widget leaves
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
  WidgetTable<SurfaceEntry> surface_styles;  // removal handler: remove_surface_provider
  WidgetTable<std::shared_ptr<InputState>> input_states;
  WidgetTable<ChildSlot> split_pane_slots;  // a split pane's widget -> its node and place
  WidgetTable<std::shared_ptr<SplitRecord>> split_records;
  WidgetTable<std::shared_ptr<InspectorRecord>> inspector_records;
  WidgetTable<ChildSlot> inspector_pane_slots;  // an inspector pane's widget -> its node and place
  WidgetTable<std::shared_ptr<zun_core::tree::MenuProvider>> context_menus;  // press handlers
  WidgetTable<NodeId> drag_nodes;
  WidgetTable<NodeId> fixed_layout_nodes;  // the node of a widget built on a GtkFixed (covers)
  WidgetTable<NoValue> widget_set;
  WidgetTable<NoValue> special_key_widgets;
  WidgetTable<SharedCallable> deferred_calls;
};

// Scrolled windows whose glides count for any_glide_visible, each with a weak reference to
// itself (the key alone may be a dead address).
struct ScrollContainers {
  WidgetTable<WeakRef<GtkWidget>> containers = zun_spec::widget_table_new<WeakRef<GtkWidget>>();
};

// "zun.progress" widgets shown as a spinner, with their side length.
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
  // Scrolled windows whose glides end on the user's presses, scrolls and touches.
  WidgetTable<NoValue> input_watched = zun_spec::widget_table_new<NoValue>();
  std::uint64_t last_ticket = 0;
};

// What the hover and rotate closures of a widget share: the last pointer position (hover's
// "leave" carries it) and the last angle change.
struct InputRecord {
  double x = 0.0;
  double y = 0.0;
  double angle_delta = 0.0;
};
// The signal closures' shared input records, filled by the input code.
struct InputRecords {
  WidgetTable<std::shared_ptr<InputRecord>> records =
      zun_spec::widget_table_new<std::shared_ptr<InputRecord>>();
};

// A "zun.picker" control: its option buttons (toggle or check, grouped) or its drop-down, and
// the suppress cell its option handlers share. At most one of the three kinds is present. The
// drop-down is the picker's own widget, so the entry holds it weakly: a strong reference under
// its own key would keep it alive for good.
struct PickerControl {
  std::vector<GRef<GtkToggleButton>> toggles;
  std::vector<GRef<GtkCheckButton>> checks;
  SharedFlag suppress;
  WeakRef<GtkDropDown> drop_down;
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
  // The font classes installed on this thread, each with the provider that styles it (none when
  // there was no display to install it on).
  std::unordered_map<std::string, GRef<GtkCssProvider>> font_classes;
};

// The pages of navigation containers: each "zun.nav_page" root widget's node, title and column.
struct NavPageGroup {
  WidgetTable<NodeId> roots = zun_spec::widget_table_new<NodeId>();
  WidgetTable<std::string> titles = zun_spec::widget_table_new<std::string>();
  WidgetTable<zun_spec::ColumnSlot> column_slots =
      zun_spec::widget_table_new<zun_spec::ColumnSlot>();
  // The navigation wrapper table: each later page of a navigation view (its "zun.nav_page" root)
  // -> the cell that wraps it under its page's header bar. The first page has none.
  WidgetTable<WeakRef<GtkWidget>> wrappers = zun_spec::widget_table_new<WeakRef<GtkWidget>>();
};

// The kinds of "zun.nav" container.
enum class NavContainerKind : std::uint8_t {
  Tabs = 0,
  Columns = 1,
  ViewStack = 2,
  NavigationView = 3
};

// One page of a navigation container: the page's widget (a "zun.nav_page" root), its node and,
// in a navigation view, its page object.
struct NavPageEntry {
  GRef<GtkWidget> child;
  std::uint64_t node = 0;
  GRef<GObject> page;
};

// A tabs container: its tab bar over its tab view, the hidden box that takes the navigation menu,
// each tab's wrapper cell with its page's id, the navigation menu whose items the tabs show (0
// until its labels arrive) and those items' ids and titles.
struct NavTabsParts {
  GRef<AdwTabBar> tab_bar;
  GRef<AdwTabView> tab_view;
  GRef<GtkWidget> hidden_box;
  std::unordered_map<GtkWidget*, std::string> ids;
  std::shared_ptr<std::uint64_t> selection_target = std::make_shared<std::uint64_t>(0);
  std::vector<std::string> id_list;
  std::vector<std::string> title_list;
};

// A view stack: the stack, the navigation menu whose items title its pages (0 until its labels
// arrive), and those titles and icons.
struct NavStackParts {
  GRef<AdwViewStack> stack;
  std::shared_ptr<std::uint64_t> selection_target = std::make_shared<std::uint64_t>(0);
  std::vector<std::string> titles;
  std::vector<std::optional<std::string>> icons;
};

// Three columns: the outer paned (sidebar | inner paned), the inner paned (middle | content), the
// column cells (indexed by ColumnSlot), the widths the side columns take, whether the user hid
// the sidebar, whether it is collapsed because the container became too narrow (narrow: the
// container's width is below the columns' minimums), and whether the middle column shows. While the
// backend moves a divider itself (programmatic) the position handlers leave it alone.
struct NavColumnsParts {
  GRef<GtkPaned> outer;
  GRef<GtkPaned> inner;
  std::array<GRef<GtkWidget>, 3> cells;
  int sidebar_width = 240;
  int middle_width = 0;
  int middle_min = 0;  // the middle column's least width
  bool sidebar_hidden = false;
  bool sidebar_collapsed = false;
  bool narrow = false;
  bool middle_shown = false;
  bool programmatic = false;
};

// A navigation view: the view itself (the container widget; weak, the registry is keyed by it)
// and the "zun.nav" node its back reports go to.
struct NavViewParts {
  WeakRef<GtkWidget> view;
  std::uint64_t node = 0;
};

// A "zun.nav" container's entry in the navigation container registry: its kind with the parts of
// that kind, its pages in order, and the guard raised while the backend itself appends, closes,
// selects, reorders, pushes or pops pages (its signal handlers send nothing then).
struct NavContainerRecord {
  NavContainerKind kind = NavContainerKind::Columns;
  NavTabsParts tabs;
  NavStackParts stack;
  NavColumnsParts columns;
  NavViewParts navigation;
  std::vector<NavPageEntry> pages;
  SharedFlag guard = std::make_shared<bool>(false);
};

// What a navigation menu gives its container: its items' ids, titles and icons, and its node.
struct NavMenuLabels {
  std::vector<std::string> ids;
  std::vector<std::string> titles;
  std::vector<std::optional<std::string>> icons;
  std::uint64_t node = 0;
};

// A "zun.nav_menu" list box and the items its rows show; the headings its header function reads;
// the flag raised while the backend changes rows or the selection itself, and the row last
// selected.
struct NavMenuRecord {
  GRef<GtkListBox> list_box;
  std::vector<zun_spec::NavMenuItem> items;
  std::size_t item_count = 0;
  std::shared_ptr<std::vector<std::optional<std::string>>> headings =
      std::make_shared<std::vector<std::optional<std::string>>>();
  SharedFlag updating = std::make_shared<bool>(false);
  std::shared_ptr<std::optional<int>> selection = std::make_shared<std::optional<int>>();
};

// The navigation containers and menus, keyed by the widget the node was built as.
struct NavContainerGroup {
  NavContainerGroup();
  WidgetTable<std::shared_ptr<NavContainerRecord>> containers;
  WidgetTable<NavMenuLabels> menu_labels;
  WidgetTable<std::shared_ptr<NavMenuRecord>> menus;  // release_nav_menu
};

// What a "zun.label" shows: its text, its styled runs, its layout and colour record and its text
// style, with a weak reference back to the label (for refreshes over the whole table).
struct LabelTextRecord {
  std::string text;
  std::vector<zun_spec::text::TextRun> runs;
  zun_spec::LabelRecord record;
  zun_spec::LabelUpdate::Style style{6};  // the body style until the text style is given
  WeakRef<GtkLabel> label;
};

// A selectable label's selection as last reported (none yet: both -1).
struct LabelSelection {
  std::int64_t start = -1;
  std::int64_t end = -1;
};

// A label whose selection is watched: its node and its shared selection record.
struct SelectableLabel {
  std::uint64_t node = 0;
  std::shared_ptr<LabelSelection> selection;
};

struct LabelGroup {
  WidgetTable<LabelTextRecord> records = zun_spec::widget_table_new<LabelTextRecord>();
  WidgetTable<SelectableLabel> selectable = zun_spec::widget_table_new<SelectableLabel>();
};

// The content of every "zun.list_item" row box, for later updates of one field.
struct ListItemRows {
  WidgetTable<zun_spec::ListItemProps> records =
      zun_spec::widget_table_new<zun_spec::ListItemProps>();
};

struct ListState;

// Where the pinned header's two overlay children go: the backdrop and the pinned cell, each an
// integer rectangle of the same y and height.
struct PinnedLayout {
  GdkRectangle backdrop{};
  GdkRectangle cell{};
};

// A flat list's pinned section header: the overlay over the list's scrolled window, the list view,
// the backdrop behind the header and the pinned cell that shows a copy of the current section
// header row; the list (whose row source binds the copy); which row the pinned cell shows and
// which row a bind was asked for; the cached section-header search (top row -> its header, none
// for no header above) and the layout computed for the backdrop, which the pinned cell then takes.
struct PinnedHeaderRecord {
  WeakRef<GtkOverlay> overlay;
  WeakRef<GtkListView> list_view;
  WeakRef<GtkWidget> backdrop;
  WeakRef<GtkWidget> pinned_cell;
  std::weak_ptr<ListState> list;
  std::optional<std::uint64_t> bound_row;      // none: the pinned cell is unbound
  std::optional<std::uint64_t> requested_row;  // a bind waits in an idle callback
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> header_search;
  std::optional<PinnedLayout> layout;
};

// A "zun.list" widget's state, shared between its closures and the idle callbacks that apply the
// framework's changes (lists.hpp).
struct ListState {
  // The list view's selection (none when the list is not selectable), the position last selected
  // (GTK_INVALID_LIST_POSITION for none), raised while the backend selects itself (the selection's
  // own report stays silent), and whether a selection the framework asked for waits to be applied.
  GRef<GtkSingleSelection> selection;
  std::uint32_t selected = GTK_INVALID_LIST_POSITION;
  SharedFlag syncing = std::make_shared<bool>(false);
  bool selection_pending = false;
  // Row changes waiting for the one idle splice; a reload replaces every delta.
  zun::GuardedCell<std::vector<zun_core::tree::RowDelta>> pending_deltas;
  bool reload = false;
  bool scheduled = false;
  std::uint64_t generation = 0;  // counts the changes applied
  std::uint64_t binds = 0;       // counts the rows bound and unbound
  // The visible rows are to be reported again (set by every change and every scroll), the paints
  // that found nothing to report since, and the generation the last paint showed.
  bool report_due = false;
  std::uint32_t report_retries = 0;
  std::uint64_t painted_generation = 0;
  // Every row is row_height tall (an exact height without pinned headers); else row_height is the
  // estimate, 44.
  bool exact_rows = false;
  double row_height = 44.0;
  GRef<GtkStringList> model;  // one empty string per display row
  // The rows that hold a cell now: each bound cell with its list item, held weakly (GTK recycles
  // and drops list items on its own).
  zun::GuardedCell<std::unordered_map<GtkWidget*, WeakRef<GtkListItem>>> bound_items;
  // The framework's row source, and whether one was given yet.
  zun::GuardedCell<std::shared_ptr<const zun_core::list::ListBinding>> row_source;
  bool source_set = false;
  bool pinned_headers = false;
  bool reorderable = false;
  std::shared_ptr<PinnedHeaderRecord> pinned;  // with pinned headers
  WeakRef<GtkScrolledWindow> scrolled_window;
  WeakRef<GtkListView> list_view;
  // What the widget's removal undoes: a callable of the state's own, and one signal connection
  // (on `connected`).
  zun::UniqueFunction<void()> on_removed;
  WeakRef<GObject> connected;
  gulong connection = 0;
};

// A "zun.tree" widget's state: its list view, the framework's callbacks, the keys the framework
// holds expanded and selected, and the flag raised while the backend changes expansion or
// selection itself.
struct TreeState {
  WeakRef<GtkListView> list_view;
  zun::GuardedCell<std::shared_ptr<const zun_core::tree_driver::TreeBinding>> callbacks;
  std::unordered_set<std::uint64_t> expanded;
  std::vector<std::uint64_t> selected;
  SharedFlag syncing = std::make_shared<bool>(false);
  std::uint64_t node = 0;              // where the user's expansion and selection go
  std::weak_ptr<TreeState> weak_self;  // what the tree's closures hold
  // The expanded-state watch each bound list item connected on its tree row.
  struct ExpanderWatch {
    WeakRef<GObject> row;
    gulong handler = 0;
  };
  std::unordered_map<GtkListItem*, ExpanderWatch> expander_watches;
};

// A row drag of a reorderable flat list, from "prepare" to "drag-end": the list it started from
// (by identity), the dragged cell's node id (what the drag carries) and its display row (what the
// drop compares and moves).
enum class RowDragTag : std::uint8_t { Idle = 0, Dragging = 1 };
struct RowDragState {
  RowDragTag tag = RowDragTag::Idle;
  const ListState* list = nullptr;
  std::uint64_t node = 0;
  std::uint64_t row = 0;
};

// The list and tree states, keyed by the widget the list was built as; the display row each
// bound row cell shows; and the row style sheets, added once per thread.
struct ListGroup {
  WidgetTable<std::shared_ptr<ListState>> lists =
      zun_spec::widget_table_new<std::shared_ptr<ListState>>();
  WidgetTable<std::shared_ptr<TreeState>> trees =
      zun_spec::widget_table_new<std::shared_ptr<TreeState>>();
  WidgetTable<std::uint32_t> cell_positions = zun_spec::widget_table_new<std::uint32_t>();
  WidgetTable<std::uint64_t> tree_cells = zun_spec::widget_table_new<std::uint64_t>();  // keys
  RowDragState row_drag;
  GRef<GtkCssProvider> row_css;
  GRef<GtkCssProvider> separator_css;
};

// Where each widget was last placed inside its fixed-layout or cell parent.
struct ChildOrigins {
  WidgetTable<std::array<float, 2>> origins = zun_spec::widget_table_new<std::array<float, 2>>();
};

// The transform each widget was last given (where its next transform animation starts).
struct WidgetTransforms {
  WidgetTable<zun_core::tree::NodeTransform> transforms =
      zun_spec::widget_table_new<zun_core::tree::NodeTransform>();
};

// A canvas's drawing data: the commands it draws and the size they were made for.
struct DrawState {
  std::vector<zun_spec::paint::DrawCommand> commands;
  double width = 0.0;
  double height = 0.0;
};

struct DrawingData {
  WidgetTable<std::shared_ptr<const DrawState>> states =
      zun_spec::widget_table_new<std::shared_ptr<const DrawState>>();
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

// The "zun.cover" widgets made as half-height sheets and those made as other sheets, and
// whether Escape on the main window dismisses a shown cover (shown-cover list, backend_state.hpp).
struct CoverGroup {
  WidgetTable<NoValue> half_height = zun_spec::widget_table_new<NoValue>();
  WidgetTable<NoValue> sheets = zun_spec::widget_table_new<NoValue>();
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
NavPageGroup& nav_page_group();
NavContainerGroup& nav_container_group();
CoverGroup& cover_group();
LabelGroup& label_group();
ListItemRows& list_item_rows();
ListGroup& list_group();
ChildOrigins& child_origins();
WidgetTransforms& widget_transforms();
DrawingData& drawing_data();
MenuGroup& menu_group();

// Removal handler of the surface-style table: takes the widget's provider off the default
// display, then drops the entry.
void remove_surface_provider(SurfaceEntry style);

// --- operations on the surface, image and colour tables ---
//
// UI thread only. Each operation holds its table for its own length and calls nothing that
// reaches another table; callers re-apply what they collected after the borrow is released.
// "No entry" (the widget was never styled, or has no image) is always told apart from the other
// answers: it is an empty optional.

// Whether a colour follows the theme: a light/dark pair or a theme role.
bool color_follows_theme(const zun_spec::theme::Color& color);

// Whether a surface style has a colour that follows the theme: its background colour, a stop of
// its gradient, its border or its shadow.
bool surface_follows_theme(const zun_spec::SurfaceStyle& style);

// A copy of the whole applied style; or, in the background form, of its background alone (none
// in `background` when the style has none).
std::optional<zun_spec::SurfaceStyle> surface_style_snapshot(GtkWidget* widget);
struct SurfaceBackground {
  std::optional<zun_spec::paint::Paint> background;
};
struct BackgroundForm {};
std::optional<SurfaceBackground> surface_style_snapshot(GtkWidget* widget, BackgroundForm);

// The background colour resolved under the current palette; none in `rgba` when the background
// is a gradient or absent.
struct SurfaceBackgroundColor {
  std::optional<zun_geometry::Rgba> rgba;
};
std::optional<SurfaceBackgroundColor> surface_background_color(GtkWidget* widget);

// What a styled widget's provider is to be loaded with.
struct SurfaceCss {
  GRef<GtkCssProvider> provider;
  std::string css;  // the declarations for the widget's new size
};
struct SurfaceResize {
  std::optional<SurfaceCss> reload;  // none: the provider keeps its text
};
// After a size change: only a linear gradient's CSS depends on the size. The new size is stored
// when it differs from the stored one (a NaN always differs); the provider is to be reloaded only
// when the declarations changed.
std::optional<SurfaceResize> surface_style_resize(GtkWidget* widget, double width, double height);

// Puts a new style (and whether the widget draws its outline itself) in place of the applied
// one; answers the provider and the size the CSS is to be made for.
struct SurfaceReplaced {
  GRef<GtkCssProvider> provider;
  double width = 0.0;
  double height = 0.0;
};
std::optional<SurfaceReplaced> surface_style_replace(GtkWidget* widget,
                                                     const zun_spec::SurfaceStyle& style,
                                                     bool self_drawn);

// The living styled widgets whose style follows the theme, each with a copy of its style.
struct ThemedSurface {
  GRef<GtkWidget> widget;
  zun_spec::SurfaceStyle style;
};
std::vector<ThemedSurface> collect_themed_surfaces();

// A copy of an image entry that outlives the table's borrow (with a weak reference of its own).
ImageContent image_content_snapshot(const ImageContent& content);

// Replace the tint and tint mode, or the source, of a picture's image entry; answer a snapshot
// of the updated entry.
std::optional<ImageContent> image_content_set_look(
    GtkWidget* picture, const std::optional<zun_spec::theme::Color>& tint,
    zun_spec::ImageTintMode tint_mode);
std::optional<ImageContent> image_content_set_source(GtkWidget* picture, std::string source);

// The images whose colour follows the theme (a pair or role tint, or no tint in the symbolic
// mode, which draws in the theme's foreground colour), with their living pictures.
struct ThemedImage {
  ImageContent content;
  GRef<GtkPicture> picture;
};
std::vector<ThemedImage> collect_themed_images();

// The colour bindings to recompute on a theme change: those of a pair or role colour, and those
// that follow their widget's button tint while the widget's button look has one.
struct ThemedTint {
  GRef<GtkWidget> widget;
  ColorSetting color;
  std::uintptr_t word = 0;
};
std::vector<ThemedTint> collect_themed_tints();

// Removal handler of the header-bar item table: takes the start box, then the end box, out of
// the header bar, then drops the entry. It is skipped when the window itself is finalised (its
// header bar is gone with it by then); the entry is dropped all the same.
void header_bar_release(HeaderBarItems items);

// Removal handlers of the menu tables: unparent the popovers, then drop them. When the widget is
// finalised they are skipped: its popovers were unparented as it was destroyed.
void release_context_popover(GRef<GtkWidget> popover);
void release_row_popovers(std::vector<GRef<GtkWidget>> popovers);

// Removal handler of the navigation menu table: the popovers of the menu's rows are unparented
// and released with it.
void release_nav_menu(std::shared_ptr<NavMenuRecord> menu);

// Records a scrolled window in the scroll-container table.
void register_scroll_container(GtkWidget* scrolled_window);

// True when some recorded scrolled window has a glide ticket and is alive and mapped: a glide in
// a hidden tab does not keep the UI from settling.
bool any_glide_visible();

}  // namespace zun_toolkit_gtk
