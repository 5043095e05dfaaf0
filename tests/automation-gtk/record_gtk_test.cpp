// The action recorder against a window of real GTK widgets: what a person does through the
// widgets' own signals and controllers becomes the script and the log lines.

#include <any>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/record.hpp>
#include <zun_spec/accessibility.hpp>
#include <zun_spec/props.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

#include "gtk_host_test.hpp"

namespace {

using zun_core::tree::ElementTreeOps;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;

// An empty result stands for an empty file as well as one that can't be opened, and a read error
// keeps the part already read, so callers must compare against exact content to notice a failure.
std::string read_file(const std::filesystem::path& path) {
  zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY);
  std::string text;
  if (fd) zun::files::read_all(fd.get(), text);
  return text;
}

// The capture-phase click gesture that turns a press let go on a scale into a committed value
// (the last one added to it).
GtkGesture* release_gesture(GtkWidget* scale) {
  // The list model comes back as a new reference, which the caller has to drop.
  GListModel* controllers = gtk_widget_observe_controllers(scale);
  GtkGesture* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    // Each item also arrives with its own reference, released at the end of the turn whether it
    // matched or not.
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_CLICK(controller) &&
        gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE)
      found = GTK_GESTURE(controller);
    g_object_unref(controller);
  }
  // The gesture returned is borrowed: the scale keeps its controllers alive, so it is valid only
  // while the scale has it. Null means no capture-phase click gesture was found.
  g_object_unref(controllers);
  return found;
}

