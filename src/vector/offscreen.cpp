/*
 * Runs one offscreen vector render. It builds renderers for the request's points and lines. When
 * the call asks for a colour image, it also makes weighted-transparency targets and a colour
 * target, and when it asks for picking, a pick target. It records every pass into one encoder,
 * submits once, waits for the device, then reads back colour bytes and pick ids. Failures while
 * building and recording are caught by one GPU error scope and returned as text. The targets live
 * in optionals declared outside that scope so they survive until the read-backs finish.
 */
#include "vector/offscreen.hpp"

#include <algorithm>
#include <cstring>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "vector/gpu_common.hpp"
#include "vector/renderers.hpp"
#include "vector/weighted_oit.hpp"

namespace mervane::vector {
namespace {

// Turns any GPU message raised inside the call into the render-error display text that every
// in-scope failure returns.
std::string render_error(const std::string& gpu_message) { return RenderError::render(gpu_message).display(); }

// The id under texel (x, y) of an R32Uint target.
Result<uint32_t, std::string> read_pick_texel(WGPUDevice device, WGPUQueue queue, WGPUTexture texture, uint32_t x,
                                              uint32_t y, const ReadLabels& labels) {
  // Four bytes hold exactly one R32Uint texel. CopyDst lets the copy land in the buffer and
  // MapRead lets the CPU map it afterwards.
  auto staging = gpu::create_buffer(device, labels.read, 4, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  if (!staging) return RenderError::readback(staging.error().message).display();
  auto encoder = gpu::create_command_encoder(device, labels.copy);
  if (!encoder) return RenderError::readback(encoder.error().message).display();
  WGPUTexelCopyTextureInfo src{};
  src.texture = texture;
  src.origin = {x, y, 0};
  src.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo dst{};
  dst.buffer = staging->get();
  // The copy is 1x1x1, a single row of a single image, so both strides can be left undefined.
  dst.layout.bytesPerRow = WGPU_COPY_STRIDE_UNDEFINED;
  dst.layout.rowsPerImage = WGPU_COPY_STRIDE_UNDEFINED;
  const WGPUExtent3D extent{1, 1, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder->get(), &src, &dst, &extent);
  if (auto sent = gpu::submit(device, queue, std::move(*encoder)); !sent)
    return RenderError::readback(sent.error().message).display();
  // The copy submitted above must finish before the staging buffer is mapped.
  gpu::wait_idle(device);
  if (auto mapped = wait_for_buffer_map(device, staging->get(), 4, labels.cancelled); !mapped) return mapped.error();
  const void* bytes = wgpuBufferGetConstMappedRange(staging->get(), 0, 4);
  // A null mapped range still unmaps the buffer and then reports the cancelled label's text.
  if (!bytes) {
    wgpuBufferUnmap(staging->get());
    return std::string(labels.cancelled);
  }
  uint32_t id = 0;
  std::memcpy(&id, bytes, 4);  // little-endian on every supported host
  wgpuBufferUnmap(staging->get());
  return id;
}

}  // namespace

// For example, with a limit of 8192, a 0x100 request fails with "... got 0x100" and 8192x8192
// passes.
std::optional<std::string> check_target_size(WGPUDevice device, uint32_t width, uint32_t height) {
  const uint32_t limit = gpu::device_limits(device).maxTextureDimension2D;
  if (width >= 1 && height >= 1 && width <= limit && height <= limit) return std::nullopt;
  return "width and height must be between 1 and " + std::to_string(limit) + ", got " + std::to_string(width) +
         "x" + std::to_string(height);
}

// It reports the first failure as text, and nothing is read back unless the single submit
// succeeded.
Result<VectorImages, std::string> render_vectors(const GpuContext& ctx, const VectorRequest& req,
                                                 const CallLabels& labels) {
  WGPUDevice device = ctx.device.get();
  WGPUQueue queue = ctx.queue.get();
  const uint32_t w = req.width, h = req.height;

  // Targets and renderers live until the read-backs are done.
  std::optional<VectorRenderers> set;
  // Created only when a colour image is asked for; the accumulation and compose passes both go
  // through it.
  std::optional<WeightedOit> oit;
  std::optional<Target> image, pick;
  {
    // The scope gathers GPU errors from every creation and recording step up to finish().
    gpu::ErrorScope scope(device);
    auto renderers = create_vector_renderers(*ctx.cache, queue, req.points, req.lines);
    if (!renderers) {
      const RenderError& e = renderers.error();
      // Upload refusals keep their own "Upload error" text, and any other renderer failure becomes
      // a render error.
      if (e.kind() == RenderError::Kind::Upload) return e.display();
      return render_error(e.message());
    }
    set.emplace(std::move(*renderers));
    if (labels.final_texture) {
      auto o = WeightedOit::create(*ctx.cache, w, h, WGPUTextureFormat_RGBA8UnormSrgb);
      if (!o) return render_error(o.error().message);
      oit.emplace(std::move(*o));
      auto t = create_color_target(device, labels.final_texture, w, h);
      if (!t) return render_error(t.error().message);
      image.emplace(std::move(*t));
    }
    if (labels.pick_texture) {
      auto t = create_pick_target(device, labels.pick_texture, w, h);
      if (!t) return render_error(t.error().message);
      pick.emplace(std::move(*t));
    }

    auto encoder = gpu::create_command_encoder(device, labels.encoder);
    if (!encoder) return render_error(encoder.error().message);
    // The colour path uses two passes in order: accumulation into the transparency targets, then
    // compose into the image.
    if (image) {
      {
        // With a pick map too, one pass draws both.
        gpu::RenderPassEncoder pass = oit->begin_accumulation(encoder->get(), pick ? pick->view.get() : nullptr);
        // Passing true makes the pick draw also draw transparency, because this pass writes both
        // the accumulation targets and the pick view.
        if (pick)
          draw_vectors_pick(*set, pass.get(), w, h, req.base_pick_id, true);
        else
          draw_vectors_oit(*set, pass.get(), w, h);
        wgpuRenderPassEncoderEnd(pass.get());
      }
      // The image is cleared to opaque black before the accumulated layers are composed over it.
      gpu::RenderPassEncoder pass =
          begin_cleared_pass(encoder->get(), labels.compose_pass, image->view.get(), {0.0, 0.0, 0.0, 1.0});
      oit->compose(pass.get());
      wgpuRenderPassEncoderEnd(pass.get());
    }
    // With no colour image, picking gets its own pass cleared to 0, so uncovered texels read back
    // as 0.
    if (pick && !image) {
      gpu::RenderPassEncoder pass =
          begin_cleared_pass(encoder->get(), labels.pick_pass, pick->view.get(), {0.0, 0.0, 0.0, 0.0});
      draw_vectors_pick(*set, pass.get(), w, h, req.base_pick_id);
      wgpuRenderPassEncoderEnd(pass.get());
    }
    gpu::Status submitted = gpu::submit(device, queue, std::move(*encoder));
    // The scope is checked before the submit status, so a GPU error text takes precedence over a
    // submit failure.
    if (auto e = scope.finish()) return render_error(e->message);
    if (!submitted) return render_error(submitted.error().message);
  }
  // Placed after the scope closes: every read-back below depends on the submitted passes having
  // finished.
  gpu::wait_idle(device);

  VectorImages out;
  if (image) {
    auto bytes = read_rgba8_texture(device, queue, image->texture.get(), w, h, labels.final_read);
    if (!bytes) return bytes.error();
    out.image = std::move(*bytes);
  }
  // Only the centre texel is read here. For example, 101x50 reads (50, 25), and out.pick then
  // holds one id.
  if (pick && req.pick_centre_only) {
    auto id = read_pick_texel(device, queue, pick->texture.get(), w / 2, h / 2, labels.pick_read);
    if (!id) return id.error();
    out.pick = {*id};
  } else if (pick) {
    auto ids = read_r32uint_texture(device, queue, pick->texture.get(), w, h, labels.pick_read);
    if (!ids) return ids.error();
    out.pick = std::move(*ids);
  }
  return out;
}

VectorRequest demo_request(uint32_t width, uint32_t height) {
  VectorRequest req;
  req.width = width;
  req.height = height;
  // Sets the fill colour, an opaque black second colour, 1.0 and the size, in the style's field
  // order.
  const auto point = [](float x, float y, Rgba colour, float size) {
    PointDef p;
    p.x = x;
    p.y = y;
    p.style = {colour, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, size};
    return p;
  };
  // Sizes of 24 and 32 pixels and a width of 8 pixels along the shorter side.
  const float clip_per_pixel = 2.0f / static_cast<float>(std::max(std::min(width, height), 1u));
  req.points = {point(-0.5f, -0.5f, {1.0f, 0.2f, 0.2f, 0.9f}, 24.0f * clip_per_pixel),
                point(0.4f, 0.2f, {0.2f, 0.8f, 1.0f, 0.7f}, 32.0f * clip_per_pixel)};
  req.lines = {{{{-0.8f, -0.8f}, {0.8f, 0.5f}, {0.4f, 0.8f}},
                {{0.0f, 0.0f, 0.0f, 0.0f}, {0.1f, 0.9f, 0.3f, 0.6f}, 8.0f * clip_per_pixel, 4.0f}}};
  req.base_pick_id = 1;
  req.pick_centre_only = true;
  return req;
}

}  // namespace mervane::vector
