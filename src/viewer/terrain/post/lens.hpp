#pragma once
// The terrain viewer's lens pass (PostProcessPass): distortion, chromatic
// aberration and vignette in one full-screen pass, shared by the on-screen
// frame, the snapshot and the motion-blur resolve of the frame renderer.
//
//   auto pass = create_post_process_pass(cache, device, format);
//   apply_post_process(*pass, encoder, input_view, output_view, w, h, lens_values(settings));
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"
#include "viewer/terrain/params.hpp"
#include "viewer/terrain/post/fullscreen.hpp"

namespace mervane::viewer::terrain_scene {

struct LensUniforms {
  std::array<float, 4> screen_dims{1, 1, 1, 1};
  std::array<float, 4> lens_params{0, 0, 0, 0.7f};  // distortion, aberration, vignette strength, radius
  std::array<float, 4> lens_params2{0.3f, 0, 0, 0};  // vignette softness
};
static_assert(sizeof(LensUniforms) == 48);

// The five lens values of one application; all zero is a plain copy.
struct LensValues {
  float distortion = 0.0f;
  float chromatic_aberration = 0.0f;
  float vignette_strength = 0.0f;
  float vignette_radius = 0.0f;
  float vignette_softness = 0.0f;
};
LensValues lens_values(const LensEffectsSettings& s);

// Enabled, and one of |distortion|, aberration, vignette strength above 0.001.
bool lens_active(const LensEffectsSettings& s);

LensUniforms lens_uniforms(uint32_t width, uint32_t height, const LensValues& v);

struct PostProcessPass {
  gpu::Device device;
  gpu::BindGroupLayout bind_group_layout;  // "post_process.bind_group_layout"
  gpu::RenderPipeline pipeline;            // "post_process.pipeline"
  gpu::Sampler sampler;                    // "post_process.sampler"
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  // "post_process.intermediate", managed by the on-screen frame.
  std::optional<PostTarget> intermediate;
};

// Pipeline objects come from `cache` (made once per device).
Result<PostProcessPass, std::string> create_post_process_pass(gpu::PipelineCache& cache, const gpu::Device& device,
                                                             WGPUTextureFormat format);

// Records "post_process.render_pass" from `input` into `output` (a texture of
// the pass's format, not the input's), with a uniform buffer of its own.
Result<void, std::string> apply_post_process(const PostProcessPass& pass, WGPUCommandEncoder encoder,
                                             WGPUTextureView input, WGPUTextureView output, uint32_t width,
                                             uint32_t height, const LensValues& values, bool load = false);

}  // namespace mervane::viewer::terrain_scene
