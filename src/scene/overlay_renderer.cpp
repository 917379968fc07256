/*
 * Builds and runs a full-screen composite pass. create_for_pass makes the uniform buffer, a
 * nine-entry layout, three samplers, an all-fallback bind group and a pipeline fitted to the pass
 * by set_overlay_pass. rebuild_bind_group later binds the caller's overlay, height, page table,
 * depth and height-range resources, filling gaps with fresh fallbacks. Each frame the caller sets
 * the uniforms (set_terrain_view for the clip-to-terrain matrix), writes them, and records a
 * three-vertex draw when active reports a layer on.
 */
#include "scene/overlay_renderer.hpp"

#include <algorithm>
#include <string>

#include "camera/matrix.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "scene/feature_pipeline.hpp"
#include "shaders/registry.hpp"
#include "terrain/page_table_entry.hpp"
#include "terrain/raster_pipeline.hpp"

namespace mervane::scene {
namespace {

struct Fallbacks {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Buffer page_table;
  gpu::Buffer height_range;
};

// A never-written 1x1 texture (reads as transparent black), one zeroed
// page-table entry and the height range 0..1, so no binding is ever empty.
gpu::Expected<Fallbacks> make_fallbacks(WGPUDevice device, const char* texture_label, const char* buffer_label) {
  Fallbacks out;
  auto texture = gpu::create_texture(device, {.label = texture_label,
                                              .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                              .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!texture) return texture.error();
  out.texture = std::move(texture).value();
  auto view = gpu::create_view(out.texture.get(), texture_label);
  if (!view) return view.error();
  out.view = std::move(view).value();
  auto buffer = gpu::create_buffer(device, buffer_label, sizeof(terrain::PageTableEntry),
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  if (!buffer) return buffer.error();
  out.page_table = std::move(buffer).value();
  const terrain::HeightRange unit = terrain::height_range(0.0f, 1.0f);
  auto range = gpu::create_buffer_with_data(device, "overlay_height_range_fallback", &unit, sizeof unit,
                                            gpu::kParamBlockUsage);
  if (!range) return range.error();
  out.height_range = std::move(range).value();
  return out;
}

gpu::Expected<gpu::BindGroup> make_bind_group(WGPUDevice device, const OverlayRenderer& r, WGPUTextureView overlay,
                                              WGPUTextureView height, WGPUBuffer page_table, WGPUTextureView depth,
                                              WGPUBuffer height_range, const Fallbacks& fallback) {
  // Entry order follows the layout in create_for_pass; the one fallback view stands in for the
  // overlay, height and depth textures alike.
  const WGPUBindGroupEntry entries[] = {
      gpu::buffer_binding(0, r.uniform_buffer.get()),
      gpu::view_binding(1, overlay ? overlay : fallback.view.get()),
      gpu::sampler_binding(2, r.overlay_sampler.get()),
      gpu::view_binding(3, height ? height : fallback.view.get()),
      gpu::sampler_binding(4, r.height_sampler.get()),
      gpu::buffer_binding(5, page_table ? page_table : fallback.page_table.get()),
      gpu::view_binding(6, depth ? depth : fallback.view.get()),
      gpu::sampler_binding(7, r.depth_sampler.get()),
      gpu::buffer_binding(8, height_range ? height_range : fallback.height_range.get()),
  };
  // The bind group keeps the fallbacks alive once the local handles go.
  return gpu::create_bind_group(device, "overlay_bg", r.bind_group_layout.get(), entries);
}

gpu::SamplerKey sampler_key(const char* label, bool linear) {
  const WGPUFilterMode filter = linear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;
  return {.label = label, .mag_filter = filter, .min_filter = filter};
}

}  // namespace

gpu::Expected<OverlayRenderer> OverlayRenderer::create(gpu::PipelineCache& cache, WGPUTextureFormat target_format,
                                                       bool height_filterable) {
  // The default OverlayPass has one colour target and one sample, with no second target and no
  // depth attachment.
  return create_for_pass(cache, {.target_format = target_format}, height_filterable);
}

gpu::Expected<OverlayRenderer> OverlayRenderer::create_for_pass(gpu::PipelineCache& cache, const OverlayPass& pass,
                                                                bool height_filterable) {
  const WGPUDevice device = cache.device().get();
  OverlayRenderer out;
  auto ubo = gpu::create_buffer(device, "overlay_uniforms", sizeof(OverlayUniforms),
                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();
  out.uniform_buffer = std::move(ubo).value();

  constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;
  // Bindings 3 and 4 switch together: an unfilterable height texture needs a non-filtering sampler
  // binding, and that binding needs the nearest-filter sampler made below.
  auto layout = cache.bind_group_layout(
      {"overlay_bgl",
       {{.binding = 0, .visibility = kFs, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 2, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering},
        {.binding = 3,
         .visibility = kFs,
         .texture = height_filterable ? WGPUTextureSampleType_Float : WGPUTextureSampleType_UnfilterableFloat},
        {.binding = 4,
         .visibility = kFs,
         .sampler = height_filterable ? WGPUSamplerBindingType_Filtering : WGPUSamplerBindingType_NonFiltering},
        {.binding = 5, .visibility = kFs, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        {.binding = 6, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 7, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering},
        {.binding = 8, .visibility = kFs, .buffer = WGPUBufferBindingType_ReadOnlyStorage}}});
  if (!layout) return layout.error();
  out.bind_group_layout = std::move(layout).value();

  auto overlay_sampler = cache.sampler(sampler_key("overlay_sampler", true));
  if (!overlay_sampler) return overlay_sampler.error();
  out.overlay_sampler = std::move(overlay_sampler).value();
  // Nearest filtering when height_filterable is false, as the non-filtering binding 4 then
  // requires.
  auto height_sampler = cache.sampler(sampler_key("overlay_height_sampler", height_filterable));
  if (!height_sampler) return height_sampler.error();
  out.height_sampler = std::move(height_sampler).value();
  auto depth_sampler = cache.sampler(sampler_key("overlay_depth_sampler", true));
  if (!depth_sampler) return depth_sampler.error();
  out.depth_sampler = std::move(depth_sampler).value();

  // Every texture and buffer starts as a fallback, so the pipeline has a valid group to bind
  // before any rebuild_bind_group call.
  auto fallback = make_fallbacks(device, "overlay_dummy", "overlay_page_table_dummy");
  if (!fallback) return fallback.error();
  auto group = make_bind_group(device, out, nullptr, nullptr, nullptr, nullptr, nullptr, *fallback);
  if (!group) return group.error();
  out.bind_group = std::move(group).value();

  // One module supplies both entry points of the pipeline.
  auto module = cache.shader_module({"overlays_shader", std::string(shaders::source("scene/overlays.composite.wgsl"))});
  if (!module) return module.error();
  auto pipeline_layout = cache.pipeline_layout({"overlays_pl", {out.bind_group_layout.get()}});
  if (!pipeline_layout) return pipeline_layout.error();

  gpu::RenderPipelineKey key{
      .label = "overlays_pipeline",
      .layout = pipeline_layout->get(),
      .vertex_module = module->get(),
      .vertex_entry = "vs_fullscreen",
      .fragment_module = module->get(),
      .fragment_entry = "fs_overlay",
  };
  // Targets, sample count and depth come only from the pass shape, so the same key serves both
  // constructors.
  set_overlay_pass(key, pass);
  auto pipeline = cache.render_pipeline(key);
  if (!pipeline) return pipeline.error();
  out.pipeline = std::move(pipeline).value();
  return out;
}

gpu::Status OverlayRenderer::rebuild_bind_group(WGPUDevice device, WGPUTextureView overlay_view_arg,
                                                WGPUTextureView height_view, WGPUBuffer page_table,
                                                WGPUTextureView depth_view, WGPUBuffer height_range) {
  // The fallbacks are made first, so a failure here leaves bind_group as it was.
  auto fallback = make_fallbacks(device, "overlay_dummy_tmp", "overlay_page_table_dummy_recreate");
  if (!fallback) return fallback.error();
  // A null argument falls back to the stored overlay_view, which is empty until an image is
  // uploaded; make_bind_group then binds the fallback instead.
  const WGPUTextureView overlay = overlay_view_arg ? overlay_view_arg : overlay_view.get();
  auto group = make_bind_group(device, *this, overlay, height_view, page_table, depth_view, height_range, *fallback);
  if (!group) return group.error();
  bind_group = std::move(group).value();
  return {};
}

void OverlayRenderer::write_uniforms(WGPUQueue queue) const {
  // The whole struct goes up in one write, so every field changed since the last write reaches the
  // buffer together.
  gpu::write_buffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
}

bool OverlayRenderer::active() const {
  // Flags count as on from 0.5, so 1.0 turns a layer on and 0.0 off; halo and depth-test settings
  // alone never make the composite active.
  return uniforms.overlay_params[0] >= 0.5f || uniforms.overlay_params[2] >= 0.5f ||
         uniforms.contour_params[0] >= 0.5f;
}

void OverlayRenderer::record(WGPURenderPassEncoder pass) const {
  wgpuRenderPassEncoderSetPipeline(pass, pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group.get(), 0, nullptr);
  // Three vertices and one instance, with no vertex buffer set: the vertex stage builds a single
  // triangle covering the whole target.
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}

void set_terrain_view(OverlayUniforms& u, const Mat4& view_proj, float x0, float z0, float size_x, float size_z) {
  // (u, height, v, 1) to world, column-major.
  const Mat4 place{size_x, 0, 0, 0, 0, 1, 0, 0, 0, 0, size_z, 0, x0, 0, z0, 1};
  // view_proj * place takes terrain space to clip, with place applied first; its inverse takes a
  // pixel's clip position and depth back to (u, height, v).
  const Mat4 inv = mat4_inverse(camera::mat4_mul(view_proj, place));
  std::copy(inv.begin(), inv.end(), u.clip_to_terrain);
}

void set_overlay_pass(gpu::RenderPipelineKey& key, const OverlayPass& pass) {
  key.targets = {{.format = pass.target_format, .blend = blend_over()}};
  // A main pass: its normals target and depth stay untouched.
  if (pass.second_target)
    key.targets.push_back({.format = *pass.second_target, .write_mask = WGPUColorWriteMask_None});
  // A sample count of 0 is raised to 1.
  key.sample_count = std::max(1u, pass.sample_count);
  // Compare Always with writes off keeps the pipeline compatible with the pass's depth attachment
  // while the composite neither tests nor changes depth.
  if (pass.depth_format)
    key.depth = gpu::DepthState{.format = *pass.depth_format, .depth_write = false,
                                .compare = WGPUCompareFunction_Always};
}

}  // namespace mervane::scene
