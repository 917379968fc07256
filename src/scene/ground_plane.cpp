/*
 * Sets up the ground-plane feature: it parses mode names, packs parameters into the four-float
 * uniform slots the shader reads, applies named presets, and builds the renderer on a FeatureMesh.
 * That build makes the uniforms, the program, the pipeline and a 1000-unit quad at y 0. The
 * plane's height comes from the world transform in the uniforms, not from the vertices.
 */
#include "scene/ground_plane.hpp"

namespace mervane::scene {

std::optional<GroundPlaneMode> parse_ground_plane_mode(std::string_view name) {
  if (name == "disabled") return GroundPlaneMode::Disabled;
  if (name == "solid") return GroundPlaneMode::Solid;
  if (name == "grid") return GroundPlaneMode::Grid;
  if (name == "checkerboard") return GroundPlaneMode::Checkerboard;
  return std::nullopt;
}

void fill_ground_plane_uniforms(const GroundPlaneParams& p, GroundPlaneUniforms& u) {
  // The height moves the whole quad through a column-major translation, and it is also stored a
  // second time in plane_params.y.
  translation_y(p.height, u.world_transform);
  // Only Grid mode sets the grid flag; Solid and Checkerboard both write 0.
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
    // Fields missing from the table go back to their GroundPlaneParams defaults, so a preset
    // throws away earlier edits to them. An unknown name leaves p untouched and returns false.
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
constexpr std::string_view kName = "ground_plane";
}  // namespace

gpu::Expected<GroundPlaneRenderer> GroundPlaneRenderer::create(gpu::PipelineCache& cache,
                                                               const MainPassVariant& variant) {
  GroundPlaneRenderer r;
  // The uniforms are updated before any GPU object is made.
  r.update_uniforms();
  auto layout = r.mesh.create_uniforms(cache, kName, sizeof(GroundPlaneUniforms));
  if (!layout) return layout.error();
  // The pipeline layout covers only the uniform group at index 0, so this program is built before
  // the pipeline that uses it.
  if (auto made = r.mesh.create_program(cache, kName, "scene/ground_plane.main.wgsl", {layout->get()}); !made)
    return made.error();
  auto pipeline = r.build_pipeline(cache, variant);
  if (!pipeline) return pipeline.error();
  r.pipeline = std::move(pipeline).value();

  // The quad spans -500 to 500 in x and z at y 0, with normals pointing along +y and uv running
  // from 0 to 1 across it.
  const FeatureVertex quad[4] = {{{-500, 0, -500}, {0, 0}, {0, 1, 0}},
                                 {{500, 0, -500}, {1, 0}, {0, 1, 0}},
                                 {{500, 0, 500}, {1, 1}, {0, 1, 0}},
                                 {{-500, 0, 500}, {0, 1}, {0, 1, 0}}};
  // Two triangles, 0-2-1 and 0-3-2; with back-face culling on, this winding decides which side of
  // the quad is drawn.
  const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  if (auto up = r.mesh.upload(cache.device().get(), kName, quad, indices, sizeof indices); !up) return up.error();
  return r;
}

gpu::Expected<gpu::RenderPipeline> GroundPlaneRenderer::build_pipeline(gpu::PipelineCache& cache,
                                                                       const MainPassVariant& variant) const {
  // Back-face culling and depth writes are turned on here, unlike FeaturePipeline's defaults of no
  // culling and no depth write. The module and layout fields are filled in by FeatureMesh.
  return mesh.build_pipeline(
      cache, {.label = "ground_plane_render_pipeline", .cull = WGPUCullMode_Back, .depth_write = true}, variant);
}

void GroundPlaneRenderer::write_uniforms(WGPUQueue queue) const {
  mesh.write_uniforms(queue, uniforms);
}

void GroundPlaneRenderer::render(WGPURenderPassEncoder pass) const {
  // When the plane is not visible nothing is drawn, though draw_environment still writes the
  // uniforms beforehand.
  if (!visible()) return;
  mesh.draw(pass, pipeline.get(), WGPUIndexFormat_Uint16, index_count);
}

}  // namespace mervane::scene
