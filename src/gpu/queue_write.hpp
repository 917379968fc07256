#pragma once
// The one home of queue writes. A write (wgpuQueueWriteBuffer/-Texture) is
// staged by the driver, with a copy of its data and a reference to what it
// fills, until the device's next submission; a loop of writes with no frame
// in between would keep all of them. These count what each device has staged
// and submit the staged writes (a submission without command buffers) once
// that passes kStagedWriteBound. Each submission also retires the staged
// writes of the one before, so a loop without frames keeps at most about two
// bounds' worth. Every queue handle, write and submission goes through here.
//
//   gpu::Queue queue = gpu::device_queue(device);
//   gpu::write_buffer(queue.get(), uniforms.get(), 0, &u, sizeof u);
//   gpu::write_texture(queue.get(), &dst, texels.data(), texels.size(), &layout, &extent);
//
// Writes and submissions throw ForkedProcessError in a child forked after GPU
// use, before touching the driver ("gpu/fork_guard.hpp").
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "gpu/handle.hpp"

namespace mervane::gpu {

// Bytes a device may hold staged before its writes are submitted.
inline constexpr uint64_t kStagedWriteBound = uint64_t(4) << 20;

// What one write costs beyond its data: the driver's staging allocation and
// the objects it keeps alive. Small uniform writes are bounded by their number
// this way.
inline constexpr uint64_t kStagedWriteOverhead = 8192;

// The queue of `device`. Each call gives another handle; all of them count
// towards the device.
Queue device_queue(WGPUDevice device);

void write_buffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t offset, const void* data, size_t size);

void write_texture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination, const void* data, size_t size,
                   const WGPUTexelCopyBufferLayout* layout, const WGPUExtent3D* extent);

// Charges `size` bytes to `device`: a buffer filled at creation that the GPU
// cannot map is copied in by a staged write when it is unmapped
// (create_buffer_with_data).
void charge_staged_fill(WGPUDevice device, size_t size);

// Submits `count` command buffers (none: only the staged writes) and forgets
// what the device had staged.
void submit_commands(WGPUQueue queue, size_t count, const WGPUCommandBuffer* commands);

// Bytes charged to `device` since its last submission (for tests).
uint64_t staged_write_bytes(WGPUDevice device);

// Submissions made because the bound was passed, over the process (for tests).
uint64_t bounded_write_flushes();

// Submissions the driver has reported ended, over every device of the
// process: the GPU's progress as the CPU sees it. Moves when the driver
// fires its callbacks (a later submission or a poll).
uint64_t finished_submissions();

// Calls `done` once every submission made on `queue` before the call has
// ended, as the driver reports it: inside a later submission or poll, on
// whichever thread makes it. `done` runs once, and any exception it throws
// is dropped.
void on_submitted_work_done(WGPUQueue queue, std::function<void()> done);

}  // namespace mervane::gpu
