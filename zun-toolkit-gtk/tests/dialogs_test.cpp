// Dialogs, popovers and toasts on real widgets: alerts and text prompts and how each way out
// answers, cancelled requests, file choosers and their results, popovers at an anchor, toasts,
// and the presentation of a sheet's dialog.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/dialogs.hpp>

#include "compat.hpp"
#include "event_text.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace present = zun_core::present;
using testing::Events;
using testing::texts;
using zun_core::NativeEvent;

// Builds the event a request is expected to send back: the id it was presented under, with the
// answer moved in. The tests compare it, rendered as text, with what was recorded.
NativeEvent answer(std::uint64_t id, present::Answer a) {
  return zun_core::PresentationAnswer{id, std::move(a)};
}

// Fixture for a backend whose content sits in a real, presented window. Tests present requests or
// call the toolkit functions directly, then compare what reached the native event handler with the
// expected list. GTK owns the windows, so the fixture keeps plain pointers to them.
class Dialogs : public testing::GtkTest {
 protected:
  void SetUp() override {
    // The handler captures this, so it has to be cleared again in TearDown before the fixture goes
    // away.
    set_native_event_handler(
        [this](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
    parent = gtk_window_new();
    root = gtk_fixed_new();
    gtk_window_set_child(GTK_WINDOW(parent), root);
    gtk_window_present(GTK_WINDOW(parent));
    // The content root is the backend's one link to the test window: the alert test expects its
    // dialog to be transient for the window around this widget.
    backend.content_root = GRef<GtkWidget>::retain(root);
  }
  void TearDown() override {
    // The list is a fresh copy that the caller frees, while the windows in it are borrowed. Each
    // window is destroyed before its link is deleted, and g_list_delete_link returns the new head,
    // so the loop ends with the list freed. This also clears windows that tests leave open.
    for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = g_list_delete_link(l, l))
      gtk_window_destroy(GTK_WINDOW(l->data));
    // Cleared after the windows are destroyed, so an event sent during their destruction still
    // finds the recording handler and a live events vector.
    set_native_event_handler(nullptr);
  }

  // Hands over the recorded events and leaves the vector empty, so each expectation covers just
  // what arrived since the previous take. An empty result after an earlier take therefore proves
  // that nothing more was sent.
  Events take() { return std::exchange(events, {}); }

 public:
  // The shown toplevel of that type; null when there is none.
  template <class Check>
  static GtkWidget* shown_toplevel(Check is_kind) {
    // Looks once, without running the main loop, so it also suits checks that nothing is shown.
    // The first visible match wins.
    GtkWidget* found = nullptr;
    GListModel* list = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(list) && found == nullptr; ++i) {
      // g_list_model_get_item returns a new reference, which is dropped at the end of the pass.
      // The pointer returned is therefore borrowed and stays valid only while GTK keeps the
      // window.
      auto* w = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
      if (is_kind(w) && gtk_widget_get_visible(w)) found = w;
      g_object_unref(w);
    }
    return found;
  }
  // The toplevel of that type, once one is shown.
  template <class Check>
  static GtkWidget* toplevel(Check is_kind) {
    GtkWidget* found = nullptr;
    // The assignment inside the condition keeps the result of the latest look, so a wait that runs
    // out without a match yields null. Callers assert on that before using the widget.
    wait_until([&] { return (found = shown_toplevel(is_kind)) != nullptr; });
    return found;
  }

 protected:
  // The id is the caller's choice and comes back in the answer. Tests use a different one for each
  // request so that answers can be told apart.
  void present_request(std::uint64_t id, present::PresentSpec spec) {
    prompt_text(backend, zun_core::tree::PromptRequest{id, std::move(spec)});
  }

