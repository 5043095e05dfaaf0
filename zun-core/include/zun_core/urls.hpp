#pragma once

// Links the application is asked to open: launch links, launcher shortcuts, automation, links
// among the launch arguments. They are queued process-wide (any thread may queue) and offered on
// the UI thread to the application's URL handlers in registration order; the first that accepts
// one ends its offer. A link that no handler accepts becomes the pending deep link (its text after
// "://"), which navigation opens.

#include <string>
#include <string_view>

#include <zun/unique_function.hpp>

namespace zun_core::urls {

// Answers whether it accepted the URL.
using UrlHandler = zun::SharedFn<bool(const std::string&)>;

// Queues a copy of the URL unless it is empty and posts the dispatch to the UI thread when the
// main-thread poster is installed. Any thread.
void queue_incoming_url(std::string_view url);

// Offers every queued URL to the URL handlers; stores unaccepted ones as the pending deep link.
// UI thread.
void dispatch_incoming_urls();

// Registers a URL handler after the earlier ones.
void add_url_handler(UrlHandler handler);

}  // namespace zun_core::urls
