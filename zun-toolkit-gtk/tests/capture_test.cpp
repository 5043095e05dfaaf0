// Window snapshots on real windows: the PNG the tree's snapshot operation hands the autodrive
// and the automation host, at the window's size or scaled, and the answers when there is nothing
// to capture.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/tree.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/capture.hpp>
#include <zun_toolkit_gtk/dialogs.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::tree::CaptureAnswer;
using zun_core::tree::CaptureArgument;
using zun_core::tree::CapturePainted;
using zun_core::tree::CapturePending;
using zun_core::tree::ElementTreeOps;

// A decoded PNG: its size, the colour of its centre pixel as 0xRRGGBB, and how many of its
// pixels are dark (each channel below 0x60, opaque).
struct Image {
  int width = 0;
  int height = 0;
  std::uint32_t centre = 0;
  int dark_pixels = 0;
};

Image decode(const std::vector<std::uint8_t>& png) {
  GBytes* bytes = g_bytes_new(png.data(), png.size());
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  if (texture == nullptr) {
    // A non-fatal failure: the caller goes on with an all-zero image, and no pixel is read.
    ADD_FAILURE() << "not a PNG";
    return {};
  }
  Image image{gdk_texture_get_width(texture), gdk_texture_get_height(texture), 0};
  const auto stride = static_cast<gsize>(image.width) * 4;
  std::vector<guchar> pixels(stride * static_cast<gsize>(image.height));
  gdk_texture_download(texture, pixels.data(), stride);
  g_object_unref(texture);
  // GDK's memory format here is premultiplied B, G, R, A bytes (little-endian ARGB32).
  const guchar* p = pixels.data() + stride * static_cast<gsize>(image.height / 2) +
                    static_cast<gsize>(image.width / 2) * 4;
  // Alpha is dropped, so a transparent centre and a black one both give 0. The bytes 0, 0, 255,
  // 255 give 0xff0000.
  image.centre = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  for (gsize i = 0; i + 3 < pixels.size(); i += 4) {
    // The alpha test keeps transparent pixels, whose premultiplied channels are 0, from counting
    // as dark.
    if (pixels[i + 3] == 0xff && pixels[i] < 0x60 && pixels[i + 1] < 0x60 && pixels[i + 2] < 0x60)
      ++image.dark_pixels;
  }
  return image;
}

// The number of unblocked handlers of the signal on the instance.
int handler_count(gpointer instance, const char* signal) {
  const guint id = g_signal_lookup(signal, G_OBJECT_TYPE(instance));
  std::vector<gulong> found;
  for (;;) {
    // The search returns the first match and cannot resume after it. Blocking each handler found
    // takes it out of the next search, until none is left and the result is 0.
    const gulong handler = g_signal_handler_find(
        instance, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), id,
        0, nullptr, nullptr, nullptr);
    if (handler == 0) break;
    g_signal_handler_block(instance, handler);
    found.push_back(handler);
  }
  // Lifts the blocks again; a handler left blocked would miss its signal and the capture waiting
  // on it would never finish.
  for (gulong handler : found)
    g_signal_handler_unblock(instance, handler);
  return static_cast<int>(found.size());
}

// Holds a red box and a tree over it, but no window: content_root stays unset until show() or a
// test sets it, which lets tests ask for captures at each stage before the window exists.
class WindowSnapshot : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, ".zun-test-red { background: #ff0000; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_add_css_class(content_, "zun-test-red");
  }
  // GTK keeps a reference to a toplevel window until it is destroyed, so a shown window has to be
  // destroyed here. Tests that never call show() have none.
  void TearDown() override {
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
  }

  // The content in a window of that size, once GTK has allocated it.
  void show(int width, int height) {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_set_child(GTK_WINDOW(window_), content_);
    gtk_window_present(GTK_WINDOW(window_));
    // The width is 0 until the first allocation. If the wait times out, the assertion leaves
    // show() before content_root is set.
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(content_) == width; }));
    // The backend reaches the window through this field; while it is unset, captures answer "no
    // window".
    backend_->content_root = GRef<GtkWidget>::retain(content_);
  }

  std::shared_ptr<GtkBackend> backend_ =
      std::make_shared<GtkBackend>(zun_spec::register_renderers({}));
  GtkWidget* content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* window_ = nullptr;
  // Must stay below backend_ and content_: members are initialised in declaration order and this
  // one uses both.
  ElementTreeOps ops_{zun_core::tree::new_tree(backend_, retain_widget(content_), 320, 200)};
};

