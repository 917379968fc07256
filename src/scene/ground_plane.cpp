#include "scene/ground_plane.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "scene/feature_pipeline.hpp"

namespace mervane::scene {

std::optional<GroundPlaneMode> parse_ground_plane_mode(std::string_view name) {
  if (name == "disabled") return GroundPlaneMode::Disabled;
  if (name == "solid") return GroundPlaneMode::Solid;
  if (name == "grid") return GroundPlaneMode::Grid;
  if (name == "checkerboard") return GroundPlaneMode::Checkerboard;
  return std::nullopt;
}

void fill_ground_plane_uniforms(const GroundPlaneParams& p, GroundPlaneUniforms& u) {
  translation_y(p.height, u.world_transform);
  const float grid = p.mode == GroundPlaneMode::Grid ? 1.0f : 0.0f;
  const auto set = [](float* dst, float a, float b, float c, float d) {
    dst[0] = a, dst[1] = b, dst[2] = c, dst[3] = d;
  };
  set(u.plane_params, p.size, p.height, grid, p.z_bias);
  set(u.grid_params, p.major_spacing, p.minor_spacing, p.major_width, p.minor_width);
  set(u.color_params, p.albedo[0], p.albedo[1], p.albedo[2], p.alpha);
  set(u.grid_color_params, p.major_color[0], p.major_color[1], p.major_color[2], p.major_alpha);
  set(u.minor_grid_color_params, p.minor_color[0], p.minor_color[1], p.minor_color[2], p.minor_alpha);
  set(u.fade_params, p.fade_distance, p.fade_power, p.grid_fade_distance, p.grid_fade_power);
}

bool apply_ground_plane_preset(GroundPlaneParams& p, std::string_view name) {
  struct Preset {
    std::string_view name;
    GroundPlaneMode mode;
    float major_spacing, major_width, minor_width;
    float albedo[3];
    float alpha;
    float major[3], minor[3];
  };
  static constexpr Preset kPresets[] = {
      {"engineering", GroundPlaneMode::Grid, 10.0f, 2.0f, 1.0f, {0.05f, 0.05f, 0.05f}, 0.8f,
       {0.0f, 0.8f, 0.0f}, {0.0f, 0.4f, 0.0f}},
      {"architectural", GroundPlaneMode::Grid, 5.0f, 1.5f, 0.8f, {0.9f, 0.9f, 0.95f}, 0.8f,
       {0.6f, 0.6f, 0.8f}, {0.4f, 0.4f, 0.6f}},
      {"simple", GroundPlaneMode::Solid, 10.0f, 2.0f, 1.0f, {0.3f, 0.25f, 0.2f}, 1.0f,
       {0.6f, 0.6f, 0.6f}, {0.4f, 0.4f, 0.4f}},
  };
  for (const Preset& q : kPresets) {
    if (q.name != name) continue;
    GroundPlaneParams out;  // size, height, z bias, minor spacing, line alphas and fades at their defaults
    out.mode = q.mode;
    out.major_spacing = q.major_spacing;
    out.major_width = q.major_width;
    out.minor_width = q.minor_width;
    for (int i = 0; i < 3; ++i) {
      out.albedo[i] = q.albedo[i];
      out.major_color[i] = q.major[i];
      out.minor_color[i] = q.minor[i];
    }
    out.alpha = q.alpha;
    p = out;
    return true;
  }
  return false;
}

namespace {

gpu::BindGroupLayoutKey layout_key() {
  return {"ground_plane_bind_group_layout",
          {{.binding = 0,
            .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
            .buffer = WGPUBufferBindingType_Uniform}}};
}

}  // namespace

gpu::Expected<GroundPlaneRenderer> GroundPlaneRenderer::create(gpu::PipelineCache& cache,
                                                               const MainPassVariant& variant) {
  WGPUDevice d = cache.device().get();
  GroundPlaneRenderer r;
  r.update_uniforms();
  auto ubo = gpu::create_buffer(d, "ground_plane_uniform_buffer", sizeof(GroundPlaneUniforms),
                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();
  r.uniform_buffer = std::move(ubo).value();
  auto layout = cache.bind_group_layout(layout_key());
  if (!layout) return layout.error();
  const WGPUBindGroupEntry e[] = {gpu::buffer_binding(0, r.uniform_buffer.get())};
  auto group = gpu::create_bind_group(d, "ground_plane_bind_group", layout->get(), e);
  if (!group) return group.error();
  r.bind_group = std::move(group).value();
  auto module = cache.shader_module({"ground_plane_shader", feature_shader_source("scene/ground_plane.main.wgsl")});
  if (!module) return module.error();
  r.module = std::move(module).value();
  auto pl = cache.pipeline_layout({"ground_plane_pipeline_layout", {layout->get()}});
  if (!pl) return pl.error();
  r.pipeline_layout = std::move(pl).value();
  auto pipeline = r.build_pipeline(cache, variant);
  if (!pipeline) return pipeline.error();
  r.pipeline = std::move(pipeline).value();

  const FeatureVertex quad[4] = {{{-500, 0, -500}, {0, 0}, {0, 1, 0}},
                                 {{500, 0, -500}, {1, 0}, {0, 1, 0}},
                                 {{500, 0, 500}, {1, 1}, {0, 1, 0}},
                                 {{-500, 0, 500}, {0, 1}, {0, 1, 0}}};
  const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  auto vb = gpu::create_buffer_with_data(d, "ground_plane_vertex_buffer", quad, sizeof quad,
                                         WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  if (!vb) return vb.error();
  auto ib = gpu::create_buffer_with_data(d, "ground_plane_index_buffer", indices, sizeof indices,
                                         WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);
  if (!ib) return ib.error();
  r.vertex_buffer = std::move(vb).value();
  r.index_buffer = std::move(ib).value();
  return r;
}

gpu::Expected<gpu::RenderPipeline> GroundPlaneRenderer::build_pipeline(gpu::PipelineCache& cache,
                                                                       const MainPassVariant& variant) const {
  return main_pass_feature_pipeline(cache,
                                    {.label = "ground_plane_render_pipeline", .layout = pipeline_layout.get(),
                                     .module = module.get(), .cull = WGPUCullMode_Back, .depth_write = true},
                                    variant);
}

void GroundPlaneRenderer::write_uniforms(WGPUQueue queue) const {
  wgpuQueueWriteBuffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
}

void GroundPlaneRenderer::render(WGPURenderPassEncoder pass) const {
  if (!visible()) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(pass, index_buffer.get(), WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderDrawIndexed(pass, index_count, 1, 0, 0, 0);
}

}  // namespace mervane::scene
