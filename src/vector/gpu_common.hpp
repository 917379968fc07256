#pragma once
// Pieces shared by the line and point renderers.
#include <cstdint>

#include "gpu/pipeline_cache.hpp"

namespace mervane::vector {

// The 16-byte block carrying the id of instance 0 of a pick draw.
struct PickUniform {
  uint32_t pick_id;
  uint32_t pad[3];
};
static_assert(sizeof(PickUniform) == 16);

// Binding 3 of the pick layouts: PickUniform, fragment stage.
inline gpu::LayoutEntry pick_uniform_entry() {
  return {.binding = 3, .visibility = WGPUShaderStage_Fragment, .buffer = WGPUBufferBindingType_Uniform};
}

// The colour pipelines' target: Rgba8UnormSrgb, source-over colour, one /
// one-minus-source-alpha alpha.
inline gpu::ColorTarget srgb_over_target() {
  return {.format = WGPUTextureFormat_RGBA8UnormSrgb,
          .blend = gpu::Blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                              {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}}};
}

// A colour attachment that clears to `clear` and stores.
inline WGPURenderPassColorAttachment cleared_attachment(WGPUTextureView view, WGPUColor clear) {
  WGPURenderPassColorAttachment a{};
  a.view = view;
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = WGPULoadOp_Clear;
  a.storeOp = WGPUStoreOp_Store;
  a.clearValue = clear;
  return a;
}

// A column-major 4x4 identity.
inline void identity(float (&m)[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace mervane::vector
