#pragma once
// Test helpers for the screen-space effects: read any float texture back,
// fill a depth attachment through a full-screen pass writing the fragment
// depth, fill the G-buffer targets from CPU arrays, and a perspective camera
// with its ray-cast fixtures.
#include <array>
#include <cstdint>
#include <vector>

#include "screen_space/gbuffer.hpp"
#include "screen_space/manager/core.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "../gpu/gpu_fixture.hpp"

namespace mervane::screen_space_test {

using Texel = std::array<float, 4>;

// Every texel of `view` (a single-level 2-D view of a float texture of
// width x height), read with textureLoad; rows top to bottom.
std::vector<Texel> read_texels(gpu::PipelineCache& cache, WGPUQueue queue, WGPUTextureView view, uint32_t width,
                               uint32_t height);
// The red channel alone.
std::vector<float> read_red(gpu::PipelineCache& cache, WGPUQueue queue, WGPUTextureView view, uint32_t width,
                            uint32_t height);

// A Depth32Float texture with texture-binding usage holding `depth`
// (width x height values in [0, 1]), and its view.
struct DepthAttachment {
  gpu::Texture texture;
  gpu::TextureView view;
};
DepthAttachment make_depth(gpu::PipelineCache& cache, WGPUQueue queue, uint32_t width, uint32_t height,
                           const std::vector<float>& depth);

// One G-buffer's contents: linear depth, view-space normal, material colour
// and velocity per pixel.
struct GBufferContents {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> depth;
  std::vector<std::array<float, 3>> normal;
  std::vector<Texel> material;
  std::vector<std::array<float, 2>> velocity;
};
// Renders the contents into the G-buffer's four targets (normals encoded as
// n * 0.5 + 0.5, roughness 0.5).
void fill_gbuffer(gpu::PipelineCache& cache, WGPUQueue queue, const screen_space::GBuffer& gbuffer,
                  const GBufferContents& contents);

// A 90-degree square-pixel perspective camera at the origin looking down -z.
screen_space::CameraParams test_camera(uint32_t width, uint32_t height);

// Ray-cast scenes in the test camera's view space (depth 0: nothing hit).
// A plane facing the camera at depth `d`.
GBufferContents facing_plane(uint32_t width, uint32_t height, float d);
// A floor at y = -1 meeting a wall at x = 1, both ending at depth 10; the
// upper left of the image sees nothing. floor_gap[i] is the floor point's
// distance to the wall (negative where pixel i is not floor).
GBufferContents floor_and_wall(uint32_t width, uint32_t height, std::vector<float>* floor_gap = nullptr);

// Records the pyramid build over `depth` (skipped when null) and the
// manager's effects, with `stats` for SSR; submits, waits, and checks that
// no GPU error was raised.
void run_effects(WGPUDevice device, WGPUQueue queue, screen_space::ScreenSpaceEffectsManager& m,
                 WGPUTextureView depth, screen_space::SsrStats* stats = nullptr);

}  // namespace mervane::screen_space_test
