#pragma once

// Events from widgets, from the layout and from the application shell, tagged by kind, queued for
// the framework's event pump and delivered by kind: to the presentation, image, menu, toolbar,
// navigation and lifecycle modules, or to the handlers of their target node.
//
// The kind number of an event is its position in the NativeEvent variant. Backends, the automation
// host and recorded scripts name kinds by number, so the order below is part of the contract; the
// static_asserts at the end pin the positions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <zun/result.hpp>
#include <zun_core/present.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_spec/input.hpp>

namespace zun_core {

// The target of an event that concerns the application rather than a node.
inline constexpr std::uint64_t kNoTarget = ~std::uint64_t{0};

// Gesture phases of drags, pans, pinches, rotations and scrolls.
inline constexpr std::uint8_t kPhaseBegan = 0;
inline constexpr std::uint8_t kPhaseChanged = 1;
inline constexpr std::uint8_t kPhaseEnded = 2;

// 0: a button was clicked.
struct Click {
  friend bool operator==(const Click&, const Click&) = default;
};
// 1
struct TextChanged {
  std::string text;
  friend bool operator==(const TextChanged&, const TextChanged&) = default;
};
// 2: an entry was activated (Enter).
struct Activated {
  friend bool operator==(const Activated&, const Activated&) = default;
};
// 3
struct Toggled {
  bool on = false;
  friend bool operator==(const Toggled&, const Toggled&) = default;
};
// 4: a value while it moves.
struct ValueChanged {
  double value = 0.0;
  friend bool operator==(const ValueChanged&, const ValueChanged&) = default;
};
// 5: a value once the user let go.
struct ValueCommitted {
  double value = 0.0;
  friend bool operator==(const ValueCommitted&, const ValueCommitted&) = default;
};
// 6: a selected option or display row; negative means none.
struct Selected {
  std::int64_t index = -1;
  friend bool operator==(const Selected&, const Selected&) = default;
};
// 7: an activated row.
struct ItemActivated {
  std::uint64_t position = 0;
  friend bool operator==(const ItemActivated&, const ItemActivated&) = default;
};
// 8: a row of an outline was expanded or collapsed.
struct RowExpansion {
  std::uint64_t row = 0;
  bool expanded = false;
  friend bool operator==(const RowExpansion&, const RowExpansion&) = default;
};
// 9
struct SearchChanged {
  std::string text;
  friend bool operator==(const SearchChanged&, const SearchChanged&) = default;
};
// 10: the selected display rows of a list.
struct SelectedRows {
  std::vector<std::int64_t> rows;
  friend bool operator==(const SelectedRows&, const SelectedRows&) = default;
};
// 11: keyboard focus arrived at (true) or left (false) the node.
struct FocusChanged {
  bool focused = false;
  friend bool operator==(const FocusChanged&, const FocusChanged&) = default;
};
// 12; coordinates are in the target's own coordinate space.
struct Tap {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Tap&, const Tap&) = default;
};
// 13
struct LinkActivated {
  std::string uri;
  friend bool operator==(const LinkActivated&, const LinkActivated&) = default;
};
// 14
struct SearchSubmitted {
  std::string text;
  friend bool operator==(const SearchSubmitted&, const SearchSubmitted&) = default;
};
// 15
struct LongPress {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const LongPress&, const LongPress&) = default;
};
// 16
struct DoubleTap {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const DoubleTap&, const DoubleTap&) = default;
};
// 17
struct PressChanged {
  double x = 0.0;
  double y = 0.0;
  bool pressed = false;
  friend bool operator==(const PressChanged&, const PressChanged&) = default;
};

