// The element IDs of the standard pieces.

#include <span>

#include <zun_pieces/element_ids.hpp>

namespace zun_pieces {
namespace {

// Makes a record for this library. The fourth and fifth fields stay empty and zero, and the
// catalogue test expects no sites for entries declared this way.
constexpr zun_core::ElementIdDeclaration declared(std::string_view id, bool keyed) {
  return zun_core::ElementIdDeclaration{id, kLibraryName, kLibraryVersion, {}, 0, keyed};
}

constexpr bool kStatic = false;
constexpr bool kKeyed = true;

// Grouped by piece, not sorted; the catalogue built from it is. Four IDs occur twice (nav_menu,
// nav_reorder_list, sidebar and zun::search), so these 30 records give 26 distinct IDs. Both
// records of such an ID carry the same keyed flag, so change them together.
constexpr zun_core::ElementIdDeclaration kDeclarations[] = {
    // colour picker
    declared("color_picker", kStatic),
    declared("color_picker_cancel", kStatic),
    declared("color_picker_done", kStatic),
    declared("color_picker_hue", kStatic),
    declared("color_picker_opacity", kStatic),
    declared("color_picker_panel", kStatic),
    declared("color_picker_presets", kStatic),
    declared("color_picker_shade", kStatic),
    declared("color_picker_value", kStatic),
    // document strip
    declared("document_close", kKeyed),
    declared("document_new", kKeyed),
    declared("document_strip", kKeyed),
    declared("document_tab", kKeyed),
    // navigation menu and sections
    declared("nav_menu", kStatic),
    declared("nav_reorder_list", kStatic),
    declared("nav_sections", kStatic),
    declared("nav_menu", kStatic),
    declared("nav_reorder_list", kStatic),
    // fields and steppers
    declared("number_field", kStatic),
    declared("stepper", kStatic),
    declared("stepper_decrement", kKeyed),
    declared("stepper_increment", kKeyed),
    // sidebar, search and split views
    declared("sidebar", kKeyed),
    declared("zun::search", kStatic),
    declared("zun::sidebar_toggle", kStatic),
    declared("sidebar", kKeyed),
    declared("zun::search", kStatic),
    declared("zun_split_divider", kStatic),
    // inspector and menus
    declared("zun_inspector_done", kStatic),
    declared("zun_menu_item", kKeyed),
};

}  // namespace

std::span<const zun_core::ElementIdDeclaration> element_id_declarations() {
  // The span refers to an array that lives for the whole program, so a caller may keep it.
  return kDeclarations;
}

}  // namespace zun_pieces
