#include "vector/line_renderer.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "vector/gpu_common.hpp"
#include "vector/instanced_draw.hpp"
#include "vector/weighted_oit.hpp"

namespace mervane::vector {
namespace {
constexpr std::string_view kPrefix = "mervane.Vector.Line";
}  // namespace

Result<std::vector<LineInstance>, std::string> build_line_instances(const std::vector<LineDef>& lines) {
  std::vector<LineInstance> out;
  for (const LineDef& line : lines) {
    const auto& p = line.path;
    if (p.size() < 2) return "Polyline must have at least 2 points, got " + std::to_string(p.size());
    for (size_t k = 1; k < p.size(); ++k) {
      const float dx = p[k][0] - p[k - 1][0], dy = p[k][1] - p[k - 1][1];
      if (std::sqrt(dx * dx + dy * dy) < 0.000001f) continue;
      const Rgba& c = line.style.stroke_color;
      out.push_back({{p[k - 1][0], p[k - 1][1]}, {p[k][0], p[k][1]}, line.style.stroke_width,
                     {c[0], c[1], c[2], c[3]}, 4.0f, {0.0f, 0.0f}});
    }
  }
  return out;
}

gpu::Expected<LineRenderer> LineRenderer::create(gpu::PipelineCache& cache, WGPUQueue queue) {
  WGPUDevice device = cache.device().get();
  LineRenderer r;
  r.device_ = device;
  r.queue_ = queue;
  auto module = cache.shader_module({"line_aa.wgsl", std::string(shaders::source("vector/line_aa.wgsl"))});
  if (!module) return module.error();

  auto buffers = create_uniform_buffers(device, kPrefix, sizeof(LineUniform));
  if (!buffers) return buffers.error();

  const gpu::LayoutEntry main_entry{.binding = 0,
                                    .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                    .buffer = WGPUBufferBindingType_Uniform};
  auto main_layout = cache.bind_group_layout({"mervane.Vector.Line.BindGroupLayout", {main_entry}});
  if (!main_layout) return main_layout.error();
  auto pick_layout = cache.bind_group_layout({"mervane.Vector.Line.PickBindGroupLayout",
                                              {main_entry, pick_uniform_entry()}});
  if (!pick_layout) return pick_layout.error();

  const WGPUBindGroupEntry main_entries[] = {gpu::buffer_binding(0, buffers->uniform.get())};
  auto bind_group = gpu::create_bind_group(device, "mervane.Vector.Line.BindGroup", main_layout->get(), main_entries);
  if (!bind_group) return bind_group.error();
  auto pick_bind_group = create_pick_bind_group(device, kPrefix, pick_layout->get(), *buffers);
  if (!pick_bind_group) return pick_bind_group.error();
  r.uniform_ = std::move(buffers->uniform);
  r.pick_uniform_ = std::move(buffers->pick_uniform);
  r.bind_group_ = std::move(*bind_group);
  r.pick_bind_group_ = std::move(*pick_bind_group);

  const gpu::VertexBufferLayout instance_layout{
      .stride = sizeof(LineInstance),
      .step_mode = WGPUVertexStepMode_Instance,
      .attributes = {{WGPUVertexFormat_Float32x2, offsetof(LineInstance, start_pos), 0},
                     {WGPUVertexFormat_Float32x2, offsetof(LineInstance, end_pos), 1},
                     {WGPUVertexFormat_Float32, offsetof(LineInstance, width), 2},
                     {WGPUVertexFormat_Float32x4, offsetof(LineInstance, color), 3},
                     {WGPUVertexFormat_Float32, offsetof(LineInstance, miter_limit), 4}}};
  // All three pipeline layouts carry the one label.
  constexpr const char* kLayout = "mervane.Vector.Line.PipelineLayout";
  const auto pipeline = [&](InstancedPipeline spec) {
    return create_instanced_pipeline(cache, module->get(), instance_layout, std::move(spec));
  };
  auto color = pipeline({"mervane.Vector.Line.Pipeline", kLayout, main_layout->get(), "fs_main",
                         {srgb_over_target()}, std::nullopt});
  if (!color) return color.error();
  auto pick = pipeline({"mervane.Vector.Line.PickPipeline", kLayout, pick_layout->get(), "fs_pick",
                        {{.format = WGPUTextureFormat_R32Uint}}, std::nullopt});
  if (!pick) return pick.error();
  auto oit = pipeline({"mervane.Vector.Line.OITPipeline", kLayout, main_layout->get(), "fs_oit",
                       oit_color_targets(), oit_depth_state()});
  if (!oit) return oit.error();
  r.color_pipeline_ = std::move(*color);
  r.pick_pipeline_ = std::move(*pick);
  r.oit_pipeline_ = std::move(*oit);
  return r;
}

gpu::Status LineRenderer::upload(std::span<const LineInstance> instances) {
  const uint64_t n = instances.size();
  if (n == 0) return {};
  if (n > UINT32_MAX) return gpu::Error{"too many line segments: " + std::to_string(n)};
  if (capacity_ < n) {
    const uint64_t capacity = std::max<uint64_t>(2 * n, 1024);
    auto buffer = gpu::create_buffer(device_, "mervane.Vector.Line.InstanceBuffer", capacity * sizeof(LineInstance),
                                     WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
    if (!buffer) return buffer.error();
    instances_ = std::move(*buffer);
    capacity_ = capacity;
  }
  const uint64_t bytes = n * sizeof(LineInstance);
  auto staging = gpu::create_buffer_with_data(device_, "mervane.Vector.Line.StagingBuffer", instances.data(), bytes,
                                              WGPUBufferUsage_CopySrc);
  if (!staging) return staging.error();
  auto encoder = gpu::create_command_encoder(device_, "mervane.Vector.Line.Upload");
  if (!encoder) return encoder.error();
  wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), staging->get(), 0, instances_.get(), 0, bytes);
  if (auto sent = gpu::submit(device_, queue_, std::move(*encoder)); !sent) return sent.error();
  count_ = static_cast<uint32_t>(n);
  return {};
}

void LineRenderer::write_uniform(uint32_t width, uint32_t height, float miter_limit, uint32_t cap,
                                 uint32_t join) const {
  LineUniform u{};
  identity(u.transform);
  std::fill(std::begin(u.stroke_color), std::end(u.stroke_color), 1.0f);
  u.stroke_width = 1.0f;
  u.viewport_size[0] = static_cast<float>(width);
  u.viewport_size[1] = static_cast<float>(height);
  u.miter_limit = miter_limit;
  u.cap_style = cap;
  u.join_style = join;
  wgpuQueueWriteBuffer(queue_, uniform_.get(), 0, &u, sizeof(u));
}

void LineRenderer::draw_oit(WGPURenderPassEncoder pass, uint32_t width, uint32_t height) const {
  if (count_ == 0 || !instances_) return;
  write_uniform(width, height, 2.0f, 1, 2);
  draw_instances(pass, oit_pipeline_.get(), bind_group_.get(), instances_.get(), count_);
}

void LineRenderer::draw_pick(WGPURenderPassEncoder pass, uint32_t width, uint32_t height, uint32_t first_id) const {
  if (count_ == 0 || !instances_) return;
  write_uniform(width, height, 4.0f, 0, 0);
  const PickUniform pick{first_id, 0, 0, 0};
  wgpuQueueWriteBuffer(queue_, pick_uniform_.get(), 0, &pick, sizeof(pick));
  draw_instances(pass, pick_pipeline_.get(), pick_bind_group_.get(), instances_.get(), count_);
}

}  // namespace mervane::vector
