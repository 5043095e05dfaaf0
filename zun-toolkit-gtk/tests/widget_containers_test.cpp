// The containers on real widgets: their surfaces, the registries of pages, covers and panes,
// splits, inspectors, list item rows, canvases and pictures.

#include <algorithm>
#include <any>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "widgets_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun::log::Level;
using zun_core::NativeEvent;

using Event = testing::WidgetTest::Event;
using testing::children_of;
using testing::kNode;
using testing::label_text;
using testing::recorded;
// Creates containers by their registered names with typed properties, then checks both the GTK
// widgets and what the backend recorded about them. The records sit in tables keyed by widget, so
// a test looks its widget up there while its own reference keeps it alive. Splits and inspectors
// are also shown in a window, because their dividers and the sizes sent to child nodes depend on a
// real layout. These tests wait for that layout and then read the events collected by the fixture.
class WidgetContainers : public testing::WidgetsFixture {};

// --- containers ---

TEST_F(WidgetContainers, ContainersDrawTheirSurface) {
  ContainerProps card{ContainerSurface::Card};
  GRef<GtkWidget> c = make("zun.container", std::any(card));
  EXPECT_TRUE(is_zun_fixed(c.get()));
  EXPECT_TRUE(gtk_widget_has_css_class(c.get(), "card"));

  // Rounding is what calls for a style sheet here: the entry holds the radius and corner mask but
  // no fill, so the theme's colour stays. The content is clipped so that it cannot stick out of
  // the round corners.
  ContainerProps background{ContainerSurface::Background};
  background.style.corner_radius = 8.0;
  GRef<GtkWidget> b = make("zun.container", std::any(background));
  EXPECT_TRUE(gtk_widget_has_css_class(b.get(), "background"));
  std::optional<SurfaceEntry> rounded =
      widget_table_get(backend_widget_state().surface_styles, b.get());
  ASSERT_TRUE(rounded) << "a rounded background gets a style sheet of its own";
  EXPECT_EQ(rounded->style.corner_radius, 8.0);
  // The test never sets a mask, so this is the default: a radius alone rounds all four corners.
  EXPECT_EQ(rounded->style.corner_mask, kAllCorners);
  EXPECT_FALSE(rounded->style.background) << "the window background stays the theme's";
  EXPECT_EQ(gtk_widget_get_overflow(b.get()), GTK_OVERFLOW_HIDDEN);
  // The class name is built from the widget's address, which keeps the rules of one live widget
  // apart from those of another.
  EXPECT_TRUE(gtk_widget_has_css_class(
      b.get(),
      ("zun-surface-" + std::to_string(reinterpret_cast<std::uintptr_t>(b.get()))).c_str()));

  const theme::Color black(zun_geometry::Rgba{0.0, 0.0, 0.0, 0.5});
  struct Case {
    const char* name;
    SurfaceStyle style;
    // What the overflow table should hold: true for a widget that must draw outside its bounds,
    // false for one with no such need, and no entry at all when the style clips.
    std::optional<bool> mark;
    std::optional<GtkOverflow> overflow;  // none: left as a plain container's
  };
  SurfaceStyle shadowed;
  shadowed.shadow = SurfaceShadow{black, 6.0, 0.0, 2.0};
  // The radius matters: a rounded background is clipped, but here clipping would cut off the
  // shadow, so the shadow wins and the overflow stays visible.
  shadowed.corner_radius = 4.0;
  SurfaceStyle clipped;
  clipped.clip = true;
  SurfaceStyle filled;
  filled.background = paint::Paint(black);
  filled.border = SurfaceBorder{black, 1.0};
  const Case cases[] = {
      {"a shadow shows outside", shadowed, true, GTK_OVERFLOW_VISIBLE},
      {"clipping", clipped, std::nullopt, GTK_OVERFLOW_HIDDEN},
      {"neither", filled, false, std::nullopt},
  };
  // Serves as the yardstick for the last case, which expects whatever overflow a container without
  // a surface has.
  GRef<GtkWidget> plain = make("zun.container", std::any(ContainerProps{}));
  EXPECT_FALSE(widget_table_contains(backend_widget_state().surface_styles, plain.get()))
      << "no surface, no style sheet";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GRef<GtkWidget> w =
        make("zun.container", std::any(ContainerProps{ContainerSurface::Custom, k.style}));
    EXPECT_EQ(widget_table_get(backend_widget_state().overflow_visible, w.get()), k.mark);
    // A case without an overflow of its own is compared with the plain container, so the test does
    // not fix what that default is.
    EXPECT_EQ(gtk_widget_get_overflow(w.get()),
              k.overflow.value_or(gtk_widget_get_overflow(plain.get())));
    std::optional<SurfaceEntry> entry =
        widget_table_get(backend_widget_state().surface_styles, w.get());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->style, k.style);
    EXPECT_TRUE(entry->self_drawn) << "a container draws its own border";
  }
}

