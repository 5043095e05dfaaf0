// Toolbar item widgets on real widgets: what each kind of item becomes, the events the user's
// actions send (and when they send none), and how a button's picture falls back to its label.

#include <any>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/menus.hpp>

#include "event_text.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using testing::Events;
using testing::texts;
using zun_core::NativeEvent;
using zun_spec::ToolbarItem;
namespace toolbar = zun_core::toolbar;

// Builds the smallest item of a given kind: the label doubles as the id, and the fields not set
// here keep their defaults, which the tests change where they need to.
ToolbarItem item(std::string label, std::uint64_t command, ToolbarItem::Control control) {
  ToolbarItem i;
  // Copied before the next line moves the label away; in the other order the id would be left with
  // a moved-from string.
  i.id = label;
  i.label = std::move(label);
  i.command = command;
  i.control = std::move(control);
  return i;
}

// Three segments without pictures. The selection counts from zero, so segments(1) starts with
// "Middle" active.
ToolbarItem::Segmented segments(std::uint64_t selected) {
  return ToolbarItem::Segmented{{{"Left", {}}, {"Middle", {}}, {"Right", {}}}, selected};
}

// The id given here ends up in the name of the menu action: 30 is activated as "zunmenu.a30" and
// reported as MenuCommand{30}.
std::vector<MenuEntry> one_item_menu(std::uint64_t id) {
  MenuEntry::Item entry;
  entry.title = "Export";
  entry.action_id = id;
  return {MenuEntry::item(std::move(entry))};
}

// Wraps what happened to an item together with the item's command, the form in which toggles, text
// fields and segments report. Buttons and menu entries send a plain MenuCommand instead.
NativeEvent item_event(std::uint64_t command, toolbar::ItemEvent event) {
  return zun_core::ToolbarItem{command, std::move(event)};
}

// GTK answers null for a widget without a tooltip, and a std::string can't be made from null;
// "(none)" also keeps that case apart from an empty text.
std::string tooltip(GtkWidget* w) {
  const char* text = gtk_widget_get_tooltip_text(w);
  return text != nullptr ? text : "(none)";
}

// The widget's type, its CSS classes and tooltip, and its state, as one line.
std::string describe(GtkWidget* w) {
  // The concrete type name comes first, so a toggle button is never mistaken for a plain button,
  // although the checks further down accept both as a GtkButton.
  std::string line = G_OBJECT_TYPE_NAME(w);
  for (const char* c : {"flat", "linked", "dim-label"}) {
    if (gtk_widget_has_css_class(w, c)) line += std::string(" .") + c;
  }
  line += " tooltip " + tooltip(w);
  if (!gtk_widget_get_sensitive(w)) line += " insensitive";
  // Stands outside the chain below because a toggle button is also a GtkButton: it needs its state
  // here and its label from the button branch.
  if (GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)))
    line += " active";
  // In GTK 4 a menu button is not a GtkButton but a widget of its own, with its own label call, so
  // it needs a separate branch.
  if (GTK_IS_MENU_BUTTON(w)) {
    const char* label = gtk_menu_button_get_label(GTK_MENU_BUTTON(w));
    line += std::string(" label ") + (label != nullptr ? label : "(none)");
    if (gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(w)) != nullptr) line += " model";
  } else if (GTK_IS_BUTTON(w)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(w));
    line += std::string(" label ") + (label != nullptr ? label : "(none)");
  } else if (GTK_IS_SEARCH_ENTRY(w)) {
    char* placeholder = nullptr;
    g_object_get(w, "placeholder-text", &placeholder, nullptr);
    line += std::string(" text \"") + gtk_editable_get_text(GTK_EDITABLE(w)) + "\" placeholder " +
            (placeholder != nullptr ? placeholder : "(none)") + " width " +
            std::to_string(gtk_editable_get_max_width_chars(GTK_EDITABLE(w)));
    // g_object_get returned a copy of the string, which has to be freed here; the texts from the
    // plain getters above belong to their widgets.
    g_free(placeholder);
  } else if (GTK_IS_LABEL(w)) {
    line += std::string(" \"") + gtk_label_get_text(GTK_LABEL(w)) + "\"";
  } else if (GTK_IS_ORIENTABLE(w)) {
    // Last in the chain, for the box around segments and for separators, which have no text to
    // show. A vertical separator is the line between items that stand side by side.
    line += gtk_orientable_get_orientation(GTK_ORIENTABLE(w)) == GTK_ORIENTATION_VERTICAL
                ? " vertical"
                : " horizontal";
  }
  return line;
}

