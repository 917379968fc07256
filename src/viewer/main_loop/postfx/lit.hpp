#pragma once
// The lit compute pass: the G-buffer shaded by one sun, the environment
// cube and an ambient term into "viewer.lit.output" (Rgba8Unorm, surface size).
#include <cstdint>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::viewer {

struct Viewer;

// Layout, pipeline, the uniform block with the default settings, the black
// placeholder cube with its sampler and the output target; prints
// "[viewer] lit compute WGSL version 2 compiled" once the pipeline exists.
gpu::Status create_lit_resources(Viewer& viewer);

// "viewer.lit.output" and its view at width x height.
gpu::Status create_lit_output(Viewer& viewer, uint32_t width, uint32_t height);

// One dispatch over the surface size with a bind group made for it.
void record_lit_pass(Viewer& viewer, WGPUCommandEncoder encoder, std::string_view bind_group_label,
                     std::string_view pass_label);

// The lit pass before reflections: records it and hands a new view of the
// lit output to the SSR renderer as the colour it reflects (dropped when no
// SSR renderer exists).
void record_pre_ssr_lit_pass(Viewer& viewer, WGPUCommandEncoder encoder);

}  // namespace mervane::viewer