TEST_F(WindowSnapshot, TheWindowIsCapturedAtItsSizeOrScaled) {
  show(320, 200);
  zun::testing::ScopedEnv env;
  struct Case {
    const char* scale;  // ZUN_CAPTURE_SCALE; null: unset
    int width;
    int height;
  };
  // The unset case has to come first, because nothing in the loop clears the variable again. A
  // scale of 2 turns 320 x 200 into 640 x 400; 9 is not applied and gives the plain size.
  for (const Case& c : {Case{nullptr, 320, 200}, Case{"2", 640, 400}, Case{"9", 320, 200}}) {
    if (c.scale != nullptr) env.set("ZUN_CAPTURE_SCALE", c.scale);
    zun_core::tree::BytesOrError png = ops_.snapshot_window_png();
    ASSERT_TRUE(png.ok()) << png.error();
    const Image image = decode(png.value());
    EXPECT_EQ(image.width, c.width) << (c.scale ? c.scale : "unscaled");
    EXPECT_EQ(image.height, c.height) << (c.scale ? c.scale : "unscaled");
    EXPECT_EQ(image.centre, 0xff0000u) << "the window's content is drawn";
  }
}

TEST_F(WindowSnapshot, TheRootHoldsTheWholeWindow) {
  show(320, 200);
  zun_core::tree::BytesOrError png = ops_.snapshot_root_png();
  ASSERT_TRUE(png.ok()) << png.error();
  const Image image = decode(png.value());
  // Lower bounds only, since the root may take up more room than the content it was sized for.
  EXPECT_GE(image.width, 320);
  EXPECT_GE(image.height, 200);
}

TEST_F(WindowSnapshot, ScaledCapturesShowTheWindowBackgroundUnderTransparentAreas) {
  // Libadwaita has to be initialised before its style manager is used.
  adw_init();
  // Only a small corner is drawn: the centre is transparent.
  gtk_widget_remove_css_class(content_, "zun-test-red");
  GtkWidget* corner = gtk_label_new("x");
  gtk_widget_add_css_class(corner, "zun-test-red");
  gtk_widget_set_halign(corner, GTK_ALIGN_START);
  gtk_widget_set_valign(corner, GTK_ALIGN_START);
  // The label's slot takes the full height while its alignment keeps the label itself small and at
  // the top left, so nothing is drawn at the centre pixel.
  gtk_widget_set_vexpand(corner, TRUE);
  gtk_box_append(GTK_BOX(content_), corner);
  show(400, 300);
  zun::testing::ScopedEnv env;
  env.set("ZUN_CAPTURE_SCALE", "2");
  AdwStyleManager* manager = adw_style_manager_get_default();
  struct Case {
    AdwColorScheme scheme;
    std::uint32_t backdrop;
  };
  // The schemes are forced so that the expected backdrop does not depend on the desktop's own
  // setting.
  for (const Case& c : {Case{ADW_COLOR_SCHEME_FORCE_LIGHT, 0xfafafbu},
                        Case{ADW_COLOR_SCHEME_FORCE_DARK, 0x222226u}}) {
    adw_style_manager_set_color_scheme(manager, c.scheme);
    zun_core::tree::BytesOrError png = snapshot_widget_png(content_);
    ASSERT_TRUE(png.ok()) << png.error();
    const Image image = decode(png.value());
    EXPECT_EQ(image.width, 800);
    // Twice the 400 x 300 content.
    EXPECT_EQ(image.height, 600);
    EXPECT_EQ(image.centre, c.backdrop);
  }
  // The style manager is shared by the whole process, so a forced scheme would carry over into
  // later tests.
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(WindowSnapshot, NothingToCaptureIsAnErrorText) {
  EXPECT_EQ(ops_.snapshot_window_png().error(), "no window");
  EXPECT_EQ(ops_.snapshot_root_png().error(), "no window");
  // With a content root but no window around it, the two operations fail for different reasons:
  // the content has no size, and it has no root widget.
  backend_->content_root = GRef<GtkWidget>::retain(content_);
  EXPECT_EQ(ops_.snapshot_window_png().error(), "zero-size window") << "never shown";
  EXPECT_EQ(ops_.snapshot_root_png().error(), "no window root");
}

// --- capture after paint ---

CaptureAnswer capture(ElementTreeOps& ops, std::uint32_t token) {
  // The token names the request: repeating one polls it, and a new one starts another wait.
  return ops.capture_after_paint(std::nullopt, std::make_shared<const CaptureArgument>(token));
}

TEST_F(WindowSnapshot, AChangedLabelIsInTheCaptureTakenAfterItsPaint) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css,
      ".zun-test-white { background: #ffffff; } .zun-test-big { font-size: 40px; color: #000; }",
      -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // The red of the fixture gives way to white, against which black text can be counted.
  gtk_widget_remove_css_class(content_, "zun-test-red");
  gtk_widget_add_css_class(content_, "zun-test-white");
  GtkWidget* label = gtk_label_new("");
  gtk_widget_add_css_class(label, "zun-test-big");
  gtk_widget_set_vexpand(label, TRUE);
  gtk_box_append(GTK_BOX(content_), label);
  show(320, 200);
  // Waits for the first frame to be painted, so that the snapshot taken as the baseline is of a
  // drawn window. The predicate sends the token again on each pass.
  ASSERT_TRUE(wait_until([&] { return capture(ops_, 1) == CaptureAnswer{CapturePainted{}}; }));
  zun_core::tree::BytesOrError before = ops_.snapshot_window_png();
  ASSERT_TRUE(before.ok()) << before.error();
  // With no dark pixels at the start, those counted later come from the text.
  EXPECT_EQ(decode(before.value()).dark_pixels, 0) << "an empty label on white";

  gtk_label_set_text(GTK_LABEL(label), "MMMM");
  // Setting the text only queues a redraw for a later frame. A new token is needed, because token
  // 1 already has its painted answer and would report it at once.
  EXPECT_EQ(capture(ops_, 2), CaptureAnswer{CapturePending{}}) << "not painted yet";
  ASSERT_TRUE(wait_until([&] { return capture(ops_, 2) == CaptureAnswer{CapturePainted{}}; }));
  zun_core::tree::BytesOrError after = ops_.snapshot_window_png();
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_GT(decode(after.value()).dark_pixels, 200) << "the new text is drawn";
}