  // Takes the first visible alert, so it fits a test's first request. Once an earlier alert may
  // still be closing, use newest_message_dialog instead.
  static AdwMessageDialog* message_dialog() {
    return ADW_MESSAGE_DIALOG(toplevel([](GtkWidget* w) { return ADW_IS_MESSAGE_DIALOG(w); }));
  }
  // The alert shown last, once the ones before it have closed.
  AdwMessageDialog* newest_message_dialog() {
    AdwMessageDialog* d = nullptr;
    // Each try starts over with no dialog and a zero count. While an answered alert is still
    // visible beside the new one the count is 2 and the wait goes on; at exactly 1 the remaining
    // alert is the new one.
    wait_until([&] {
      d = nullptr;
      int shown = 0;
      GListModel* list = gtk_window_get_toplevels();
      for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* w = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
        if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w)) {
          d = ADW_MESSAGE_DIALOG(w);
          ++shown;
        }
        g_object_unref(w);
      }
      return shown == 1;
    });
    return d;
  }

  Events events;
  GtkBackend backend{{}};
  GtkWidget* parent = nullptr;
  GtkWidget* root = nullptr;
};

using Role = present::AlertButtonRole;

// The position of a button in the vector matters: it becomes the response id in the dialog and the
// index in the answer.
present::PresentSpec alert(std::vector<present::AlertButton> buttons) {
  return present::PresentSpec{present::Alert{"Heading", "Body", std::move(buttons)}};
}

TEST_F(Dialogs, ButtonRolesGiveTheResponsesTheirParts) {
  // The buttons get the ids "0", "1" and "2" in this order. The default role shows as the
  // suggested look and the default response, the cancel role as the close response with a plain
  // look, and the destructive role as the destructive look.
  present_request(
      1,
      alert({{"Save", Role::Default}, {"Cancel", Role::Cancel}, {"Discard", Role::Destructive}}));
  AdwMessageDialog* d = message_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), GTK_WINDOW(parent));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
  EXPECT_STREQ(adw_message_dialog_get_heading(d), "Heading");
  EXPECT_STREQ(adw_message_dialog_get_body(d), "Body");
  EXPECT_STREQ(adw_message_dialog_get_response_label(d, "0"), "Save");
  EXPECT_EQ(adw_message_dialog_get_response_appearance(d, "0"), ADW_RESPONSE_SUGGESTED);
  EXPECT_STREQ(adw_message_dialog_get_default_response(d), "0");
  EXPECT_STREQ(adw_message_dialog_get_close_response(d), "1");
  EXPECT_EQ(adw_message_dialog_get_response_appearance(d, "1"), ADW_RESPONSE_DEFAULT);
  EXPECT_EQ(adw_message_dialog_get_response_appearance(d, "2"), ADW_RESPONSE_DESTRUCTIVE);
  bool gone = false;
  // The watch is set before responding, because the dialog may be freed once it has closed and its
  // pointer must not be used then.
  testing::watch_finalize(d, &gone);
  adw_message_dialog_response(d, "2");
  // The answer is expected as soon as the response is given, with no turn of the main loop
  // between. Response "2" comes back as Button{2}; only the closing below has to be waited for.
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(1, present::Button{2})}}));
  EXPECT_TRUE(wait_until([&] { return gone; })) << "the alert closes after its answer";
}

