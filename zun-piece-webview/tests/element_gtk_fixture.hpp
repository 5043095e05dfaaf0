#pragma once

// Elements on real views: a tree over the GTK backend in the test window, whose web view
// elements' renderer makes real WebKit views, and the widgets' events going to the framework as
// the shell sends them.

#include <memory>

#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/testing/web_view_window.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_toolkit_gtk/backend.hpp>

#include "webkit_fixture.hpp"

namespace zun_piece_webview::testing {

class ElementGtkTest : public WebKitTest {
 protected:
  void SetUp() override {
    WebKitTest::SetUp();
    tree_ = install_web_view_tree(box_);
  }
  void TearDown() override {
    zun_reactive::dispose_owner(scope_);
    zun_core::tree::install_tree(nullptr);
    WebKitTest::TearDown();
  }

  // The element's view, placed in the test window (the placement is the layout's, elsewhere).
  WebKitWebView* place(NodeId view) {
    GtkWidget* widget = zun_toolkit_gtk::gtk_widget_of(tree_->nodes.at(view).widget);
    EXPECT_TRUE(WEBKIT_IS_WEB_VIEW(widget));
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(box_), widget);
    return WEBKIT_WEB_VIEW(widget);
  }

  zun_core::tree::ElementTree* tree_ = nullptr;
  // The elements' owner, disposed with the test.
  zun_reactive::OwnerKey scope_ = zun_reactive::new_child_owner();
};

}  // namespace zun_piece_webview::testing
