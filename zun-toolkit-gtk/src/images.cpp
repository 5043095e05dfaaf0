#include <optional>
#include <unordered_map>
#include <utility>

#include <zun/guarded_cell.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/images.hpp>

namespace zun_toolkit_gtk {

namespace {

struct ImageTable {
  zun::GuardedCell<std::unordered_map<std::uint64_t, ImageEntry>> entries;
};

ImageTable& image_table() {
  return backend_cell<ImageTable>();
}

}  // namespace

void insert_image(std::uint64_t handle, ImageEntry entry) {
  // The replaced entry is released after the borrow: dropping a texture may run GTK code.
  std::optional<ImageEntry> replaced;
  {
    auto entries = image_table().entries.write();
    auto [it, inserted] = entries->try_emplace(handle);
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(entry);
  }
}

GRef<GdkPixbuf> image_pixbuf(std::uint64_t handle) {
  auto entries = image_table().entries.read();
  auto it = entries->find(handle);
  if (it == entries->end()) return {};
  return GRef<GdkPixbuf>::retain(it->second.pixbuf.get());
}

GRef<GdkTexture> image_texture(std::uint64_t handle) {
  auto entries = image_table().entries.read();
  auto it = entries->find(handle);
  if (it == entries->end()) return {};
  return GRef<GdkTexture>::retain(it->second.texture.get());
}

}  // namespace zun_toolkit_gtk
