#pragma once

// The backend's side of the renderer contract: how the GTK backend builds, updates, measures and
// unmounts the widget of a node whose kind is not built in. The kind's renderer record, looked up
// in the registry built at start-up, does the work; a kind without a renderer shows a plain
// label "⟨kind⟩" and is reported once through the placeholder register.

#include <any>
#include <cstdint>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_spec/renderer.hpp>

namespace zun_toolkit_gtk {

// The toolkit name the backend reports placeholders under.
inline constexpr std::string_view kToolkitName = "gtk";

// The widget for a new node of a piece kind: the renderer's create, or the placeholder label.
// The caller receives one owned (not floating) reference.
GtkWidget* create_piece_widget(const zun_spec::RendererRegistry& registry,
                               zun_spec::RendererContext& context, std::string_view kind,
                               const std::any& props, std::uint64_t node);

// The placeholder of a kind nothing can build: a label "⟨kind⟩", one owned reference. With warn
// the kind is recorded in the placeholder register (which warns once per kind).
GtkWidget* placeholder_widget(std::string_view kind, bool warn);

// Hands new props to the kind's renderer; nothing for a kind without one.
void update_piece_widget(const zun_spec::RendererRegistry& registry,
                         zun_spec::RendererContext& context, GtkWidget* widget,
                         std::string_view kind, const std::any& props);

// The renderer's measure when it has one; else the widget's natural width and height without its
// own size request. The request is left alone where it cannot change the result (none, or below
// the natural size); where it may hide the natural size it is cleared for the measurement and
// restored afterwards, which queues a resize. Widgets the layout pass placed in the backend's own
// fixed layouts or in cells carry no request.
zun_spec::PieceSize measure_piece_widget(const zun_spec::RendererRegistry& registry,
                                         zun_spec::RendererContext& context, GtkWidget* widget,
                                         std::string_view kind,
                                         const zun_spec::SizeProposal& proposal);

// Runs the renderer's unmount when it has one.
void unmount_piece_widget(const zun_spec::RendererRegistry& registry,
                          zun_spec::RendererContext& context, GtkWidget* widget,
                          std::string_view kind);

}  // namespace zun_toolkit_gtk
