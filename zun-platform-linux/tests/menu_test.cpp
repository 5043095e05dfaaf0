// The tray menu's handler called directly, the entry properties and layouts, and the icon
// conversions.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_platform_linux/dbus.hpp>
#include <zun_platform_linux/tray.hpp>

#include "bus_support.hpp"
#include "sample_menu.hpp"

namespace {

using namespace zun_platform_linux;
using bus_testing::entry;
using bus_testing::sample_menu;
using dbus::Array;
using dbus::Boolean;
using dbus::Int32;
using dbus::String;
using dbus::Struct;
using dbus::UInt32;
using dbus::Value;
using tray::TrayEvent;
using tray::TrayMenuItem;

Value dict(std::vector<std::pair<std::string, Value>> entries) {
  return dbus::dict_sv(std::move(entries));
}

// Children are loop references so that each can be moved into its variant. The wrapping is needed
// because a menu node travels as (ia{sv}av), where the children are an array of variants and not
// of structs. A leaf still carries an empty "v" array.
Value layout(std::int32_t id, Value properties, std::vector<Value> children = {}) {
  std::vector<Value> wrapped;
  for (Value& child : children)
    wrapped.push_back(dbus::variant(std::move(child)));
  return Struct{{Int32{id}, std::move(properties), dbus::array_value("v", std::move(wrapped))}};
}

// The element signature is passed explicitly, so ids({}) is still an array of integers and can be
// compared with an empty reply.
Value ids(std::vector<std::int32_t> values) {
  std::vector<Value> items;
  for (std::int32_t v : values)
    items.emplace_back(Int32{v});
  return dbus::array_value("i", std::move(items));
}

Value names(std::vector<std::string> values) {
  std::vector<Value> items;
  for (auto& v : values)
    items.emplace_back(String{std::move(v)});
  return dbus::array_value("s", std::move(items));
}

// Calls go straight into the handler on the test thread, so events can be read right after a call
// without a lock or a wait. The bus must be declared before the connection, because members are
// initialised in declaration order and the connection is made from the bus.
class MenuTest : public ::testing::Test {
 protected:
  MenuTest() {
    shared.state.menu = sample_menu();
    // Records the events that the menu passes on, in order, so a test can tell a call that was
    // merely accepted from one that had an effect.
    shared.handler = [this](const TrayEvent& event) { events.push_back(event); };
  }

  // The reply body, or "!" and the error text.
  std::variant<std::vector<Value>, std::string> call(
      std::string member, std::vector<Value> body,
      std::optional<std::string> interface = std::string(tray::kMenuInterface)) {
    // The sender is made up, since no message crosses the bus here. Passing std::nullopt as the
    // interface stands for a caller that left it out.
    dbus::MethodCall c{tray::kMenuPath, std::move(member), std::move(body), std::move(interface),
                       ":1.5",          connection};
    auto result = tray::menu_object_handle_call(shared, c);
    if (result.ok()) return result.value();
    // Flattening the error to one string lets a table row hold either outcome. The two kinds sit
    // in different alternatives of the variant, so an error cannot compare equal to a body.
    return "!" + result.error().name + ": " + result.error().message;
  }
  using Reply = std::variant<std::vector<Value>, std::string>;
  static Reply values(std::vector<Value> v) { return v; }
  // Adds the same "!" that call puts before an error, so rows give just the name and message.
  static Reply error(std::string text) { return "!" + text; }

