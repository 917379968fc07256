#pragma once
// The fallback pass: a flat violet over the window, and over a snapshot
// texture on snapshot frames, whenever the geometry path did not draw.
#include <cstdint>
#include <optional>
#include <utility>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::viewer {

struct Viewer;

// The clear colour of both fallback passes, the colour the shader writes.
inline constexpr WGPUColor kFallbackColor{0.05, 0.0, 0.15, 1.0};

// "viewer.fallback.pipeline" for targets of `format`, from the cache.
gpu::Expected<gpu::RenderPipeline> create_fallback_pipeline(gpu::PipelineCache& cache, WGPUTextureFormat format);

// Records the fallback into `surface_view` ("viewer.fallback.pass") and, when
// `snapshot_size` is set, into a new "viewer.fallback.snapshot" of that size
// ("viewer.fallback.pass.snapshot"), which then replaces the viewer's
// snapshot texture. A snapshot texture that cannot be made fails the request
// ("Snapshot failed: <reason>", request cleared).
void record_fallback(Viewer& viewer, WGPUCommandEncoder encoder, WGPUTextureView surface_view,
                     std::optional<std::pair<uint32_t, uint32_t>> snapshot_size);

}  // namespace mervane::viewer
