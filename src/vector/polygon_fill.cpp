/*
 * Fills polygons with holes into an RGBA8 image. build_fill_mesh normalises every ring to one
 * common frame and tessellates each polygon under the even-odd rule. It checks the triangles,
 * merges them into one mesh, and adds a transform that fits the mesh into clip space.
 * render_polygons_fill reports mesh errors as upload errors. Inside one GPU error scope it creates
 * the shader, uniform, bind group and pipeline, uploads the mesh, and draws it once into a target
 * cleared to transparent black. It then submits, waits and reads the pixels back.
 */
#include "vector/polygon_fill.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "util/format.hpp"
#include "vector/gpu_common.hpp"
#include "vector/readback.hpp"
#include "vector/renderers.hpp"
#include "vector/tess2d.hpp"

namespace mervane::vector {
namespace {

// Starts inverted, with min at +infinity and max at -infinity, so the first add sets both bounds.
// With no points, width() and height() fall back to 1e-6.
struct Box {
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
  float max_x = -min_x, max_y = -min_x;
  void add(float x, float y) {
    min_x = std::min(min_x, x), min_y = std::min(min_y, y);
    max_x = std::max(max_x, x), max_y = std::max(max_y, y);
  }
  // max(max - min, 1e-6); an undefined difference counts as 1e-6.
  static float extent(float lo, float hi) {
    // On an empty box d is -infinity, and NaN also fails the > test; both yield 1e-6.
    const float d = hi - lo;
    return d > 1e-6f ? d : 1e-6f;
  }
  float width() const { return extent(min_x, max_x); }
  float height() const { return extent(min_y, max_y); }
};

template <class F>
void for_each_ring(const std::vector<FillPolygon>& polygons, F&& f) {
  for (const FillPolygon& p : polygons) {
    f(p.exterior);
    for (const Ring& h : p.holes) f(h);
  }
}

std::string render_error(const std::string& gpu_message) { return RenderError::render(gpu_message).display(); }

// The polygon's triangles appended to `mesh`, after the Part's checks.
Result<void, std::string> fill_one(const std::vector<std::vector<Vec2f>>& rings, FillMesh& mesh) {
  // The first ring is the exterior and the rest are holes.
  std::vector<std::span<const Vec2f>> contours(rings.begin(), rings.end());
  auto t = tessellate_even_odd(contours);
  if (!t) return "Polygon tessellation failed: " + t.error();
  if (t->vertices.empty()) return std::string("Empty vertex array");
  if (t->indices.empty()) return std::string("Empty index array");
  if (t->indices.size() % 3 != 0)
    return "Index count " + std::to_string(t->indices.size()) + " is not divisible by 3 (not triangles)";
  for (size_t i = 0; i < t->indices.size(); ++i)
    if (t->indices[i] >= t->vertices.size())
      return "Index " + std::to_string(t->indices[i]) + " at position " + std::to_string(i) +
             " exceeds vertex count " + std::to_string(t->vertices.size());
  for (size_t i = 0; i < t->vertices.size(); ++i) {
    const Vec2f p = t->vertices[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      return "Vertex " + std::to_string(i) + " has non-finite position: (" + fmt::plain_f32(p.x) + ", " +
             fmt::plain_f32(p.y) + ")";
  }
  // Local indices are shifted past the vertices already merged. If the mesh holds 10 vertices,
  // local index 2 becomes 12.
  const auto base = static_cast<uint32_t>(mesh.vertices.size());
  // The second attribute is always written as zero.
  for (const Vec2f& p : t->vertices) mesh.vertices.push_back({{p.x, p.y}, {0.0f, 0.0f}});
  for (uint32_t i : t->indices) mesh.indices.push_back(base + i);
  return {};
}

}  // namespace

Result<FillMesh, std::string> build_fill_mesh(const std::vector<FillPolygon>& polygons) {
  // The first pass bounds every ring of every polygon before any ring-size check, so the frame is
  // shared by all polygons.
  Box box;
  for_each_ring(polygons, [&](const Ring& r) {
    for (const Vec2& p : r) box.add(p[0], p[1]);
  });
  // The longer side is scaled to 100 units around the box centre. For a box of x 0..50 and y
  // 0..20, s = 2 and the centre is (25, 10), so (50, 20) maps to (50, 20).
  const float s = 100.0f / std::max(box.width(), box.height());
  const float cx = (box.min_x + box.max_x) * 0.5f, cy = (box.min_y + box.max_y) * 0.5f;

  FillMesh mesh;
  Box fitted;
  for (const FillPolygon& polygon : polygons) {
    if (polygon.exterior.size() < 3) return std::string("Polygon exterior must have at least 3 vertices");
    std::vector<std::vector<Vec2f>> rings;
    const auto normalised = [&](const Ring& r) {
      std::vector<Vec2f> out(r.size());
      for (size_t i = 0; i < r.size(); ++i) {
        out[i] = {(r[i][0] - cx) * s, (r[i][1] - cy) * s};
        // fitted bounds the normalised coordinates, and the clip transform below is derived from
        // it.
        fitted.add(out[i].x, out[i].y);
      }
      return out;
    };
    rings.push_back(normalised(polygon.exterior));
    for (const Ring& h : polygon.holes) {
      if (h.size() < 3) return std::string("Polygon hole must have at least 3 vertices");
      rings.push_back(normalised(h));
    }
    if (auto filled = fill_one(rings, mesh); !filled) return filled.error();
  }

  // Both axes scale alike and the longer extent spans the clip range, so
  // the fit never crops, whatever the image's aspect.
  const float k = 2.0f / std::max(fitted.width(), fitted.height());
  const float fx = (fitted.min_x + fitted.max_x) * 0.5f, fy = (fitted.min_y + fitted.max_y) * 0.5f;
  // Read as four columns, it maps x to k(x - fx) and y to -k(y - fy). The fitted centre lands at
  // the origin and y is flipped.
  const float transform[16] = {k, 0, 0, 0, 0, -k, 0, 0, 0, 0, 1, 0, -k * fx, k * fy, 0, 1};
  std::copy(std::begin(transform), std::end(transform), mesh.transform);
  return mesh;
}

Result<std::vector<uint8_t>, std::string> render_polygons_fill(const GpuContext& ctx, uint32_t width,
                                                               uint32_t height,
                                                               const std::vector<FillPolygon>& polygons,
                                                               const FillStyle& style) {
  auto built = build_fill_mesh(polygons);
  // Every mesh-building failure, including tessellation and index checks, is reported as an upload
  // error.
  if (!built) return RenderError::upload(built.error()).display();
  const FillMesh& mesh = *built;
  WGPUDevice device = ctx.device.get();
  WGPUQueue queue = ctx.queue.get();
  gpu::PipelineCache& cache = *ctx.cache;

  std::optional<Target> image;
  {
    gpu::ErrorScope scope(device);
    auto module = cache.shader_module({"polygon_fill.wgsl", std::string(shaders::source("vector/polygon_fill.wgsl"))});
    if (!module) return render_error(module.error().message);
    auto uniform = gpu::create_buffer(device, "mervane.Vector.Polygon.Uniform", sizeof(PolygonUniform),
                                      WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    if (!uniform) return render_error(uniform.error().message);
    auto group_layout = cache.bind_group_layout(
        {"mervane.Vector.Polygon.BindGroupLayout",
         {{.binding = 0, .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
           .buffer = WGPUBufferBindingType_Uniform}}});
    if (!group_layout) return render_error(group_layout.error().message);
    // Binds the single uniform buffer at binding 0, the only entry in the layout above.
    const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, uniform->get())};
    auto group = gpu::create_bind_group(device, "mervane.Vector.Polygon.BindGroup", group_layout->get(), entries);
    if (!group) return render_error(group.error().message);
    auto layout = cache.pipeline_layout({"mervane.Vector.Polygon.PipelineLayout", {group_layout->get()}});
    if (!layout) return render_error(layout.error().message);
    auto pipeline = cache.render_pipeline(
        {.label = "mervane.Vector.Polygon.Pipeline",
         .layout = layout->get(),
         .vertex_module = module->get(),
         .vertex_buffers = {{.stride = sizeof(PolygonVertex),
                             .attributes = {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}}}},
         .fragment_module = module->get(),
         .targets = {srgb_over_target()}});
    if (!pipeline) return render_error(pipeline.error().message);

