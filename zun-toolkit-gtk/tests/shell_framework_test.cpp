// The window shell with the framework in charge: the real application with an element tree on
// the GTK backend and its main window registered as activation registers it. Closing and quitting
// with a close handler that answers as the user would, and what a window hands the framework.
// Each run is a process of its own (one application, one framework context on the main thread).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace windows = zun_core::windows;
using testing::is_toplevel;
using zun_core::tree::NodeId;

// The application as the launch code runs it: the activation installs the main window's tree,
// hands native events to the framework and registers the main window; then the test's own part
// runs (with the window and its root node).
struct App {
  std::shared_ptr<GtkBackend> backend;
  GRef<AdwApplication> app;
  GtkWindow* window = nullptr;
  NodeId root{};
  int terminations = 0;
  bool timed_out = false;

  explicit App(std::function<void(App&)> activated) {
    gtk_init();
    install_posters();
    zun_core::tree::claim_ui_thread();
    backend = zun_toolkit_gtk::register_renderers({});
    zun_spec::AppDescriptor descriptor;
    descriptor.name = "Zun close test";
    app = new_application(
        backend, descriptor,
        [this, activated = std::move(activated)](std::shared_ptr<GtkBackend> b, MainWindow main) {
          window = main.window;
          auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
              zun_core::tree::new_tree(b, retain_widget(main.content_root), main.content_size.width,
                                       main.content_size.height));
          root = ops->tree.first_root();
          zun_core::tree::install_tree(std::move(ops));
          set_native_event_handler([](std::uint64_t node, zun_core::NativeEvent event) {
            zun_core::tree::handle_native_event(node, std::move(event));
          });
          windows::register_main_window(
              root, zun_reactive::child_owner_under(zun_reactive::root_owner()));
          zun_core::lifecycle::on_lifecycle(zun_core::lifecycle::LifecyclePhase::WillTerminate,
                                            zun::make_shared_fn([this] { ++terminations; }));
          idle_once([this, activated] { activated(*this); });
        });
  }

  // Runs the application; a 20 s guard quits it and marks the run as timed out.
  int run() {
    timeout_add(20'000, [this] {
      timed_out = true;
      g_application_quit(G_APPLICATION(app.get()));
    });
    char name[] = "zun";
    char* argv[] = {name, nullptr};
    return g_application_run(G_APPLICATION(app.get()), 1, argv);
  }

  void quit_action() { g_action_group_activate_action(G_ACTION_GROUP(app.get()), "quit", nullptr); }
};

std::string unique_id(const char* what) {
  return "dev.quillarn.zun.tests.close_" + std::string(what) + "_" + std::to_string(::getpid());
}

using ShellFrameworkInChild = zun::testing::ChildProcessTest;

