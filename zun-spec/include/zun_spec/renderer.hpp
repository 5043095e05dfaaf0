#pragma once

// The renderer contract. A piece is an element whose native widget is built not by the backend
// but by a renderer: a record, contributed by the library that implements the piece, that
// creates, updates, measures and tears down the widget of one piece kind. Records come from an
// explicit, ordered table of record constructors that the program assembles from its libraries
// (no self-registration); the backend builds its registry from that table once at start-up.
//
// Props reach a renderer type-erased; each renderer knows exactly one props type and checks it
// before use: a mismatch in create is a programming error (a panic), in update it is ignored.

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <zun/panic.hpp>

namespace zun_spec {

// A native widget of the backend (a GtkWidget* for GTK).
using NativeWidget = void*;

// The backend's context, passed to every renderer operation first. Renderers must not rely on
// it; it is there for backends that need to hand something through.
struct RendererContext {
  void* backend = nullptr;
};

// What a parent offers a piece to measure against, in logical pixels; absent is unconstrained.
struct SizeProposal {
  std::optional<double> width;
  std::optional<double> height;
};

struct PieceSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const PieceSize&, const PieceSize&) = default;
};

// One piece kind's operations: plain data with static lifetime.
struct RendererRecord {
  // The piece kind served, e.g. "zun.piece.stepper"; a static text.
  std::string_view kind;
  // Builds the widget for a new node and connects it so that user changes reach that node;
  // answers one owned reference.
  NativeWidget (*create)(RendererContext& context, const std::any& props,
                         std::uint64_t node) = nullptr;
  // Brings the widget in line with new props.
  void (*update)(RendererContext& context, NativeWidget widget, const std::any& props) = nullptr;
  // The widget's preferred size; optional (the backend then measures the widget itself).
  PieceSize (*measure)(RendererContext& context, NativeWidget widget,
                       const SizeProposal& proposal) = nullptr;
  // Drops the renderer's per-widget state when the widget leaves the tree; optional.
  void (*unmount)(RendererContext& context, NativeWidget widget) = nullptr;
};

// One entry of a renderer table: fills one record.
using RendererCtor = RendererRecord (*)();
using RendererTable = std::span<const RendererCtor>;

// The map from piece kind to record.
class RendererRegistry {
 public:
  // The record serving the kind, or null.
  const RendererRecord* find(std::string_view kind) const;
  std::size_t size() const noexcept { return records_.size(); }

 private:
  friend RendererRegistry register_renderers(RendererTable table);
  std::unordered_map<std::string_view, RendererRecord> records_;
};

// Builds the registry by calling the table's constructors in order. A kind seen again replaces
// the earlier record and logs a warning under "zun_spec"; registration goes on. A record without
// a kind, create or update is a programming error (panic).
RendererRegistry register_renderers(RendererTable table);

// The props a renderer's create expects: panics with "zun renderer: props are not <type name>"
// when they are of another type.
template <class P>
const P& expect_props(const std::any& props, std::string_view type_name) {
  if (const P* p = std::any_cast<P>(&props)) return *p;
  zun::panic("zun renderer: props are not " + std::string(type_name));
}

// The props a renderer's update accepts, or null when they are of another type.
template <class P>
const P* props_if(const std::any& props) noexcept {
  return std::any_cast<P>(&props);
}

}  // namespace zun_spec
