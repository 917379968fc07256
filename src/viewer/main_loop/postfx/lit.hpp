#pragma once
// The lit compute pass: the G-buffer shaded by one sun, the environment
// cube and an ambient term into "viewer.lit.output" (Rgba8Unorm, surface size),
// and the same colour with the enabled screen-space effects applied into
// "viewer.lit.view", the picture of the lit view: AO darkens it by its
// resolved factor, SSGI adds its bounce, SSR adds its filtered reflection
// weighted by its confidence (alpha).
#include <cstdint>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::viewer {

struct Viewer;

// The lit pass's effect switches ("viewer.lit.effects"), 1 where applied.
struct LitEffects {
  uint32_t ao = 0;
  uint32_t ssgi = 0;
  uint32_t ssr = 0;
  uint32_t _pad = 0;
};
static_assert(sizeof(LitEffects) == 16);

// The effects whose results are current this frame: listed with a renderer
// (SSR also with its switch on).
LitEffects lit_effects(const Viewer& viewer);

// Layout, pipeline, the uniform block with the default settings, the black
// placeholder cube with its sampler and the output target; prints
// "[viewer] lit compute WGSL version 2 compiled" once the pipeline exists.
gpu::Status create_lit_resources(Viewer& viewer);

// "viewer.lit.output" and "viewer.lit.view" with their views at width x height.
gpu::Status create_lit_output(Viewer& viewer, uint32_t width, uint32_t height);

// One dispatch over the surface size with a bind group made for it; the
// lit view takes the effects' results only `with_effects`.
void record_lit_pass(Viewer& viewer, WGPUCommandEncoder encoder, std::string_view bind_group_label,
                     std::string_view pass_label, bool with_effects);

// The lit pass before reflections: records it and hands a new view of the
// lit output to the SSR renderer as the colour it reflects (dropped when no
// SSR renderer exists).
void record_pre_ssr_lit_pass(Viewer& viewer, WGPUCommandEncoder encoder);

}  // namespace mervane::viewer
