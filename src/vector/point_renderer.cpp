#include "vector/point_renderer.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "util/format.hpp"
#include "vector/gpu_common.hpp"
#include "vector/instanced_draw.hpp"
#include "vector/point_config.hpp"
#include "vector/weighted_oit.hpp"

namespace mervane::vector {
namespace {
constexpr std::string_view kPrefix = "mervane.Vector.Point";
}  // namespace

Result<std::vector<PointInstance>, std::string> build_point_instances(const std::vector<PointDef>& points) {
  std::vector<PointInstance> out;
  out.reserve(points.size());
  for (const PointDef& p : points) {
    if (auto problem = check_point({p.x, p.y}, p.style.point_size)) return *problem;
    const Rgba& c = p.style.fill_color;
    out.push_back({{p.x, p.y}, p.style.point_size, {c[0], c[1], c[2], c[3]}, 0.0f, {0.0f, 0.0f}, 0.0f});
  }
  for (size_t i = 0; i < out.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      const float v = out[i].color[k];
      if (!(v >= 0.0f && v <= 1.0f))  // NaN fails both
        return "Instance " + std::to_string(i) + " has invalid color component " + std::to_string(k) + ": " +
               fmt::plain_f32(v);
    }
  return out;
}

gpu::Expected<PointRenderer> PointRenderer::create(gpu::PipelineCache& cache, WGPUQueue queue) {
  WGPUDevice device = cache.device().get();
  PointRenderer r;
  r.device_ = device;
  r.queue_ = queue;
  auto module =
      cache.shader_module({"point_instanced.wgsl", std::string(shaders::source("vector/point_instanced.wgsl"))});
  if (!module) return module.error();

  auto buffers = create_uniform_buffers(device, kPrefix, sizeof(PointUniform));
  if (!buffers) return buffers.error();

  const gpu::LayoutEntry uniform_entry{.binding = 0,
                                       .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                       .buffer = WGPUBufferBindingType_Uniform};
  auto main_layout = cache.bind_group_layout(
      {"mervane.Vector.Point.BindGroupLayout",
       {uniform_entry,
        {.binding = 1, .visibility = WGPUShaderStage_Fragment, .texture = WGPUTextureSampleType_Float},
        {.binding = 2, .visibility = WGPUShaderStage_Fragment, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!main_layout) return main_layout.error();
  auto pick_layout = cache.bind_group_layout({"mervane.Vector.Point.PickBindGroupLayout",
                                              {uniform_entry, pick_uniform_entry()}});
  if (!pick_layout) return pick_layout.error();

  auto texture = gpu::create_texture(device, {.label = "mervane.Vector.Point.DefaultTexture",
                                              .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                              .usage = WGPUTextureUsage_TextureBinding});
  if (!texture) return texture.error();
  auto view = gpu::create_view(texture->get(), "mervane.Vector.Point.DefaultTexture");
  if (!view) return view.error();
  r.default_texture_ = std::move(*texture);
  r.default_view_ = std::move(*view);
  auto sampler = cache.sampler({.label = ""});
  if (!sampler) return sampler.error();

  WGPUBindGroupEntry main_entries[3] = {gpu::buffer_binding(0, buffers->uniform.get())};
  main_entries[1].binding = 1;
  main_entries[1].textureView = r.default_view_.get();
  main_entries[2].binding = 2;
  main_entries[2].sampler = sampler->get();
  auto bind_group = gpu::create_bind_group(device, "mervane.Vector.Point.BindGroup", main_layout->get(), main_entries);
  if (!bind_group) return bind_group.error();
  auto pick_bind_group = create_pick_bind_group(device, kPrefix, pick_layout->get(), *buffers);
  if (!pick_bind_group) return pick_bind_group.error();
  r.uniform_ = std::move(buffers->uniform);
  r.pick_uniform_ = std::move(buffers->pick_uniform);
  r.bind_group_ = std::move(*bind_group);
  r.pick_bind_group_ = std::move(*pick_bind_group);

  const gpu::VertexBufferLayout instance_layout{
      .stride = sizeof(PointInstance),
      .step_mode = WGPUVertexStepMode_Instance,
      .attributes = {{WGPUVertexFormat_Float32x2, offsetof(PointInstance, position), 0},
                     {WGPUVertexFormat_Float32, offsetof(PointInstance, size), 1},
                     {WGPUVertexFormat_Float32x4, offsetof(PointInstance, color), 2},
                     {WGPUVertexFormat_Float32, offsetof(PointInstance, rotation), 3},
                     {WGPUVertexFormat_Float32x2, offsetof(PointInstance, uv_offset), 4}}};
  const auto pipeline = [&](InstancedPipeline spec) {
    return create_instanced_pipeline(cache, module->get(), instance_layout, std::move(spec));
  };
  auto color = pipeline({"mervane.Vector.Point.Pipeline", "mervane.Vector.Point.PipelineLayout", main_layout->get(),
                         "fs_main", {srgb_over_target()}, std::nullopt});
  if (!color) return color.error();
  auto oit = pipeline({"mervane.Vector.Point.OITPipeline", "mervane.Vector.Point.OITPipelineLayout",
                       main_layout->get(), "fs_oit", oit_color_targets(), oit_depth_state()});
  if (!oit) return oit.error();
  auto pick = pipeline({"mervane.Vector.Point.PickPipeline", "mervane.Vector.Point.PickPipelineLayout",
                        pick_layout->get(), "fs_pick", {{.format = WGPUTextureFormat_R32Uint}}, std::nullopt});
  if (!pick) return pick.error();
  r.color_pipeline_ = std::move(*color);
  r.oit_pipeline_ = std::move(*oit);
  r.pick_pipeline_ = std::move(*pick);

  const PointRenderConfig config = point_render_config();
  r.shape_mode_ = config.shape_mode;
  r.lod_threshold_ = config.lod_threshold;
  return r;
}

gpu::Status PointRenderer::upload(std::span<const PointInstance> instances) {
  const uint64_t n = instances.size();
  if (n == 0) return {};
  if (n > UINT32_MAX) return gpu::Error{"too many points: " + std::to_string(n)};
  if (capacity_ < n) {
    const uint64_t capacity = std::max<uint64_t>(2 * n, 1024);
    auto buffer = gpu::create_buffer(device_, "mervane.Vector.Point.InstanceBuffer",
                                     capacity * sizeof(PointInstance),
                                     WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
    if (!buffer) return buffer.error();
    instances_ = std::move(*buffer);
    capacity_ = capacity;
  }
  wgpuQueueWriteBuffer(queue_, instances_.get(), 0, instances.data(), n * sizeof(PointInstance));
  count_ = static_cast<uint32_t>(n);
  return {};
}

void PointRenderer::write_uniform(uint32_t width, uint32_t height) const {
  PointUniform u{};
  identity(u.transform);
  u.viewport_size[0] = static_cast<float>(width);
  u.viewport_size[1] = static_cast<float>(height);
  u.pixel_scale = 1.0f;
  u.debug_mode = 0;
  u.atlas_size[0] = u.atlas_size[1] = 1.0f;
  u.depth_range[0] = 0.1f;
  u.depth_range[1] = 1000.0f;
  u.shape_mode = shape_mode_;
  u.lod_threshold = lod_threshold_;
  wgpuQueueWriteBuffer(queue_, uniform_.get(), 0, &u, sizeof(u));
}

void PointRenderer::draw_oit(WGPURenderPassEncoder pass, uint32_t width, uint32_t height) const {
  if (count_ == 0 || !instances_) return;
  write_uniform(width, height);
  draw_instances(pass, oit_pipeline_.get(), bind_group_.get(), instances_.get(), count_);
}

void PointRenderer::draw_pick(WGPURenderPassEncoder pass, uint32_t width, uint32_t height,
                              uint32_t first_id) const {
  if (count_ == 0 || !instances_) return;
  write_uniform(width, height);
  const PickUniform pick{first_id, {0, 0, 0}};
  wgpuQueueWriteBuffer(queue_, pick_uniform_.get(), 0, &pick, sizeof(pick));
  draw_instances(pass, pick_pipeline_.get(), pick_bind_group_.get(), instances_.get(), count_);
}

}  // namespace mervane::vector
