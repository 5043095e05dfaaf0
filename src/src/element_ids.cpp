// The editor's element IDs.

#include <zun_editor/app.hpp>
#include <zun_editor/element_ids.hpp>
#include <zun_editor/root_view.hpp>

namespace zun_editor {

namespace {

// Uses the same constant as the root view, so the declared ID and the mounted one cannot drift
// apart.
constexpr zun_core::ElementIdDeclaration kDeclarations[] = {
    {kEditorElementId, "zun-editor", kAppVersion, {}, 0, false},
};

}  // namespace

std::span<const zun_core::ElementIdDeclaration> element_id_declarations() {
  return kDeclarations;
}

}  // namespace zun_editor
