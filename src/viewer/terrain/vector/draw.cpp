/*
 * Builds and records the terrain viewer's vector overlay draws. create_vector_overlay_pipelines
 * makes one bind group layout and six pipelines: plain and weighted-blended transparency for each
 * of triangles, lines and points. prepare_vector_overlay_bind_group stores the frame's sun
 * visibility view and a sampler on the stack. Each draw call looks up a visible layer, builds its
 * uniform block, binds it in a new buffer with that view and sampler, picks the pipeline for the
 * layer's primitive and issues an indexed or plain draw. Pipelines and view must therefore exist
 * before any draw records.
 */
#include "viewer/terrain/vector/draw.hpp"

#include <cstdio>
#include <vector>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

// Matches VectorOverlayVertex packed back to back, bound to shader locations 0 to 4: float3 at 0
// (12 bytes), float4 at 12 (16), float2 at 28 (8), float3 at 36 (12) and a uint32 at 48.
const gpu::VertexBufferLayout kVertexLayout{.stride = sizeof(VectorOverlayVertex),
                                            .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                                                           {WGPUVertexFormat_Float32x4, 12, 1},
                                                           {WGPUVertexFormat_Float32x2, 28, 2},
                                                           {WGPUVertexFormat_Float32x3, 36, 3},
                                                           {WGPUVertexFormat_Uint32, 48, 4}}};

// The label fragment and primitive topology for one of the three pipeline kinds.
struct Topology {
  const char* name;
  WGPUPrimitiveTopology topology;
};

// Both line kinds select the lines pipeline.
bool is_lines(VectorPrimitive p) { return p == VectorPrimitive::Lines || p == VectorPrimitive::LineStrip; }

// Points and lines have their own pipelines; every other primitive falls through to triangles. The
// result is null when the chosen pipeline is empty, which draw_layer checks.
WGPURenderPipeline pick_pipeline(const VectorOverlayStack& s, VectorPrimitive p, bool oit) {
  if (p == VectorPrimitive::Points) return (oit ? s.oit_points_pipeline : s.points_pipeline).get();
  if (is_lines(p)) return (oit ? s.oit_lines_pipeline : s.lines_pipeline).get();
  return (oit ? s.oit_triangles_pipeline : s.triangles_pipeline).get();
}

// Binds a fresh uniform buffer holding `block` with the frame's inputs.
bool bind_layer_uniforms(VectorOverlayStack& s, WGPURenderPassEncoder pass, const VectorOverlayUniforms& block) {
  // A new buffer per call, written with block at creation, so earlier draws in the same submission
  // keep their values. Any creation failure returns false before anything is set on the pass.
  auto buffer = gpu::create_buffer_with_data(s.device.get(), "vector_overlay_uniforms", &block, sizeof block,
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!buffer) return false;
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, buffer->get()),
                                        gpu::view_binding(1, s.sun_vis_view.get()),
                                        gpu::sampler_binding(2, s.sampler.get())};
  auto group = gpu::create_bind_group(s.device.get(), "vector_overlay_bind_group", s.bind_group_layout.get(), entries);
  if (!group) return false;
  wgpuRenderPassEncoderSetBindGroup(pass, 0, group->get(), 0, nullptr);
  return true;
}

// index counts only visible layers, in the order visible_vector_layers lists them; an out-of-range
// index gives null.
const VectorOverlayLayer* visible_at(const VectorOverlayStack& s, uint32_t index) {
  const auto visible = visible_vector_layers(s);
  return index < visible.size() ? visible[index] : nullptr;
}

}  // namespace

