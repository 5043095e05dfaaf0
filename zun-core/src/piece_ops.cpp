// The per-thread registry of piece command handlers.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/thread_slot.hpp>
#include <zun_core/piece_ops.hpp>

namespace zun_core::piece_ops {
namespace {

using Key = std::pair<std::string, std::string>;

struct Registry {
  zun::GuardedCell<std::map<Key, pieces::CommandHandler>> handlers;
};

using Slot = zun::ThreadSlot<Registry>;

Registry& registry() {
  Registry* r = Slot::get();
  // The slot yields null once this thread's registry has been torn down.
  if (!r) zun::panic("zun_core::piece_ops: the piece operation registry was used after teardown");
  return *r;
}

}  // namespace

pieces::CommandHandler register_op(std::string_view kind, std::string_view operation,
                                   pieces::CommandHandler handler) {
  auto handlers = registry().handlers.write();
  // Returns the previous handler, or null for a new key, so that it is destroyed by the caller
  // once the write guard is gone.
  return std::exchange((*handlers)[Key{kind, operation}], std::move(handler));
}

pieces::CommandHandler find(std::string_view kind, std::string_view operation) {
  auto handlers = registry().handlers.read();
  auto it = handlers->find(Key{kind, operation});
  // Returns a copy of the shared handler, so the caller can run it without the registry borrowed,
  // even if it replaces itself.
  return it == handlers->end() ? nullptr : it->second;
}

}  // namespace zun_core::piece_ops
