#pragma once
// The ground plane: a fixed 1000 x 1000 quad in the XZ plane, raised by a
// height, in a solid colour with optional anti-aliased grid lines, distance
// fades and a fixed overhead light. Drawn first in the main pass, biased
// towards the camera so terrain at the same height does not fight with it.
//
//   auto gp = scene::GroundPlaneRenderer::create(cache, queue_device, scene::main_pass_variant(1));
//   gp->params.height = 2.0f;
//   gp->update_uniforms();                  // CPU copy only
//   // per frame: view_proj into gp->uniforms, gp->write_uniforms(queue), gp->render(pass)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scene/feature_mesh.hpp"
#include "scene/scene.hpp"

namespace mervane::scene {

enum class GroundPlaneMode : uint8_t { Disabled = 0, Solid = 1, Grid = 2, Checkerboard = 3 };
std::optional<GroundPlaneMode> parse_ground_plane_mode(std::string_view name);

struct GroundPlaneParams {
  float size = 1000.0f;
  float height = 0.0f;
  float z_bias = 0.0001f;
  float major_spacing = 10.0f;
  float minor_spacing = 1.0f;
  float major_width = 2.0f;
  float minor_width = 1.0f;
  float albedo[3] = {0.2f, 0.2f, 0.2f};
  float alpha = 0.8f;
  float major_color[3] = {0.6f, 0.6f, 0.6f};
  float major_alpha = 0.8f;
  float minor_color[3] = {0.4f, 0.4f, 0.4f};
  float minor_alpha = 0.4f;
  float fade_distance = 500.0f;
  float fade_power = 2.0f;
  float grid_fade_distance = 200.0f;
  float grid_fade_power = 1.5f;
  GroundPlaneMode mode = GroundPlaneMode::Grid;
};

struct GroundPlaneUniforms {
  float view_proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float world_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float plane_params[4];             // size, height, grid on, z bias
  float grid_params[4];              // major spacing, minor spacing, major width, minor width
  float color_params[4];             // albedo, alpha
  float grid_color_params[4];        // major colour, alpha
  float minor_grid_color_params[4];  // minor colour, alpha
  float fade_params[4];              // fade distance, power, grid fade distance, power
};
static_assert(sizeof(GroundPlaneUniforms) == 224);
static_assert(offsetof(GroundPlaneUniforms, world_transform) == 64);
static_assert(offsetof(GroundPlaneUniforms, plane_params) == 128 && offsetof(GroundPlaneUniforms, grid_params) == 144);
static_assert(offsetof(GroundPlaneUniforms, color_params) == 160);
static_assert(offsetof(GroundPlaneUniforms, grid_color_params) == 176);
static_assert(offsetof(GroundPlaneUniforms, minor_grid_color_params) == 192);
static_assert(offsetof(GroundPlaneUniforms, fade_params) == 208);

// Every field but view_proj from the parameters.
void fill_ground_plane_uniforms(const GroundPlaneParams& p, GroundPlaneUniforms& u);

// "engineering", "architectural" or "simple" (false for another name, nothing changed).
bool apply_ground_plane_preset(GroundPlaneParams& p, std::string_view name);

struct GroundPlaneRenderer {
  GroundPlaneParams params;
  GroundPlaneUniforms uniforms;
  bool enabled = true;
  uint32_t index_count = 6;
  FeatureMesh mesh;
  gpu::RenderPipeline pipeline;  // for the main pass of the Scene's sample count

  static gpu::Expected<GroundPlaneRenderer> create(gpu::PipelineCache& cache, const MainPassVariant& variant);
  gpu::Expected<gpu::RenderPipeline> build_pipeline(gpu::PipelineCache& cache, const MainPassVariant& variant) const;

  void update_uniforms() { fill_ground_plane_uniforms(params, uniforms); }
  void write_uniforms(WGPUQueue queue) const;
  bool visible() const { return enabled && params.mode != GroundPlaneMode::Disabled; }
  // Returns at once unless visible.
  void render(WGPURenderPassEncoder pass) const;
};

}  // namespace mervane::scene
