// The tray's Quit entry with the framework in charge: the real application with an element tree
// on the GTK backend and its main window registered, a status item on a private session bus, and
// the desktop clicking the item's Quit entry. The main window's close handler decides, as for the
// application's own quit action. Each run is a process of its own.

#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/scoped_env.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/status.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/shell.hpp>

#include "bus_support.hpp"
#include "gtk_fixture.hpp"
#include "shell/tray.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace windows = zun_core::windows;
using testing::is_toplevel;
using zun_core::menu::MenuEntry;
using zun_core::menu::MenuRole;

// A status item whose menu holds the Quit entry (id 1), without an action of its own.
zun_core::tree::StatusItemSpec quit_item() {
  MenuEntry::Item quit;
  quit.role = MenuRole::Quit;
  zun_core::tree::StatusItemSpec spec;
  spec.id = "quitter";
  spec.menu = {MenuEntry::item(quit)};
  return spec;
}

// The application as the launch code runs it, on a bus of its own; after the activation the
// status item is shown and the test's part runs.
struct TrayApp {
  zun::testing::ScopedEnv env;
  bus_testing::PrivateBus bus;
  std::unique_ptr<bus_testing::GioPeer> desktop;
  GRef<AdwApplication> app;
  GtkWindow* window = nullptr;
  zun_core::tree::NodeId root{};
  int terminations = 0;
  bool timed_out = false;

  explicit TrayApp(std::function<void(TrayApp&)> activated) {
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address()).unset("SNAP");
    desktop = std::make_unique<bus_testing::GioPeer>(bus.address());
    gtk_init();
    install_posters();
    zun_core::tree::claim_ui_thread();
    zun_spec::AppDescriptor descriptor;
    descriptor.name = "Zun tray test";
    app = new_application(
        register_renderers({}), descriptor,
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
          shell::set_status_item({quit_item()});
          idle_once([this, activated] { activated(*this); });
        });
  }

  // The desktop clicks the item's Quit entry; the click reaches the main loop as an idle source.
  void click_quit() {
    std::vector<shell::LiveStatusItemName> live = shell::live_status_items();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(desktop
                  ->call(live[0].bus_name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         "(1, 'clicked', <0>, uint32 0)")
                  .error,
              "");
  }

  // Runs the application; a 20 s guard quits it and marks the run as timed out.
  int run() {
    timeout_add(20'000, [this] {
      timed_out = true;
      g_application_quit(G_APPLICATION(app.get()));
    });
    char name[] = "zun";
    char* argv[] = {name, nullptr};
    const int status = g_application_run(G_APPLICATION(app.get()), 1, argv);
    shell::set_status_item({});
    return status;
  }
};

std::string unique_id(const char* what) {
  return "dev.quillarn.zun.tests.tray_" + std::string(what) + "_" + std::to_string(::getpid());
}

// The private bus of a child can start an accessibility bus of its own, which outlives it on the
// shared display and would be found by the next child: the children do without one.
constexpr const char* kNoAccessibilityBus = "GTK_A11Y=none";

using TrayQuitInChild = zun::testing::ChildProcessTest;

// With a close handler the click delivers the main window's close request and closes nothing:
// the handler (the editor asking about unsaved work) decides.
TEST_F(TrayQuitInChild, WithACloseHandlerTheHandlerDecides) {
  int asked = 0;
  bool open_when_asked = false;
  bool registered_when_asked = false;
  int terminations_when_asked = -1;
  TrayApp app([&](TrayApp& a) {
    windows::set_close_handler(a.root, zun::make_shared_fn([&] {
                                 ++asked;
                                 open_when_asked = is_toplevel(a.window);
                                 registered_when_asked = windows::main_window().has_value();
                                 terminations_when_asked = a.terminations;
                                 // The handler answers "not now"; the test then ends the run.
                                 idle_once([&] { g_application_quit(G_APPLICATION(a.app.get())); });
                               }));
    a.click_quit();
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_FALSE(app.timed_out) << "the click did not reach the close handler";
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(open_when_asked);
  EXPECT_TRUE(registered_when_asked);
  EXPECT_EQ(terminations_when_asked, 0) << "the framework did not quit on its own";
}

// Without a close handler the click quits through the framework: the windows go and the
// application ends.
TEST_F(TrayQuitInChild, WithoutACloseHandlerTheApplicationQuits) {
  TrayApp app([&](TrayApp& a) { a.click_quit(); });
  EXPECT_EQ(app.run(), 0);
  EXPECT_FALSE(app.timed_out) << "the click did not quit";
  EXPECT_EQ(windows::main_window(), std::nullopt) << "the framework removed its windows";
  EXPECT_EQ(app.terminations, 1) << "the framework ended once, before GTK shut down";
}

TEST(TrayQuit, WithACloseHandlerTheHandlerDecides) {
  EXPECT_EQ(zun::testing::run_child("TrayQuitInChild.WithACloseHandlerTheHandlerDecides",
                                    {"ZUN_APP_ID=" + unique_id("ask"), kNoAccessibilityBus}),
            0);
}

TEST(TrayQuit, WithoutACloseHandlerTheApplicationQuits) {
  EXPECT_EQ(zun::testing::run_child("TrayQuitInChild.WithoutACloseHandlerTheApplicationQuits",
                                    {"ZUN_APP_ID=" + unique_id("plain"), kNoAccessibilityBus}),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
