/*
 * Renders a disclosure as a GtkExpander. A user's toggle travels from "notify::expanded" through
 * the closure made by connect_expander_toggled to the node, while a state set by the framework
 * arrives in update and is applied with that same handler blocked. The handler id stored on the
 * expander is the only state kept here, so the record ends with a null entry where other controls
 * pass an unmount function.
 */
#include <any>

#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/controls.hpp>

#include "control_size.hpp"

namespace zun_toolkit_gtk {

namespace {

// The handler id of the expander's "notify::expanded" closure, kept on the expander itself: the
// disclosure has no table entry.
constexpr char kNotifyHandler[] = "zun-disclosure-notify";

zun_spec::NativeWidget create(zun_spec::RendererContext&, const std::any& props,
                              std::uint64_t node) {
  const auto& p = zun_spec::expect_props<zun_spec::DisclosureProps>(props, "DisclosureProps");
  GtkWidget* widget = gtk_expander_new(p.label.c_str());
  // Sinks the floating reference, so the pointer returned below carries a full one.
  g_object_ref_sink(widget);
  GtkExpander* expander = GTK_EXPANDER(widget);
  // Set before the closure is connected, so the initial state is not reported as a toggle.
  gtk_expander_set_expanded(expander, p.expanded ? TRUE : FALSE);
  const gulong handler = connect_expander_toggled(expander, node);
  // The id is boxed on the heap because update needs its address; GObject deletes the box together
  // with the expander.
  g_object_set_data_full(G_OBJECT(widget), kNotifyHandler, new gulong(handler),
                         [](gpointer id) { delete static_cast<gulong*>(id); });
  return widget;
}

void update(zun_spec::RendererContext&, zun_spec::NativeWidget native, const std::any& change) {
  const auto* u = zun_spec::props_if<zun_spec::DisclosureUpdate>(change);
  auto* widget = static_cast<GtkWidget*>(native);
  if (u == nullptr || widget == nullptr || !GTK_IS_EXPANDER(widget)) return;
  GtkExpander* expander = GTK_EXPANDER(widget);
  if (const auto* label = std::get_if<zun_spec::DisclosureUpdate::Label>(&u->change)) {
    gtk_expander_set_label(expander, label->text.c_str());
  } else if (const auto* state = std::get_if<zun_spec::DisclosureUpdate::Expanded>(&u->change)) {
    if (state->expanded == (gtk_expander_get_expanded(expander) != FALSE)) return;
    const auto* handler =
        static_cast<const gulong*>(g_object_get_data(G_OBJECT(widget), kNotifyHandler));
    // Every expander this renderer made carries it.
    if (handler == nullptr) zun::panic("expander handler");
    // The framework's own expanding is no user's toggle.
    g_signal_handler_block(widget, *handler);
    gtk_expander_set_expanded(expander, state->expanded ? TRUE : FALSE);
    g_signal_handler_unblock(widget, *handler);
  }
}

zun_spec::PieceSize measure(zun_spec::RendererContext&, zun_spec::NativeWidget native,
                            const zun_spec::SizeProposal&) {
  auto* widget = static_cast<GtkWidget*>(native);
  // The title row alone: the content is the framework's node, laid out on its own.
  GtkWidget* measured = widget;
  // Without a label widget, or on a widget that is no expander, the whole widget is measured.
  if (GTK_IS_EXPANDER(widget))
    if (GtkWidget* label = gtk_expander_get_label_widget(GTK_EXPANDER(widget)))
      if (GtkWidget* row = gtk_widget_get_parent(label)) measured = row;
  const double width = controls::natural_width(measured);
  int height = 0;
  // The height is asked for at the natural width, so the two returned numbers belong to the same
  // layout.
  gtk_widget_measure(measured, GTK_ORIENTATION_VERTICAL, zun::sat_cast<int>(width), nullptr,
                     &height, nullptr, nullptr);
  return {width, static_cast<double>(height)};
}

}  // namespace

zun_spec::RendererRecord disclosure_renderer() {
  return {kDisclosureKind, &create, &update, &measure, nullptr};
}

}  // namespace zun_toolkit_gtk
