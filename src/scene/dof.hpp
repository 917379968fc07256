#pragma once
// Depth of field of the Scene: a compute pass after the main pass that blurs
// each pixel by its thin-lens circle of confusion, read from the main pass's
// linear view depth (the alpha of "scene-normal"). The rgba16float result goes
// back into "scene-color" through its storage view before the read-back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane::scene {

struct Scene;

struct DofUniforms {
  float aperture = 0.1f;
  float focus_distance = 10.0f;
  float focal_length = 50.0f;
  float sensor_size = 36.0f;
  float blur_radius_scale = 1.0f;
  float max_blur_radius = 12.0f;
  uint32_t sample_count = 16;
  uint32_t quality_level = 1;
  float near_transition_range = 2.0f;
  float far_transition_range = 5.0f;
  float coc_bias = 0.0f;
  float bokeh_rotation = 0.0f;
  float screen_size[2] = {1.0f, 1.0f};
  float inv_screen_size[2] = {1.0f, 1.0f};
  uint32_t debug_mode = 0;
  uint32_t show_coc = 0;
  float tilt_pitch = 0.0f;
  float tilt_yaw = 0.0f;
};
static_assert(sizeof(DofUniforms) == 80);
static_assert(offsetof(DofUniforms, screen_size) == 48 && offsetof(DofUniforms, debug_mode) == 64);

enum class DofMethod { Gather = 0, Separable = 1 };

struct DofRenderer {
  gpu::Texture output_texture;  // "dof_output_texture"
  gpu::TextureView output_view;
  gpu::Texture horizontal_texture;  // the separable method's first pass
  gpu::TextureView horizontal_view;
  gpu::Buffer uniform_buffer;  // "dof_uniforms"
  gpu::Sampler sampler;        // "dof_sampler"
  gpu::BindGroupLayout layout, resolve_layout;
  gpu::ComputePipeline gather_pipeline, separable_h_pipeline, separable_v_pipeline, resolve_pipeline;
  DofUniforms uniforms;
  gpu::BindGroup bind_group;  // "dof_bind_group", rebuilt every frame
  DofMethod method = DofMethod::Gather;
  uint32_t quality = 1;
};

// The record of a quality (0 to 3) at a screen size.
DofUniforms default_dof_uniforms(uint32_t level, uint32_t width, uint32_t height);

gpu::Expected<std::shared_ptr<DofRenderer>> create_dof_renderer(const Scene& s, uint32_t level);

// Screen size and output targets follow the Scene's size; the bind group is dropped.
gpu::Status resize_dof_renderer(const Scene& s, DofRenderer& r);

// 'gather' or 'separable'.
std::optional<DofMethod> parse_dof_method(const std::string& name);

// Workgroups along a side of `v` pixels: (u32(v) + 7) / 8, the float saturated.
uint32_t dof_groups(float v);

// Records the pass when the feature is on; an error with one sample (no depth target).
Result<void, std::string> render_dof_pass(Scene& s, WGPUCommandEncoder encoder);

}  // namespace mervane::scene
