// The editor window's document state and the page's error words.

#include <zun_editor/editor_state.hpp>

namespace zun_editor {

// The switch has no default, so a compiler can warn when a new enumerator lacks its word.
std::string_view page_error_word(PageError error) noexcept {
  switch (error) {
    case PageError::Disposed:
      return "Disposed";
    case PageError::UnknownMethod:
      return "UnknownMethod";
    case PageError::Settings:
      return "Settings";
    case PageError::Open:
      return "Open";
    case PageError::Invalid:
      return "Invalid";
    case PageError::Save:
      return "Save";
    case PageError::Conflict:
      return "Conflict";
    case PageError::Recovery:
      return "Recovery";
  }
  // Reached only by a value that is none of the enumerators.
  return "Invalid";
}

// Each call makes a separate state; whoever copies the pointer shares it, through the cell's
// guards.
SharedEditorState new_editor_state() {
  return std::make_shared<zun::GuardedCell<EditorState>>();
}

}  // namespace zun_editor
