/*
 * Builds and drives the cloud-shadow compute pass. create makes every GPU object except the
 * compute bind group, which record makes on its first call; record then uploads the CPU uniforms
 * and dispatches over the whole texture. advance and apply_preset only change the CPU copy, so
 * their effect reaches the GPU at the next record. generate_cloud_shadows runs record for the
 * Scene and builds, once, the terrain's group over the sampled view, which cloud_shadow_group then
 * prefers over the Scene's other group.
 */
#include "scene/cloud_shadows.hpp"

#include <cmath>
#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "scene/scene.hpp"
#include "shaders/registry.hpp"

namespace mervane::scene {

// Each quality step doubles the edge: an enum value of 2 gives 256 << 2 = 1024. Every result is a
// multiple of 8, so record's division by 8 leaves no remainder.
uint32_t cloud_shadow_size(QualityLevel q) { return 256u << uint32_t(q); }

// Each step returns its error at once, dropping the partly built renderer. The texture gets two
// views of one image: storage_view for the compute write and sampled_view for the terrain's read.
// The sampler repeats on every axis, so sampling beyond 0..1 wraps the shadow map.
gpu::Expected<CloudShadowRenderer> CloudShadowRenderer::create(gpu::PipelineCache& cache, QualityLevel q) {
  WGPUDevice d = cache.device().get();
  CloudShadowRenderer r;
  r.quality = q;
  const uint32_t s = r.size();
  auto ubo = gpu::create_buffer(d, "cloud_shadow_uniforms", sizeof(CloudShadowUniforms), gpu::kParamBlockUsage);
  if (!ubo) return ubo.error();
  r.uniform_buffer = std::move(ubo).value();
  auto tex = gpu::create_texture(d, {.label = "cloud_shadow_texture", .width = s, .height = s,
                                     .format = WGPUTextureFormat_RGBA8Unorm,
                                     .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding});
  if (!tex) return tex.error();
  r.shadow_texture = std::move(tex).value();
  auto storage = gpu::create_view(r.shadow_texture.get(), "cloud_shadow_storage_view");
  auto sampled = gpu::create_view(r.shadow_texture.get(), "cloud_shadow_sampled_view");
  if (!storage || !sampled) return (!storage ? storage.error() : sampled.error());
  r.storage_view = std::move(storage).value();
  r.sampled_view = std::move(sampled).value();
  auto sampler = cache.sampler({.label = "cloud_shadow_sampler",
                                .address_u = WGPUAddressMode_Repeat,
                                .address_v = WGPUAddressMode_Repeat,
                                .address_w = WGPUAddressMode_Repeat,
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear,
                                .mipmap_filter = WGPUMipmapFilterMode_Linear});
  if (!sampler) return sampler.error();
  r.sampler = std::move(sampler).value();
  auto module = cache.shader_module({"cloud_shadow_compute_shader",
                                     std::string(shaders::source("scene/cloud_shadows.compute.wgsl"))});
  if (!module) return module.error();
  auto layout = cache.bind_group_layout({"cloud_shadow_bind_group_layout",
                                         {{.binding = 0,
                                           .visibility = WGPUShaderStage_Compute,
                                           .buffer = WGPUBufferBindingType_ReadOnlyStorage},
                                          {.binding = 1,
                                           .visibility = WGPUShaderStage_Compute,
                                           .storage_access = WGPUStorageTextureAccess_WriteOnly,
                                           .storage_format = WGPUTextureFormat_RGBA8Unorm}}});
  if (!layout) return layout.error();
  r.layout = std::move(layout).value();
  auto pl = cache.pipeline_layout({"cloud_shadow_pipeline_layout", {r.layout.get()}});
  if (!pl) return pl.error();
  auto pipeline = cache.compute_pipeline({.label = "cloud_shadow_pipeline", .layout = pl->get(),
                                          .module = module->get(), .entry = "cs_generate_cloud_shadows"});
  if (!pipeline) return pipeline.error();
  r.compute_pipeline = std::move(pipeline).value();
  // The shader gets the edge and its reciprocal as floats; at 512 the inverse is 1/512 =
  // 0.001953125.
  r.uniforms.texture_size[0] = r.uniforms.texture_size[1] = float(s);
  r.uniforms.inv_texture_size[0] = r.uniforms.inv_texture_size[1] = 1.0f / float(s);
  // Octaves grow with quality: an enum value of 1 gives 1 + 3 = 4, the struct's default.
  r.uniforms.noise_octaves = uint32_t(q) + 3;
  return r;
}

// The bind group is built on the first call only and then reused, as its buffer and view are not
// replaced after create.
gpu::Status CloudShadowRenderer::record(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder) {
  if (!compute_bind_group) {
    const WGPUBindGroupEntry e[] = {gpu::buffer_binding(0, uniform_buffer.get()),
                                    gpu::view_binding(1, storage_view.get())};
    auto g = gpu::create_bind_group(device, "cloud_shadow_bind_group", layout.get(), e);
    if (!g) return g.error();
    compute_bind_group = std::move(g).value();
  }
  // The whole 80-byte struct is uploaded on every call, so edits from advance, apply_preset or
  // direct writes to uniforms all take effect here.
  gpu::write_buffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
  WGPUComputePassDescriptor desc{};
  desc.label = {"cloud_shadow_generation_pass", WGPU_STRLEN};
  WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, &desc);
  wgpuComputePassEncoderSetPipeline(pass, compute_pipeline.get());
  wgpuComputePassEncoderSetBindGroup(pass, 0, compute_bind_group.get(), 0, nullptr);
  // size() / 8 groups on each axis: at 1024 that is 128 x 128 groups.
  const uint32_t w = size() / 8;
  wgpuComputePassEncoderDispatchWorkgroups(pass, w, w, 1);
  wgpuComputePassEncoderEnd(pass);
  wgpuComputePassEncoderRelease(pass);
  return {};
}

