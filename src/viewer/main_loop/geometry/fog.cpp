/*
 * Builds and records the volumetric fog. create_fog_resources puts every layout, pipeline, uniform
 * buffer and sampler, the placeholder shadow resources and the 16x8x64 froxel volume into a local
 * FogResources. It moves that into the viewer only when all of them succeeded, then calls
 * create_fog_targets for the size-dependent output and history textures. Each frame,
 * record_fog_passes uploads the camera and parameter blocks, builds per-frame bind groups, and
 * records one of three paths: froxel build and apply, half-resolution march plus upsample, or
 * full-resolution march. Each path copies its march result into the history texture that bg2 binds
 * for the next frame.
 */
#include "viewer/main_loop/geometry/fog.hpp"

#include <string>
#include <vector>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "screen_space/common.hpp"
#include "shaders/registry.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/geometry/fog_params.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/main_loop/workgroups.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {
namespace {

constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
// The froxel volume's size in texels, also used to size the build dispatch.
constexpr uint32_t kFroxelX = 16, kFroxelY = 8, kFroxelZ = 64;
// The shader's `FogCsmUniforms`.
constexpr uint64_t kFogCsmSize = 432;

// These layout-entry helpers are all visible to the compute stage only; storage entries are
// write-only RGBA16Float, the format of every fog target and of the froxel volume.
gpu::LayoutEntry uniform_entry(uint32_t binding) {
  return {.binding = binding, .visibility = kCompute, .buffer = WGPUBufferBindingType_Uniform};
}
gpu::LayoutEntry texture_entry(uint32_t binding, WGPUTextureSampleType type,
                               WGPUTextureViewDimension dim = WGPUTextureViewDimension_2D) {
  return {.binding = binding, .visibility = kCompute, .texture = type, .view_dimension = dim};
}
gpu::LayoutEntry sampler_entry(uint32_t binding, WGPUSamplerBindingType type = WGPUSamplerBindingType_Filtering) {
  return {.binding = binding, .visibility = kCompute, .sampler = type};
}
gpu::LayoutEntry storage_entry(uint32_t binding, WGPUTextureViewDimension dim = WGPUTextureViewDimension_2D) {
  return {.binding = binding,
          .visibility = kCompute,
          .storage_access = WGPUStorageTextureAccess_WriteOnly,
          .storage_format = WGPUTextureFormat_RGBA16Float,
          .view_dimension = dim};
}

gpu::SamplerKey linear_sampler(std::string label) {
  return {.label = std::move(label), .mag_filter = WGPUFilterMode_Linear, .min_filter = WGPUFilterMode_Linear};
}

// Pairs a texture with its view, so make_target can return both or a single error.
struct Target {
  gpu::Texture texture;
  gpu::TextureView view;
};

// Makes an RGBA16Float texture and its default view under one label; if the view fails, the
// texture already made is dropped and only the error is returned.
gpu::Expected<Target> make_target(Viewer& v, const char* label, uint32_t w, uint32_t h, WGPUTextureUsage usage) {
  auto texture = gpu::create_texture(
      v.device.get(), {.label = label, .width = w, .height = h, .format = WGPUTextureFormat_RGBA16Float, .usage = usage});
  if (!texture) return texture.error();
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return view.error();
  return Target{std::move(*texture), std::move(*view)};
}

}  // namespace

gpu::Status create_fog_targets(Viewer& v, uint32_t w, uint32_t h) {
  // All four targets are made before any is stored, so a failure leaves the viewer's previous
  // targets in place. Outputs are written by the shaders and copied out (StorageBinding, CopySrc);
  // histories receive those copies and are sampled (CopyDst, TextureBinding). Half sides come from
  // fog_half_side: 1281 x 721 gives 640 x 360, and a 1-pixel side stays 1.
  const uint32_t wh = fog_half_side(w), hh = fog_half_side(h);
  const auto out_usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;
  const auto hist_usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
  auto output = make_target(v, "viewer.fog.output", w, h, out_usage);
  if (!output) return output.error();
  auto history = make_target(v, "viewer.fog.history", w, h, hist_usage);
  if (!history) return history.error();
  auto output_half = make_target(v, "viewer.fog.output.half", wh, hh, out_usage);
  if (!output_half) return output_half.error();
  auto history_half = make_target(v, "viewer.fog.history.half", wh, hh, hist_usage);
  if (!history_half) return history_half.error();
  // v.fog must already hold the other resources, because only these eight members are replaced
  // here.
  FogResources& f = v.fog;
  f.output = std::move(output->texture);
  f.output_view = std::move(output->view);
  f.history = std::move(history->texture);
  f.history_view = std::move(history->view);
  f.output_half = std::move(output_half->texture);
  f.output_half_view = std::move(output_half->view);
  f.history_half = std::move(history_half->texture);
  f.history_half_view = std::move(history_half->view);
  return {};
}