TEST_F(WindowSnapshot, OneTokenConnectsOneHandlerAndANewTokenWaitsForTheNextFrame) {
  show(320, 200);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(content_);
  ASSERT_NE(clock, nullptr);
  // Other code may have handlers on this clock too, so the test compares against a baseline
  // instead of expecting an exact count.
  const int before = handler_count(clock, "after-paint");
  EXPECT_EQ(capture(ops_, 7), CaptureAnswer{CapturePending{}});
  EXPECT_EQ(handler_count(clock, "after-paint"), before + 1);
  // The main loop has not run since the first call, so no frame can have been painted and the
  // answer must still be pending.
  EXPECT_EQ(capture(ops_, 7), CaptureAnswer{CapturePending{}});
  EXPECT_EQ(handler_count(clock, "after-paint"), before + 1) << "the same token polls";
  ASSERT_TRUE(wait_until([&] { return capture(ops_, 7) == CaptureAnswer{CapturePainted{}}; }));
  EXPECT_EQ(handler_count(clock, "after-paint"), before) << "the handler went after its frame";
  // Asking again after completion neither starts a new wait nor loses the answer.
  EXPECT_EQ(capture(ops_, 7), CaptureAnswer{CapturePainted{}}) << "kept for its token";

  EXPECT_EQ(capture(ops_, 8), CaptureAnswer{CapturePending{}}) << "a new token waits again";
  ASSERT_TRUE(wait_until([&] { return capture(ops_, 8) == CaptureAnswer{CapturePainted{}}; }));
}

TEST_F(WindowSnapshot, CapturesWithoutATargetAnswerAtOnce) {
  EXPECT_EQ(capture(ops_, 1), CaptureAnswer{zun_core::tree::CaptureError{"no window to capture"}});
  backend_->content_root = GRef<GtkWidget>::retain(content_);
  // A content root that was never shown is pending, not an error, so a caller may keep polling
  // until the window appears.
  EXPECT_EQ(capture(ops_, 1), CaptureAnswer{CapturePending{}}) << "no frame clock before shown";
  // The content root is still set here, so the idle answer comes from the null argument and not
  // from a missing target.
  EXPECT_EQ(ops_.capture_after_paint(std::nullopt, nullptr),
            CaptureAnswer{zun_core::tree::CaptureIdle{}})
      << "nothing asked for";
}

// A dialog record over a parent window, with its own content.
class DialogCapture : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    parent_ = show(gtk_label_new("parent"), 320, 200);
    sheet_->content_root = GRef<GtkWidget>::retain(content_);
    sheet_->parent = GRef<GtkWindow>::retain(GTK_WINDOW(parent_));
    dialog_.set_child(content_);
    dialog_.set_content_width(300);
    dialog_.set_content_height(200);
    *sheet_->dialog.write() = GRef<GtkWidget>::retain(dialog_.widget());
    // The captures below are given just content_, so the record must be in the sheet list for them
    // to find the dialog.
    add_sheet_window(sheet_);
  }
  void TearDown() override {
    // These tests do not run on a fresh thread, so the record is taken out by hand, before its
    // dialog closes; left in, it would still be listed for later tests.
    remove_sheet_window(sheet_);
    dialog_.close();
    WidgetTest::TearDown();
  }

  CaptureAnswer capture(std::uint32_t token) {
    return capture_after_paint(nullptr, content_, token);
  }

  GtkWidget* parent_ = nullptr;
  GtkWidget* content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  compat::Dialog dialog_ = compat::Dialog::create();
  // Shared with the sheet list, so a test that changes presented_at changes what the capture sees.
  std::shared_ptr<SheetWindow> sheet_ = std::make_shared<SheetWindow>();
};

