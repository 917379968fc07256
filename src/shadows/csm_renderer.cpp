/*
 * Builds the GPU objects of one cascaded shadow map set and the starting contents of its uniform
 * mirror. create_csm_resources copies the config and fills the mirror from initial_csm_uniforms.
 * It then creates each object in turn and returns the message of the first failure at once. The
 * moment array is made only when the config enables EVSM.
 */
#include "shadows/csm_renderer.hpp"

#include "gpu/resources.hpp"

namespace mervane::shadows {

// These values are fixed and not taken from any CsmConfig: cascade_count is 3 here while CsmConfig
// defaults to 4, and the biases differ too.
CsmUniforms initial_csm_uniforms() {
  CsmUniforms u;
  u.light_direction = {0.0f, -1.0f, 0.0f, 0.0f};
  u.light_view = mat4_identity();
  // All four slots get identity matrices, including those past cascade_count.
  for (ShadowCascade& c : u.cascades) {
    c.light_projection = mat4_identity();
    c.light_view_proj = mat4_identity();
    c.far_distance = 100.0f;
    c.texel_size = 0.1f;
  }
  u.cascade_count = 3;
  u.pcf_kernel_size = 3;
  u.depth_bias = 0.005f;
  u.slope_bias = 0.01f;
  u.shadow_map_size = 2048.0f;
  u.evsm_positive_exp = 40.0f;
  u.evsm_negative_exp = 5.0f;
  u.peter_panning_offset = 0.001f;
  u.depth_clip_factor = 1.0f;
  // Stored as the enum's integer value because the shared record holds a uint32_t.
  u.technique = static_cast<uint32_t>(ShadowTechnique::PCF);
  u.technique_params = {0.0f, 0.0f, 0.0005f, 1.0f};
  u.cascade_blend_range = 0.1f;
  return u;
}

Result<CsmRenderer, std::string> create_csm_resources(gpu::PipelineCache& cache, const CsmConfig& config) {
  WGPUDevice device = cache.device().get();
  // Converts a GPU error into its message, the error type of the Result.
  auto fail = [](const gpu::Error& e) { return e.message; };
  CsmRenderer r;
  r.config = config;
  r.uniforms = initial_csm_uniforms();
  auto buffer = gpu::create_buffer(device, "csm_uniforms", sizeof(CsmUniforms),
                                   WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!buffer) return fail(buffer.error());
  r.uniform_buffer = std::move(buffer).value();
  // The config is used as given. Width and height are both shadow_map_size, with one layer per
  // cascade: the defaults give a 2048x2048x4 Depth32Float array.
  const uint32_t size = config.shadow_map_size, layers = config.cascade_count;
  auto maps = gpu::create_texture(device, {.label = "csm_shadow_maps", .width = size, .height = size,
                                           .depth_or_layers = layers, .format = WGPUTextureFormat_Depth32Float,
                                           .usage = WGPUTextureUsage_TextureBinding |
                                                    WGPUTextureUsage_RenderAttachment |
                                                    WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst});
  if (!maps) return fail(maps.error());
  r.shadow_maps = std::move(maps).value();
  // One single-layer 2D view per cascade, view i on layer i, so each cascade can be its own render
  // target.
  for (uint32_t i = 0; i < layers; ++i) {
    auto view = gpu::create_view(r.shadow_maps.get(), "csm_shadow_map_view_" + std::to_string(i),
                                 {.dimension = WGPUTextureViewDimension_2D, .mip_count = 1, .base_layer = i,
                                  .layer_count = 1});
    if (!view) return fail(view.error());
    r.cascade_views.push_back(std::move(view).value());
  }
  // A comparison sampler, LessEqual with linear filtering, so shadow lookups compare against the
  // stored depth and filter the results.
  auto sampler = cache.sampler({.label = "csm_shadow_sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear,
                                .compare = WGPUCompareFunction_LessEqual});
  if (!sampler) return fail(sampler.error());
  r.shadow_sampler = std::move(sampler).value();
  // The moment array matches the depth array's size and layer count. It needs storage binding for
  // the compute pass to write it. When EVSM is off, moment_maps stays null, and record_csm_moments
  // checks for that to skip the pass.
  if (config.enable_evsm) {
    auto moments = gpu::create_texture(device, {.label = "csm_evsm_maps", .width = size, .height = size,
                                                .depth_or_layers = layers, .format = WGPUTextureFormat_RGBA16Float,
                                                .usage = WGPUTextureUsage_TextureBinding |
                                                         WGPUTextureUsage_StorageBinding |
                                                         WGPUTextureUsage_RenderAttachment});
    if (!moments) return fail(moments.error());
    r.moment_maps = std::move(moments).value();
  }
  return r;
}

}  // namespace mervane::shadows