TEST_F(WidgetContainers, PagesCoversAndPanesAreRegisteredWithTheirNode) {
  // The last argument is the node number, and the page's root entry must give the same number
  // back.
  GRef<GtkWidget> page =
      make("zun.nav_page", std::any(NavPageProps{"Inbox", ColumnSlot::Sidebar}), 41);
  ASSERT_TRUE(GTK_IS_FIXED(page.get()));
  EXPECT_EQ(widget_table_get(nav_page_group().roots, page.get()), NodeId::from_u64(41));
  EXPECT_EQ(widget_table_get(nav_page_group().titles, page.get()), std::string("Inbox"));
  EXPECT_EQ(widget_table_get(nav_page_group().column_slots, page.get()), ColumnSlot::Sidebar);

  // The detent decides first: a half cover goes into the half height table whatever its two flags
  // say, and never into the sheets. A full cover is a sheet as soon as one of the flags is set,
  // and one with default properties is in neither table.
  struct CoverCase {
    CoverProps props;
    bool half, sheet;
  };
  for (CoverCase c :
       {CoverCase{{false, CoverDetent::Half, false}, true, false},
        CoverCase{{true, CoverDetent::Half, true}, true, false},
        CoverCase{{true, CoverDetent::Full, false}, false, true},
        CoverCase{{false, CoverDetent::Full, true}, false, true}, CoverCase{{}, false, false}}) {
    GRef<GtkWidget> cover = make("zun.cover", std::any(c.props), 42);
    // A new cover starts hidden, whichever kind it is.
    EXPECT_FALSE(gtk_widget_get_visible(cover.get()));
    EXPECT_EQ(widget_table_get(backend_widget_state().fixed_layout_nodes, cover.get()),
              NodeId::from_u64(42));
    EXPECT_EQ(widget_table_contains(cover_group().half_height, cover.get()), c.half);
    EXPECT_EQ(widget_table_contains(cover_group().sheets, cover.get()), c.sheet);
  }

  // The slot pairs the pane's own node with the place index from its properties, here 43 and 1.
  GRef<GtkWidget> split_pane = make("zun.split_pane", std::any(SplitPaneProps{1}), 43);
  EXPECT_EQ(widget_table_get(backend_widget_state().split_pane_slots, split_pane.get()),
            (ChildSlot{43, 1}));
  GRef<GtkWidget> inspector_pane = make("zun.inspector_pane", std::any(InspectorPaneProps{1}), 44);
  EXPECT_EQ(widget_table_get(backend_widget_state().inspector_pane_slots, inspector_pane.get()),
            (ChildSlot{44, 1}));
}

// The last size each node was sent, from the events.
std::map<std::uint64_t, zun_core::SizeChanged> last_sizes(const std::vector<Event>& events) {
  // Later events overwrite earlier ones, so sizes sent while the layout was still settling do not
  // matter. A node that was sent no size is missing from the map, which is why callers check for
  // it before using at().
  std::map<std::uint64_t, zun_core::SizeChanged> out;
  for (const auto& [node, event] : events) {
    if (const auto* size = std::get_if<zun_core::SizeChanged>(&event)) out[node] = *size;
  }
  return out;
}

