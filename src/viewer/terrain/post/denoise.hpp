#pragma once
// The terrain viewer's edge-avoiding A-trous denoiser (DenoisePass). The
// main pass draws into "denoise_input" (the scene's colour format), which a
// compute copy turns into ping-pong texture A (Rgba16Float storage); each
// iteration filters one ping-pong texture into the other with doubled tap
// spacing.
//
//   init_denoise_pass(scene);
//   ensure_denoise_targets(*scene.denoise_pass, w, h, scene.color_format);
//   ... main pass into scene.denoise_pass->input->view ...
//   WGPUTextureView result = run_denoise(*scene.denoise_pass, encoder, depth_view, settings).value();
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

struct DenoiseUniforms {
  float width = 0.0f;
  float height = 0.0f;
  float step_width = 1.0f;  // 2^iteration
  float sigma_color = 0.0f;
  float sigma_normal = 0.1f;
  float sigma_depth = 0.1f;
  std::array<float, 2> padding{};
};
static_assert(sizeof(DenoiseUniforms) == 32);

// The filter's weights as the shader computes them: B3-spline kernel taps,
// colour and depth similarity.
inline constexpr std::array<float, 5> kDenoiseKernel{0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
float denoise_color_weight(float colour_distance, float sigma_color);
float denoise_depth_weight(float depth_difference, float sigma_depth);

// More iterations than this are filtered as this many (the setting's maximum).
inline constexpr uint32_t kMaxDenoiseIterations = 8;

struct PingPong {
  gpu::Texture texture;
  gpu::TextureView view;
};

struct DenoisePass {
  gpu::Device device;
  gpu::BindGroupLayout bind_group_layout;  // "denoise_bgl"
  gpu::ComputePipeline pipeline;           // "denoise_pipeline"
  gpu::BindGroupLayout input_layout;       // "denoise_input_bgl"
  gpu::ComputePipeline input_pipeline;     // "denoise_input_pipeline"
  std::optional<PostTarget> input;         // "denoise_input", the main pass's target
  std::optional<PingPong> a;               // "denoise_pingpong"
  std::optional<PingPong> b;               // "denoise_pingpong"
  uint32_t width = 0;
  uint32_t height = 0;
};

// Makes the scene's DenoisePass when it has none and prints
// "[terrain] Denoise pass initialized".
Result<void, std::string> init_denoise_pass(ViewerTerrainScene& scene);

// (Re)makes the input and both ping-pong textures when the size differs.
Result<void, std::string> ensure_denoise_targets(DenoisePass& pass, uint32_t width, uint32_t height,
                                                 WGPUTextureFormat format);

// Copies the input into A and records min(iterations, 8) filter passes with
// steps 1, 2, 4, ...; the view holding the result (B after an odd count, A
// after an even one).
Result<WGPUTextureView, std::string> run_denoise(const DenoisePass& pass, WGPUCommandEncoder encoder,
                                                 WGPUTextureView depth, const DenoiseSettings& settings);

}  // namespace mervane::viewer::terrain_scene