    // One vertex and one index buffer for all polygons, with the renderer's
    // growth rule (twice the need, at least 1024 vertices and 3072 indices).
    gpu::Buffer vertices, indices;
    // With no vertices, no buffers are made and the draw is skipped, but the target is still
    // cleared and read back.
    if (!mesh.vertices.empty()) {
      // For example, 500 vertices get room for 1024 and 900 get room for 1800. The index count is
      // likewise at least 3072.
      const uint64_t vertex_capacity = std::max<uint64_t>(1024, 2 * uint64_t(mesh.vertices.size()));
      const uint64_t index_capacity = std::max<uint64_t>(3072, 2 * uint64_t(mesh.indices.size()));
      auto v = gpu::create_buffer(device, "mervane.Vector.Polygon.VertexBuffer", vertex_capacity * sizeof(PolygonVertex),
                                  WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
      if (!v) return render_error(v.error().message);
      auto i = gpu::create_buffer(device, "mervane.Vector.Polygon.IndexBuffer", index_capacity * 4,
                                  WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);
      if (!i) return render_error(i.error().message);
      vertices = std::move(*v);
      indices = std::move(*i);
      gpu::write_buffer(queue, vertices.get(), 0, mesh.vertices.data(), mesh.vertices.size() * sizeof(PolygonVertex));
      // The indices are 32-bit, four bytes each, to match the Uint32 index format used in the
      // draw.
      gpu::write_buffer(queue, indices.get(), 0, mesh.indices.data(), mesh.indices.size() * 4);
    }

    auto target = create_color_target(device, "mervane.Vector.PolygonFill.Final", width, height);
    if (!target) return render_error(target.error().message);
    image.emplace(std::move(*target));
    auto encoder = gpu::create_command_encoder(device, "mervane.Vector.PolygonFill.Encoder");
    if (!encoder) return render_error(encoder.error().message);
    {
      gpu::RenderPassEncoder pass = begin_cleared_pass(encoder->get(), "mervane.Vector.PolygonFill.Render",
                                                       image->view.get(), {0.0, 0.0, 0.0, 0.0});
      if (vertices) {
        PolygonUniform u{};
        std::copy(std::begin(mesh.transform), std::end(mesh.transform), u.transform);
        std::copy(style.fill.begin(), style.fill.end(), u.fill_color);
        std::copy(style.stroke.begin(), style.stroke.end(), u.stroke_color);
        u.stroke_width = style.stroke_width;
        // This queue write is ordered before the encoder's submit, so the draw sees the uniform.
        gpu::write_buffer(queue, uniform->get(), 0, &u, sizeof(u));
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group->get(), 0, nullptr);
        wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertices.get(), 0, WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderSetIndexBuffer(pass.get(), indices.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
        // All merged polygons are drawn in one indexed call with one instance.
        wgpuRenderPassEncoderDrawIndexed(pass.get(), static_cast<uint32_t>(mesh.indices.size()), 1, 0, 0, 0);
      }
      wgpuRenderPassEncoderEnd(pass.get());
    }
    gpu::Status submitted = gpu::submit(device, queue, std::move(*encoder));
    // The scope's GPU error is checked first and takes precedence over a failed submit.
    if (auto e = scope.finish()) return render_error(e->message);
    if (!submitted) return render_error(submitted.error().message);
  }
  gpu::wait_idle(device);
  // Reads width x height x 4 bytes after the device is idle. The third label is the text reported
  // if the map is cancelled.
  return read_rgba8_texture(device, queue, image->texture.get(), width, height,
                            {"mervane.Vector.PolygonFill.Copy", "mervane.Vector.PolygonFill.Read",
                             "map_async cancelled"});
}

}  // namespace mervane::vector