TEST_F(Dialogs, EscapeAndTheWindowsCloseAnswerTheCancelButtonOrDismiss) {
  // With a cancel button, closing the window chooses it.
  present_request(2, alert({{"OK", Role::Default}, {"Not now", Role::Cancel}}));
  AdwMessageDialog* with_cancel = newest_message_dialog();
  ASSERT_NE(with_cancel, nullptr);
  // Closing the window gives the dialog's close response. Here that is the id of "Not now", the
  // second button, so the answer is Button{1} and not a dismissal.
  gtk_window_close(GTK_WINDOW(with_cancel));
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(2, present::Button{1})}}));

  // Without one the close response is no button: the request is cancelled.
  present_request(3, alert({{"OK", Role::Default}, {"Delete", Role::Destructive}}));
  AdwMessageDialog* without = newest_message_dialog();
  ASSERT_NE(without, nullptr);
  // "close" is not a button index, which is what lets the answer tell a dismissal from a chosen
  // button.
  EXPECT_STREQ(adw_message_dialog_get_close_response(without), "close");
  gtk_window_close(GTK_WINDOW(without));
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(3, present::Dismissed{})}}));

  // No buttons at all: one dismiss button.
  present_request(4, alert({}));
  AdwMessageDialog* plain = newest_message_dialog();
  ASSERT_NE(plain, nullptr);
  // The single button carries the close id, so pressing "OK" here answers Dismissed and not
  // Button{0}.
  EXPECT_STREQ(adw_message_dialog_get_response_label(plain, "close"), "OK");
  adw_message_dialog_response(plain, "close");
  adw_message_dialog_response(plain, "close");  // a second answer is dropped
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(4, present::Dismissed{})}}));
}

TEST_F(Dialogs, ATextPromptAnswersTheEnteredTextOnOk) {
  present_request(
      5, present::PresentSpec{present::TextPrompt{"Rename", "New name", "Name", "draft", "", ""}});
  AdwMessageDialog* d = message_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_response_label(d, "cancel"), "Cancel");
  EXPECT_STREQ(adw_message_dialog_get_response_label(d, "ok"), "OK");
  EXPECT_EQ(adw_message_dialog_get_response_appearance(d, "ok"), ADW_RESPONSE_SUGGESTED);
  EXPECT_STREQ(adw_message_dialog_get_default_response(d), "ok");
  EXPECT_STREQ(adw_message_dialog_get_close_response(d), "cancel");
  GtkWidget* entry = adw_message_dialog_get_extra_child(d);
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "Name");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "draft");
  // Together with the default response "ok", this makes Enter in the entry accept the prompt.
  EXPECT_TRUE(gtk_entry_get_activates_default(GTK_ENTRY(entry)));
  // Changing the text after the prompt is built shows that the answer reads the entry when the
  // response comes: "final" is expected, not the initial "draft".
  gtk_editable_set_text(GTK_EDITABLE(entry), "final");
  adw_message_dialog_response(d, "ok");

  // The last two fields are the button labels, cancel first and accept second: "Keep" goes to
  // "cancel" and "Rename" to "ok".
  present_request(
      6, present::PresentSpec{present::TextPrompt{"Rename", "", "", "x", "Keep", "Rename"}});
  AdwMessageDialog* second = newest_message_dialog();
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_response_label(second, "cancel"), "Keep");
  EXPECT_STREQ(adw_message_dialog_get_response_label(second, "ok"), "Rename");
  adw_message_dialog_response(second, "cancel");
  // Nothing was taken after the first prompt, so this checks both answers and their order.
  // Cancelling the second gives Dismissed and drops the "x" in its entry.
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(5, std::string("final"))},
                                        {zun_core::kNoTarget, answer(6, present::Dismissed{})}}));
}

TEST_F(Dialogs, ACancelledRequestAnswersOnceAndClosesItsDialog) {
  present_request(7, alert({{"OK", Role::Default}}));
  AdwMessageDialog* d = message_dialog();
  ASSERT_NE(d, nullptr);
  bool gone = false;
  testing::watch_finalize(d, &gone);
  // The first call answers and ends the request; the repeated call finds nothing pending under 7
  // and must add no event.
  cancel_request(7);
  cancel_request(7);
  cancel_request(99);  // never pending
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(7, present::Dismissed{})}}));
  EXPECT_TRUE(wait_until([&] { return gone; }));
  // Closing a dialog normally gives its close response. Checking again after the dialog is
  // finalized shows that this response did not become a second answer.
  EXPECT_TRUE(take().empty()) << "closing it answers nothing more";
}

