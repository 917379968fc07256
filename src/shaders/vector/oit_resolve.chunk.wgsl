// Inputs of a weighted blended transparency resolve: the two accumulation
// targets and their sampler. A resolve module is this text after the
// full-screen triangle, followed by the module's own fs_main
// (vector::oit_resolve_program).
#include "resolve_vertex.chunk.wgsl"

@group(0) @binding(0) var color_accumulation: texture_2d<f32>;
@group(0) @binding(1) var reveal_accumulation: texture_2d<f32>;
@group(0) @binding(2) var tex_sampler: sampler;