// One contact of a touch event; phase 0 began, 1 moved, 3 ended, 4 cancelled.
struct TouchPoint {
  double x = 0.0;
  double y = 0.0;
  std::uint64_t id = 0;
  double pressure = 1.0;
  std::uint8_t phase = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const TouchPoint&, const TouchPoint&) = default;
};
// 18
struct Touches {
  std::vector<TouchPoint> touches;
  friend bool operator==(const Touches&, const Touches&) = default;
};
// 19: the velocity a swipe ended with, and the gesture kind it belongs to.
struct Fling {
  double velocity_x = 0.0;
  double velocity_y = 0.0;
  std::uint8_t kind = 0;
  friend bool operator==(const Fling&, const Fling&) = default;
};
// 20: the kind of input device last used (0 touch, 1 mouse, 2 pen).
struct PointerKindChanged {
  std::uint8_t kind = 0;
  friend bool operator==(const PointerKindChanged&, const PointerKindChanged&) = default;
};
// 21: a two-finger pan.
struct Pan {
  double x = 0.0;
  double y = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  std::uint8_t phase = kPhaseBegan;
  friend bool operator==(const Pan&, const Pan&) = default;
};
// 22: point (start plus translation) and translation.
struct Drag {
  double x = 0.0;
  double y = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  std::uint8_t phase = kPhaseBegan;
  friend bool operator==(const Drag&, const Drag&) = default;
};
// 23
struct Pinch {
  double scale = 1.0;
  double x = 0.0;
  double y = 0.0;
  std::uint8_t phase = kPhaseBegan;
  friend bool operator==(const Pinch&, const Pinch&) = default;
};
// 24
struct Rotate {
  double angle = 0.0;
  double x = 0.0;
  double y = 0.0;
  std::uint8_t phase = kPhaseBegan;
  friend bool operator==(const Rotate&, const Rotate&) = default;
};
// 25
struct Scroll {
  double dx = 0.0;
  double dy = 0.0;
  double extra_x = 0.0;
  double extra_y = 0.0;
  std::uint8_t phase = kPhaseBegan;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};
// 26; phase 0 entered, 1 moved, 2 left.
struct Hover {
  double x = 0.0;
  double y = 0.0;
  std::uint8_t phase = 0;
  friend bool operator==(const Hover&, const Hover&) = default;
};
// 27
struct ScrollPosition {
  double vertical = 0.0;
  double horizontal = 0.0;
  friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};
// 28; 1 began, 2 decelerating, 0 ended.
struct ScrollPhase {
  std::uint8_t phase = 0;
  friend bool operator==(const ScrollPhase&, const ScrollPhase&) = default;
};
// 29: a change of gesture state for an interaction kind (recorded, not delivered).
struct GestureStateUpdate {
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
  friend bool operator==(const GestureStateUpdate&, const GestureStateUpdate&) = default;
};
// 30: the rows a list shows; mode 0 a position, 1 a range of source indices [first, end).
struct VisibleRange {
  std::uint64_t mode = 0;
  double offset = 0.0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  friend bool operator==(const VisibleRange&, const VisibleRange&) = default;
};
// 31
struct Scrolled {
  friend bool operator==(const Scrolled&, const Scrolled&) = default;
};
// 32: a node's (or the window content's) size as the layout or the toolkit gave it.
struct SizeChanged {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const SizeChanged&, const SizeChanged&) = default;
};
// 33: 0 the Escape key on a window, 1 a page popped from a navigation view.
struct SystemBack {
  std::uint8_t source = 0;
  friend bool operator==(const SystemBack&, const SystemBack&) = default;
};
// 34: an item of an outline was expanded or collapsed, by item key.
struct TreeItemExpanded {
  std::uint64_t key = 0;
  bool expanded = false;
  friend bool operator==(const TreeItemExpanded&, const TreeItemExpanded&) = default;
};
// 35
struct Key {
  zun_spec::KeyEvent event;
  friend bool operator==(const Key&, const Key&) = default;
};
// 36
struct ListPosition {
  double value = 0.0;
  std::int32_t row = 0;
  friend bool operator==(const ListPosition&, const ListPosition&) = default;
};
// 37: a named value with a text and a number: control values ("stepper:value"), web view events
// ("webview:url") and text set on nodes that have no text of their own ("zun:synthesized-text").
struct ControlValue {
  std::string text;
  std::string name;
  double number = 0.0;
  friend bool operator==(const ControlValue&, const ControlValue&) = default;
};
// 38
struct DialogFinished {
  friend bool operator==(const DialogFinished&, const DialogFinished&) = default;
};