class RecorderOnGtk : public zun_automation_gtk::GtkHostTest {
 protected:
  // Builds the tree through `ops` first and installs it afterwards; everything that needs `ops`
  // has to come before the move.
  void SetUp() override {
    auto backend = zun_toolkit_gtk::register_renderers({});
    GtkWidget* root = gtk_fixed_new();
    auto ops = std::make_unique<ElementTreeOps>(
        zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(root), 400, 300));
    // The rectangles stand in the order the four nodes are appended below, each with its node's
    // fixed size; a further child needs an entry in both places.
    const NodeId column = append_node(
        *ops, ops->tree.first_root(), "zun.container", zun_spec::ContainerProps{},
        zun_core::testing::places_at({400, 300}, {Rect{10, 10, 120, 30}, Rect{10, 50, 200, 30},
                                                  Rect{10, 90, 30, 30}, Rect{10, 130, 200, 30}}));
    button_ = append_node(*ops, column, "zun.button", zun_spec::ButtonProps{"Save"},
                          zun_core::testing::fixed_size(120, 30));
    field_ = append_node(*ops, column, "zun.text_field", zun_spec::TextFieldProps{},
                         zun_core::testing::fixed_size(200, 30));
    zun_spec::ToggleProps check;
    // The test casts this widget to GtkCheckButton, so the toggle has to be the checkbox kind.
    check.checkbox = true;
    toggle_ = append_node(*ops, column, "zun.toggle", check, zun_core::testing::fixed_size(30, 30));
    slider_ = append_node(*ops, column, "zun.slider", zun_spec::SliderProps{},
                          zun_core::testing::fixed_size(200, 30));
    zun_spec::Accessibility label;
    // The doubled space and the inner quotes are deliberate: the log line shows the label as "Save
    // "now"" with one space, and the script's trailing comment shows it as "Save now" without the
    // inner quotes.
    label.label = "Save  \"now\"";
    ops->update_accessibility(button_, label);
    // This order fixes the indexes the test uses: 0 button, 1 field, 2 toggle, 3 slider.
    for (NodeId node : {button_, field_, toggle_, slider_})
      widgets_.push_back(zun_toolkit_gtk::gtk_widget_of(ops->tree.nodes.at(node).widget));

    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window_), root);
    gtk_window_present(GTK_WINDOW(window_));
    ops->layout_if_needed();
    // `ops` is null from here on; the calls below name nodes by ID alone.
    zun_core::tree::install_tree(std::move(ops));
    // These IDs, not the label, are what the recorded steps name as their target.
    zun_core::tree::set_node_accessibility(button_, "save");
    zun_core::tree::set_node_accessibility(field_, "name");
    zun_core::tree::set_node_accessibility(toggle_, "agree");
    zun_core::tree::set_node_accessibility(slider_, "volume");
    // The widgets' events go to the framework, as the shell sends them.
    zun_toolkit_gtk::set_native_event_handler([](std::uint64_t node, zun_core::NativeEvent event) {
      // The lambda captures nothing, so the handler holds no pointer into the fixture.
      zun_core::tree::handle_native_event(node, std::move(event));
    });
  }

  // The event handler becomes a no-op before the tree goes, so a signal fired while widgets are
  // torn down can't reach the framework without a tree. The observer and route hooks are cleared
  // first, since the test never stops the recorder itself.
  void TearDown() override {
    zun_core::tree::set_event_observer(std::nullopt);
    zun_core::nav::on_route_change(std::nullopt);
    zun_toolkit_gtk::set_native_event_handler([](std::uint64_t, zun_core::NativeEvent) {});
    zun_core::tree::install_tree(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  zun::testing::ScratchDir scratch_;
  NodeId button_;
  NodeId field_;
  NodeId toggle_;
  NodeId slider_;
  // Borrowed pointers, not to be used once TearDown has begun.
  std::vector<GtkWidget*> widgets_;
  GtkWidget* window_ = nullptr;
};

TEST_F(RecorderOnGtk, WhatAPersonDoesThroughRealWidgetsBecomesTheScriptAndTheLog) {
  const std::filesystem::path script = scratch_.path() / "session.yaml";
  ::testing::internal::CaptureStderr();
  zun_script::record::start(script);
  // Starting alone already writes a valid script with no steps.
  EXPECT_EQ(read_file(script), "flow: []\n");

  // Signal handlers run inside the emit call, and the test runs no main loop before its checks.
  g_signal_emit_by_name(widgets_[0], "clicked");
  GtkEditable* entry = GTK_EDITABLE(widgets_[1]);
  for (const char* typed : {"a", "b", "c"}) {
    // -1 means the end of the text; the insert overwrites it with the new position, so it is set
    // afresh each turn. The field reads a, ab, then abc.
    int position = -1;
    gtk_editable_insert_text(entry, typed, -1, &position);
  }
  gtk_check_button_set_active(GTK_CHECK_BUTTON(widgets_[2]), TRUE);
  gtk_range_set_value(GTK_RANGE(widgets_[3]), 0.5);  // moving: not a step yet
  GtkGesture* release = release_gesture(widgets_[3]);
  // A fatal check, because the emit below needs a real object.
  ASSERT_NE(release, nullptr);
  // The arguments are the press count and the point, here the middle of the 200 by 30 slider.
  g_signal_emit_by_name(release, "released", 1, 100.0, 15.0);

  std::istringstream err(::testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  // Keeps only the recorder's lines, so other output on stderr can't upset the comparison.
  for (std::string line; std::getline(err, line);)
    if (line.starts_with(zun_script::record::kRecordingPrefix)) lines.push_back(line);
  // Whole-list equality also proves that moving the slider logged nothing of its own: one
  // set_value line appears, after the release.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "zun record ▸ tap save  \"Save \"now\"\"",
                       "zun record ▸ input name = a",
                       "zun record ▸ input name = ab",
                       "zun record ▸ input name = abc",
                       "zun record ▸ select agree = 1",
                       "zun record ▸ set_value volume = 0.5",
                   }));
  // The log has a line for each of the three insertions, but the script folds them into one input
  // step with the final text, abc. The file is read while recording is still on, so steps must
  // reach it without a stop.
  EXPECT_EQ(read_file(script),
            "flow:\n"
            "- tap:\n"
            "    id: save # \"Save now\"\n"
            "    if_present: false\n"
            "    modifiers: []\n"
            "    repeat: 1\n"
            "- input:\n"
            "    id: name\n"
            "    text: abc\n"
            "- select:\n"
            "    id: agree\n"
            "    index: 1\n"
            "- set_value:\n"
            "    id: volume\n"
            "    value: 0.5\n");
}

}  // namespace