zun_core::SizeChanged size_of(GtkWidget* widget) {
  return {static_cast<double>(gtk_widget_get_width(widget)),
          static_cast<double>(gtk_widget_get_height(widget))};
}

TEST_F(WidgetContainers, ASplitPlacesItsDividerAtItsFractionAndReportsTheRatio) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Fractions are held between 0 and 1, so 1.7 becomes 1 and -0.2 becomes 0. NaN compares false
  // with everything and would pass through a plain range check, so it has its own result, the
  // middle.
  for (auto [given, stored] : {std::pair{1.7, 1.0}, std::pair{-0.2, 0.0}, std::pair{kNaN, 0.5}}) {
    GRef<GtkWidget> w = make("zun.split", std::any(SplitProps{given}));
    EXPECT_EQ(widget_table_get(backend_widget_state().split_records, w.get()).value()->fraction,
              stored)
        << given;
  }
  GRef<GtkWidget> vertical =
      make("zun.split", std::any(SplitProps{0.5, 120.0, Orientation::Vertical}));
  const SplitRecord& column =
      *widget_table_get(backend_widget_state().split_records, vertical.get()).value();
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(column.paned.get())),
            GTK_ORIENTATION_VERTICAL);
  for (const GRef<GtkWidget>& place : column.places) {
    int w = 0;
    int h = 0;
    gtk_widget_get_size_request(place.get(), &w, &h);
    // In a vertical split the least extent applies to the height; -1 means that no width is
    // requested.
    EXPECT_EQ(std::pair(w, h), std::pair(-1, 120)) << "each place keeps its least extent";
  }

  GRef<GtkWidget> split = make("zun.split", std::any(SplitProps{0.25}), 50);
  // This refers to the live record that the backend works with, so the children assigned to it
  // next are the ones that get told their sizes.
  SplitRecord& record =
      *widget_table_get(backend_widget_state().split_records, split.get()).value();
  // Node 51 goes into the first place and node 52 into the second. They are set before the window
  // is shown so that the first layout already has someone to report to.
  record.children = {{51, 0, {}}, {52, 1, {}}};
  show(split.get(), 401, 300);
  // A fraction can only be turned into a position once the split has a size, so the divider is
  // placed during layout and not at creation.
  ASSERT_TRUE(wait_until([&] { return record.position_applied; }));
  const int width = gtk_widget_get_width(split.get());
  // One pixel is taken off for the divider. At the requested width of 401 that gives 400 * 0.25 =
  // 100; the real width is used because the window may come out different.
  EXPECT_EQ(gtk_paned_get_position(record.paned.get()), std::lround((width - 1) * 0.25));
  // Size events can arrive over several layout passes, so the test waits until the last one for
  // each child matches its place.
  ASSERT_TRUE(wait_until([&] {
    const auto sizes = last_sizes(events_);
    return sizes.contains(51) && sizes.contains(52) &&
           sizes.at(51) == size_of(record.places[0].get()) &&
           sizes.at(52) == size_of(record.places[1].get());
  })) << "each place's children are told its size";
  EXPECT_TRUE(std::none_of(events_.begin(), events_.end(), [](const Event& e) {
    return e.first == 50;
  })) << "placing the divider itself is not reported";

  // Drops the events of the first layout, so that what follows comes from moving the divider
  // alone.
  take_events();
  gtk_paned_set_position(record.paned.get(), width / 2);
  // At a width of 401 the divider goes to 200 and the reported ratio is 200 / 400 = 0.5. The
  // events are taken straight after the move, before a new layout can add size events for the
  // children.
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{50, zun_core::ValueChanged{(width / 2) / double(width - 1)}}}));
}

