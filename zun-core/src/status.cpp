// Publishing the status state to the installed tree.

#include <memory>

#include <zun_core/status.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>

namespace zun_core::status {

void publish_status() {
  std::shared_ptr<const tree::StatusItem> item =
      *tree::thread_block<windows::WindowsBlock>().status_item.read();
  if (!item) {
    tree::flush_after_tree_call();
    return;
  }
  tree::facade_call([&](tree::TreeInterface& t) { t.set_status_item(std::move(item)); });
}

}  // namespace zun_core::status
