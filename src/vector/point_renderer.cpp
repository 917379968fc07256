/*
 * Checks point definitions and converts them into 44-byte instance records, then builds the point
 * renderer. Creation loads the shader and uniform buffers, then two bind group layouts (main with
 * texture and sampler, and pick), a default texture bound as the atlas, and pipelines made through
 * InstancedObjects. The current PointRenderConfig is copied last, so later setter calls affect
 * only renderers created afterwards. upload fills the instance buffer and count. Each draw then
 * writes the uniform for the target size and hands the pass to gpu_.
 */
#include "vector/point_renderer.hpp"

#include <cmath>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/format.hpp"
#include "vector/gpu_common.hpp"
#include "vector/point_config.hpp"
#include "vector/programs.hpp"

namespace mervane::vector {
namespace {
constexpr std::string_view kPrefix = "mervane.Vector.Point";
}  // namespace

// Each point's position and size are checked while building, so a bad coordinate anywhere is
// reported before any colour problem.
Result<std::vector<PointInstance>, std::string> build_point_instances(const std::vector<PointDef>& points) {
  std::vector<PointInstance> out;
  out.reserve(points.size());
  for (const PointDef& p : points) {
    if (auto problem = check_point({p.x, p.y}, p.style.point_size)) return *problem;
    const Rgba& c = p.style.fill_color;
    // Rotation, uv offset and padding are always zero here; only position, size and fill colour
    // come from the definition.
    out.push_back({{p.x, p.y}, p.style.point_size, {c[0], c[1], c[2], c[3]}, 0.0f, {0.0f, 0.0f}, 0.0f});
  }
  for (size_t i = 0; i < out.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      const float v = out[i].color[k];
      // For example, an alpha of 1.5 on the third point is reported as instance 2, component 3.
      if (!(v >= 0.0f && v <= 1.0f))  // NaN fails both
        return "Instance " + std::to_string(i) + " has invalid color component " + std::to_string(k) + ": " +
               fmt::plain_f32(v);
    }
  return out;
}

gpu::Expected<PointRenderer> PointRenderer::create(gpu::PipelineCache& cache, WGPUQueue queue) {
  WGPUDevice device = cache.device().get();
  PointRenderer r;
  r.gpu_.device = device;
  r.gpu_.queue = queue;
  r.gpu_.lone_triangles = true;
  auto module = cache.shader_module({"point_instanced.wgsl", point_program()});
  if (!module) return module.error();

  // Each uniform buffer is sized to one PointUniform, 112 bytes.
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
  // The pick layout keeps the same uniform at binding 0, so both layouts read the same
  // PointUniform.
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

  // The default texture's view and the sampler fill bindings 1 and 2 of the main layout.
  WGPUBindGroupEntry atlas_entries[2] = {};
  atlas_entries[0].binding = 1;
  atlas_entries[0].textureView = r.default_view_.get();
  atlas_entries[1].binding = 2;
  atlas_entries[1].sampler = sampler->get();
  if (auto bound = r.gpu_.bind(kPrefix, *buffers, main_layout->get(), atlas_entries, pick_layout->get()); !bound)
    return bound.error();

  // Locations 0 to 4 read the record at the offsets the header's static_asserts fix, and padding
  // is never read. The step mode is per vertex, with a 44-byte stride.
  const gpu::VertexBufferLayout instance_layout{
      .stride = sizeof(PointInstance),
      .step_mode = WGPUVertexStepMode_Vertex,
      .attributes = {{WGPUVertexFormat_Float32x2, offsetof(PointInstance, position), 0},
                     {WGPUVertexFormat_Float32, offsetof(PointInstance, size), 1},
                     {WGPUVertexFormat_Float32x4, offsetof(PointInstance, color), 2},
                     {WGPUVertexFormat_Float32, offsetof(PointInstance, rotation), 3},
                     {WGPUVertexFormat_Float32x2, offsetof(PointInstance, uv_offset), 4}}};
  if (auto made = r.gpu_.create_pipelines(
          cache, module->get(), instance_layout, main_layout->get(), pick_layout->get(),
          {"mervane.Vector.Point.Pipeline", "mervane.Vector.Point.PipelineLayout", "mervane.Vector.Point.OITPipeline",
           "mervane.Vector.Point.OITPipelineLayout", "mervane.Vector.Point.PickPipeline",
           "mervane.Vector.Point.PickPipelineLayout", "mervane.Vector.Point.OITPickPipeline",
           "mervane.Vector.Point.OITPickPipelineLayout"});
      !made)
    return made.error();

  // Copied once, so set_point_shape_mode or set_point_lod_threshold calls after this point do not
  // reach this renderer.
  const PointRenderConfig config = point_render_config();
  r.shape_mode_ = config.shape_mode;
  r.lod_threshold_ = config.lod_threshold;
  return r;
}

gpu::Status PointRenderer::upload(std::span<const PointInstance> instances) {
  const uint64_t n = instances.size();
  // An empty span returns success without touching gpu_.count, so any earlier upload's count stays
  // in effect.
  if (n == 0) return {};
  // The size is rejected before any buffer is reserved or written.
  if (n > kMaxInstances) return gpu::Error{"too many points: " + std::to_string(n)};
  if (auto room = gpu_.reserve(kPrefix, n, sizeof(PointInstance)); !room) return room.error();
  gpu_.write(instances);
  // The count changes only after reserve and write succeed.
  gpu_.count = static_cast<uint32_t>(n);
  return {};
}

// An identity transform means instance positions are used as clip coordinates. The viewport is the
// target's pixel size, and the atlas is treated as 1x1. Value-initialisation leaves
// enable_clip_w_scaling and pad at 0.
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
  gpu::write_buffer(gpu_.queue, gpu_.uniform.get(), 0, &u, sizeof(u));
}

void PointRenderer::draw_oit(WGPURenderPassEncoder pass, uint32_t width, uint32_t height) const {
  // When gpu_ is not drawable, no uniform is written and nothing is drawn.
  if (!gpu_.drawable()) return;
  write_uniform(width, height);
  gpu_.draw_oit(pass);
}

void PointRenderer::draw_pick(WGPURenderPassEncoder pass, uint32_t width, uint32_t height, uint32_t first_id,
                              bool with_oit) const {
  if (!gpu_.drawable()) return;
  write_uniform(width, height);
  gpu_.draw_pick(pass, first_id, with_oit);
}

}  // namespace mervane::vector
