#pragma once

// The placeholder report. A node whose kind no renderer serves is shown as a plain label
// "⟨kind⟩" and the kind is recorded, process-wide and once: the first time a kind is recorded a
// warning is logged; the automation host reads the recorded kinds to fail runs that rendered a
// placeholder. The register only grows; it may be read from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace zun_spec::placeholder {

inline constexpr const char* kTarget = "zun_spec::placeholder";

// Records that a placeholder was rendered for the kind by the named toolkit ("gtk"); warns the
// first time the kind is recorded.
void warn_missing_renderer(std::string_view kind, std::string_view toolkit);

// Every kind recorded so far, in ascending byte order.
std::vector<std::string> missing_renderer_kinds();

// The placeholder label's text: the kind between "⟨" and "⟩".
std::string placeholder_label(std::string_view kind);

}  // namespace zun_spec::placeholder
