#pragma once
// A multisampled mesh-camera frame drawn one sample at a time. On a CPU
// adapter the driver runs the fragment shader on every fragment of a
// multisampled pass, hidden or not, so such a frame costs as much as the
// mesh has layers over a pixel. Drawn instead as one single-sample pass per
// sample position, each behind its own depth pre-pass (which the driver does
// test before shading), and averaged, a pixel is shaded once per sample
// whatever the overdraw; edges and interiors see the same sample positions.
//
//   for (uint32_t i = 0; i < n; ++i)
//     u.proj = offset_projection(proj, standard_sample_offsets(n)[i], w, h);  // draw into layer i
//   record_sample_resolve(cache, device, encoder, layers, targets, colour_format, aov_format);
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"
#include "webgpu.h"

namespace mervane::terrain {

// True on CPU adapters.
bool draws_samples_apart(WGPUAdapter adapter);

// The standard sample positions of 2, 4, 8 and 16 samples as offsets in
// pixels from the pixel centre (x right, y down); empty for other counts.
std::span<const std::array<float, 2>> standard_sample_offsets(uint32_t count);

// `proj` followed by a shift of the image by -`offset` pixels of a
// `width` x `height` target: the point seen `offset` from a pixel centre
// moves onto that centre.
Mat4 offset_projection(const Mat4& proj, std::array<float, 2> offset, uint32_t width, uint32_t height);

// One layer per sample of the colour target and, with AOVs, of each of the
// three AOV targets; `views[i]` are layer i's single-layer views in that order.
struct SampleLayers {
  uint32_t count = 0;
  std::vector<gpu::Texture> textures;  // colour, then the AOVs
  std::vector<std::vector<gpu::TextureView>> views;
};
Result<SampleLayers, std::string> make_sample_layers(WGPUDevice device, WGPUTextureFormat colour_format,
                                                     WGPUTextureFormat aov_format, uint32_t width, uint32_t height,
                                                     uint32_t count, bool aov);

// Averages the layers into `targets` (the colour target, then the AOV
// targets when the layers have them), one pass of one triangle.
Result<void, std::string> record_sample_resolve(gpu::PipelineCache& cache, WGPUDevice device, WGPUCommandEncoder encoder,
                                                const SampleLayers& layers, std::span<const WGPUTextureView> targets,
                                                WGPUTextureFormat colour_format, WGPUTextureFormat aov_format);

}  // namespace mervane::terrain
