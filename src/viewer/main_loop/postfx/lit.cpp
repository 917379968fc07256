/*
 * Builds and records the lit compute pass, which shades the G-buffer into two storage images: the
 * plain lit output, and the lit view that may take AO, SSGI and SSR. create_lit_resources runs
 * once to make the layout, pipeline, parameter blocks and placeholder environment, and it calls
 * create_lit_output, which can also be re-run alone at a new size. Each record_lit_pass builds a
 * fresh bind group from the current G-buffer and effect targets, so it picks up views that were
 * resized or replaced. record_pre_ssr_lit_pass runs the pass without effects, then hands the lit
 * output to the SSR renderer as its scene colour.
 */
#include "viewer/main_loop/postfx/lit.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/executors/lit_params.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/storage_image.hpp"
#include "viewer/main_loop/workgroups.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

gpu::Status create_lit_output(Viewer& v, uint32_t width, uint32_t height) {
  // The lit output is made first; if that fails, the lit view is not attempted and the error is
  // returned.
  if (auto s = create_storage_image(v.device.get(), "viewer.lit.output", "", width, height, v.lit_output,
                                    v.lit_output_view);
      !s)
    return s;
  return create_storage_image(v.device.get(), "viewer.lit.view", "viewer.lit.view.view", width, height,
                              v.lit_view_output, v.lit_view_output_view);
}

LitEffects lit_effects(const Viewer& v) {
  LitEffects e;
  if (!v.effects) return e;
  const screen_space::ScreenSpaceEffectsManager& fx = *v.effects;
  using screen_space::ScreenSpaceEffect;
  // An effect counts only when it has both a renderer and a place in the manager's effect list; a
  // listed effect without a renderer stays 0.
  e.ao = fx.ssao && screen_space::effect_listed(fx, ScreenSpaceEffect::SSAO) ? 1u : 0u;
  e.ssgi = fx.ssgi && screen_space::effect_listed(fx, ScreenSpaceEffect::SSGI) ? 1u : 0u;
  // execute_effects runs SSR only while its switch is on; otherwise the
  // renderer holds an older frame's reflections.
  e.ssr = fx.ssr && fx.ssr_enabled && screen_space::effect_listed(fx, ScreenSpaceEffect::SSR) ? 1u : 0u;
  return e;
}

