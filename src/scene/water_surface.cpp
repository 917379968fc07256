/*
 * Handles the water plane of the main pass: parsing its mode name, applying named presets, turning
 * parameters into the uniform block, and building its grid and renderer. `create` makes, in order,
 * the uniform layout, the mask sampler, a 1x1 zero mask and its group, and the program over both
 * layouts. It then builds the pipeline and uploads the grid. `set_mask` swaps in a new mask
 * texture and group only once both exist. `render` draws the grid when it is visible.
 */
#include "scene/water_surface.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"

namespace mervane::scene {

// Names match exactly and are case-sensitive; any other name gives nullopt.
std::optional<WaterSurfaceMode> parse_water_surface_mode(std::string_view name) {
  if (name == "disabled") return WaterSurfaceMode::Disabled;
  if (name == "transparent") return WaterSurfaceMode::Transparent;
  if (name == "reflective") return WaterSurfaceMode::Reflective;
  if (name == "animated") return WaterSurfaceMode::Animated;
  return std::nullopt;
}

// The fourth floats of wave_params and foam_params are rewritten with their own values, so what
// else set them survives; `set_mask` sets foam_params[3]. Foam intensity is 0 when foam is off.
void fill_water_uniforms(const WaterSurfaceParams& p, WaterSurfaceUniforms& u) {
  const auto set = [](float* dst, float a, float b, float c, float d) {
    dst[0] = a, dst[1] = b, dst[2] = c, dst[3] = d;
  };
  translation_y(p.height, u.world_transform);
  // The z of surface_params is 1 only when the mode is not Disabled and the surface is enabled.
  const bool drawn = p.mode != WaterSurfaceMode::Disabled && p.enabled;
  set(u.surface_params, p.size, p.height, drawn ? 1.0f : 0.0f, p.alpha);
  set(u.color_params, p.base_color[0], p.base_color[1], p.base_color[2], p.hue_shift);
  set(u.wave_params, p.amplitude, p.frequency, p.speed, u.wave_params[3]);
  set(u.tint_params, p.tint[0], p.tint[1], p.tint[2], p.tint_strength);
  set(u.lighting_params, p.reflection_strength, p.refraction_strength, p.fresnel_power, p.roughness);
  set(u.animation_params, p.ripple_scale, p.ripple_speed, p.flow[0], p.flow[1]);
  set(u.foam_params, p.foam_width, p.foam ? p.foam_intensity : 0.0f, p.foam_noise_scale, u.foam_params[3]);
  u.debug_params[0] = float(p.debug_mode);
}

// A matched preset resets every field not set below to its default, keeping only mask size, time
// and enabled. An unknown name returns false and leaves `p` as it was.
bool apply_water_preset(WaterSurfaceParams& p, std::string_view name) {
  struct Preset {
    std::string_view name;
    WaterSurfaceMode mode;
    float alpha, base[3], tint[3], strength, amplitude, frequency, speed, reflection;
  };
  static constexpr Preset kPresets[] = {
      {"ocean", WaterSurfaceMode::Animated, 0.8f, {0.05f, 0.2f, 0.4f}, {0.0f, 0.5f, 0.8f}, 0.3f, 0.3f, 1.5f, 1.2f,
       1.0f},
      {"lake", WaterSurfaceMode::Reflective, 0.7f, {0.1f, 0.3f, 0.5f}, {0.2f, 0.6f, 0.4f}, 0.2f, 0.05f, 3.0f, 0.5f,
       0.6f},
      {"river", WaterSurfaceMode::Animated, 0.6f, {0.2f, 0.4f, 0.3f}, {0.3f, 0.5f, 0.3f}, 0.4f, 0.02f, 8.0f, 2.0f,
       0.3f},
  };
  for (const Preset& q : kPresets) {
    if (q.name != name) continue;
    WaterSurfaceParams out;
    out.mask_width = p.mask_width;
    out.mask_height = p.mask_height;
    out.time = p.time;
    out.enabled = p.enabled;
    out.mode = q.mode;
    out.alpha = q.alpha;
    for (int i = 0; i < 3; ++i) out.base_color[i] = q.base[i], out.tint[i] = q.tint[i];
    out.tint_strength = q.strength;
    out.amplitude = q.amplitude;
    out.frequency = q.frequency;
    out.speed = q.speed;
    out.reflection_strength = q.reflection;
    p = out;
    return true;
  }
  return false;
}

WaterGrid build_water_grid() {
  WaterGrid g;
  g.vertices.reserve(33 * 33);
  for (uint32_t r = 0; r <= 32; ++r)
    for (uint32_t c = 0; c <= 32; ++c)
      g.vertices.push_back({{float(c) * 31.25f - 500.0f, 0.0f, float(r) * 31.25f - 500.0f},
                            {float(c) / 32.0f, float(r) / 32.0f},
                            {0.0f, 1.0f, 0.0f}});
  // 32*32 cells with 6 indices each gives 6144.
  g.indices.reserve(6144);
  for (uint32_t i = 0; i < 32; ++i)
    for (uint32_t j = 0; j < 32; ++j) {
      // `v` is the cell's corner in row i and column j; v+1 is the next column and v+33 the next
      // row. For the first cell the triangles are 0,1,33 and 1,34,33.
      const uint32_t v = i * 33 + j;
      g.indices.insert(g.indices.end(), {v, v + 1, v + 33, v + 1, v + 34, v + 33});
    }
  return g;
}

namespace {

constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;
constexpr std::string_view kName = "water_surface";

gpu::Expected<gpu::BindGroup> make_mask_group(WGPUDevice d, const WaterSurfaceRenderer& r, WGPUTextureView view) {
  const WGPUBindGroupEntry e[] = {gpu::view_binding(0, view), gpu::sampler_binding(1, r.mask_sampler.get())};
  return gpu::create_bind_group(d, "water_surface_mask_bind_group", r.mask_layout.get(), e);
}

struct MaskTexture {
  gpu::Texture texture;
  gpu::TextureView view;
};

// R8Unorm is one byte per texel with rows packed at `width` bytes, so `bytes` must hold
// width*height bytes.
gpu::Expected<MaskTexture> make_mask_texture(WGPUDevice d, WGPUQueue q, const uint8_t* bytes, uint32_t width,
                                             uint32_t height) {
  auto t = gpu::create_texture(d, {.label = "water_mask_texture", .width = width, .height = height,
                                   .format = WGPUTextureFormat_R8Unorm,
                                   .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!t) return t.error();
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = t->get();
  dst.aspect = WGPUTextureAspect_All;
  const WGPUTexelCopyBufferLayout layout{.offset = 0, .bytesPerRow = width, .rowsPerImage = height};
  const WGPUExtent3D extent{width, height, 1};
  gpu::write_texture(q, &dst, bytes, size_t(width) * height, &layout, &extent);
  auto v = gpu::create_view(t->get(), "");
  if (!v) return v.error();
  return MaskTexture{std::move(t).value(), std::move(v).value()};
}

}  // namespace

gpu::Expected<WaterSurfaceRenderer> WaterSurfaceRenderer::create(gpu::PipelineCache& cache, WGPUQueue queue,
                                                                 const MainPassVariant& variant) {
  WGPUDevice d = cache.device().get();
  WaterSurfaceRenderer r;
  r.update_uniforms();
  auto layout0 = r.mesh.create_uniforms(cache, kName, sizeof(WaterSurfaceUniforms));
  if (!layout0) return layout0.error();
  auto sampler = cache.sampler({.label = "water_mask_sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear});
  if (!sampler) return sampler.error();
  r.mask_sampler = std::move(sampler).value();
  // A single zero texel gives a valid mask group before any `set_mask`.
  const uint8_t zero = 0;
  auto mask = make_mask_texture(d, queue, &zero, 1, 1);
  if (!mask) return mask.error();
  r.mask_texture = std::move(mask->texture);
  r.mask_view = std::move(mask->view);
  auto layout1 = cache.bind_group_layout({"water_surface_mask_bind_group_layout",
                                          {{.binding = 0, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
                                           {.binding = 1, .visibility = kFs,
                                            .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!layout1) return layout1.error();
  r.mask_layout = std::move(layout1).value();
  auto group1 = make_mask_group(d, r, r.mask_view.get());
  if (!group1) return group1.error();
  r.mask_bind_group = std::move(group1).value();
  // The program needs both layouts, so it is created only after the mask layout.
  if (auto made = r.mesh.create_program(cache, kName, "scene/water_surface.main.wgsl",
                                        {layout0->get(), r.mask_layout.get()});
      !made)
    return made.error();
  auto pipeline = r.build_pipeline(cache, variant);
  if (!pipeline) return pipeline.error();
  r.pipeline = std::move(pipeline).value();

  const WaterGrid grid = build_water_grid();
  // Each index is a uint32, so the byte size is count*4.
  if (auto up = r.mesh.upload(d, kName, grid.vertices, grid.indices.data(), grid.indices.size() * 4); !up)
    return up.error();
  return r;
}

gpu::Expected<gpu::RenderPipeline> WaterSurfaceRenderer::build_pipeline(gpu::PipelineCache& cache,
                                                                        const MainPassVariant& variant) const {
  return mesh.build_pipeline(
      cache, {.label = "water_surface_render_pipeline", .cull = WGPUCullMode_None, .depth_write = false}, variant);
}

void WaterSurfaceRenderer::write_uniforms(WGPUQueue queue) const {
  mesh.write_uniforms(queue, uniforms);
}

// The new texture and group are built first and swapped in only after both succeed, so an error
// keeps the current mask. The uniform change below reaches the GPU only through `write_uniforms`.
gpu::Status WaterSurfaceRenderer::set_mask(WGPUDevice device, WGPUQueue queue, const std::vector<uint8_t>& bytes,
                                           uint32_t width, uint32_t height) {
  auto mask = make_mask_texture(device, queue, bytes.data(), width, height);
  if (!mask) return mask.error();
  auto group = make_mask_group(device, *this, mask->view.get());
  if (!group) return group.error();
  mask_texture = std::move(mask->texture);
  mask_view = std::move(mask->view);
  mask_bind_group = std::move(group).value();
  params.mask_width = width;
  params.mask_height = height;
  uniforms.foam_params[3] = 1.0f;
  return {};
}

void WaterSurfaceRenderer::render(WGPURenderPassEncoder pass) const {
  if (!visible()) return;
  const WGPUBindGroup mask[] = {mask_bind_group.get()};
  // The mask group is passed as an extra group after the mesh's own uniform group;
  // `params.index_count` decides how many indices are drawn.
  mesh.draw(pass, pipeline.get(), WGPUIndexFormat_Uint32, params.index_count, mask);
}

}  // namespace mervane::scene
