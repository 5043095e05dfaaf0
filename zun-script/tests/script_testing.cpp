#include "script_testing.hpp"

#include <span>

#include <zun_core/element_ids.hpp>

namespace zun_script::testing {

namespace {

constexpr zun_core::ElementIdDeclaration kDeclarations[] = {
    {"stepper", "zun-script-tests", "1.0", "", 0, false},
    {"document_tab", "zun-script-tests", "1.0", "", 0, true},
    {"unmounted_panel", "zun-script-tests", "1.0", "", 0, false},
};
// Before main, so that no test can take the catalogue copy first.
const bool g_declared = zun_core::DECLARATIONS.install(
    {std::span<const zun_core::ElementIdDeclaration>(kDeclarations)});

}  // namespace

bool test_ids_declared() {
  return g_declared;
}

}  // namespace zun_script::testing
