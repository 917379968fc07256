#pragma once
// GPU side of the sphere path tracer: one dispatch of the "pt_kernel"
// compute program over the image and the read-back of its output.
#include <cstdint>
#include <span>
#include <string>

#include "core/gpu_context.hpp"
#include "path_tracing/blocks.hpp"
#include "path_tracing/image.hpp"

namespace mervane::path_tracing {

// Renders on the context's device inside an error scope; pipelines come
// from ctx.cache. An empty sphere list binds one radius-0 record, which the
// kernel skips. Resources the kernel does not touch (the mesh slots of group
// 1, the accumulation buffer, the AOV textures while aov_flags is 0) are
// minimal placeholders. Sizes must already have passed image_size_problem.
// The error is a GPU or read-back message.
Result<Rgba8, std::string> trace_spheres_gpu(const GpuContext& ctx, const Uniforms& uniforms,
                                             std::span<const SphereMat> spheres, uint32_t width, uint32_t height);

}  // namespace mervane::path_tracing