gpu::Status create_fog_resources(Viewer& v) {
  gpu::PipelineCache& cache = *v.cache;
  FogResources f;
  // Stores the layout only on success and returns its status, so the loop below stops at the first
  // failure; every layout in the list is still requested first, because the braced list is built
  // before the loop runs.
  const auto layout_of = [&](const char* label, std::vector<gpu::LayoutEntry> entries, gpu::BindGroupLayout& out) {
    auto made = cache.bind_group_layout({label, std::move(entries)});
    if (made) out = std::move(*made);
    return made ? gpu::Status{} : gpu::Status(made.error());
  };
  // Linear depth is R32Float: unfilterable, read by texel loads.
  const auto depth = WGPUTextureSampleType_UnfilterableFloat;
  const auto color = WGPUTextureSampleType_Float;
  for (auto s : {layout_of("viewer.fog.bgl0", {uniform_entry(0), uniform_entry(1), texture_entry(2, depth),
                                               sampler_entry(3, WGPUSamplerBindingType_NonFiltering)},
                           f.bgl0),
                 layout_of("viewer.fog.bgl1",
                           {texture_entry(0, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2DArray),
                            sampler_entry(1, WGPUSamplerBindingType_Comparison), uniform_entry(2)},
                           f.bgl1),
                 layout_of("viewer.fog.bgl2", {storage_entry(0), texture_entry(1, color), sampler_entry(2)}, f.bgl2),
                 // The volume is written by the build and sampled by the apply:
                 // one layout each, never both in one dispatch.
                 layout_of("viewer.fog.bgl3.build", {storage_entry(0, WGPUTextureViewDimension_3D)}, f.bgl3_build),
                 layout_of("viewer.fog.bgl3", {texture_entry(1, color, WGPUTextureViewDimension_3D), sampler_entry(2)},
                           f.bgl3_apply),
                 layout_of("viewer.fog.bgl.empty", {}, f.bgl_empty),
                 layout_of("viewer.fog.upsample.bgl",
                           {texture_entry(0, color), sampler_entry(1), storage_entry(2), texture_entry(3, depth),
                            sampler_entry(4, WGPUSamplerBindingType_NonFiltering), uniform_entry(5)},
                           f.upsample_bgl)}) {
    if (!s) return s;
  }
  auto module = cache.shader_module({"viewer.fog.shader", std::string(shaders::source("viewer/fog.compute.wgsl"))});
  if (!module) return module.error();
  const auto pipeline_of = [&](const char* label, const char* layout_label, std::vector<WGPUBindGroupLayout> groups,
                               WGPUShaderModule m, const char* entry, gpu::ComputePipeline& out) {
    auto layout = cache.pipeline_layout({layout_label, std::move(groups)});
    if (!layout) return gpu::Status(layout.error());
    auto made = cache.compute_pipeline({.label = label, .layout = layout->get(), .module = m, .entry = entry});
    if (!made) return gpu::Status(made.error());
    out = std::move(*made);
    return gpu::Status{};
  };
  auto up_module = cache.shader_module(
      {"viewer.fog.upsample.shader", std::string(shaders::source("viewer/fog_upsample.compute.wgsl"))});
  if (!up_module) return up_module.error();
  // The groups follow the shader's group indices: the empty layout fills a slot a pass does not
  // use, so the froxel volume stays at group 3 both in build, which has no group 2, and in apply,
  // which has no shadow group 1. These pipelines read the layouts through f, so the layouts must
  // be made first.
  for (auto s : {pipeline_of("viewer.fog.pipeline", "viewer.fog.pl", {f.bgl0.get(), f.bgl1.get(), f.bgl2.get()},
                             module->get(), "cs_volumetric", f.march_pipeline),
                 pipeline_of("viewer.fog.froxel.build", "viewer.fog.pl.build",
                             {f.bgl0.get(), f.bgl1.get(), f.bgl_empty.get(), f.bgl3_build.get()}, module->get(),
                             "cs_build_froxels", f.build_pipeline),
                 pipeline_of("viewer.fog.froxel.apply", "viewer.fog.pl.apply",
                             {f.bgl0.get(), f.bgl_empty.get(), f.bgl2.get(), f.bgl3_apply.get()}, module->get(),
                             "cs_apply_froxels", f.apply_pipeline),
                 pipeline_of("viewer.fog.upsample.pipeline", "viewer.fog.upsample.pl", {f.upsample_bgl.get()},
                             up_module->get(), "cs_main", f.upsample_pipeline)}) {
    if (!s) return s;
  }
  // Every uniform buffer is rewritten through the queue, hence CopyDst.
  const auto usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  auto params = gpu::create_buffer(v.device.get(), "viewer.fog.params", sizeof(VolumetricParams), usage);
  if (!params) return params.error();
  auto camera = gpu::create_buffer(v.device.get(), "viewer.fog.camera", 400, usage);
  if (!camera) return camera.error();
  auto up_params = gpu::create_buffer(v.device.get(), "viewer.fog.upsample.params", sizeof(UpsampleParams), usage);
  if (!up_params) return up_params.error();
  // Zero-filled: cascade count 0, which the shader treats as unshadowed.
  auto matrix = gpu::create_buffer(v.device.get(), "viewer.fog.shadow.matrix", kFogCsmSize, usage);
  if (!matrix) return matrix.error();
  // Samplers over depth are non-filtering; the depth itself is read by texel.
  auto depth_sampler = cache.sampler({.label = "viewer.fog.depth.sampler"});
  auto history_sampler = cache.sampler(linear_sampler("viewer.fog.history.sampler"));
  auto froxel_sampler = cache.sampler(linear_sampler("viewer.fog.froxel.sampler"));
  auto shadow_sampler = cache.sampler({.label = "viewer.fog.shadow.sampler", .compare = WGPUCompareFunction_LessEqual});
  for (auto* s : {&depth_sampler, &history_sampler, &froxel_sampler, &shadow_sampler})
    if (!*s) return s->error();
  // A 4-layer depth array that is bound in place of the cascades when a frame draws no shadows;
  // its layer count matches the 2D-array view below.
  auto shadow_map = gpu::create_texture(v.device.get(), {.label = "viewer.fog.shadow.map",
                                                         .depth_or_layers = 4,
                                                         .format = WGPUTextureFormat_Depth32Float,
                                                         .usage = WGPUTextureUsage_TextureBinding |
                                                                  WGPUTextureUsage_RenderAttachment});
  if (!shadow_map) return shadow_map.error();
  auto shadow_view = gpu::create_view(shadow_map->get(), "viewer.fog.shadow.map",
                                      {.dimension = WGPUTextureViewDimension_2DArray, .layer_count = 4});
  if (!shadow_view) return shadow_view.error();
  // The build pass writes this volume as storage and the apply pass samples it.
  auto froxel = gpu::create_texture(v.device.get(), {.label = "viewer.fog.froxel",
                                                     .width = kFroxelX,
                                                     .height = kFroxelY,
                                                     .depth_or_layers = kFroxelZ,
                                                     .format = WGPUTextureFormat_RGBA16Float,
                                                     .usage = WGPUTextureUsage_TextureBinding |
                                                              WGPUTextureUsage_StorageBinding,
                                                     .dimension = WGPUTextureDimension_3D});
  if (!froxel) return froxel.error();
  auto froxel_view = gpu::create_view(froxel->get(), "viewer.fog.froxel");
  if (!froxel_view) return froxel_view.error();

  // Nothing reaches v.fog until every step above has succeeded, so an error return leaves the
  // viewer's fog as it was.
  f.params = std::move(*params);
  f.camera = std::move(*camera);
  f.upsample_params = std::move(*up_params);
  f.shadow_matrix = std::move(*matrix);
  f.depth_sampler = std::move(*depth_sampler);
  f.history_sampler = std::move(*history_sampler);
  f.froxel_sampler = std::move(*froxel_sampler);
  f.shadow_sampler = std::move(*shadow_sampler);
  f.shadow_map = std::move(*shadow_map);
  f.shadow_map_view = std::move(*shadow_view);
  f.froxel = std::move(*froxel);
  f.froxel_view = std::move(*froxel_view);
  v.fog = std::move(f);
  // The targets are made last because create_fog_targets writes into v.fog, which the move above
  // has just filled.
  return create_fog_targets(v, v.surface_config.width, v.surface_config.height);
}

