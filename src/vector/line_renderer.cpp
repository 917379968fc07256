/*
 * Turns polylines into per-segment instance records and draws them through InstancedObjects.
 * build_line_instances runs on the CPU alone. create builds the shader module, uniforms, layouts,
 * bind groups and four pipelines, and upload sizes the buffers and copies the corner copies in
 * through a staging buffer. Each draw writes the line uniform with its own miter, cap and join
 * values before recording the shared draw, and does nothing until an upload has set a non-zero
 * count.
 */
#include "vector/line_renderer.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "vector/gpu_common.hpp"
#include "vector/programs.hpp"

namespace mervane::vector {
namespace {
constexpr std::string_view kPrefix = "mervane.Vector.Line";

bool finite_instance(const LineInstance& s) {
  const float values[] = {s.start_pos[0], s.start_pos[1], s.end_pos[0], s.end_pos[1], s.width,
                          s.color[0],     s.color[1],     s.color[2],   s.color[3]};
  // Miter limit and padding are left out because build_line_instances sets them to constants.
  return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
}
}  // namespace

Result<std::vector<LineInstance>, std::string> build_line_instances(const std::vector<LineDef>& lines) {
  std::vector<LineInstance> out;
  for (const LineDef& line : lines) {
    const auto& p = line.path;
    // The first short path ends the whole call, and instances already built from earlier paths are
    // dropped.
    if (p.size() < 2) return "Polyline must have at least 2 points, got " + std::to_string(p.size());
    for (size_t k = 1; k < p.size(); ++k) {
      const float dx = p[k][0] - p[k - 1][0], dy = p[k][1] - p[k - 1][1];
      // Example: points (0,0), (0,0), (1,0) give one instance, because the first pair is skipped.
      // A NaN or infinite coordinate makes the length NaN or infinite, which fails this test, so
      // such pairs reach the finiteness check instead.
      if (std::sqrt(dx * dx + dy * dy) < 0.000001f) continue;
      const Rgba& c = line.style.stroke_color;
      LineInstance seg{{p[k - 1][0], p[k - 1][1]}, {p[k][0], p[k][1]}, line.style.stroke_width,
                       {c[0], c[1], c[2], c[3]}, 4.0f, {0.0f, 0.0f}};
      if (!finite_instance(seg)) seg = LineInstance{};  // keeps its id, collapses on the GPU
      out.push_back(seg);
    }
  }
  return out;
}

gpu::Expected<LineRenderer> LineRenderer::create(gpu::PipelineCache& cache, WGPUQueue queue) {
  WGPUDevice device = cache.device().get();
  LineRenderer r;
  r.gpu_.device = device;
  r.gpu_.queue = queue;
  auto module = cache.shader_module({"line_aa.wgsl", line_program()});
  if (!module) return module.error();

  auto buffers = create_uniform_buffers(device, kPrefix, sizeof(LineUniform));
  if (!buffers) return buffers.error();

  // The same entry opens the pick layout, so binding 0 is the uniform in both groups.
  const gpu::LayoutEntry main_entry{.binding = 0,
                                    .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                    .buffer = WGPUBufferBindingType_Uniform};
  auto main_layout = cache.bind_group_layout({"mervane.Vector.Line.BindGroupLayout", {main_entry}});
  if (!main_layout) return main_layout.error();
  auto pick_layout = cache.bind_group_layout({"mervane.Vector.Line.PickBindGroupLayout",
                                              {main_entry, pick_uniform_entry()}});
  if (!pick_layout) return pick_layout.error();
  if (auto bound = r.gpu_.bind(kPrefix, *buffers, main_layout->get(), {}, pick_layout->get()); !bound)
    return bound.error();

  // Vertex step mode, not instance: each of the four copies of a record feeds one corner vertex.
  // Locations 0 to 4 leave the padding unbound.
  const gpu::VertexBufferLayout instance_layout{
      .stride = sizeof(LineInstance),
      .step_mode = WGPUVertexStepMode_Vertex,
      .attributes = {{WGPUVertexFormat_Float32x2, offsetof(LineInstance, start_pos), 0},
                     {WGPUVertexFormat_Float32x2, offsetof(LineInstance, end_pos), 1},
                     {WGPUVertexFormat_Float32, offsetof(LineInstance, width), 2},
                     {WGPUVertexFormat_Float32x4, offsetof(LineInstance, color), 3},
                     {WGPUVertexFormat_Float32, offsetof(LineInstance, miter_limit), 4}}};
  // All three pipeline layouts carry the one label.
  constexpr const char* kLayout = "mervane.Vector.Line.PipelineLayout";
  if (auto made = r.gpu_.create_pipelines(cache, module->get(), instance_layout, main_layout->get(),
                                          pick_layout->get(),
                                          {"mervane.Vector.Line.Pipeline", kLayout, "mervane.Vector.Line.OITPipeline",
                                           kLayout, "mervane.Vector.Line.PickPipeline", kLayout,
                                           "mervane.Vector.Line.OITPickPipeline", kLayout});
      !made)
    return made.error();
  return r;
}

gpu::Status LineRenderer::upload(std::span<const LineInstance> instances) {
  const uint64_t n = instances.size();
  // An empty span returns at once, so the previous upload and count stay drawable.
  if (n == 0) return {};
  // Checked before reserving so that the index values and the 6 * count index total fit in u32.
  if (n > kMaxInstances) return gpu::Error{"too many line segments: " + std::to_string(n)};
  if (auto room = gpu_.reserve(kPrefix, n, sizeof(LineInstance)); !room) return room.error();
  // Example: 3 segments become 12 records of 48 bytes, a 576-byte copy.
  const std::vector<LineInstance> corners = corner_copies(instances);
  const uint64_t bytes = corners.size() * sizeof(LineInstance);
  auto staging = gpu::create_buffer_with_data(gpu_.device, "mervane.Vector.Line.StagingBuffer", corners.data(),
                                              bytes, WGPUBufferUsage_CopySrc);
  if (!staging) return staging.error();
  auto encoder = gpu::create_command_encoder(gpu_.device, "mervane.Vector.Line.Upload");
  if (!encoder) return encoder.error();
  // The copy starts at offset 0; records beyond n from an earlier, larger upload stay in the
  // buffer but fall outside the drawn count.
  wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), staging->get(), 0, gpu_.instances.get(), 0, bytes);
  if (auto sent = gpu::submit(gpu_.device, gpu_.queue, std::move(*encoder)); !sent) return sent.error();
  gpu_.count = static_cast<uint32_t>(n);
  return {};
}