TEST_F(WidgetContainers, AnInspectorKeepsItsWidthAndTellsEachChildItsSize) {
  struct WidthCase {
    double width;
    int request;
  };
  // The pane asks for its given width as its least, but for no more than 160: 100 stays 100 and
  // 280 becomes 160. A negative width also ends at 160.
  for (WidthCase c : {WidthCase{100.0, 100}, WidthCase{280.0, 160}, WidthCase{-5.0, 160}}) {
    GRef<GtkWidget> w = make("zun.inspector", std::any(InspectorProps{c.width, false}));
    const InspectorRecord& r =
        *widget_table_get(backend_widget_state().inspector_records, w.get()).value();
    int request = 0;
    // The second place is the inspector pane and the first one the content, whichever side the
    // pane is on.
    gtk_widget_get_size_request(r.places[1].get(), &request, nullptr);
    EXPECT_EQ(request, c.request) << c.width;
    EXPECT_FALSE(gtk_widget_get_visible(r.places[1].get())) << "hidden";
    EXPECT_EQ(gtk_paned_get_end_child(r.paned.get()), r.places[1].get()) << "trailing";
  }
  GRef<GtkWidget> leading = make("zun.inspector", std::any(InspectorProps{200.0, true, true}));
  const InspectorRecord& left =
      *widget_table_get(backend_widget_state().inspector_records, leading.get()).value();
  EXPECT_EQ(gtk_paned_get_start_child(left.paned.get()), left.places[1].get());
  // A leading pane starts at the edge that positions are counted from, so its width is the
  // position and no layout is needed first.
  EXPECT_EQ(gtk_paned_get_position(left.paned.get()), 200) << "placed at once";

  GRef<GtkWidget> inspector = make("zun.inspector", std::any(InspectorProps{200.0, true}), 60);
  InspectorRecord& record =
      *widget_table_get(backend_widget_state().inspector_records, inspector.get()).value();
  record.children = {{61, 0, {}}, {62, 1, {}}};
  show(inspector.get(), 501, 300);
  ASSERT_TRUE(wait_until([&] { return record.position_applied; }));
  const int width = gtk_widget_get_width(inspector.get());
  const int height = gtk_widget_get_height(inspector.get());
  // A trailing pane needs the total width: at 501 the position is 501 - 1 - 200 = 300, which can
  // only be set after the first layout.
  EXPECT_EQ(gtk_paned_get_position(record.paned.get()), width - 1 - 200) << "200 from the end";
  ASSERT_TRUE(wait_until([&] {
    const auto sizes = last_sizes(events_);
    // The pane's real width is read again on each try, and the content gets what is left beside it
    // and the divider: 501 - (200 + 1) = 300. Both children get the full height.
    const double pane = gtk_widget_get_width(record.places[1].get());
    return sizes.contains(61) && sizes.contains(62) &&
           sizes.at(62) == zun_core::SizeChanged{pane, double(height)} &&
           sizes.at(61) == zun_core::SizeChanged{width - (pane + 1), double(height)};
  }));
}

TEST_F(WidgetContainers, AListItemRowShowsWhatItHasAndSaysItAsOneLabel) {
  struct Case {
    ListItemProps props;
    const char* accessible;
  };
  // The label joins title, subtitle and detail with a comma and leaves out empty ones, so no stray
  // separator appears. The icon and the selection add nothing to it.
  const Case cases[] = {
      {{"Title"}, "Title"},
      {{"Title", "", "3"}, "Title, 3"},
      {{"", "Sub", "3"}, "Sub, 3"},
      {{"Title", "Sub", "3", std::string("missing-icon"), std::nullopt, true}, "Title, Sub, 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accessible);
    GRef<GtkWidget> row = make("zun.list_item", std::any(c.props));
    ASSERT_TRUE(GTK_IS_BOX(row.get()));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(row.get())), 12);
    // Returns null on a match and otherwise a newly allocated text describing the difference,
    // which the caller has to free; g_free accepts null.
    char* mismatch = gtk_test_accessible_check_property(
        GTK_ACCESSIBLE(row.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, c.accessible);
    EXPECT_EQ(mismatch, nullptr) << mismatch;
    g_free(mismatch);
    // All four parts exist in each row, in the order icon box, texts, detail, check mark. Those
    // with nothing to show are hidden and not left out, so the indexes below hold for each case.
    const std::vector<GtkWidget*> parts = children_of(row.get());
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(gtk_widget_get_visible(parts[0]), c.props.icon.has_value()) << "icon box";
    const std::vector<GtkWidget*> texts = children_of(parts[1]);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(label_text(texts[0]), c.props.title);
    EXPECT_EQ(gtk_widget_get_visible(texts[1]), !c.props.subtitle.empty());
    EXPECT_TRUE(gtk_widget_has_css_class(texts[1], "caption"));
    EXPECT_EQ(label_text(parts[2]), c.props.detail);
    EXPECT_EQ(gtk_widget_get_visible(parts[2]), !c.props.detail.empty());
    EXPECT_TRUE(gtk_widget_has_css_class(parts[3], "accent"));
    EXPECT_EQ(gtk_widget_get_visible(parts[3]), c.props.selected) << "the check mark";
    EXPECT_EQ(widget_table_get(list_item_rows().records, row.get()), c.props);
  }
}

