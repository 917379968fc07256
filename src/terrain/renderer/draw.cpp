// One terrain frame: light buffer, height inputs, uniforms, image-based
// lighting, pipeline for the frame's sample count, bind groups, the main
// pass and the render-scale blit, recorded on one encoder and submitted
// without waiting. Everything runs inside one error scope.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "colormap/lut_texture.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/names.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shadows/csm_state.hpp"
#include "terrain/material_set/material_upload.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/height_curve_lut.hpp"
#include "terrain/renderer/height_inputs.hpp"
#include "terrain/renderer/msaa.hpp"
#include "terrain/renderer/pass_draw.hpp"
#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/shadow_pass.hpp"
#include "terrain/renderer/water_reflection.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane::terrain {
namespace {

// Log target of the warning issued when the requested MSAA count is lowered.
constexpr const char* kDrawTarget = "mervane::terrain::renderer::draw";

using Error = std::string;

// Queries the device limits on every call and returns the largest side allowed for a 2D texture.
uint32_t max_texture_side(WGPUDevice device) {
  WGPULimits limits{};
  wgpuDeviceGetLimits(device, &limits);
  return limits.maxTextureDimension2D;
}

// Fails when either side is over limit; a side equal to the limit passes. With limit 8192, 8193x10
// gives the message heightmap 8193x10 exceeds the device limit of 8192 pixels per side.
Result<void, Error> check_side(const char* what, uint64_t w, uint64_t h, uint32_t limit) {
  if (w > limit || h > limit)
    return std::string(what) + " " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the device limit of " +
           std::to_string(limit) + " pixels per side";
  return {};
}

// Creates a CopyDst and TextureBinding texture of columns by rows and uploads data, which holds
// tightly packed rows of texel bytes per texel; any failure is reduced to its message.
Result<gpu::Texture, Error> upload_r_texture(WGPUDevice device, WGPUQueue queue, const char* label,
                                             WGPUTextureFormat format, const void* data, uint32_t texel,
                                             uint32_t columns, uint32_t rows) {
  auto tex = gpu::create_texture(device, {.label = label, .width = columns, .height = rows, .format = format,
                                          .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!tex) return tex.error().message;
  // Rows go up padded to 256 bytes.
  const size_t row = size_t(columns) * texel;
  // A single row goes up unpadded. Otherwise each row is rounded up to a multiple of 256: 100
  // R32Float columns make row 400 and stride 512, so a zero-filled copy of 512 bytes per row is
  // built; 64 such columns make row 256 and need no copy.
  const size_t stride = rows > 1 ? (row + 255) / 256 * 256 : row;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> padded;
  if (stride != row) {
    padded.assign(stride * rows, 0);
    for (uint32_t y = 0; y < rows; ++y) std::copy_n(src + y * row, row, padded.data() + y * stride);
    src = padded.data();
  }
  // The size handed over is stride * rows, which matches either the padded copy or the original
  // data.
  if (auto ok = gpu::write_texture_2d(device, queue, tex->get(), src, stride * rows, static_cast<uint32_t>(stride),
                                      columns, rows);
      !ok)
    return ok.error().message;
  return std::move(tex).value();
}

// Makes a buffer initialised with the bytes of value, sizeof(T) long; usage defaults to
// kParamBlockUsage, while the terrain and shading blocks pass Uniform instead.
template <class T>
Result<gpu::Buffer, Error> frame_uniform(WGPUDevice device, const char* label, const T& value,
                                         WGPUBufferUsage usage = gpu::kParamBlockUsage) {
  auto b = gpu::create_buffer_with_data(device, label, &value, sizeof(T), usage);
  if (!b) return b.error().message;
  return std::move(b).value();
}

Result<gpu::BindGroup, Error> bind_group(WGPUDevice device, const char* label, WGPUBindGroupLayout layout,
                                         std::span<const WGPUBindGroupEntry> entries) {
  auto g = gpu::create_bind_group(device, label, layout, entries);
  if (!g) return g.error().message;
  return std::move(g).value();
}

// Repeat and MirrorRepeat map one to one; ClampToEdge, and any value not listed, gives
// ClampToEdge.
WGPUAddressMode address(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat: return WGPUAddressMode_Repeat;
    case AddressMode::MirrorRepeat: return WGPUAddressMode_MirrorRepeat;
    case AddressMode::ClampToEdge: break;
  }
  return WGPUAddressMode_ClampToEdge;
}

// The blit sampler of the `sampling` section. Anisotropy above 1 is valid
// only with linear magnification, minification and mip filters; otherwise 1.
gpu::SamplerKey blit_sampler_key(const SamplingSection& s) {
  // With all three filters Linear and anisotropy 8 the sampler gets max_anisotropy 8; a Nearest
  // mip filter with the same anisotropy gives 1.
  const bool all_linear = s.mag_filter == FilterMode::Linear && s.min_filter == FilterMode::Linear &&
                          s.mip_filter == FilterMode::Linear;
  auto filter = [](FilterMode f) { return f == FilterMode::Linear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest; };
  return {.label = "terrain.blit.sampler",
          .address_u = address(s.address_u),
          .address_v = address(s.address_v),
          .address_w = address(s.address_w),
          .mag_filter = filter(s.mag_filter),
          .min_filter = filter(s.min_filter),
          .mipmap_filter = s.mip_filter == FilterMode::Linear ? WGPUMipmapFilterMode_Linear
                                                              : WGPUMipmapFilterMode_Nearest,
          .max_anisotropy = static_cast<uint16_t>(all_linear ? std::clamp<uint32_t>(s.anisotropy, 1, 16) : 1)};
}

// Stays silent when the parameter, the environment override (absent counts as 0) and the resolved
// value are all zero; any non-zero one logs all three.
void log_debug_mode(uint32_t param, std::optional<int32_t> env, float resolved) {
  if (resolved == 0.0f && param == 0 && env.value_or(0) == 0) return;
  log::info("mervane::terrain::renderer::upload", "debug_mode: params=", param, ", env=", env.value_or(0),
            ", resolved=", fmt::plain_f32(resolved));
}

// Clears on load to clear and stores the result; resolve is null when no multisampled texture is
// used.
WGPURenderPassColorAttachment color_attachment(WGPUTextureView view, WGPUTextureView resolve, WGPUColor clear) {
  WGPURenderPassColorAttachment a{};
  a.view = view;
  a.resolveTarget = resolve;
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = WGPULoadOp_Clear;
  a.storeOp = WGPUStoreOp_Store;
  a.clearValue = clear;
  return a;
}

// texture is filled only when make_target created it; with a caller's texture it stays empty and
// view alone refers to that texture. msaa and msaa_view are filled only for two or more samples.
struct Target {
  gpu::Texture texture;  // single-sample
  gpu::TextureView view;
  gpu::Texture msaa;  // with effective >= 2
  gpu::TextureView msaa_view;
};

// With no existing texture, creates one the frame can render into, sample and copy from, owned by
// the Target. A count of two or more adds a RenderAttachment-only multisampled texture that the
// pass draws into and resolves into view.
Result<Target, Error> make_target(WGPUDevice device, const char* label, const char* msaa_label, WGPUTexture existing,
                                  WGPUTextureFormat format, uint32_t w, uint32_t h, uint32_t samples) {
  Target t;
  if (!existing) {
    auto tex = gpu::create_texture(device, {.label = label, .width = w, .height = h, .format = format,
                                            .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                                     WGPUTextureUsage_RenderAttachment});
    if (!tex) return tex.error().message;
    t.texture = std::move(tex).value();
    existing = t.texture.get();
  }
  auto view = gpu::create_view(existing, label);
  if (!view) return view.error().message;
  t.view = std::move(view).value();
  if (samples >= 2) {
    auto ms = gpu::create_texture(device, {.label = msaa_label, .width = w, .height = h, .format = format,
                                           .usage = WGPUTextureUsage_RenderAttachment, .sample_count = samples});
    if (!ms) return ms.error().message;
    t.msaa = std::move(ms).value();
    auto mv = gpu::create_view(t.msaa.get(), msaa_label);
    if (!mv) return mv.error().message;
    t.msaa_view = std::move(mv).value();
  }
  return t;
}

}  // namespace

