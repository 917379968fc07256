#pragma once
// The physical sky: an analytic model per pixel into "viewer.sky.output"
// (Rgba8Unorm, surface size), recorded at the end of the first frame step
// while the sky is on; the composite shows it where nothing was drawn.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/mat4.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::viewer {

struct Viewer;

struct SkyParams {
  float sun_direction[3];  // towards the sun, world space
  float turbidity;
  float ground_albedo;
  uint32_t model;  // 1 Hosek-Wilkie, else Preetham
  float sun_intensity;
  float exposure;
  float _pad[4];
};
static_assert(sizeof(SkyParams) == 48);
static_assert(offsetof(SkyParams, ground_albedo) == 16);
static_assert(offsetof(SkyParams, exposure) == 28);

struct SkyCamera {
  Mat4 view;
  Mat4 proj;
  Mat4 inv_view;
  Mat4 inv_proj;
  float eye_position[3];
  float _pad0;
};
static_assert(sizeof(SkyCamera) == 272);
static_assert(offsetof(SkyCamera, eye_position) == 256);

struct SkySettings {
  uint32_t model = 1;
  float turbidity = 2.5f;
  float ground_albedo = 0.2f;
  float exposure = 1.0f;
  float sun_intensity = 20.0f;
};

// The settings from the five variables' texts (absent: unset or not
// UTF-8). The model word is trimmed, lower-cased and stripped of spaces,
// hyphens and underscores ("preetham" is 0, anything else 1); the numbers
// are the whole text, untrimmed, and anything that is not a finite number
// gives the default. Turbidity is clamped to [1, 10], ground to [0, 1],
// exposure and intensity to >= 0.
SkySettings parse_sky_settings(const std::optional<std::string>& model, const std::optional<std::string>& turbidity,
                               const std::optional<std::string>& ground, const std::optional<std::string>& exposure,
                               const std::optional<std::string>& intensity);

// Fills the sky fields from MERVANE_SKY_MODEL, _TURBIDITY, _GROUND,
// _EXPOSURE and _INTENSITY and uploads the parameter block once.
void read_sky_environment(Viewer& viewer);

// The block of a frame whose inverse view matrix is `inv_view`.
SkyParams pack_sky_params(const Viewer& viewer, const Mat4& inv_view);

// Layouts, pipeline, the two uniform buffers and the output target.
gpu::Status create_sky_resources(Viewer& viewer);
gpu::Status create_sky_output(Viewer& viewer, uint32_t width, uint32_t height);

// Uploads both blocks and records "viewer.sky.compute"; nothing while the
// sky is off.
void record_sky_pass(Viewer& viewer, WGPUCommandEncoder encoder);

}  // namespace mervane::viewer
