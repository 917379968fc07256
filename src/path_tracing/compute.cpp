#include "path_tracing/compute.hpp"

#include <array>
#include <string_view>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "path_tracing/aov.hpp"
#include "path_tracing/kernel_layout.hpp"
#include "shaders/registry.hpp"

namespace mervane::path_tracing {
namespace {

using Fail = std::string;

struct SpherePipeline {
  std::array<gpu::BindGroupLayout, 5> groups;
  gpu::ComputePipeline pipeline;
};

gpu::Expected<SpherePipeline> sphere_pipeline(gpu::PipelineCache& cache) {
  const std::string_view wgsl = shaders::source("path_tracing/pt_kernel.compute.wgsl");
  auto module = cache.shader_module({"pt_kernel", std::string(wgsl)});
  if (!module) return module.error();

  const gpu::BindGroupLayoutKey keys[5] = {
      {"pt-bgl0-uniforms", {uniform_entry(0)}},
      {"pt-bgl1-scene", {storage_entry(0), storage_entry(1), storage_entry(2), storage_entry(3)}},
      {"pt-bgl2-accum", {storage_entry(0, /*read_only=*/false)}},
      {"pt-bgl3-out", {storage_texture_entry(0, WGPUTextureFormat_RGBA16Float)}},
      {"pt-bgl4-aovs", aov_entries(0)},
  };
  SpherePipeline p;
  std::vector<WGPUBindGroupLayout> raw;
  for (size_t i = 0; i < 5; ++i) {
    auto layout = cache.bind_group_layout(keys[i]);
    if (!layout) return layout.error();
    raw.push_back(layout->get());
    p.groups[i] = std::move(*layout);
  }
  auto layout = cache.pipeline_layout({"pt-pipeline-layout", raw});
  if (!layout) return layout.error();
  auto pipeline = cache.compute_pipeline({"pt-compute", layout->get(), module->get(), "main"});
  if (!pipeline) return pipeline.error();
  p.pipeline = std::move(*pipeline);
  return p;
}

}  // namespace

Result<Rgba8, std::string> trace_spheres_gpu(const GpuContext& ctx, const Uniforms& uniforms,
                                             std::span<const SphereMat> spheres, uint32_t width, uint32_t height) {
  WGPUDevice device = ctx.device.get();
  WGPUQueue queue = ctx.queue.get();

  auto pipeline = sphere_pipeline(*ctx.cache);
  if (!pipeline) return pipeline.error().message;

  static constexpr SphereMat kEmptySlot{.radius = 0.0f};
  const std::span<const SphereMat> records = spheres.empty() ? std::span(&kEmptySlot, 1) : spheres;
  constexpr auto kStorage = WGPUBufferUsage_Storage;
  const uint8_t zeros[40] = {};

  auto ubo = gpu::create_buffer_with_contents(device, "pt-ubo", &uniforms, sizeof(uniforms),
                                              WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error().message;
  auto scene = gpu::create_buffer_with_contents(device, "pt-scene", records.data(), records.size_bytes(), kStorage);
  if (!scene) return scene.error().message;
  auto vertices = gpu::create_buffer_with_contents(device, "Empty Vertex Buffer", zeros, 16, kStorage);
  if (!vertices) return vertices.error().message;
  auto indices = gpu::create_buffer_with_contents(device, "Empty Index Buffer", zeros, 4, kStorage);
  if (!indices) return indices.error().message;
  auto bvh = gpu::create_buffer_with_contents(device, "Empty BVH Buffer", zeros, 40, kStorage);
  if (!bvh) return bvh.error().message;
  // The kernel never reads the accumulation buffer: one texel's worth.
  auto accum = gpu::create_buffer_with_contents(device, "pt-accum", zeros, 16, kStorage | WGPUBufferUsage_CopyDst);
  if (!accum) return accum.error().message;
  auto out = gpu::create_texture(device, {.label = "pt-out-tex",
                                          .width = width,
                                          .height = height,
                                          .format = WGPUTextureFormat_RGBA16Float,
                                          .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding});
  if (!out) return out.error().message;
  auto out_view = gpu::create_view(out->get(), "pt-out-tex");
  if (!out_view) return out_view.error().message;

  // AOV textures are full size only when the kernel writes them.
  const bool aovs = uniforms.aov_flags != 0;
  auto targets = create_aov_targets(device, aovs ? width : 1, aovs ? height : 1, kAllAovKinds);
  if (!targets) return targets.error().message;
  auto aov_views = aov_views_of(*targets);
  if (!aov_views) return aov_views.error().message;

  gpu::ErrorScope scope(device);
  const WGPUBindGroupEntry g0[] = {gpu::buffer_binding(0, ubo->get())};
  const WGPUBindGroupEntry g1[] = {gpu::buffer_binding(0, scene->get()), gpu::buffer_binding(1, vertices->get()),
                                   gpu::buffer_binding(2, indices->get()), gpu::buffer_binding(3, bvh->get())};
  const WGPUBindGroupEntry g2[] = {gpu::buffer_binding(0, accum->get())};
  const WGPUBindGroupEntry g3[] = {gpu::view_binding(0, out_view->get())};
  const auto g4 = aov_bindings(*aov_views, 0);
  const std::array<gpu::BindGroup, 5> groups = {
      make_bind_group(device, "pt-bg0", pipeline->groups[0].get(), g0),
      make_bind_group(device, "pt-bg1", pipeline->groups[1].get(), g1),
      make_bind_group(device, "pt-bg2", pipeline->groups[2].get(), g2),
      make_bind_group(device, "pt-bg3", pipeline->groups[3].get(), g3),
      make_bind_group(device, "pt-bg4", pipeline->groups[4].get(), g4),
  };

  auto encoder = gpu::create_command_encoder(device, "pt-encoder");
  if (!encoder) return encoder.error().message;
  record_dispatch(encoder->get(), "pt-cpass", pipeline->pipeline.get(), groups, width, height);
  gpu::Status submitted = gpu::submit(device, queue, std::move(*encoder));
  if (auto e = scope.finish()) return e->message;
  if (!submitted) return submitted.error().message;
  gpu::wait_idle(device);

  return readback_pt_output(device, queue, out->get(), width, height);
}

}  // namespace mervane::path_tracing