// Zero rows or columns are refused before the limit check; columns go first so the message reads
// width by height.
Result<void, std::string> check_heightmap_size(const TerrainRenderer& r, uint64_t rows, uint64_t columns) {
  if (rows == 0 || columns == 0) return std::string("Heightmap dimensions must be > 0");
  return check_side("heightmap", columns, rows, max_texture_side(r.device.get()));
}

// Sizes the three AOV textures to the internal size from frame_sizes; render_terrain refuses AOV
// targets of any other size.
Result<AovTargets, std::string> create_aov_targets(const TerrainRenderer& r, const TerrainRenderParams& params) {
  const FrameSizes sizes = frame_sizes(params);
  if (auto ok = check_side("AOV size", sizes.internal_width, sizes.internal_height, max_texture_side(r.device.get()));
      !ok)
    return ok.error();
  AovTargets t;
  t.width = sizes.internal_width;
  t.height = sizes.internal_height;
  gpu::Texture* slots[] = {&t.albedo, &t.normal, &t.depth};
  const char* labels[] = {"terrain.aov.albedo", "terrain.aov.normal", "terrain.aov.depth"};
  for (int i = 0; i < 3; ++i) {
    auto tex = gpu::create_texture(r.device.get(), {.label = labels[i], .width = t.width, .height = t.height,
                                                    .format = kTerrainAovFormat,
                                                    .usage = WGPUTextureUsage_RenderAttachment |
                                                             WGPUTextureUsage_CopySrc});
    if (!tex) return tex.error().message;
    *slots[i] = std::move(tex).value();
  }
  return t;
}