void LineRenderer::write_uniform(uint32_t width, uint32_t height, float miter_limit, uint32_t cap,
                                 uint32_t join) const {
  LineUniform u{};
  // The transform, white stroke colour and width 1 are fixed; only the viewport and the three
  // style values change between draws.
  identity(u.transform);
  std::fill(std::begin(u.stroke_color), std::end(u.stroke_color), 1.0f);
  u.stroke_width = 1.0f;
  u.viewport_size[0] = static_cast<float>(width);
  u.viewport_size[1] = static_cast<float>(height);
  u.miter_limit = miter_limit;
  u.cap_style = cap;
  u.join_style = join;
  gpu::write_buffer(gpu_.queue, gpu_.uniform.get(), 0, &u, sizeof(u));
}

void LineRenderer::draw_oit(WGPURenderPassEncoder pass, uint32_t width, uint32_t height) const {
  if (!gpu_.drawable()) return;
  // The transparency draw uses miter 2, cap 1 and join 2, and the pick draw uses 4, 0 and 0, so
  // each draw rewrites the shared uniform first.
  write_uniform(width, height, 2.0f, 1, 2);
  gpu_.draw_oit(pass);
}

void LineRenderer::draw_pick(WGPURenderPassEncoder pass, uint32_t width, uint32_t height, uint32_t first_id,
                             bool with_oit) const {
  if (!gpu_.drawable()) return;
  write_uniform(width, height, 4.0f, 0, 0);
  gpu_.draw_pick(pass, first_id, with_oit);
}

}  // namespace mervane::vector
