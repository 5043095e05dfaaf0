#pragma once

// Media suspension: an element can be told to pause the page's media and keep it paused (for
// instance while its tab is hidden). Every playing video and audio element of the page and of
// its same-origin frames is paused, so are those that start later, and exactly those are
// resumed when the suspension ends. The page keeps its own record of what it paused, in a
// property of each document under a global symbol; a new document starts unsuspended, so the
// element applies its state again after each committed navigation.

#include <string>
#include <string_view>

namespace zun_piece_webview {

struct ElementState;

// The key of the page's record (Symbol.for(kMediaRecordKey)): {playing, started} while the
// document's media are suspended, absent otherwise.
inline constexpr std::string_view kMediaRecordKey = "org.zun.webview.media-suspend";

// The page script: a function of one argument, suspended, that brings the document's media and
// those of its same-origin frames in line with it and returns true.
std::string_view media_suspend_script();

// The script applied to a state: "{script}(true)" or "{script}(false)".
std::string media_suspend_call(bool suspended);

// Brings the page's media in line with the element's requested state: a local task evaluates
// the script in the page and publishes Media applied, unless the requested state changed
// meanwhile (a newer task has it).
void apply_media_suspend(ElementState& state);

}  // namespace zun_piece_webview