// elapsed_time accumulates, but cloud_speed is rebuilt from base_speed on each call rather than
// summed, so it depends on this step's dt alone. With wind_direction 0, wind_strength 1.5 and dt
// 0.016: x = 0.02 + 1.5 * 0.016 * 0.01 = 0.02024, and y stays 0.01.
void CloudShadowRenderer::advance(float dt) {
  elapsed_time += dt;
  uniforms.time = elapsed_time;
  const float w = uniforms.wind_direction;
  uniforms.cloud_speed[0] = base_speed[0] + std::cos(w) * wind_strength * dt * 0.01f;
  uniforms.cloud_speed[1] = base_speed[1] + std::sin(w) * wind_strength * dt * 0.01f;
}

// Names are matched exactly, so callers pass lower case; the fallback row equals the struct
// defaults. The direction is an angle that advance feeds to cos and sin: 3.1415927 makes the x
// term negative and the y term near zero.
void CloudShadowRenderer::apply_preset(std::string_view name) {
  struct Row {
    float speed[2], direction, strength;
  };
  Row row{{0.02f, 0.01f}, 0.0f, 1.0f};
  if (name == "static" || name == "gentle" || name == "calm")
    row = {{0.005f, 0.003f}, 0.0f, 0.2f};
  else if (name == "moderate" || name == "windy")
    row = {{0.02f, 0.01f}, 0.7853982f, 1.5f};
  else if (name == "stormy")
    row = {{0.05f, 0.03f}, 3.1415927f, 3.0f};
  // Both base_speed and the uniform are set, so the new speed shows at the next record even before
  // advance runs.
  for (int i = 0; i < 2; ++i) base_speed[i] = uniforms.cloud_speed[i] = row.speed[i];
  uniforms.wind_direction = row.direction;
  wind_strength = row.strength;
}

// The terrain group exists only after a successful generate_cloud_shadows; until then the Scene's
// other group is returned. The result is a reference into the Scene.
const gpu::BindGroup& cloud_shadow_group(const Scene& s) {
  return s.cloud_shadow_terrain_bind_group ? s.cloud_shadow_terrain_bind_group : s.cloud_shadow_bind_group;
}

// A disabled feature or an empty slot counts as success with nothing recorded. A failing record
// returns before the terrain group is made.
gpu::Status generate_cloud_shadows(Scene& s, WGPUCommandEncoder encoder) {
  if (!s.flags.cloud_shadows_enabled || !s.slots.cloud_shadows) return {};
  CloudShadowRenderer& r = *s.slots.cloud_shadows;
  if (auto ok = r.record(s.device.get(), s.queue.get(), encoder); !ok) return ok;
  // Built once from this renderer's sampled view and sampler against the terrain pipeline's
  // cloud_shadows_layout, then kept; later calls skip this block.
  if (!s.cloud_shadow_terrain_bind_group) {
    const WGPUBindGroupEntry e[] = {gpu::view_binding(0, r.sampled_view.get()),
                                    gpu::sampler_binding(1, r.sampler.get())};
    auto g = gpu::create_bind_group(s.device.get(), "qz.Terrain.bg.cloud_shadows",
                                    s.terrain_pipeline.cloud_shadows_layout.get(), e);
    if (!g) return g.error();
    s.cloud_shadow_terrain_bind_group = std::move(g).value();
  }
  return {};
}

}  // namespace mervane::scene
