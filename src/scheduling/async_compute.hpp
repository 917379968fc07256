#pragma once
// A small compute-pass scheduler: passes are queued with a priority, recorded
// highest priority first on the calling thread, and waited for. The pass map
// sits behind a mutex so that a scheduler can be shared; the mutex is never
// held while recording or sleeping.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::scheduling {

struct AsyncComputeConfig {
  std::string label;                  // prefix of every command-encoder label
  uint64_t max_concurrent_passes = 0;  // passes Pending or Running at once
  uint64_t timeout_ms = 0;            // longest wait for a pass
};

struct ComputePassDesc {
  std::string name;
  gpu::ComputePipeline pipeline;
  std::array<uint32_t, 3> workgroups{1, 1, 1};
  uint32_t priority = 0;  // higher runs first
};

struct ComputePassState {
  enum class Kind { Pending, Running, Completed, Failed };
  Kind kind = Kind::Pending;
  std::string error;  // display text of the failure when Failed

  bool is_in_flight() const { return kind == Kind::Pending || kind == Kind::Running; }
  bool is_final() const { return !is_in_flight(); }
};

struct AsyncComputeStats {
  uint64_t total_passes = 0;
  uint64_t completed_passes = 0;
  uint64_t failed_passes = 0;
  uint64_t total_workgroups = 0;  // x * y * z summed over Completed passes
};

class AsyncComputeScheduler {
 public:
  AsyncComputeScheduler(gpu::Device device, gpu::Queue queue, AsyncComputeConfig config);
  AsyncComputeScheduler(const AsyncComputeScheduler&) = delete;
  AsyncComputeScheduler& operator=(const AsyncComputeScheduler&) = delete;

  // Queues a pass as Pending and returns its id. With max_concurrent_passes
  // already in flight it fails with "Too many concurrent compute passes"; the
  // id it took stays used.
  Result<uint64_t> submit(ComputePassDesc desc);

  // Records and submits every Pending pass, highest priority first (equal
  // priorities in any order): an encoder labelled "<label>_<name>" with one
  // compute pass that dispatches the pass's workgroups. Returns the ids
  // completed, in execution order; a pass whose recording fails becomes
  // Failed with the error's display text.
  std::vector<uint64_t> execute_queued();

  // Returns once the pass is Completed, Failed or unknown, checking every
  // millisecond; "Timeout waiting for compute passes to complete" after
  // timeout_ms.
  VoidResult wait(uint64_t id) const;

  AsyncComputeStats stats() const;

  // The state of a pass; nullopt for an unknown id.
  std::optional<ComputePassState> state(uint64_t id) const;

 private:
  struct ScheduledPass {
    ComputePassDesc desc;
    ComputePassState state;
  };

  VoidResult execute_pass(uint64_t id);

  gpu::Device device_;
  gpu::Queue queue_;
  AsyncComputeConfig config_;
  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, ScheduledPass> passes_;
  uint64_t next_id_ = 0;
};

// The empty compute shader ("scheduling/async_compute.trivial.wgsl", entry
// "main") as module "c7_trivial_compute", layout "c7_compute_layout" (no bind
// groups) and pipeline "c7_compute_pipeline", made once in `cache`.
Result<gpu::ComputePipeline> create_trivial_compute_pipeline(gpu::PipelineCache& cache);

// c7_async_compute_demo: one "trivial" pass (1, 1, 1) with priority 1 of the
// empty compute shader, executed and waited for; returns the statistics.
Result<AsyncComputeStats> run_async_compute_demo(gpu::PipelineCache& cache, const gpu::Queue& queue);

}  // namespace mervane::scheduling
