/*
 * Builds and drives the point and line renderers of one vector call and makes the offscreen
 * targets they draw into. create_vector_renderers validates and packs the instances of both lists
 * before it creates either GPU renderer, and only then uploads. The draw helpers issue points
 * before segments into a pass the caller has begun, for example with begin_cleared_pass. The pick
 * variant moves the id base past the points, so segment ids follow the point ids.
 */
#include "vector/renderers.hpp"

#include "gpu/resources.hpp"
#include "vector/gpu_common.hpp"

namespace mervane::vector {
namespace {

// Both target kinds share the same usage: render attachment so they can be drawn into, and copy
// source so readback can copy them out.
gpu::Expected<Target> create_target(WGPUDevice device, const char* label, uint32_t width, uint32_t height,
                                    WGPUTextureFormat format) {
  auto texture = gpu::create_texture(device, {.label = label, .width = width, .height = height, .format = format,
                                              .usage = WGPUTextureUsage_CopySrc |
                                                       WGPUTextureUsage_RenderAttachment});
  if (!texture) return texture.error();
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return view.error();
  return Target{std::move(*texture), std::move(*view)};
}

}  // namespace

Result<VectorRenderers> create_vector_renderers(gpu::PipelineCache& cache, WGPUQueue queue,
                                                const std::vector<PointDef>& points,
                                                const std::vector<LineDef>& polylines) {
  // Instances are built before any renderer exists, so a bad definition costs no GPU objects and
  // is reported as an upload error; points are checked first.
  auto point_instances = build_point_instances(points);
  if (!point_instances) return RenderError::upload(point_instances.error());
  auto line_instances = build_line_instances(polylines);
  if (!line_instances) return RenderError::upload(line_instances.error());

  auto point_renderer = PointRenderer::create(cache, queue);
  if (!point_renderer) return RenderError::render(point_renderer.error().message);
  auto line_renderer = LineRenderer::create(cache, queue);
  if (!line_renderer) return RenderError::render(line_renderer.error().message);
  if (auto s = point_renderer->upload(*point_instances); !s) return RenderError::render(s.error().message);
  if (auto s = line_renderer->upload(*line_instances); !s) return RenderError::render(s.error().message);
  return VectorRenderers{std::move(*point_renderer), std::move(*line_renderer)};
}

void draw_vectors_oit(const VectorRenderers& set, WGPURenderPassEncoder pass, uint32_t width, uint32_t height) {
  set.points.draw_oit(pass, width, height);
  set.lines.draw_oit(pass, width, height);
}

void draw_vectors_pick(const VectorRenderers& set, WGPURenderPassEncoder pass, uint32_t width, uint32_t height,
                       uint32_t base_id, bool with_oit) {
  // With no points the id base stays where it is; otherwise segments start right after the last
  // point id. For example, base 10 with 3 points gives point ids 10 to 12 and the first segment
  // 13.
  if (uint32_t n = set.points.point_count()) {
    set.points.draw_pick(pass, width, height, base_id, with_oit);
    base_id += n;
  }
  set.lines.draw_pick(pass, width, height, base_id, with_oit);
}

std::vector<LineDef> build_line_defs(const std::vector<std::vector<Vec2>>& polylines,
                                     const std::vector<Rgba>& colours, const std::vector<float>& widths) {
  std::vector<LineDef> out;
  out.reserve(polylines.size());
  for (size_t i = 0; i < polylines.size(); ++i) {
    VectorStyle style;
    // Polylines have no fill. Only the stroke colour and width take part, each falling back to its
    // default at any index past the end of the shorter colours or widths list.
    style.fill_color = {0.0f, 0.0f, 0.0f, 0.0f};
    style.stroke_color = i < colours.size() ? colours[i] : Rgba{0.2f, 0.8f, 0.2f, 0.6f};
    style.stroke_width = i < widths.size() ? widths[i] : 2.0f;
    style.point_size = 4.0f;
    out.push_back({polylines[i], style});
  }
  return out;
}

gpu::RenderPassEncoder begin_cleared_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView view,
                                          WGPUColor clear) {
  const WGPURenderPassColorAttachment color = cleared_attachment(view, clear);
  // The descriptor starts zeroed and gets no depth attachment, so passes begun here have no depth
  // test.
  WGPURenderPassDescriptor desc{};
  desc.label = gpu::sv(label);
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &color;
  return gpu::RenderPassEncoder(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
}

gpu::Expected<Target> create_color_target(WGPUDevice device, const char* label, uint32_t width, uint32_t height) {
  return create_target(device, label, width, height, WGPUTextureFormat_RGBA8UnormSrgb);
}

gpu::Expected<Target> create_pick_target(WGPUDevice device, const char* label, uint32_t width, uint32_t height) {
  return create_target(device, label, width, height, WGPUTextureFormat_R32Uint);
}

}  // namespace mervane::vector