VectorOverlayUniforms vector_layer_uniforms(const VectorOverlayStack& stack, const VectorOverlayLayer& layer,
                                            const VectorOverlayDrawParams& params, bool oit) {
  VectorOverlayUniforms u;
  u.view_proj = params.view_proj;
  // w = 0 marks sun_dir as a direction.
  u.sun_dir = {params.sun_dir[0], params.sun_dir[1], params.sun_dir[2], 0.0f};
  u.lighting = params.lighting;
  // Plain draws multiply in the stack's global opacity and carry depth bias, line width and point
  // size. Transparency draws carry only the layer's opacity. Opacity 0.5 with global opacity 0.8
  // gives 0.4 plain and 0.5 transparent.
  u.layer_params = oit ? std::array<float, 4>{layer.opacity, 0.0f, 0.0f, 0.0f}
                       : std::array<float, 4>{layer.opacity * stack.global_opacity, layer.depth_bias,
                                              layer.line_width, layer.point_size};
  u.highlight_color = params.highlight_color;
  u.selected_feature_id = params.selected_feature_id;
  u.terrain_extent_z = params.terrain_extent_z;
  return u;
}

Result<void, std::string> create_vector_overlay_pipelines(VectorOverlayStack& stack, WGPUTextureFormat color_format) {
  gpu::PipelineCache& cache = *stack.cache;
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  // Binding 0 is read by both stages. The sun visibility texture is sampled only in the fragment
  // stage, as unfilterable float with a non-filtering sampler, the pairing WebGPU allows for such
  // textures.
  auto layout = cache.bind_group_layout(
      {"vector_overlay_bind_group_layout",
       {{.binding = 0, .visibility = WGPUShaderStage_Vertex | kFragment, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = kFragment, .texture = WGPUTextureSampleType_UnfilterableFloat},
        {.binding = 2, .visibility = kFragment, .sampler = WGPUSamplerBindingType_NonFiltering}}});
  if (!layout) return layout.error().message;
  auto module = cache.shader_module(
      {"vector_overlay_shader", std::string(shaders::source("viewer/vector_overlay.main.wgsl"))});
  if (!module) return module.error().message;
  auto pipeline_layout = cache.pipeline_layout({"vector_overlay_pipeline_layout", {layout->get()}});
  if (!pipeline_layout) return pipeline_layout.error().message;

  // Order matters: index t below selects triangles, lines and points in this order, and the
  // assignments after the loop rely on it.
  const Topology topologies[] = {{"triangles", WGPUPrimitiveTopology_TriangleList},
                                 {"lines", WGPUPrimitiveTopology_LineList},
                                 {"points", WGPUPrimitiveTopology_PointList}};
  // The weighted blended transparency targets: accumulation sums source colour and alpha with
  // factor one, and reveal multiplies itself by one minus each source alpha.
  const gpu::Blend additive{.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                            .alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
  const gpu::Blend reveal{.color = {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrcAlpha},
                          .alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrcAlpha}};
  // made[oit][t], with first index 0 for plain and 1 for transparency, is held locally so the
  // stack changes only once all six pipelines exist.
  gpu::RenderPipeline made[2][3];
  for (int oit = 0; oit < 2; ++oit)
    for (int t = 0; t < 3; ++t) {
      const bool triangles = t == 0;
      // Depth writes are off and the compare is LessEqual, so overlays are tested against the
      // terrain's depth but don't hide one another. The negative bias on triangles pulls filled
      // polygons toward the camera so ones lying on the terrain surface pass the test.
      gpu::RenderPipelineKey key{
          .label = std::string(oit ? "vector_overlay_oit_" : "vector_overlay_") + topologies[t].name + "_pipeline",
          .layout = pipeline_layout->get(),
          .vertex_module = module->get(),
          .vertex_buffers = {kVertexLayout},
          .fragment_module = module->get(),
          .fragment_entry = oit ? "fs_main_oit" : "fs_main",
          .topology = topologies[t].topology,
          .front_face = WGPUFrontFace_CCW,
          .cull_mode = WGPUCullMode_None,
          // Depth bias applies to filled polygons only.
          .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float,
                                   .depth_write = false,
                                   .compare = WGPUCompareFunction_LessEqual,
                                   .depth_bias = triangles ? -100 : 0,
                                   .depth_bias_slope_scale = triangles ? -10.0f : 0.0f}};
      // Transparency pipelines write an RGBA16Float and an R16Float target instead of the colour
      // format.
      if (oit)
        key.targets = {{.format = WGPUTextureFormat_RGBA16Float, .blend = additive},
                       {.format = WGPUTextureFormat_R16Float, .blend = reveal}};
      else
        key.targets = {{.format = color_format, .blend = kSourceOverBlend}};
      auto pipeline = cache.render_pipeline(key);
      if (!pipeline) return pipeline.error().message;
      made[oit][t] = std::move(*pipeline);
    }
  stack.bind_group_layout = std::move(*layout);
  stack.triangles_pipeline = std::move(made[0][0]);
  stack.lines_pipeline = std::move(made[0][1]);
  stack.points_pipeline = std::move(made[0][2]);
  stack.oit_triangles_pipeline = std::move(made[1][0]);
  stack.oit_lines_pipeline = std::move(made[1][1]);
  stack.oit_points_pipeline = std::move(made[1][2]);
  // Records which colour format these pipelines were built for.
  stack.pipeline_format = color_format;
  print_line(stdout, "[vector_overlay] OIT pipelines initialized");
  return {};
}

