#pragma once

// The automation host's own test helpers beside the shared client library.

#include <zun_script/testing/script_testing.hpp>

namespace zun_script::testing {

// The element IDs the tests declare, installed as the program's declarations before any test
// runs (the catalogue copy is taken once per process): "stepper", "document_tab" (keyed) and
// "unmounted_panel". True once they are the program's.
bool test_ids_declared();

}  // namespace zun_script::testing