// Ctrl+Q with a close handler that answers no: the main window stays. The user then closes the
// window: GTK keeps it while the handler is asked again, and it answers yes: the window goes and
// the application ends.
TEST_F(ShellFrameworkInChild, QuitAndCloseAskTheHandlerUntilItAgrees) {
  int asked = 0;
  bool open_after_no = false;
  bool open_while_asked = false;
  App app([&](App& a) {
    windows::set_close_handler(a.root, zun::make_shared_fn([&] {
                                 ++asked;
                                 if (asked == 1) {  // "no"
                                   idle_once([&] {
                                     open_after_no = is_toplevel(a.window);
                                     gtk_window_close(a.window);  // the user closes the window
                                   });
                                 } else {  // "yes"
                                   open_while_asked = is_toplevel(a.window);
                                   windows::close_window(a.root);
                                 }
                               }));
    a.quit_action();
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_FALSE(app.timed_out) << "the application did not end";
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(open_after_no) << "Ctrl+Q answered no keeps the window";
  EXPECT_TRUE(open_while_asked) << "a refused close keeps the window while the handler decides";
  EXPECT_FALSE(is_toplevel(app.window));
  EXPECT_EQ(windows::main_window(), std::nullopt) << "the framework learnt the window is gone";
  EXPECT_GE(app.terminations, 1);
}

// A further window with a close handler: GTK's close is refused; the framework's close destroys
// it and removes its record. Ctrl+Q without a handler on the main window then quits through the
// framework.
TEST_F(ShellFrameworkInChild, TheFrameworksCloseDestroysAWindowThatRefusesGtksClose) {
  std::optional<NodeId> second;
  GtkWindow* second_window = nullptr;
  bool kept = false;
  std::vector<NodeId> windows_after_close;
  App app([&](App& a) {
    auto descriptor = std::make_shared<zun_core::tree::WindowDescriptor>();
    descriptor->title = "Second";
    second = windows::open_window(descriptor, false, "second", std::nullopt);
    ASSERT_TRUE(second);
    ASSERT_EQ(a.backend->hosted_windows.size(), 1u);
    second_window = a.backend->hosted_windows[0].window.get();
    windows::set_close_handler(*second, zun::make_shared_fn([&] {
      kept = is_toplevel(second_window);
      windows::close_window(*second);
      idle_once([&] {
        windows_after_close = windows::window_nodes();
        a.quit_action();
      });
    }));
    gtk_window_close(second_window);
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_FALSE(app.timed_out);
  EXPECT_TRUE(kept);
  EXPECT_FALSE(is_toplevel(second_window));
  EXPECT_EQ(windows_after_close, std::vector<NodeId>{app.root});
  EXPECT_EQ(app.terminations, 1) << "quit_app ends the framework once before GTK shuts down";
}

// Without a close handler closing the main window quits at once.
TEST_F(ShellFrameworkInChild, WithoutAHandlerClosingTheMainWindowQuits) {
  App app([&](App& a) { gtk_window_close(a.window); });
  EXPECT_EQ(app.run(), 0);
  EXPECT_FALSE(app.timed_out);
  EXPECT_FALSE(is_toplevel(app.window));
}

// A window in the overlay style hands the framework its strip as the top safe-area inset.
TEST_F(ShellFrameworkInChild, AnOverlayWindowGivesTheFrameworkItsTopInset) {
  std::optional<zun_core::ambient::SafeAreaInsets> insets;
  App app([&](App& a) {
    auto descriptor = std::make_shared<zun_core::tree::WindowDescriptor>();
    descriptor->title_bar_style = zun_spec::TitleBarStyle::Overlay;
    std::optional<NodeId> node = windows::open_window(descriptor, false, "overlay", std::nullopt);
    ASSERT_TRUE(node);
    insets = zun_core::ambient::window_record(*node).safe_area.get_untracked();
    a.quit_action();
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(insets, (zun_core::ambient::SafeAreaInsets{47, 0, 0, 0}));
}

// Turning GTK's animations off and on again reaches the framework's reduced-motion state.
TEST_F(ShellFrameworkInChild, TheAnimationSettingReachesTheFramework) {
  std::vector<bool> reduced;
  App app([&](App& a) {
    GtkSettings* settings = gtk_settings_get_default();
    reduced.push_back(zun_core::reduced_motion());
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    reduced.push_back(zun_core::reduced_motion());
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    reduced.push_back(zun_core::reduced_motion());
    a.quit_action();
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(reduced, (std::vector<bool>{false, true, false}));
}

TEST(ShellFramework, TheAnimationSettingReachesTheFramework) {
  EXPECT_EQ(zun::testing::run_child(
                "ShellFrameworkInChild.TheAnimationSettingReachesTheFramework",
                {"ZUN_APP_ID=" + unique_id("motion"), "ZUN_TEST_FAST=0", "ZUN_REDUCE_MOTION=0"}),
            0);
}

TEST(ShellFramework, AnOverlayWindowGivesTheFrameworkItsTopInset) {
  EXPECT_EQ(
      zun::testing::run_child("ShellFrameworkInChild.AnOverlayWindowGivesTheFrameworkItsTopInset",
                              {"ZUN_APP_ID=" + unique_id("overlay")}),
      0);
}

TEST(ShellFramework, QuitAndCloseAskTheHandlerUntilItAgrees) {
  EXPECT_EQ(zun::testing::run_child("ShellFrameworkInChild.QuitAndCloseAskTheHandlerUntilItAgrees",
                                    {"ZUN_APP_ID=" + unique_id("ask")}),
            0);
}

TEST(ShellFramework, TheFrameworksCloseDestroysAWindowThatRefusesGtksClose) {
  EXPECT_EQ(zun::testing::run_child(
                "ShellFrameworkInChild.TheFrameworksCloseDestroysAWindowThatRefusesGtksClose",
                {"ZUN_APP_ID=" + unique_id("further")}),
            0);
}

TEST(ShellFramework, WithoutAHandlerClosingTheMainWindowQuits) {
  EXPECT_EQ(
      zun::testing::run_child("ShellFrameworkInChild.WithoutAHandlerClosingTheMainWindowQuits",
                              {"ZUN_APP_ID=" + unique_id("plain")}),
      0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
