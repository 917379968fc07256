/*
 * Runs polygon extrusion on the GPU. pack_extrusion caps every ring on the CPU and concatenates
 * the caps into flat arrays. It adds one meta record per polygon giving its input offsets and
 * where its 2C + 4R vertices and 2T + 6R indices go in the output. extrusion_fits checks those
 * arrays against device limits. extrude_polygons_gpu uploads them, runs the extrusion compute
 * shader in workgroups of 64 polygons, copies the four outputs to mappable buffers and reads them
 * back into an ExtrudedPolygon. Each step returns its failure as text instead of a partial result,
 * and every offset stays within 32 bits.
 */
#include "vector/gpu_extrusion.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>

#include "core/gpu_context.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane::vector {
namespace {

// This is the bound for every offset and count stored in the 32-bit meta fields and index values.
constexpr uint64_t kU32Max = UINT32_MAX;
// Polygons per workgroup: the dispatch size is the polygon count divided by this, rounded up.
constexpr uint32_t kWorkgroupSize = 64;

// Advances a running u32 offset by `count`; false when it would pass 2^32 - 1.
bool advance(uint32_t& offset, uint64_t count) {
  // The sum is done in 64 bits, so it cannot wrap before the check. For example, 4294967000 + 300
  // = 4294967300 exceeds 4294967295, so the call fails and leaves offset unchanged.
  if (offset + count > kU32Max) return false;
  offset = static_cast<uint32_t>(offset + count);
  return true;
}

template <class T>
uint64_t bytes(const std::vector<T>& v) {
  // The size is computed in 64 bits, so a large count times the element size does not wrap.
  return uint64_t(v.size()) * sizeof(T);
}

std::string gpu_failure(const std::string& message) { return "GPU extrusion failed: " + message; }

// One output buffer and the mappable copy it is read through.
struct Output {
  gpu::Buffer storage;
  gpu::Buffer readable;
  uint64_t size = 0;
};

Result<Output, std::string> make_output(WGPUDevice device, const char* label, uint64_t size) {
  Output out;
  out.size = size;
  // The shader writes this buffer. CopySrc lets it be copied into the readable buffer, because in
  // WebGPU a mappable read buffer may only also be a copy destination.
  auto storage = gpu::create_buffer(device, label, size, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  if (!storage) return gpu_failure(storage.error().message);
  // The readable copy has the same size, and its label is the storage label plus ".Read".
  auto readable = gpu::create_buffer(device, std::string(label) + ".Read", size,
                                     WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  if (!readable) return gpu_failure(readable.error().message);
  out.storage = std::move(*storage);
  out.readable = std::move(*readable);
  return out;
}

// Maps the readable copy and hands its bytes to `take`.
template <class F>
Result<void, std::string> read_output(WGPUDevice device, const Output& o, const char* cancelled, const char* failed,
                                      F&& take) {
  gpu::MapOutcome outcome = gpu::map_buffer(device, o.readable.get(), WGPUMapMode_Read, 0, o.size);
  // NoCallback means the map never completed. For Failed, the backend's message follows the
  // caller's prefix.
  if (outcome.kind == gpu::MapOutcome::Kind::NoCallback) return std::string(cancelled);
  if (outcome.kind == gpu::MapOutcome::Kind::Failed) return failed + outcome.message;
  const void* data = wgpuBufferGetConstMappedRange(o.readable.get(), 0, o.size);
  // A null range is treated like a cancelled map, and the buffer is unmapped first.
  if (!data) {
    wgpuBufferUnmap(o.readable.get());
    return std::string(cancelled);
  }
  // take must copy what it needs, because the mapped pointer is no longer valid after the unmap
  // that follows.
  take(static_cast<const float*>(data));
  wgpuBufferUnmap(o.readable.get());
  return {};
}

}  // namespace

Result<ExtrusionPack, std::string> pack_extrusion(std::span<const std::vector<Vec2f>> rings) {
  ExtrusionPack pack;
  std::vector<PolygonCap> caps;
  caps.reserve(rings.size());
  // Every ring is capped before any packing, so one bad ring fails the whole call with that ring's
  // index and nothing is packed.
  for (size_t i = 0; i < rings.size(); ++i) {
    std::optional<PolygonCap> cap = tessellate_polygon_cap(rings[i]);
    if (!cap) return "polygon " + std::to_string(i) + " failed tessellation (need >=3 valid vertices)";
    caps.push_back(std::move(*cap));
  }
  pack.metas.reserve(caps.size());
  uint32_t base_vertex = 0, base_index = 0, ring_offset = 0, out_vertex = 0, out_index = 0;
  for (const PolygonCap& cap : caps) {
    const uint64_t C = cap.cap_vertices.size(), T = cap.cap_indices.size(), R = cap.ring.size();
    if (C > kU32Max) return std::string("polygon has too many base vertices (u32 overflow)");
    if (T > kU32Max) return std::string("polygon has too many indices (u32 overflow)");
    if (R > kU32Max) return std::string("polygon ring too large (u32 overflow)");
    // R below 2^30 keeps 4R, the wall vertex count, under 2^32. 6R can still exceed 2^32, so the
    // next check is needed on its own.
    if (R >= (uint64_t{1} << 30)) return std::string("side vertex count overflow");
    if (6 * R > kU32Max) return std::string("side index count overflow");

    // Offsets are the running totals before this polygon. For example, a first polygon with C = 4,
    // T = 6 and R = 4 leaves the second at base vertex 4, base index 6, ring 4, output vertex 24
    // and output index 36.
    PolygonMeta meta{};
    meta.base_vertex_offset = base_vertex;
    meta.base_vertex_count = static_cast<uint32_t>(C);
    meta.base_index_offset = base_index;
    meta.base_index_count = static_cast<uint32_t>(T);
    meta.ring_offset = ring_offset;
    meta.ring_count = static_cast<uint32_t>(R);
    meta.output_vertex_offset = out_vertex;
    meta.output_index_offset = out_index;
    meta.bbox_min = cap.bbox_min;
    // This is the reciprocal of the box size for cap uvs, 0 for an axis of 1e-6 or less, the same
    // threshold the CPU extruder uses.
    meta.bbox_scale = {std::fabs(cap.bbox_size.x) > 1e-6f ? 1.0f / cap.bbox_size.x : 0.0f,
                       std::fabs(cap.bbox_size.y) > 1e-6f ? 1.0f / cap.bbox_size.y : 0.0f};
    if (!advance(base_vertex, C)) return std::string("base vertex offset overflow");
    if (!advance(base_index, T)) return std::string("base index offset overflow");
    if (!advance(ring_offset, R)) return std::string("ring offset overflow");
    // Output totals use the same layout as extrude_polygon_prism: two caps plus four wall vertices
    // and six wall indices per ring edge.
    if (!advance(out_vertex, 2 * C + 4 * R)) return std::string("vertex offset overflow");
    if (!advance(out_index, 2 * T + 6 * R)) return std::string("index offset overflow");

    pack.metas.push_back(meta);
    pack.base_vertices.insert(pack.base_vertices.end(), cap.cap_vertices.begin(), cap.cap_vertices.end());
    pack.base_indices.insert(pack.base_indices.end(), cap.cap_indices.begin(), cap.cap_indices.end());
    // Each ring point is stored with its perimeter u and a trailing 0.0f.
    for (size_t k = 0; k < R; ++k) pack.ring_vertices.push_back({cap.ring[k], cap.u_coord[k], 0.0f});
  }
  // These totals for the whole pack size the output buffers.
  pack.vertex_count = out_vertex;
  pack.index_count = out_index;
  return pack;
}

bool extrusion_fits(const ExtrusionPack& pack, const WGPULimits& limits) {
  const uint64_t V = pack.vertex_count, I = pack.index_count;
  // These are the four input sizes and the output sizes. Positions and normals take 16 bytes per
  // vertex (four floats), indices 4 bytes each and uvs 8 bytes per vertex, so the 16 * V entry
  // stands for both positions and normals.
  const uint64_t sizes[] = {bytes(pack.metas), bytes(pack.base_vertices), bytes(pack.base_indices),
                            bytes(pack.ring_vertices), 16 * V, 4 * I, 8 * V};
  // The one-dimensional dispatch must fit the per-dimension workgroup limit, and each buffer must
  // fit both the binding-size and buffer-size limits.
  bool fits = (pack.metas.size() + kWorkgroupSize - 1) / kWorkgroupSize <= limits.maxComputeWorkgroupsPerDimension;
  for (uint64_t s : sizes) fits = fits && s <= limits.maxStorageBufferBindingSize && s <= limits.maxBufferSize;
  return fits;
}

Result<ExtrudedPolygon, std::string> extrude_polygons_gpu(std::span<const std::vector<Vec2f>> rings, float height) {
  auto packed = pack_extrusion(rings);
  // Ring and overflow errors come back before any GPU object is created.
  if (!packed) return packed.error();
  const ExtrusionPack& pack = *packed;

  const GpuContext& ctx = gpu_context();
  WGPUDevice dev = ctx.device.get();

  if (!extrusion_fits(pack, gpu::device_limits(dev))) return std::string("extrusion input exceeds device limits");
  const uint64_t V = pack.vertex_count, I = pack.index_count;
  // For example, 130 polygons give (130 + 63) / 64 = 3 workgroups.
  const uint64_t groups = (pack.metas.size() + kWorkgroupSize - 1) / kWorkgroupSize;

  gpu::PipelineCache& cache = *ctx.cache;
  // GPU errors raised by the calls below are gathered and checked once with scope.finish() after
  // submission.
  gpu::ErrorScope scope(dev);
  auto module = cache.shader_module(
      {"mervane.Vector.Extrusion.Shader", std::string(shaders::source("vector/extrusion.wgsl"))});
  if (!module) return gpu_failure(module.error().message);
  std::vector<gpu::LayoutEntry> entries;
  // Bindings 0..3 are the read-only inputs, 4..7 the writable outputs and 8 the height uniform,
  // the same order as group_entries below.
  for (uint32_t b = 0; b < 9; ++b)
    entries.push_back({.binding = b,
                       .visibility = WGPUShaderStage_Compute,
                       .buffer = b < 4   ? WGPUBufferBindingType_ReadOnlyStorage
                                 : b < 8 ? WGPUBufferBindingType_Storage
                                         : WGPUBufferBindingType_Uniform});
  auto group_layout = cache.bind_group_layout({"mervane.Vector.Extrusion.BindGroupLayout", entries});
  if (!group_layout) return gpu_failure(group_layout.error().message);
  auto layout = cache.pipeline_layout({"mervane.Vector.Extrusion.PipelineLayout", {group_layout->get()}});
  if (!layout) return gpu_failure(layout.error().message);
  auto pipeline = cache.compute_pipeline(
      {.label = "mervane.Vector.Extrusion.Pipeline", .layout = layout->get(), .module = module->get()});
  if (!pipeline) return gpu_failure(pipeline.error().message);

  // Each input becomes a storage buffer created with its contents.
  const auto input = [&](const char* label, const auto& v) {
    return gpu::create_buffer_with_data(dev, label, v.data(), bytes(v), WGPUBufferUsage_Storage);
  };
  auto metas = input("mervane.Vector.Extrusion.Meta", pack.metas);
  auto base_vertices = input("mervane.Vector.Extrusion.BaseVertices", pack.base_vertices);
  auto base_indices = input("mervane.Vector.Extrusion.BaseIndices", pack.base_indices);
  auto ring_vertices = input("mervane.Vector.Extrusion.RingVertices", pack.ring_vertices);
  // The four uploads are checked in order after all have been attempted, and the first error is
  // returned.
  for (auto* b : {&metas, &base_vertices, &base_indices, &ring_vertices})
    if (!*b) return gpu_failure(b->error().message);
  auto uniform = gpu::create_buffer_with_data(dev, "mervane.Vector.Extrusion.Height", &height, sizeof(height),
                                              WGPUBufferUsage_Uniform);
  if (!uniform) return gpu_failure(uniform.error().message);
  auto positions = make_output(dev, "mervane.Vector.Extrusion.Output.Positions", 16 * V);
  // make_output's message already carries the "GPU extrusion failed" prefix, so it is returned as
  // is.
  if (!positions) return positions.error();
  auto indices = make_output(dev, "mervane.Vector.Extrusion.Output.Indices", 4 * I);
  if (!indices) return indices.error();
  auto normals = make_output(dev, "mervane.Vector.Extrusion.Output.Normals", 16 * V);
  if (!normals) return normals.error();
  auto uvs = make_output(dev, "mervane.Vector.Extrusion.Output.UVs", 8 * V);
  if (!uvs) return uvs.error();

  const WGPUBindGroupEntry group_entries[] = {
      gpu::buffer_binding(0, metas->get()),          gpu::buffer_binding(1, base_vertices->get()),
      gpu::buffer_binding(2, base_indices->get()),   gpu::buffer_binding(3, ring_vertices->get()),
      gpu::buffer_binding(4, positions->storage.get()), gpu::buffer_binding(5, indices->storage.get()),
      gpu::buffer_binding(6, normals->storage.get()),   gpu::buffer_binding(7, uvs->storage.get()),
      gpu::buffer_binding(8, uniform->get())};
  auto group = gpu::create_bind_group(dev, "mervane.Vector.Extrusion.BindGroup", group_layout->get(), group_entries);
  if (!group) return gpu_failure(group.error().message);

  auto encoder = gpu::create_command_encoder(dev, "mervane.Vector.Extrusion.Encoder");
  if (!encoder) return gpu_failure(encoder.error().message);
  gpu::record_compute_pass(encoder->get(), "mervane.Vector.Extrusion.Pass", pipeline->get(), group->get(),
                           static_cast<uint32_t>(std::max<uint64_t>(groups, 1)), 1);
  // The copies are recorded after the compute pass in the same encoder, so the readable buffers
  // receive the shader's finished output.
  for (const Output* o : {&*positions, &*indices, &*normals, &*uvs})
    wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), o->storage.get(), 0, o->readable.get(), 0, o->size);
  gpu::Status submitted = gpu::submit(dev, ctx.queue.get(), std::move(*encoder));
  // Scope errors are checked before the submit result, so an error raised by any earlier GPU call
  // is reported first.
  if (auto e = scope.finish()) return gpu_failure(e->message);
  if (!submitted) return gpu_failure(submitted.error().message);
  // Readback starts only after this wait.
  gpu::wait_idle(dev);

