#pragma once

// Results of the backend's asynchronous image work (decode, encode, image export, PDF export).
// The requesting side registers a pending request under a request id, with a callback or to be
// awaited; the completion event hands the result to it. A native image that nobody will take is
// released through the tree instead of being kept: at once when the tree is free, else at the
// next pump turn.

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_reactive/future.hpp>

namespace zun_core::image {

// The record an awaiting side and the completion share.
template <class R>
struct PendingRequest {
  zun::GuardedCell<std::optional<R>> result;
  std::optional<zun_reactive::Waker> waker;
  bool abandoned = false;  // the awaiting side has gone away
};

// What a completion goes to: a callback, or the pending record.
template <class R>
struct Completion {
  std::shared_ptr<PendingRequest<R>> pending;
  zun::UniqueFunction<void(R)> callback;
};

using DecodeCompletion = Completion<ImageHandleResult>;
using EncodeCompletion = Completion<ImageResult>;
using ImageExportCompletion = Completion<ImageHandleResult>;
using PdfExportCompletion = Completion<ImageResult>;

// Releases a native image nobody will take: now when the tree is free, at the next pump turn when
// the tree is held, not at all without a tree.
void release_unclaimed(std::uint64_t handle);

// The awaiting side of a pending request: ready with the result once the completion delivered
// it. Dropped before that, it marks the request abandoned, so that an image delivered later is
// released instead of kept for nobody; an image already delivered but never taken is released
// at once.
template <class R>
class ResultFuture {
 public:
  explicit ResultFuture(std::shared_ptr<PendingRequest<R>> pending)
      : pending_(std::move(pending)) {}
  ResultFuture(ResultFuture&& other) noexcept = default;
  ResultFuture& operator=(ResultFuture&& other) noexcept {
    if (this != &other) {
      abandon();
      pending_ = std::move(other.pending_);
    }
    return *this;
  }
  ~ResultFuture() { abandon(); }

  // The result once delivered (taken out of the record); else none, with the context's waker
  // stored for the delivery to wake.
  std::optional<R> poll(zun_reactive::TaskContext& cx) {
    if (!pending_) zun::panic("zun: an image result was polled after it was taken");
    {
      auto held = pending_->result.write();
      if (*held) {
        std::optional<R> result = std::exchange(*held, std::nullopt);
        held.release();
        pending_.reset();
        return result;
      }
    }
    pending_->waker = cx.waker;
    return std::nullopt;
  }

 private:
  void abandon() noexcept {
    if (!pending_) return;
    pending_->abandoned = true;
    if constexpr (std::is_same_v<R, ImageHandleResult>) {
      std::optional<R> unclaimed;
      if (auto held = pending_->result.try_write()) unclaimed = std::exchange(**held, std::nullopt);
      if (unclaimed && unclaimed->ok()) release_unclaimed(unclaimed->value());
    }
    pending_.reset();
  }

  std::shared_ptr<PendingRequest<R>> pending_;
};

// A completion to register and the future that awaits its result.
template <class R>
std::pair<Completion<R>, ResultFuture<R>> awaited_completion() {
  auto pending = std::make_shared<PendingRequest<R>>();
  return {Completion<R>{pending, nullptr}, ResultFuture<R>(pending)};
}

// Hands the result to the callback, or stores it in the pending record (replacing an earlier
// one) and wakes the awaiting task.
template <class R>
void deliver_result(Completion<R> completion, R result) {
  if (completion.callback) {
    completion.callback.call_once(std::move(result));
    return;
  }
  if (!completion.pending) return;
  *completion.pending->result.write() = std::move(result);
  std::optional<zun_reactive::Waker> waker = std::exchange(completion.pending->waker, std::nullopt);
  if (waker) waker->wake();
}

// Registration of pending requests under their request id (the request's starter does it).
void register_decode(std::uint64_t request_id, DecodeCompletion completion);
void register_encode(std::uint64_t request_id, EncodeCompletion completion);
void register_image_export(std::uint64_t request_id, ImageExportCompletion completion);
void register_pdf_export(std::uint64_t request_id, PdfExportCompletion completion);

// Removes a pending request; none when there is no such id.
std::optional<EncodeCompletion> take_encode(std::uint64_t request_id);
std::optional<PdfExportCompletion> take_pdf_export(std::uint64_t request_id);

// Remove the request and deliver, or release an image nobody takes.
void complete_decode(std::uint64_t request_id, ImageHandleResult result);
void complete_image_export(std::uint64_t request_id, ImageHandleResult result);

// Appends a native image handle to the images awaiting release.
void queue_image_request(std::uint64_t handle);

// Retries the release of the queued images; those the tree cannot take now stay queued.
void release_pending_images();

// Image requests in flight and native images waiting for release.
struct ImagesBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, DecodeCompletion>> decode_requests;
  zun::GuardedCell<std::unordered_map<std::uint64_t, EncodeCompletion>> encode_requests;
  zun::GuardedCell<std::unordered_map<std::uint64_t, ImageExportCompletion>> image_export_requests;
  zun::GuardedCell<std::unordered_map<std::uint64_t, PdfExportCompletion>> pdf_export_requests;
  zun::GuardedCell<std::vector<std::uint64_t>> images_awaiting_release;
};

}  // namespace zun_core::image
