#pragma once

// Tests of the window shell on real windows: one libadwaita application, registered for the whole
// test process (windows need a registered application), a backend that runs it, and a handler
// that records every event the shell sends.

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/shell.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk::testing {

class ShellTest : public GtkTest {
 protected:
  using Event = std::pair<std::uint64_t, zun_core::NativeEvent>;

  static void SetUpTestSuite() {
    GtkTest::SetUpTestSuite();
    install_posters();
    if (app_ == nullptr) {
      app_ = adw_application_new("dev.quillarn.zun.tests.shell", G_APPLICATION_NON_UNIQUE);
      GError* error = nullptr;
      ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, &error));
    }
  }

  void SetUp() override {
    backend = zun_toolkit_gtk::register_renderers({});
    backend->application = GRef<AdwApplication>::retain(app_);
    set_native_event_handler([this](std::uint64_t node, zun_core::NativeEvent event) {
      events.emplace_back(node, std::move(event));
    });
  }

  void TearDown() override {
    set_native_event_handler(nullptr);
    shell::set_toplevel_state_source(nullptr);
    for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = g_list_delete_link(l, l))
      gtk_window_destroy(GTK_WINDOW(l->data));
    backend.reset();
  }

  static GtkApplication* application() { return GTK_APPLICATION(app_); }

  // A main window as activation makes it: no node, its content root the backend's.
  shell::NewWindow main_window(zun_spec::AppDescriptor descriptor = {}) {
    shell::NewWindow made = shell::new_window(application(), descriptor);
    backend->content_root = GRef<GtkWidget>::retain(made.content_root);
    return made;
  }

  // The events of one kind, with their nodes, in the order they were sent.
  template <class T>
  std::vector<std::pair<std::uint64_t, T>> sent() const {
    std::vector<std::pair<std::uint64_t, T>> out;
    for (const Event& e : events) {
      if (const T* event = std::get_if<T>(&e.second)) out.emplace_back(e.first, *event);
    }
    return out;
  }

  std::shared_ptr<GtkBackend> backend;
  std::vector<Event> events;

 private:
  static inline AdwApplication* app_ = nullptr;
};

}  // namespace zun_toolkit_gtk::testing