// Collects the events that the built widgets send and owns the widgets until the test ends. They
// are never put in a window: signals and state work without one.
class ToolbarItems : public testing::GtkTest {
 protected:
  void SetUp() override {
    // The handler is process-wide and captures this fixture, so TearDown has to take it away
    // again, or a later event would write into a destroyed object.
    set_native_event_handler(
        [this](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  }
  void TearDown() override {
    // The widgets go first, while the handler is still in place, so an event sent during their
    // destruction finds a live fixture.
    for (GtkWidget* w : built)
      g_object_unref(w);
    set_native_event_handler(nullptr);
  }

  GtkWidget* build(const ToolbarItem& i) {
    // Sinks the floating reference, so the fixture owns the widget and TearDown can release it.
    // The shared flag is handed over at build time, yet a test can still change it afterwards.
    GtkWidget* w = g_object_ref_sink(build_toolbar_item(i, updating));
    built.push_back(w);
    return w;
  }
  // Empties the list as it hands it over, so each call answers what was sent since the one before.
  Events take() { return std::exchange(events, {}); }

  Events events;
  // Tells the widgets that the framework, not the user, is changing them. It is shared by pointer,
  // so setting it to true in a test reaches widgets that are already built.
  SharedFlag updating = std::make_shared<bool>(false);
  std::vector<GtkWidget*> built;
};

TEST_F(ToolbarItems, EachKindBecomesItsWidget) {
  ToolbarItem described = item("Save", 1, ToolbarItem::Button{});
  // The second text, where there is one, becomes the tooltip; without it the tooltip repeats the
  // label, as the "Open" row shows.
  described.second_text = "Save the document";
  described.enabled = false;
  ToolbarItem menu = item("More", 2, ToolbarItem::Menu{one_item_menu(3)});
  ToolbarItem search = item("Find", 4, ToolbarItem::TextField{"draft", "Search", {}});
  ToolbarItem plain_search = item("Filter", 5, ToolbarItem::TextField{});
  plain_search.enabled = false;
  struct Case {
    ToolbarItem item;
    std::string widget;
  };
  // Each row is the full line from describe(), so a class, tooltip or state too many fails as well
  // as one that is missing. The search rows show that an item's label isn't used as a placeholder.
  const std::vector<Case> cases = {
      {item("Open", 1, ToolbarItem::Button{}), "GtkButton .flat tooltip Open label Open"},
      {described, "GtkButton .flat tooltip Save the document insensitive label Save"},
      {item("Wrap", 1, ToolbarItem::Toggle{true}),
       "GtkToggleButton .flat tooltip Wrap active label Wrap"},
      {item("Bold", 1, ToolbarItem::Toggle{false}),
       "GtkToggleButton .flat tooltip Bold label Bold"},
      {menu, "GtkMenuButton .flat tooltip More label More model"},
      {search, "GtkSearchEntry tooltip (none) text \"draft\" placeholder Search width 24"},
      {plain_search,
       "GtkSearchEntry tooltip (none) insensitive text \"\" placeholder (none) width 24"},
      {item("3 words", 0, ToolbarItem::Label{}), "GtkLabel .dim-label tooltip (none) \"3 words\""},
      {item("", 0, ToolbarItem::Separator{}), "GtkSeparator tooltip (none) vertical"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(build(c.item)), c.widget) << c.item.label;

  // Segments are checked apart because they become a box with several buttons. Disabling the item
  // shows on each button and not on the box, whose own line stays free of "insensitive".
  ToolbarItem view = item("View", 6, segments(1));
  view.enabled = false;
  GtkWidget* box = build(view);
  EXPECT_EQ(describe(box), "GtkBox .linked tooltip (none) horizontal");
  std::vector<std::string> buttons;
  for (GtkWidget* b = gtk_widget_get_first_child(box); b != nullptr;
       b = gtk_widget_get_next_sibling(b))
    buttons.push_back(describe(b));
  EXPECT_EQ(buttons, (std::vector<std::string>{
                         "GtkToggleButton .flat tooltip Left insensitive label Left",
                         "GtkToggleButton .flat tooltip Middle insensitive active label Middle",
                         "GtkToggleButton .flat tooltip Right insensitive label Right"}));
}

TEST_F(ToolbarItems, ItemsWithACommandSendWhatTheUserDoes) {
  GtkWidget* button = build(item("Open", 1, ToolbarItem::Button{}));
  GtkWidget* toggle = build(item("Wrap", 2, ToolbarItem::Toggle{false}));
  GtkWidget* menu = build(item("More", 3, ToolbarItem::Menu{one_item_menu(30)}));
  GtkWidget* search = build(item("Find", 4, ToolbarItem::TextField{}));
  GtkWidget* view = build(item("View", 5, segments(0)));
  // The last of three segments, so it has to be reported with the index 2.
  GtkWidget* right = gtk_widget_get_last_child(view);

  // The signals and property changes below stand in for the user's actions; no main loop runs, so
  // what is reported has to be sent inside these calls.
  g_signal_emit_by_name(button, "clicked");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
  // The item's command is 3 but the chosen entry's id is 30, and the entry's id is what is
  // expected below: the button is just the way to its menu.
  EXPECT_TRUE(gtk_widget_activate_action(menu, "zunmenu.a30", nullptr));
  gtk_editable_set_text(GTK_EDITABLE(search), "needle");
  g_signal_emit_by_name(search, "activate");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(right), TRUE);  // the first goes inactive
  // Compared as texts and in order. The last action toggles two buttons, the first one off and the
  // third one on, yet a single SegmentChosen is expected, so the button going inactive must stay
  // silent.
  EXPECT_EQ(texts(take()), texts(Events{
                               {zun_core::kNoTarget, zun_core::MenuCommand{1}},
                               {zun_core::kNoTarget, item_event(2, toolbar::ItemToggled{true})},
                               {zun_core::kNoTarget, zun_core::MenuCommand{30}},
                               {zun_core::kNoTarget, item_event(4, toolbar::TextChanged{"needle"})},
                               {zun_core::kNoTarget, item_event(4, toolbar::Submitted{"needle"})},
                               {zun_core::kNoTarget, item_event(5, toolbar::SegmentChosen{2})},
                           }));

  // The framework bringing the widgets up to date: nothing but Enter is reported.
  *updating = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), FALSE);
  gtk_editable_set_text(GTK_EDITABLE(search), "set by the framework");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gtk_widget_get_first_child(view)), TRUE);
  // Enter is always the user's, even during an update, so it gets through the flag. It carries the
  // text the entry holds now, here the one just set.
  g_signal_emit_by_name(search, "activate");
  EXPECT_EQ(texts(take()),
            texts(Events{
                {zun_core::kNoTarget, item_event(4, toolbar::Submitted{"set by the framework"})}}));
}

