// Queue writes are counted per queue and submitted once they pass the bound,
// in order, without losing a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/device.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "gpu_fixture.hpp"

namespace mervane::gpu_test {
namespace {

class QueueWrite : public GpuTest {
 protected:
  // Copies the first `size` bytes of source into a map-readable staging buffer, submits that copy,
  // maps it and returns the bytes as 32-bit words. Callers pass multiples of 4.
  std::vector<uint32_t> read(WGPUBuffer source, uint64_t size) {
    auto staging = gpu::create_buffer(device(), "queue-write-staging", size,
                                      WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    EXPECT_TRUE(staging);
    auto encoder = gpu::create_command_encoder(device(), "queue-write-copy");
    wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), source, 0, staging->get(), 0, size);
    // This submission carries the copy and also clears the device's staged-write count, which the
    // first test checks after reading.
    EXPECT_TRUE(gpu::submit(device(), queue(), std::move(encoder).value()));
    EXPECT_TRUE(gpu::map_buffer(device(), staging->get(), WGPUMapMode_Read, 0, size).ok());
    std::vector<uint32_t> out(size / 4);
    std::memcpy(out.data(), wgpuBufferGetConstMappedRange(staging->get(), 0, size), size);
    wgpuBufferUnmap(staging->get());
    return out;
  }
};

// Interleaved small writes to four slots must keep the staged count under the bound and still
// leave the most recent write in each slot.
TEST_F(QueueWrite, ManySmallWritesStayBoundedAndTheLastOneWins) {
  auto buffer = gpu::create_buffer(device(), "queue-write-target", 256,
                                   WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
  ASSERT_TRUE(buffer);
  // Flushes whatever buffer creation or the fixture staged, so the count starts from zero.
  gpu::submit_pending_writes(device(), queue());
  ASSERT_EQ(gpu::staged_write_bytes(device()), 0u);

  const uint64_t flushes = gpu::bounded_write_flushes();
  // Each write stages at least kStagedWriteOverhead bytes, so this many writes would stage three
  // times the bound, which forces at least two bounded flushes.
  const uint32_t writes = 3 * uint32_t(gpu::kStagedWriteBound / gpu::kStagedWriteOverhead);
  uint64_t peak = 0;
  for (uint32_t i = 0; i < writes; ++i) {
    uint32_t block[4] = {i, i + 1, i + 2, i + 3};
    // Write i stores i..i+3 into 16-byte slot i % 4, so each slot is overwritten many times.
    gpu::write_buffer(queue(), buffer->get(), 16 * (i % 4), block, sizeof block);
    peak = std::max(peak, gpu::staged_write_bytes(device()));
  }
  EXPECT_LE(peak, gpu::kStagedWriteBound);
  EXPECT_GE(gpu::bounded_write_flushes() - flushes, 2u);

  // Flushed and still staged writes land in the order they were made.
  std::vector<uint32_t> got = read(buffer->get(), 64);
  for (uint32_t slot = 0; slot < 4; ++slot) {
    // For example, with writes = 12 and slot 1: 11 - (10 % 4) = 9, and 9 % 4 == 1.
    const uint32_t last = writes - 1 - (writes - 1 - slot) % 4;  // the last write to this slot
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(got[slot * 4 + k], last + k) << "slot " << slot;
  }
  EXPECT_EQ(gpu::staged_write_bytes(device()), 0u) << "a submission forgets what was staged";
}

TEST_F(QueueWrite, BuffersFilledAtCreationAreBoundedPerDevice) {
  std::vector<uint32_t> data(1024, 7);
  const uint64_t flushes = gpu::bounded_write_flushes();
  // Each fill stages 4096 bytes plus the overhead, so about three bounds' worth of fills are made.
  const int fills = int(3 * gpu::kStagedWriteBound / (data.size() * 4 + gpu::kStagedWriteOverhead));
  uint64_t peak = 0;
  for (int i = 0; i < fills; ++i) {
    // Word 0 differs per buffer, so reading back the last one shows it received its own data and
    // not an earlier buffer's.
    data[0] = uint32_t(i);
    auto buffer = gpu::create_buffer_with_data(device(), "queue-write-filled", data.data(), 4096,
                                               WGPUBufferUsage_Vertex | WGPUBufferUsage_CopySrc);
    ASSERT_TRUE(buffer);
    peak = std::max(peak, gpu::staged_write_bytes(device()));
    if (i == fills - 1) {
      EXPECT_EQ(read(buffer->get(), 4096), data);
    }
  }
  // A nonzero peak shows that creating a buffer with data goes through the same staged count.
  EXPECT_GT(peak, 0u);
  EXPECT_LE(peak, gpu::kStagedWriteBound);
  EXPECT_GE(gpu::bounded_write_flushes() - flushes, 2u);
}

TEST_F(QueueWrite, EveryHandleOfADevicesQueueCountsTowardsTheDevice) {
  auto buffer = gpu::create_buffer(device(), "queue-write-handle", 16, WGPUBufferUsage_CopyDst);
  ASSERT_TRUE(buffer);
  gpu::submit_pending_writes(device(), queue());
  const uint32_t value = 1;
  for (int i = 1; i <= 3; ++i) {
    // Each iteration gets a handle distinct from the fixture's queue, yet the count keeps growing,
    // so it is kept per device and not per handle.
    gpu::Queue handle = gpu::device_queue(device());  // a new handle each time, released at once
    ASSERT_NE(handle.get(), queue());
    gpu::write_buffer(handle.get(), buffer->get(), 0, &value, 4);
    // After write i the count is i × (4 bytes + overhead); for example, 3 × (4 + overhead) after
    // the third.
    EXPECT_EQ(gpu::staged_write_bytes(device()), i * (4 + gpu::kStagedWriteOverhead));
  }
  gpu::Queue other = gpu::device_queue(device());
  // An empty submission through yet another handle is enough to reset the count.
  gpu::submit_commands(other.get(), 0, nullptr);
  EXPECT_EQ(gpu::staged_write_bytes(device()), 0u) << "a submission through any handle forgets the device's count";
}

TEST_F(QueueWrite, OneLargeWriteIsSubmittedAtOnce) {
  // One write larger than the bound cannot be held under it, so it must be flushed as soon as it
  // is made.
  const uint64_t size = gpu::kStagedWriteBound + 4096;
  auto buffer = gpu::create_buffer(device(), "queue-write-large", size,
                                   WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
  ASSERT_TRUE(buffer);
  std::vector<uint32_t> data(size / 4);
  // Every word depends on its index, so a misplaced or dropped range would fail the final
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint32_t(i * 2654435761u);
  const uint64_t flushes = gpu::bounded_write_flushes();
  gpu::write_buffer(queue(), buffer->get(), 0, data.data(), size);
  EXPECT_EQ(gpu::bounded_write_flushes(), flushes + 1);
  EXPECT_EQ(gpu::staged_write_bytes(device()), 0u);
  EXPECT_EQ(read(buffer->get(), size), data);
}

}  // namespace
}  // namespace mervane::gpu_test
