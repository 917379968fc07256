/*
 * Renders one BRDF tile on the GPU and returns its pixels. The request is checked first. Then
 * colour and depth targets, sphere buffers, four parameter blocks and the dot-product range buffer
 * are created, bound and drawn once, and after the device idles the colour target is read back.
 * Each creation step stops at the first failure and returns its message. The pipeline comes from
 * the cache, while everything else lives only for the call.
 */
#include "offscreen/brdf_tile.hpp"

#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>

#include "core/gpu_context.hpp"
#include "core/readback.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"
#include "offscreen/pipeline.hpp"
#include "offscreen/sphere.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane::offscreen {
namespace {

constexpr const char* kDebugTarget = "mervane::offscreen::brdf_tile::debug";

using Bytes = std::vector<uint8_t>;
using TileResult = Result<Bytes, std::string>;

struct Targets {
  gpu::Texture color;
  gpu::TextureView color_view;
  gpu::Texture depth;
  gpu::TextureView depth_view;
};

// The colour target is also a copy source so it can be read back, while depth is only an
// attachment. Nothing is moved into t until all four objects exist.
gpu::Expected<Targets> create_targets(WGPUDevice device, uint32_t width, uint32_t height) {
  Targets t;
  auto color = gpu::create_texture(device, {.label = "offscreen.brdf_tile.render_target",
                                            .width = width,
                                            .height = height,
                                            .format = WGPUTextureFormat_RGBA8Unorm,
                                            .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc});
  if (!color) return color.error();
  auto depth = gpu::create_texture(device, {.label = "offscreen.brdf_tile.depth",
                                            .width = width,
                                            .height = height,
                                            .format = WGPUTextureFormat_Depth24Plus,
                                            .usage = WGPUTextureUsage_RenderAttachment});
  if (!depth) return depth.error();
  auto color_view = gpu::create_view(color->get(), "offscreen.brdf_tile.render_target");
  if (!color_view) return color_view.error();
  auto depth_view = gpu::create_view(depth->get(), "offscreen.brdf_tile.depth");
  if (!depth_view) return depth_view.error();
  t.color = std::move(*color);
  t.depth = std::move(*depth);
  t.color_view = std::move(*color_view);
  t.depth_view = std::move(*depth_view);
  return t;
}

// Copies the N·L / N·V range buffer back and logs it; any failure of the
// copy or the mapping skips the log.
void log_dot_product_ranges(WGPUDevice device, WGPUQueue queue, WGPUBuffer debug_buffer) {
  // The 16 bytes are the range buffer's four uint32 values: N·L min and max, then N·V min and max.
  auto staging = gpu::create_buffer(device, "offscreen.brdf_tile.debug_staging", 16,
                                    WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  if (!staging) return;
  auto encoder = gpu::create_command_encoder(device, "offscreen.brdf_tile.debug_readback");
  if (!encoder) return;
  wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), debug_buffer, 0, staging->get(), 0, 16);
  if (!gpu::submit(device, queue, std::move(*encoder))) return;
  // Waiting for the device lets the copy finish before the staging buffer is mapped.
  gpu::wait_idle(device);
  gpu::MapOutcome mapped = gpu::map_buffer(device, staging->get(), WGPUMapMode_Read, 0, 16);
  if (!mapped.ok()) return;
  uint32_t v[4] = {0, 0, 0, 0};
  // If no mapped range comes back, v stays all zero and the log still prints.
  if (const void* src = wgpuBufferGetConstMappedRange(staging->get(), 0, 16)) std::memcpy(v, src, sizeof(v));
  // Values are fractions of 2^32: 0x80000000 prints 0.5000, and an untouched minimum of 0xFFFFFFFF
  // rounds to 1.0000.
  const auto unit = [](uint32_t x) { return fmt::fixed(static_cast<double>(x) * 0x1p-32, 4); };
  log::info(kDebugTarget, "[M1] Debug Dot Products:");
  log::info(kDebugTarget, "  N\u00b7L range: [", unit(v[0]), ", ", unit(v[1]), "]");
  log::info(kDebugTarget, "  N\u00b7V range: [", unit(v[2]), ", ", unit(v[3]), "]");
  wgpuBufferUnmap(staging->get());
}

TileResult fail(const gpu::Error& e) { return e.message; }

}  // namespace

const char* tile_backend_name(WGPUBackendType backend) {
  switch (backend) {
    case WGPUBackendType_Vulkan: return "vulkan";
    case WGPUBackendType_Metal: return "metal";
    case WGPUBackendType_D3D12: return "dx12";
    case WGPUBackendType_OpenGL:
    case WGPUBackendType_OpenGLES: return "gl";
    case WGPUBackendType_WebGPU: return "webgpu";
    // Any other back end, including unknown values, is logged as "empty".
    default: return "empty";
  }
}

