/*
 * Runs the scheduler declared in the header. submit stores a pass as Pending in the id-keyed map.
 * execute_queued snapshots the Pending ids and hands each to execute_pass, which marks the pass
 * Running, records and submits one compute pass, then marks it Completed. wait polls the map until
 * the state is final, and stats and state read it. Every access to the map takes mutex_, and each
 * step copies out what it needs before releasing it.
 */
#include "scheduling/async_compute.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane::scheduling {

namespace {
// Texts of the three errors this file raises itself; they match the messages the header names.
constexpr const char* kTooMany = "Too many concurrent compute passes";
constexpr const char* kTimeout = "Timeout waiting for compute passes to complete";
constexpr const char* kNotFound = "Compute pass not found";
}  // namespace

AsyncComputeScheduler::AsyncComputeScheduler(gpu::Device device, gpu::Queue queue, AsyncComputeConfig config)
    : device_(std::move(device)), queue_(std::move(queue)), config_(std::move(config)) {}

Result<uint64_t> AsyncComputeScheduler::submit(ComputePassDesc desc) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  // The count and the emplace below run under one lock, so two callers cannot both pass the limit.
  // With max_concurrent_passes 4 and four passes Pending, a fifth submit fails until one of them
  // completes or fails.
  const auto in_flight = std::count_if(passes_.begin(), passes_.end(),
                                       [](const auto& entry) { return entry.second.state.is_in_flight(); });
  if (static_cast<uint64_t>(in_flight) >= config_.max_concurrent_passes) return RenderError::render(kTooMany);
  passes_.emplace(id, ScheduledPass{std::move(desc), {}});
  return id;
}

std::vector<uint64_t> AsyncComputeScheduler::execute_queued() {
  struct Queued {
    uint64_t id;
    uint32_t priority;
  };
  // Only ids and priorities are copied out so the lock can be dropped before any pass runs;
  // execute_pass looks each one up again.
  std::vector<Queued> queued;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, pass] : passes_)
      if (pass.state.kind == ComputePassState::Kind::Pending) queued.push_back({id, pass.desc.priority});
  }
  // stable_sort keeps equal priorities in snapshot order, which follows the unordered map and so
  // is unspecified. Priorities 1, 3, 3 run as one of the 3s, then the other 3, then the 1.
  std::stable_sort(queued.begin(), queued.end(),
                   [](const Queued& a, const Queued& b) { return a.priority > b.priority; });

  std::vector<uint64_t> completed;
  for (const Queued& q : queued) {
    VoidResult r = execute_pass(q.id);
    if (r) {
      completed.push_back(q.id);
      continue;
    }
    // The failure is recorded here rather than in execute_pass: the Running state it set is
    // replaced by Failed with the error's display text, and the id is left out of the returned
    // list.
    std::lock_guard lock(mutex_);
    auto it = passes_.find(q.id);
    if (it != passes_.end()) it->second.state = {ComputePassState::Kind::Failed, r.error().display()};
  }
  return completed;
}

VoidResult AsyncComputeScheduler::execute_pass(uint64_t id) {
  std::string label;
  WGPUComputePipeline pipeline;
  std::array<uint32_t, 3> groups;
  {
    std::lock_guard lock(mutex_);
    auto it = passes_.find(id);
    if (it == passes_.end()) return RenderError::render(kNotFound);
    // Running still counts as in flight, so submit's limit and wait both treat the pass as
    // unfinished while it records.
    it->second.state = {ComputePassState::Kind::Running, {}};
    label = config_.label + "_" + it->second.desc.name;
    // Entries are never removed while the scheduler lives, so the pipeline
    // stays valid after the lock is released.
    pipeline = it->second.desc.pipeline.get();
    groups = it->second.desc.workgroups;
  }

  // Submitted, not kept: a command buffer with a compute pass that is released
  // unsubmitted leaves the driver's command buffers behind (about 90 KiB a
  // pass on the software driver). gpu::submit finishes inside an error scope
  // and submits only what encoded cleanly.
  gpu::ErrorScope scope(device_.get());
  WGPUCommandEncoderDescriptor encoder_desc{};
  encoder_desc.label = gpu::sv(label);
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device_.get(), &encoder_desc));
  if (encoder) {
    WGPUComputePassDescriptor pass_desc{};
    pass_desc.label = gpu::sv(label);
    gpu::ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder.get(), &pass_desc));
    if (pass) {
      if (pipeline) wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
      wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups[0], groups[1], groups[2]);
      wgpuComputePassEncoderEnd(pass.get());
    }
  }
  // The scope is checked before the null encoder, so an encoder that failed to be created reports
  // the device's own message when there is one.
  if (auto e = scope.finish()) return RenderError::render(e->message);
  if (!encoder) return RenderError::render("no command encoder for \"" + label + "\"");
  if (gpu::Status submitted = gpu::submit(device_.get(), queue_.get(), std::move(encoder)); !submitted)
    return RenderError::render(submitted.error().message);

  // The lock is taken again only after a clean submit, to mark the pass Completed; an entry gone
  // by then is reported as not found.
  std::lock_guard lock(mutex_);
  auto it = passes_.find(id);
  if (it == passes_.end()) return RenderError::render(kNotFound);
  it->second.state = {ComputePassState::Kind::Completed, {}};
  return {};
}

