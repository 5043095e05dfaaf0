// Delivery of image operation results, and the release of native images nobody takes.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <zun_core/image.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core::image {
namespace {

template <class C>
void put(zun::GuardedCell<std::unordered_map<std::uint64_t, C>>& table, std::uint64_t id,
         C completion) {
  std::optional<C> replaced;
  auto held = table.write();
  if (auto it = held->find(id); it != held->end()) replaced = std::move(it->second);
  held->insert_or_assign(id, std::move(completion));
  held.release();
}

template <class C>
std::optional<C> take(zun::GuardedCell<std::unordered_map<std::uint64_t, C>>& table,
                      std::uint64_t id) {
  auto held = table.write();
  auto it = held->find(id);
  if (it == held->end()) return std::nullopt;
  std::optional<C> out(std::move(it->second));
  held->erase(it);
  return out;
}

template <class C>
void complete(std::optional<C> completion, ImageHandleResult result) {
  if (!completion) return;
  const bool awaited =
      completion->callback || (completion->pending && !completion->pending->abandoned);
  if (awaited) {
    deliver_result(std::move(*completion), std::move(result));
  } else if (result.ok()) {
    release_unclaimed(result.value());
  }
}

}  // namespace

void release_unclaimed(std::uint64_t handle) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return;  // the thread's context is gone, and with it the tree
  if (ts->tree.borrow_state() != 0) {
    ImagesBlock* images = tree::thread_block_try<ImagesBlock>();
    if (!images) return;
    images->images_awaiting_release.write()->push_back(handle);
    ts->events_pending = true;
    return;
  }
  tree::try_with_tree([&](tree::TreeInterface& t) { t.release_image(handle); });
}

void register_decode(std::uint64_t request_id, DecodeCompletion completion) {
  put(tree::thread_block<ImagesBlock>().decode_requests, request_id, std::move(completion));
}

void register_encode(std::uint64_t request_id, EncodeCompletion completion) {
  put(tree::thread_block<ImagesBlock>().encode_requests, request_id, std::move(completion));
}

void register_image_export(std::uint64_t request_id, ImageExportCompletion completion) {
  put(tree::thread_block<ImagesBlock>().image_export_requests, request_id, std::move(completion));
}

void register_pdf_export(std::uint64_t request_id, PdfExportCompletion completion) {
  put(tree::thread_block<ImagesBlock>().pdf_export_requests, request_id, std::move(completion));
}

std::optional<EncodeCompletion> take_encode(std::uint64_t request_id) {
  return take(tree::thread_block<ImagesBlock>().encode_requests, request_id);
}

std::optional<PdfExportCompletion> take_pdf_export(std::uint64_t request_id) {
  return take(tree::thread_block<ImagesBlock>().pdf_export_requests, request_id);
}

void complete_decode(std::uint64_t request_id, ImageHandleResult result) {
  complete(take(tree::thread_block<ImagesBlock>().decode_requests, request_id), std::move(result));
}

void complete_image_export(std::uint64_t request_id, ImageHandleResult result) {
  complete(take(tree::thread_block<ImagesBlock>().image_export_requests, request_id),
           std::move(result));
}

void queue_image_request(std::uint64_t handle) {
  tree::thread_block<ImagesBlock>().images_awaiting_release.write()->push_back(handle);
}

void release_pending_images() {
  std::vector<std::uint64_t> waiting =
      std::exchange(*tree::thread_block<ImagesBlock>().images_awaiting_release.write(), {});
  for (std::uint64_t handle : waiting) {
    if (!tree::try_with_tree([&](tree::TreeInterface& t) { t.release_image(handle); }))
      queue_image_request(handle);
  }
}

}  // namespace zun_core::image
