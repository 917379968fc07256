#pragma once
// The render pipeline of the BRDF tile: shader module, bind group layout
// (bindings 0, 1, 2, 3, 7 of group 0) and the depth-tested sphere pipeline,
// made once per device in its pipeline cache.
#include <string>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::offscreen {

// Name of the embedded tile shader (shaders::source).
inline constexpr std::string_view kTileShaderName = "offscreen/brdf_tile.wgsl";

// The version stamped in a shader text: the ASCII digits between the first
// "=" and the next "=" (or the line end) of the first line that contains
// "BRDF_SHADER_VERSION"; "unknown" when there is no such line, "=" or digit.
std::string shader_version_stamp(std::string_view text);

struct TilePipeline {
  gpu::BindGroupLayout bind_group_layout;
  gpu::RenderPipeline pipeline;
};

// The tile shader's layout and pipeline from `cache` (compiled and built on
// the device's first call); logs the shader version on every call. Only the
// variant with `measure_dot_ranges` records the N·L / N·V ranges into the
// debug buffer. GPU errors come back as the Error.
gpu::Expected<TilePipeline> create_brdf_tile_pipeline(gpu::PipelineCache& cache, bool measure_dot_ranges);

}  // namespace mervane::offscreen