VoidResult AsyncComputeScheduler::wait(uint64_t id) const {
  using Clock = std::chrono::steady_clock;
  // Elapsed time is checked after the state, so a pass that is already final returns at once even
  // with timeout_ms 0. With timeout_ms 1000 the loop sleeps in 1 ms steps for about a second
  // before failing.
  const Clock::time_point start = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto it = passes_.find(id);
      // An unknown id counts as done, so waiting on an id that was never queued succeeds
      // immediately.
      if (it == passes_.end() || it->second.state.is_final()) return {};
    }
    if (Clock::now() - start > std::chrono::milliseconds(config_.timeout_ms)) return RenderError::render(kTimeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

AsyncComputeStats AsyncComputeScheduler::stats() const {
  std::lock_guard lock(mutex_);
  AsyncComputeStats s;
  s.total_passes = passes_.size();
  for (const auto& [id, pass] : passes_) {
    if (pass.state.kind == ComputePassState::Kind::Failed) ++s.failed_passes;
    if (pass.state.kind != ComputePassState::Kind::Completed) continue;
    ++s.completed_passes;
    const auto& g = pass.desc.workgroups;
    // The first factor is widened, so the product is taken in 64 bits; workgroups {64, 64, 2} add
    // 8192.
    s.total_workgroups += uint64_t{g[0]} * g[1] * g[2];
  }
  return s;
}

std::optional<ComputePassState> AsyncComputeScheduler::state(uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = passes_.find(id);
  if (it == passes_.end()) return std::nullopt;
  return it->second.state;
}

Result<gpu::ComputePipeline> create_trivial_compute_pipeline(gpu::PipelineCache& cache) {
  // Each cache call's error becomes a RenderError with the same message, and the first failure
  // stops the chain.
  auto module = cache.shader_module(
      {"c7_trivial_compute", std::string(shaders::source("scheduling/async_compute.trivial.wgsl"))});
  if (!module) return RenderError::render(module.error().message);
  auto layout = cache.pipeline_layout({"c7_compute_layout", {}});
  if (!layout) return RenderError::render(layout.error().message);
  auto pipeline = cache.compute_pipeline(
      {.label = "c7_compute_pipeline", .layout = layout->get(), .module = module->get(), .entry = "main"});
  if (!pipeline) return RenderError::render(pipeline.error().message);
  return std::move(pipeline).value();
}

Result<AsyncComputeStats> run_async_compute_demo(gpu::PipelineCache& cache, const gpu::Queue& queue) {
  // The configuration is label "async_compute", at most four passes in flight and a 1000 ms wait.
  AsyncComputeScheduler scheduler(cache.device().clone(), queue.clone(), {"async_compute", 4, 1000});
  Result<gpu::ComputePipeline> pipeline = create_trivial_compute_pipeline(cache);
  if (!pipeline) return std::move(pipeline).error();

  Result<uint64_t> id = scheduler.submit({"trivial", std::move(pipeline.value()), {1, 1, 1}, 1});
  if (!id) return std::move(id).error();
  (void)scheduler.execute_queued();
  VoidResult waited = scheduler.wait(id.value());
  if (!waited) return std::move(waited).error();
  return scheduler.stats();
}

}  // namespace mervane::scheduling
