#pragma once
// Planar reflections of the Scene: the terrain seen by the camera mirrored in
// a plane is drawn into a square target first in every frame, and the main
// pass samples it through group 5 of the raster terrain shader.
//
// The reflection pass has buffers of its own (a Globals block with the
// mirrored camera and a record in mode 2), so the main pass of the same
// submission still sees the camera's block and mode 1.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/mat4.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "terrain/raster_pipeline.hpp"

namespace mervane::scene {

struct Scene;

struct ReflectionQuality {
  uint32_t side;
  uint32_t blur_kernel_size;
  float max_blur_radius;
};
// Levels 0 to 3 ('low' .. 'ultra').
ReflectionQuality reflection_quality(uint32_t level);

// 'low', 'medium', 'high' or 'ultra' as 0..3; anything else is none.
std::optional<uint32_t> parse_quality_level(const std::string& name);

struct PlanarReflectionRenderer {
  gpu::Buffer uniform_buffer;  // "planar_reflection_uniforms", read by the main pass
  gpu::Texture color_texture, depth_texture;
  gpu::TextureView color_view, depth_view, attachment_view;
  gpu::Sampler sampler;
  terrain::PlanarReflectionUniforms uniforms{};
  gpu::BindGroup bind_group;  // "planar_reflection_bind_group", empty until built
  uint32_t quality = 0;

  // The reflection pass's own blocks and groups: the mirrored camera's
  // Globals, the record in mode 2, and group 5 over 1 x 1 textures that
  // are never its attachments.
  gpu::Buffer pass_globals_buffer, pass_uniform_buffer;
  gpu::Texture pass_color_fallback, pass_depth_fallback;
  gpu::BindGroup pass_globals_bind_group, pass_bind_group;
  // The terrain pipeline for the reflection targets, from the device's cache
  // with the groups (empty while the device has fewer than six bind groups).
  gpu::RenderPipeline pass_pipeline;
};

// The record of a new renderer: defaults plus the quality's blur values.
terrain::PlanarReflectionUniforms default_reflection_uniforms(uint32_t level);

// Targets, sampler and buffers for a quality; the bind groups stay empty and
// nothing is uploaded.
gpu::Expected<std::shared_ptr<PlanarReflectionRenderer>> create_planar_reflections(const Scene& s, uint32_t level);

// Main-pass group 5 on the Scene's current reflection layout.
gpu::Status build_reflection_bind_group(const Scene& s, PlanarReflectionRenderer& r);

void upload_reflection_uniforms(const Scene& s, const PlanarReflectionRenderer& r);

// The user settings a re-enabled renderer takes over from the previous one.
void take_over_reflection_settings(terrain::PlanarReflectionUniforms& to,
                                   const terrain::PlanarReflectionUniforms& from);

// The plane of a unit normal through a point, with its reflection matrix
// (stored transposed) and identity view and projection.
void set_reflection_plane_record(terrain::PlanarReflectionUniforms& u, const std::array<float, 3>& normal,
                                 const std::array<float, 3>& point, const std::array<float, 3>& size);
// A normal that cannot be normalised (zero, or not finite).
bool valid_reflection_normal(const std::array<float, 3>& normal);

// The camera of view matrix `view` mirrored in `plane` (n, d): the mirrored
// look-at and the camera's eye.
struct MirroredCamera {
  Mat4 view;
  std::array<float, 3> eye;
};
MirroredCamera mirrored_camera(const Mat4& view, const float plane[4]);

// (cost estimate, within budget) of a renderer.
std::pair<float, bool> reflection_performance(uint32_t level, uint32_t blur_kernel_size);

// Records the reflection pass (or, with the feature off, only uploads mode 0).
gpu::Status render_planar_reflection_pass(Scene& s, WGPUCommandEncoder encoder);

}  // namespace mervane::scene
