#pragma once

// Media suspension: an element can be told to pause the page's media and keep it paused.

namespace zun_piece_webview {

struct ElementState;

// Brings the page's media in line with the element's requested state. The page script that
// pauses and resumes the media runs through script evaluation; until that exists only the
// request is kept.
void apply_media_suspend(ElementState& state);

}  // namespace zun_piece_webview
