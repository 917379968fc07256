/*
 * Builds the weighted blended transparency targets and records their two passes. create()
 * allocates the accumulation, reveal and depth textures at the given size. It then asks the
 * pipeline cache for the compose shader, bind group layout, filtering sampler, pipeline layout and
 * pipeline, and binds both accumulation views and the sampler into one bind group.
 * begin_accumulation() opens a pass over those targets for pipelines built with
 * oit_color_targets() and oit_depth_state(); compose() later reads both targets inside a pass on
 * an output target. Any failed step in create() returns its error instead of a partly built
 * object.
 */
#include "vector/weighted_oit.hpp"

#include <string>

#include "gpu/resources.hpp"
#include "vector/gpu_common.hpp"
#include "vector/programs.hpp"

namespace mervane::vector {

// Location 0 adds source to destination with factors One and One, so each fragment's (rgb * w, w)
// sums the same in any draw order. Location 1 uses Zero for the source and Src for the
// destination, giving dst x src, which multiplies each fragment's (1 - w) into the reveal.
// Example: fragments with w 0.5 and 0.2 over a reveal cleared to 1 leave 1 x 0.5 x 0.8 = 0.4.
std::vector<gpu::ColorTarget> oit_color_targets() {
  const gpu::BlendComponent add{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One};
  const gpu::BlendComponent multiply{WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_Src};
  return {{.format = kAccumulationFormat, .blend = gpu::Blend{add, add}},
          {.format = kRevealFormat, .blend = gpu::Blend{multiply, multiply}}};
}

// With writes off and an always-passing compare, the depth target never rejects a transparent
// fragment and keeps its clear value through the pass.
gpu::DepthState oit_depth_state() {
  return {.format = kOitDepthFormat, .depth_write = false, .compare = WGPUCompareFunction_Always};
}

gpu::Expected<WeightedOit> WeightedOit::create(gpu::PipelineCache& cache, uint32_t width, uint32_t height,
                                               WGPUTextureFormat output_format) {
  WGPUDevice device = cache.device().get();
  WeightedOit oit;
  oit.width_ = width;
  oit.height_ = height;
  // Moves the texture and view into the members only after both succeed, so a failure leaves them
  // untouched and comes back as a status.
  const auto make = [&](const char* label, WGPUTextureFormat format, WGPUTextureUsage usage, gpu::Texture& tex,
                        gpu::TextureView& view) -> gpu::Status {
    auto t = gpu::create_texture(device, {.label = label, .width = width, .height = height, .format = format,
                                          .usage = usage});
    if (!t) return t.error();
    auto v = gpu::create_view(t->get(), label);
    if (!v) return v.error();
    tex = std::move(*t);
    view = std::move(*v);
    return {};
  };
  // The two accumulation targets are rendered into and then sampled by the compose pass; the depth
  // target is only ever an attachment.
  const WGPUTextureUsage sampled = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
  if (auto s = make("mervane.Vector.OIT.ColorAccum", kAccumulationFormat, sampled, oit.accumulation_,
                    oit.accumulation_view_);
      !s)
    return s.error();
  if (auto s = make("mervane.Vector.OIT.RevealAccum", kRevealFormat, sampled, oit.reveal_, oit.reveal_view_); !s)
    return s.error();
  if (auto s = make("mervane.Vector.OIT.Depth", kOitDepthFormat, WGPUTextureUsage_RenderAttachment, oit.depth_,
                    oit.depth_view_);
      !s)
    return s.error();

  auto module = cache.shader_module(
      {"mervane.Vector.OIT.Compose", oit_resolve_program("vector/oit.compose.wgsl")});
  if (!module) return module.error();
  // Bindings 0 and 1 are float textures read in the fragment stage and binding 2 a filtering
  // sampler; the bind group entries below must use the same numbers.
  const auto texture = [](uint32_t binding) {
    return gpu::LayoutEntry{.binding = binding, .visibility = WGPUShaderStage_Fragment,
                            .texture = WGPUTextureSampleType_Float};
  };
  auto group = cache.bind_group_layout(
      {"mervane.Vector.OIT.ComposeBindGroupLayout",
       {texture(0), texture(1),
        {.binding = 2, .visibility = WGPUShaderStage_Fragment, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!group) return group.error();
  auto sampler = cache.sampler({.label = "mervane.Vector.OIT.Sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear});
  if (!sampler) return sampler.error();
  auto layout = cache.pipeline_layout({"mervane.Vector.OIT.ComposePipelineLayout", {group->get()}});
  if (!layout) return layout.error();
  // The compose output is blended with One and OneMinusSrcAlpha, out = src + dst x (1 - src
  // alpha), which expects colour already premultiplied by its alpha.
  const gpu::BlendComponent over{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  auto pipeline = cache.render_pipeline({.label = "mervane.Vector.OIT.ComposePipeline",
                                         .layout = layout->get(),
                                         .vertex_module = module->get(),
                                         .fragment_module = module->get(),
                                         .targets = {{.format = output_format, .blend = gpu::Blend{over, over}}}});
  if (!pipeline) return pipeline.error();
  oit.pipeline_ = std::move(*pipeline);

  // Zero-initialised so each entry sets only its binding and either a view or a sampler.
  WGPUBindGroupEntry entries[3] = {};
  entries[0].binding = 0;
  entries[0].textureView = oit.accumulation_view_.get();
  entries[1].binding = 1;
  entries[1].textureView = oit.reveal_view_.get();
  entries[2].binding = 2;
  entries[2].sampler = sampler->get();
  auto bind_group = gpu::create_bind_group(device, "mervane.Vector.OIT.ComposeBindGroup", group->get(), entries);
  if (!bind_group) return bind_group.error();
  oit.bind_group_ = std::move(*bind_group);
  return oit;
}

gpu::RenderPassEncoder WeightedOit::begin_accumulation(WGPUCommandEncoder encoder, WGPUTextureView pick) const {
  // Reveal clears to 1, the neutral value of its multiplicative blend, and accumulation to zero
  // for its additive one; the optional pick target takes the third slot.
  WGPURenderPassColorAttachment colors[3] = {cleared_attachment(accumulation_view_.get(), {0.0, 0.0, 0.0, 0.0}),
                                              cleared_attachment(reveal_view_.get(), {1.0, 0.0, 0.0, 0.0}),
                                              cleared_attachment(pick, {0.0, 0.0, 0.0, 0.0})};
  WGPURenderPassDepthStencilAttachment depth{};
  depth.view = depth_view_.get();
  depth.depthLoadOp = WGPULoadOp_Clear;
  depth.depthStoreOp = WGPUStoreOp_Store;
  depth.depthClearValue = 1.0f;
  // Depth32Float has no stencil aspect, so both stencil operations stay undefined.
  depth.stencilLoadOp = WGPULoadOp_Undefined;
  depth.stencilStoreOp = WGPUStoreOp_Undefined;
  WGPURenderPassDescriptor desc{};
  desc.label = gpu::sv("mervane.Vector.OIT.AccumulationPass");
  // Without a pick view only the first two attachments are used, so pipelines drawing into this
  // pass must declare two colour targets, three with a pick view.
  desc.colorAttachmentCount = pick ? 3 : 2;
  desc.colorAttachments = colors;
  desc.depthStencilAttachment = &depth;
  return gpu::RenderPassEncoder(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
}

void WeightedOit::compose(WGPURenderPassEncoder pass) const {
  wgpuRenderPassEncoderSetPipeline(pass, pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group_.get(), 0, nullptr);
  // Draws three vertices with no vertex buffer bound, so the compose shader's vertex stage
  // produces the positions itself.
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}

}  // namespace mervane::vector