void log_tile_adapter_once() {
  static std::once_flag once;
  // If the lambda throws, for example when the context cannot be created, std::call_once leaves
  // the flag unset and the next call tries again. Concurrent callers wait for the first one to
  // finish.
  std::call_once(once, [] {
    const GpuContext& ctx = gpu_context();
    gpu::AdapterFacts facts = gpu::adapter_facts(ctx.adapter.get());
    log::info(kDebugTarget, "[M0] GPU Adapter: ", facts.name, " (", tile_backend_name(facts.backend), ")");
    log::info(kDebugTarget, "[M0] Device Type: ", gpu::device_type_name(facts.type));
  });
}

std::string tile_render_line(const BrdfTileRequest& r) {
  using fmt::boolean;
  using fmt::fixed;
  // Roughness, exposure and light are logged after clamping, while model, size and base colour are
  // logged as given.
  const TileEffective e = effective_values(r);
  std::ostringstream s;
  s << "[M0] BRDF Tile Render: model=" << r.model << " roughness=" << fixed(e.roughness, 3) << " size=" << r.width
    << "x" << r.height << " flags: ndf_only=" << boolean(r.ndf_only) << " g_only=" << boolean(r.g_only)
    << " dfg_only=" << boolean(r.dfg_only) << " spec_only=" << boolean(r.spec_only)
    << " r_vis=" << boolean(r.roughness_visualize) << " exposure=" << fixed(e.exposure, 3)
    << " light=" << fixed(e.light_intensity, 3) << " base=(" << fixed(r.base_color[0], 2) << ","
    << fixed(r.base_color[1], 2) << "," << fixed(r.base_color[2], 2) << ")";
  return s.str();
}

