#include "gpu/queue_write.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "gpu/fork_guard.hpp"

namespace mervane::gpu {
namespace {

// Handles and devices are only compared, never used: a released one's
// address may come back as another, which at worst submits early.
struct StagedWrites {
  std::mutex mutex;
  std::unordered_map<const void*, const void*> device_of;  // queue handle -> device
  std::unordered_map<const void*, uint64_t> bytes;         // device -> bytes since its last submission
};

// Tables past this size are emptied: entries of released handles and devices
// go, and no count is ever more than one bound short.
constexpr size_t kMaxEntries = 4096;

StagedWrites& staged() {
  static auto* s = new StagedWrites;  // outlives every exit-time write
  return *s;
}

std::atomic<uint64_t> g_flushes{0};
std::atomic<uint64_t> g_finished{0};

// Calls `callback` with `userdata` once every submission made on `queue` so
// far has ended (from a later submission or poll; cancelled counts as ended).
void when_done(WGPUQueue queue, WGPUQueueWorkDoneCallback callback, void* userdata) {
  WGPUQueueWorkDoneCallbackInfo done = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
  done.mode = WGPUCallbackMode_AllowSpontaneous;
  done.callback = callback;
  done.userdata1 = userdata;
  wgpuQueueOnSubmittedWorkDone(queue, done);
}

void count_finished(WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*) {
  g_finished.fetch_add(1, std::memory_order_relaxed);
}

// Every submission; its end is counted in g_finished.
void submit(WGPUQueue queue, size_t count, const WGPUCommandBuffer* commands) {
  wgpuQueueSubmit(queue, count, commands);
  when_done(queue, count_finished, nullptr);
}

const void* owner_of(const StagedWrites& s, WGPUQueue queue) {
  auto it = s.device_of.find(queue);
  return it == s.device_of.end() ? queue : it->second;
}

// Charges one write to `owner`, the lock held; true when the owner's writes
// are due for submission.
bool add(StagedWrites& s, const void* owner, size_t size) {
  if (s.bytes.size() >= kMaxEntries) s.bytes.clear();
  uint64_t& total = s.bytes[owner];
  total += uint64_t(size) + kStagedWriteOverhead;
  if (total <= kStagedWriteBound) return false;
  s.bytes.erase(owner);
  return true;
}

bool charge(WGPUQueue queue, size_t size) {
  StagedWrites& s = staged();
  std::lock_guard lock(s.mutex);
  return add(s, owner_of(s, queue), size);
}

bool charge(WGPUDevice device, size_t size) {
  StagedWrites& s = staged();
  std::lock_guard lock(s.mutex);
  return add(s, device, size);
}

void flush(WGPUQueue queue) {
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  submit(queue, 0, nullptr);
}

}  // namespace

Queue device_queue(WGPUDevice device) {
  check_not_forked();
  Queue queue(wgpuDeviceGetQueue(device));
  StagedWrites& s = staged();
  std::lock_guard lock(s.mutex);
  if (s.device_of.size() >= kMaxEntries) s.device_of.clear();
  s.device_of[queue.get()] = device;
  return queue;
}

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
  if (charge(device, size)) flush(device_queue(device).get());
}

void submit_commands(WGPUQueue queue, size_t count, const WGPUCommandBuffer* commands) {
  check_not_forked();
  {
    StagedWrites& s = staged();
    std::lock_guard lock(s.mutex);
    s.bytes.erase(owner_of(s, queue));
  }
  submit(queue, count, commands);
}

uint64_t staged_write_bytes(WGPUDevice device) {
  StagedWrites& s = staged();
  std::lock_guard lock(s.mutex);
  auto it = s.bytes.find(device);
  return it == s.bytes.end() ? 0 : it->second;
}

uint64_t bounded_write_flushes() { return g_flushes.load(std::memory_order_relaxed); }

uint64_t finished_submissions() { return g_finished.load(std::memory_order_relaxed); }

void on_submitted_work_done(WGPUQueue queue, std::function<void()> done) {
  using Done = std::function<void()>;
  auto call = [](WGPUQueueWorkDoneStatus, WGPUStringView, void* held, void*) noexcept {
    const std::unique_ptr<Done> d(static_cast<Done*>(held));
    try {
      (*d)();
    } catch (...) {
    }
  };
  when_done(queue, call, new Done(std::move(done)));  // freed by the callback
}

}  // namespace mervane::gpu
