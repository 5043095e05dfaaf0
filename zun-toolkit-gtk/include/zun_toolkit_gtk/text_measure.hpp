#pragma once

// Text measurement and fonts: the intrinsic size of a leaf node's widget for layout (labels laid
// out with Pango the way they are shown), the baseline test, font metrics, and the font families
// of the default font map with their faces.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/tree.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/renderer.hpp>

namespace zun_toolkit_gtk {

// The size a node's widget asks for, by its kind: fixed rules for the built-in kinds, the kind's
// renderer's measure operation when it has one, else the widget's natural size. A "zun.label" is
// laid out with Pango from its label record, with the same attributes or markup it shows.
zun_core::tree::Size measure_label(const zun_spec::RendererRegistry& renderers, GtkWidget* widget,
                                   std::string_view kind,
                                   const zun_core::tree::SizeProposal& proposal);

// The natural baseline of a widget of a kind with a text baseline, measured vertically for a
// width above 0; none for other kinds, no width or a widget that reports no baseline.
std::optional<int> natural_baseline_at_width(GtkWidget* widget, std::string_view kind,
                                             double width);
bool has_baseline_at_width(GtkWidget* widget, std::string_view kind, double width);

// The metrics of a text in a font, on the default font map.
zun_core::tree::FontMetrics font_metrics(const zun_core::tree::FontRequest& request);

// One face of a font family: its name (or, for a nameless face, the name of its weight and
// slant), whether it slants, and its weight class (0..8 for 100..900).
struct FontFaceEntry {
  std::string name;
  bool italic = false;
  std::uint8_t weight_class = 3;
  friend bool operator==(const FontFaceEntry&, const FontFaceEntry&) = default;
};

std::string font_family_name(PangoFontFamily* family);
FontFaceEntry font_face_entry(PangoFontFace* face);

struct FontFamilyEntry {
  std::string name;
  std::vector<FontFaceEntry> faces;
};

// The families of the default font map, sorted by name, each with its faces.
std::vector<FontFamilyEntry> font_families();
// Their names only, in the same order.
std::vector<std::string> list_font_families();

}  // namespace zun_toolkit_gtk