  bus_testing::PrivateBus bus;
  dbus::Connection connection = bus.connect();
  tray::StatusItemShared shared;
  std::vector<TrayEvent> events;
};

// Ends in ": " to match the way call joins an error's name and message.
const std::string kInvalid = "org.freedesktop.DBus.Error.InvalidArgs: ";

TEST_F(MenuTest, LayoutsAtEachDepthWithFilters) {
  // The root has id 0 and is not an entry of the menu itself. It carries this one property, even
  // when the menu is empty.
  const Value root_props = dict({{"children-display", String{"submenu"}}});
  // Underscores are doubled on their way to the bus, so this is the sent form of Save_As;
  // PropertiesFollowTheEntry checks the doubling.
  const Value save = layout(1, dict({{"label", String{"Save__As"}},
                                     {"enabled", Boolean{true}},
                                     {"visible", Boolean{true}}}));
  // An entry with children also announces "children-display". It keeps that property when the
  // depth limit cuts its children off, as the "one level" row shows, so a client can tell there is
  // more to fetch.
  const Value view_props = dict({{"label", String{"View"}},
                                 {"enabled", Boolean{true}},
                                 {"visible", Boolean{true}},
                                 {"children-display", String{"submenu"}}});
  // Dark and Light differ in state as well as label: "toggle-type" is present for both, and 1 or 0
  // tells whether the mark is set.
  const Value dark = layout(3, dict({{"label", String{"Dark"}},
                                     {"enabled", Boolean{true}},
                                     {"visible", Boolean{true}},
                                     {"toggle-type", String{"checkmark"}},
                                     {"toggle-state", Int32{1}}}));
  const Value light = layout(4, dict({{"label", String{"Light"}},
                                      {"enabled", Boolean{true}},
                                      {"visible", Boolean{true}},
                                      {"toggle-type", String{"checkmark"}},
                                      {"toggle-state", Int32{0}}}));
  // A separator has neither "label" nor "enabled", which is why a label filter leaves it with an
  // empty dictionary.
  const Value separator =
      layout(5, dict({{"type", String{"separator"}}, {"visible", Boolean{true}}}));
  const Value disabled = layout(6, dict({{"label", String{"Disabled"}},
                                         {"enabled", Boolean{false}},
                                         {"visible", Boolean{true}}}));
  // Hidden entries are not dropped from the layout; they are sent with "visible" set to false, as
  // disabled ones are sent with "enabled" set to false.
  const Value hidden = layout(
      7,
      dict({{"label", String{"Hidden"}}, {"enabled", Boolean{true}}, {"visible", Boolean{false}}}));
  // The arguments are parent id, depth and property names. Depth -1 gives the whole subtree, 0 the
  // node alone and 1 its direct children; 5 on a submenu one level deep simply gives all there is.
  // An empty name list means no filter, and so does a filter that is not an array. The id and
  // depth are strict: a UInt32 depth is refused, as is a missing third argument.
  struct Case {
    const char* name;
    std::vector<Value> arguments;
    Reply reply;
  } cases[] = {
      {"everything",
       {Int32{0}, Int32{-1}, names({})},
       values({UInt32{1},
               layout(0, root_props,
                      {save, layout(2, view_props, {dark, light}), separator, disabled, hidden})})},
      {"root alone", {Int32{0}, Int32{0}, names({})}, values({UInt32{1}, layout(0, root_props)})},
      {"one level",
       {Int32{0}, Int32{1}, names({})},
       values({UInt32{1},
               layout(0, root_props, {save, layout(2, view_props), separator, disabled, hidden})})},
      {"a submenu",
       {Int32{2}, Int32{-1}, names({})},
       values({UInt32{1}, layout(2, view_props, {dark, light})})},
      {"labels only",
       {Int32{2}, Int32{5}, dbus::variant(names({"label"}))},
       values({UInt32{1}, layout(2, dict({{"label", String{"View"}}}),
                                 {layout(3, dict({{"label", String{"Dark"}}})),
                                  layout(4, dict({{"label", String{"Light"}}}))})})},
      {"separators lose everything to a label filter",
       {Int32{5}, Int32{-1}, names({"label"})},
       values({UInt32{1}, layout(5, dict({}))})},
      {"filter not an array",
       {Int32{5}, Int32{-1}, String{"label"}},
       values({UInt32{1}, separator})},
      {"absent parent", {Int32{42}, Int32{-1}, names({})}, error(kInvalid + "no menu entry 42")},
      {"two arguments", {Int32{0}, Int32{-1}}, error(kInvalid + "expected (iias)")},
      {"depth of another type",
       {Int32{0}, UInt32{1}, names({})},
       error(kInvalid + "expected (iias)")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("GetLayout", c.arguments), c.reply) << c.name;
}

TEST_F(MenuTest, EmptyMenuHasOnlyTheRoot) {
  // The state is changed in place, and the leading number of the reply stays at 1. The call also
  // leaves out the interface, which must not keep the method from being found.
  shared.state.menu.clear();
  EXPECT_EQ(call("GetLayout", {Int32{0}, Int32{-1}, names({})}, std::nullopt),
            values({UInt32{1}, layout(0, dict({{"children-display", String{"submenu"}}}))}));
}

TEST_F(MenuTest, GroupPropertiesAndSingleProperties) {
  // Builds the expected (ia{sv}) list. The pairs are taken by value so that their properties can
  // be moved out.
  auto group = [](std::vector<std::pair<std::int32_t, Value>> entries) {
    std::vector<Value> items;
    for (auto& [id, properties] : entries)
      items.emplace_back(Struct{{Int32{id}, std::move(properties)}});
    return values({dbus::array_value("(ia{sv})", std::move(items))});
  };
  const Value label_only = dict({{"label", String{"Save__As"}}});
  // An empty id list means all entries but the root, and those without the wanted property stay in
  // the reply with an empty dictionary. Asked for by id, the root is answered, an unknown id such
  // as 99 is skipped, and a repeated id is answered twice. GetProperty is stricter and fails for
  // an unknown id. AboutToShowGroup returns two lists, the second holding the unknown ids in the
  // order asked.
  struct Case {
    const char* member;
    std::vector<Value> arguments;
    Reply reply;
  } cases[] = {
      {"GetGroupProperties",
       {ids({}), names({"toggle-state"})},
       group({{1, dict({})},
              {2, dict({})},
              {3, dict({{"toggle-state", Int32{1}}})},
              {4, dict({{"toggle-state", Int32{0}}})},
              {5, dict({})},
              {6, dict({})},
              {7, dict({})}})},
      {"GetGroupProperties",
       {ids({0}), names({})},
       group({{0, dict({{"children-display", String{"submenu"}}})}})},
      {"GetGroupProperties",
       {ids({1, 99, 1}), names({"label"})},
       group({{1, label_only}, {1, label_only}})},
      {"GetProperty", {Int32{1}, String{"label"}}, values({dbus::variant(String{"Save__As"})})},
      {"GetProperty",
       {Int32{0}, String{"children-display"}},
       values({dbus::variant(String{"submenu"})})},
      {"GetProperty",
       {Int32{5}, String{"label"}},
       error("org.freedesktop.DBus.Error.UnknownProperty: no property label")},
      {"GetProperty", {Int32{99}, String{"label"}}, error(kInvalid + "no menu entry 99")},
      {"GetProperty", {Int32{1}}, error(kInvalid + "expected (is)")},
      {"AboutToShow", {Int32{99}}, values({Boolean{false}})},
      {"AboutToShow", {}, values({Boolean{false}})},
      {"AboutToShowGroup", {ids({0, 1, 99, 98})}, values({ids({}), ids({99, 98})})},
      {"AboutToShowGroup", {String{"x"}}, values({ids({}), ids({})})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(c.member, c.arguments), c.reply) << c.member;

  // Without arguments: every entry in pre-order, the root left out, with all its properties.
  auto reply = call("GetGroupProperties", {});
  // An error reply would make std::get<0> below throw, so the test stops here instead.
  ASSERT_TRUE(std::holds_alternative<std::vector<Value>>(reply));
  const auto* items = dbus::value_as_array(std::get<0>(reply).at(0));
  ASSERT_TRUE(items);
  std::vector<std::int32_t> seen;
  for (const Value& item : *items)
    seen.push_back(dbus::value_as_struct(item)->at(0).get_if<Int32>()->value);
  // Children 3 and 4 follow their parent 2 and come before its sibling 5.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(dbus::value_as_struct(items->at(0))->at(1), dict({{"label", String{"Save__As"}},
                                                              {"enabled", Boolean{true}},
                                                              {"visible", Boolean{true}}}));
}

