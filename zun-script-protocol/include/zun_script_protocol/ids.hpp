#pragma once

// Element IDs in steps: which IDs a step names, and the check of an ID against the catalogue
// copy. An element ID is a declared static identifier, optionally followed by ":" and a key;
// the separator is the first colon that is not part of a "::" pair, so identifiers such as
// "zun::search" may hold "::". The key is canonical percent-encoded UTF-8.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zun/result.hpp>
#include <zun_script_protocol/catalog.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script_protocol::ids {

// The first declaration of the ID's static part, when the ID has the declaration's shape (a key
// exactly when it is keyed) and a canonical key; otherwise the first fault met.
zun::Result<std::reference_wrapper<const IdDeclaration>, std::string> validate_element_id(
    std::span<const IdDeclaration> catalogue, std::string_view id);

// The IDs a step names: its "id", "relative_to" and "item_id" when they are texts, in that
// order, and a toolbar step's "item" last.
std::vector<std::string> step_element_ids(const Step& step);

}  // namespace zun_script_protocol::ids
