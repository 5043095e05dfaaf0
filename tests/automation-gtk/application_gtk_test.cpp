// The application steps against the real application over the loopback socket: the main window
// that activation registers, a second real window, and the size classes that the window's real
// size gives. Each run is a process of its own (one application, one framework context on the
// main thread); the client's round trips run the main loop while they wait.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/child_process.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/services.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

#include "gtk_host_test.hpp"

namespace {

using nlohmann::json;
using zun_automation_gtk::round_trip;
using zun_core::ambient::SizeClasses;
using zun_core::tree::NodeId;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
namespace windows = zun_core::windows;
namespace gtk = zun_toolkit_gtk;

// Whether the window is still one of the toolkit's open windows (a destroyed one is not).
bool is_toplevel(GtkWindow* window) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    GObject* item = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    g_object_unref(item);
    if (item == G_OBJECT(window)) return true;
  }
  return false;
}

// The window's size classes once the toolkit has reported its new size.
bool measured_as(SizeClasses expected) {
  return gtk::testing::wait_for(
      [&] { return zun_script::services::window_size_class() == expected; });
}

using ApplicationStepsInChild = zun::testing::ChildProcessTest;

TEST_F(ApplicationStepsInChild, WindowsAndSizeClassesOfTheRealApplication) {
  GtkWindow* main_window = nullptr;
  NodeId root{};
  bool activated = false;
  gtk_init();
  gtk::install_posters();
  zun_core::tree::claim_ui_thread();
  std::shared_ptr<gtk::GtkBackend> backend = gtk::register_renderers({});
  zun_spec::AppDescriptor descriptor;
  descriptor.name = "Zun application steps test";
  gtk::GRef<AdwApplication> app = gtk::new_application(
      backend, descriptor, [&](std::shared_ptr<gtk::GtkBackend> b, gtk::MainWindow main) {
        main_window = main.window;
        auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
            zun_core::tree::new_tree(b, gtk::retain_widget(main.content_root),
                                     main.content_size.width, main.content_size.height));
        root = ops->tree.first_root();
        zun_core::tree::install_tree(std::move(ops));
        gtk::set_native_event_handler([](std::uint64_t node, zun_core::NativeEvent event) {
          zun_core::tree::handle_native_event(node, std::move(event));
        });
        windows::register_main_window(root,
                                      zun_reactive::child_owner_under(zun_reactive::root_owner()));
        gtk::idle_once([&] {
          activated = true;
          TestServer server;
          TestClient client(server.port);
          ASSERT_TRUE(client.connected());
          // The main window is on screen and has reported its first size.
          ASSERT_TRUE(gtk::testing::wait_for([&] {
            return gtk_widget_get_mapped(GTK_WIDGET(main_window)) &&
                   zun_script::services::window_size_class().has_value();
          }));

          // A second real window, closed by its name; the main window stays.
          auto second_descriptor = std::make_shared<zun_core::tree::WindowDescriptor>();
          second_descriptor->title = "Second";
          const std::optional<NodeId> second =
              windows::open_window(second_descriptor, false, "second", std::nullopt);
          ASSERT_TRUE(second);
          ASSERT_EQ(backend->hosted_windows.size(), 1u);
          // Held, so that the check below looks at this window even once it is destroyed.
          const auto second_window =
              gtk::GRef<GtkWindow>::retain(backend->hosted_windows[0].window.get());
          ASSERT_TRUE(gtk::testing::wait_for(
              [&] { return gtk_widget_get_mapped(GTK_WIDGET(second_window.get())); }));
          EXPECT_EQ(round_trip(client, {{"op", "close_window"}, {"window", "nobody"}})["ok"], true);
          EXPECT_EQ(windows::window_nodes().size(), 2u) << "an unknown name closes nothing";
          EXPECT_EQ(round_trip(client, {{"op", "close_window"}, {"window", "second"}})["ok"], true);
          EXPECT_TRUE(gtk::testing::wait_for([&] { return !is_toplevel(second_window.get()); }))
              << "the second window's widget is gone";
          EXPECT_TRUE(gtk::testing::wait_for(
              [&] { return windows::window_nodes() == std::vector<NodeId>{root}; }));
          EXPECT_TRUE(is_toplevel(main_window));
          EXPECT_EQ(windows::main_window(), root);

          // The client resizes the window to mid-bucket widths; resize confirms each class.
          for (const std::pair<int, int>& bucket : {std::pair{700, 1}, std::pair{1000, 2}}) {
            const int width = bucket.first;
            const int width_class = bucket.second;
            gtk_window_set_default_size(main_window, width, 600);
            EXPECT_TRUE(gtk::testing::wait_for([&] {
              const std::optional<SizeClasses> now = zun_script::services::window_size_class();
              return now && now->width_class == width_class;
            })) << width;
            const json confirmed =
                round_trip(client, {{"op", "resize"}, {"width", width}, {"height", 600}});
            EXPECT_EQ(confirmed["ok"], true) << width << ": " << confirmed.dump();
          }

          // A scripted compact class lays the window out compact; auto restores the measure.
          const std::optional<SizeClasses> measured = zun_script::services::window_size_class();
          ASSERT_TRUE(measured);
          EXPECT_EQ(round_trip(client, {{"op", "size_class"}, {"width", "compact"}})["ok"], true);
          EXPECT_TRUE(measured_as(SizeClasses{2, 0}));
          const json refused = round_trip(client, {{"op", "size_class"}, {"width", "Compact"}});
          EXPECT_EQ(refused["error"],
                    "size_class: unknown width \"Compact\" "
                    "(auto|compact|medium|expanded|large|extra-large)");
          EXPECT_EQ(refused["retryable"], false);
          EXPECT_TRUE(measured_as(SizeClasses{2, 0})) << "a refused step changes nothing";
          EXPECT_EQ(round_trip(client, {{"op", "size_class"}, {"width", "auto"}})["ok"], true);
          EXPECT_TRUE(measured_as(*measured));

          const json catalogue = round_trip(client, {{"op", "id_catalog"}});
          EXPECT_EQ(catalogue["ok"], true) << catalogue.dump();
          EXPECT_EQ(catalogue["data"]["schema_version"], 1);
          EXPECT_TRUE(catalogue["data"]["declarations"].is_array());

          g_action_group_activate_action(G_ACTION_GROUP(app.get()), "quit", nullptr);
        });
      });
  bool timed_out = false;
  gtk::timeout_add(60'000, [&] {
    timed_out = true;
    g_application_quit(G_APPLICATION(app.get()));
  });
  char name[] = "zun";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(g_application_run(G_APPLICATION(app.get()), 1, argv), 0);
  EXPECT_TRUE(activated);
  EXPECT_FALSE(timed_out);
}

TEST(ApplicationSteps, WindowsAndSizeClassesOfTheRealApplication) {
  EXPECT_EQ(
      zun::testing::run_child(
          "ApplicationStepsInChild.WindowsAndSizeClassesOfTheRealApplication",
          {"ZUN_APP_ID=dev.quillarn.zun.tests.application_steps_" + std::to_string(::getpid())}),
      0);
}

}  // namespace
