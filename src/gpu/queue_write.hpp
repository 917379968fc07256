#pragma once
// The one home of queue writes. A write (wgpuQueueWriteBuffer/-Texture) is
// staged by the driver, with a copy of its data and a reference to what it
// fills, until the queue's next submission; a loop of writes with no frame in
// between would keep all of them. These count what each queue handle has
// staged and submit the staged writes (a submission without command buffers)
// once that passes kStagedWriteBound. Every queue write and submission goes
// through here. The count is per handle (wgpuDeviceGetQueue gives a new handle
// each call), so a device's queue holds at most a bound per handle in use.
// Each submission also retires the staged writes of the one before, so a loop
// without frames keeps at most about two bounds' worth.
//
//   gpu::write_buffer(queue, uniforms.get(), 0, &u, sizeof u);
//   gpu::write_texture(queue, &dst, texels.data(), texels.size(), &layout, &extent);
//
// Both throw ForkedProcessError in a child forked after GPU use, before
// touching the driver ("gpu/fork_guard.hpp").
#include <cstddef>
#include <cstdint>

#include "webgpu.h"

namespace mervane::gpu {

// Bytes a queue may hold staged before its writes are submitted.
inline constexpr uint64_t kStagedWriteBound = uint64_t(4) << 20;

// What one write costs beyond its data: the driver's staging allocation and
// its record. Small uniform writes are bounded by their number this way.
inline constexpr uint64_t kStagedWriteOverhead = 8192;

void write_buffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t offset, const void* data, size_t size);

void write_texture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination, const void* data, size_t size,
                   const WGPUTexelCopyBufferLayout* layout, const WGPUExtent3D* extent);

// Charges `size` bytes to `device`: a buffer filled at creation that the GPU
// cannot map is copied in by a staged write when it is unmapped
// (create_buffer_with_data). Past the bound, the device's queue submits.
void charge_staged_fill(WGPUDevice device, size_t size);

// Submits `count` command buffers (none: only the staged writes) and forgets
// what the queue had staged. Every submission goes through this.
void submit_commands(WGPUQueue queue, size_t count, const WGPUCommandBuffer* commands);

// Bytes charged to `owner` (a queue handle, or a device for its fills at
// creation) since its last submission (for tests).
uint64_t staged_write_bytes(const void* owner);

// Drops the count of a queue or device handle that is being released.
void forget_staged_writes(const void* owner) noexcept;

// Submissions made because the bound was passed, over the process (for tests).
uint64_t bounded_write_flushes();

}  // namespace mervane::gpu
