/*
 * Builds the lit pipeline for the Scene's extruded text meshes and records their uploads and draws
 * in the main pass. `create` makes a pipeline whose single uniform binding takes a dynamic offset,
 * and a uniform buffer of one block. `build_scene_text_meshes` wraps that renderer and seeds its
 * template block from the Scene's view and projection. `add_text_mesh` tessellates text, uploads
 * its vertex and index buffers and appends the instance. Each frame, `record_text_meshes`
 * refreshes the template, grows the buffer through `reserve`, writes one block per mesh `stride`
 * bytes apart and draws each mesh at its own offset. `clear_text_meshes` destroys the buffers and
 * waits for the device.
 */
#include "scene/text_mesh_renderer.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "scene/feature_pipeline.hpp"
#include "scene/text_mesh.hpp"
#include "shaders/registry.hpp"

namespace mervane::scene {
namespace {

// Uniform lets the buffer be bound and CopyDst lets queue writes fill it; `reserve` gives the
// grown buffer the same usage.
constexpr WGPUBufferUsage kUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

gpu::Expected<gpu::BindGroup> make_bind_group(WGPUDevice device, const TextMeshRenderer& r) {
  // The binding covers a single 240-byte block, not the whole buffer; the dynamic offset picks the
  // block a draw reads. The group refers to this buffer, so each buffer swap needs a new group.
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, r.uniform_buffer.get(), sizeof(MeshUniforms))};
  return gpu::create_bind_group(device, "text_mesh_bg", r.bind_group_layout.get(), entries);
}

}  // namespace

gpu::Expected<TextMeshRenderer> TextMeshRenderer::create(gpu::PipelineCache& cache, const MainPassVariant& variant) {
  const WGPUDevice device = cache.device().get();
  TextMeshRenderer out;
  const WGPULimits limits = gpu::device_limits(device);
  // Every dynamic offset i * stride must be a multiple of the device alignment. With an alignment
  // of 256, the stride is 256: a 240-byte block followed by 16 bytes of padding.
  out.stride = std::max<uint32_t>(256, limits.minUniformBufferOffsetAlignment);

  auto module = cache.shader_module({"mesh_basic_shader", std::string(shaders::source("scene/mesh_basic.main.wgsl"))});
  if (!module) return module.error();
  // With a dynamic offset, one bind group serves every mesh and only the offset changes between
  // draws.
  auto layout = cache.bind_group_layout(
      {"text_mesh_bgl",
       {{.binding = 0,
         .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
         .buffer = WGPUBufferBindingType_Uniform,
         .has_dynamic_offset = true}}});
  if (!layout) return layout.error();
  out.bind_group_layout = std::move(layout).value();
  auto pipeline_layout = cache.pipeline_layout({"text_mesh_pl", {out.bind_group_layout.get()}});
  if (!pipeline_layout) return pipeline_layout.error();

  // A vertex is two float3 attributes: location 0 at byte 0 and location 1 at byte 12.
  gpu::RenderPipelineKey key{
      .label = "text_mesh_pipeline",
      .layout = pipeline_layout->get(),
      .vertex_module = module->get(),
      .vertex_buffers = {{.stride = sizeof(TextVertex),
                          .attributes = {{WGPUVertexFormat_Float32x3, 0, 0}, {WGPUVertexFormat_Float32x3, 12, 1}}}},
      .fragment_module = module->get(),
      // The normal target of the main pass is left as it is.
      .targets = {{.format = kColorFormat, .blend = blend_over()},
                  {.format = kNormalFormat, .write_mask = WGPUColorWriteMask_None}},
      .sample_count = variant.sample_count,
  };
  // Without a depth format in the variant, the pipeline gets no depth state.
  if (variant.depth_format) key.depth = gpu::DepthState{.format = *variant.depth_format};
  auto pipeline = cache.render_pipeline(key);
  if (!pipeline) return pipeline.error();
  out.pipeline = std::move(pipeline).value();

  // Exactly one block, which matches the initial `slots` of 1.
  auto ubo = gpu::create_buffer(device, "text_mesh_uniforms", sizeof(MeshUniforms), kUniformUsage);
  if (!ubo) return ubo.error();
  out.uniform_buffer = std::move(ubo).value();
  auto group = make_bind_group(device, out);
  if (!group) return group.error();
  out.bind_group = std::move(group).value();
  return out;
}

