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

struct StepperProps {
  double value = 0;
};

int g_unmounts = 0;

NativeWidget stepper_create(RendererContext&, const std::any& props, std::uint64_t node) {
  const StepperProps& p = expect_props<StepperProps>(props, "StepperProps");
  GtkWidget* spin = gtk_spin_button_new_with_range(0, 100, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), p.value);
  gtk_widget_set_name(spin, std::to_string(node).c_str());
  return spin;  // floating: the backend makes it its own reference
}
void stepper_update(RendererContext&, NativeWidget widget, const std::any& props) {
  if (const StepperProps* p = props_if<StepperProps>(props))
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), p->value);
}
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
  update_piece_widget(registry_, context_, w, "zun.piece.stepper", std::any(std::string("x")));
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)), 7) << "other props change nothing";
  EXPECT_EQ(measure_piece_widget(registry_, context_, w, "zun.piece.stepper", {150.0, {}}),
            (PieceSize{150.0, 34.0}));
  int unmounts = g_unmounts;
  unmount_piece_widget(registry_, context_, w, "zun.piece.stepper");
  EXPECT_EQ(g_unmounts, unmounts + 1);
  g_object_unref(w);

  EXPECT_PANIC(create_piece_widget(registry_, context_, "zun.piece.stepper", std::any(1), 1),
               "zun renderer: props are not StepperProps");
}

TEST_F(Pieces, WithoutMeasureTheWidgetsNaturalSizeIsTakenWithItsRequestCleared) {
  GtkWidget* w = create_piece_widget(registry_, context_, "zun.piece.disclosure",
                                     std::any(StepperProps{1}), 1);
  int natural_w = 0;
  int natural_h = 0;
  gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_w, nullptr, nullptr);
  gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural_h, nullptr, nullptr);
  gtk_widget_set_size_request(w, 900, 700);
  EXPECT_EQ(measure_piece_widget(registry_, context_, w, "zun.piece.disclosure", {}),
            (PieceSize{static_cast<double>(natural_w), static_cast<double>(natural_h)}));
  int rw = 0;
  int rh = 0;
  gtk_widget_get_size_request(w, &rw, &rh);
  EXPECT_EQ(rw, 900);
  EXPECT_EQ(rh, 700);
  int unmounts = g_unmounts;
  unmount_piece_widget(registry_, context_, w, "zun.piece.disclosure");  // no unmount: nothing
  EXPECT_EQ(g_unmounts, unmounts);
  g_object_unref(w);
}

TEST_F(Pieces, AKindWithoutRendererShowsAPlaceholderAndIsReportedOnce) {
  zun::log::Capture capture;
  std::vector<GtkWidget*> labels;
  for (int i = 0; i < 10; ++i)
    labels.push_back(
        create_piece_widget(registry_, context_, "zun.piece.x", std::any(StepperProps{}), i));
  for (GtkWidget* label : labels) {
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "⟨zun.piece.x⟩");
    EXPECT_FALSE(g_object_is_floating(label));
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
