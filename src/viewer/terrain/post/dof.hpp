#pragma once
// Depth of field of the terrain viewer (DofPass): a thin-lens circle of
// confusion from the depth buffer, optionally tilt-shift, blurred as a
// separable Gaussian in two full-screen passes.
//
//   init_dof_pass(scene);
//   ensure_dof_targets(*scene.dof_pass, w, h, format);
//   apply_dof(*scene.dof_pass, encoder, input, depth, output, dof_uniforms(settings, w, h, far));
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/handle.hpp"
#include "util/error.hpp"
#include "viewer/terrain/params.hpp"
#include "viewer/terrain/post/fullscreen.hpp"

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;

struct DofUniforms {
  std::array<float, 4> screen_dims{1, 1, 1, 1};       // width, height, 1 / width, 1 / height
  std::array<float, 4> dof_params{500, 5.6f, 50, 16};  // focus distance, f-stop, focal length mm, max blur px
  std::array<float, 4> dof_params2{1, 10000, 0, 8};    // near, far, direction (0 h, 1 v), taps per side
  std::array<float, 4> camera_params{24, 500, 0, 0};   // sensor height mm, blur strength, tilt pitch, tilt yaw
};
static_assert(sizeof(DofUniforms) == 64);

// The horizontal block for `settings` on a width x height frame; the
// vertical one differs only in dof_params2[2].
DofUniforms dof_uniforms(const DofSettings& settings, uint32_t width, uint32_t height, float far_plane);

// The shader's circle of confusion in pixels at depth-buffer value `depth`
// and centred screen position `c` ((uv - 0.5) x 2), clamped to the maximum
// blur radius.
float dof_circle_of_confusion(const DofUniforms& u, float depth, std::array<float, 2> c = {0.0f, 0.0f});

struct DofPass {
  gpu::Device device;
  gpu::BindGroupLayout bind_group_layout;  // "dof.bind_group_layout"
  gpu::RenderPipeline pipeline;            // "dof.pipeline"
  gpu::Sampler color_sampler;              // "dof.color_sampler"
  std::optional<PostTarget> input;         // "dof.input"
  std::optional<PostTarget> intermediate;  // "dof.intermediate"
};

// Makes the scene's DofPass for its colour format when it has none and
// prints "[terrain] DoF pass initialized"; otherwise does nothing.
Result<void, std::string> init_dof_pass(ViewerTerrainScene& scene);

// (Re)makes "dof.input" and "dof.intermediate" when the size differs.
Result<void, std::string> ensure_dof_targets(DofPass& pass, uint32_t width, uint32_t height,
                                             WGPUTextureFormat format);

// One "dof.render_pass" from `input` into `output` with `uniforms`.
Result<void, std::string> record_dof_pass(const DofPass& pass, WGPUCommandEncoder encoder, WGPUTextureView input,
                                          WGPUTextureView depth, WGPUTextureView output, const DofUniforms& uniforms);

// Both passes: `input` -> "dof.intermediate" (horizontal) -> `output`
// (vertical); each with a uniform buffer of its own.
Result<void, std::string> apply_dof(const DofPass& pass, WGPUCommandEncoder encoder, WGPUTextureView input,
                                    WGPUTextureView depth, WGPUTextureView output, const DofUniforms& horizontal);

}  // namespace mervane::viewer::terrain_scene
