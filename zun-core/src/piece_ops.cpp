// The per-thread registry of piece operations and their invocation on nodes.

#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/thread_slot.hpp>
#include <zun_core/piece_ops.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core::piece_ops {
namespace {

// Keys are static texts compared by content.
using Key = std::pair<std::string_view, std::string_view>;

struct Registry {
  zun::GuardedCell<std::map<Key, Handler>> handlers;
};

using Slot = zun::ThreadSlot<Registry>;

Registry& registry() {
  Registry* r = Slot::get();
  if (!r) zun::panic("zun_core::piece_ops: the piece operation registry was used after teardown");
  return *r;
}

}  // namespace

Handler register_op(std::string_view kind, std::string_view operation, Handler handler) {
  auto handlers = registry().handlers.write();
  return std::exchange((*handlers)[Key{kind, operation}], std::move(handler));
}

Handler find(std::string_view kind, std::string_view operation) {
  auto handlers = registry().handlers.read();
  auto it = handlers->find(Key{kind, operation});
  return it == handlers->end() ? nullptr : it->second;
}

bool invoke(tree::NodeId node, std::string_view operation, std::any argument) {
  std::optional<std::string> kind = tree::node_kind(node);
  Handler handler = kind ? find(*kind, operation) : nullptr;
  if (!handler || !*handler) return false;  // the argument is destroyed with this frame
  (*handler)(node.to_u64(), std::move(argument));
  return true;
}

}  // namespace zun_core::piece_ops