// Results of image operations: a native image handle (decode, image export) or bytes (encode,
// PDF export); else an error text.
using ImageBytes = std::vector<std::uint8_t>;
using ImageResult = zun::Result<ImageBytes, std::string>;
using ImageHandleResult = zun::Result<std::uint64_t, std::string>;

// 39
struct ImageDecoded {
  std::uint64_t request_id = 0;
  ImageHandleResult result = zun::Err(std::string());
  friend bool operator==(const ImageDecoded&, const ImageDecoded&) = default;
};
// 40
struct ImageEncoded {
  std::uint64_t request_id = 0;
  ImageResult result = zun::Err(std::string());
  friend bool operator==(const ImageEncoded&, const ImageEncoded&) = default;
};
// 41
struct ImageExported {
  std::uint64_t request_id = 0;
  ImageHandleResult result = zun::Err(std::string());
  friend bool operator==(const ImageExported&, const ImageExported&) = default;
};
// 42
struct PdfExported {
  std::uint64_t request_id = 0;
  ImageResult result = zun::Err(std::string());
  friend bool operator==(const PdfExported&, const PdfExported&) = default;
};
// 43: the answer of a presented dialog.
struct PresentationAnswer {
  std::uint64_t id = 0;
  present::Answer answer;
  friend bool operator==(const PresentationAnswer&, const PresentationAnswer&) = default;
};
// 44
struct MenuCommand {
  std::uint64_t action_id = 0;
  friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};
// 45
struct ToolbarItem {
  std::uint64_t command = 0;
  toolbar::ItemEvent event;
  friend bool operator==(const ToolbarItem&, const ToolbarItem&) = default;
};
// 46: 0 undo, 1 redo.
struct UndoRedoRequest {
  std::uint8_t request = 0;
  friend bool operator==(const UndoRedoRequest&, const UndoRedoRequest&) = default;
};
// 47
struct WindowRequest {
  std::uint8_t request = 0;
  friend bool operator==(const WindowRequest&, const WindowRequest&) = default;
};
// 48
struct RouteRequest {
  std::string route;
  friend bool operator==(const RouteRequest&, const RouteRequest&) = default;
};
// 49: row data of the list factory.
struct ListRowEvent {
  std::int32_t first = 0;
  std::int32_t second = 0;
  friend bool operator==(const ListRowEvent&, const ListRowEvent&) = default;
};
// 50: a lifecycle phase reported by the backend (2 became active, 3 became inactive, 7 ending).
struct Lifecycle {
  std::uint8_t phase = 0;
  friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
};
// 51
struct CloseRequested {
  friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
// 52
struct WindowActiveChanged {
  bool active = false;
  friend bool operator==(const WindowActiveChanged&, const WindowActiveChanged&) = default;
};
// 53
struct WindowState {
  std::uint8_t state = 0;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};
// 54 to 58 and 61 to 63: kinds without an event yet, kept so that the kinds after them keep
// their numbers. Nothing sends them.
template <std::size_t Kind>
struct UnusedKind {
  friend bool operator==(const UnusedKind&, const UnusedKind&) = default;
};
// 59: a popover shown for the node closed.
struct PopoverClosed {
  friend bool operator==(const PopoverClosed&, const PopoverClosed&) = default;
};
// 60: the node's cover was dismissed.
struct CoverDismissed {
  friend bool operator==(const CoverDismissed&, const CoverDismissed&) = default;
};
// 64: the rows now selected in a tree list, by key, in display order.
struct ListSelection {
  std::vector<std::uint64_t> keys;
  friend bool operator==(const ListSelection&, const ListSelection&) = default;
};

using NativeEvent =
    std::variant<Click, TextChanged, Activated, Toggled, ValueChanged, ValueCommitted, Selected,
                 ItemActivated, RowExpansion, SearchChanged, SelectedRows, FocusChanged, Tap,
                 LinkActivated, SearchSubmitted, LongPress, DoubleTap, PressChanged, Touches, Fling,
                 PointerKindChanged, Pan, Drag, Pinch, Rotate, Scroll, Hover, ScrollPosition,
                 ScrollPhase, GestureStateUpdate, VisibleRange, Scrolled, SizeChanged, SystemBack,
                 TreeItemExpanded, Key, ListPosition, ControlValue, DialogFinished, ImageDecoded,
                 ImageEncoded, ImageExported, PdfExported, PresentationAnswer, MenuCommand,
                 ToolbarItem, UndoRedoRequest, WindowRequest, RouteRequest, ListRowEvent, Lifecycle,
                 CloseRequested, WindowActiveChanged, WindowState, UnusedKind<54>, UnusedKind<55>,
                 UnusedKind<56>, UnusedKind<57>, UnusedKind<58>, PopoverClosed, CoverDismissed,
                 UnusedKind<61>, UnusedKind<62>, UnusedKind<63>, ListSelection>;

// The kind number of an event type.
template <class T, std::size_t I = 0>
constexpr std::size_t event_kind() {
  static_assert(I < std::variant_size_v<NativeEvent>, "not a NativeEvent kind");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, NativeEvent>, T>)
    return I;
  else
    return event_kind<T, I + 1>();
}