gpu::Status TextMeshRenderer::reserve(WGPUDevice device, uint32_t count) {
  // Also returns at once for a count of 0, since `slots` is at least 1.
  if (count <= slots) return {};
  // Doubling spreads out the cost of growing. With 4 slots and a count of 5, the buffer grows to 8
  // blocks.
  uint64_t grown = std::max<uint64_t>(count, uint64_t(slots) * 2);
  const uint64_t max_size = gpu::device_limits(device).maxBufferSize;
  // Dynamic offsets are 32-bit.
  const uint64_t fit = (std::min<uint64_t>(max_size, UINT32_MAX) - sizeof(MeshUniforms)) / stride + 1;
  if (count > fit) return gpu::Error{std::to_string(count) + " text meshes exceed the uniform buffer limit"};
  if (grown > fit) grown = count;  // doubling would overshoot; the exact count may still fit
  // The last block needs no padding after it. For 8 blocks at stride 256 this is 7*256+240 = 2032
  // bytes.
  auto ubo = gpu::create_buffer(device, "text_mesh_uniforms", (grown - 1) * stride + sizeof(MeshUniforms),
                                kUniformUsage);
  if (!ubo) return ubo.error();
  // The old buffer is kept so it can be put back if the new group fails. Otherwise it goes out of
  // scope when the function returns.
  gpu::Buffer old = std::move(uniform_buffer);
  uniform_buffer = std::move(ubo).value();
  auto group = make_bind_group(device, *this);
  // Putting the old buffer back keeps the buffer, the bind group and `slots` in agreement.
  if (!group) {
    uniform_buffer = std::move(old);
    return group.error();
  }
  bind_group = std::move(group).value();
  // `slots` changes only after both the buffer and the group exist.
  slots = static_cast<uint32_t>(grown);
  return {};
}

// The template goes to offset 0, so block 0 holds valid view and projection before any per-mesh
// write.
gpu::Expected<std::shared_ptr<TextMeshRenderer>> build_scene_text_meshes(const Scene& s, uint32_t sample_count) {
  auto made = TextMeshRenderer::create(*s.cache, main_pass_variant(sample_count));
  if (!made) return made.error();
  auto out = std::make_shared<TextMeshRenderer>(std::move(made).value());
  std::memcpy(out->uniforms.view, s.view.data(), sizeof out->uniforms.view);
  std::memcpy(out->uniforms.proj, s.proj.data(), sizeof out->uniforms.proj);
  // The w of the light is the intensity, so the default light has intensity 1.
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, light[4] = {-0.5f, -1.0f, -0.3f, 1.0f};
  std::memcpy(out->uniforms.color, white, sizeof white);
  std::memcpy(out->uniforms.light_dir_ws, light, sizeof light);
  gpu::write_buffer(s.queue.get(), out->uniform_buffer.get(), 0, &out->uniforms, sizeof out->uniforms);
  return out;
}

// View and projection come from the template; model, colour and light come from the mesh.
MeshUniforms mesh_uniforms(const MeshUniforms& base, const TextMeshInstance& mesh) {
  MeshUniforms u = base;
  std::memcpy(u.model, mesh.transform.data(), sizeof u.model);
  std::copy(mesh.color.begin(), mesh.color.end(), u.color);
  std::copy(mesh.light_dir.begin(), mesh.light_dir.end(), u.light_dir_ws);
  // Zero, negative and NaN intensities all become 0, because the comparison fails for them; for
  // example, -2 becomes 0.
  u.light_dir_ws[3] = mesh.light_intensity > 0.0f ? mesh.light_intensity : 0.0f;
  u.mr[0] = std::clamp(mesh.metallic, 0.0f, 1.0f);
  // Roughness has a floor of 0.04, so a roughness of 0 gives 0.04. Metallic is kept within 0 to 1.
  u.mr[1] = std::clamp(mesh.roughness, 0.04f, 1.0f);
  return u;
}

uint64_t text_mesh_bytes(const TextMeshInstance& mesh) {
  // A mesh without geometry has no vertex buffer and counts as 0 bytes, even when its vertex_count
  // is set.
  if (!mesh.vertex_buffer) return 0;
  // The products are taken in 64 bits, so large counts cannot wrap.
  return uint64_t{mesh.vertex_count} * sizeof(TextVertex) + uint64_t{mesh.index_count} * sizeof(uint32_t);
}

void clear_text_meshes(Scene& s) {
  if (s.text3d_meshes.empty()) return;
  // The check runs before any buffer is destroyed.
  gpu::check_not_forked();  // refuses before anything changes
  for (TextMeshInstance& m : s.text3d_meshes) {
    if (m.vertex_buffer) m.vertex_buffer.destroy();
    if (m.index_buffer) m.index_buffer.destroy();
  }
  s.text3d_meshes.clear();
  // The uploads still wait in the queue's pending writes, which hold the
  // buffers until a submission: submit nothing to flush them, then let the
  // device free what is done.
  gpu::submit_pending_writes(s.device.get(), s.queue.get());
  gpu::wait_idle(s.device.get());
}