// A command of 0 means that nobody listens. The user's actions from the test above are repeated on
// such items, and the widgets still work but stay silent.
TEST_F(ToolbarItems, ItemsWithoutACommandSendNothing) {
  GtkWidget* button = build(item("Open", 0, ToolbarItem::Button{}));
  GtkWidget* toggle = build(item("Wrap", 0, ToolbarItem::Toggle{false}));
  GtkWidget* search = build(item("Find", 0, ToolbarItem::TextField{}));
  GtkWidget* view = build(item("View", 0, segments(0)));
  g_signal_emit_by_name(button, "clicked");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
  gtk_editable_set_text(GTK_EDITABLE(search), "needle");
  g_signal_emit_by_name(search, "activate");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gtk_widget_get_last_child(view)), TRUE);
  EXPECT_EQ(texts(take()), texts(Events{}));
}

TEST_F(ToolbarItems, APictureShowsWhenItLoadsElseTheLabel) {
  zun::testing::ScratchDir images;
  // The picture is 64 pixels square, so the 20 expected below is the size the toolbar gives it and
  // not its own.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  ASSERT_TRUE(
      gdk_pixbuf_save(pixbuf, (images.path() / "star.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  // Exists but can't be decoded, unlike "missing" further down, for which there is no file at all.
  // Both have to end in the label.
  images.file("broken.png", "not an image");
  zun::testing::ScopedEnv env;
  // Named images are looked up in this directory. The cases give the name without its extension:
  // "star" finds star.png.
  env.set("ZUN_IMAGE_ROOT", images.path().string());

  // The child a button shows instead of a label: "image 20" for a 20-pixel image.
  auto shown = [](GtkWidget* button) -> std::string {
    // The two kinds of button have separate calls for child and label, so the kind is asked first
    // in both places.
    GtkWidget* child = GTK_IS_MENU_BUTTON(button)
                           ? gtk_menu_button_get_child(GTK_MENU_BUTTON(button))
                           : gtk_button_get_child(GTK_BUTTON(button));
    // The check is false for a null child too, so a button without one falls through to its label.
    if (GTK_IS_IMAGE(child))
      return "image " + std::to_string(gtk_image_get_pixel_size(GTK_IMAGE(child)));
    const char* label = GTK_IS_MENU_BUTTON(button)
                            ? gtk_menu_button_get_label(GTK_MENU_BUTTON(button))
                            : gtk_button_get_label(GTK_BUTTON(button));
    return std::string("label ") + (label != nullptr ? label : "(none)");
  };
  auto pictured = [](ToolbarItem::Control control, zun_spec::ToolbarImage image) {
    ToolbarItem i = item("Star", 1, std::move(control));
    i.image = std::move(image);
    return i;
  };
  const std::string star = "star", broken = "broken", missing = "missing";
  const std::uint8_t symbol = 48;  // Circle: no theme icon candidate, drawn from its own image
  struct Case {
    ToolbarItem item;
    std::string shown;
  };
  // The pairs to compare are the symbol rows: a plain button can draw the symbol from its own
  // image, while a menu button shows its label when there is no theme icon.
  const std::vector<Case> cases = {
      {pictured(ToolbarItem::Button{}, star), "image 20"},
      {pictured(ToolbarItem::Toggle{}, star), "image 20"},
      {pictured(ToolbarItem::Menu{}, star), "image 20"},
      {pictured(ToolbarItem::Button{}, broken), "label Star"},
      {pictured(ToolbarItem::Button{}, missing), "label Star"},
      {pictured(ToolbarItem::Button{}, symbol), "image 20"},
      {pictured(ToolbarItem::Menu{}, symbol), "label Star"},
      {pictured(ToolbarItem::Button{}, std::uint8_t{255}), "label Star"},  // no such symbol
  };
  // The message carries the index because the items share the label "Star" and couldn't be told
  // apart by it.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(shown(build(cases[i].item)), cases[i].shown) << "case " << i;

  // Segments take a named image, but a symbol only by its theme icon.
  ToolbarItem::Segmented pictures{{{"Star", star}, {"Symbol", symbol}}, 0};
  // Both segments are in one box, so the symbol without a picture falls back to its label without
  // taking the image from its neighbour.
  GtkWidget* box = build(item("Pictures", 1, pictures));
  EXPECT_EQ(shown(gtk_widget_get_first_child(box)), "image 20");
  EXPECT_EQ(shown(gtk_widget_get_last_child(box)), "label Symbol");
}

}  // namespace
}  // namespace zun_toolkit_gtk
