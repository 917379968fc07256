/*
 * Renders a sphere scene with the sphere path-tracing compute kernel. It gets the pipeline from
 * the cache, uploads the uniform block and sphere records, and creates placeholder buffers for the
 * bindings the kernel does not use. The five bind groups then go to run_tracer, which dispatches
 * and reads back the image. Every creation step returns its error message on failure, so nothing
 * is dispatched unless all resources exist.
 */
#include "path_tracing/compute.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "path_tracing/tracer_kernel.hpp"
#include "shaders/assembly.hpp"

namespace mervane::path_tracing {
namespace {

gpu::Expected<TracerPipeline> sphere_pipeline(gpu::PipelineCache& cache) {
  const gpu::ShaderModuleKey module{"pt_kernel", shaders::assemble("path_tracing/pt_kernel.compute.wgsl")};
  // Five groups: 0 uniforms, 1 the spheres plus read-only vertex, index and BVH slots, 2 the
  // writable accumulation buffer, 3 the RGBA16F output texture, 4 the AOV textures from binding 0;
  // the bind groups in trace_spheres_gpu must follow this order.
  return tracer_pipeline(
      cache, "pt", module,
      {{{"pt-bgl0-uniforms", {uniform_entry(0)}},
        {"pt-bgl1-scene", {storage_entry(0), storage_entry(1), storage_entry(2), storage_entry(3)}},
        {"pt-bgl2-accum", {storage_entry(0, /*read_only=*/false)}},
        {"pt-bgl3-out", {storage_texture_entry(0, WGPUTextureFormat_RGBA16Float)}},
        {"pt-bgl4-aovs", aov_entries(0)}}});
}

}  // namespace

Result<Rgba8, std::string> trace_spheres_gpu(const GpuContext& ctx, const Uniforms& uniforms,
                                             std::span<const SphereMat> spheres, uint32_t width, uint32_t height) {
  WGPUDevice device = ctx.device.get();
  auto pipeline = sphere_pipeline(*ctx.cache);
  if (!pipeline) return pipeline.error().message;

  // Static, so the one-element span over it points at storage that outlives the call.
  static constexpr SphereMat kEmptySlot{.radius = 0.0f};
  const std::span<const SphereMat> records = spheres.empty() ? std::span(&kEmptySlot, 1) : spheres;
  constexpr auto kStorage = WGPUBufferUsage_Storage;
  // One zero block covers the largest placeholder, the 40-byte BVH slot; the vertex slot takes 16
  // bytes of it and the index slot 4.
  const uint8_t zeros[40] = {};

  auto ubo = gpu::create_buffer_with_data(device, "pt-ubo", &uniforms, sizeof(uniforms),
                                              WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error().message;
  auto scene = gpu::create_buffer_with_data(device, "pt-scene", records.data(), records.size_bytes(), kStorage);
  if (!scene) return scene.error().message;
  auto vertices = gpu::create_buffer_with_data(device, "Empty Vertex Buffer", zeros, 16, kStorage);
  if (!vertices) return vertices.error().message;
  auto indices = gpu::create_buffer_with_data(device, "Empty Index Buffer", zeros, 4, kStorage);
  if (!indices) return indices.error().message;
  auto bvh = gpu::create_buffer_with_data(device, "Empty BVH Buffer", zeros, 40, kStorage);
  if (!bvh) return bvh.error().message;
  // The kernel never reads the accumulation buffer: one texel's worth.
  auto accum = gpu::create_buffer_with_data(device, "pt-accum", zeros, 16, kStorage | WGPUBufferUsage_CopyDst);
  if (!accum) return accum.error().message;
  auto targets = create_tracer_targets(device, "pt-out-tex", width, height, uniforms.aov_flags);
  if (!targets) return targets.error().message;

  // Binding numbers match the layouts of sphere_pipeline group by group.
  const WGPUBindGroupEntry g0[] = {gpu::buffer_binding(0, ubo->get())};
  const WGPUBindGroupEntry g1[] = {gpu::buffer_binding(0, scene->get()), gpu::buffer_binding(1, vertices->get()),
                                   gpu::buffer_binding(2, indices->get()), gpu::buffer_binding(3, bvh->get())};
  const WGPUBindGroupEntry g2[] = {gpu::buffer_binding(0, accum->get())};
  const WGPUBindGroupEntry g3[] = {gpu::view_binding(0, targets->out_view.get())};
  const auto g4 = aov_bindings(targets->aov_views, 0);
  return run_tracer(device, ctx.queue.get(), "pt", *pipeline, {g0, g1, g2, g3, g4}, *targets, width, height);
}

}  // namespace mervane::path_tracing
