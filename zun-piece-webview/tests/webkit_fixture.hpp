#pragma once

// Tests on real web views: GTK on the test display, the backend's posters, the web view events
// the host sends (recorded by node), pages written to a scratch directory, and running the main
// loop until a condition holds. Web processes start slowly under Xvfb, so the deadline is long.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>
#include <zun_core/native_event.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/gtk_suite.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

namespace zun_piece_webview::testing {

class WebKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zun_toolkit_gtk::testing::start_gtk_suite(); }

  void SetUp() override {
    zun_toolkit_gtk::set_native_event_handler(
        [this](std::uint64_t node, zun_core::NativeEvent event) {
          if (auto* value = std::get_if<zun_core::ControlValue>(&event))
            events_.push_back({node, std::move(*value)});
        });
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window_, 400, 300);
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(window_, box_);
    gtk_window_present(window_);
  }

  void TearDown() override {
    // The element routes a report by its number: whatever the host sent under a name must carry
    // that name's code (an evaluation's reply its evaluation id), or no element would read it.
    for (const auto& [node, event] : events_) {
      if (event.name == kEvalEvent) {
        EXPECT_GE(event.number, 1.0) << "evaluation reply " << event.text;
        continue;
      }
      const std::optional<double> code = code_of(event.name);
      ASSERT_TRUE(code) << "the host sent an event no element reads: " << event.name;
      EXPECT_EQ(event.number, *code) << event.name;
    }
    for (WebKitWebView* view : views_)
      gtk_impl::unmount(view);
    gtk_window_destroy(window_);
    zun_toolkit_gtk::set_native_event_handler({});
  }

  // The code the element reads a report of that name by.
  static std::optional<double> code_of(std::string_view name) {
    static const std::pair<std::string_view, double> kCodes[] = {
        {kUrlEvent, kUrlCode},         {kLinkEvent, kLinkCode},
        {kNewTabEvent, kNewTabCode},   {kStateEvent, kStateCode},
        {kValuesEvent, kValuesCode},   {kBlockedEvent, kBlockedCode},
        {kMessageEvent, kMessageCode}, {kRulesEvent, kRulesCode},
        {kMediaEvent, kMediaCode},     {kPromptEvent, kPromptCode},
        {kNoticeEvent, kNoticeCode},   {kContextMenuEvent, kContextMenuCode},
        {kWakeEvent, kWakeCode},
    };
    for (const auto& [event, code] : kCodes)
      if (event == name) return code;
    return std::nullopt;
  }

  // Iterates the default main context until the condition holds or 30 s have passed.
  static bool wait_until(const std::function<bool()>& condition) {
    return zun_toolkit_gtk::testing::wait_for(condition, std::chrono::seconds(30));
  }

  // A view made by the host for the node, shown in the test window.
  WebKitWebView* show(const WebProps& props, std::uint64_t node) {
    WebKitWebView* view = gtk_impl::create(props, node);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
    gtk_box_append(GTK_BOX(box_), GTK_WIDGET(view));
    views_.push_back(view);
    return view;
  }

  // Props of a view whose sessions live in the scratch directory.
  WebProps props() const {
    WebProps p;
    p.storage_root = scratch_ / "profiles";
    return p;
  }

  // A page in the scratch directory, as a file URL.
  std::string page(std::string_view name, std::string_view html) const {
    return "file://" + scratch_.file(name, html).string();
  }

  // The texts of the node's events of one name, in order.
  std::vector<std::string> texts(std::uint64_t node, std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [target, event] : events_)
      if (target == node && event.name == name) out.push_back(event.text);
    return out;
  }

  // The reply to a script run through the host's Evaluate command.
  std::string evaluate(WebKitWebView* view, std::uint64_t node, std::string script) {
    const std::uint64_t id = ++last_evaluation_;
    gtk_impl::apply(view, view_command::Evaluate{id, std::move(script)});
    const zun_core::ControlValue* reply = nullptr;
    wait_until([&] {
      for (const auto& [target, event] : events_)
        if (target == node && event.name == kEvalEvent && event.number == double(id))
          reply = &event;
      return reply != nullptr;
    });
    return reply != nullptr ? reply->text : "<no reply>";
  }

  // Waits until the view shows the page state: loaded, with the title.
  bool wait_for_title(WebKitWebView* view, std::string_view title) {
    return wait_until([&] {
      PageState state = gtk_impl::read_page_state(view);
      return !state.loading && state.title == title;
    });
  }

  zun::testing::ScratchDir scratch_;
  std::vector<std::pair<std::uint64_t, zun_core::ControlValue>> events_;
  std::vector<WebKitWebView*> views_;
  GtkWindow* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  std::uint64_t last_evaluation_ = 0;
};

}  // namespace zun_piece_webview::testing
