// The capture family: screenshot, which waits until the window has painted a frame for the
// step's capture revision and returns its picture, and sample_pixel, which reads the pixel under
// a point of an element from that picture and compares its colour.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zun/text.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_script/elements.hpp>
#include <zun_script/png.hpp>
#include <zun_script/services.hpp>
#include <zun_spec/base64.hpp>
#include <zun_spec/capabilities.hpp>
#include <zun_spec/host.hpp>

#include "color_text.hpp"
#include "families.hpp"

namespace zun_script::families {

namespace steps = zun_script_protocol::steps;
using services::Checkpoint;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

// What the screenshots of this process have met so far; never reset. A host whose windows never
// yield a picture answers screenshot_unsupported from the thirty-first empty capture on.
std::atomic<bool> ever_captured{false};
std::atomic<bool> capture_unsupported{false};
std::atomic<std::uint32_t> empty_captures{0};

constexpr std::uint32_t kEmptyCapturesBeforeUnsupported = 30;
constexpr std::uint8_t kDefaultTolerance = 64;

Response awaiting_frame(std::string message) {
  Response reply = Response::failure(std::move(message), true);
  reply.awaiting_frame = true;
  return reply;
}

Response unread_pixel() {
  Response reply = Response::success();
  reply.data = nlohmann::json{{"unread", {"pixel"}}};
  return reply;
}

// Both steps look only at a settled UI: the effects run, no view transition, every host's frame
// delivered.
StepResult<void> settle() {
  zun_reactive::flush_effects();
  if (!services::views_idle()) return zun::Err(transitions_still_settling());
  if (!zun_spec::host_frames_settled())
    return zun::Err(awaiting_frame("waiting for a host's pending frame"));
  return zun::Ok();
}

// The root of the window that a screenshot names; none for the first window.
StepResult<std::optional<NodeId>> named_window(const std::optional<std::string>& name) {
  if (!name) return zun::Ok(std::optional<NodeId>());
  std::optional<NodeId> root = zun_core::windows::resolve_by_id(*name);
  if (!root) return zun::Err(fail("no window " + zun::debug_quote(*name), true));
  return zun::Ok(root);
}

Response screenshot(const steps::Screenshot& step, std::uint32_t capture_revision) {
  if (StepResult<void> settled = settle(); !settled) return std::move(settled).error();
  StepResult<std::optional<NodeId>> window = named_window(step.window);
  if (!window) return std::move(window).error();

  zun::Result<Checkpoint, std::string> checkpoint =
      services::render_checkpoint(window.value(), capture_revision);
  if (!checkpoint) return fail("screenshot readiness: " + checkpoint.error(), false);
  if (checkpoint.value() == Checkpoint::kPending)
    return awaiting_frame("waiting for screenshot render checkpoint");
  if (!step.in_process) {
    // The client takes the picture itself; the step only confirms the checkpoint.
    Response reply = Response::success();
    if (checkpoint.value() == Checkpoint::kReached) reply.capture_revision = capture_revision;
    return reply;
  }

  // Looked up again: the checkpoint's turn may have closed the window.
  window = named_window(step.window);
  if (!window) return std::move(window).error();
  zun_core::tree::BytesOrError picture = services::window_picture(window.value());
  if (picture) {
    empty_captures.store(0);
    ever_captured.store(true);
    Response reply = Response::success();
    reply.png_base64 = zun_spec::base64_encode(picture.value());
    reply.capture_revision = capture_revision;
    return reply;
  }

  // Nothing to capture; the picture's error text is not shown.
  Response unsupported = Response::success();
  unsupported.screenshot_unsupported = true;
  if (!ever_captured.load() && capture_unsupported.load()) return unsupported;
  if (empty_captures.fetch_add(1) >= kEmptyCapturesBeforeUnsupported) {
    empty_captures.store(0);
    if (!ever_captured.load()) capture_unsupported.store(true);
    return unsupported;
  }
  return fail("the window has nothing to capture yet", true);
}

// A window coordinate times the scale as a pixel index: negative gives 0, too large the largest
// index (which lies outside every picture).
std::uint64_t pixel_index(double scaled) {
  return zun::sat_cast<std::uint64_t>(std::floor(scaled));
}

Response sample_pixel(const steps::SamplePixel& step, std::uint32_t capture_revision) {
  const std::optional<Rgb> expected = parse_rgb(step.color);
  if (!expected)
    return fail(fmt::format("sample_pixel: {} is not #rrggbb", zun::debug_quote(step.color)),
                false);
  if (zun_core::tree::capability_support(static_cast<std::uint8_t>(zun_spec::Cap::Snapshot)) ==
      zun_spec::kCapUnsupported)
    return unread_pixel();
  if (StepResult<void> settled = settle(); !settled) return std::move(settled).error();

  zun::Result<Checkpoint, std::string> checkpoint =
      services::render_checkpoint(std::nullopt, capture_revision);
  if (!checkpoint) return fail("sample_pixel readiness: " + checkpoint.error(), false);
  if (checkpoint.value() == Checkpoint::kPending)
    return awaiting_frame("waiting for a render checkpoint");

  const std::string id = zun::debug_quote(step.id);
  StepResult<NodeId> node = resolve_element(step.id);
  if (!node) return std::move(node).error();
  const std::optional<Rect> element = frame_in_window(node.value());
  if (!element) return fail(id + " has no frame", true);
  const std::optional<Rect> window = zun_core::tree::node_frame(zun_core::tree::first_root());
  if (!window) return fail("the window has no frame", true);

  zun_core::tree::BytesOrError picture = services::window_picture(std::nullopt);
  if (!picture) return fail("sample_pixel capture: " + picture.error(), true);
  zun::Result<png::PngImage, std::string> image = png::read_png(picture.value());
  if (!image) return unread_pixel();

  // The picture may be scaled, and it may carry decoration round the content: with insets they
  // are known; without, the rows by which the picture is taller than the window are at the top.
  const auto image_width = static_cast<double>(image.value().width);
  const auto image_height = static_cast<double>(image.value().height);
  double scale = 0;
  double dx = 0;
  double dy = 0;
  if (const std::optional<zun_core::tree::WindowInsets> insets = services::window_insets()) {
    scale = image_width / std::max(window->width + 2 * insets->left, 1.0);
    dx = insets->left;
    dy = insets->top;
  } else {
    scale = image_width / std::max(window->width, 1.0);
    dy = std::max(image_height / scale - window->height, 0.0);
  }
  const std::uint64_t column =
      pixel_index((step.x * element->width + element->x + dx - window->x) * scale);
  const std::uint64_t row =
      pixel_index((step.y * element->height + element->y + dy - window->y) * scale);

  zun::Result<std::optional<png::Pixel>, std::string> pixel =
      png::sample_png_pixel(image.value(), column, row);
  if (!pixel) return unread_pixel();
  if (!pixel.value())
    return fail(fmt::format("{}: ({}, {}) is outside the capture", id, column, row), false);

  const png::Pixel& got = *pixel.value();
  const auto differs = [&](std::uint8_t a, std::uint8_t b) {
    return std::abs(int{a} - int{b}) > int{step.tolerance.value_or(kDefaultTolerance)};
  };
  if (differs(got.red, expected->red) || differs(got.green, expected->green) ||
      differs(got.blue, expected->blue)) {
    return fail(
        fmt::format("{} at ({}, {}): #{:02x}{:02x}{:02x} ≠ {}", id, zun::shortest_decimal(step.x),
                    zun::shortest_decimal(step.y), got.red, got.green, got.blue, step.color),
        true);
  }
  return Response::success();
}

}  // namespace

Response run_capture_step(Step step, std::uint32_t& capture_revision) {
  if (const auto* shot = std::get_if<steps::Screenshot>(&step))
    return screenshot(*shot, capture_revision);
  if (const auto* sample = std::get_if<steps::SamplePixel>(&step))
    return sample_pixel(*sample, capture_revision);
  return unsupported_step(step);
}

}  // namespace zun_script::families