TileResult render_brdf_tile_offscreen(gpu::PipelineCache& cache, WGPUQueue queue, const BrdfTileRequest& req) {
  // Runs before the request check, so even a rejected request logs the adapter.
  log_tile_adapter_once();
  WGPUDevice device = cache.device().get();
  // Runs before any GPU object is made, so the sizes and sphere counts used below are within the
  // checked limits.
  if (auto problem = validate_tile_request(req)) return *problem;

  // The line is built only when info logging is on.
  if (log::enabled(log::Level::Info)) log::info(kDebugTarget, tile_render_line(req));

  const uint32_t w = req.width, h = req.height;
  auto targets = create_targets(device, w, h);
  if (!targets) return fail(targets.error());

  const SphereMesh sphere = generate_tbn_sphere(req.sphere_sectors, req.sphere_stacks);
  using gpu::create_buffer_with_data;
  auto vertex_buffer = create_buffer_with_data(device, "offscreen.brdf_tile.vertex_buffer", sphere.vertices.data(),
                                               sphere.vertices.size() * sizeof(TbnVertex), WGPUBufferUsage_Vertex);
  if (!vertex_buffer) return fail(vertex_buffer.error());
  auto index_buffer = create_buffer_with_data(device, "offscreen.brdf_tile.index_buffer", sphere.indices.data(),
                                              sphere.indices.size() * sizeof(uint32_t), WGPUBufferUsage_Index);
  if (!index_buffer) return fail(index_buffer.error());

  auto pipeline = create_brdf_tile_pipeline(cache, req.debug_dot_products);
  if (!pipeline) return fail(pipeline.error());

  const TileBlocks blocks = make_tile_blocks(req);
  // The 192-byte params block is copied to the front of a zeroed 256-byte array, so the bound
  // buffer is the block followed by zeros.
  uint8_t params_bytes[kTileParamsBufferSize] = {};
  std::memcpy(params_bytes, &blocks.params, sizeof(blocks.params));

  auto uniforms = create_buffer_with_data(device, "offscreen.brdf_tile.uniforms", &blocks.uniforms,
                                          sizeof(blocks.uniforms), WGPUBufferUsage_Uniform);
  if (!uniforms) return fail(uniforms.error());
  auto params = create_buffer_with_data(device, "offscreen.brdf_tile.params", params_bytes, sizeof(params_bytes),
                                        gpu::kParamBlockUsage);
  if (!params) return fail(params.error());
  auto shading = create_buffer_with_data(device, "offscreen.brdf_tile.shading", &blocks.shading,
                                         sizeof(blocks.shading), gpu::kParamBlockUsage);
  if (!shading) return fail(shading.error());
  auto debug_push = create_buffer_with_data(device, "offscreen.brdf_tile.debug_push", &blocks.debug_push,
                                            sizeof(blocks.debug_push), gpu::kParamBlockUsage);
  if (!debug_push) return fail(debug_push.error());
  // Made on every call, since the bind group names it at binding 3. Storage lets the shader update
  // the ranges and CopySrc lets them be read back. It starts at min 0xFFFFFFFF and max 0, so the
  // first written value replaces either.
  auto debug_buffer = create_buffer_with_data(device, "offscreen.brdf_tile.debug_buffer", kDebugBufferInit.data(),
                                              sizeof(kDebugBufferInit),
                                              WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  if (!debug_buffer) return fail(debug_buffer.error());

  // The scope collects device errors from bind-group creation through submission and is read only
  // after submit.
  gpu::ErrorScope scope(device);
  // The binding numbers 0 to 3 and 7 must match the pipeline's bind group layout.
  const WGPUBindGroupEntry entries[] = {
      gpu::buffer_binding(0, uniforms->get()),     gpu::buffer_binding(1, params->get()),
      gpu::buffer_binding(2, shading->get()),      gpu::buffer_binding(3, debug_buffer->get()),
      gpu::buffer_binding(7, debug_push->get()),
  };
  WGPUBindGroupDescriptor bg_desc{};
  bg_desc.label = gpu::sv("brdf_tile.bind_group");
  bg_desc.layout = pipeline->bind_group_layout.get();
  bg_desc.entryCount = std::size(entries);
  bg_desc.entries = entries;
  // There is no check here; a failed bind group shows up as an error at scope.finish.
  gpu::BindGroup bind_group(wgpuDeviceCreateBindGroup(device, &bg_desc));

  auto encoder = gpu::create_command_encoder(device, "offscreen.brdf_tile.encoder");
  if (!encoder) return fail(encoder.error());

  WGPURenderPassColorAttachment color{};
  color.view = targets->color_view.get();
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = WGPULoadOp_Clear;
  color.storeOp = WGPUStoreOp_Store;
  // Cleared to opaque black and depth 1.0, the far end, before the sphere is drawn.
  color.clearValue = {0.0, 0.0, 0.0, 1.0};
  WGPURenderPassDepthStencilAttachment depth{};
  depth.view = targets->depth_view.get();
  depth.depthLoadOp = WGPULoadOp_Clear;
  depth.depthStoreOp = WGPUStoreOp_Store;
  depth.depthClearValue = 1.0f;
  // Depth24Plus has no stencil aspect, so the stencil operations stay undefined.
  depth.stencilLoadOp = WGPULoadOp_Undefined;
  depth.stencilStoreOp = WGPUStoreOp_Undefined;
  WGPURenderPassDescriptor pass_desc{};
  pass_desc.label = gpu::sv("offscreen.brdf_tile.render");
  pass_desc.colorAttachmentCount = 1;
  pass_desc.colorAttachments = &color;
  pass_desc.depthStencilAttachment = &depth;

  {
    // The pass wrapper's scope ends after End and before the encoder is submitted.
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder->get(), &pass_desc));
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer->get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetIndexBuffer(pass.get(), index_buffer->get(), WGPUIndexFormat_Uint32, 0,
                                        WGPU_WHOLE_SIZE);
    // Draws one instance covering every sphere index from offset 0.
    wgpuRenderPassEncoderDrawIndexed(pass.get(), static_cast<uint32_t>(sphere.indices.size()), 1, 0, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  gpu::Status submitted = gpu::submit(device, queue, std::move(*encoder));
  // An error captured by the scope is reported ahead of the submit status.
  if (auto e = scope.finish()) return fail(*e);
  if (!submitted) return fail(submitted.error());
  // The read-back starts only after the device is idle, so the draw has finished.
  gpu::wait_idle(device);

  auto pixels = read_texture_tight(device, queue, targets->color.get(), w, h, WGPUTextureFormat_RGBA8Unorm);
  // The read-back's own error text is chained into the message.
  if (!pixels) return pixels.error().chain();

  // Runs after the pixels are read; its failures only skip the log and never change the result.
  if (req.debug_dot_products) log_dot_product_ranges(device, queue, debug_buffer->get());

  // Computed in size_t. A 128 × 128 tile expects 65,536 bytes, and any other read-back length is
  // an error.
  const size_t expected = static_cast<size_t>(w) * h * 4;
  if (pixels->size() != expected)
    return "readback size mismatch: got " + std::to_string(pixels->size()) + " bytes, expected " +
           std::to_string(expected) + " for " + std::to_string(w) + "x" + std::to_string(h) + " RGBA8";
  return std::move(*pixels);
}

}  // namespace mervane::offscreen