// Each failing step returns its message at once. Steps 1 to 18 build or fetch what the passes read
// and record the height, shadow and reflection work on the one encoder, so the main pass of step
// 19 and the blit of step 20 run after them on the GPU.
Result<FrameResult, std::string> render_terrain(TerrainRenderer& r, const render::MaterialSet& set,
                                                const lighting::IBL& ibl, const TerrainRenderParams& params,
                                                const OverlayLayer* overlay, const HeightMap& heights,
                                                std::optional<HeightMap> water_mask, AovTargets* aov) {
  WGPUDevice device = r.device.get();
  WGPUQueue queue = r.queue.get();
  gpu::PipelineCache& cache = *r.cache;

  // Sizes first: nothing is created for a frame that cannot be drawn.
  if (auto ok = check_heightmap_size(r, heights.rows, heights.columns); !ok) return ok.error();
  const FrameSizes sizes = frame_sizes(params);
  // An output of 0 on either side is refused here rather than left to texture creation.
  if (sizes.output_width == 0 || sizes.output_height == 0)
    return "size_px must be at least 1x1, got " + std::to_string(sizes.output_width) + "x" +
           std::to_string(sizes.output_height);
  const uint32_t limit = max_texture_side(device);
  if (auto ok = check_side("output size", sizes.output_width, sizes.output_height, limit); !ok) return ok.error();
  if (auto ok = check_side("internal size", sizes.internal_width, sizes.internal_height, limit); !ok)
    return ok.error();
  if (auto ok = shadows::check_shadow_map_size(params.shadows.resolution); !ok) return ok.error();
  // AOV targets must be exactly the internal size: an internal size of 960x540 with AOVs of
  // 1920x1080 fails.
  if (aov && (aov->width != sizes.internal_width || aov->height != sizes.internal_height))
    return std::string("AOV targets do not match the internal size");

  // The scope opened here is closed by scope.finish() after submission, so GPU errors raised by
  // any call in between surface there.
  gpu::ErrorScope scope(device);

  // 1. The frame's one light.
  {
    // The light buffer is shared through its mutex; next_frame runs before the update, and the
    // frame writes exactly one light.
    std::lock_guard lock(r.light_buffer->mutex);
    lighting::LightBuffer& lb = r.light_buffer->buffer;
    lighting::next_frame(lb);
    const lighting::LightGPU light = frame_light(params.light);
    if (auto ok = lighting::update_light_buffer(lb, device, queue, std::span(&light, 1)); !ok)
      return "Failed to update light buffer: " + ok.error();
  }

  // 2-4. Height map, coarse AO, water mask.
  auto height_tex = upload_r_texture(device, queue, "terrain.heightmap", WGPUTextureFormat_R32Float,
                                     heights.values.data(), 4, heights.columns, heights.rows);
  // Heights go up as R32Float, 4 bytes per texel, with columns as width and rows as height.
  if (!height_tex) return height_tex.error();
  auto height_view = gpu::create_view(height_tex->get(), "terrain.heightmap");
  if (!height_view) return height_view.error().message;

  // The coarse AO reads the heights as the shaders do, as fractions of the
  // held range, so a DEM in metres with its range shades as the same DEM
  // normalised.
  const std::vector<float> ao =
      coarse_horizon_ao(range_fractions(heights.values, params.clamp.height_range[0], params.clamp.height_range[1]),
                        heights.columns, heights.rows);
  // The AO grid has the heightmap's shape, so it uploads with the same columns and rows.
  auto ao_tex = upload_r_texture(device, queue, "terrain.coarse_ao", WGPUTextureFormat_R32Float, ao.data(), 4,
                                 heights.columns, heights.rows);
  if (!ao_tex) return ao_tex.error();
  auto ao_view = gpu::create_view(ao_tex->get(), "terrain.coarse_ao");
  if (!ao_view) return ao_view.error().message;
  // The AO texture and view move into the renderer, where they outlive the frame; binding 12 of
  // group 0 reads r.coarse_ao_view, and overlay_uniforms is told whether it exists.
  r.coarse_ao_texture = std::move(ao_tex).value();
  r.coarse_ao_view = std::move(ao_view).value();
  log::info("terrain.ao", "P5: Computed coarse horizon AO from heightmap (", heights.columns, "x", heights.rows, ")");

  gpu::Texture mask_tex;
  gpu::TextureView mask_view;
  if (water_mask) {
    // A mask of another shape is skipped with a warning; mask_view then stays empty and binding 11
    // falls back to r.water_mask_fallback_view.
    if (water_mask->rows != heights.rows || water_mask->columns != heights.columns) {
      log::warn("terrain.water", "Water mask shape [", water_mask->rows, ", ", water_mask->columns,
                "] does not match heightmap shape [", heights.rows, ", ", heights.columns, "]; using fallback");
    } else {
      const WaterMaskBytes bytes = water_mask_bytes(water_mask->values);
      // Share of water pixels: 250 of a 100x100 map gives 2.50 %.
      const double percent = double(bytes.water_count) * 100.0 / (double(heights.columns) * heights.rows);
      log::info("terrain.water", "Uploading water mask: ", heights.columns, "x", heights.rows, ", ",
                bytes.water_count, " water pixels (", fmt::fixed(percent, 2),
                "%), distance_encoded=", bytes.distance_encoded ? "true" : "false");
      auto tex = upload_r_texture(device, queue, "terrain.water_mask", WGPUTextureFormat_R8Unorm,
                                  bytes.bytes.data(), 1, heights.columns, heights.rows);
      if (!tex) return tex.error();
      auto view = gpu::create_view(tex->get(), "terrain.water_mask");
      if (!view) return view.error().message;
      mask_tex = std::move(tex).value();
      mask_view = std::move(view).value();
    }
  }

  // 5. Material textures.
  auto materials = set.gpu_cache->get(cache, queue, set);
  if (!materials) return "Failed to prepare material textures: " + materials.error().display();
  const render::MaterialTextures& mat = **materials;
  WGPUSampler material_sampler =
      r.isotropic_material_sampler ? r.isotropic_material_sampler.get() : mat.sampler.get();

  // 6. Uniform blocks.
  const EnvOverrides env = read_env_overrides();
  auto terrain_buf = frame_uniform(device, "terrain.uniform_buffer", terrain_uniforms(params), WGPUBufferUsage_Uniform);
  if (!terrain_buf) return terrain_buf.error();
  const TerrainShadingUniforms shading_u = shading_uniforms(params, set, mat.layer_heights, mat.layer_count);
  auto shading_buf = frame_uniform(device, "terrain.shading_buffer", shading_u, WGPUBufferUsage_Uniform);
  if (!shading_buf) return shading_buf.error();
  const OverlayUniforms overlay_u = overlay_uniforms(params, overlay, env, static_cast<bool>(r.coarse_ao_view));
  // params1[1] of the overlay block carries the resolved debug mode that is logged.
  log_debug_mode(params.debug_mode, env.debug_mode, overlay_u.params1[1]);
  log_color_config(overlay_u, overlay && overlay->colormap.lut);
  auto overlay_buf = frame_uniform(device, "terrain.overlay_buffer", overlay_u);
  if (!overlay_buf) return overlay_buf.error();

  // 7. Colour map: the overlay's lookup texture, else the first material layer.
  WGPUTextureView colormap_view = nullptr;
  WGPUSampler colormap_sampler = nullptr;
  gpu::TextureView fallback_colormap_view;
  // With no overlay lookup texture, a 2D view of the first layer and first mip of the material
  // texture stands in, sampled with the material sampler; fallback_colormap_view keeps that view
  // alive until group 0 is built.
  if (overlay && overlay->colormap.lut) {
    colormap_view = overlay->colormap.lut->view.get();
    colormap_sampler = overlay->colormap.lut->sampler.get();
  } else {
    auto v = gpu::create_view(mat.texture.get(), "terrain.fallback.colormap.view",
                              {.dimension = WGPUTextureViewDimension_2D, .mip_count = 1, .layer_count = 1});
    if (!v) return v.error().message;
    fallback_colormap_view = std::move(v).value();
    colormap_view = fallback_colormap_view.get();
    colormap_sampler = material_sampler;
  }

  // 8-9. Image-based lighting.
  auto ibl_res = lighting::ensure_gpu_state(ibl, cache, queue);
  if (!ibl_res) return ibl_res.error();
  const lighting::IblSharedResources& env_maps = **ibl_res;
  auto ibl_buf = frame_uniform(device, "terrain.ibl_uniform_buffer",
                               ibl_uniforms(ibl.intensity, ibl.rotation_deg, env_maps.mip_count));
  if (!ibl_buf) return ibl_buf.error();
  const WGPUBindGroupEntry ibl_entries[] = {
      gpu::view_binding(0, env_maps.specular_view.get()), gpu::view_binding(1, env_maps.irradiance_view.get()),
      gpu::sampler_binding(2, env_maps.sampler.get()), gpu::view_binding(3, env_maps.brdf_view.get()),
      gpu::buffer_binding(4, ibl_buf->get())};
  auto ibl_group = bind_group(device, "terrain_pbr_pom.ibl_bind_group", r.ibl_bind_group_layout.get(), ibl_entries);
  if (!ibl_group) return ibl_group.error();

  // 10. Height-curve table of the frame.
  std::optional<HeightCurveLutTexture> frame_lut;
  // A table is uploaded for this frame only when the mode is lut and a table is given; otherwise
  // the renderer's own view is bound, and frame_lut keeps a frame table alive while it is in use.
  if (params.height_curve_mode == "lut" && params.height_curve_lut) {
    auto lut = create_height_curve_lut(device, queue, *params.height_curve_lut);
    if (!lut) return lut.error();
    frame_lut = std::move(lut).value();
  }
  WGPUTextureView lut_view = frame_lut ? frame_lut->view.get() : r.height_curve_lut_view.get();

  // 11-13. Sample count, pipeline, targets.
  const uint32_t requested = std::max<uint32_t>(params.msaa_samples, 1);
  const uint32_t effective = supported_msaa_count(requested, r.color_format, r.adapter.get());
  if (effective != requested)
    log::warn(kDrawTarget, "MSAA: requested ", requested, " not supported for ",
              gpu::texture_format_name(r.color_format), "; using ", effective);
  // The pipeline specialised to the frame's switches (the material-layer
  // record goes into its buffer below).
  const MaterialLayerUniforms layers = material_layer_uniforms(params.materials);
  // An unrecognised technique falls back to kFallbackShadowTechnique instead of failing the frame.
  const uint32_t technique = shadow_technique_code(params.shadows.technique).value_or(kFallbackShadowTechnique);
  ShaderSwitches switches = frame_switches(shading_u, overlay_u, layers, params.shadows.enabled, technique);
  // The mesh camera's nearest surface wins: a depth pre-pass (compare less)
  // finds it, the shading pass shades only where its depth is equal.
  const bool prepass = is_mesh_mode(params.camera_mode);
  switches.camera_mode = prepass ? 1 : 0;
  gpu::RenderPipeline pipeline, prepass_pipeline;
  gpu::TextureView depth_view;
  {
    // pipeline_mutex guards pipeline creation and the renderer's mesh depth texture.
    std::lock_guard lock(r.pipeline_mutex);
    if (prepass) {
      // With the shading pass's switches: both passes run one vertex program.
      auto depth_only =
          create_terrain_pbr_pom_pipeline(r, r.color_format, effective, false, TerrainPass::DepthPrepass, switches);
      if (!depth_only) return depth_only.error().message;
      prepass_pipeline = std::move(depth_only).value();
      // The mesh depth texture is kept on the renderer and remade only when it is missing or its
      // width, height or sample count differ from this frame's; clone gives the frame its own
      // handle to the view.
      WGPUTexture kept = r.mesh_depth_texture.get();
      if (!kept || wgpuTextureGetWidth(kept) != sizes.internal_width ||
          wgpuTextureGetHeight(kept) != sizes.internal_height || wgpuTextureGetSampleCount(kept) != effective) {
        auto tex = gpu::create_texture(device, {.label = "terrain.mesh_depth", .width = sizes.internal_width,
                                                .height = sizes.internal_height, .format = kTerrainDepthFormat,
                                                .usage = WGPUTextureUsage_RenderAttachment,
                                                .sample_count = effective});
        if (!tex) return tex.error().message;
        auto view = gpu::create_view(tex->get(), "terrain.mesh_depth");
        if (!view) return view.error().message;
        r.mesh_depth_texture = std::move(tex).value();
        r.mesh_depth_view = std::move(view).value();
      }
      depth_view = r.mesh_depth_view.clone();
    }
    // The main pipeline is told whether AOV targets are drawn, and in mesh mode compares depth for
    // equality against the pre-pass result.
    auto made = create_terrain_pbr_pom_pipeline(r, r.color_format, effective, aov != nullptr,
                                                prepass ? TerrainPass::DepthEqual : TerrainPass::Main, switches);
    if (!made) return made.error().message;
    pipeline = std::move(made).value();
    log_msaa_debug(r.adapter.get(), r.color_format, requested, effective, effective >= 2 ? effective : 1,
                   effective >= 2, effective);
    // With effective 4 the checks expect 4-sample colour attachments resolved into 1-sample
    // textures and, in mesh mode, 4-sample depth; with effective 1, 1-sample attachments and no
    // resolve. A mismatch fails the frame.
    MsaaInvariants inv;
    inv.effective = effective;
    inv.pipeline = effective;
    inv.color_attachment = effective >= 2 ? effective : 1;
    inv.has_resolve = effective >= 2;
    if (effective >= 2) inv.resolve_samples = 1;
    if (prepass) inv.depth_samples = effective;
    if (auto ok = check_msaa_invariants(inv, r.color_format); !ok) return ok.error();
  }
  // The internal target is made fresh each frame at the internal size, so the frame result can own
  // it.
  auto internal = make_target(device, "terrain.internal.render_target", "terrain.msaa.render_target", nullptr,
                              r.color_format, sizes.internal_width, sizes.internal_height, effective);
  if (!internal) return internal.error();
  std::vector<Target> aov_targets;
  if (aov) {
    // AOV targets wrap the caller's textures, which the pass renders or resolves into; only their
    // multisampled textures are made here.
    for (WGPUTexture t : {aov->albedo.get(), aov->normal.get(), aov->depth.get()}) {
      auto target = make_target(device, "terrain.aov", "terrain.aov.msaa", t, kTerrainAovFormat, aov->width,
                                aov->height, effective);
      if (!target) return target.error();
      aov_targets.push_back(std::move(target).value());
    }
  }

  // 14-18. Encoder, bind groups of the frame.
  auto encoder = gpu::create_command_encoder(device, "terrain.encoder");
  if (!encoder) return encoder.error().message;
  const HeightPassSizes pass_sizes{{sizes.internal_width, sizes.internal_height}, {heights.columns, heights.rows}};
  // Height AO and sun visibility record onto the frame's encoder and report whether they ran; only
  // then is the sample view cloned under its own mutex, otherwise bindings 16 and 18 take the
  // fallback views.
  auto height_ao_ran = compute_height_ao(r, encoder->get(), height_view->get(), pass_sizes, params);
  if (!height_ao_ran) return height_ao_ran.error();
  auto sun_vis_ran = compute_sun_visibility(r, encoder->get(), height_view->get(), pass_sizes, params);
  if (!sun_vis_ran) return sun_vis_ran.error();
  gpu::TextureView height_ao_view, sun_vis_view;  // this frame's, held across the draw
  if (*height_ao_ran) {
    std::lock_guard lock(r.height_ao.mutex);
    height_ao_view = r.height_ao.sample_view.clone();
  }
  if (*sun_vis_ran) {
    std::lock_guard lock(r.sun_vis.mutex);
    sun_vis_view = r.sun_vis.sample_view.clone();
  }
  // Shadows record onto the same encoder; when they give no bind group the renderer's no-op shadow
  // group is bound in its place.
  auto shadow_frame = record_terrain_shadows(r, encoder->get(), params, height_view->get());
  if (!shadow_frame) return shadow_frame.error();
  WGPUBindGroup shadow_group =
      shadow_frame->bind_group ? shadow_frame->bind_group.get() : r.noop_shadow.bind_group.get();

  // Binding numbers must match r.bind_group_layout. Each optional input is replaced by a renderer
  // fallback view, and r.ao_debug_sampler serves both bindings 2 and 13.
  const WGPUBindGroupEntry group0_entries[] = {
      gpu::buffer_binding(0, terrain_buf->get()),
      gpu::view_binding(1, height_view->get()),
      gpu::sampler_binding(2, r.ao_debug_sampler.get()),
      gpu::view_binding(3, mat.view.get()),
      gpu::sampler_binding(4, material_sampler),
      gpu::buffer_binding(5, shading_buf->get()),
      gpu::view_binding(6, colormap_view),
      gpu::sampler_binding(7, colormap_sampler),
      gpu::buffer_binding(8, overlay_buf->get()),
      gpu::view_binding(9, lut_view),
      gpu::sampler_binding(10, r.height_curve_lut_sampler.get()),
      gpu::view_binding(11, mask_view ? mask_view.get() : r.water_mask_fallback_view.get()),
      gpu::view_binding(12, r.coarse_ao_view ? r.coarse_ao_view.get() : r.ao_debug_fallback_view.get()),
      gpu::sampler_binding(13, r.ao_debug_sampler.get()),
      gpu::view_binding(14, r.detail_normal_fallback_view.get()),
      gpu::sampler_binding(15, r.detail_normal_sampler.get()),
      gpu::view_binding(16, height_ao_view ? height_ao_view.get() : r.height_ao_fallback_view.get()),
      gpu::sampler_binding(17, r.height_ao_sampler.get()),
      gpu::view_binding(18, sun_vis_view ? sun_vis_view.get() : r.sun_vis_fallback_view.get()),
      gpu::sampler_binding(19, r.sun_vis_sampler.get())};
  auto group0 = bind_group(device, "terrain_pbr_pom.bind_group", r.bind_group_layout.get(), group0_entries);
  if (!group0) return group0.error();

  const auto eye = orbit_eye(params);
  // Fog takes eye component 2 in mesh mode and 1 otherwise. Both writes go through the queue into
  // renderer-owned buffers, so they take effect before this encoder is submitted.
  const FogUniforms fog = fog_uniforms(params.fog, params.clamp.height_range[0], params.z_scale,
                                       eye[is_mesh_mode(params.camera_mode) ? 2 : 1]);
  gpu::write_buffer(queue, r.fog_uniform_buffer.get(), 0, &fog, sizeof(fog));
  gpu::write_buffer(queue, r.material_layer_uniform_buffer.get(), 0, &layers, sizeof(layers));

  // The reflection pass receives the group 0 entries and the other groups so it can draw the
  // terrain itself; the group it returns fills the water slot of the main pass.
  auto water_group = render_water_reflection(r, encoder->get(), params, sizes.internal_width,
                                             sizes.internal_height, switches,
                                             {.group0 = group0_entries,
                                              .ibl = ibl_group->get(),
                                              .shadow = shadow_group,
                                              .fog = r.fog_bind_group.get(),
                                              .material_layers = r.material_layer_bind_group.get()});
  if (!water_group) return water_group.error();

  // 19. Main pass (after the mesh camera's depth pre-pass).
  {
    // Both locks are held while the pass is recorded, so the light buffer's bind group is read
    // under its own mutex.
    std::lock_guard pipeline_lock(r.pipeline_mutex);
    std::lock_guard light_lock(r.light_buffer->mutex);
    const TerrainGroups groups{group0->get(),   r.light_buffer->buffer.bind_group.get(),
                               ibl_group->get(), shadow_group,
                               r.fog_bind_group.get(), water_group->get(),
                               r.material_layer_bind_group.get()};
    // Mesh mode draws the kMeshGrid mesh, other modes the fixed screen draw.
    const TerrainDraw shape = is_mesh_mode(params.camera_mode) ? mesh_draw(kMeshGrid) : kScreenDraw;
    WGPURenderPassDepthStencilAttachment depth{};
    // The pre-pass is recorded first and returns the depth attachment the main pass then uses.
    if (prepass)
      depth = record_depth_prepass(encoder->get(), depth_view.get(), prepass_pipeline.get(), groups, shape,
                                   "terrain.depth_prepass");
    std::vector<WGPURenderPassColorAttachment> attachments;
    const WGPUColor clear{0.1, 0.1, 0.15, 1.0};
    // With a multisampled texture the pass draws into it and resolves into the single-sample view;
    // otherwise it draws into the view directly. The internal target clears to dark blue-grey and
    // AOVs to zero.
    auto attach = [&](const Target& t, WGPUColor c) {
      attachments.push_back(t.msaa ? color_attachment(t.msaa_view.get(), t.view.get(), c)
                                   : color_attachment(t.view.get(), nullptr, c));
    };
    attach(*internal, clear);
    for (const Target& t : aov_targets) attach(t, WGPUColor{0, 0, 0, 0});
    WGPURenderPassDescriptor desc{};
    desc.label = gpu::sv("terrain.render_pass");
    desc.colorAttachmentCount = attachments.size();
    desc.colorAttachments = attachments.data();
    if (prepass) desc.depthStencilAttachment = &depth;
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder->get(), &desc));
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
    set_terrain_groups(pass.get(), groups);
    wgpuRenderPassEncoderDraw(pass.get(), shape.vertices, shape.instances, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
  }

  // 20. Render-scale blit.
  FrameResult result;
  result.format = r.color_format;
  result.width = sizes.output_width;
  result.height = sizes.output_height;
  // When needs_blit holds, the internal image is drawn into a new single-sample texture of the
  // output size by one three-vertex triangle, using the sampler built from the sampling section.
  if (sizes.needs_blit()) {
    auto resolved = make_target(device, "terrain.output.resolved", "", nullptr, r.color_format, sizes.output_width,
                                sizes.output_height, 1);
    if (!resolved) return resolved.error();
    auto sampler = cache.sampler(blit_sampler_key(params.sampling));
    if (!sampler) return sampler.error().message;
    const WGPUBindGroupEntry blit_entries[] = {gpu::view_binding(0, internal->view.get()),
                                               gpu::sampler_binding(1, sampler->get())};
    auto blit_group = bind_group(device, "terrain.blit.bind_group", r.blit_bind_group_layout.get(), blit_entries);
    if (!blit_group) return blit_group.error();
    const WGPURenderPassColorAttachment att = color_attachment(resolved->view.get(), nullptr, {0, 0, 0, 1});
    WGPURenderPassDescriptor desc{};
    desc.label = gpu::sv("terrain.blit_pass");
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &att;
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder->get(), &desc));
    wgpuRenderPassEncoderSetPipeline(pass.get(), r.blit_pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, blit_group->get(), 0, nullptr);
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    // The pass handle is released here, before the encoder is submitted.
    pass = {};
    result.texture = std::move(resolved->texture);
  } else {
    // Without a blit the internal texture itself is returned.
    result.texture = std::move(internal->texture);
  }

  // 21. Submit; a GPU error anywhere in the frame fails it.
  if (auto ok = gpu::submit(device, queue, std::move(encoder).value()); !ok) return ok.error().message;
  if (auto e = scope.finish()) return e->message;
  return result;
}

}  // namespace mervane::terrain
