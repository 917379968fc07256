// Construction of the terrain renderer: layouts, pipelines, samplers,
// fallback textures, long-lived uniform buffers and the stand-by shadow set.
#include "terrain/renderer/renderer.hpp"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"
#include "lighting/shading_library.hpp"
#include "shaders/assembly.hpp"
#include "shaders/registry.hpp"
#include "terrain/material_set/material_upload.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/height_curve_lut.hpp"
#include "terrain/renderer/shadow_pass.hpp"
#include "terrain/renderer/uniforms.hpp"
#include "util/log.hpp"

namespace mervane::terrain {
namespace {

using gpu::LayoutEntry;
// These are short names for the stage masks in the layout tables below. kVF marks bindings read by
// both the vertex and fragment stages.
constexpr WGPUShaderStage kV = WGPUShaderStage_Vertex;
constexpr WGPUShaderStage kF = WGPUShaderStage_Fragment;
constexpr WGPUShaderStage kVF = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;

// Parameter blocks are read-only storage (gpu/bind_entries.hpp).
LayoutEntry block_entry(uint32_t binding, WGPUShaderStage vis) {
  return {.binding = binding, .visibility = vis, .buffer = WGPUBufferBindingType_ReadOnlyStorage};
}
// The terrain and shading blocks stay uniforms: the software driver reads
// storage as zero in the helper lanes of a partly covered quad, so values
// derived from them get wrong derivatives at triangle edges (and a mesh-camera
// frame took a minute). No branch tests them alone (the camera mode is an
// override constant), so the driver has nothing to specialise on per frame.
LayoutEntry uniform_entry(uint32_t binding, WGPUShaderStage vis) {
  return {.binding = binding, .visibility = vis, .buffer = WGPUBufferBindingType_Uniform};
}
LayoutEntry texture_entry(uint32_t binding, WGPUShaderStage vis, WGPUTextureSampleType type,
                          WGPUTextureViewDimension dim = WGPUTextureViewDimension_2D) {
  // The view dimension defaults to 2D. Array and cube bindings pass it explicitly.
  return {.binding = binding, .visibility = vis, .texture = type, .view_dimension = dim};
}
LayoutEntry sampler_entry(uint32_t binding, WGPUShaderStage vis, WGPUSamplerBindingType type) {
  return {.binding = binding, .visibility = vis, .sampler = type};
}

// Each group below pairs an unfilterable-float texture with a non-filtering sampler and a float
// texture with a filtering one. Changing a texture's sample type means changing its sampler's type
// too.
constexpr auto kFloat = WGPUTextureSampleType_Float;
constexpr auto kUnfilterable = WGPUTextureSampleType_UnfilterableFloat;
constexpr auto kFiltering = WGPUSamplerBindingType_Filtering;
constexpr auto kNonFiltering = WGPUSamplerBindingType_NonFiltering;

// Group 0: 20 entries.
gpu::BindGroupLayoutKey group0_key() {
  // Bindings 0, 1, 2, 5 and 9 are also visible to the vertex stage, and the rest are
  // fragment-only. Bindings 0 and 5 are uniforms and binding 8 is a read-only storage block. The
  // texture and sampler pairs follow the filtering rule above: 1 with 2, 3 with 4, 6 with 7, 9
  // with 10, 11 and 12 with 13, 14 with 15, 16 with 17, and 18 with 19.
  return {"terrain_pbr_pom.bind_group_layout",
          {uniform_entry(0, kVF), texture_entry(1, kVF, kUnfilterable), sampler_entry(2, kVF, kNonFiltering),
           texture_entry(3, kF, kFloat, WGPUTextureViewDimension_2DArray), sampler_entry(4, kF, kFiltering),
           uniform_entry(5, kVF), texture_entry(6, kF, kFloat), sampler_entry(7, kF, kFiltering),
           block_entry(8, kF), texture_entry(9, kVF, kUnfilterable), sampler_entry(10, kF, kNonFiltering),
           texture_entry(11, kF, kUnfilterable), texture_entry(12, kF, kUnfilterable),
           sampler_entry(13, kF, kNonFiltering), texture_entry(14, kF, kFloat), sampler_entry(15, kF, kFiltering),
           texture_entry(16, kF, kUnfilterable), sampler_entry(17, kF, kNonFiltering),
           texture_entry(18, kF, kUnfilterable), sampler_entry(19, kF, kNonFiltering)}};
}

gpu::BindGroupLayoutKey ibl_key() {
  // Both cube textures (0 and 1) share the one filtering sampler at binding 2. Binding 3 is a
  // plain 2D float texture and binding 4 a storage block.
  return {"terrain_pbr_pom.ibl_bind_group_layout",
          {texture_entry(0, kF, kFloat, WGPUTextureViewDimension_Cube),
           texture_entry(1, kF, kFloat, WGPUTextureViewDimension_Cube), sampler_entry(2, kF, kFiltering),
           texture_entry(3, kF, kFloat), block_entry(4, kF)}};
}

gpu::BindGroupLayoutKey shadow_key() {
  // The bind group made in create_noop_shadow_set fills these five bindings in the same order.
  // Binding 0 is a read-only storage buffer for the cascade parameters, 1 a depth 2D-array texture
  // read through the comparison sampler at 2, and 3 a float 2D-array texture read through the
  // filtering sampler at 4.
  return {"terrain_pbr_pom.shadow_bind_group_layout",
          {{.binding = 0, .visibility = kF, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
           texture_entry(1, kF, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2DArray),
           sampler_entry(2, kF, WGPUSamplerBindingType_Comparison),
           texture_entry(3, kF, kFloat, WGPUTextureViewDimension_2DArray), sampler_entry(4, kF, kFiltering)}};
}

// The key carries only a label, so every filter and address mode keeps the SamplerKey default.
gpu::SamplerKey nearest_sampler(const char* label) { return {.label = label}; }

// Labels a failed step: "<label>: <GPU text>".
std::string failed(std::string_view what, const gpu::Error& e) { return std::string(what) + ": " + e.message; }

// This converts a gpu::Expected into the renderer's Result type, so MERVANE_TAKE can wrap GPU
// calls directly.
template <class T>
Result<T, std::string> take(gpu::Expected<T> value, std::string_view what) {
  // The error keeps the GPU message but prefixes it with the step's label.
  if (!value) return failed(what, value.error());
  return std::move(value).value();
}

// This overload takes values that are already a Result and passes them through unchanged. Their
// messages already name the failing step, so the label is ignored.
template <class T>
Result<T, std::string> take(Result<T, std::string> value, std::string_view) {
  return value;
}

// A 1 x 1 texture holding `texel`, kept through its default view.
Result<gpu::TextureView, std::string> one_texel(WGPUDevice device, WGPUQueue queue, const char* label,
                                                WGPUTextureFormat format, const void* texel, uint32_t size) {
  // No width or height is given, so the size comes from the descriptor defaults. Only copy and
  // sampling usages are requested, because the texel is written once and then only read.
  auto tex = gpu::create_texture(device, {.label = label, .format = format,
                                          .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!tex) return failed(label, tex.error());
  // `size` is passed as both the byte count and the bytes per row, because one row holds the whole
  // texel. For example, RGBA8Unorm passes 4, R32Float passes 4 and R8Unorm passes 1.
  if (auto ok = gpu::write_texture_2d(device, queue, tex->get(), texel, size, size, 1, 1); !ok)
    return failed(label, ok.error());
  return take(gpu::create_view(tex->get(), label), label);
}

template <class T>
Result<gpu::Buffer, std::string> block_buffer(WGPUDevice device, const char* label, const T& contents) {
  // The uploaded bytes are exactly sizeof(T) copied from `contents`. T's layout therefore has to
  // match the block the shader declares.
  return take(gpu::create_buffer_with_data(device, label, &contents, sizeof(T),
                                           gpu::kParamBlockUsage),
              label);
}

// These are the parameters of the stand-by shadow set. The light points along -Y, every light
// matrix is the identity, and each cascade gets a far distance of 100000 and a texel size of 1. A
// PCF kernel of 1, map size 1, fixed EVSM exponents and technique 1 complete the set.
CsmUniforms noop_csm_uniforms() {
  CsmUniforms u;
  u.light_direction = {0.0f, -1.0f, 0.0f, 0.0f};
  u.light_view = mat4_identity();
  for (ShadowCascade& c : u.cascades) {
    c.light_projection = mat4_identity();
    c.light_view_proj = mat4_identity();
    c.far_distance = 100000.0f;
    c.texel_size = 1.0f;
  }
  u.pcf_kernel_size = 1;
  u.shadow_map_size = 1.0f;
  u.evsm_positive_exp = 40.0f;
  u.evsm_negative_exp = 5.0f;
  u.depth_clip_factor = 1.0f;
  u.technique = 1;
  return u;
}

// This builds a complete group-3 binding that needs no shadow pass to fill it. The result is a
// parameter buffer, a one-layer depth texture cleared to 1, a comparison sampler, a moment texture
// and a filtering sampler. It reads r.device, r.queue and r.cache, and it needs
// r.shadow_bind_group_layout to exist already. On failure it returns the first step's labelled
// error, and the set made so far is dropped.
Result<NoopShadowSet, std::string> create_noop_shadow_set(TerrainRenderer& r) {
  WGPUDevice device = r.device.get();
  NoopShadowSet s;
  const CsmUniforms csm = noop_csm_uniforms();
  // Only Storage usage is requested, and nothing in this file writes the buffer after creation.
  // Its contents stay the values from noop_csm_uniforms.
  auto buffer = gpu::create_buffer_with_data(device, "terrain.noop_shadow.csm_uniforms", &csm, sizeof(csm),
                                             WGPUBufferUsage_Storage);
  if (!buffer) return failed("terrain.noop_shadow.csm_uniforms", buffer.error());
  s.uniforms = std::move(buffer).value();

  auto depth = gpu::create_texture(device, {.label = "terrain.noop_shadow.maps",
                                            .format = WGPUTextureFormat_Depth32Float,
                                            .usage = WGPUTextureUsage_RenderAttachment |
                                                     WGPUTextureUsage_TextureBinding});
  if (!depth) return failed("terrain.noop_shadow.maps", depth.error());
  s.depth_map = std::move(depth).value();
  // A render attachment needs a single-layer 2D view. This clear-only view differs from the
  // 2D-array view that the layout binds further down.
  auto clear_view = gpu::create_view(s.depth_map.get(), "terrain.noop_shadow.maps.clear_view",
                                     {.dimension = WGPUTextureViewDimension_2D, .mip_count = 1, .layer_count = 1});
  if (!clear_view) return failed("terrain.noop_shadow.maps.clear_view", clear_view.error());

  // Clear the depth layer to 1.0 once, so every read of the set is defined.
  auto encoder = gpu::create_command_encoder(device, "terrain.noop_shadow.clear_encoder");
  if (!encoder) return failed("terrain.noop_shadow.clear_encoder", encoder.error());
  WGPURenderPassDepthStencilAttachment depth_att{};
  depth_att.view = clear_view->get();
  depth_att.depthLoadOp = WGPULoadOp_Clear;
  depth_att.depthStoreOp = WGPUStoreOp_Store;
  depth_att.depthClearValue = 1.0f;
  WGPURenderPassDescriptor pass_desc{};
  pass_desc.label = gpu::sv("terrain.noop_shadow.depth_clear");
  pass_desc.depthStencilAttachment = &depth_att;
  // The pass records no draws. The Clear load op with a clear value of 1.0 does all the work when
  // it is submitted.
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder->get(), &pass_desc));
  wgpuRenderPassEncoderEnd(pass.get());
  // The pass handle is dropped before the command encoder is moved into submit.
  pass = {};
  // submit takes ownership of the encoder. From here on the depth layer holds 1.0.
  if (auto ok = gpu::submit(device, r.queue.get(), std::move(encoder).value()); !ok)
    return failed("terrain.noop_shadow.depth_clear", ok.error());

  // This is the view that is actually bound. It is a one-layer 2D array, as binding 1 of the
  // shadow layout requires.
  auto array_view = gpu::create_view(s.depth_map.get(), "terrain.noop_shadow.maps.view",
                                     {.dimension = WGPUTextureViewDimension_2DArray, .mip_count = 1,
                                      .layer_count = 1});
  if (!array_view) return failed("terrain.noop_shadow.maps.view", array_view.error());
  s.depth_view = std::move(array_view).value();
  auto compare = r.cache->sampler({.label = "terrain.noop_shadow.sampler",
                                   .mag_filter = WGPUFilterMode_Linear,
                                   .min_filter = WGPUFilterMode_Linear,
                                   .compare = WGPUCompareFunction_LessEqual});
  if (!compare) return failed("terrain.noop_shadow.sampler", compare.error());
  s.compare_sampler = std::move(compare).value();
  // The moment texture only gets sampling usage and nothing writes it. Its texels are the zero
  // contents WebGPU gives a new texture.
  auto moments = gpu::create_texture(device, {.label = "terrain.noop_shadow.moments",
                                              .format = WGPUTextureFormat_RGBA16Float,
                                              .usage = WGPUTextureUsage_TextureBinding});
  if (!moments) return failed("terrain.noop_shadow.moments", moments.error());
  s.moment_map = std::move(moments).value();
  auto moment_view = gpu::create_view(s.moment_map.get(), "terrain.noop_shadow.moments.view",
                                      {.dimension = WGPUTextureViewDimension_2DArray, .mip_count = 1,
                                       .layer_count = 1});
  if (!moment_view) return failed("terrain.noop_shadow.moments.view", moment_view.error());
  s.moment_view = std::move(moment_view).value();
  auto moment_sampler = r.cache->sampler({.label = "terrain.noop_shadow.moment_sampler",
                                          .mag_filter = WGPUFilterMode_Linear,
                                          .min_filter = WGPUFilterMode_Linear});
  if (!moment_sampler) return failed("terrain.noop_shadow.moment_sampler", moment_sampler.error());
  s.moment_sampler = std::move(moment_sampler).value();

  // These entries are in binding order 0 to 4, matching shadow_key.
  const WGPUBindGroupEntry entries[] = {
      gpu::buffer_binding(0, s.uniforms.get()), gpu::view_binding(1, s.depth_view.get()),
      gpu::sampler_binding(2, s.compare_sampler.get()), gpu::view_binding(3, s.moment_view.get()),
      gpu::sampler_binding(4, s.moment_sampler.get())};
  auto group = gpu::create_bind_group(device, "terrain.noop_shadow.bind_group", r.shadow_bind_group_layout.get(),
                                      entries);
  if (!group) return failed("terrain.noop_shadow.bind_group", group.error());
  s.bind_group = std::move(group).value();
  return s;
}

// This fills every long-lived member of `r` and stops at the first failure, returning its message
// with `r` partly filled. The order matters. The light buffer and the shadow, fog,
// water-reflection and material-layer layouts must exist before the noop shadow set and the first
// terrain pipeline are made.
Result<void, std::string> build(TerrainRenderer& r) {
  gpu::PipelineCache& cache = *r.cache;
  WGPUDevice device = r.device.get();
  WGPUQueue queue = r.queue.get();

// The macro evaluates `expr` once, wraps it with take, and returns the error from build on
// failure; otherwise it moves the value into `field`. The do/while(0) makes it one statement,
// which the unbraced `if` just below relies on.
#define MERVANE_TAKE(field, expr, what)   \
  do {                                    \
    auto v_ = take((expr), (what));       \
    if (!v_) return v_.error();           \
    (field) = std::move(v_).value();      \
  } while (0)

  MERVANE_TAKE(r.bind_group_layout, cache.bind_group_layout(group0_key()), "terrain_pbr_pom.bind_group_layout");
  MERVANE_TAKE(r.ibl_bind_group_layout, cache.bind_group_layout(ibl_key()),
               "terrain_pbr_pom.ibl_bind_group_layout");
  MERVANE_TAKE(r.blit_bind_group_layout,
               cache.bind_group_layout({"terrain_pbr_pom.blit_bind_group_layout",
                                        {texture_entry(0, kF, kFloat), sampler_entry(1, kF, kFiltering)}}),
               "terrain_pbr_pom.blit_bind_group_layout");
  // Only a CPU adapter gets the isotropic material sampler. On any other adapter that member keeps
  // its default value.
  if (gpu::adapter_facts(r.adapter.get()).type == WGPUAdapterType_CPU)
    MERVANE_TAKE(r.isotropic_material_sampler, cache.sampler(render::material_sampler_key(true)),
                 "terrain.materials.albedo.isotropic_sampler");
  MERVANE_TAKE(r.sampler_nearest, cache.sampler(nearest_sampler("terrain.sampler.nearest")),
               "terrain.sampler.nearest");
  MERVANE_TAKE(r.height_curve_lut_sampler, cache.sampler(nearest_sampler("terrain.height_curve.lut_sampler")),
               "terrain.height_curve.lut_sampler");

  // This is the identity curve: 256 evenly spaced values from 0 to 1. Entry 0 is 0, entry 128 is
  // 128/255 ≈ 0.502 and entry 255 is 1, so every height maps to itself until another curve is
  // uploaded.
  std::vector<float> identity(256);
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<float>(i) / 255.0f;
  auto lut = create_height_curve_lut(device, queue, identity);
  if (!lut) return lut.error();
  r.height_curve_lut_texture = std::move(lut->texture);
  r.height_curve_lut_view = std::move(lut->view);

  // The water-mask fallback is a single R8 texel of 0, one byte.
  const uint8_t no_water = 0;
  MERVANE_TAKE(r.water_mask_fallback_view,
               one_texel(device, queue, "terrain.water_mask_fallback", WGPUTextureFormat_R8Unorm, &no_water, 1),
               "terrain.water_mask_fallback");
  // The detail-normal fallback is one RGBA8 texel (4 bytes) with bytes 128, 128, 255, 255.
  const uint8_t flat_normal[4] = {128, 128, 255, 255};
  MERVANE_TAKE(r.detail_normal_fallback_view,
               one_texel(device, queue, "terrain.detail_normal_fallback", WGPUTextureFormat_RGBA8Unorm, flat_normal,
                         4),
               "terrain.detail_normal_fallback");
  MERVANE_TAKE(r.detail_normal_sampler,
               cache.sampler({.label = "terrain.detail_normal.sampler",
                              .mag_filter = WGPUFilterMode_Linear,
                              .min_filter = WGPUFilterMode_Linear,
                              .mipmap_filter = WGPUMipmapFilterMode_Linear}),
               "terrain.detail_normal.sampler");
  MERVANE_TAKE(r.ao_debug_sampler, cache.sampler(nearest_sampler("terrain.ao_debug.sampler")),
               "terrain.ao_debug.sampler");
  // The same 1.0f value, 4 bytes as R32Float, seeds three fallbacks: height AO, sun visibility and
  // the AO debug view.
  const float one = 1.0f;
  MERVANE_TAKE(r.height_ao_fallback_view,
               one_texel(device, queue, "terrain.height_ao_fallback", WGPUTextureFormat_R32Float, &one, 4),
               "terrain.height_ao_fallback");
  MERVANE_TAKE(r.height_ao_sampler, cache.sampler(nearest_sampler("terrain.height_ao.sampler")),
               "terrain.height_ao.sampler");
  MERVANE_TAKE(r.sun_vis_fallback_view,
               one_texel(device, queue, "terrain.sun_vis_fallback", WGPUTextureFormat_R32Float, &one, 4),
               "terrain.sun_vis_fallback");
  MERVANE_TAKE(r.sun_vis_sampler, cache.sampler(nearest_sampler("terrain.sun_vis.sampler")),
               "terrain.sun_vis.sampler");
  MERVANE_TAKE(r.ao_debug_fallback_view,
               one_texel(device, queue, "terrain.ao_debug_fallback", WGPUTextureFormat_R32Float, &one, 4),
               "terrain.ao_debug_fallback");

  // The light buffer comes from the shared cache and is held through a shared_ptr to
  // LockedLightBuffer. Its bind group layout becomes group 1 of the terrain pipeline layout.
  auto lb = lighting::create_light_buffer(cache);
  if (!lb) return failed("Light Buffer", lb.error());
  r.light_buffer = std::make_shared<LockedLightBuffer>();
  r.light_buffer->buffer = std::move(lb).value();

  MERVANE_TAKE(r.shadow_bind_group_layout, cache.bind_group_layout(shadow_key()),
               "terrain_pbr_pom.shadow_bind_group_layout");
  MERVANE_TAKE(r.fog_bind_group_layout,
               cache.bind_group_layout({"terrain_pbr_pom.fog_bind_group_layout", {block_entry(0, kF)}}),
               "terrain_pbr_pom.fog_bind_group_layout");
  // The fog block starts as a default-constructed FogUniforms.
  MERVANE_TAKE(r.fog_uniform_buffer, block_buffer(device, "terrain.fog.uniform_buffer", FogUniforms{}),
               "terrain.fog.uniform_buffer");
  MERVANE_TAKE(r.water_reflection_bind_group_layout,
               cache.bind_group_layout({"terrain_pbr_pom.water_reflection_bind_group_layout",
                                        {block_entry(0, kF), texture_entry(1, kF, kFloat),
                                         sampler_entry(2, kF, kFiltering)}}),
               "terrain_pbr_pom.water_reflection_bind_group_layout");
  MERVANE_TAKE(r.water_reflection_uniform_buffer,
               block_buffer(device, "terrain.water_reflection.uniform_buffer",
                              initial_water_reflection_uniforms()),
               "terrain.water_reflection.uniform_buffer");
  // The water reflection gets its own fixed 512 x 512 colour and depth targets. The colour target
  // is both rendered to and sampled.
  MERVANE_TAKE(r.water_reflection_texture,
               gpu::create_texture(device, {.label = "terrain.water_reflection.texture", .width = 512,
                                            .height = 512, .format = WGPUTextureFormat_RGBA8Unorm,
                                            .usage = WGPUTextureUsage_RenderAttachment |
                                                     WGPUTextureUsage_TextureBinding}),
               "terrain.water_reflection.texture");
  // The view is created with an empty label. A failure is still reported under the texture's name.
  MERVANE_TAKE(r.water_reflection_view, gpu::create_view(r.water_reflection_texture.get(), ""),
               "terrain.water_reflection.texture");
  MERVANE_TAKE(r.water_reflection_depth_texture,
               gpu::create_texture(device, {.label = "terrain.water_reflection.depth", .width = 512, .height = 512,
                                            .format = WGPUTextureFormat_Depth32Float,
                                            .usage = WGPUTextureUsage_RenderAttachment}),
               "terrain.water_reflection.depth");
  MERVANE_TAKE(r.water_reflection_depth_view, gpu::create_view(r.water_reflection_depth_texture.get(), ""),
               "terrain.water_reflection.depth");
  MERVANE_TAKE(r.water_reflection_sampler,
               cache.sampler({.label = "terrain.water_reflection.sampler",
                              .mag_filter = WGPUFilterMode_Linear,
                              .min_filter = WGPUFilterMode_Linear}),
               "terrain.water_reflection.sampler");
  // The reflection fallback is a transparent black RGBA8 texel, 4 bytes of zero.
  const uint8_t clear_texel[4] = {0, 0, 0, 0};
  MERVANE_TAKE(r.water_reflection_fallback_view,
               one_texel(device, queue, "terrain.water_reflection.fallback", WGPUTextureFormat_RGBA8Unorm,
                         clear_texel, 4),
               "terrain.water_reflection.fallback");
  MERVANE_TAKE(r.material_layer_bind_group_layout,
               cache.bind_group_layout({"terrain_pbr_pom.material_layer_bind_group_layout", {block_entry(0, kF)}}),
               "terrain_pbr_pom.material_layer_bind_group_layout");
  MERVANE_TAKE(r.material_layer_uniform_buffer,
               block_buffer(device, "terrain.material_layer.uniform_buffer", initial_material_layer_uniforms()),
               "terrain.material_layer.uniform_buffer");

  // This is the generic pipeline: the renderer's colour format, one sample, no AOV targets, and
  // the default pass and switches. The call also creates and stores the shared shader module and
  // pipeline layout, so all seven group layouts must already exist at this point.
  MERVANE_TAKE(r.pipeline, create_terrain_pbr_pom_pipeline(r, r.color_format, 1, false),
               "terrain_pbr_pom.pipeline");

  // Render-scale blit.
  auto blit_module = cache.shader_module({"terrain.blit.shader", std::string(shaders::source("terrain/blit.resample.wgsl"))});
  if (!blit_module) return failed("terrain.blit.shader", blit_module.error());
  auto blit_layout =
      cache.pipeline_layout({"terrain.blit.pipeline_layout", {r.blit_bind_group_layout.get()}});
  if (!blit_layout) return failed("terrain.blit.pipeline_layout", blit_layout.error());
  MERVANE_TAKE(r.blit_pipeline,
               cache.render_pipeline({.label = "terrain.blit.pipeline",
                                      .layout = blit_layout->get(),
                                      .vertex_module = blit_module->get(),
                                      .fragment_module = blit_module->get(),
                                      .targets = {{.format = r.color_format}}}),
               "terrain.blit.pipeline");

  // Accumulation (built, not dispatched by the frame).
  MERVANE_TAKE(r.accumulation_bind_group_layout,
               cache.bind_group_layout(
                   {"terrain.accumulation.bind_group_layout",
                    {block_entry(0, WGPUShaderStage_Compute),
                     texture_entry(1, WGPUShaderStage_Compute, kUnfilterable),
                     {.binding = 2, .visibility = WGPUShaderStage_Compute,
                      .storage_access = WGPUStorageTextureAccess_WriteOnly,
                      .storage_format = WGPUTextureFormat_RGBA32Float}}}),
               "terrain.accumulation.bind_group_layout");
  // The accumulation module is loaded from its raw source. The height passes below go through
  // shaders::assemble instead.
  auto acc_module = cache.shader_module(
      {"terrain.accumulation.shader", std::string(shaders::source("terrain/accumulation.compute.wgsl"))});
  if (!acc_module) return failed("terrain.accumulation.shader", acc_module.error());
  auto acc_layout = cache.pipeline_layout(
      {"terrain.accumulation.pipeline_layout", {r.accumulation_bind_group_layout.get()}});
  if (!acc_layout) return failed("terrain.accumulation.pipeline_layout", acc_layout.error());
  MERVANE_TAKE(r.accumulation_pipeline,
               cache.compute_pipeline({.label = "terrain.accumulation.pipeline",
                                       .layout = acc_layout->get(),
                                       .module = acc_module->get(),
                                       .entry = "accumulate"}),
               "terrain.accumulation.pipeline");
  // The accumulation parameter buffer is 16 bytes and starts uninitialised by this code.
  MERVANE_TAKE(r.accumulation_params_buffer,
               gpu::create_buffer(device, "terrain.accumulation.params", 16,
                                  gpu::kParamBlockUsage),
               "terrain.accumulation.params");

  // This must come after the shadow layout above, because the stand-by bind group is created
  // against it.
  auto noop = create_noop_shadow_set(r);
  if (!noop) return noop.error();
  r.noop_shadow = std::move(noop).value();

  // Cascaded shadow resources (the shadow passes fill them).
  shadows::CsmConfig config;
  // A nonzero debug mode from the environment is logged once here and then passed on in the CSM
  // configuration.
  config.debug_mode = shadows::shadow_debug_mode_from_env();
  if (config.debug_mode != 0)
    log::info("terrain.shadow", "Shadow debug mode enabled: ", config.debug_mode, " (MERVANE_TERRAIN_SHADOW_DEBUG)");
  // The cascade resources are made from the cache. An error here already carries its own text, so
  // it is returned as it stands.
  auto csm = shadows::create_csm_resources(cache, config);
  if (!csm) return csm.error();
  r.csm = std::move(csm).value();

  // Height-field ambient occlusion and sun visibility.
  struct HeightPassSpec {
    HeightPassPipeline* pass;
    const char* prefix;
    const char* shader_label;
    const char* shader;
    std::vector<float> initial;
  };
  // The two height passes share one shape and differ only in names, shader and initial parameters.
  // The uniform buffer is sized from the float count: 12 floats (48 bytes) for AO and 16 floats
  // (64 bytes) for sun visibility.
  const HeightPassSpec height_passes[] = {
      {&r.height_ao_pass, "height_ao", "heightfield_ao.wgsl", "terrain/heightfield_ao.compute.wgsl",
       {6, 16, 200, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
      {&r.sun_vis_pass, "sun_vis", "heightfield_sun_vis.wgsl", "terrain/heightfield_sun_vis.compute.wgsl",
       {4, 24, 400, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 0.01f}}};
  // Each pass gets the same four-binding layout, with the R32Float result written through a
  // write-only storage texture at binding 3. It also gets an assembled shader whose entry point is
  // "main", a single-group pipeline layout, and its uniform buffer. The first failing step ends
  // build.
  for (const HeightPassSpec& spec : height_passes) {
    const std::string prefix = spec.prefix;
    constexpr WGPUShaderStage kC = WGPUShaderStage_Compute;
    MERVANE_TAKE(spec.pass->layout,
                 cache.bind_group_layout({prefix + ".bind_group_layout",
                                          {block_entry(0, kC), texture_entry(1, kC, kUnfilterable),
                                           sampler_entry(2, kC, kNonFiltering),
                                           {.binding = 3, .visibility = kC,
                                            .storage_access = WGPUStorageTextureAccess_WriteOnly,
                                            .storage_format = WGPUTextureFormat_R32Float}}}),
                 (prefix + ".bind_group_layout").c_str());
    auto module = cache.shader_module({spec.shader_label, shaders::assemble(spec.shader)});
    if (!module) return failed(spec.shader_label, module.error());
    auto layout = cache.pipeline_layout({prefix + ".pipeline_layout", {spec.pass->layout.get()}});
    if (!layout) return failed((prefix + ".pipeline_layout").c_str(), layout.error());
    MERVANE_TAKE(spec.pass->pipeline,
                 cache.compute_pipeline({.label = prefix + ".compute_pipeline",
                                         .layout = layout->get(),
                                         .module = module->get(),
                                         .entry = "main"}),
                 (prefix + ".compute_pipeline").c_str());
    // The buffer's bytes are exactly the spec's float list, count × 4.
    MERVANE_TAKE(spec.pass->uniforms,
                 gpu::create_buffer_with_data(device, prefix + ".uniform_buffer", spec.initial.data(),
                                              spec.initial.size() * sizeof(float),
                                              gpu::kParamBlockUsage),
                 (prefix + ".uniform_buffer").c_str());
  }

  // Light-space depth of the height field.
  MERVANE_TAKE(r.shadow_depth_bind_group_layout,
               cache.bind_group_layout({"terrain.shadow_depth.bind_group_layout",
                                        {{.binding = 0, .visibility = kV,
                                          .buffer = WGPUBufferBindingType_ReadOnlyStorage, .min_binding_size = 112},
                                         texture_entry(1, kV, kUnfilterable), sampler_entry(2, kV, kNonFiltering)}}),
               "terrain.shadow_depth.bind_group_layout");
  // The shadow-depth pipeline uses "vs_shadow" and "fs_shadow" from one assembled module. It has
  // no colour targets, only a Depth32Float depth state.
  auto depth_module = cache.shader_module(
      {"terrain.shadow_depth.shader", shaders::assemble("terrain/shadow_depth.main.wgsl")});
  if (!depth_module) return failed("terrain.shadow_depth.shader", depth_module.error());
  auto depth_layout = cache.pipeline_layout(
      {"terrain.shadow_depth.pipeline_layout", {r.shadow_depth_bind_group_layout.get()}});
  if (!depth_layout) return failed("terrain.shadow_depth.pipeline_layout", depth_layout.error());
  // Back faces are culled, and a constant bias of 2 plus a slope scale of 2.0 push the stored
  // light-space depth slightly back. This keeps surfaces from shadowing themselves when the depth
  // map is compared against them.
  MERVANE_TAKE(r.shadow_depth_pipeline,
               cache.render_pipeline({.label = "terrain.shadow_depth.pipeline",
                                      .layout = depth_layout->get(),
                                      .vertex_module = depth_module->get(),
                                      .vertex_entry = "vs_shadow",
                                      .fragment_module = depth_module->get(),
                                      .fragment_entry = "fs_shadow",
                                      .cull_mode = WGPUCullMode_Back,
                                      .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float,
                                                               .depth_bias = 2,
                                                               .depth_bias_slope_scale = 2.0f}}),
               "terrain.shadow_depth.pipeline");
  // Both buffers are sized from their C++ structs. Unlike the stand-by buffer, the CSM storage
  // buffer has CopyDst so it can be rewritten.
  MERVANE_TAKE(r.shadow_pass_uniforms,
               gpu::create_buffer(device, "terrain.shadow.cascade_0.uniforms", sizeof(ShadowPassUniforms),
                                  gpu::kParamBlockUsage),
               "terrain.shadow.cascade_0.uniforms");
  MERVANE_TAKE(r.shadow_csm_storage,
               gpu::create_buffer(device, "terrain.shadow.csm_uniforms", sizeof(CsmUniforms),
                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst),
               "terrain.shadow.csm_uniforms");

  // Groups 4 and 6 name long-lived buffers only: made once.
  const WGPUBindGroupEntry fog_entries[] = {gpu::buffer_binding(0, r.fog_uniform_buffer.get())};
  // These two groups point only at buffers created once above. That is why they can be built here
  // and reused for every draw.
  MERVANE_TAKE(r.fog_bind_group,
               gpu::create_bind_group(device, "terrain.fog.bind_group", r.fog_bind_group_layout.get(), fog_entries),
               "terrain.fog.bind_group");
  const WGPUBindGroupEntry layer_entries[] = {gpu::buffer_binding(0, r.material_layer_uniform_buffer.get())};
  MERVANE_TAKE(r.material_layer_bind_group,
               gpu::create_bind_group(device, "terrain.material_layer.bind_group",
                                      r.material_layer_bind_group_layout.get(), layer_entries),
               "terrain.material_layer.bind_group");
#undef MERVANE_TAKE
  return {};
}

// The override constants of the switches that differ from their defaults,
// so that the generic pipeline has one cache key.
std::vector<gpu::OverrideConstant> override_constants(const ShaderSwitches& s) {
  // A default-constructed ShaderSwitches is the reference. A switch equal to its default adds no
  // constant, so all-default switches give an empty list and a single cache key. For example,
  // changing only camera_mode yields one entry, {"CAMERA_MODE", camera_mode}.
  const ShaderSwitches generic;
  std::vector<gpu::OverrideConstant> out;
  if (s.debug_mode != generic.debug_mode) out.push_back({"DEBUG_MODE", double(s.debug_mode)});
  if (s.camera_mode != generic.camera_mode) out.push_back({"CAMERA_MODE", double(s.camera_mode)});
  if (s.shadow_technique != generic.shadow_technique)
    out.push_back({"SHADOW_TECHNIQUE", double(s.shadow_technique)});
  // Boolean switches are listed as pointers to members, so one loop can compare them and emit 1.0
  // or 0.0.
  const std::pair<const char*, bool ShaderSwitches::*> flags[] = {
      {"SHADOWS_ENABLED", &ShaderSwitches::shadows},
      {"SURFACE_LAYERS_ENABLED", &ShaderSwitches::surface_layers},
      {"MICRO_DETAIL_ENABLED", &ShaderSwitches::micro_detail},
      {"HEIGHT_CURVE_ENABLED", &ShaderSwitches::height_curve},
      {"TRIPLANAR_SIDES", &ShaderSwitches::triplanar_sides}};
  for (const auto& [name, flag] : flags)
    if (s.*flag != generic.*flag) out.push_back({name, s.*flag ? 1.0 : 0.0});
  return out;
}

}  // namespace

// This builds or fetches one terrain pipeline variant. The shader module and pipeline layout are
// created on the first call, stored in `r` and reused afterwards. The variant then depends on the
// pass kind, the sample count, the AOV targets and the non-default switches passed as override
// constants.
gpu::Expected<gpu::RenderPipeline> create_terrain_pbr_pom_pipeline(TerrainRenderer& r, WGPUTextureFormat format,
                                                                   uint32_t sample_count, bool aov,
                                                                   TerrainPass pass, const ShaderSwitches& switches) {
  gpu::PipelineCache& cache = *r.cache;
  if (!r.pbr_module) {
    // The CSM parameter chunk is prepended to the main terrain source, joined by a newline, before
    // the shading library assembles the program.
    auto module = cache.shader_module(
        {"terrain_pbr_pom.shader",
         lighting::assemble_shading_program(std::string(shaders::source("shadows/csm_uniforms.chunk.wgsl")) + "\n" +
                                            std::string(shaders::source("terrain/pbr_pom.main.wgsl")))});
    if (!module) return module.error();
    r.pbr_module = std::move(module).value();
  }
  if (!r.pbr_layout) {
    // Groups are in slot order 0 to 6. This order must match the TerrainGroups array that
    // set_terrain_groups binds index by index.
    auto layout = cache.pipeline_layout(
        {"terrain_pbr_pom.pipeline_layout",
         {r.bind_group_layout.get(), r.light_buffer->buffer.bind_group_layout.get(), r.ibl_bind_group_layout.get(),
          r.shadow_bind_group_layout.get(), r.fog_bind_group_layout.get(),
          r.water_reflection_bind_group_layout.get(), r.material_layer_bind_group_layout.get()}});
    if (!layout) return layout.error();
    r.pbr_layout = std::move(layout).value();
  }
  // WATER_CLIP is always the first constant. It is 1 only for the water-reflection pass, so the
  // reflection and main variants get different keys.
  std::vector<gpu::OverrideConstant> constants{{"WATER_CLIP", pass == TerrainPass::WaterReflection ? 1.0 : 0.0}};
  for (gpu::OverrideConstant& c : override_constants(switches)) constants.push_back(std::move(c));
  // Both pre-passes write depth with compare Less and have no colour targets. The depth pre-pass
  // gets no fragment module, and the clip pre-pass runs "fs_clip".
  if (pass == TerrainPass::DepthPrepass || pass == TerrainPass::ClipPrepass)
    return cache.render_pipeline({.label = pass == TerrainPass::ClipPrepass ? "terrain_pbr_pom.clip_prepass_pipeline"
                                                                          : "terrain_pbr_pom.depth_prepass_pipeline",
                                  .layout = r.pbr_layout.get(),
                                  .vertex_module = r.pbr_module.get(),
                                  .fragment_module = pass == TerrainPass::ClipPrepass ? r.pbr_module.get() : nullptr,
                                  .fragment_entry = pass == TerrainPass::ClipPrepass ? "fs_clip" : "fs_main",
                                  .constants = std::move(constants),
                                  .topology = WGPUPrimitiveTopology_TriangleStrip,
                                  .depth = gpu::DepthState{.format = kTerrainDepthFormat,
                                                           .depth_write = true,
                                                           .compare = WGPUCompareFunction_Less},
                                  .sample_count = sample_count});
  // The colour target is always first. With AOVs there are four targets: the main format plus
  // three kTerrainAovFormat targets.
  std::vector<gpu::ColorTarget> targets{{.format = format}};
  if (aov)
    for (int i = 0; i < 3; ++i) targets.push_back({.format = kTerrainAovFormat});
  // Only the DepthEqual variant gets a depth state, with compare Equal and no writes, for use
  // after a depth pre-pass. Other colour variants are made without one.
  std::optional<gpu::DepthState> depth;
  if (pass == TerrainPass::DepthEqual)
    depth = gpu::DepthState{
        .format = kTerrainDepthFormat, .depth_write = false, .compare = WGPUCompareFunction_Equal};
  return cache.render_pipeline({.label = aov ? "terrain_pbr_pom.aov_pipeline" : "terrain_pbr_pom.pipeline",
                                .layout = r.pbr_layout.get(),
                                .vertex_module = r.pbr_module.get(),
                                .fragment_module = r.pbr_module.get(),
                                .targets = std::move(targets),
                                .constants = std::move(constants),
                                .topology = WGPUPrimitiveTopology_TriangleStrip,
                                .depth = depth,
                                .sample_count = sample_count});
}

// The renderer stores a raw pointer to `cache` and keeps using it, so the cache has to outlive the
// renderer. The device handle is cloned from the cache, while the queue and adapter are moved in.
Result<std::unique_ptr<TerrainRenderer>, std::string> create_terrain_renderer(gpu::PipelineCache& cache,
                                                                               gpu::Queue queue,
                                                                               gpu::Adapter adapter) {
  auto r = std::make_unique<TerrainRenderer>();
  r->device = cache.device().clone();
  r->queue = std::move(queue);
  r->adapter = std::move(adapter);
  r->cache = &cache;
  // If build fails, only the message is returned and the partly built renderer is destroyed here.
  if (auto ok = build(*r); !ok) return ok.error();
  return r;
}

namespace {

// This writes each supported feature code in hex, separated by commas. For example, codes 1 and 2
// give "Features([0x1, 0x2])".
std::string feature_text(WGPUDevice device) {
  WGPUSupportedFeatures features{};
  wgpuDeviceGetFeatures(device, &features);
  // The feature codes of webgpu.h / wgpu.h in hexadecimal: "Features([])" when none.
  std::string out = "Features([";
  // 16 bytes is enough for the widest entry: ", 0x" plus eight hex digits plus the terminator is
  // 13.
  char code[16];
  for (size_t i = 0; i < features.featureCount; ++i) {
    std::snprintf(code, sizeof code, "%s0x%x", i ? ", " : "", static_cast<unsigned>(features.features[i]));
    out += code;
  }
  out += "])";
  // This releases the feature array that wgpuDeviceGetFeatures filled in.
  wgpuSupportedFeaturesFreeMembers(features);
  return out;
}

}  // namespace

std::string renderer_info(const TerrainRenderer& r) {
  return "TerrainRenderer(backend=wgpu, device=" + feature_text(r.device.get()) + ")";
}

// This holds the same feature text as renderer_info, only with a shorter wrapper.
std::string renderer_repr(const TerrainRenderer& r) {
  return "TerrainRenderer(features=" + feature_text(r.device.get()) + ")";
}

}  // namespace mervane::terrain
