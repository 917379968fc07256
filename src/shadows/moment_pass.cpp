/*
 * Creates and records the compute pass that turns cascaded depth maps into moment maps.
 * create_moment_pass builds the shader module, layout, pipeline and parameter buffer once.
 * record_csm_moments builds fresh array views and a bind group for a given CsmRenderer on each
 * call, stores the group in the pass and calls execute_moment_pass. execute_moment_pass writes the
 * parameters and records the dispatch, refusing when no bind group is set.
 */
#include "shadows/moment_pass.hpp"

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane::shadows {

Result<MomentPass, std::string> create_moment_pass(gpu::PipelineCache& cache) {
  constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
  MomentPass p;
  // The pass keeps its own device handle from clone() for the buffer and bind groups it creates
  // later.
  p.device = cache.device().clone();
  auto module = cache.shader_module(
      {"moment_generation_shader", std::string(shaders::source("shadows/moment_generation.compute.wgsl"))});
  if (!module) return module.error().message;
  // Binding 0 samples the depth array; binding 1 writes RGBA16Float layers, the format of
  // csm_evsm_maps; binding 2 is the parameter buffer, bound as read-only storage.
  auto layout = cache.bind_group_layout(
      {"moment_gen_bind_group_layout",
       {{.binding = 0, .visibility = kCompute, .texture = WGPUTextureSampleType_Depth,
         .view_dimension = WGPUTextureViewDimension_2DArray},
        {.binding = 1, .visibility = kCompute, .storage_access = WGPUStorageTextureAccess_WriteOnly,
         .storage_format = WGPUTextureFormat_RGBA16Float, .view_dimension = WGPUTextureViewDimension_2DArray},
        {.binding = 2, .visibility = kCompute, .buffer = WGPUBufferBindingType_ReadOnlyStorage}}});
  if (!layout) return layout.error().message;
  p.layout = std::move(layout).value();
  auto pipeline_layout = cache.pipeline_layout({"moment_gen_pipeline_layout", {p.layout.get()}});
  if (!pipeline_layout) return pipeline_layout.error().message;
  auto pipeline = cache.compute_pipeline(
      {.label = "moment_gen_pipeline", .layout = pipeline_layout->get(), .module = module->get(), .entry = "main"});
  if (!pipeline) return pipeline.error().message;
  p.pipeline = std::move(pipeline).value();
  // Sized to MomentGenParams, 48 bytes, and written in full on each execution.
  auto params = gpu::create_buffer(p.device.get(), "moment_gen_params", sizeof(MomentGenParams),
                                   gpu::kParamBlockUsage);
  if (!params) return params.error().message;
  p.params = std::move(params).value();
  return p;
}

float clamp_evsm_positive_exponent(float exponent) {
  // Clamps only from above: 40 becomes 5.54, while smaller values, negatives and NaN pass
  // unchanged.
  return exponent > kMaxEvsmPositiveExponent ? kMaxEvsmPositiveExponent : exponent;
}

Result<void, std::string> execute_moment_pass(const MomentPass& pass, WGPUQueue queue, WGPUCommandEncoder encoder,
                                              uint32_t technique, uint32_t cascade_count, uint32_t shadow_map_size,
                                              float evsm_positive_exp, float evsm_negative_exp) {
  MomentGenParams params;
  params.technique = technique;
  params.cascade_count = cascade_count;
  params.evsm_positive_exp = clamp_evsm_positive_exponent(evsm_positive_exp);
  params.evsm_negative_exp = evsm_negative_exp;
  params.shadow_map_size = shadow_map_size;
  // The write comes before the bind group check, so a refused call has still updated the buffer.
  gpu::write_buffer(queue, pass.params.get(), 0, &params, sizeof(params));
  if (!pass.bind_group) return std::string("Bind group must be prepared before execution");
  WGPUComputePassDescriptor desc{};
  desc.label = gpu::sv("moment_generation_pass");
  gpu::ComputePassEncoder cpass(wgpuCommandEncoderBeginComputePass(encoder, &desc));
  wgpuComputePassEncoderSetPipeline(cpass.get(), pass.pipeline.get());
  wgpuComputePassEncoderSetBindGroup(cpass.get(), 0, pass.bind_group.get(), 0, nullptr);
  // Rounds up so every texel is covered: 2048 gives 256 groups per axis, 2049 gives 257. The z
  // axis runs one layer per cascade.
  const uint32_t groups = (shadow_map_size + 7) / 8;
  wgpuComputePassEncoderDispatchWorkgroups(cpass.get(), groups, groups, cascade_count);
  wgpuComputePassEncoderEnd(cpass.get());
  return {};
}

Result<void, std::string> record_csm_moments(MomentPass& pass, const CsmRenderer& csm, WGPUQueue queue,
                                             WGPUCommandEncoder encoder, uint32_t technique, uint32_t cascade_count,
                                             float evsm_positive_exp, float evsm_negative_exp) {
  // With no moment maps (EVSM off at creation), this returns success and records nothing.
  if (!csm.moment_maps) return {};
  // The views cover layers 0 to cascade_count - 1 of both arrays, so cascade_count must stay
  // within the layers the maps were created with.
  const gpu::ViewSpec layers{.dimension = WGPUTextureViewDimension_2DArray, .mip_count = 1,
                                .layer_count = cascade_count};
  auto depth_view = gpu::create_view(csm.shadow_maps.get(), "csm_full_shadow_view", layers);
  if (!depth_view) return depth_view.error().message;
  auto storage_view = gpu::create_view(csm.moment_maps.get(), "moment_storage_view", layers);
  if (!storage_view) return storage_view.error().message;
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, depth_view->get()),
                                        gpu::view_binding(1, storage_view->get()),
                                        gpu::buffer_binding(2, pass.params.get())};
  auto group = gpu::create_bind_group(pass.device.get(), "moment_gen_bind_group", pass.layout.get(), entries);
  if (!group) return group.error().message;
  // Replaces any earlier group, so execution always binds the views made in this call.
  pass.bind_group = std::move(group).value();
  // The size comes from the renderer's config rather than an argument, so the dispatch matches the
  // maps' real extent.
  return execute_moment_pass(pass, queue, encoder, technique, cascade_count, csm.config.shadow_map_size,
                             evsm_positive_exp, evsm_negative_exp);
}

}  // namespace mervane::shadows
