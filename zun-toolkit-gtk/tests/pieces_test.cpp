// Piece widgets through renderer records, and the placeholder label for kinds without one.

#include <algorithm>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_toolkit_gtk/pieces.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun::log::Level;
using namespace zun_spec;

// Drives the create, update, measure and unmount functions for piece widgets through a registry of
// two renderer records that build the same spin button. The stepper record fills in every
// callback, while the disclosure record leaves measure and unmount null to reach the fallbacks. A
// small probe widget with a known size shows whether a measurement disturbs GTK's own size cache.
// The counters for unmounts and probe measurements are global and keep their value between tests,
// so a test compares them with a value it read earlier, not with zero.
struct StepperProps {
  double value = 0;
};

int g_unmounts = 0;

// The node id becomes the widget's name, so a test can read back that the id reached the callback:
// node 42 gives "42". Props of another type panic here, before a widget is made.
NativeWidget stepper_create(RendererContext&, const std::any& props, std::uint64_t node) {
  const StepperProps& p = expect_props<StepperProps>(props, "StepperProps");
  GtkWidget* spin = gtk_spin_button_new_with_range(0, 100, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), p.value);
  gtk_widget_set_name(spin, std::to_string(node).c_str());
  return spin;  // floating: the backend makes it its own reference
}
// Unlike creation, an update with props of another type is ignored: props_if yields null and the
// old value stays.
void stepper_update(RendererContext&, NativeWidget widget, const std::any& props) {
  if (const StepperProps* p = props_if<StepperProps>(props))
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), p->value);
}
// A proposed width is taken as it is and a missing one becomes 100, so a proposal of 150 gives 150
// by 34.
PieceSize stepper_measure(RendererContext&, NativeWidget, const SizeProposal& proposal) {
  return {proposal.width.value_or(100.0), 34.0};
}
void stepper_unmount(RendererContext&, NativeWidget) {
  ++g_unmounts;
}
RendererRecord stepper() {
  return {"zun.piece.stepper", stepper_create, stepper_update, stepper_measure, stepper_unmount};
}
RendererRecord disclosure() {
  return {"zun.piece.disclosure", stepper_create, stepper_update, nullptr, nullptr};
}

// A widget whose own size is 40 by 20 (at least 10 by 5), counting the times GTK measures it.
struct ProbeWidget {
  GtkWidget parent;
};
struct ProbeWidgetClass {
  GtkWidgetClass parent_class;
};
// Rises only when GTK really calls the measure function; a size answered from GTK's cache leaves
// it alone.
int g_probe_measures = 0;
// The macro declares probe_widget_init and probe_widget_class_init and defines
// probe_widget_get_type, so the functions below must keep these names.
G_DEFINE_TYPE(ProbeWidget, probe_widget, GTK_TYPE_WIDGET)
void probe_widget_measure(GtkWidget*, GtkOrientation orientation, int, int* minimum, int* natural,
                          int*, int*) {
  ++g_probe_measures;
  const bool horizontal = orientation == GTK_ORIENTATION_HORIZONTAL;
  *minimum = horizontal ? 10 : 5;
  *natural = horizontal ? 40 : 20;
}
void probe_widget_class_init(ProbeWidgetClass* klass) {
  GTK_WIDGET_CLASS(klass)->measure = probe_widget_measure;
}
void probe_widget_init(ProbeWidget*) {}

class Pieces : public testing::GtkTest {
 protected:
  static constexpr RendererCtor kTable[] = {stepper, disclosure};
  RendererRegistry registry_ = register_renderers(kTable);
  RendererContext context_;
};

TEST_F(Pieces, ARendererBuildsUpdatesMeasuresAndUnmountsItsWidget) {
  GtkWidget* w =
      create_piece_widget(registry_, context_, "zun.piece.stepper", std::any(StepperProps{3}), 42);
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(w));
  EXPECT_FALSE(g_object_is_floating(w));
  EXPECT_STREQ(gtk_widget_get_name(w), "42");
  update_piece_widget(registry_, context_, w, "zun.piece.stepper", std::any(StepperProps{7}));
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)), 7);
  // The string fails the type check in stepper_update, so the 7 set just before must survive.
  update_piece_widget(registry_, context_, w, "zun.piece.stepper", std::any(std::string("x")));
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)), 7) << "other props change nothing";
  EXPECT_EQ(measure_piece_widget(registry_, context_, w, "zun.piece.stepper", {150.0, {}}),
            (PieceSize{150.0, 34.0}));
  int unmounts = g_unmounts;
  unmount_piece_widget(registry_, context_, w, "zun.piece.stepper");
  EXPECT_EQ(g_unmounts, unmounts + 1);
  g_object_unref(w);

  // std::any(1) holds an int, so expect_props in stepper_create panics.
  EXPECT_PANIC(create_piece_widget(registry_, context_, "zun.piece.stepper", std::any(1), 1),
               "zun renderer: props are not StepperProps");
}

