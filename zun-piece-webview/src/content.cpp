#include <utility>

#include <zun_piece_webview/content.hpp>

namespace zun_piece_webview::content {

std::uint64_t spawn_blocked_load_drain(std::shared_ptr<BlockedLoadBacklog>, BlockedLoadHandler) {
  return 0;
}

}  // namespace zun_piece_webview::content
