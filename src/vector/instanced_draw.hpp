#pragma once
// Creation and draw steps shared by the line and point renderers, which
// draw one quad per instance record. Each record is uploaded once per corner
// and the quads are one indexed triangle-list draw (triangles 0 1 2 and
// 2 1 3 of vertices 4i .. 4i + 3, so the vertex index is 4i + corner); a
// renderer may draw its transparency and pick passes with the lone triangles
// 0 1 2 instead. No instanced draw: the software rasteriser runs every instance
// of one as a draw of its own, and per-primitive work dominates small shapes.
// Objects are labelled "<prefix>.<Object>", e.g. "mervane.Vector.Line.Uniform".
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/queue_write.hpp"

namespace mervane::vector {

// "<prefix>.Uniform" (uniform_size bytes) and "<prefix>.PickUniform"
// (a PickUniform), both uniform and copy-destination.
struct UniformBuffers {
  gpu::Buffer uniform, pick_uniform;
};
gpu::Expected<UniformBuffers> create_uniform_buffers(WGPUDevice device, std::string_view prefix,
                                                     uint64_t uniform_size);

// "<prefix>.PickBindGroup": the uniform at binding 0, the pick uniform at 3.
gpu::Expected<gpu::BindGroup> create_pick_bind_group(WGPUDevice device, std::string_view prefix,
                                                     WGPUBindGroupLayout layout, const UniformBuffers& buffers);

// One triangle-list pipeline over the per-vertex copies of the instance
// records, its layout holding `group` alone; `module` serves both stages.
struct InstancedPipeline {
  const char* label;
  const char* layout_label;
  WGPUBindGroupLayout group;
  const char* vertex_entry;
  const char* fragment_entry;
  std::vector<gpu::ColorTarget> targets;
  std::optional<gpu::DepthState> depth;
};
gpu::Expected<gpu::RenderPipeline> create_instanced_pipeline(gpu::PipelineCache& cache, WGPUShaderModule module,
                                                             const gpu::VertexBufferLayout& instances,
                                                             InstancedPipeline spec);

// Each record four times in a row, one copy per quad corner.
template <class T>
std::vector<T> corner_copies(std::span<const T> records) {
  std::vector<T> out;
  out.reserve(records.size() * 4);
  for (const T& r : records) out.insert(out.end(), 4, r);
  return out;
}

// The most instances one draw can index (six u32 indices each).
inline constexpr uint64_t kMaxInstances = UINT32_MAX / 6;

// Labels of the four pipelines and their layouts.
struct InstancedPipelineLabels {
  const char* color;
  const char* color_layout;
  const char* oit;
  const char* oit_layout;
  const char* pick;
  const char* pick_layout;
  const char* oit_pick;
  const char* oit_pick_layout;
};

// What an instanced renderer holds on the GPU: its uniforms and their bind
// groups, the colour, transparency and pick pipelines, and the instance
// buffer (four copies of each record) with its quad indices and what was
// last uploaded into it.
struct InstancedObjects {
  WGPUDevice device = nullptr;
  WGPUQueue queue = nullptr;
  gpu::Buffer uniform, pick_uniform;
  gpu::BindGroup bind_group, pick_bind_group;
  gpu::RenderPipeline color_pipeline, oit_pipeline, pick_pipeline, oit_pick_pipeline;
  gpu::Buffer instances, indices;
  // The transparency and pick draws take triangle 0 1 2 of each record
  // alone, from "<prefix>.TriangleIndexBuffer" (the point sprites).
  bool lone_triangles = false;
  gpu::Buffer triangle_indices;
  uint64_t capacity = 0;  // instances the buffers hold
  uint32_t count = 0;     // instances uploaded

  // "<prefix>.BindGroup" (the uniform at binding 0, then `more_entries`) in
  // `group`, and the pick bind group in `pick_group`; keeps the buffers.
  gpu::Status bind(std::string_view prefix, UniformBuffers& buffers, WGPUBindGroupLayout group,
                   std::span<const WGPUBindGroupEntry> more_entries, WGPUBindGroupLayout pick_group);
  // The colour and transparency pipelines over `group` (vertex entry
  // vs_main), the pick pipeline over `pick_group` and the one drawing
  // transparency and pick ids at once (fs_oit_pick, over `pick_group`) into
  // the accumulation pass with a pick target third, all with vertex entry
  // vs_main.
  gpu::Status create_pipelines(gpu::PipelineCache& cache, WGPUShaderModule module,
                               const gpu::VertexBufferLayout& instance_layout, WGPUBindGroupLayout group,
                               WGPUBindGroupLayout pick_group, const InstancedPipelineLabels& labels);
  // Room for n <= kMaxInstances instances of `stride` bytes: when the
  // buffers hold fewer, a new "<prefix>.InstanceBuffer" with four copies of
  // max(n, 1024) instances and "<prefix>.IndexBuffer" with their quads
  // replace them.
  gpu::Status reserve(std::string_view prefix, uint64_t n, uint64_t stride);
  // Uploads the corner copies of `records` through the queue.
  template <class T>
  void write(std::span<const T> records) {
    const std::vector<T> copies = corner_copies(records);
    gpu::write_buffer(queue, instances.get(), 0, copies.data(), copies.size() * sizeof(T));
  }

  bool drawable() const { return count != 0 && instances && indices; }
  void draw_oit(WGPURenderPassEncoder pass) const;
  // Writes first_id into the pick uniform, then draws the pick ids alone or,
  // `with_oit`, with the transparency.
  void draw_pick(WGPURenderPassEncoder pass, uint32_t first_id, bool with_oit) const;
  // Every uploaded record's quad, or its lone triangle, with `pipeline` and `group` at group 0.
  void draw(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, WGPUBindGroup group, bool lone_triangles) const;
};

}  // namespace mervane::vector