Result<void, std::string> add_text_mesh(Scene& s, std::span<const uint8_t> font, std::u32string_view text,
                                        const TextMeshParams& p) {
  // The device's maximum buffer size is passed so the builder can refuse meshes the device cannot
  // hold.
  auto mesh = build_text_mesh(font, text, p.size_px, p.depth, p.bevel_strength, p.bevel_segments,
                              gpu::device_limits(s.device.get()).maxBufferSize);
  if (!mesh) return mesh.error();
  const uint64_t vertex_bytes = mesh->vertices.size() * sizeof(TextVertex);
  const uint64_t index_bytes = mesh->indices.size() * sizeof(uint32_t);

  TextMeshInstance inst;
  inst.transform = text_mesh_transform(p.position, p.rotation_deg, p.scale, p.scale_xyz);
  inst.color = p.color;
  inst.light_dir = p.light_dir;
  inst.light_intensity = p.light_intensity;
  inst.vertex_count = static_cast<uint32_t>(mesh->vertices.size());
  inst.index_count = static_cast<uint32_t>(mesh->indices.size());
  // A mesh with no indices is still appended, but without buffers. Its draw is skipped, yet it
  // still takes a uniform slot.
  if (inst.index_count > 0) {
    WGPUDevice d = s.device.get();
    // The scope catches device errors from both creations and both writes. Each return in this
    // block happens before the push, so the Scene's list stays unchanged.
    gpu::ErrorScope scope(d);
    auto vbuf = gpu::create_buffer(d, "text3d_vbuf", vertex_bytes, WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
    if (!vbuf) return vbuf.error().message;
    auto ibuf = gpu::create_buffer(d, "text3d_ibuf", index_bytes, WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);
    if (!ibuf) return ibuf.error().message;
    gpu::write_buffer(s.queue.get(), vbuf->get(), 0, mesh->vertices.data(), vertex_bytes);
    gpu::write_buffer(s.queue.get(), ibuf->get(), 0, mesh->indices.data(), index_bytes);
    if (auto e = scope.finish()) return e->message;
    inst.vertex_buffer = std::move(vbuf).value();
    inst.index_buffer = std::move(ibuf).value();
  }
  s.text3d_meshes.push_back(std::move(inst));
  s.flags.text3d_enabled = true;
  note_memory_peak(s);
  return {};
}

// Requires `s.slots.text3d` to be set, since it is dereferenced without a check.
gpu::Status record_text_meshes(Scene& s, WGPURenderPassEncoder pass) {
  TextMeshRenderer& r = *s.slots.text3d;
  std::memcpy(r.uniforms.view, s.view.data(), sizeof r.uniforms.view);
  std::memcpy(r.uniforms.proj, s.proj.data(), sizeof r.uniforms.proj);
  const auto count = static_cast<uint32_t>(s.text3d_meshes.size());
  // If the buffer cannot grow, nothing is recorded and the error is returned.
  if (auto ok = r.reserve(s.device.get(), count); !ok) return ok;
  // Zero-filling makes the padding between blocks defined.
  std::vector<uint8_t> blocks(size_t(count) * r.stride, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const MeshUniforms u = mesh_uniforms(r.uniforms, s.text3d_meshes[i]);
    std::memcpy(blocks.data() + size_t(i) * r.stride, &u, sizeof u);
  }
  // The write ends at the last block's final byte; with no meshes nothing is written.
  if (count > 0)
    gpu::write_buffer(s.queue.get(), r.uniform_buffer.get(), 0, blocks.data(),
                         size_t(count - 1) * r.stride + sizeof(MeshUniforms));
  for (uint32_t i = 0; i < count; ++i) {
    const TextMeshInstance& m = s.text3d_meshes[i];
    // A mesh without geometry is skipped, but its block was still written at index i, so offsets
    // stay tied to list positions.
    if (m.index_count == 0) continue;
    // `reserve` limited the buffer to UINT32_MAX bytes, so i * stride fits in 32 bits.
    const uint32_t offset = i * r.stride;
    wgpuRenderPassEncoderSetPipeline(pass, r.pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass, 0, r.bind_group.get(), 1, &offset);
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, m.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetIndexBuffer(pass, m.index_buffer.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderDrawIndexed(pass, m.index_count, 1, 0, 0, 0);
  }
  return {};
}

}  // namespace mervane::scene
