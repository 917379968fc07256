/*
 * Renders a scene of signed-distance primitives and a triangle mesh with a compute kernel
 * assembled from several WGSL sources. render_hybrid_gpu first uploads the scene's mesh arrays
 * into buffers kept on the scene, inside an error scope. It then fetches the pipeline, fills the
 * camera, count and lighting uniform blocks, and creates the placeholder sphere and accumulation
 * buffers and the output targets. Without mesh buffers, all three mesh bindings point at one
 * shared dummy buffer, and the five bind groups go to run_tracer for dispatch and read-back.
 */
#include "path_tracing/hybrid.hpp"

#include <algorithm>
#include <mutex>

#include "gpu/bind_entries.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "path_tracing/tracer_kernel.hpp"
#include "shaders/assembly.hpp"

namespace mervane::path_tracing {
namespace {

// CopyDst is needed because upload fills these buffers with queue writes after creating them.
constexpr auto kMeshUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
// Large enough for one element of every storage array the kernel declares.
constexpr uint64_t kDummyStorageSize = 48;

// Assembled on the first call only; later calls return the same string, and the static's
// initialisation is thread-safe.
const std::string& hybrid_program() {
  static const std::string program = assemble_hybrid_program();
  return program;
}

gpu::Expected<TracerPipeline> hybrid_pipeline(gpu::PipelineCache& cache) {
  // Group 3 holds the output texture at binding 0 and the AOV textures from binding 1, because
  // group 4 carries the lighting block here, unlike in the sphere tracer.
  std::vector<gpu::LayoutEntry> out_entries = {storage_texture_entry(0, WGPUTextureFormat_RGBA16Float)};
  for (const gpu::LayoutEntry& e : aov_entries(1)) out_entries.push_back(e);
  // Group 1 binding 1 is the HybridUniforms counts block, a uniform between the storage slots for
  // spheres and the three mesh arrays.
  return tracer_pipeline(
      cache, "hybrid-pt", {"hybrid-pt-kernel", hybrid_program()},
      {{{"hybrid-pt-bgl0-uniforms", {uniform_entry(0)}},
        {"hybrid-pt-bgl1-scene",
         {storage_entry(0), uniform_entry(1), storage_entry(2), storage_entry(3), storage_entry(4)}},
        {"hybrid-pt-bgl2-accum", {storage_entry(0, /*read_only=*/false)}},
        {"hybrid-pt-bgl3-out", out_entries},
        {"hybrid-pt-bgl4-lighting", {uniform_entry(0)}}}});
}

// The process-wide "hybrid-dummy-storage" buffer bound in place of absent
// mesh buffers; made once on the context device.
gpu::Expected<WGPUBuffer> hybrid_dummy_storage_buffer(WGPUDevice device) {
  static std::mutex mutex;
  static auto* buffer = new gpu::Buffer();  // kept until the process ends, never released at exit
  // The lock serialises the lazy creation; a failed creation leaves the handle empty, so the next
  // call tries again.
  std::lock_guard lock(mutex);
  if (!*buffer) {
    const uint8_t zeros[kDummyStorageSize] = {};
    auto made = gpu::create_buffer_with_data(device, "hybrid-dummy-storage", zeros, sizeof(zeros),
                                                 WGPUBufferUsage_Storage);
    if (!made) return made.error();
    *buffer = std::move(*made);
  }
  return buffer->get();
}

gpu::Expected<gpu::Buffer> upload(WGPUDevice device, WGPUQueue queue, std::string_view label, const void* data,
                                  uint64_t size) {
  // Never creates a zero-byte buffer: an empty array gets a 4-byte buffer and no write.
  auto buffer = gpu::create_buffer(device, label, std::max<uint64_t>(size, 4), kMeshUsage);
  if (!buffer) return buffer.error();
  if (size) gpu::write_buffer(queue, buffer->get(), 0, data, size);
  return buffer;
}

gpu::Status upload_mesh(WGPUDevice device, WGPUQueue queue, HybridScene& scene) {
  // Drops the buffers of an earlier render first, so an empty mesh or a failed upload leaves
  // scene.gpu empty rather than stale.
  scene.gpu.reset();
  // No vertices means no mesh: indices and BVH nodes are then not uploaded even if present.
  if (scene.vertices.empty()) return {};
  HybridScene::MeshBuffers b;
  auto vertices = upload(device, queue, "hybrid-mesh-vertices", scene.vertices.data(),
                         scene.vertices.size() * sizeof(MeshVertex));
  if (!vertices) return vertices.error();
  auto indices = upload(device, queue, "hybrid-mesh-indices", scene.indices.data(),
                        scene.indices.size() * sizeof(uint32_t));
  if (!indices) return indices.error();
  auto bvh = upload(device, queue, "hybrid-mesh-bvh", scene.bvh.nodes.data(),
                    scene.bvh.nodes.size() * sizeof(accel::SahBvhNode));
  if (!bvh) return bvh.error();
  // Assigned only after all three uploads succeed.
  scene.gpu = HybridScene::MeshBuffers{std::move(*vertices), std::move(*indices), std::move(*bvh)};
  return {};
}

}  // namespace

std::string drop_include_lines(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  // Removes a CR only when an LF follows, turning CRLF into LF; a lone CR is kept, so "a\r\nb\r"
  // becomes "a\nb\r" before include lines are stripped.
  for (size_t i = 0; i < source.size(); ++i)
    if (source[i] != '\r' || i + 1 == source.size() || source[i + 1] != '\n') text += source[i];
  return shaders::strip_include_lines(text);
}

std::string assemble_hybrid_program() {
  return shaders::assemble_sources({"sdf/sdf_primitives.wgsl", "sdf/sdf_operations.wgsl",
                                    "path_tracing/hybrid_traversal.wgsl", "path_tracing/hybrid_kernel.compute.wgsl"});
}

Result<Rgba8, std::string> render_hybrid_gpu(const GpuContext& ctx, HybridRenderParams& params) {
  WGPUDevice device = ctx.device.get();
  WGPUQueue queue = ctx.queue.get();
  HybridScene& scene = *params.scene;
  const uint32_t width = params.width, height = params.height;

  // The scope wraps only the upload; its captured device error is checked before upload_mesh's own
  // result, so a validation error is reported even when the call itself returned success.
  gpu::ErrorScope upload_scope(device);
  auto uploaded = upload_mesh(device, queue, scene);
  if (auto e = upload_scope.finish()) return e->message;
  if (!uploaded) return uploaded.error().message;

  auto pipeline = hybrid_pipeline(*ctx.cache);
  if (!pipeline) return pipeline.error().message;

  // The signed-distance counts stay 0; vertex and index counts come from the CPU arrays, and the
  // BVH count is 0 whenever no mesh buffers exist, as for a scene without vertices.
  HybridUniforms counts;
  counts.mesh_vertex_count = static_cast<uint32_t>(scene.vertices.size());
  counts.mesh_index_count = static_cast<uint32_t>(scene.indices.size());
  counts.mesh_bvh_node_count = scene.gpu ? static_cast<uint32_t>(scene.bvh.nodes.size()) : 0;
  counts.traversal_mode = params.traversal_mode;

  constexpr auto kUniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  auto base =
      gpu::create_buffer_with_data(device, "hybrid-pt-base-ubo", &params.base, sizeof(Uniforms), kUniform);
  if (!base) return base.error().message;
  auto hybrid = gpu::create_buffer_with_data(device, "hybrid-pt-hybrid-ubo", &counts, sizeof(counts), kUniform);
  if (!hybrid) return hybrid.error().message;
  auto lighting = gpu::create_buffer_with_data(device, "hybrid-pt-lighting-ubo", &params.lighting,
                                                   sizeof(LightingUniforms), kUniform);
  if (!lighting) return lighting.error().message;
  // Two radius-0 spheres, which the kernel skips.
  const HybridSphere no_spheres[2] = {};
  auto spheres = gpu::create_buffer_with_data(device, "hybrid-pt-scene", no_spheres, sizeof(no_spheres),
                                                  WGPUBufferUsage_Storage);
  if (!spheres) return spheres.error().message;
  // The kernel never reads the accumulation buffer: one texel's worth.
  auto accum = gpu::create_buffer(device, "hybrid-pt-accum", 16, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  if (!accum) return accum.error().message;
  auto targets = create_tracer_targets(device, "hybrid-pt-out-tex", width, height, params.base.aov_flags);
  if (!targets) return targets.error().message;

  WGPUBuffer mesh[3];
  // The scene keeps these buffers after the call; the next render replaces them through
  // upload_mesh.
  if (scene.gpu) {
    mesh[0] = scene.gpu->vertices.get(), mesh[1] = scene.gpu->indices.get(), mesh[2] = scene.gpu->bvh.get();
  } else {
    auto dummy = hybrid_dummy_storage_buffer(device);
    if (!dummy) return dummy.error().message;
    // One zeroed buffer stands in for all three mesh bindings.
    mesh[0] = mesh[1] = mesh[2] = *dummy;
  }

  const WGPUBindGroupEntry g0[] = {gpu::buffer_binding(0, base->get())};
  // Order follows group 1 of hybrid_pipeline: spheres, counts, then vertices, indices and BVH.
  const WGPUBindGroupEntry g1[] = {gpu::buffer_binding(0, spheres->get()), gpu::buffer_binding(1, hybrid->get()),
                                   gpu::buffer_binding(2, mesh[0]), gpu::buffer_binding(3, mesh[1]),
                                   gpu::buffer_binding(4, mesh[2])};
  const WGPUBindGroupEntry g2[] = {gpu::buffer_binding(0, accum->get())};
  std::vector<WGPUBindGroupEntry> g3 = {gpu::view_binding(0, targets->out_view.get())};
  for (const WGPUBindGroupEntry& e : aov_bindings(targets->aov_views, 1)) g3.push_back(e);
  const WGPUBindGroupEntry g4[] = {gpu::buffer_binding(0, lighting->get())};
  // The same targets whose views were bound in group 3 go to run_tracer for the dispatch and
  // read-back.
  return run_tracer(device, queue, "hybrid-pt", *pipeline, {g0, g1, g2, g3, g4}, *targets, width, height);
}

}  // namespace mervane::path_tracing