static_assert(event_kind<Click>() == 0);
static_assert(event_kind<TextChanged>() == 1);
static_assert(event_kind<Activated>() == 2);
static_assert(event_kind<Toggled>() == 3);
static_assert(event_kind<ValueChanged>() == 4);
static_assert(event_kind<ValueCommitted>() == 5);
static_assert(event_kind<Selected>() == 6);
static_assert(event_kind<ItemActivated>() == 7);
static_assert(event_kind<SelectedRows>() == 10);
static_assert(event_kind<FocusChanged>() == 11);
static_assert(event_kind<Tap>() == 12);
static_assert(event_kind<LinkActivated>() == 13);
static_assert(event_kind<LongPress>() == 15);
static_assert(event_kind<DoubleTap>() == 16);
static_assert(event_kind<PressChanged>() == 17);
static_assert(event_kind<Touches>() == 18);
static_assert(event_kind<Fling>() == 19);
static_assert(event_kind<PointerKindChanged>() == 20);
static_assert(event_kind<Drag>() == 22);
static_assert(event_kind<Pinch>() == 23);
static_assert(event_kind<Rotate>() == 24);
static_assert(event_kind<Scroll>() == 25);
static_assert(event_kind<Hover>() == 26);
static_assert(event_kind<ScrollPosition>() == 27);
static_assert(event_kind<ScrollPhase>() == 28);
static_assert(event_kind<VisibleRange>() == 30);
static_assert(event_kind<Scrolled>() == 31);
static_assert(event_kind<SizeChanged>() == 32);
static_assert(event_kind<SystemBack>() == 33);
static_assert(event_kind<Key>() == 35);
static_assert(event_kind<ListPosition>() == 36);
static_assert(event_kind<DialogFinished>() == 38);
static_assert(event_kind<ImageDecoded>() == 39);
static_assert(event_kind<ImageEncoded>() == 40);
static_assert(event_kind<ImageExported>() == 41);
static_assert(event_kind<PdfExported>() == 42);
static_assert(event_kind<MenuCommand>() == 44);
static_assert(event_kind<ToolbarItem>() == 45);
static_assert(event_kind<Lifecycle>() == 50);
static_assert(event_kind<CloseRequested>() == 51);
static_assert(event_kind<WindowActiveChanged>() == 52);
static_assert(event_kind<WindowState>() == 53);
static_assert(event_kind<PopoverClosed>() == 59);
static_assert(event_kind<CoverDismissed>() == 60);
static_assert(event_kind<ListSelection>() == 64);
static_assert(std::variant_size_v<NativeEvent> == 65);

}  // namespace zun_core