// An event that leads to nothing is still answered with an empty body. An unknown id or badly
// typed arguments give an error.
TEST_F(MenuTest, EventsReachTheHandlerOnlyForClicksOnEnabledEntries) {
  const Value data = dbus::variant(Int32{0});
  // The second row shows that the data and the timestamp may be missing. The next four are
  // accepted without reaching the handler: another kind of event, a disabled entry, a separator
  // and the root.
  struct Case {
    std::vector<Value> arguments;
    Reply reply;
  } cases[] = {
      {{Int32{1}, String{"clicked"}, data, UInt32{0}}, values({})},
      {{Int32{3}, String{"clicked"}}, values({})},
      {{Int32{1}, String{"hovered"}, data, UInt32{0}}, values({})},
      {{Int32{6}, String{"clicked"}, data, UInt32{0}}, values({})},
      {{Int32{5}, String{"clicked"}, data, UInt32{0}}, values({})},
      {{Int32{0}, String{"clicked"}, data, UInt32{0}}, values({})},
      {{Int32{42}, String{"clicked"}, data, UInt32{0}}, error(kInvalid + "no menu entry 42")},
      {{Int32{1}}, error(kInvalid + "expected (isvu)")},
      {{String{"1"}, String{"clicked"}}, error(kInvalid + "expected (isvu)")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("Event", c.arguments), c.reply);
  // Just the first two rows leave a trace, in the order they were called.
  EXPECT_EQ(events,
            (std::vector<TrayEvent>{{TrayEvent::MenuClicked{1}}, {TrayEvent::MenuClicked{3}}}));

  // Starts afresh so that the group calls below are counted on their own.
  events.clear();
  auto event = [&](Value id, const char* kind) {
    return Struct{{std::move(id), String{kind}, data, UInt32{0}}};
  };
  // Mixes a good click on 4 with a disabled entry and two unknown ids. The reply names 77 and 78
  // whatever their kind of event, but not 6, which exists and merely cannot be clicked.
  const Value group =
      dbus::array_value("(isvu)", {event(Int32{4}, "clicked"), event(Int32{77}, "clicked"),
                                   event(Int32{6}, "clicked"), event(Int32{78}, "opened")});
  EXPECT_EQ(call("EventGroup", {group}), values({ids({77, 78})}));
  // The array and its elements may arrive wrapped in variants. The bare integer 9 is no event
  // struct, so it is passed over and not reported as an unknown id.
  EXPECT_EQ(call("EventGroup",
                 {dbus::variant(dbus::array_value(
                     "v", {dbus::variant(event(Int32{1}, "clicked")), dbus::variant(Int32{9})}))}),
            values({ids({})}));
  EXPECT_EQ(call("EventGroup", {}), values({ids({})}));
  // One click comes from each of the first two group calls: 4, then 1.
  EXPECT_EQ(events,
            (std::vector<TrayEvent>{{TrayEvent::MenuClicked{4}}, {TrayEvent::MenuClicked{1}}}));
}

TEST_F(MenuTest, ObjectPropertiesIntrospectionAndOtherInterfaces) {
  const std::string props = "org.freedesktop.DBus.Properties";
  const Value all = dict({{"Version", UInt32{3}},
                          {"TextDirection", String{"ltr"}},
                          {"Status", String{"normal"}},
                          {"IconThemePath", dbus::array_value("s", {})}});
  // An empty interface name selects the same properties as the menu's own name. A foreign
  // interface gives an empty dictionary from GetAll but an error from Get.
  EXPECT_EQ(call("GetAll", {String{""}}, props), values({all}));
  EXPECT_EQ(call("GetAll", {String{"com.canonical.dbusmenu"}}, props), values({all}));
  EXPECT_EQ(call("GetAll", {String{"org.kde.StatusNotifierItem"}}, props), values({dict({})}));
  EXPECT_EQ(call("Get", {String{""}, String{"Version"}}, props),
            values({dbus::variant(UInt32{3})}));
  EXPECT_EQ(call("Get", {String{"org.kde.StatusNotifierItem"}, String{"Version"}}, props),
            error("org.freedesktop.DBus.Error.UnknownProperty: no property Version"));
  // Arguments are numbered from zero in the message, so the second one is argument 1.
  EXPECT_EQ(call("Get", {String{""}, Int32{1}}, props),
            error(kInvalid + "argument 1 must be a string"));
  // Set is refused before its arguments are looked at; here there are none.
  EXPECT_EQ(call("Set", {}, props),
            error("org.freedesktop.DBus.Error.PropertyReadOnly: properties are read-only"));

  for (auto interface : {std::optional<std::string>(),
                         std::optional<std::string>("org.freedesktop.DBus.Introspectable")}) {
    auto reply = call("Introspect", {}, interface);
    ASSERT_TRUE(std::holds_alternative<std::vector<Value>>(reply));
    const std::string xml = *dbus::value_as_str(std::get<0>(reply).at(0));
    // Cuts the menu's own part out of the document and puts it through introspection_xml again.
    // The first 481 characters are the fixed head, which objects_test.cpp checks as kFixedHead,
    // and the last 8 are "</node>" and its newline. Equality shows that the frame is the shared
    // one and that no child nodes are listed. A change to the head must be followed here too.
    EXPECT_EQ(xml, dbus::introspection_xml(xml.substr(481, xml.size() - 481 - 8), {}));
    EXPECT_NE(xml.find("<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/>"),
              std::string::npos);
  }
  // The empty body would be wrong for GetLayout as well, so this also shows that the interface is
  // checked before the arguments.
  EXPECT_EQ(call("GetLayout", {}, "org.example.Other"),
            error("org.freedesktop.DBus.Error.UnknownMethod: no method org.example.Other.GetLayout "
                  "on /MenuBar"));
  // Introspect is found without an interface or under its standard one, but not under the menu's.
  EXPECT_EQ(call("Introspect", {}), error("org.freedesktop.DBus.Error.UnknownMethod: no method "
                                          "com.canonical.dbusmenu.Introspect on /MenuBar"));
}

TEST(MenuItems, PropertiesFollowTheEntry) {
  TrayMenuItem parent = entry("A_B_", 1, {entry("x", 2)});
  // A value other than 0 or 1 keeps the entry a checkmark but is sent as state 0.
  parent.toggle = 9;
  EXPECT_EQ(tray::menu_item_properties(parent),
            (tray::PropertyList{{"label", String{"A__B__"}},
                                {"enabled", Boolean{true}},
                                {"visible", Boolean{true}},
                                {"toggle-type", String{"checkmark"}},
                                {"toggle-state", Int32{0}},
                                {"children-display", String{"submenu"}}}));
  // Being a separator wins over the label and toggle set below; neither shows up among its
  // properties.
  TrayMenuItem separator = tray::separator_item(4);
  separator.toggle = 1;
  separator.label = "ignored";
  EXPECT_EQ(tray::menu_item_properties(separator),
            (tray::PropertyList{{"type", String{"separator"}}, {"visible", Boolean{true}}}));
  // Id 2 occurs twice, as the nested b and as the top-level d after it.
  const std::vector<TrayMenuItem> tree{entry("a", 1, {entry("b", 2), entry("c", 3)}),
                                       entry("d", 2)};
  EXPECT_EQ(tray::find_menu_item(tree, 2)->label, "b");  // pre-order: the first match wins
  EXPECT_EQ(tray::find_menu_item(tree, 9), nullptr);
  EXPECT_EQ(tray::property_filter(nullptr), tray::PropertyFilter{});
  // Names wrapped in variants are accepted, and elements that are not strings are left out instead
  // of spoiling the filter.
  const Value mixed = dbus::array_value("v", {dbus::variant(String{"a"}), dbus::variant(Int32{1})});
  EXPECT_EQ(tray::property_filter(&mixed), tray::PropertyFilter{"a"});
}

TEST(Pixmaps, RgbaBecomesArgbSentMostSignificantByteFirst) {
  // Four different channel values make a swapped channel visible: red 10, green 20, blue 30 and
  // alpha 40 become 0x40102030, which is sent as the bytes 40 10 20 30.
  const std::vector<std::uint8_t> one{0x10, 0x20, 0x30, 0x40};
  auto pixmap = tray::icon_pixmap_from_rgba(1, 1, one);
  ASSERT_TRUE(pixmap);
  EXPECT_EQ(pixmap->pixels, std::vector<std::uint32_t>{0x40102030});
  EXPECT_EQ(tray::pixmap_value(*pixmap),
            Value(Struct{{Int32{1}, Int32{1},
                          dbus::byte_array(std::vector<std::uint8_t>{0x40, 0x10, 0x20, 0x30})}}));
  // The byte count must be exactly width * height * 4. For 2 by 3 that is 24, so 23 is refused,
  // and so is 28, one pixel too many. An empty icon converts, while a negative side does not.
  struct Case {
    std::int32_t width, height;
    std::size_t bytes;
    bool converts;
  } cases[] = {
      {0, 0, 0, true},   {2, 3, 24, true},  {2, 3, 23, false},         {2, 3, 28, false},
      {-1, 1, 4, false}, {1, -1, 4, false}, {65536, 65536, 16, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes, 7);
    EXPECT_EQ(tray::icon_pixmap_from_rgba(c.width, c.height, bytes).has_value(), c.converts)
        << c.width << "x" << c.height << " " << c.bytes;
  }
  // Three pixels do not fill 2 by 2.
  EXPECT_FALSE(tray::pixmap_value(tray::Pixmap{{1, 2, 3}, 2, 2}));
  // The product of -1 and 0 equals the pixel count of zero, so the sign has to be checked on its
  // own.
  EXPECT_FALSE(tray::pixmap_value(tray::Pixmap{{}, -1, 0}));
  // The sides multiply to 4295032832, more than 32 bits can hold, so the comparison with the pixel
  // count must not be made in that width.
  EXPECT_FALSE(tray::pixmap_value(tray::Pixmap{{1}, 65536, 65537}));
  EXPECT_EQ(tray::pixmap_value(tray::Pixmap{{}, 0, 0}),
            Value(Struct{{Int32{0}, Int32{0}, dbus::byte_array(std::vector<std::uint8_t>{})}}));
}

TEST(Scroll, OrientationIsHorizontalOnlyForTheWord) {
  for (const char* yes : {"horizontal", "HORIZONTAL", "Horizontal"})
    EXPECT_TRUE(tray::is_horizontal(yes)) << yes;
  // The whole word has to match: a longer word, a shorter one and one with a trailing space all
  // fail, although letter case does not matter.
  for (const char* no : {"vertical", "", "horizontally", "horizonta", "horizontaL "})
    EXPECT_FALSE(tray::is_horizontal(no)) << no;
}

}  // namespace