TEST_F(Dialogs, AFileListKeepsTheLocalPathsInOrder) {
  // The item type is plain GObject so that the list can also hold the filter, an object that is
  // not a file. Of the four items, the web address has no local path and the filter is no file,
  // leaving the first and the last.
  GListStore* store = g_list_store_new(G_TYPE_OBJECT);
  GFile* a = g_file_new_for_path("/tmp/a.txt");
  GFile* web = g_file_new_for_uri("https://example.com/b.txt");
  GFile* c = g_file_new_for_path("/tmp/c d.txt");
  GtkFileFilter* not_a_file = gtk_file_filter_new();
  g_list_store_append(store, a);
  g_list_store_append(store, web);
  g_list_store_append(store, not_a_file);
  g_list_store_append(store, c);
  EXPECT_EQ(file_list_paths(G_LIST_MODEL(store)),
            (std::vector<std::string>{"/tmp/a.txt", "/tmp/c d.txt"}));
  EXPECT_TRUE(file_list_paths(nullptr).empty());
  for (gpointer o : {static_cast<gpointer>(a), static_cast<gpointer>(web), static_cast<gpointer>(c),
                     static_cast<gpointer>(not_a_file), static_cast<gpointer>(store)})
    g_object_unref(o);
}

// A free function, not a fixture member, which is why toplevel has to be public in Dialogs. It
// waits, since a chooser is shown from an idle turn and not within the request.
GtkFileChooser* file_chooser() {
  return GTK_FILE_CHOOSER(Dialogs::toplevel([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER(w); }));
}

TEST_F(Dialogs, AFileChooserAnswersTheChosenPathsOrDismissed) {
  present_request(8, present::PresentSpec{present::SaveFileChooser{
                         "Save As", "notes.txt", "", {{"Text", {"*.txt", "*.md"}}}}});
  GtkFileChooser* chooser = file_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save As");
  char* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "notes.txt");
  g_free(name);
  GListModel* filters = gtk_file_chooser_get_filters(chooser);
  ASSERT_EQ(g_list_model_get_n_items(filters), 1u);
  auto* filter = static_cast<GtkFileFilter*>(g_list_model_get_item(filters, 0));
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Text");
  g_object_unref(filter);
  // Both the filter list and the item taken from it are new references that the caller releases,
  // as is the name string freed above.
  g_object_unref(filters);
  // What the chooser's result gives: the local paths.
  complete_file_dialog(8, std::vector<std::string>{"/tmp/notes.txt"});
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);  // late: dropped
  // There is no condition to wait for when an event must not come, so the loop gets a number of
  // non-blocking turns in which a late answer could arrive.
  for (int i = 0; i < 20; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(
      texts(take()),
      texts(Events{{zun_core::kNoTarget, answer(8, std::vector<std::string>{"/tmp/notes.txt"})}}));

  present_request(9, present::PresentSpec{present::OpenFileChooser{"Open", {}, true}});
  GtkFileChooser* open = file_chooser();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(open), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(open));
  gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
  // This answer goes through the chooser's own response, so the test waits for it instead of
  // expecting it at once.
  ASSERT_TRUE(wait_until([&] { return !events.empty(); }));
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(9, present::Dismissed{})}}));

  // Nothing local chosen: dismissed.
  present_request(12, present::PresentSpec{present::OpenFileChooser{"Open", {}, false}});
  complete_file_dialog(12, std::vector<std::string>{});
  complete_file_dialog(13, std::vector<std::string>{"/never/asked"});
  // An empty result for 12 counts as a dismissal, while the result for 13, which was not
  // requested, adds no event.
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(12, present::Dismissed{})}}));
}

