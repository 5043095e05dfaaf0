#include <algorithm>
#include <any>
#include <memory>
#include <optional>
#include <string>

#include <zun_core/thread_state.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "control_size.hpp"

namespace zun_toolkit_gtk {

namespace {

constexpr double kMinWidth = 120.0;
constexpr double kMinHeight = 24.0;

// A search field's entry and its suppress flag. The entry is the key of its own entry, so it is
// held weakly: a strong reference would keep it alive for good when it is dropped without an
// unmount.
struct SearchFieldEntry {
  WeakRef<GtkSearchEntry> entry;
  SharedFlag suppress;
  PendingSearchText pending;
};

struct SearchFieldTable {
  WidgetTable<SearchFieldEntry> entries = zun_spec::widget_table_new<SearchFieldEntry>();
};

SearchFieldTable& searchfield_table() {
  install_widget_lifetime_marker();
  return zun_core::tree::thread_block<SearchFieldTable>();
}

zun_spec::NativeWidget create(zun_spec::RendererContext&, const std::any& props,
                              std::uint64_t node) {
  const auto& p = zun_spec::expect_props<zun_spec::SearchProps>(props, "SearchProps");
  GtkWidget* widget = gtk_search_entry_new();
  g_object_ref_sink(widget);
  // Both before the closure, so neither is reported.
  if (!p.placeholder.empty())
    g_object_set(widget, "placeholder-text", p.placeholder.c_str(), nullptr);
  auto pending = std::make_shared<std::optional<std::string>>();
  if (!p.text.empty()) {
    gtk_editable_set_text(GTK_EDITABLE(widget), p.text.c_str());
    *pending = p.text;  // reported after the search delay, when the closure listens
  }
  SharedFlag suppress = std::make_shared<bool>(false);
  connect_search_changed(GTK_SEARCH_ENTRY(widget), node, suppress, pending);
  zun_spec::widget_table_insert(searchfield_table().entries, widget,
                                SearchFieldEntry{WeakRef<GtkSearchEntry>(GTK_SEARCH_ENTRY(widget)),
                                                 std::move(suppress), std::move(pending)});
  return widget;
}

void update(zun_spec::RendererContext&, zun_spec::NativeWidget native, const std::any& change) {
  const auto* u = zun_spec::props_if<zun_spec::SearchUpdate>(change);
  auto* widget = static_cast<GtkWidget*>(native);
  if (u == nullptr || widget == nullptr) return;
  std::optional<SearchFieldEntry> parts =
      zun_spec::widget_table_get(searchfield_table().entries, widget);
  if (!parts || !GTK_IS_EDITABLE(widget)) return;
  GtkEditable* entry = GTK_EDITABLE(widget);
  if (u->text == gtk_editable_get_text(entry)) return;
  // An empty text is reported at once, under the flag; any other after the search delay.
  *parts->suppress = true;
  gtk_editable_set_text(entry, u->text.c_str());
  *parts->suppress = false;
  if (u->text.empty())
    parts->pending->reset();
  else
    *parts->pending = u->text;
}

zun_spec::PieceSize measure(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                            const zun_spec::SizeProposal& proposal) {
  auto* widget = static_cast<GtkWidget*>(native);
  // The size request the framework gave the widget would only echo back: measure without it.
  int request_width = -1;
  int request_height = -1;
  gtk_widget_get_size_request(widget, &request_width, &request_height);
  gtk_widget_set_size_request(widget, -1, -1);
  const double natural_width = controls::natural_width(widget);
  const double natural_height = controls::natural_height(widget);
  gtk_widget_set_size_request(widget, request_width, request_height);
  const double width = proposal.width ? *proposal.width : natural_width;
  return {std::max(width, kMinWidth), std::max(natural_height, kMinHeight)};
}

void unmount(zun_spec::RendererContext&, zun_spec::NativeWidget widget) {
  zun_spec::widget_table_take(searchfield_table().entries, widget);
}

}  // namespace

zun_spec::RendererRecord searchfield_renderer() {
  return {kSearchFieldKind, &create, &update, &measure, &unmount};
}

}  // namespace zun_toolkit_gtk