void prepare_vector_overlay_bind_group(VectorOverlayStack& stack, WGPUTextureView sun_vis_view) {
  // Without the layout or a view the stack is left as it was.
  if (!stack.bind_group_layout || !sun_vis_view) return;
  // The sampler is made once and kept across frames.
  if (!stack.sampler) {
    auto sampler = stack.cache->sampler({.label = "vector_overlay_sampler"});
    if (!sampler) return;
    stack.sampler = std::move(*sampler);
  }
  // Adds a reference so the stack holds its own, apart from the caller's.
  wgpuTextureViewAddRef(sun_vis_view);
  stack.sun_vis_view = gpu::TextureView(sun_vis_view);
}

bool vector_overlay_bind_group_ready(const VectorOverlayStack& stack) {
  return stack.bind_group_layout && stack.sampler && stack.sun_vis_view;
}

namespace {

// Draws visible layer `params.layer_index` with the plain or OIT pipeline;
// the OIT pipelines draw indexed layers only.
bool draw_layer(VectorOverlayStack& stack, WGPURenderPassEncoder pass, const VectorOverlayDrawParams& params,
                bool oit) {
  // Every check, including uniform binding, runs before the pipeline or buffers are set, so a
  // false result means nothing was recorded on the pass.
  if (!vector_overlay_bind_group_ready(stack)) return false;
  const VectorOverlayLayer* layer = visible_at(stack, params.layer_index);
  if (!layer || !layer->vertex_buffer || (oit && !layer->index_buffer)) return false;
  WGPURenderPipeline pipeline = pick_pipeline(stack, layer->primitive, oit);
  if (!pipeline) return false;
  if (!bind_layer_uniforms(stack, pass, vector_layer_uniforms(stack, *layer, params, oit))) return false;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, layer->vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  // Index buffers hold 32-bit indices, index_count of them; without one the layer draws
  // vertex_count vertices in order.
  if (layer->index_buffer) {
    wgpuRenderPassEncoderSetIndexBuffer(pass, layer->index_buffer.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderDrawIndexed(pass, layer->index_count, 1, 0, 0, 0);
  } else {
    wgpuRenderPassEncoderDraw(pass, layer->vertex_count, 1, 0, 0);
  }
  return true;
}

}  // namespace

bool draw_vector_layer(VectorOverlayStack& stack, WGPURenderPassEncoder pass, const VectorOverlayDrawParams& params) {
  // stack.enabled gates only this plain path.
  return stack.enabled && draw_layer(stack, pass, params, false);
}

bool draw_vector_layer_oit(VectorOverlayStack& stack, WGPURenderPassEncoder pass,
                           const VectorOverlayDrawParams& params) {
  return draw_layer(stack, pass, params, true);
}

}  // namespace mervane::viewer::terrain_scene