TEST_F(Dialogs, AFileChooserOfACancelledRequestIsWithdrawnAndItsLateResultDropped) {
  present_request(10, present::PresentSpec{present::FolderChooser{"Pick a folder"}});
  GtkFileChooser* chooser = file_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // Cancelling may free the chooser, so only a weak reference is kept across it. Upgrading gives
  // either null or a strong reference that makes the visibility check valid.
  WeakRef<GtkWidget> shown(GTK_WIDGET(chooser));
  cancel_request(10);
  cancel_request(10);
  GRef<GtkWidget> still = shown.upgrade();
  EXPECT_TRUE(!still || !gtk_widget_get_visible(still.get())) << "withdrawn";
  complete_file_dialog(10, std::vector<std::string>{"/late"});
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(10, present::Dismissed{})}}));

  // Cancelled before its idle turn: no chooser is shown at all.
  present_request(11, present::PresentSpec{present::OpenFileChooser{"Open", {}, false}});
  cancel_request(11);
  // Gives the idle turn queued by the request its chance to run; without these turns the check
  // below would pass even if the chooser were still due to appear.
  for (int i = 0; i < 20; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(shown_toplevel([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER(w); }), nullptr);
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, answer(11, present::Dismissed{})}}));
}

TEST_F(Dialogs, APopoverShowsTheContentAtTheAnchorUntilItIsDismissed) {
  GtkWidget* anchor = gtk_button_new_with_label("anchor");
  gtk_fixed_put(GTK_FIXED(root), anchor, 0, 0);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(anchor); }));
  // The test holds its own reference, so the label outlives the popover and can still be checked
  // after the dismissal.
  GtkWidget* content = g_object_ref_sink(gtk_label_new("content"));
  // The size is given as doubles: 120.9 is cut to 120, not rounded to 121, and a NaN height
  // becomes a request of 0.
  ASSERT_TRUE(popup_popover(anchor, content, 5, 120.9, NAN));
  GtkWidget* popover = gtk_widget_get_ancestor(content, GTK_TYPE_POPOVER);
  ASSERT_NE(popover, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(popover), anchor);
  EXPECT_EQ(gtk_popover_get_child(GTK_POPOVER(popover)), content);
  EXPECT_TRUE(gtk_popover_get_autohide(GTK_POPOVER(popover)));
  EXPECT_EQ(gtk_popover_get_position(GTK_POPOVER(popover)), GTK_POS_BOTTOM);
  int width = 0, height = 0;
  gtk_widget_get_size_request(content, &width, &height);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 0);
  EXPECT_TRUE(gtk_widget_get_visible(popover));
  EXPECT_FALSE(popup_popover(anchor, content, 5, 10, 10)) << "the content has a parent already";

  bool gone = false;
  testing::watch_finalize(popover, &gone);
  dismiss_popover(content);
  // The content is detached before dismiss_popover returns, though the popover itself may be freed
  // later.
  EXPECT_EQ(gtk_widget_get_parent(content), nullptr) << "the content stays the tree's";
  EXPECT_TRUE(wait_until([&] { return gone; }));
  dismiss_popover(content);  // outside a popover: nothing
  g_object_unref(content);
}

TEST_F(Dialogs, APopoverTheUserClosesIsReportedEachTimeButADismissalIsNot) {
  GtkWidget* anchor = gtk_button_new_with_label("anchor");
  gtk_fixed_put(GTK_FIXED(root), anchor, 0, 0);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(anchor); }));
  // The window has a focus widget for GTK to hand the focus back to as the popover closes.
  gtk_widget_grab_focus(anchor);
  GtkWidget* content = g_object_ref_sink(gtk_label_new("content"));
  ASSERT_TRUE(popup_popover(anchor, content, 8, 100, 40));
  GtkWidget* popover = gtk_widget_get_ancestor(content, GTK_TYPE_POPOVER);
  ASSERT_NE(popover, nullptr);
  // Drops whatever focusing and opening have reported, so that the checks below see only the
  // closings.
  take();

  // Two closings with a reopening between must give two events, both for node 8, so the report is
  // not used up by the first one.
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_popover_popup(GTK_POPOVER(popover));
  gtk_popover_popdown(GTK_POPOVER(popover));
  EXPECT_EQ(texts(take()),
            texts(Events{{8, zun_core::PopoverClosed{}}, {8, zun_core::PopoverClosed{}}}));

  gtk_popover_popup(GTK_POPOVER(popover));
  // The popover is open again at this point, so the dismissal does close it and the missing event
  // is not for want of anything to close.
  dismiss_popover(content);
  EXPECT_TRUE(take().empty()) << "the framework's own dismissal";
  g_object_unref(content);
}