TEST_F(Pieces, WithoutMeasureTheWidgetsNaturalSizeIsTakenWithItsRequestCleared) {
  GtkWidget* w = create_piece_widget(registry_, context_, "zun.piece.disclosure",
                                     std::any(StepperProps{1}), 1);
  int natural_w = 0;
  int natural_h = 0;
  // Read before the size request is set, because gtk_widget_measure would then report at least 900
  // by 700.
  gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_w, nullptr, nullptr);
  gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural_h, nullptr, nullptr);
  gtk_widget_set_size_request(w, 900, 700);
  EXPECT_EQ(measure_piece_widget(registry_, context_, w, "zun.piece.disclosure", {}),
            (PieceSize{static_cast<double>(natural_w), static_cast<double>(natural_h)}));
  int rw = 0;
  int rh = 0;
  // The request is lifted only while measuring; the caller must find it unchanged afterwards.
  gtk_widget_get_size_request(w, &rw, &rh);
  EXPECT_EQ(rw, 900);
  EXPECT_EQ(rh, 700);
  int unmounts = g_unmounts;
  unmount_piece_widget(registry_, context_, w, "zun.piece.disclosure");  // no unmount: nothing
  EXPECT_EQ(g_unmounts, unmounts);
  g_object_unref(w);
}

TEST_F(Pieces, AMeasurementThatTheRequestCannotChangeQueuesNoResize) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* fixed = gtk_fixed_new();
  gtk_window_set_child(GTK_WINDOW(window), fixed);
  GtkWidget* probe = GTK_WIDGET(g_object_new(probe_widget_get_type(), nullptr));
  // GTK counts margins in a measured size, so the natural 40 by 20 becomes 43 by 20 in the
  // expectations below.
  gtk_widget_set_margin_start(probe, 3);
  gtk_fixed_put(GTK_FIXED(fixed), probe, 0, 0);
  int notifies = 0;
  // The swapped connection passes &notifies as the handler's first argument. The counter must
  // outlive the probe, which goes with the window at the end of the test.
  g_signal_connect_swapped(probe, "notify::width-request", G_CALLBACK(+[](int* n) { ++*n; }),
                           &notifies);
  g_signal_connect_swapped(probe, "notify::height-request", G_CALLBACK(+[](int* n) { ++*n; }),
                           &notifies);
  gtk_window_present(GTK_WINDOW(window));

  struct Case {
    int request_w, request_h;  // none, or below the natural size: it hides nothing
    int allocated_w, allocated_h;
  };
  // The fixed layout gives its child the minimum size, raised by the request: -1 leaves 10 by 5,
  // 30x12 raises both, and -1x19 raises only the height.
  for (Case c : {Case{-1, -1, 10, 5}, Case{30, 12, 30, 12}, Case{-1, 19, 10, 19}}) {
    SCOPED_TRACE(::testing::Message() << c.request_w << "x" << c.request_h);
    gtk_widget_set_size_request(probe, c.request_w, c.request_h);
    ASSERT_TRUE(wait_until([&] {
      return gtk_widget_get_width(probe) == c.allocated_w &&
             gtk_widget_get_height(probe) == c.allocated_h;
    }));
    // Fills GTK's size cache for both orientations, so that the same calls after the piece
    // measurement show whether it was dropped.
    for (GtkOrientation o : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL})
      gtk_widget_measure(probe, o, -1, nullptr, nullptr, nullptr, nullptr);
    // Setting the request above sent notifications of its own, so counting starts here.
    notifies = 0;
    EXPECT_EQ(measure_piece_widget(registry_, context_, probe, "zun.piece.disclosure", {}),
              (PieceSize{43.0, 20.0}));
    const int measures = g_probe_measures;
    // Had a resize been queued, the cache would be empty and these calls would reach
    // probe_widget_measure again.
    for (GtkOrientation o : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL})
      gtk_widget_measure(probe, o, -1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_probe_measures, measures) << "GTK's measurements are still valid";
    EXPECT_EQ(notifies, 0) << "the size request was not touched";
  }

  // A request at or above the natural size hides it: only then is it cleared for the measurement.
  gtk_widget_set_size_request(probe, 100, 50);
  // 100 by 50 is above the natural 40 by 20, so a plain measurement would report the request
  // instead of 43 by 20.
  EXPECT_EQ(measure_piece_widget(registry_, context_, probe, "zun.piece.disclosure", {}),
            (PieceSize{43.0, 20.0}));
  int rw = 0;
  int rh = 0;
  gtk_widget_get_size_request(probe, &rw, &rh);
  EXPECT_EQ(rw, 100);
  EXPECT_EQ(rh, 50);
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Pieces, AKindWithoutRendererShowsAPlaceholderAndIsReportedOnce) {
  // Must exist before the first widget is made, since the warning is logged on creation.
  zun::log::Capture capture;
  std::vector<GtkWidget*> labels;
  // Ten widgets of one unknown kind must lead to one warning, yet each gets its own label.
  for (int i = 0; i < 10; ++i)
    labels.push_back(
        create_piece_widget(registry_, context_, "zun.piece.x", std::any(StepperProps{}), i));
  for (GtkWidget* label : labels) {
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "⟨zun.piece.x⟩");
    EXPECT_FALSE(g_object_is_floating(label));
    // Updating and unmounting a placeholder must also cope with a kind that has no record.
    update_piece_widget(registry_, context_, label, "zun.piece.x", std::any(StepperProps{}));
    unmount_piece_widget(registry_, context_, label, "zun.piece.x");
    g_object_unref(label);
  }
  EXPECT_EQ(capture.messages(Level::Warn, placeholder::kTarget),
            std::vector<std::string>{
                "no renderer for piece kind \"zun.piece.x\" on gtk — is the piece's gtk feature "
                "enabled? (rendering a placeholder)"});
  std::vector<std::string> kinds = placeholder::missing_renderer_kinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "zun.piece.x"), 1);
}

}  // namespace
}  // namespace zun_toolkit_gtk
