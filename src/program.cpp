// zun-editor: the editor's executable.

#include <zun_editor/main.hpp>

int main() {
  return zun_editor::main();
}
