#pragma once
// The TAA resolve: the host's colour image against a history reprojected by
// the G-buffer velocity and clipped to a YCoCg variance box of the current
// neighbourhood, written into the other of two ping-pong history slots,
// which is also the image to show.
//
//   auto taa = taa::create_taa_renderer(cache, w, h);
//   (*taa)->enabled = true;
//   taa::update_taa_frame(**taa, queue, jitter.offset, frame);
//   taa::execute_taa(**taa, device, queue, encoder, colour, gbuffer.velocity_view, gbuffer.depth_view);
//   show(taa::taa_output_view(**taa));
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::taa {

// The resolve's uniform block ("taa.settings").
struct TaaSettings {
  std::array<float, 2> resolution{};  // construction size
  std::array<float, 2> jitter_offset{};
  float history_weight = 0.9f;
  float clamp_gamma = 1.25f;
  float motion_scale = 100.0f;
  uint32_t frame_index = 0;  // informational
};
static_assert(sizeof(TaaSettings) == 32);
static_assert(offsetof(TaaSettings, history_weight) == 16);
static_assert(offsetof(TaaSettings, frame_index) == 28);

struct TaaRenderer {
  gpu::Buffer settings_buffer;                // "taa.settings"
  std::array<gpu::Texture, 2> history;        // "taa.history.0", "taa.history.1", Rgba16Float
  std::array<gpu::TextureView, 2> history_views;
  gpu::Sampler sampler;  // "taa.sampler"
  gpu::BindGroupLayout layout;
  gpu::ComputePipeline pipeline;
  TaaSettings settings;
  uint32_t current_history = 0;  // read by the next resolve, written by the latest
  uint32_t width = 0;
  uint32_t height = 0;
  bool enabled = false;
  bool first_frame = true;  // the next resolve ignores the history, then clears this
};

// Sizes from 1 to the device's 2-D texture limit (the screen-space size
// error otherwise, before any GPU object).
Result<std::unique_ptr<TaaRenderer>> create_taa_renderer(gpu::PipelineCache& cache, uint32_t width,
                                                         uint32_t height);

// w clamped to [0, 0.99] (NaN gives 0); uploaded with the next frame.
void set_history_weight(TaaRenderer& taa, float w);

// When enabled: stores the frame's jitter and counter and uploads the block.
void update_taa_frame(TaaRenderer& taa, WGPUQueue queue, std::array<float, 2> jitter_offset, uint32_t frame_index);

// False, recording nothing, when disabled. Otherwise records the resolve
// pass "taa.resolve" (history slot current_history read, the other written),
// flips current_history and gives true. A bind group the device refuses is
// a Render error.
Result<bool> execute_taa(TaaRenderer& taa, WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder,
                         WGPUTextureView color, WGPUTextureView velocity, WGPUTextureView depth);

// The image written by the latest resolve.
WGPUTextureView taa_output_view(const TaaRenderer& taa);

}  // namespace mervane::taa
