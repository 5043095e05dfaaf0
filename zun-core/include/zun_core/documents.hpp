#pragma once

// Documents the application is asked to open: from its command line, from the desktop (the
// toolkit's "open" request) and from launch links. Requests are queued process-wide, so they can
// come from any thread and before the application has installed its handler, and are delivered
// on the UI thread to the one open-documents handler of the application, oldest first. Arguments
// that are links go to the incoming-URL queue instead (urls.hpp).

#include <span>
#include <string>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>

namespace zun_core {

// Appends every remaining argument, in order, to the list being built.
void append_remaining_arguments(std::vector<std::string>& list,
                                std::span<const std::string> remaining);

}  // namespace zun_core

namespace zun_core::documents {

// A document: a file path or a "file:" URL, as given; arguments are raw bytes.
using Documents = std::vector<std::string>;
using OpenDocumentsHandler = zun::SharedFn<void(Documents)>;

// The documents and links named on the process's command line; empty on every call after the
// first in the process.
Documents take_launch_arguments();

// The walk behind it, over the arguments after the program name: "--zun-open-files" takes every
// remaining argument as it stands; "--zun-open-url" and "--zun-open-file" take the next one;
// other options are ignored; an argument holding "://" is taken, and so is every other non-empty
// path, existing or not (its open then fails and is reported); one that reads as a link without
// "://" ("mailto:x") is taken only when it names an existing regular file (links followed).
Documents launch_arguments_from(std::span<const std::string> arguments);

// Sorts the arguments: links (a scheme of letters, digits, "+", "-", "." of at least two bytes
// before a ":", and not "file:") are queued as incoming URLs; the rest, empty ones dropped, are
// answered as documents, in order.
Documents split_launch_arguments(Documents arguments);

// Queues the documents among the arguments as one request (when any) and posts their delivery
// to the UI thread when the main-thread poster is installed; links go to the URL queue. Any
// thread.
void queue_open_documents(Documents arguments);

// Hands every queued request, oldest first, to the installed handler; requests wait while none
// is installed. UI thread.
void deliver_open_documents();

// What window activation queues: the launch arguments (documents and links), then the link named
// by ZUN_OPEN_URL when it is set, valid UTF-8 and not empty.
void queue_launch_requests();

// Installs (null: removes) the application's open-documents handler.
void set_open_documents_handler(OpenDocumentsHandler handler);

// The application's open-documents handler and URL handlers.
struct DocumentsBlock {
  zun::GuardedCell<zun::SharedFn<void(std::vector<std::string>)>> open_documents_handler;
  zun::GuardedCell<std::vector<zun::SharedFn<bool(const std::string&)>>> url_handlers;
};

}  // namespace zun_core::documents
