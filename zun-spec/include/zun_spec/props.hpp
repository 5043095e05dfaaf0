#pragma once

// Props of the built-in controls: the record an element hands, type-erased, to node creation for
// a node of a built-in kind. The element tree reads the inspection values from them (text, value,
// index, options, enabled and checked state); the backend builds the widget from them. Changes
// after creation travel as the update records of updates.hpp.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <zun_geometry/color.hpp>
#include <zun_spec/calendar.hpp>
#include <zun_spec/paint.hpp>
#include <zun_spec/text.hpp>
#include <zun_spec/theme.hpp>

namespace zun_spec {

// The layout and colour part of a label: a plain record of 48 bytes, kept as is by the element
// tree for inspection and replaced whole by a label update.
struct LabelRecord {
  std::uint8_t alignment = 0;   // 0 start, 1 centre, 2 end, 3 justified
  std::uint8_t dim = 0;         // shown dimmed
  std::uint8_t selectable = 0;  // the text can be selected
  std::uint8_t truncation = 0;  // 0 wrap, 1 ellipsis at the end, 2 in the middle, 3 at the start
  std::uint32_t max_lines = 0;  // 0: as many lines as the text needs
  double line_spacing = 0.0;    // extra space between lines
  zun_geometry::Rgba color{0.0, 0.0, 0.0, 0.0};  // the text colour; alpha 0: the theme's
  friend bool operator==(const LabelRecord&, const LabelRecord&) = default;
};
static_assert(sizeof(LabelRecord) == 48 && std::is_trivially_copyable_v<LabelRecord>);

// "zun.label": the record first, then the text and its styled runs (byte ranges of the text,
// some of them links).
struct LabelProps {
  LabelRecord record;
  std::string text{};
  std::vector<text::TextRun> runs{};
};

// How prominently a button is drawn.
enum class ButtonProminence : std::uint8_t {
  Plain = 0,
  Prominent = 1,  // the window's suggested action
  Flat = 2,       // no frame until hovered
  Tinted = 3,     // filled with the style's tint
};

// A button's style: its prominence and, for a tinted button, the tint (a tinted button without
// a tint is drawn plain).
struct ButtonStyle {
  ButtonProminence prominence = ButtonProminence::Plain;
  std::optional<theme::Color> tint{};
  friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

// "zun.button". With custom content the button draws no frame of its own: its children are its
// content. With an icon and icon_only the title is shown as the tooltip instead.
struct ButtonProps {
  std::string title;
  std::optional<std::string> icon{};
  bool enabled = true;
  bool checked = false;  // shown as pressed (a toggle-like button)
  ButtonStyle style{};
  bool custom_content = false;
  bool icon_only = false;
};

// "zun.toggle"; a check box instead of a switch when `checkbox` is set.
struct ToggleProps {
  bool on = false;
  bool enabled = true;
  bool checkbox = false;
};

// "zun.slider"
struct SliderProps {
  double value = 0.0;
  double min = 0.0;
  double max = 1.0;
  double step = 0.0;  // 0: no step given (the backend picks a fine one)
  bool enabled = true;
};

// Where a single line of text sits in its field.
enum class TextFieldAlignment : std::uint8_t { Start = 0, Center = 1, End = 2 };

// "zun.text_field"; a frameless field draws no frame of its own.
struct TextFieldProps {
  std::string text;
  std::string placeholder{};
  bool enabled = true;
  bool frameless = false;
  TextFieldAlignment alignment = TextFieldAlignment::Start;
};

// "zun.text_area": a multi-line text input. Its font comes from the text style; its height
// follows the lines between min_lines and max_lines (0: no maximum). With copy_allowed off the
// clipboard, select-all and the context menu are off; with submit_on_enter Enter (without
// Shift) sends Activated instead of starting a new line.
struct TextAreaProps {
  zun_spec::text::TextStyle text_style{};
  std::string text{};
  std::string placeholder{};
  std::uint32_t min_lines = 1;
  std::uint32_t max_lines = 0;
  bool editable = true;
  bool copy_allowed = true;
  bool submit_on_enter = false;
};

// "zun.progress": a fraction from 0 to 1, or none while the progress is indeterminate (shown as
// a spinner, turning while spinning, large on request).
struct ProgressProps {
  std::optional<double> fraction;
  bool spinning = true;
  bool large = false;
};

// "zun.picker": the options, the selected one (possibly past the end: nothing is shown as
// selected), and the presentation: 0 drop-down, 1 linked toggle buttons, 2 check buttons.
struct PickerProps {
  std::vector<std::string> options{};
  std::uint64_t selected = 0;
  bool sensitive = true;
  std::uint8_t style = 0;
};

// One entry of a navigation menu: its id and title (which also name a tab or a stack page), its
// leading icon (an image name) and what its row shows beside the title. A tint is a framework
// colour; none draws in the theme's foreground colour. The row menu holds the framework core's
// menu entries (std::vector<zun_core::menu::MenuEntry>), empty for none; the heading, when given,
// is shown above the item's row (the first row of a section).
struct NavMenuItem {
  std::string id;
  std::string title;
  std::optional<std::string> icon{};
  std::optional<std::string> trailing_icon{};
  std::optional<std::string> trailing_text{};
  std::optional<theme::Color> icon_tint{};
  std::optional<theme::Color> trailing_tint{};
  std::optional<std::string> heading{};
  std::any row_menu{};
};

// "zun.nav_menu"
struct NavMenuProps {
  std::vector<NavMenuItem> items;
  std::optional<std::uint64_t> selected{};
};

// --- native control pieces ---

// "zun.piece.stepper": a number with a range, a step and the decimals shown.
struct StepperProps {
  double value = 0.0;
  double min = 0.0;
  double max = 100.0;
  double step = 1.0;
  std::uint32_t digits = 0;
};

// "zun.piece.combobox": a text entry with a list of suggested entries; an empty text or
// placeholder is left unset.
struct ComboProps {
  std::vector<std::string> items{};
  std::string text{};
  std::string placeholder{};
};

// "zun.piece.searchfield": a search entry; an empty text or placeholder is left unset.
struct SearchProps {
  std::string text{};
  std::string placeholder{};
};

// "zun.piece.disclosure": a titled row that shows its content (the node's one child) while
// expanded.
struct DisclosureProps {
  std::string label{};
  bool expanded = false;
};

// "zun.piece.colorpicker": a button showing the colour that opens a colour chooser; an empty
// title leaves the chooser's own.
struct ColorProps {
  std::string title{};
  zun_geometry::Rgba color{};
  bool with_alpha = false;
};

// How a date picker shows its calendar: in the popover of a button labelled with the date, or
// inline. Any value other than Inline is shown as the button.
enum class DatePresentation : std::uint8_t { MenuButton = 0, Inline = 2 };

// "zun.piece.datepicker"
struct DateProps {
  Date date;
  bool sensitive = true;
  DatePresentation presentation = DatePresentation::MenuButton;
};

// "zun.piece.timepicker": hours and minutes, and seconds when shown.
struct TimeProps {
  bool show_seconds = false;
  bool sensitive = true;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
};

// --- surfaces and containers ---

// A node's surface: background, border, corner radii, drop shadow and clipping. Gradient points
// and radii are fractions of the node's size.
struct SurfaceShadow {
  theme::Color color;
  double blur = 0.0;
  double offset_x = 0.0;
  double offset_y = 0.0;
  friend bool operator==(const SurfaceShadow&, const SurfaceShadow&) = default;
};

struct SurfaceBorder {
  theme::Color color;
  double width = 0.0;
  friend bool operator==(const SurfaceBorder&, const SurfaceBorder&) = default;
};

// Bits of the corners that are rounded.
inline constexpr std::uint8_t kCornerTopLeft = 1;
inline constexpr std::uint8_t kCornerTopRight = 2;
inline constexpr std::uint8_t kCornerBottomRight = 4;
inline constexpr std::uint8_t kCornerBottomLeft = 8;
inline constexpr std::uint8_t kAllCorners = 15;

struct SurfaceStyle {
  std::optional<SurfaceShadow> shadow{};
  std::optional<SurfaceBorder> border{};
  double corner_radius = 0.0;
  std::optional<paint::Paint> background{};  // a colour or a gradient
  std::uint8_t corner_mask = kAllCorners;
  bool clip = false;
  friend bool operator==(const SurfaceStyle&, const SurfaceStyle&) = default;
};

// What a container is drawn as: the theme's card, the window background, or its own surface.
enum class ContainerSurface : std::uint8_t { Card = 0, Background = 1, Custom = 2 };

// "zun.container". The window background uses only the style's corner radius and clip flag.
struct ContainerProps {
  ContainerSurface surface = ContainerSurface::Custom;
  SurfaceStyle style{};
};

// "zun.scroll": the axis it scrolls along, whether its scroll bar is left to an external one,
// and whether its position (watch) and its scrolling phases (controller) are reported.
struct ScrollProps {
  bool horizontal = false;
  bool external_scrollbar = false;
  bool watch = false;
  bool controller = false;
};

// The column a page of a columns navigation shows in.
enum class ColumnSlot : std::uint8_t { Sidebar = 0, Middle = 1, Content = 2 };

// "zun.nav_page"
struct NavPageProps {
  std::string title{};
  ColumnSlot slot = ColumnSlot::Content;
};

// What a "zun.nav" container is: three columns (sidebar, middle, content), a navigation view, or
// (2 and above) a view stack under a view switcher. Tab options make it tabs whatever the style.
enum class NavStyle : std::uint8_t { Columns = 0, NavigationView = 1, ViewStack = 2 };

// The tab bar of a tabs container: with a new-tab button when its text (the button's tooltip and
// accessible label) is given.
struct NavTabOptions {
  std::optional<std::string> new_tab_button{};
};

// "zun.nav". The middle width is the middle column's width in a columns container (none: no
// middle column); the middle column shows when it has a width and middle_visible is set.
struct NavProps {
  NavStyle style = NavStyle::Columns;
  std::optional<double> middle_width{};
  bool middle_visible = false;
  std::optional<NavTabOptions> tabs{};
};

// How much of the window a presented sheet covers.
enum class CoverDetent : std::uint8_t { Full = 0, Half = 1 };

// "zun.cover": a view presented over the window's content, as a full cover or as a sheet (with a
// drag grabber on request); a half-height sheet covers the lower half.
struct CoverProps {
  bool sheet = false;
  CoverDetent detent = CoverDetent::Full;
  bool grabber = false;
};

// "zun.inspector": a side pane of the given width beside the main content, at the trailing
// edge unless leading.
struct InspectorProps {
  double width = 280.0;
  bool shown = false;
  bool leading = false;
};

// "zun.inspector_pane": pane 0 holds the main content, 1 the inspector.
struct InspectorPaneProps {
  std::uint8_t pane = 0;
};

enum class Orientation : std::uint8_t { Horizontal = 0, Vertical = 1 };

// "zun.split": two panes, the divider at the fraction of the length (0 to 1), each pane at
// least min_size long.
struct SplitProps {
  double fraction = 0.5;
  double min_size = 80.0;
  Orientation orientation = Orientation::Horizontal;
};

// "zun.split_pane": pane 0 is the start pane, 1 the end pane.
struct SplitPaneProps {
  std::uint8_t pane = 0;
};

// "zun.divider"
struct DividerProps {
  Orientation orientation = Orientation::Horizontal;
};

// How an image fills its frame.
enum class ImageFit : std::uint8_t { Contain = 0, Cover = 1, Fill = 2 };

// How an image is coloured: as it is, with the tint, or (symbolic) in the theme's foreground
// colour when no tint is given.
enum class ImageTintMode : std::uint8_t { Original = 0, Symbolic = 1 };

// "zun.image": the source names a packaged or user image or vector file.
struct ImageProps {
  std::string source;
  std::optional<theme::Color> tint{};
  ImageTintMode tint_mode = ImageTintMode::Original;
  ImageFit fit = ImageFit::Contain;
};

// "zun.list": a virtualised list of rows. With an exact row height every row is that tall (at
// least 1 pixel); without one rows are measured. Selectable lists keep one selected row,
// reorderable ones let rows be dragged; pinned headers keep the current section's header at the
// top; separators draw a line under each ordinary row.
struct ListProps {
  std::optional<double> exact_row_height{};
  bool selectable = false;
  bool reorderable = false;
  bool pinned_headers = false;
  bool separators = false;
};

// "zun.canvas": everything it shows comes as drawing commands after creation.
struct CanvasProps {};

// "zun.list_item": a row of a list with an optional icon, a title, a subtitle, a detail text at
// the end and a check mark while selected.
struct ListItemProps {
  std::string title;
  std::string subtitle{};
  std::string detail{};
  std::optional<std::string> icon{};
  std::optional<theme::Color> tint{};
  bool selected = false;
  friend bool operator==(const ListItemProps&, const ListItemProps&) = default;
};

}  // namespace zun_spec