TEST_F(DialogCapture, APresentedDialogIsCapturedOnceSettled) {
  // Before the dialog is presented, the polling call answers pending while the direct snapshot
  // gives an error.
  EXPECT_EQ(capture(1), CaptureAnswer{CapturePending{}}) << "not presented";
  EXPECT_EQ(snapshot_dialog_png(content_).error(), "dialog not presented");

  present_dialog(*sheet_);
  ASSERT_TRUE(sheet_->presented);
  // The frame clock read below belongs to the surface the dialog is shown on, so the dialog has to
  // be mapped first.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(dialog_.widget()); }));
  // Moves the presentation time back instead of sleeping: the dialog now seems to have been up for
  // 250 ms, short of the 400 ms it needs to settle.
  sheet_->presented_at = g_get_monotonic_time() - 250'000;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(dialog_.widget());
  ASSERT_NE(clock, nullptr);
  const int before = handler_count(clock, "after-paint");
  EXPECT_EQ(capture(1), CaptureAnswer{CapturePending{}});
  EXPECT_EQ(handler_count(clock, "after-paint"), before) << "nothing begun before 400 ms";
  // The slot is still empty, so the pending answer came from the settling time and not from a
  // capture under way.
  EXPECT_EQ(capture_slot_of(dialog_.widget())->poll(),
            zun_spec::capture::PollResult(zun_spec::capture::Empty{}));

  // Exactly the settling time ago. The clock can only have moved on by the next call, so the
  // dialog counts as settled.
  sheet_->presented_at = g_get_monotonic_time() - kDialogSettleMicros;
  // The same token as before: calls made too early did not use it up, and this one connects the
  // handler.
  EXPECT_EQ(capture(1), CaptureAnswer{CapturePending{}});
  EXPECT_EQ(handler_count(clock, "after-paint"), before + 1) << "the first call after 400 ms";
  ASSERT_TRUE(wait_until([&] { return capture(1) == CaptureAnswer{CapturePainted{}}; }));

  zun_core::tree::BytesOrError png = snapshot_dialog_png(content_);
  ASSERT_TRUE(png.ok()) << png.error();
  const Image image = decode(png.value());
  // Compared with the widget's actual size, which need not be the 300 x 200 requested. A capture
  // of the parent would be 320 x 200.
  EXPECT_EQ(image.width, gtk_widget_get_width(dialog_.widget())) << "the dialog's own window";
  EXPECT_EQ(image.height, gtk_widget_get_height(dialog_.widget()));
}

TEST_F(DialogCapture, AWidgetOfNoDialogIsCapturedItself) {
  // Empty, so that no glyph can cover the centre pixel checked at the end.
  GtkWidget* label = gtk_label_new("");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "label.zun-test-filled { background: #00ff00; }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_add_css_class(label, "zun-test-filled");  // drawn over its whole allocation
  GtkWidget* window = show(label, 200, 100);
  EXPECT_EQ(find_sheet_widget(window), GRef<GtkWidget>()) << "no sheet in a plain window";
  // The label belongs to no sheet record, so the call falls back to the widget itself instead of
  // answering "dialog not presented".
  zun_core::tree::BytesOrError png = snapshot_dialog_png(label);
  ASSERT_TRUE(png.ok()) << png.error();
  const Image image = decode(png.value());
  EXPECT_EQ(image.width, gtk_widget_get_width(label));
  EXPECT_EQ(image.height, gtk_widget_get_height(label));
  EXPECT_EQ(image.centre, 0x00ff00u);
}

TEST_F(DialogCapture, TheSheetIsFoundDepthFirst) {
  auto sheet_box = [] {
    // The CSS name is given at construction because it cannot be changed afterwards. It is what
    // marks these plain boxes as sheets for the search.
    return GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "css-name", "sheet", nullptr));
  };
  // This tree is never put in a window, so the test owns its top; the final unref releases the
  // children with it.
  GtkWidget* outer = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* first = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* nested = sheet_box();
  GtkWidget* later = sheet_box();
  gtk_box_append(GTK_BOX(outer), first);
  gtk_box_append(GTK_BOX(first), gtk_label_new("before"));
  gtk_box_append(GTK_BOX(first), nested);
  gtk_box_append(GTK_BOX(outer), later);
  // The sheet named later is a direct child of outer and nested lies one level deeper, so a
  // breadth-first search would return the wrong one.
  EXPECT_EQ(find_sheet_widget(outer).get(), nested) << "the first child's subtree comes first";
  EXPECT_EQ(find_sheet_widget(later).get(), later) << "the widget itself";
  EXPECT_EQ(find_sheet_widget(first).get(), nested);
  g_object_unref(outer);
}

}  // namespace
}  // namespace zun_toolkit_gtk