// The texts of the labels below a widget, depth first.
void label_texts(GtkWidget* widget, std::vector<std::string>& out) {
  if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    label_texts(c, out);
}
bool shows_text(GtkWidget* widget, const std::string& text) {
  // This local vector hides the imported texts function within the body. The match is on the whole
  // text of one label, not a part of it.
  std::vector<std::string> texts;
  label_texts(widget, texts);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A shown window: a header item beside a toast overlay around an inner widget.
struct OverlayWindow {
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* header_item = gtk_label_new("header");
  GtkWidget* overlay = adw_toast_overlay_new();
  GtkWidget* inner = gtk_label_new("inner");
  OverlayWindow() {
    adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(overlay), inner);
    gtk_box_append(GTK_BOX(box), header_item);
    gtk_box_append(GTK_BOX(box), overlay);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
  }
};

TEST_F(Dialogs, AToastGoesToTheOverlayOfTheWidgetsWindowOrItsPreferencesWindow) {
  OverlayWindow first;
  show_toast(first.inner, "Saved");
  EXPECT_TRUE(wait_until([&] { return shows_text(first.overlay, "Saved"); }));
  OverlayWindow second;  // an overlay shows one toast at a time
  show_toast(second.header_item, "From the header");
  EXPECT_TRUE(wait_until([&] { return shows_text(second.overlay, "From the header"); }));

  GtkWidget* preferences = adw_preferences_window_new();
  GtkWidget* page = adw_preferences_page_new();
  adw_preferences_window_add(ADW_PREFERENCES_WINDOW(preferences), ADW_PREFERENCES_PAGE(page));
  gtk_window_present(GTK_WINDOW(preferences));
  show_toast(page, "Applied");
  // The toast is looked for anywhere below the preferences window, since the test does not hold
  // the overlay inside it.
  EXPECT_TRUE(wait_until([&] { return shows_text(preferences, "Applied"); }));

  GtkWidget* lonely = g_object_ref_sink(gtk_label_new("lonely"));
  show_toast(lonely, "Nowhere");  // no window, no overlay: dropped
  g_object_unref(lonely);
}

TEST_F(Dialogs, ASheetsDialogIsPresentedOnceOverItsParent) {
  compat::Dialog dialog = compat::Dialog::create();
  SheetWindow sheet;
  sheet.parent = GRef<GtkWindow>::retain(GTK_WINDOW(parent));
  // The sheet has its parent but no dialog yet. The call must leave presented unset, or the later
  // call with a dialog would count as a repeat.
  present_dialog(sheet);
  EXPECT_FALSE(sheet.presented) << "not built yet";
  *sheet.dialog.write() = GRef<GtkWidget>::retain(dialog.widget());
  present_dialog(sheet);
  EXPECT_TRUE(sheet.presented);
  EXPECT_GT(sheet.presented_at, 0);
  EXPECT_EQ(gtk_window_get_transient_for(dialog.window()), GTK_WINDOW(parent));
  // The time of the first presentation is kept to show that a repeated call leaves it alone.
  const std::int64_t at = sheet.presented_at;
  present_dialog(sheet);
  EXPECT_EQ(sheet.presented_at, at) << "once";

  compat::Dialog other = compat::Dialog::create();
  SheetWindow closed;
  *closed.dialog.write() = GRef<GtkWidget>::retain(other.widget());
  // This sheet has its dialog built, so the closed flag is what keeps it from being presented.
  closed.closed = true;
  present_dialog(closed);
  EXPECT_FALSE(closed.presented);
}

}  // namespace
}  // namespace zun_toolkit_gtk
