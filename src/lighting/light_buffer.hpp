#pragma once
// Per-frame GPU storage of up to kMaxLights lights: a ring of three slots,
// each a storage buffer of LightGPU records and a LightMetadata uniform, plus
// one environment-parameters uniform, all seen by shaders through one bind
// group (bindings 3, 4, 5; see shaders/lighting/lights.wgsl).
//
//   auto lb = lighting::create_light_buffer(*ctx.cache);  // once, with the renderer
//   ...per frame, under the owner's lock:
//   lighting::next_frame(*lb);
//   if (auto ok = lighting::update_light_buffer(*lb, device, queue, lights); !ok) return ok.error();
//   wgpuRenderPassEncoderSetBindGroup(pass, 1, lb->bind_group.get(), 0, nullptr);
//
// No internal locking: the owner serialises every call.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "lighting/light_gpu.hpp"
#include "util/error.hpp"

namespace mervane::lighting {

inline constexpr uint32_t kMaxLights = 16;
inline constexpr uint32_t kLightSlots = 3;

// Mirrors `LightMetadata` of lights.wgsl (uniform layout).
struct LightMetadata {
  uint32_t count = 0;
  uint32_t frame_index = 0;   // lower 32 bits of the frame counter
  uint32_t seed_bits_x = 0;   // bit patterns of the f32 seed
  uint32_t seed_bits_y = 0;
};
static_assert(sizeof(LightMetadata) == 16);
static_assert(offsetof(LightMetadata, frame_index) == 4);
static_assert(offsetof(LightMetadata, seed_bits_x) == 8);
static_assert(offsetof(LightMetadata, seed_bits_y) == 12);

inline constexpr uint64_t kLightStorageBytes = uint64_t{kMaxLights} * sizeof(LightGPU);  // 1280
inline constexpr uint64_t kLightMetadataBytes = sizeof(LightMetadata);
inline constexpr uint64_t kEnvironmentParamsBytes = 16;  // one vec4<f32>

struct LightBuffer {
  std::vector<LightGPU> cpu_lights;  // copy of the last update's list
  std::array<gpu::Buffer, kLightSlots> storage_buffers;
  std::array<gpu::Buffer, kLightSlots> count_buffers;
  gpu::Buffer environment_buffer;
  gpu::BindGroupLayout bind_group_layout;
  uint64_t frame_slot = 0;  // always < kLightSlots
  uint64_t frame_counter = 0;
  std::array<float, 2> sequence_seed{0.5f, 0.5f};
  gpu::BindGroup bind_group;  // the last update's, or the default one
  uint32_t light_count = 0;
};

// "Light Buffer Bind Group Layout": 3 read-only storage, 4 and 5 uniform,
// fragment and compute stages, from the device's pipeline cache.
gpu::Expected<gpu::BindGroupLayout> create_light_bind_group_layout(gpu::PipelineCache& cache);

// "Light Storage Buffer {slot}" (1280 bytes) and "Light Count Buffer {slot}" (16 bytes).
gpu::Expected<gpu::Buffer> create_light_storage_buffer(WGPUDevice device, uint32_t slot);
gpu::Expected<gpu::Buffer> create_light_count_buffer(WGPUDevice device, uint32_t slot);

// All GPU objects and the default bind group over slot 0; frame 0, seed (0.5, 0.5).
// Buffers and bind group are made on the cache's device.
gpu::Expected<LightBuffer> create_light_buffer(gpu::PipelineCache& cache);

// Next ring slot, frame counter + 1, seed of the new frame. The seed reaches
// the GPU with the next update.
void next_frame(LightBuffer& lb);

// Writes `lights` and the metadata of the current slot and makes its bind
// group current. More than kMaxLights: "Too many lights: {n} (max 16)" and
// nothing changes. A GPU error is returned likewise; the previous bind group
// and CPU copy stay current then.
Result<void, std::string> update_light_buffer(LightBuffer& lb, WGPUDevice device, WGPUQueue queue,
                                              std::span<const LightGPU> lights);

// Frame n of the R2 sequence started at 0.5 (frame 0 gives (0.5, 0.5)).
std::array<float, 2> r2_sample(uint64_t n);

// Multi-line description of the CPU copy, for diagnostics.
std::string format_light_buffer_debug(const LightBuffer& lb);

}  // namespace mervane::lighting