TEST_F(WidgetContainers, CanvasesAndPicturesAreSetUpForTheirContent) {
  GRef<GtkWidget> canvas = make("zun.canvas", std::any(CanvasProps{}), 71);
  ASSERT_TRUE(is_zun_canvas(canvas.get()));
  // Unlike a bare canvas whose state a test has to fill in, one made by the backend can be hit
  // from the start and knows its node.
  const HitTestState* hit = input::hit_test_state(canvas.get());
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->targetable);
  EXPECT_EQ(hit->node, 71u);
  EXPECT_TRUE(gtk_widget_get_focusable(canvas.get()));
  EXPECT_TRUE(gtk_widget_has_css_class(canvas.get(), "zun-focusable"));

  zun::testing::ScratchDir dir;
  GRef<GdkPixbuf> pixbuf =
      GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4));
  // A new pixbuf has undefined contents, so it must be filled. The value is read as red, green,
  // blue, alpha: opaque black.
  gdk_pixbuf_fill(pixbuf.get(), 0x000000ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), (dir / "dot.png").c_str(), "png", nullptr, nullptr));
  zun::testing::ScopedEnv env;
  // Has to be set before the picture is made, since the image is looked up by its bare name "dot"
  // below this directory, where it is stored as dot.png.
  env.set("ZUN_IMAGE_ROOT", dir.str());
  ImageProps props{"dot", theme::Color(zun_geometry::Rgba{1.0, 0.0, 0.0, 1.0})};
  props.fit = ImageFit::Cover;
  GRef<GtkWidget> picture = make("zun.image", std::any(props));
  ASSERT_TRUE(GTK_IS_PICTURE(picture.get()));
  // The picture lets pointer events pass to what lies behind it.
  EXPECT_FALSE(gtk_widget_get_can_target(picture.get()));
  EXPECT_EQ(gtk_picture_get_content_fit(GTK_PICTURE(picture.get())), GTK_CONTENT_FIT_COVER);
  std::optional<ImageContent> content =
      widget_table_get(backend_widget_state().image_contents, picture.get());
  ASSERT_TRUE(content);
  EXPECT_EQ(content->source, "dot");
  // The entry holds only a weak reference to the picture, which has to be upgraded before use.
  EXPECT_EQ(content->picture.upgrade().get(), GTK_PICTURE(picture.get()));
  GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(picture.get()));
  ASSERT_TRUE(GDK_IS_TEXTURE(shown));
  // Four rows of 16 bytes, that is four pixels of four bytes each; the stride passed below must
  // agree with this.
  guchar pixel[4 * 16];
  gdk_texture_download(GDK_TEXTURE(shown), pixel, 16);
  // The source pixel was black, so red can only come from the tint, which replaces the colour and
  // keeps the opaque alpha. The byte order given is that of a little-endian machine.
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
            (std::vector<int>{0, 0, 255, 255}))
      << "black in the red tint (B, G, R, A)";
}

}  // namespace
}  // namespace zun_toolkit_gtk
