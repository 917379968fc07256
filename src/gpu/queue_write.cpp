#include "gpu/queue_write.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "gpu/fork_guard.hpp"

namespace mervane::gpu {
namespace {

// Queue handles and devices with staged writes; an entry goes at the next
// submission through the handle, or when the handle is released.
struct StagedWrites {
  std::mutex mutex;
  std::unordered_map<const void*, uint64_t> bytes;
};

StagedWrites& staged() {
  static auto* s = new StagedWrites;  // outlives every exit-time write
  return *s;
}

std::atomic<uint64_t> g_flushes{0};

// Charges one write; true when the queue's writes are due for submission.
bool charge(const void* owner, size_t size) {
  StagedWrites& s = staged();
  std::lock_guard lock(s.mutex);
  uint64_t& total = s.bytes[owner];
  total += uint64_t(size) + kStagedWriteOverhead;
  if (total <= kStagedWriteBound) return false;
  s.bytes.erase(owner);
  return true;
}

void flush(WGPUQueue queue) {
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  wgpuQueueSubmit(queue, 0, nullptr);
}

}  // namespace

void write_buffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t offset, const void* data, size_t size) {
  check_not_forked();
  wgpuQueueWriteBuffer(queue, buffer, offset, data, size);
  if (charge(queue, size)) flush(queue);
}

void write_texture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination, const void* data, size_t size,
                   const WGPUTexelCopyBufferLayout* layout, const WGPUExtent3D* extent) {
  check_not_forked();
  wgpuQueueWriteTexture(queue, destination, data, size, layout, extent);
  if (charge(queue, size)) flush(queue);
}

void charge_staged_fill(WGPUDevice device, size_t size) {
  check_not_forked();
  if (!charge(device, size)) return;
  WGPUQueue queue = wgpuDeviceGetQueue(device);
  flush(queue);
  wgpuQueueRelease(queue);
}

void submit_commands(WGPUQueue queue, size_t count, const WGPUCommandBuffer* commands) {
  check_not_forked();
  forget_staged_writes(queue);
  wgpuQueueSubmit(queue, count, commands);
}

void forget_staged_writes(const void* owner) noexcept {
  StagedWrites& s = staged();
  std::lock_guard lock(s.mutex);
  s.bytes.erase(owner);
}

uint64_t staged_write_bytes(const void* owner) {
  StagedWrites& s = staged();
  std::lock_guard lock(s.mutex);
  auto it = s.bytes.find(owner);
  return it == s.bytes.end() ? 0 : it->second;
}

uint64_t bounded_write_flushes() { return g_flushes.load(std::memory_order_relaxed); }

}  // namespace mervane::gpu
