/*
 * Builds point and spot light records, resolves named presets and option codes, and keeps the
 * renderer's id-indexed light list and GPU pipelines. PointSpotLightList stores lights densely in
 * a vector and maps each id to its current slot. PointSpotLightRenderer wraps the list and keeps
 * uniforms.active_light_count in step with it on every add, remove and clear. create() compiles
 * one shader module, builds the deferred, forward and shadow pipelines, buffers and sampler, and
 * returns the first error met. render() runs inside an open pass: it uploads matrices, uniforms
 * and lights, and draws only once both bind groups are set.
 */
#include "scene/point_spot_lights.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/finite.hpp"
#include "shaders/registry.hpp"

namespace mervane::scene {

std::optional<std::array<float, 3>> normalized_direction(const std::array<float, 3>& v) {
  const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // The single test !(len2 > 0) rejects both zero and NaN. For example, (3, 0, 4) has len2 25 and
  // inv 0.2, giving (0.6, 0, 0.8).
  if (!(len2 > 0.0f)) return std::nullopt;
  const float inv = 1.0f / std::sqrt(len2);
  return std::array<float, 3>{v[0] * inv, v[1] * inv, v[2] * inv};
}

PointSpotLight point_light(const std::array<float, 3>& position, const std::array<float, 3>& color, float intensity,
                           float range) {
  // light_type, direction and cones keep the PointSpotLight member defaults. Intensity and range
  // are stored unclamped.
  return {.position = position, .range = range, .color = color, .intensity = intensity};
}

float clamp_penumbra(float v) { return clamp_or_low(v, 0.1f, 5.0f); }

PointSpotLight spot_light(const std::array<float, 3>& position, const std::array<float, 3>& direction,
                          const std::array<float, 3>& color, float intensity, float range, float inner_cone_deg,
                          float outer_cone_deg, float penumbra_softness) {
  // A zero or NaN direction falls back to straight down. Cone degrees are converted to radians
  // but, unlike cone_angles, are not clamped.
  return {.position = position,
          .light_type = kLightTypeSpot,
          .direction = normalized_direction(direction).value_or(std::array<float, 3>{0.0f, -1.0f, 0.0f}),
          .range = range,
          .color = color,
          .intensity = intensity,
          .inner_cone_angle = inner_cone_deg * kDegToRad,
          .outer_cone_angle = outer_cone_deg * kDegToRad,
          .penumbra_softness = clamp_penumbra(penumbra_softness)};
}

std::optional<PointSpotLight> light_preset(std::string_view name, const std::array<float, 3>& p) {
  struct Preset {
    std::string_view name;
    bool spot;
    std::array<float, 3> color;
    float intensity, range;
    std::array<float, 3> direction;
    float inner_deg, outer_deg, penumbra;
  };
  // Directions and penumbra values are stored exactly as written here; they do not pass through
  // normalized_direction or clamp_penumbra. Point presets carry zero cones.
  static constexpr Preset kPresets[] = {
      {"room_light", false, {1.0f, 0.95f, 0.9f}, 2.0f, 15.0f, {0, -1, 0}, 0, 0, 1.0f},
      {"desk_lamp", true, {1.0f, 1.0f, 0.95f}, 3.0f, 8.0f, {0, -0.98058068f, 0.19611615f}, 25, 40, 0.8f},
      {"street_light", false, {1.0f, 0.85f, 0.6f}, 4.0f, 30.0f, {0, -1, 0}, 0, 0, 1.0f},
      {"spotlight", true, {1.0f, 1.0f, 1.0f}, 5.0f, 20.0f, {0, -1, 0}, 15, 25, 0.3f},
      {"headlight", true, {1.0f, 1.0f, 0.95f}, 4.0f, 50.0f, {0, 0, -1}, 20, 35, 0.6f},
      {"flashlight", true, {1.0f, 1.0f, 0.9f}, 2.5f, 25.0f, {0, 0, -1}, 12, 30, 1.2f},
      {"candle", false, {1.0f, 0.6f, 0.2f}, 0.8f, 3.0f, {0, -1, 0}, 0, 0, 1.0f},
      {"warm_lamp", false, {1.0f, 0.8f, 0.6f}, 1.5f, 12.0f, {0, -1, 0}, 0, 0, 1.0f},
  };
  for (const Preset& q : kPresets) {
    // The table is scanned linearly by exact name. All eight names differ, so at most one entry
    // matches.
    if (q.name != name) continue;
    return PointSpotLight{.position = p,
                          .light_type = q.spot ? kLightTypeSpot : kLightTypePoint,
                          .direction = q.direction,
                          .range = q.range,
                          .color = q.color,
                          .intensity = q.intensity,
                          .inner_cone_angle = q.inner_deg * kDegToRad,
                          .outer_cone_angle = q.outer_deg * kDegToRad,
                          .penumbra_softness = q.penumbra};
  }
  return std::nullopt;
}

// NaN is checked first because std::max(NaN, 0) returns its first argument, NaN. So -3 gives 0,
// while +inf passes through.
float clamp_light_intensity(float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); }
float clamp_light_range(float v) { return std::isnan(v) ? 0.1f : std::max(v, 0.1f); }