  ExtrudedPolygon out;
  out.positions.resize(V);
  out.normals.resize(V);
  out.uvs.resize(V);
  out.indices.resize(I);
  // Positions and normals come back with a stride of four floats per vertex; only the first three
  // of each are kept.
  const auto xyz = [](std::vector<Vec3f>& dst) {
    return [&dst](const float* src) {
      for (size_t i = 0; i < dst.size(); ++i) dst[i] = {src[4 * i], src[4 * i + 1], src[4 * i + 2]};
    };
  };
  // The four readbacks run in order, each unmapping its buffer, and the first failure ends the
  // call.
  if (auto r = read_output(dev, *positions, "Vertex map cancelled", "Failed to map vertices buffer: ",
                           xyz(out.positions));
      !r)
    return r.error();
  if (auto r = read_output(dev, *indices, "Index map cancelled", "Failed to map indices buffer: ",
                           [&](const float* src) { std::memcpy(out.indices.data(), src, 4 * I); });
      !r)
    return r.error();
  if (auto r = read_output(dev, *normals, "Normal map cancelled", "Failed to map normals buffer: ", xyz(out.normals));
      !r)
    return r.error();
  if (auto r = read_output(dev, *uvs, "UV map cancelled", "Failed to map uvs buffer: ",
                           [&](const float* src) { std::memcpy(static_cast<void*>(out.uvs.data()), src, 8 * V); });
      !r)
    return r.error();
  return out;
}

}  // namespace mervane::vector
