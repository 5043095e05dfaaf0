#pragma once

// The pending deep link: a link that arrived while no URL handler accepted it, kept process-wide
// until navigation can use it. Storing a link calls the deep-link notifier, which must hand the
// work to the UI thread itself (navigation's notifier posts a task that takes the link).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zun_spec::urls {

// Sets the notifier unless one is set; later installs have no effect. Safe from any thread.
void install_deep_link_notifier(std::function<void()> notifier);

// Replaces the pending link with a copy of the text, then calls the notifier, when one is set,
// on the calling thread with no lock held. An empty text does nothing.
void store_pending_deep_link(std::string_view link);

// Moves the pending link out, leaving none.
std::optional<std::string> take_pending_deep_link();

// A copy of the pending link, which stays in place.
std::optional<std::string> peek_pending_deep_link();

}  // namespace zun_spec::urls

namespace zun_spec {

// The text after the first "://", or the whole text when it has none: links compared without
// their scheme.
std::string strip_scheme(std::string_view text);

}  // namespace zun_spec