// std::clamp needs lo <= kPi, which holds because inner is already clamped to at most kPi. Inner
// 30 and outer 20 give about 0.5236 for both, since outer is raised to inner. Inner 200 becomes
// pi, and a NaN outer takes inner.
std::array<float, 2> cone_angles(float inner_deg, float outer_deg) {
  // NaN degrees give 0 (inner) and the inner angle (outer).
  const auto clamp = [](float v, float lo) { return std::isnan(v) ? lo : std::clamp(v, lo, kPi); };
  const float inner = clamp(inner_deg * kDegToRad, 0.0f);
  return {inner, clamp(outer_deg * kDegToRad, inner)};
}

namespace {
// The position in the table is the returned code, so reordering the names changes the codes.
template <size_t N>
std::optional<uint32_t> code_of(std::string_view name, const std::string_view (&names)[N]) {
  for (uint32_t i = 0; i < N; ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}
}  // namespace

std::optional<uint32_t> shadow_quality_code(std::string_view name) {
  // 'medium' maps to 2, the same value as the default shadow_quality in the uniforms.
  static constexpr std::string_view kNames[] = {"off", "low", "medium", "high"};
  return code_of(name, kNames);
}

std::optional<uint32_t> lighting_debug_code(std::string_view name) {
  static constexpr std::string_view kNames[] = {"normal", "show_light_bounds", "show_shadows"};
  return code_of(name, kNames);
}

std::optional<uint32_t> PointSpotLightList::add(const PointSpotLight& light) {
  // A full list returns before next_id_ advances, so a refused add uses up no id. A capacity of 0
  // refuses every add.
  if (lights_.size() >= max_lights_) return std::nullopt;
  // Ids only grow and are not reused after remove or clear, so a stale id simply misses in index_.
  const uint32_t id = next_id_++;
  lights_.push_back(light);
  index_[id] = lights_.size() - 1;
  return id;
}

bool PointSpotLightList::remove(uint32_t id) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  const size_t p = it->second;
  index_.erase(it);
  // Erasing keeps the order and shifts later records down one, so every index above p is
  // decremented to match. For example, ids 0, 1 and 2 sit at slots 0, 1 and 2; removing 1 leaves
  // id 2 at slot 1. The cost is linear in the list.
  lights_.erase(lights_.begin() + static_cast<std::ptrdiff_t>(p));
  for (auto& [_, pos] : index_)
    if (pos > p) --pos;
  return true;
}

void PointSpotLightList::clear() {
  // next_id_ is kept, so ids after a clear continue from the last value.
  lights_.clear();
  index_.clear();
}

PointSpotLight* PointSpotLightList::find(uint32_t id) {
  const auto it = index_.find(id);
  // The pointer points into lights_. Any later add or remove can reallocate or shift the vector
  // and leave it dangling.
  return it == index_.end() ? nullptr : &lights_[it->second];
}

