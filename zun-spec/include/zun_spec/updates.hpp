#pragma once

// Change records of the built-in controls. The element tree builds them and hands them,
// type-erased, to the backend's widget update together with the node's kind; the backend accepts
// for each kind exactly one record type. Alternatives are in variant order: the backend dispatches
// on it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zun_geometry/color.hpp>
#include <zun_spec/calendar.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/text.hpp>

namespace zun_spec {

// "zun.label"
struct LabelUpdate {
  struct Text {
    std::string text;
  };
  // The layout and colour part, replaced whole.
  struct Record {
    LabelRecord record;
  };
  // The label's text style. Sizes follow the style number; styles 11 and 12 use custom_size
  // (points), style 12 also font_family.
  struct Style {
    std::uint8_t style = 0;  // index of a text style
    std::optional<double> custom_size{};
    std::optional<std::string> font_family{};
    std::uint8_t flags = 0;  // OpenType features, kFeature* bits
    double scale = 1.0;
    bool monospace = false;
    bool italic = false;
    std::uint8_t weight_class = kWeightUnset;  // 0..8, or none: by the style
    double letter_spacing = 0.0;               // in ems of the pixel size
    double line_height = 0.0;                  // a factor of the pixel size; 0: the font's own
    static constexpr std::uint8_t kFeatureTabularFigures = 1;   // "tnum"
    static constexpr std::uint8_t kFeatureSmallCaps = 2;        // "smcp"
    static constexpr std::uint8_t kFeatureOldStyleFigures = 4;  // "onum"
  };
  struct Runs {
    std::shared_ptr<const StyledText> runs;
  };
  // The label's secondary text (its accessible description).
  struct SecondaryText {
    std::string text;
  };
  std::variant<Text, Record, Style, Runs, SecondaryText> change;
};

// "zun.button"
struct ButtonUpdate {
  struct Title {
    std::string text;
  };
  // The button's content rebuilt: its title, its icon and whether the icon shows alone.
  struct Content {
    std::string title;
    std::optional<std::string> icon;
    bool icon_only = false;
  };
  struct Enabled {
    bool enabled = true;
  };
  struct Checked {
    bool checked = false;
  };
  struct Style {
    ButtonStyle style;
  };
  std::variant<Title, Content, Enabled, Checked, Style> change;
};

// "zun.toggle"
struct ToggleUpdate {
  struct Checked {
    bool checked = false;
  };
  struct Enabled {
    bool enabled = true;
  };
  std::variant<Checked, Enabled> change;
};

// "zun.slider"
struct SliderUpdate {
  struct Value {
    double value = 0.0;
  };
  struct Enabled {
    bool enabled = true;
  };
  std::variant<Value, Enabled> change;
};

// "zun.text_field"
struct TextFieldUpdate {
  struct Text {
    std::string text;
    bool skip = false;  // the widget already shows it (the change came from the widget)
  };
  struct Placeholder {
    std::string text;
  };
  // A change the native entry takes no action on.
  struct Inert {};
  struct Enabled {
    bool enabled = true;
  };
  struct Selection {
    std::uint64_t start = 0;  // in characters
    std::uint64_t end = 0;
  };
  std::variant<Text, Placeholder, Inert, Enabled, Selection> change;
};

// "zun.picker"
struct PickerUpdate {
  struct Select {
    std::uint64_t index = 0;
  };
  struct Sensitive {
    bool sensitive = true;
  };
  struct Options {
    std::vector<std::string> options;
  };
  std::variant<Select, Sensitive, Options> change;
};

// "zun.text_area"
struct TextAreaUpdate {
  struct Text {
    std::string text;
  };
  struct Editable {
    bool editable = true;
  };
  struct CopyAllowed {
    bool copy_allowed = true;
  };
  std::variant<Text, Editable, CopyAllowed> change;
};

// "zun.piece.stepper": a new value (range, step and digits stay as created).
struct StepperUpdate {
  double value = 0.0;
};

// "zun.piece.combobox": new entries (what the user typed stays), or a new entry text.
struct ComboUpdate {
  struct Items {
    std::vector<std::string> items;
  };
  struct Text {
    std::string text;
  };
  std::variant<Items, Text> change;
};

// "zun.piece.searchfield": the new text.
struct SearchUpdate {
  std::string text;
};

// "zun.piece.disclosure": a new label or a new expanded state.
struct DisclosureUpdate {
  struct Label {
    std::string text;
  };
  struct Expanded {
    bool expanded = false;
  };
  std::variant<Label, Expanded> change;
};

// "zun.piece.colorpicker": the colour shown.
struct ColorUpdate {
  zun_geometry::Rgba color;
};

// "zun.piece.datepicker": the date shown (tag 0) or the sensitivity (tag 1).
struct DateUpdate {
  struct Day {
    Date date;
  };
  struct Sensitive {
    bool sensitive = true;
  };
  std::variant<Day, Sensitive> change;
};
static_assert(std::variant_size_v<decltype(DateUpdate::change)> == 2);

// "zun.piece.timepicker": the time shown (tag 0) or the sensitivity (tag 1).
struct TimeUpdate {
  struct Clock {
    Time time;
  };
  struct Sensitive {
    bool sensitive = true;
  };
  std::variant<Clock, Sensitive> change;
};
static_assert(std::variant_size_v<decltype(TimeUpdate::change)> == 2);

// "zun.progress"
struct ProgressUpdate {
  // A change the native progress bar takes no action on.
  struct Inert {};
  struct Fraction {
    double fraction = 0.0;
  };
  struct Indeterminate {
    bool spinning = true;
  };
  std::variant<Inert, Fraction, Indeterminate> change;
};

// "zun.nav": whether a tabs container shows its tab bar.
struct NavTabsUpdate {
  bool tab_bar_shown = true;
};

// "zun.nav": the framework's commands to a navigation container, in variant order.
struct NavUpdate {
  // Go back one page of a navigation view.
  struct Pop {};
  // Three changes the native container takes no action on.
  struct Inert {};
  struct InertOther {};
  // Whether the user may not go back from the last page of a navigation view.
  struct PopBlocked {
    bool blocked = false;
  };
  struct InertLast {};
  // Show the page at that index (tabs, view stack).
  struct SelectPage {
    std::uint64_t index = 0;
  };
  // The pages in a new order: indexes into the current page list.
  struct PageOrder {
    std::vector<std::uint64_t> indexes;
  };
  // Whether the middle column of a columns container shows.
  struct MiddleShown {
    bool shown = false;
  };
  std::variant<Pop, Inert, InertOther, PopBlocked, InertLast, SelectPage, PageOrder, MiddleShown>
      change;
};
static_assert(std::variant_size_v<decltype(NavUpdate::change)> == 8);

// "zun.nav_menu"
struct NavMenuUpdate {
  // The whole menu, rebuilt.
  struct Items {
    NavMenuProps menu;
  };
  // New items of which only the listed rows changed.
  struct ChangedRows {
    NavMenuProps menu;
    std::vector<std::uint64_t> rows;
  };
  // Two changes the native menu takes no action on.
  struct Inert {};
  struct InertOther {};
  // The selected row, or none.
  struct Selection {
    std::optional<std::uint64_t> row;
  };
  std::variant<Items, ChangedRows, Inert, InertOther, Selection> change;
};

// "zun.image": the whole props, or a new source alone.
struct ImageUpdate {
  struct Props {
    ImageProps props;
  };
  struct Source {
    std::string source;
  };
  std::variant<Props, Source> change;
};

// "zun.split"
struct SplitUpdate {
  struct Orientation {
    zun_spec::Orientation orientation = zun_spec::Orientation::Horizontal;
  };
  struct Fraction {
    double fraction = 0.5;
  };
  std::variant<Orientation, Fraction> change;
};

// "zun.cover": shown over the window content (on its own surface, or the window's background
// without one), left as it is, or taken away.
struct CoverUpdate {
  struct Present {
    std::optional<SurfaceStyle> background;
  };
  struct Unchanged {};
  struct Dismiss {};
  std::variant<Present, Unchanged, Dismiss> change;
};

// "zun.inspector": whether the inspector pane is shown.
struct InspectorUpdate {
  bool shown = false;
};

// "zun.container": its whole surface, or only its background fill (none: no background).
struct ContainerUpdate {
  struct Surface {
    SurfaceStyle style;
  };
  struct Background {
    std::optional<paint::Paint> fill;
  };
  std::variant<Surface, Background> change;
};

// "zun.list_item": one field of the row's content.
struct ListItemUpdate {
  struct Title {
    std::string text;
  };
  struct Subtitle {
    std::string text;
  };
  struct Detail {
    std::string text;
  };
  struct Icon {
    std::optional<std::string> name;
  };
  struct Tint {
    std::optional<theme::Color> tint;
  };
  struct Selected {
    bool selected = false;
  };
  std::variant<Title, Subtitle, Detail, Icon, Tint, Selected> change;
};

}  // namespace zun_spec