void record_fog_passes(Viewer& v, WGPUCommandEncoder encoder, WGPUTextureView depth_view) {
  FogResources& f = v.fog;
  // Without the march pipeline, the output target or a depth view nothing is recorded, and the
  // frame index does not advance.
  if (!f.march_pipeline || !f.output || !depth_view) return;
  const uint32_t w = v.surface_config.width, h = v.surface_config.height;
  // A zero-sized surface records nothing; the sizes below also give the aspect ratio.
  if (w == 0 || h == 0) return;

  const Mat4 view = camera_view_matrix(v.camera);
  const Mat4 proj = viewer_projection(v.config.fov_deg, static_cast<float>(w) / static_cast<float>(h),
                                      v.config.znear, v.config.zfar);
  // The cascades are fitted on every fog frame, but their shadow depth passes are recorded only
  // when fog shadows are on, and shadowed is true only if that call returns true.
  update_cascades(v);
  const bool shadowed = v.fog_shadow && record_shadow_depth_passes(v, encoder);

  const FogCameraUniforms cam = pack_fog_camera(view, proj, v.config.znear, v.config.zfar);
  gpu::write_buffer(v.queue.get(), f.camera.get(), 0, &cam, sizeof(cam));
  const VolumetricParams params = pack_volumetric_params(v, view, v.sky_sun_intensity);
  gpu::write_buffer(v.queue.get(), f.params.get(), 0, &params, sizeof(params));

  const WGPUDevice dev = v.device.get();
  // keep owns every bind group made here, so the raw handles given to the passes stay valid while
  // the passes are recorded; all of them are released on return.
  std::vector<gpu::BindGroup> keep;
  bool failed = false;
  // After the first failure, each later call returns null without creating anything, and the
  // checks on failed below return before any pass is recorded with a null group.
  const auto group = [&](const char* label, WGPUBindGroupLayout layout,
                         std::initializer_list<WGPUBindGroupEntry> entries) -> WGPUBindGroup {
    if (failed) return nullptr;
    auto made = gpu::create_bind_group(dev, label, layout, {entries.begin(), entries.size()});
    if (!made) {
      print_line(stderr, "[viewer] device error: " + made.error().message);
      failed = true;
      return nullptr;
    }
    keep.push_back(std::move(*made));
    return keep.back().get();
  };
  // The cascades are bound only when this frame drew them.
  const WGPUTextureView shadow_view = shadowed ? v.csm.array_view.get() : f.shadow_map_view.get();
  // Without this frame's cascades, the placeholder 4-layer map and the zero-filled block are
  // bound, which the shader reads as cascade count 0.
  const WGPUBuffer shadow_block = shadowed ? v.csm.uniforms.get() : f.shadow_matrix.get();
  WGPUBindGroup bg0 = group("viewer.fog.bg0", f.bgl0.get(),
                            {gpu::buffer_binding(0, f.params.get()), gpu::buffer_binding(1, f.camera.get()), gpu::view_binding(2, depth_view),
                             gpu::sampler_binding(3, f.depth_sampler.get())});
  WGPUBindGroup bg1 = group("viewer.fog.bg1", f.bgl1.get(),
                            {gpu::view_binding(0, shadow_view), gpu::sampler_binding(1, f.shadow_sampler.get()), gpu::buffer_binding(2, shadow_block)});
  WGPUBindGroup bg2 = group("viewer.fog.bg2", f.bgl2.get(),
                            {gpu::view_binding(0, f.output_view.get()), gpu::view_binding(1, f.history_view.get()),
                             gpu::sampler_binding(2, f.history_sampler.get())});
  WGPUBindGroup empty = group("viewer.fog.bg.empty", f.bgl_empty.get(), {});
  if (failed) return;

  // The froxel path takes precedence over half resolution when both are on.
  if (v.fog_froxels) {
    WGPUBindGroup build = group("viewer.fog.bg3", f.bgl3_build.get(), {gpu::view_binding(0, f.froxel_view.get())});
    WGPUBindGroup apply = group("viewer.fog.bg3", f.bgl3_apply.get(),
                                {gpu::view_binding(1, f.froxel_view.get()), gpu::sampler_binding(2, f.froxel_sampler.get())});
    if (failed) return;
    // Dividing 16x8x64 by 4 on each axis gives 4 x 2 x 16 workgroups to build the volume; the
    // apply pass then dispatches over the full surface through workgroups_8x8.
    run_compute_pass(encoder, "viewer.fog.froxel.build", f.build_pipeline.get(), {bg0, bg1, empty, build},
                     {kFroxelX / 4, kFroxelY / 4, kFroxelZ / 4});
    run_compute_pass(encoder, "viewer.fog.froxel.apply", f.apply_pipeline.get(), {bg0, empty, bg2, apply},
                     workgroups_8x8(w, h));
    // The history copy is recorded after the pass that wrote the output, so the next frame samples
    // this frame's result.
    screen_space::record_texture_copy(encoder, f.output.get(), f.history.get(), w, h);
  } else if (v.fog_half_res) {
    // The march runs at half size, rounded down: a 1921 x 1081 surface marches 960 x 540 into
    // targets sized by fog_half_side.
    const uint32_t wf = w / 2, hf = h / 2;
    WGPUBindGroup bg2_half = group("viewer.fog.bg2.half", f.bgl2.get(),
                                   {gpu::view_binding(0, f.output_half_view.get()), gpu::view_binding(1, f.history_half_view.get()),
                                    gpu::sampler_binding(2, f.history_sampler.get())});
    const UpsampleParams up = pack_upsample_params(v);
    gpu::write_buffer(v.queue.get(), f.upsample_params.get(), 0, &up, sizeof(up));
    // The upsample reads the half output and the full-resolution depth and writes the full output,
    // the same target the other two paths write directly.
    WGPUBindGroup up_group =
        group("viewer.fog.upsample.bg", f.upsample_bgl.get(),
              {gpu::view_binding(0, f.output_half_view.get()), gpu::sampler_binding(1, f.history_sampler.get()),
               gpu::view_binding(2, f.output_view.get()), gpu::view_binding(3, depth_view), gpu::sampler_binding(4, f.depth_sampler.get()),
               gpu::buffer_binding(5, f.upsample_params.get())});
    if (failed) return;
    run_compute_pass(encoder, "viewer.fog.raymarch.half", f.march_pipeline.get(), {bg0, bg1, bg2_half},
                     workgroups_8x8(wf, hf));
    // When a half side is 0 (a surface 1 pixel wide or high) the copy is skipped, even though the
    // half targets are still 1 pixel.
    if (wf > 0 && hf > 0) screen_space::record_texture_copy(encoder, f.output_half.get(), f.history_half.get(), wf, hf);
    // The upsample comes after the history copy; the copy only reads output_half, so the upsample
    // still sees this frame's march.
    run_compute_pass(encoder, "viewer.fog.upsample", f.upsample_pipeline.get(), {up_group}, workgroups_8x8(w, h));
  } else {
    run_compute_pass(encoder, "viewer.fog.raymarch", f.march_pipeline.get(), {bg0, bg1, bg2}, workgroups_8x8(w, h));
    screen_space::record_texture_copy(encoder, f.output.get(), f.history.get(), w, h);
  }
  ++v.fog_frame_index;  // u32: wraps at 2^32
}

}  // namespace mervane::viewer