const PointSpotLight* PointSpotLightList::find(uint32_t id) const {
  // The const overload reuses the non-const lookup, which changes nothing.
  return const_cast<PointSpotLightList*>(this)->find(id);
}

std::optional<uint32_t> PointSpotLightRenderer::add_light(const PointSpotLight& light) {
  const auto id = list.add(light);
  // The count is re-derived from the list size, so it also stays right after a refused add.
  uniforms.active_light_count = static_cast<uint32_t>(list.lights().size());
  return id;
}

bool PointSpotLightRenderer::remove_light(uint32_t id) {
  const bool removed = list.remove(id);
  uniforms.active_light_count = static_cast<uint32_t>(list.lights().size());
  return removed;
}

void PointSpotLightRenderer::clear_lights() {
  list.clear();
  uniforms.active_light_count = 0;
}

gpu::Expected<PointSpotLightRenderer> PointSpotLightRenderer::create(gpu::PipelineCache& cache, uint32_t max_lights) {
  const WGPUDevice device = cache.device().get();
  // Capacity is capped at 64, so 100 gives 64. Both the list and uniforms.max_lights receive this
  // value before the uniform buffer is filled from it.
  const uint32_t capacity = std::min(max_lights, kMaxPointSpotLights);
  PointSpotLightRenderer out;
  out.list = PointSpotLightList(capacity);
  out.uniforms.max_lights = capacity;

  // The fullscreen chunk is joined to the lighting source with a newline and compiled as one
  // module. The deferred pipeline names no entry points.
  const std::string source = std::string(shaders::source("scene/fullscreen.chunk.wgsl")) + "\n" +
                             std::string(shaders::source("scene/point_spot_lights.lighting.wgsl"));
  auto module = cache.shader_module({"point_spot_lights_shader", source});
  if (!module) return module.error();
  constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;
  // Group 0: binding 0 is the uniform block for both stages, 1 is the light storage buffer, 2-4
  // are float textures and 5 is a filtering sampler. Group 1 holds a depth 2D-array texture and a
  // comparison sampler.
  auto main_layout = cache.bind_group_layout(
      {"point_spot_lights_main_layout",
       {{.binding = 0,
         .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
         .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = kFs, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        {.binding = 2, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 3, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 4, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 5, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!main_layout) return main_layout.error();
  auto shadow_layout = cache.bind_group_layout(
      {"point_spot_lights_shadow_layout",
       {{.binding = 0,
         .visibility = kFs,
         .texture = WGPUTextureSampleType_Depth,
         .view_dimension = WGPUTextureViewDimension_2DArray},
        {.binding = 1, .visibility = kFs, .sampler = WGPUSamplerBindingType_Comparison}}});
  if (!shadow_layout) return shadow_layout.error();
  auto layout = cache.pipeline_layout({"point_spot_lights_pipeline_layout", {main_layout->get(), shadow_layout->get()}});
  if (!layout) return layout.error();

  // One-plus-one blending on colour and alpha adds each draw's output to what the target already
  // holds.
  const gpu::Blend add{.color = {.src = WGPUBlendFactor_One, .dst = WGPUBlendFactor_One},
                       .alpha = {.src = WGPUBlendFactor_One, .dst = WGPUBlendFactor_One}};
  auto deferred = cache.render_pipeline({.label = "point_spot_lights_deferred_pipeline",
                                         .layout = layout->get(),
                                         .vertex_module = module->get(),
                                         .fragment_module = module->get(),
                                         .targets = {{.format = WGPUTextureFormat_RGBA8UnormSrgb, .blend = add}}});
  if (!deferred) return deferred.error();
  const gpu::DepthState depth{.format = WGPUTextureFormat_Depth32Float};
  // Forward vertices are 32 bytes: float3 at offset 0, float3 at 12 and float2 at 24, at locations
  // 0-2.
  auto forward = cache.render_pipeline(
      {.label = "point_spot_lights_forward_pipeline",
       .layout = layout->get(),
       .vertex_module = module->get(),
       .vertex_entry = "vs_forward",
       .vertex_buffers = {{.stride = 32,
                           .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                                          {WGPUVertexFormat_Float32x3, 12, 1},
                                          {WGPUVertexFormat_Float32x2, 24, 2}}}},
       .fragment_module = module->get(),
       .fragment_entry = "fs_forward",
       .targets = {{.format = WGPUTextureFormat_RGBA8UnormSrgb}},
       .depth = depth});
  if (!forward) return forward.error();
  // `vs_shadow` reads the light's view-projection at group 2; groups 0 and 1
  // stay empty.
  auto empty = cache.bind_group_layout({"point_spot_lights_empty_layout", {}});
  if (!empty) return empty.error();
  auto light_view_proj = cache.bind_group_layout(
      {"point_spot_lights_light_view_proj_layout",
       {{.binding = 0, .visibility = WGPUShaderStage_Vertex, .buffer = WGPUBufferBindingType_Uniform}}});
  if (!light_view_proj) return light_view_proj.error();
  auto shadow_pipeline_layout =
      cache.pipeline_layout({"shadow_pipeline_layout", {empty->get(), empty->get(), light_view_proj->get()}});
  if (!shadow_pipeline_layout) return shadow_pipeline_layout.error();
  // The shadow pipeline has no colour target, only Depth32Float. It reads 12-byte positions at
  // location 0.
  auto shadow = cache.render_pipeline(
      {.label = "point_spot_lights_shadow_pipeline",
       .layout = shadow_pipeline_layout->get(),
       .vertex_module = module->get(),
       .vertex_entry = "vs_shadow",
       .vertex_buffers = {{.stride = 12, .attributes = {{WGPUVertexFormat_Float32x3, 0, 0}}}},
       .fragment_module = module->get(),
       .fragment_entry = "fs_shadow",
       .depth = depth});
  if (!shadow) return shadow.error();

  // The buffer starts as a copy of the current uniforms, so max_lights must be set before this
  // line.
  auto ubo = gpu::create_buffer_with_data(device, "point_spot_lights_uniforms", &out.uniforms, sizeof out.uniforms,
                                          WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();
  // A zero capacity still gets one record so the buffer is never empty.
  auto lights = gpu::create_buffer(device, "point_spot_lights_buffer",
                                   uint64_t(std::max(capacity, 1u)) * sizeof(PointSpotLight),
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  if (!lights) return lights.error();
  auto sampler = cache.sampler({.label = "shadow_sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear,
                                .compare = WGPUCompareFunction_LessEqual});
  if (!sampler) return sampler.error();

  // Members are moved in only after every step has succeeded. A failure returns its error and
  // never yields a partly built renderer.
  out.main_layout = std::move(main_layout).value();
  out.shadow_layout = std::move(shadow_layout).value();
  out.deferred_pipeline = std::move(deferred).value();
  out.forward_pipeline = std::move(forward).value();
  out.shadow_pipeline = std::move(shadow).value();
  out.uniform_buffer = std::move(ubo).value();
  out.light_buffer = std::move(lights).value();
  out.shadow_sampler = std::move(sampler).value();
  return out;
}

void PointSpotLightRenderer::render(WGPUQueue queue, WGPURenderPassEncoder pass, const Mat4& view, const Mat4& proj) {
  uniforms.view_matrix = view;
  uniforms.proj_matrix = proj;
  // The uniforms are uploaded even with no lights, so an active count of 0 still reaches the
  // buffer.
  gpu::write_buffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
  const auto& lights = list.lights();
  if (lights.empty()) return;
  // Only the live records are written. Their count is at most the capacity, so the write fits the
  // buffer.
  gpu::write_buffer(queue, light_buffer.get(), 0, lights.data(), lights.size() * sizeof(PointSpotLight));
  // Without both bind groups, the uploads happen but the draw is skipped.
  if (!main_bind_group || !shadow_bind_group) return;
  wgpuRenderPassEncoderSetPipeline(pass, deferred_pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, main_bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderSetBindGroup(pass, 1, shadow_bind_group.get(), 0, nullptr);
  // Three vertices, one instance, and no vertex buffer bound.
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}

}  // namespace mervane::scene