gpu::Status create_lit_resources(Viewer& v) {
  gpu::PipelineCache& cache = *v.cache;
  // Slots 0-2 and 7-9 share this unfilterable-float shape: the G-buffer normal, material and
  // depth, then the AO, SSGI and SSR results.
  auto sampled = [](uint32_t binding) {
    return gpu::LayoutEntry{.binding = binding,
                            .visibility = WGPUShaderStage_Compute,
                            .texture = WGPUTextureSampleType_UnfilterableFloat};
  };
  auto bgl = cache.bind_group_layout(
      {"viewer.lit.bgl",
       {sampled(0), sampled(1), sampled(2),
        {.binding = 3,
         .visibility = WGPUShaderStage_Compute,
         .storage_access = WGPUStorageTextureAccess_WriteOnly,
         .storage_format = WGPUTextureFormat_RGBA8Unorm},
        {.binding = 4,
         .visibility = WGPUShaderStage_Compute,
         .texture = WGPUTextureSampleType_Float,
         .view_dimension = WGPUTextureViewDimension_Cube},
        {.binding = 5, .visibility = WGPUShaderStage_Compute, .sampler = WGPUSamplerBindingType_Filtering},
        {.binding = 6, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        sampled(7), sampled(8), sampled(9),
        {.binding = 10, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        {.binding = 11,
         .visibility = WGPUShaderStage_Compute,
         .storage_access = WGPUStorageTextureAccess_WriteOnly,
         .storage_format = WGPUTextureFormat_RGBA8Unorm}}});
  if (!bgl) return bgl.error();
  auto module =
      cache.shader_module({"viewer.lit.compute.shader", std::string(shaders::source("viewer/lit.compute.wgsl"))});
  if (!module) return module.error();
  auto layout = cache.pipeline_layout({"viewer.lit.pl", {bgl->get()}});
  if (!layout) return layout.error();
  auto pipeline = cache.compute_pipeline(
      {.label = "viewer.lit.pipeline", .layout = layout->get(), .module = module->get(), .entry = "cs_main"});
  if (!pipeline) return pipeline.error();
  print_line(stdout, "[viewer] lit compute WGSL version 2 compiled");

  const LitParams defaults = pack_lit_params(v);
  // Both blocks steer branches (BRDF, debug view, environment, each effect):
  // read-only storage, see gpu::kParamBlockUsage.
  auto uniform = gpu::create_buffer_with_data(v.device.get(), "viewer.lit.uniform", &defaults, sizeof(defaults),
                                              gpu::kParamBlockUsage);
  if (!uniform) return uniform.error();
  // There are two effect blocks: the switched one is rewritten before every pass with effects,
  // while the off one stays all zero. Queue writes land before the encoder's commands run, so with
  // one shared buffer both passes in a frame would see whatever was written last.
  const LitEffects none;
  auto effects_uniform = gpu::create_buffer_with_data(v.device.get(), "viewer.lit.effects", &none, sizeof(none),
                                                      gpu::kParamBlockUsage);
  if (!effects_uniform) return effects_uniform.error();
  auto effects_off = gpu::create_buffer_with_data(v.device.get(), "viewer.lit.effects.off", &none, sizeof(none),
                                                  gpu::kParamBlockUsage);
  if (!effects_off) return effects_off.error();
  // A six-layer cube stands in for the environment so that binding 4 always has a cube view;
  // nothing in this file writes to it.
  auto env = gpu::create_texture(v.device.get(), {.label = "viewer.lit.dummy.env",
                                                  .depth_or_layers = 6,
                                                  .format = WGPUTextureFormat_RGBA8Unorm,
                                                  .usage = WGPUTextureUsage_TextureBinding});
  if (!env) return env.error();
  auto env_view = gpu::create_view(env->get(), "viewer.lit.dummy.env.view",
                                   {.dimension = WGPUTextureViewDimension_Cube, .layer_count = 6});
  if (!env_view) return env_view.error();
  auto sampler = cache.sampler({.label = "viewer.lit.dummy.env.sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear,
                                .mipmap_filter = WGPUMipmapFilterMode_Linear});
  if (!sampler) return sampler.error();
  // Nothing is stored into the viewer until every step has succeeded, so an earlier failure leaves
  // the previous handles in place. The output images are the exception, because create_lit_output
  // writes them into the viewer directly.
  if (auto s = create_lit_output(v, v.surface_config.width, v.surface_config.height); !s) return s;

  v.lit_bgl = std::move(*bgl);
  v.lit_pipeline = std::move(*pipeline);
  v.lit_uniform = std::move(*uniform);
  v.lit_effects_uniform = std::move(*effects_uniform);
  v.lit_effects_off_uniform = std::move(*effects_off);
  v.lit_dummy_env = std::move(*env);
  v.lit_env_view = std::move(*env_view);
  v.lit_env_sampler = std::move(*sampler);
  return {};
}

void record_lit_pass(Viewer& v, WGPUCommandEncoder encoder, std::string_view bind_group_label,
                     std::string_view pass_label, bool with_effects) {
  // Requires v.effects to exist: it is dereferenced without a check.
  const screen_space::GBuffer& g = v.effects->gbuffer;
  const screen_space::ScreenSpaceEffectsManager& fx = *v.effects;
  // Effects not applied are bound to a texture already read here.
  const WGPUTextureView unused = g.depth_view.get();
  const LitEffects applied = with_effects ? lit_effects(v) : LitEffects{};
  WGPUTextureView ao = unused, ssgi = unused, ssr = unused;
  if (applied.ao) ao = fx.ssao->targets.resolved.view.get();
  // With half-resolution SSGI the upscaled image is read; otherwise the filtered one is read.
  if (applied.ssgi) ssgi = fx.ssgi->half_res ? fx.ssgi->upscaled.view.get() : fx.ssgi->filtered.view.get();
  if (applied.ssr) ssr = fx.ssr->filtered.view.get();
  // Without effects the zero block is bound and nothing is written, so the pass sees every effect
  // switched off.
  WGPUBuffer effects = v.lit_effects_off_uniform.get();
  if (with_effects) {
    gpu::write_buffer(v.queue.get(), v.lit_effects_uniform.get(), 0, &applied, sizeof(applied));
    effects = v.lit_effects_uniform.get();
  }
  // Slots 5, 6 and 10 get null views and are filled below with the sampler and the two storage
  // buffers. Every other slot is a texture view, with 3 and 11 as the write targets.
  WGPUBindGroupEntry entries[12] = {};
  const WGPUTextureView views[12] = {g.normal_view.get(),   g.material_view.get(), g.depth_view.get(),
                                     v.lit_output_view.get(), v.lit_env_view.get(), nullptr,
                                     nullptr,                 ao,                    ssgi,
                                     ssr,                     nullptr,               v.lit_view_output_view.get()};
  for (uint32_t i = 0; i < 12; ++i) {
    entries[i].binding = i;
    entries[i].textureView = views[i];
  }
  entries[5].sampler = v.lit_env_sampler.get();
  entries[6].buffer = v.lit_uniform.get();
  entries[6].size = WGPU_WHOLE_SIZE;
  entries[10].buffer = effects;
  entries[10].size = WGPU_WHOLE_SIZE;
  // On failure the error is printed and no dispatch is recorded, so both images keep whatever they
  // held.
  auto group = gpu::create_bind_group(v.device.get(), bind_group_label, v.lit_bgl.get(), entries);
  if (!group) {
    print_line(stderr, "[viewer] device error: " + group.error().message);
    return;
  }
  // The dispatch follows the surface size, which must match the images made by create_lit_output;
  // 8x8 workgroups cover it.
  const auto groups = workgroups_8x8(v.surface_config.width, v.surface_config.height);
  gpu::record_compute_pass(encoder, pass_label, v.lit_pipeline.get(), group->get(), groups[0], groups[1]);
}

void record_pre_ssr_lit_pass(Viewer& v, WGPUCommandEncoder encoder) {
  record_lit_pass(v, encoder, "viewer.lit.bg.pre_ssr", "viewer.lit.compute.pre_ssr", false);
  if (!v.effects->ssr) return;
  // Each call replaces the renderer's scene colour with a new view, so SSR reads the image just
  // recorded, including after the lit output has been recreated.
  auto view = gpu::create_view(v.lit_output.get(), "");
  if (!view) {
    print_line(stderr, "[viewer] device error: " + view.error().message);
    return;
  }
  v.effects->ssr->scene_color = std::move(*view);
}

}  // namespace mervane::viewer
