// TerrainSpike frames: one terrain pass, a padded read-back under the
// tracker's budget, and the PNG.
#include <algorithm>
#include <iterator>

#include "camera/matrix.hpp"
#include "core/file_extension.hpp"
#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "terrain/spike/spike.hpp"
#include "util/png_writer.hpp"

namespace mervane::terrain {
namespace {

// Records one encoder: the terrain pass clears and draws into the colour and normal targets, then
// an overlay pass follows when a compositor exists, and everything is submitted together.
gpu::Status record_and_submit(TerrainSpike& s) {
  WGPUDevice dev = s.device.get();
  gpu::ErrorScope scope(dev);
  auto encoder = gpu::create_command_encoder(dev, "terrain-encoder");
  if (!encoder) return encoder.error();
  WGPURenderPassColorAttachment attachments[2]{};
  // Attachment 0 is the colour target that read_color copies out; attachment 1 is the normal
  // target that the overlay binds afterwards.
  attachments[0].view = s.color_view.get();
  attachments[0].clearValue = {0.02, 0.02, 0.03, 1.0};
  attachments[1].view = s.normal_view.get();
  attachments[1].clearValue = {0.0, 0.0, 0.0, 0.0};
  for (auto& a : attachments) {
    a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    a.loadOp = WGPULoadOp_Clear;
    a.storeOp = WGPUStoreOp_Store;
  }
  WGPURenderPassDescriptor desc{};
  desc.label = gpu::sv("terrain-rp");
  desc.colorAttachmentCount = 2;
  desc.colorAttachments = attachments;
  {
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder->get(), &desc));
    WGPURenderPassEncoder p = pass.get();
    wgpuRenderPassEncoderSetPipeline(p, s.terrain_pipeline.pipeline.get());
    const WGPUBindGroup groups[] = {s.globals_bind_group.get(), s.height_bind_group.get(), s.lut_bind_group.get(),
                                    s.tile_bind_group.get()};
    // Group indices 0 to 3 follow the array order: globals, height, colour-map LUT, tile.
    for (uint32_t i = 0; i < 4; ++i) wgpuRenderPassEncoderSetBindGroup(p, i, groups[i], 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(p, 0, s.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetIndexBuffer(p, s.index_buffer.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
    // Draws `index_count` indices from the uint32 index buffer as one instance with no base
    // vertex.
    wgpuRenderPassEncoderDrawIndexed(p, s.index_count, 1, 0, 0, 0);
    wgpuRenderPassEncoderEnd(p);
  }
  if (s.overlay_renderer) {
    scene::OverlayRenderer& ov = *s.overlay_renderer;
    // Draped over the grid by the depth the terrain pass wrote beside its normals.
    if (auto ok = ov.rebuild_bind_group(dev, s.overlay_mosaic ? s.overlay_mosaic->view.get() : nullptr,
                                        s.height_mosaic ? s.height_mosaic->view.get() : nullptr,
                                        s.page_table ? s.page_table->buffer.get() : nullptr, s.normal_view.get(),
                                        s.height_range_buffer.get());
        !ok)
      return ok.error();
    // The globals keep view and projection as plain float arrays; they are copied into Mat4 so
    // proj * view can be formed. The -1.5, -1.5, 3, 3 area matches the grid's [-1.5, 1.5] square.
    Mat4 view, proj;
    std::copy(std::begin(s.globals.view), std::end(s.globals.view), view.begin());
    std::copy(std::begin(s.globals.proj), std::end(s.globals.proj), proj.begin());
    scene::set_terrain_view(ov.uniforms, camera::mat4_mul(proj, view), -1.5f, -1.5f, 3.0f, 3.0f);
    ov.write_uniforms(s.queue.get());
    gpu::RenderPassEncoder pass = gpu::begin_color_pass(encoder->get(), s.color_view.get(), "overlay-rp", std::nullopt);
    // The overlay pass is begun and ended even when the compositor is inactive; only its draw is
    // skipped.
    if (ov.active()) ov.record(pass.get());
    wgpuRenderPassEncoderEnd(pass.get());
  }
  gpu::Status sent = gpu::submit(dev, s.queue.get(), std::move(encoder).value());
  // A GPU error caught by the scope takes precedence over the submit status.
  if (auto e = scope.finish()) return *e;
  return sent;
}

// Copies the colour target into "terrain-readback" (P bytes per row), maps
// it and returns the tight rows.
Result<std::vector<uint8_t>, std::string> read_color(TerrainSpike& s, uint64_t padded_row) {
  WGPUDevice dev = s.device.get();
  gpu::ErrorScope scope(dev);
  auto staging = copy_texture_to_staging(dev, s.queue.get(), s.color_texture.get(), s.width, s.height,
                                         static_cast<uint32_t>(padded_row), "terrain-readback", "copy-encoder");
  if (auto e = scope.finish()) return e->message;
  if (!staging) return staging.error().message;
  // Only the padded rows are mapped, `padded_row` x `height` bytes, as render_png reserved.
  const uint64_t size = padded_row * s.height;
  gpu::MapOutcome mapped = gpu::map_buffer(dev, staging->get(), WGPUMapMode_Read, 0, size);
  // A map that never fired its callback gets its own message, separate from a map that failed.
  if (mapped.kind == gpu::MapOutcome::Kind::NoCallback) return std::string("the mapping callback never ran");
  if (!mapped.ok()) return mapped.message;
  const auto* src = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(staging->get(), 0, size));
  if (!src) {
    wgpuBufferUnmap(staging->get());
    return std::string("the mapped range is not available");
  }
  // Each padded row is cut to `width` * 4 tight bytes, for example 400 bytes per row at width 100,
  // and the buffer is unmapped after the copy.
  std::vector<uint8_t> rows = unpad_rows(src, padded_row, uint64_t(s.width) * 4, s.height);
  wgpuBufferUnmap(staging->get());
  return rows;
}

}  // namespace

// Checks run in the order the header lists. The extension test precedes any GPU work, and the draw
// is submitted before the read-back memory is reserved.
Result<void, std::string> render_png(TerrainSpike& spike, const std::string& path) {
  if (!has_extension(path, "png"))
    return "Unsupported image format for '" + path + "': only .png is written";
  if (auto sent = record_and_submit(spike); !sent) return RenderError::render(sent.error().message).display();

  const uint64_t padded_row = padded_bytes_per_row(uint64_t(spike.width) * 4);
  const uint64_t size = padded_row * spike.height;
  GlobalMemoryTracker& tracker = global_memory_tracker();
  // The reservation covers the padded staging size. It is released right after read_color returns,
  // before the result is checked, so it is given back on success and on failure alike.
  if (auto reserved = tracker.reserve_buffer(size); !reserved)
    return "Memory budget exceeded during terrain readback: " + reserved.error();
  auto rows = read_color(spike, padded_row);
  tracker.release_buffer(size);
  if (!rows) return RenderError::readback(rows.error()).display();

  // Rows are tight RGBA8, `width` x 4 bytes each, written with fast compression and no row filter.
  auto written = write_png_rgba8(path, *rows, spike.width, spike.height, PngCompression::Fast, PngFilter::None);
  if (!written) return written.error().chain();
  return {};
}

}  // namespace mervane::terrain
