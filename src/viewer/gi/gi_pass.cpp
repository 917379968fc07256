/*
 * Builds and records the GI composite and debug compute programs. create_gi_composite_pipelines
 * makes both from the cache, plus a uniform buffer holding the default parameter block;
 * ensure_gi_pass and rebuild_gi_pass keep one GiPass on the viewer. Each run derives the block
 * from the viewer's effect settings and takes the views from the effects manager before recording.
 * The composite reads eight images and the block and writes the GI output; the debug program reads
 * the AO, SSGI and SSR images and writes the debug image. Both are dispatched over the pass's
 * stored width and height, not the surface's current size.
 */
#include "viewer/gi/gi_pass.hpp"

#include <chrono>
#include <vector>

#include "core/gpu_timing.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/gi/entries.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/workgroups.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {
namespace {

using screen_space::ScreenSpaceEffect;

// Wall-clock milliseconds since `start`, as a float; it measures CPU time spent recording, not GPU
// execution.
float elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

gpu::Expected<std::pair<gpu::PipelineLayout, gpu::ComputePipeline>> create_p5_gi_compute_pipeline(
    gpu::PipelineCache& cache, WGPUBindGroupLayout bgl, WGPUShaderModule module, std::string_view name) {
  // E.g. the name "composite" gives "p5.gi.composite.layout" and "p5.gi.composite.pipeline".
  const std::string prefix = "p5.gi." + std::string(name);
  auto layout = cache.pipeline_layout({prefix + ".layout", {bgl}});
  if (!layout) return layout.error();
  auto pipeline = cache.compute_pipeline({.label = prefix + ".pipeline",
                                          .layout = layout->get(),
                                          .module = module,
                                          .entry = name == "debug" ? "cs_gi_debug" : "cs_gi_composite"});
  if (!pipeline) return pipeline.error();
  return std::make_pair(std::move(*layout), std::move(*pipeline));
}

gpu::Expected<GiPass> create_gi_composite_pipelines(WGPUDevice device, gpu::PipelineCache& cache, uint32_t width,
                                                    uint32_t height) {
  // The pass is built up in a local and returned whole, so a failure at any step leaves the
  // caller's existing pass untouched.
  GiPass pass;
  auto composite = cache.shader_module({"p5.gi.composite", std::string(shaders::source("viewer/gi_composite.compute.wgsl"))});
  if (!composite) return composite.error();
  auto debug = cache.shader_module({"p5.gi.debug", std::string(shaders::source("viewer/gi_debug.compute.wgsl"))});
  if (!debug) return debug.error();

  // Bindings 0 to 7 are the composite's image inputs, 8 its half-float output and 9 the parameter
  // block, in the order record_gi_composite_passes fills them.
  std::vector<gpu::LayoutEntry> entries;
  for (uint32_t i = 0; i < 8; ++i) entries.push_back(gi_entries::texture(i));
  entries.push_back(gi_entries::hdr_storage(8));
  entries.push_back({.binding = 9, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_Uniform});
  auto composite_bgl = cache.bind_group_layout({"p5.gi.composite.bgl", std::move(entries)});
  if (!composite_bgl) return composite_bgl.error();
  auto composite_pipeline = create_p5_gi_compute_pipeline(cache, composite_bgl->get(), composite->get(), "composite");
  if (!composite_pipeline) return composite_pipeline.error();

  auto debug_bgl = cache.bind_group_layout({"p5.gi.debug.bgl",
                                                 {gi_entries::texture(0), gi_entries::texture(1),
                                                  gi_entries::texture(2), gi_entries::hdr_storage(3)}});
  if (!debug_bgl) return debug_bgl.error();
  auto debug_pipeline = create_p5_gi_compute_pipeline(cache, debug_bgl->get(), debug->get(), "debug");
  if (!debug_pipeline) return debug_pipeline.error();

  // The buffer starts with the default block of GiCompositeParams; each run overwrites it before
  // dispatch.
  auto buffer = gpu::create_buffer_with_data(device, "p5.gi.composite.params", &pass.params, sizeof(pass.params),
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!buffer) return buffer.error();

  pass.composite_shader = std::move(*composite);
  pass.debug_shader = std::move(*debug);
  pass.composite_bgl = std::move(*composite_bgl);
  pass.debug_bgl = std::move(*debug_bgl);
  pass.composite_layout = std::move(composite_pipeline->first);
  pass.composite_pipeline = std::move(composite_pipeline->second);
  pass.debug_layout = std::move(debug_pipeline->first);
  pass.debug_pipeline = std::move(debug_pipeline->second);
  pass.params_buffer = std::move(*buffer);
  pass.width = width;
  pass.height = height;
  return pass;
}

Result<void, std::string> ensure_gi_pass(Viewer& v) {
  // An existing pass is kept as it is even if the surface size has changed; resizing goes through
  // rebuild_gi_pass.
  if (v.gi_pass) return {};
  auto made = create_gi_composite_pipelines(v.device.get(), *v.cache, v.surface_config.width, v.surface_config.height);
  if (!made) return "Failed to create GiPass: " + made.error().message;
  v.gi_pass = std::move(*made);
  return {};
}

void rebuild_gi_pass(Viewer& v, uint32_t width, uint32_t height) {
  // Only a pass that exists is rebuilt, so a resize never creates one; after a drop, the next
  // ensure_gi_pass call builds it again.
  if (!v.gi_pass) return;
  auto made = create_gi_composite_pipelines(v.device.get(), *v.cache, width, height);
  if (made) {
    v.gi_pass = std::move(*made);
    return;
  }
  print_line(stderr, "Failed to recreate GiPass after resize: " + made.error().message);
  // A failed rebuild drops the old pass rather than keep one sized for the previous surface.
  v.gi_pass.reset();
}

GiCompositeParams gi_composite_params(const Viewer& v) {
  GiCompositeParams p;
  const bool have = v.effects.has_value();
  // Each toggle is 1 or 0; without an effects manager all three are 0.
  p.ao_enable = have && screen_space::effect_listed(*v.effects, ScreenSpaceEffect::SSAO) ? 1u : 0u;
  p.ssgi_enable = have && screen_space::effect_listed(*v.effects, ScreenSpaceEffect::SSGI) ? 1u : 0u;
  // SSR needs both the effect listed and the viewer's ssr_enabled flag; e.g. listed but disabled
  // gives 0.
  p.ssr_enable = have && screen_space::effect_listed(*v.effects, ScreenSpaceEffect::SSR) && v.ssr_enabled ? 1u : 0u;
  p.ao_weight = v.gi_ao_weight;
  p.ssgi_weight = v.gi_ssgi_weight;
  p.ssr_weight = v.gi_ssr_weight;
  // The cap is set to 1.05 on every run, whatever the block held before.
  p.energy_cap = 1.05f;
  return p;
}

GiCompositeViews gi_composite_views(const Viewer& v) {
  // Requires the effects manager; record_gi_composite_and_debug checks for it before calling this.
  const screen_space::ScreenSpaceEffectsManager& fx = *v.effects;
  const WGPUTextureView material = fx.gbuffer.material_view.get();
  GiCompositeViews out;
  out.baseline = v.gi_baseline.baseline.view.get();
  out.diffuse = v.gi_baseline.diffuse.view.get();
  out.spec = v.gi_baseline.spec.view.get();
  // An absent renderer's binding still needs a view, so the material image is bound in its place;
  // the block's toggles come from the effects list, not from which renderers exist.
  out.ao = fx.ssao ? fx.ssao->targets.resolved.view.get() : material;
  // Half-resolution SSGI binds its upscaled image, full-resolution SSGI its filtered one.
  if (fx.ssgi) out.ssgi = fx.ssgi->half_res ? fx.ssgi->upscaled.view.get() : fx.ssgi->filtered.view.get();
  else out.ssgi = material;
  out.ssr = fx.ssr ? fx.ssr->final_ssr.view.get() : v.lit_output_view.get();
  out.normal = fx.gbuffer.normal_view.get();
  out.material = material;
  out.output = v.gi_baseline.output.view.get();
  out.debug = v.gi_baseline.debug.view.get();
  return out;
}

gpu::Status record_gi_composite_passes(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder, GiPass& pass,
                                       const GiCompositeViews& views, const GiCompositeParams& params,
                                       GpuTimingManager* timing) {
  // The block is stored on the pass and written through the queue, not the encoder, before any
  // bind group is made.
  pass.params = params;
  gpu::write_buffer(queue, pass.params_buffer.get(), 0, &params, sizeof(params));
  const auto groups = workgroups_8x8(pass.width, pass.height);

  auto start = std::chrono::steady_clock::now();
  // views<9, 1> fills bindings 0 to 8 with images and leaves entry 9, its binding already set, for
  // the uniform buffer below.
  auto composite = gi_entries::views<9, 1>({views.baseline, views.diffuse, views.spec, views.ao, views.ssgi,
                                           views.ssr, views.normal, views.material, views.output});
  composite[9].buffer = pass.params_buffer.get();
  // WGPU_WHOLE_SIZE binds the buffer from offset 0 to its end, the 32-byte block.
  composite[9].size = WGPU_WHOLE_SIZE;
  auto composite_group = gpu::create_bind_group(device, "p5.gi.composite.bg", pass.composite_bgl.get(), composite);
  if (!composite_group) return composite_group.error();
  // Scope 0 is a placeholder when timing is off, and it is never passed to end_scope.
  const uint32_t scope = timing ? timing->begin_scope(encoder, "p5.composite") : 0;
  gpu::record_compute_pass(encoder, "p5.gi.composite.pass", pass.composite_pipeline.get(), composite_group->get(),
                           groups[0], groups[1]);
  if (timing) timing->end_scope(encoder, scope);
  // The measured time covers bind-group creation and recording of the composite, not its GPU
  // execution.
  pass.composite_time_ms = elapsed_ms(start);

  start = std::chrono::steady_clock::now();
  // The debug program takes the same AO, SSGI and SSR views as the composite, with the debug image
  // at binding 3.
  const auto debug = gi_entries::views<4>({views.ao, views.ssgi, views.ssr, views.debug});
  auto debug_group = gpu::create_bind_group(device, "p5.gi.debug.bg", pass.debug_bgl.get(), debug);
  // A failure here returns after the composite is already in the encoder; debug_time_ms then keeps
  // its previous value.
  if (!debug_group) return debug_group.error();
  gpu::record_compute_pass(encoder, "p5.gi.debug.pass", pass.debug_pipeline.get(), debug_group->get(), groups[0],
                           groups[1]);
  pass.debug_time_ms = elapsed_ms(start);
  return {};
}

gpu::Status record_gi_composite_and_debug(Viewer& v, WGPUCommandEncoder encoder, GpuTimingManager* timing) {
  // Both checks come before any buffer write or recording, so a missing pass or effects manager
  // leaves the buffer and the encoder unchanged.
  if (!v.gi_pass) return gpu::Error{"GiPass unavailable"};
  if (!v.effects) return gpu::Error{"GI composite needs the G-buffer of the screen-space effects"};
  return record_gi_composite_passes(v.device.get(), v.queue.get(), encoder, *v.gi_pass, gi_composite_views(v),
                                    gi_composite_params(v), timing);
}

}  // namespace mervane::viewer
